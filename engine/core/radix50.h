// Radix-50 texts of design files: three characters a word from
// " ABCDEFGHIJKLMNOPQRSTUVWXYZ$._0123456789".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace krt {

// Writes 3 x count characters and a terminating zero into text; blanks stay. A word of 64,000 or
// more has no first character in the alphabet and decodes as '?' there.
void DecodeRadix50(const uint16_t* words, char* text, int count);

inline constexpr int kRadix50Refused = -1;
// Three characters a word, the last word padded with blanks; kRadix50Refused for a character
// outside blanks, upper-case letters, digits and '.'.
int EncodeRadix50(std::string_view text, std::vector<uint16_t>& words);

}  // namespace krt
