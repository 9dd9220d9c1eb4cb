// The drawing kit's error numbers and their texts. Every failing kit call leaves one of these as
// the kit's last error, with the place in the file where reading stopped.
#pragma once

#include <cstdint>
#include <string>

namespace platform::dwgkit {

inline constexpr int kKitOk = 0;
inline constexpr int kKitFileNotFound = 1;
inline constexpr int kKitNotADrawing = 2;
inline constexpr int kKitVersionNotSupported = 3;
inline constexpr int kKitDamagedAtLine = 4;    // ASCII: the 1-based line
inline constexpr int kKitDamagedAtOffset = 5;  // binary: the byte offset
inline constexpr int kKitOutOfMemory = 6;
inline constexpr int kKitNotStarted = 7;       // no initialisation data was served
inline constexpr int kKitWriteFailed = 8;      // a file could not be written whole; the old one stays
inline constexpr int kKitCannotEncode = 9;     // the drawing holds what the binary writer cannot write

// What the last call left: the number, where it happened and the name it concerned.
struct KitStatus {
  int error = kKitOk;
  int64_t where = 0;
  std::string name;
};

// The text of the status, as the kit reports it ("Error opening file a.dxf", ...).
std::string KitErrorText(const KitStatus& status);
// The kit's last error, kept process-wide for the critical-error handler.
const KitStatus& KitLastError();
void SetKitLastError(const KitStatus& status);

}  // namespace platform::dwgkit
