// Coercion of automation arguments to the types members declare.
//
// A member that declares short, long, float, double, BOOL, string or colour receives exactly that
// type: the dispatcher dereferences a by-reference argument and converts it here. Doubles become
// integers by truncation toward zero, not by rounding, so a script's 2.7 reaches a long parameter
// as 2. Members that declare VARIANT get the argument untouched and convert it themselves
// (converters.h).
#pragma once

#include <string_view>

#include "platform/automation/variant.h"

namespace platform {

// Converts in to target (VT_I2, VT_I4, VT_R4, VT_R8, VT_BOOL, VT_BSTR, VT_COLOR or VT_VARIANT;
// VT_DISPATCH only from an object, and an object to nothing else).
// S_OK; DISP_E_PARAMNOTFOUND for a missing argument; DISP_E_OVERFLOW when the value does not fit;
// DISP_E_TYPEMISMATCH for anything that cannot be read as the target (arrays, errors, text that
// is not a number, a by-reference argument whose target is gone); DISP_E_BADVARTYPE for a target
// type outside that list.
HResult ChangeType(const Variant& in, VarType target, Variant* out);

// The number at the start of text, as the C library's atof and atol read it: leading blanks
// skipped, an optional sign, then as many characters as form a number; 0 when none do. The
// integer form stops at the first character that is not a digit and saturates at the long range.
double ParseLeadingDouble(std::string_view text);
int32_t ParseLeadingLong(std::string_view text);

}  // namespace platform
