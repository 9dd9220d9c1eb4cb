// The accuracy lists of the dimension settings, from the 16-bit accuracy word.
#pragma once

#include <cstdint>

namespace krt {

// The fraction-list row 0-14 of the word's low byte.
int DimensionAccuracyToListIndex(uint16_t word);
// The decimal-list row of the word's high byte; 0 outside 0x8000..0xC0FF.
int DimensionDecimalAccuracyToListIndex(uint16_t word);

}  // namespace krt
