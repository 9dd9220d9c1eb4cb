// JPEG-compressed tiles of a tiled Intergraph raster (tile data types 30 grey and 31 colour):
// each tile holds only a scan's entropy-coded data, so the stream libjpeg reads is built around
// it from the quality packet of the file's header and the standard tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace krt {

inline constexpr int kTileJpegGrey = 30;
inline constexpr int kTileJpegColour = 31;

// The quality (1-100) of the JPEG packet among the header's application packets, which follow
// its first two blocks; 0 when the header holds none.
int JpegTileQuality(const uint8_t* header, size_t header_bytes);

// Decodes one tile, always coded at the full tile size, into size x size pixels of one (grey)
// or three (RGB) bytes, top row first. Returns "" or why the tile does not decode.
std::string DecodeJpegTile(const uint8_t* data, size_t bytes, int quality, int components, int32_t size,
                           std::vector<uint8_t>* pixels);

}  // namespace krt
