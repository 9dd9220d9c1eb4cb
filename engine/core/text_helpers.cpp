/*
 * Edits C strings in place and splits them into buffers the caller owns; each field buffer needs
 * room for kMaxSplitFieldChars characters and the terminator, and longer fields are cut.
 */
#include "engine/core/text_helpers.h"

#include <cstring>

namespace krt {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void CopyField(char* field, const char* from, size_t length) {
  if (length > kMaxSplitFieldChars) length = kMaxSplitFieldChars;
  std::memcpy(field, from, length);
  field[length] = '\0';
}

}  // namespace

void StripLineEnd(char* text) {
  size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == '\n') text[--n] = '\0';
  if (n > 0 && text[n - 1] == '\r') text[--n] = '\0';
}

void TrimLeadingBlanks(char* text) {
  size_t skip = 0;
  while (IsBlank(text[skip])) ++skip;
  if (text[skip] == '\0') return;  // blanks only: left as it is
  if (skip) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

void TrimTrailingBlanks(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && IsBlank(text[n - 1])) --n;
  text[n] = '\0';
}

void TrimBlanks(char* text) {
  // Trailing blanks go first, so a text of blanks only is already empty when TrimLeadingBlanks,
  // which would leave it alone, sees it.
  TrimTrailingBlanks(text);
  TrimLeadingBlanks(text);
}

// "a=b=c" split at "=" gives 3, but with max_fields 2 it fills "a" and "b" and returns -3. An
// empty text counts as one empty field.
int SplitString(const char* text, char* const* fields, const char* delimiter, int max_fields) {
  fields[0][0] = '\0';
  size_t delimiter_length = std::strlen(delimiter);
  int count = 0;
  const char* rest = text;
  for (;;) {
    const char* at = delimiter_length ? std::strstr(rest, delimiter) : nullptr;
    if (!at) {
      if (count >= max_fields) return -(max_fields + 1);
      CopyField(fields[count], rest, std::strlen(rest));
      return count + 1;
    }
    ++count;
    if (count > max_fields) return -count;
    CopyField(fields[count - 1], rest, static_cast<size_t>(at - rest));
    rest = at + delimiter_length;
  }
}

}  // namespace krt
