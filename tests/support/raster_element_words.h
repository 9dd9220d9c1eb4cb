// The words of a raster attachment element and its component as a design file stores them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krt::test {

std::vector<uint16_t> RasterElementWords(const std::string& name, double x, double y,
                                         double extent_x, double extent_y);
std::vector<uint16_t> RasterComponentWords(uint8_t foreground, uint8_t background_plus_one,
                                           uint8_t flags);

}  // namespace krt::test
