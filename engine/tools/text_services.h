// Small text services of the tools that other subsystems call: replacing every occurrence of a
// text inside a text, and splitting a text into lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace krt {

// The text with every occurrence of find replaced, left to right, without overlaps; replaced
// text is not searched again and an empty find matches nothing.
std::string ReplaceAllSubstrings(std::string_view text, std::string_view find,
                                 std::string_view replacement);
// A text line holds at most this many characters (bytes: a stored text byte is a character).
inline constexpr size_t kMaxTextLineChars = 255;
// Cuts the line to kMaxTextLineChars.
void CutTextLine(std::string* line);
// The same written back over the text; the result keeps at most 511 characters.
void ReplaceAllSubstringsInPlace(std::string* text, std::string_view find,
                                 std::string_view replacement);
// One line more than the text has line feeds (an empty text is one empty line); the line feeds
// are not kept, carriage returns are, and each line is cut as CutTextLine cuts. The number of
// lines.
int SplitTextIntoLines(std::vector<std::string>* lines, std::string_view text);

}  // namespace krt
