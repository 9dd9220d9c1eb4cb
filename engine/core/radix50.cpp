#include "engine/core/radix50.h"

namespace krt {

void DecodeRadix50(const uint16_t* words, char* text, int count) {
  static constexpr char kAlphabet[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ$._0123456789";
  char* out = text;
  for (int i = 0; i < count; ++i) {
    unsigned w = words[i];
    unsigned first = w / 1600;
    *out++ = first < 40 ? kAlphabet[first] : '?';
    *out++ = kAlphabet[(w / 40) % 40];
    *out++ = kAlphabet[w % 40];
  }
  *out = '\0';
}

}  // namespace krt
