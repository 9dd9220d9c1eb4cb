/*
 * Replaces substrings and splits text into lines, with fixed limits on the length of what comes
 * out. The in-place replacement builds on the one that returns a new string.
 */
#include "engine/tools/text_services.h"

namespace krt {

std::string ReplaceAllSubstrings(std::string_view text, std::string_view find,
                                 std::string_view replacement) {
  // An empty find would match without moving on, and the loop would never end.
  if (find.empty()) return std::string(text);
  std::string out;
  size_t at = 0;
  for (size_t hit; (hit = text.find(find, at)) != std::string_view::npos; at = hit + find.size())
    out.append(text.substr(at, hit - at)).append(replacement);
  out.append(text.substr(at));
  return out;
}

void CutTextLine(std::string* line) {
  if (line->size() > kMaxTextLineChars) line->resize(kMaxTextLineChars);
}

void ReplaceAllSubstringsInPlace(std::string* text, std::string_view find,
                                 std::string_view replacement) {
  constexpr size_t kInPlaceChars = 511;
  *text = ReplaceAllSubstrings(*text, find, replacement);
  if (text->size() > kInPlaceChars) text->resize(kInPlaceChars);
}

int SplitTextIntoLines(std::vector<std::string>* lines, std::string_view text) {
  lines->clear();
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string_view::npos; at = end + 1)
    lines->emplace_back(text.substr(at, end - at));
  // The rest after the last line feed, so a text ending in one yields a final empty line.
  lines->emplace_back(text.substr(at));
  for (std::string& line : *lines) CutTextLine(&line);
  return static_cast<int>(lines->size());
}

}  // namespace krt
