// The script language of krtview --script: one call a line.
//
//   Name args            calls a method or reads a property
//   Name args = value    writes a property
//   Name.Field [= value] reads or writes a field of the object a property gives (a font's Bold)
//   wait MS              pumps messages for MS milliseconds
//   # ...                a comment
//
// Arguments are separated by blanks: 12 (long), 1.5 (double), "text" (C escapes), [1,2,3] or
// ["a","b"] (growable arrays of doubles or of strings), ~ (missing).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/automation/variant.h"

namespace krtview {

struct ScriptLine {
  int number = 0;
  enum class Kind { kCall, kPut, kWait } kind = Kind::kCall;
  std::string name;
  std::string field;  // Name.Field: the field of the object Name gives
  std::vector<platform::Variant> args;  // a put's new value last
  int64_t wait_ms = 0;
};

// The lines that do something; false with the failing line's number and reason.
bool ParseScript(const std::string& text, std::vector<ScriptLine>* lines, int* bad_line, std::string* why);

// A value as the script output shows it: numbers as they are, texts quoted with C escapes,
// arrays as [a,b,...].
std::string FormatValue(const platform::Variant& value);

}  // namespace krtview
