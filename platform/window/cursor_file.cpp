// Cursor files: a directory of images with hot spots, each image a device-independent bitmap
// whose colour rows are followed by the rows of its AND mask, both bottom-up. Only monochrome
// images are taken, as the created cursors are two monochrome planes.
#include <cstring>
#include <vector>

#include "platform/system/files.h"
#include "platform/window/cursors.h"

namespace platform {
namespace {

constexpr uint16_t kCursorResourceType = 2;
constexpr size_t kDirectoryBytes = 6, kEntryBytes = 16, kInfoHeaderBytes = 40, kPaletteEntryBytes = 4;
constexpr int kMaxSide = 256;
// Red, green and blue added together: 128,128,128 makes 384 and is bright, 127,127,127 makes 381
// and is dark.
constexpr unsigned kBrightSum = 3 * 128;
// A cursor file of more than this is not read.
constexpr int64_t kMaxFileBytes = 1 << 20;

// Little-endian fields at an offset already known to lie inside the bytes.
uint16_t U16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Subtracting after the first test avoids at + count, which could wrap for sizes taken from a
// file.
bool Fits(std::span<const uint8_t> b, size_t at, size_t count) { return at <= b.size() && count <= b.size() - at; }

// The leftmost pixel is the highest bit: x = 10 is read from byte 1, shifted right by 5.
bool Bit(std::span<const uint8_t> row, int x) { return (row[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1; }

void SetBit(std::vector<uint8_t>& plane, size_t row_start, int x) {
  plane[row_start + static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

}  // namespace

// Checks each size and offset before reading through it, then turns the first image's rows over
// into two top-down planes. Further images in the directory are ignored.
std::optional<CursorImage> DecodeCursorFile(std::span<const uint8_t> bytes) {
  if (!Fits(bytes, 0, kDirectoryBytes + kEntryBytes)) return std::nullopt;
  if (U16(bytes, 0) != 0 || U16(bytes, 2) != kCursorResourceType || U16(bytes, 4) == 0) return std::nullopt;
  const size_t entry = kDirectoryBytes;
  const int hot_x = U16(bytes, entry + 4), hot_y = U16(bytes, entry + 6);
  const size_t image_bytes = U32(bytes, entry + 8), offset = U32(bytes, entry + 12);
  // Both tests are needed before the header is read: the image lies within the file, and it is
  // long enough for the header fields at fixed offsets.
  if (!Fits(bytes, offset, image_bytes) || image_bytes < kInfoHeaderBytes) return std::nullopt;
  const std::span<const uint8_t> image = bytes.subspan(offset, image_bytes);
  const size_t header_bytes = U32(image, 0);
  const int32_t width = static_cast<int32_t>(U32(image, 4));
  // The bitmap's height counts the colour rows and the mask rows.
  const int32_t double_height = static_cast<int32_t>(U32(image, 8));
  const uint16_t bit_count = U16(image, 14);
  const uint32_t compression = U32(image, 16);
  uint32_t colours_used = U32(image, 32);
  if (header_bytes < kInfoHeaderBytes || bit_count != 1 || compression != 0) return std::nullopt;
  // The upper limits keep the size sums below small. A negative height, which marks a top-down
  // bitmap, is refused by the lower limit.
  if (width < 1 || width > kMaxSide || double_height < 2 || double_height > 2 * kMaxSide || double_height % 2)
    return std::nullopt;
  const int height = double_height / 2;
  if (hot_x >= width || hot_y >= height) return std::nullopt;
  if (colours_used > 2) return std::nullopt;
  // Zero in this field means the full palette, two colours at one bit per pixel.
  if (colours_used == 0) colours_used = 2;
  const size_t palette = header_bytes, rows = palette + colours_used * kPaletteEntryBytes;
  // File rows are padded to 4 bytes: a width of 32 takes 4 bytes, 33 takes 8.
  const size_t stride = static_cast<size_t>((width + 31) / 32 * 4);
  if (!Fits(image, palette, colours_used * kPaletteEntryBytes) ||
      !Fits(image, rows, stride * static_cast<size_t>(height) * 2))
    return std::nullopt;
  // These defaults hold for an index the palette leaves out: with a single colour, index 1 counts
  // as bright.
  bool bright[2] = {false, true};
  for (uint32_t i = 0; i < colours_used; ++i) {
    const size_t at = palette + i * kPaletteEntryBytes;
    bright[i] = unsigned{image[at]} + image[at + 1] + image[at + 2] >= kBrightSum;
  }

  CursorImage out;
  out.hotX = hot_x;
  out.hotY = hot_y;
  out.width = width;
  out.height = height;
  // The created planes are padded to 2 bytes instead, so a width of 33 takes 6 bytes here against
  // 8 in the file, and rows cannot be copied whole.
  const size_t plane_stride = static_cast<size_t>((width + 15) / 16 * 2);
  out.andPlane.assign(plane_stride * static_cast<size_t>(height), 0);
  out.xorPlane.assign(out.andPlane.size(), 0);
  for (int y = 0; y < height; ++y) {
    // Rows are stored from the bottom up.
    const size_t source = static_cast<size_t>(height - 1 - y) * stride;
    const std::span<const uint8_t> colour = image.subspan(rows + source, stride);
    // The mask rows begin after all colour rows and share their stride and order, so the same
    // source offset serves both.
    const std::span<const uint8_t> mask = image.subspan(rows + stride * static_cast<size_t>(height) + source, stride);
    const size_t target = static_cast<size_t>(y) * plane_stride;
    for (int x = 0; x < width; ++x) {
      if (Bit(mask, x)) SetBit(out.andPlane, target, x);
      // The palette decides the bit, not the raw index: with a bright entry 0 and a dark entry 1
      // the plane is the inverse of the stored row.
      if (bright[Bit(colour, x) ? 1 : 0]) SetBit(out.xorPlane, target, x);
    }
  }
  return out;
}

// An empty or oversized file and a short read all leave bytes empty, which DecodeCursorFile
// refuses, so these failures share one way out after the file is closed.
Cursor LoadCursorFromFile(const std::string& path) {
  const OsHandle h = OpenFile(path, OpenMode::kRead);
  if (h == kBadOsHandle) return Cursor();
  const int64_t size = FileSize(h);
  std::vector<uint8_t> bytes;
  if (size > 0 && size <= kMaxFileBytes) {
    bytes.resize(static_cast<size_t>(size));
    if (ReadFile(h, bytes.data(), bytes.size()) != size) bytes.clear();
  }
  CloseFile(h);
  const std::optional<CursorImage> image = DecodeCursorFile(bytes);
  if (!image) return Cursor();
  return CreateCursor(image->hotX, image->hotY, image->width, image->height, image->andPlane.data(),
                      image->xorPlane.data());
}

}  // namespace platform
