// Errors an automation call raises instead of returning a value.
//
// A member, or a converter working for it, raises by recording the code and text here; the
// dispatcher then ends the call with DISP_E_EXCEPTION and hands both to the caller unchanged.
// Ordinary failures are result codes, never raised.
#pragma once

#include <optional>
#include <string>

#include "platform/automation/variant.h"

namespace platform {

// A script must correct the array it passed.
inline constexpr HResult kArrayMisuseError = 6000;
// Index of an indexed property (or a count setter) outside its bounds.
inline constexpr HResult kSubscriptOutOfRangeError = static_cast<HResult>(0x800A017D);
// A point or size argument that cannot be used; the text names the parameter.
inline constexpr HResult kBadArgumentError = static_cast<HResult>(0x800A03E9);
inline constexpr HResult kBadFileHandleError = static_cast<HResult>(0x800A03EA);

inline constexpr const char* kSubscriptOutOfRangeText = "Subscript out of range";
inline constexpr const char* kOneDimensionText = "Only one dimensional arrays supported";
inline constexpr const char* kArrayTooSmallText = "Array is not large enough, use REDIM";
inline constexpr const char* kArrayTypeText = "Parameter must be array of type double or type long";
inline constexpr const char* kExpectingStringText = "Invalid argument, expecting string";

struct RaisedError {
  HResult code = 0;
  std::string text;
};

class ErrorReporter {
 public:
  // The first error raised in a call is its cause; later ones are dropped.
  void Raise(HResult code, std::string text) {
    if (!error_) error_ = RaisedError{code, std::move(text)};
  }
  void RaiseSubscriptOutOfRange() { Raise(kSubscriptOutOfRangeError, kSubscriptOutOfRangeText); }
  bool raised() const { return error_.has_value(); }
  const std::optional<RaisedError>& error() const { return error_; }

 private:
  std::optional<RaisedError> error_;
};

}  // namespace platform
