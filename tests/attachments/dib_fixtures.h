// What the DIB, BMP and PCX suites share: BMP files written byte by byte, GDAL's checksum of a
// packed DIB's pixel values, and a DIB drawn into a small bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/attachments/dib_toolkit.h"

namespace krt::test {

// A BMP of the given rows (top row first): colour-table indices up to 8 bits, 0xRRGGBB values
// for 24 bits; the palette as 0xRRGGBB values. Bottom-up rows, with or without the file header.
std::string BmpBytes(int width, int height, int bits, const std::vector<uint32_t>& palette,
                     const std::vector<std::vector<uint32_t>>& rows, bool file_header);
// GDAL's checksum of the DIB's rows taken top-down: the indices (band -1) or a band of a 24-bit
// image (0 red, 1 green, 2 blue).
int DibChecksum(const PackedDib& dib, int band);
// The value of pixel (x, y), y counted from the top: an index, or 0xRRGGBB for 24 bits.
uint32_t DibValue(const PackedDib& dib, int x, int y);
// Stretches the DIB whole onto a 64 x 64 bitmap and back.
void DrawDibOnCanvas(const PackedDib& dib);

}  // namespace krt::test
