/*
 * Packs text three characters to a 16-bit word in base 40 and unpacks it again.
 */
#include "engine/core/radix50.h"

namespace krt {

void DecodeRadix50(const uint16_t* words, char* text, int count) {
  static constexpr char kAlphabet[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ$._0123456789";
  char* out = text;
  for (int i = 0; i < count; ++i) {
    unsigned w = words[i];
    // 65535 / 1600 is 40, one past the alphabet's last index, so this digit needs a check; the
    // other two are remainders below 40.
    unsigned first = w / 1600;
    *out++ = first < 40 ? kAlphabet[first] : '?';
    *out++ = kAlphabet[(w / 40) % 40];
    *out++ = kAlphabet[w % 40];
  }
  *out = '\0';
}

int EncodeRadix50(std::string_view text, std::vector<uint16_t>& words) {
  auto code = [](char c) -> int {
    if (c == ' ') return 0;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    if (c == '.') return 28;
    if (c >= '0' && c <= '9') return c - '0' + 30;
    return -1;
  };
  words.clear();
  for (size_t i = 0; i < text.size(); i += 3) {
    int word = 0;
    for (size_t k = 0; k < 3; ++k) {
      int c = i + k < text.size() ? code(text[i + k]) : 0;
      if (c < 0) return kRadix50Refused;
      // "ABC" gives 1, then 1 * 40 + 2 = 42, then 42 * 40 + 3 = 1683.
      word = word * 40 + c;
    }
    words.push_back(static_cast<uint16_t>(word));
  }
  return 0;
}

}  // namespace krt
