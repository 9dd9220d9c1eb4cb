// Word-level routines over element data, and the table of element types the engine handles.
#pragma once

#include <cstdint>

namespace krt {

// Turns element longs (high word first) into native order, or back; in place.
void SwapWordHalves(int32_t* values, int count);

// flags[n] is 1 when level n (1..64) is on in the four mask words; flags[0] is always 1.
inline constexpr int kLevelFlagCount = 65;
int ExpandLevelMask(const uint16_t words[4], uint8_t flags[kLevelFlagCount]);

// Fills the element-type table; start-up runs it once.
void InitElementTypeTables();
// Types the scan, the position index and the display take (0..127); anything else is false.
bool IsHandledElementType(int type);
// Types whose components follow them in the file.
bool IsComplexHeaderType(int type);

}  // namespace krt
