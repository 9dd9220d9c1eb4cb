// The character codes of a text as the font code reads them, and the control codes a font
// without a glyph for them gives a meaning.
#pragma once

#include <cstdint>

namespace krt {

namespace text_code {
inline constexpr int kSavePosition = 1, kRestorePosition = 2, kShiftUp = 3, kShiftDown = 4,
                     kRaiseNext = 5, kBackspace = 8;
inline constexpr int kBlank = ' ';
inline constexpr int kStar = '*';
inline constexpr int kUnderscore = '_';
inline constexpr uint8_t kWideTextMark = 0xFF;
}  // namespace text_code

// The codes of a text: bytes, or 16-bit values after a two-byte prefix that starts with 0xFF.
// Only the text's own bytes are read: a 16-bit text of fewer than four bytes has no codes.
struct TextCodes {
  const char* text;
  int count;
  bool wide;
  TextCodes(const char* t, int length)
      : text(t),
        count(0),
        wide(t && length > 0 && static_cast<uint8_t>(t[0]) == text_code::kWideTextMark) {
    if (!t || length <= 0) return;
    count = wide ? length / 2 - 1 : length;
    if (count < 0) count = 0;
  }
  int operator[](int i) const {
    if (!wide) return static_cast<uint8_t>(text[i]);
    const auto* p = reinterpret_cast<const uint8_t*>(text) + 2 + 2 * i;
    return p[0] | p[1] << 8;
  }
};

}  // namespace krt
