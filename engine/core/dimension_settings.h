// The dimension settings of a design file: decoded from the design header's dimension words and
// from the dimension settings element (type 66 level 1).
#pragma once

#include <cstdint>

#include "engine/core/file_settings.h"

namespace krt {

// The angle accuracy of a file whose view and cell settings element does not hold one.
inline constexpr int16_t kDefaultAngleAccuracy = 0;

// Resets the dimension settings to their defaults and decodes header words 601-604 and 767.
void DecodeHeaderDimensionSettings(FileSettings* settings, const uint16_t* header);
// Reads the dimension settings element; count is its length in words, nothing past it is read.
void LoadDimensionSettings(FileSettings* settings, const uint16_t* element, int count);

}  // namespace krt
