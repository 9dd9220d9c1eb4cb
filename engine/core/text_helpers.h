// Small text operations on zero-terminated 8-bit strings. A blank is a space or a tab.
#pragma once

namespace krt {

inline constexpr int kMaxSplitFieldChars = 255;

// Removes the end-of-line character of a line read from a text file, with the carriage return
// of a file written on another system.
void StripLineEnd(char* text);
void TrimLeadingBlanks(char* text);
void TrimTrailingBlanks(char* text);
// Both ends; a text of blanks only becomes empty.
void TrimBlanks(char* text);
// Splits at every occurrence of the delimiter into fields (each at least 256 bytes; longer
// fields are cut at 255 characters). The number of fields, or -(max_fields + 1) when the text
// holds more, with the first max_fields stored.
int SplitString(const char* text, char* const* fields, const char* delimiter, int max_fields);

}  // namespace krt
