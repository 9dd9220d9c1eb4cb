// Intergraph raster files built in code, group 4 bit strings written code by code, and libtiff's
// own group 4 coding and decoding as the independent reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/attachments/raster_image.h"

namespace krt::test {

// Codes appended in writing order (each a string of '0' and '1'), packed as the files store
// them: bytes in order, each filled from its least significant bit.
class Group4Writer {
 public:
  Group4Writer& Put(const std::string& bits);
  Group4Writer& EndOfBlock() { return Put("000000000001000000000001"); }
  std::vector<uint8_t> Bytes() const;

 private:
  std::vector<bool> bits_;
};

// One Intergraph image header block: header type 0x0908, the given words to follow, data type,
// size and orientation, an identity matrix; the rest zero. The data follows at byte 1024 or the
// pixel data start, whichever is later.
struct IngrHeader {
  int wtf = 510;
  int data_type = kDataTypeGroup4;
  uint32_t width = 8;
  uint32_t lines = 1;
  uint8_t orientation = 4;
};
std::vector<uint8_t> IngrImage(const IngrHeader& h, const std::vector<uint8_t>& data);
void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v);
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v);

// Rows of packed 1-bit pixels, most significant bit first, 1 = black.
using BitRows = std::vector<std::vector<uint8_t>>;
// libtiff's group 4 strip of the rows (fill order 2: least significant bit first).
std::vector<uint8_t> LibtiffGroup4(const BitRows& rows, int width);
// libtiff's decode of a raw group 4 strip, wrapped as a TIFF with fill order 2.
BitRows LibtiffDecodeGroup4(const std::vector<uint8_t>& strip, int width, int lines);

// The rows a run-position line describes: pixel x is foreground when an odd number of
// positions lie at or before it.
std::vector<uint8_t> RowOfPositions(const std::vector<int32_t>& positions, int width);
// A tile's decoded rows cut to width, as packed rows of (width + 7) / 8 bytes.
BitRows TileBitRows(const uint8_t* rows, int width, int lines);

}  // namespace krt::test
