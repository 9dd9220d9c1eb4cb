/*
 * Builds BMP files in memory and takes packed DIBs apart again, so that the suites can compare the
 * toolkit's results with values computed here pixel by pixel. The builder turns rows given from
 * the top into stored bottom-up rows, and the value reader undoes either row order. The checksum
 * is built on that reader, so it does not depend on how a DIB stores its rows. The drawing helper
 * throws its picture away: it exists to make the stretch read the DIB's bytes.
 */
#include "tests/attachments/dib_fixtures.h"

#include <cstring>

#include "platform/gdi/gdi.h"

namespace krt::test {
namespace {

// Copies the value in the machine's byte order, which matches the little-endian BMP fields on a
// little-endian machine. memcpy is used because offsets such as 2 and 10 are not aligned for a
// 32-bit write.
void Put32(std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }
void Put16(std::string& s, size_t at, uint16_t v) { std::memcpy(&s[at], &v, 2); }

}  // namespace

std::string BmpBytes(int width, int height, int bits, const std::vector<uint32_t>& palette,
                     const std::vector<std::vector<uint32_t>>& rows, bool file_header) {
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 8 bits give (24 + 31) / 32 * 4 = 4.
  const size_t stride = static_cast<size_t>((bits * width + 31) / 32 * 4);
  const size_t table = bits <= 8 ? palette.size() * 4 : 0;
  const size_t head = file_header ? 14 : 0;
  // Everything starts as zero, so the padding and the header fields not set below, compression
  // among them, need no further writing.
  std::string s(head + 40 + table + stride * static_cast<size_t>(height), '\0');
  if (file_header) {
    s[0] = 'B', s[1] = 'M';
    Put32(s, 2, static_cast<uint32_t>(s.size()));
    Put32(s, 10, static_cast<uint32_t>(head + 40 + table));
  }
  Put32(s, head, 40);
  Put32(s, head + 4, static_cast<uint32_t>(width));
  Put32(s, head + 8, static_cast<uint32_t>(height));
  Put16(s, head + 12, 1);
  Put16(s, head + 14, static_cast<uint16_t>(bits));
  Put32(s, head + 32, bits <= 8 ? static_cast<uint32_t>(palette.size()) : 0);
  for (size_t i = 0; bits <= 8 && i < palette.size(); ++i) {
    const uint32_t c = palette[i];
    s[head + 40 + 4 * i] = static_cast<char>(c & 0xFF);
    s[head + 41 + 4 * i] = static_cast<char>((c >> 8) & 0xFF);
    s[head + 42 + 4 * i] = static_cast<char>((c >> 16) & 0xFF);
  }
  const size_t pixels = head + 40 + table;
  for (int y = 0; y < height; ++y) {
    // The first row given is the last one stored.
    char* row = &s[pixels + stride * static_cast<size_t>(height - 1 - y)];
    for (int x = 0; x < width; ++x) {
      const uint32_t v = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
      if (bits == 24) {
        row[3 * x] = static_cast<char>(v & 0xFF);
        row[3 * x + 1] = static_cast<char>((v >> 8) & 0xFF);
        row[3 * x + 2] = static_cast<char>((v >> 16) & 0xFF);
      } else if (bits == 8) {
        row[x] = static_cast<char>(v);
      } else if (bits == 1 && v) {
        // The leftmost pixel is the highest bit: x = 9 sets 0x40 in byte 1.
        row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
      }
    }
  }
  return s;
}

uint32_t DibValue(const PackedDib& dib, int x, int y) {
  const platform::BitmapInfoHeader h = DibHeader(dib);
  const int rows = h.height < 0 ? -h.height : h.height;
  const int64_t stride = DibRowStride(h.width, h.bitCount);
  // A negative height marks rows stored from the top; otherwise the bottom row comes first.
  const int memory_row = h.height < 0 ? y : rows - 1 - y;
  const uint8_t* row = DibPixels(dib) + memory_row * stride;
  switch (h.bitCount) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
    case 8: return row[x];
    case 24: return uint32_t{row[3 * x + 2]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x];
    default: return 0;
  }
}

int DibChecksum(const PackedDib& dib, int band) {
  static const int kPrimes[11] = {7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43};
  const platform::BitmapInfoHeader h = DibHeader(dib);
  const int rows = h.height < 0 ? -h.height : h.height;
  int sum = 0, prime = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < h.width; ++x) {
      uint32_t v = DibValue(dib, x, y);
      // Band 0 shifts by 16 and gives red, band 2 shifts by 0 and gives blue.
      if (band >= 0) v = (v >> (8 * (2 - band))) & 0xFF;
      // The prime index runs on from row to row, so equal pixels in another order give another
      // sum.
      sum += static_cast<int>(v % static_cast<uint32_t>(kPrimes[prime++]));
      if (prime > 10) prime = 0;
    }
    sum &= 0xFFFF;
  }
  return sum;
}

void DrawDibOnCanvas(const PackedDib& dib) {
  platform::BitmapHandle bitmap = platform::CreateBitmap(64, 64, 1, 32);
  platform::DcHandle dc = platform::CreateCompatibleDC({});
  platform::BitmapHandle old = platform::SelectObject(dc, bitmap);
  const platform::BitmapInfoHeader h = DibHeader(dib);
  StretchDibToDc(dc, 0, 0, 64, 64, dib, 0, 0, h.width, h.height < 0 ? -h.height : h.height,
                 platform::SRCCOPY);
  // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back first.
  platform::SelectObject(dc, old);
  platform::DeleteDC(dc);
  platform::DeleteObject(bitmap);
}

}  // namespace krt::test
