// The accuracy lists of the dimension settings, from the 16-bit accuracy word (low byte English
// units, high byte metric units), and back.
#pragma once

#include <cstdint>

namespace krt {

// The rows of the Accuracy lists: "0", "0.1" .. "0.12345678" (0-8), "1/2" .. "1/64" (9-14).
inline constexpr int kAccuracyListRows = 15;

// The fraction-list row 0-14 of the word's low byte.
int DimensionAccuracyToListIndex(uint16_t word);
// The decimal-list row of the word's high byte; 0 outside 0x8000..0xC0FF.
int DimensionDecimalAccuracyToListIndex(uint16_t word);
// The byte code of a row; 0x00 for row 0 and any row outside the lists.
uint8_t AccuracyCodeOfListIndex(int index);
// Replace the high or the low byte of the word by the code of the row, keeping the other.
void ListIndexToAccuracyHigh(uint16_t* word, int index);
void ListIndexToAccuracyLow(uint16_t* word, int index);

}  // namespace krt
