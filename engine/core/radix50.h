// Radix-50 texts of design files: three characters a word from
// " ABCDEFGHIJKLMNOPQRSTUVWXYZ$._0123456789".
#pragma once

#include <cstdint>

namespace krt {

// Writes 3 x count characters and a terminating zero into text; blanks stay. A word of 64,000 or
// more has no first character in the alphabet and decodes as '?' there.
void DecodeRadix50(const uint16_t* words, char* text, int count);

}  // namespace krt
