// The pixel forms a BMP may hold besides plain rows: run-length coded rows of 8 and 4 bits, and
// 16- and 32-bit pixels whose channels lie where masks say. Each becomes plain rows that the
// DIB sections and blits take (1, 4, 8 or 24 bits, no compression).
#pragma once

#include <cstddef>
#include <cstdint>

namespace krt {

inline constexpr uint32_t kBmpRle8 = 1;
inline constexpr uint32_t kBmpRle4 = 2;
inline constexpr uint32_t kBmpBitFields = 3;
inline constexpr uint32_t kBmpJpeg = 4;
inline constexpr uint32_t kBmpPng = 5;
inline constexpr uint32_t kBmpAlphaBitFields = 6;

struct BmpChannelMasks {
  uint32_t red = 0, green = 0, blue = 0, alpha = 0;
};

// The masks a 16-bit image without its own means (5 bits each, blue lowest) and a 32-bit one
// (a byte each, no alpha).
BmpChannelMasks DefaultBmpMasks(int bits);

// Plain rows (`stride` bytes each, `rows` of them, in the order the data codes them) from RLE8
// (bits 8) or RLE4 (bits 4) data. Pixels a run puts past the end of its row are dropped and data
// past the last row ends the picture, as a viewer that draws what it can; pixels the data skips
// keep index 0. False when the data codes no pixel at all.
bool DecodeBmpRunLengths(const uint8_t* data, size_t size, int bits, int32_t width, int64_t rows,
                         uint8_t* out, int64_t stride);

// 24-bit rows from rows of 16- or 32-bit pixels: each channel is scaled from its mask's width to
// 8 bits; with an alpha mask whose values are not all 0 the colour is laid over `background`
// (0x00BBGGRR) by its alpha. `in` rows are padded to 4 bytes, as are the `out` rows.
void ExpandBmpMaskedPixels(const uint8_t* in, int bits, int32_t width, int64_t rows,
                           const BmpChannelMasks& masks, uint32_t background, uint8_t* out);

}  // namespace krt
