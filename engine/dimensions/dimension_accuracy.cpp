/*
 * Converts between the bytes of the accuracy word and rows of the accuracy lists. One table,
 * indexed by row, serves the decimal lookup and both writers, while the low byte is decoded bit by
 * bit.
 */
#include "engine/dimensions/dimension_accuracy.h"

#include <array>
#include <cstddef>

namespace krt {
namespace {

// Rows 1-8 have bit 7 set, rows 9-14 do not; row 8 is bit 7 alone.
constexpr std::array<uint8_t, kAccuracyListRows> kRowCodes = {
    0x00, 0x81, 0x82, 0x84, 0x88, 0x90, 0xA0, 0xC0, 0x80, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20};

}  // namespace

uint8_t AccuracyCodeOfListIndex(int index) {
  return index >= 0 && index < kAccuracyListRows ? kRowCodes[static_cast<std::size_t>(index)] : 0x00;
}

// A low byte may carry several bits; the finest accuracy among them wins.
int DimensionAccuracyToListIndex(uint16_t word) {
  const unsigned b = word & 0xFF;
  if (!(b & 0x80)) {
    // 0x05 has bits 0 and 2; the higher one wins and gives row 11.
    for (int bit = 5; bit >= 0; --bit)
      if (b & (1u << bit)) return 9 + bit;
    return 0;
  }
  for (int bit = 6; bit >= 0; --bit)
    if (b & (1u << bit)) return 1 + bit;
  return 8;
}

int DimensionDecimalAccuracyToListIndex(uint16_t word) {
  // The high byte must match a code exactly: 0x8100 gives row 1, 0x8300 gives 0.
  if (word < 0x8000 || word > 0xC0FF) return 0;
  const uint8_t high = static_cast<uint8_t>(word >> 8);
  for (int row = 1; row <= 8; ++row)
    if (kRowCodes[static_cast<std::size_t>(row)] == high) return row;
  return 0;
}

void ListIndexToAccuracyHigh(uint16_t* word, int index) {
  *word = static_cast<uint16_t>((*word & 0x00FF) | AccuracyCodeOfListIndex(index) << 8);
}

void ListIndexToAccuracyLow(uint16_t* word, int index) {
  *word = static_cast<uint16_t>((*word & 0xFF00) | AccuracyCodeOfListIndex(index));
}

}  // namespace krt
