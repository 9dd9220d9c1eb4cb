/*
 * Builds Intergraph raster files and group 4 data in memory, and lets libtiff code and decode the
 * same data as a reference. Codes are gathered as single bits, packed into bytes and placed behind
 * a header block. Both libtiff directions go through a scratch TIFF file that is closed and
 * reopened between writing and reading. The last helpers turn run positions and decoded tiles into
 * packed rows of one form, so results can be compared byte for byte.
 */
#include "tests/attachments/intergraph_fixtures.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "tests/support/test_files.h"

namespace krt::test {

Group4Writer& Group4Writer::Put(const std::string& bits) {
  for (char c : bits) bits_.push_back(c == '1');
  return *this;
}

std::vector<uint8_t> Group4Writer::Bytes() const {
  // Rounded up to whole 16-bit words with a zero tail: 17 bits give 32 / 16 * 2 = 4 bytes, no bits
  // give none.
  std::vector<uint8_t> out((bits_.size() + 15) / 16 * 2, 0);
  for (size_t i = 0; i < bits_.size(); ++i)
    if (bits_[i]) out[i / 8] = static_cast<uint8_t>(out[i / 8] | (1 << (i % 8)));
  return out;
}

void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  PutU16(b, at, static_cast<uint16_t>(v));
  PutU16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

std::vector<uint8_t> IngrImage(const IngrHeader& h, const std::vector<uint8_t>& data) {
  // Whole-number division: 510 gives 1024 and 766 gives 1536, while 254 gives 512 but the block is
  // still padded to 1024.
  const size_t start = static_cast<size_t>((h.wtf + 2) / 256 * 512);
  std::vector<uint8_t> b(std::max<size_t>(start, 1024), 0);
  PutU16(b, 0, 0x0908);
  PutU16(b, 2, static_cast<uint16_t>(h.wtf));
  PutU16(b, 4, static_cast<uint16_t>(h.data_type));
  const double one = 1.0;
  // Doubles 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix that ends at byte 184, where the
  // width starts.
  for (int i : {0, 5, 10, 15}) std::memcpy(&b[56 + 8 * static_cast<size_t>(i)], &one, 8);
  PutU32(b, 184, h.width);
  PutU32(b, 188, h.lines);
  b[194] = h.orientation;
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

namespace {
void SetG4Fields(TIFF* tif, int width, int lines) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, lines);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  // One strip holds all lines, so strip 0 is the whole image in the raw reads and writes below.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, lines);
}
}  // namespace

std::vector<uint8_t> LibtiffGroup4(const BitRows& rows, int width) {
  const std::string path = ScratchDir() + "/g4-encode.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  SetG4Fields(tif, width, static_cast<int>(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y) {
    std::vector<uint8_t> row = rows[y];
    TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
  }
  // Closing writes out the strip and the directory; only then can the file be reopened and its raw
  // bytes read.
  TIFFClose(tif);
  tif = TIFFOpen(path.c_str(), "r");
  // libtiff owns the array behind this pointer, so it is used before TIFFClose.
  uint64_t* counts = nullptr;
  TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
  std::vector<uint8_t> strip(static_cast<size_t>(counts[0]));
  TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
  TIFFClose(tif);
  return strip;
}

BitRows LibtiffDecodeGroup4(const std::vector<uint8_t>& strip, int width, int lines) {
  const std::string path = ScratchDir() + "/g4-wrap.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  SetG4Fields(tif, width, lines);
  std::vector<uint8_t> raw = strip;
  TIFFWriteRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
  TIFFClose(tif);
  tif = TIFFOpen(path.c_str(), "r");
  BitRows rows(static_cast<size_t>(lines), std::vector<uint8_t>(static_cast<size_t>((width + 7) / 8)));
  for (int y = 0; y < lines; ++y)
    if (TIFFReadScanline(tif, rows[static_cast<size_t>(y)].data(), static_cast<uint32_t>(y), 0) < 0) {
      // A line that fails to decode cuts the result there, so callers see the failure as a short
      // row count.
      rows.resize(static_cast<size_t>(y));
      break;
    }
  TIFFClose(tif);
  return rows;
}

std::vector<uint8_t> RowOfPositions(const std::vector<int32_t>& positions, int width) {
  std::vector<uint8_t> row(static_cast<size_t>((width + 7) / 8), 0);
  size_t next = 0;
  for (int x = 0; x < width; ++x) {
    while (next < positions.size() && positions[next] <= x) ++next;
    // Positions {2, 4} on 8 pixels set pixels 2 and 3, byte 0x30; two equal positions cancel out.
    if (next % 2 == 1) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  return row;
}

BitRows TileBitRows(const uint8_t* rows, int width, int lines) {
  const size_t stride = static_cast<size_t>(PackedRowBytes(width));
  BitRows out;
  for (int y = 0; y < lines; ++y) {
    std::vector<uint8_t> row(rows + stride * static_cast<size_t>(y),
                             rows + stride * static_cast<size_t>(y) + (width + 7) / 8);
    // Clears the bits past the width: 44 % 8 = 4 gives 0xF0. A multiple of 8 must skip this, as
    // the mask's low byte would be 0.
    if (width % 8) row.back() &= static_cast<uint8_t>(0xFF00 >> (width % 8));
    out.push_back(row);
  }
  return out;
}

}  // namespace krt::test
