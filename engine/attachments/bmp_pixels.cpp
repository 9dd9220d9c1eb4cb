/*
 * Turns the packed or masked pixel data of a BMP into plain rows padded to 4 bytes.
 * DecodeBmpRunLengths walks the run-length codes and hands each index to RunRows, which keeps the
 * write position and does the clipping. ExpandBmpMaskedPixels builds a Channel per mask, looks
 * once through the picture for a used alpha, then writes 24-bit rows. Both write into a buffer the
 * caller has sized, and neither allocates.
 */
#include "engine/attachments/bmp_pixels.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace krt {
namespace {

// Writes pixels of an RLE row, dropping those past its end.
class RunRows {
 public:
  RunRows(uint8_t* out, int64_t stride, int bits, int32_t width, int64_t rows)
      : out_(out), stride_(stride), bits_(bits), width_(width), rows_(rows) {}

  bool Done() const { return y_ >= rows_; }
  bool Wrote() const { return wrote_; }
  void Put(uint8_t index) {
    if (x_ < width_ && y_ < rows_) {
      uint8_t* row = out_ + y_ * stride_;
      if (bits_ == 8) {
        row[x_] = index;
      } else {
        // Two pixels share a byte, the even one in the high nibble: x 3 goes to the low nibble of
        // byte 1, and the other nibble is kept.
        uint8_t& b = row[x_ / 2];
        b = x_ % 2 ? static_cast<uint8_t>((b & 0xF0) | (index & 0x0F))
                   : static_cast<uint8_t>((b & 0x0F) | (index & 0x0F) << 4);
      }
      wrote_ = true;
    }
    // The position advances for dropped pixels too, so a run that is too long stays past the row's
    // end until an end-of-line code.
    ++x_;
  }
  void EndOfLine() {
    x_ = 0;
    ++y_;
  }
  // The decoder passes two unsigned bytes, so the position moves only right and onward and cannot
  // become negative.
  void Move(int dx, int dy) {
    x_ += dx;
    y_ += dy;
  }

 private:
  uint8_t* out_;
  int64_t stride_;
  int bits_;
  int32_t width_;
  int64_t rows_;
  int64_t x_ = 0, y_ = 0;
  bool wrote_ = false;
};

struct Channel {
  int shift = 0;
  uint32_t most = 0;  // the mask's value once shifted down; 0 for no channel
  explicit Channel(uint32_t mask) {
    if (!mask) return;
    // Mask 0x03E0 gives shift 5 and most 31.
    shift = std::countr_zero(mask);
    most = mask >> shift;
  }
  uint32_t Of(uint32_t pixel, uint32_t mask) const {
    if (!most) return 0;
    // With most 31, a channel value of 16 becomes 16 * 255 / 31 = 131, and 31 becomes 255.
    return ((pixel & mask) >> shift) * 255u / most;
  }
};

}  // namespace

BmpChannelMasks DefaultBmpMasks(int bits) {
  if (bits == 16) return BmpChannelMasks{0x7C00, 0x03E0, 0x001F, 0};
  return BmpChannelMasks{0x00FF0000, 0x0000FF00, 0x000000FF, 0};
}

bool DecodeBmpRunLengths(const uint8_t* data, size_t size, int bits, int32_t width, int64_t rows,
                         uint8_t* out, int64_t stride) {
  if (!data || !out || (bits != 8 && bits != 4) || width <= 0 || rows <= 0) return false;
  RunRows r(out, stride, bits, width, rows);
  size_t at = 0;
  while (at + 2 <= size && !r.Done()) {
    const uint8_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      // A run: one index, or two nibbles taken in turn.
      for (int i = 0; i < count; ++i)
        r.Put(bits == 8 ? value : (i % 2 ? value & 0x0F : value >> 4));
      continue;
    }
    if (value == 0) {
      r.EndOfLine();
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (at + 2 > size) break;
      r.Move(data[at], data[at + 1]);
      at += 2;
    } else {
      // Absolute: `value` pixels, their bytes padded to a 16-bit word.
      const size_t bytes = bits == 8 ? value : (value + 1u) / 2;
      // The index is checked against the data's size for each pixel, so a block cut short still
      // gives the pixels it holds.
      for (int i = 0; i < value && at + static_cast<size_t>(bits == 8 ? i : i / 2) < size; ++i) {
        const uint8_t b = data[at + static_cast<size_t>(bits == 8 ? i : i / 2)];
        r.Put(bits == 8 ? b : (i % 2 ? b & 0x0F : b >> 4));
      }
      // Three 8-bit pixels take 3 bytes and 1 of padding; five 4-bit pixels also take 3 and 1.
      at += bytes + (bytes & 1);
    }
  }
  return r.Wrote();
}

void ExpandBmpMaskedPixels(const uint8_t* in, int bits, int32_t width, int64_t rows,
                           const BmpChannelMasks& m, uint32_t background, uint8_t* out) {
  const int64_t in_stride = (int64_t{bits} * width + 31) / 32 * 4;
  const int64_t out_stride = (int64_t{24} * width + 31) / 32 * 4;
  const Channel red(m.red), green(m.green), blue(m.blue), alpha(m.alpha);
  const auto pixel_at = [&](const uint8_t* row, int32_t x) -> uint32_t {
    if (bits == 16) return static_cast<uint32_t>(row[2 * x] | row[2 * x + 1] << 8);
    uint32_t p;
    std::memcpy(&p, row + 4 * static_cast<size_t>(x), 4);
    return p;
  };
  // An alpha channel that is 0 throughout is one the writer left unset: the picture is opaque.
  bool any_alpha = false;
  // The search ends at the first alpha that is not 0, and is skipped when there is no alpha mask.
  for (int64_t y = 0; alpha.most && y < rows && !any_alpha; ++y)
    for (int32_t x = 0; x < width && !any_alpha; ++x)
      any_alpha = alpha.Of(pixel_at(in + y * in_stride, x), m.alpha) != 0;
  const uint32_t back[3] = {background >> 16 & 0xFF, background >> 8 & 0xFF, background & 0xFF};
  for (int64_t y = 0; y < rows; ++y) {
    const uint8_t* row = in + y * in_stride;
    uint8_t* to = out + y * out_stride;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = pixel_at(row, x);
      uint32_t c[3] = {blue.Of(p, m.blue), green.Of(p, m.green), red.Of(p, m.red)};
      if (any_alpha) {
        const uint32_t a = alpha.Of(p, m.alpha);
        // Adding 127 rounds to the nearest value: colour 200 with alpha 128 over 255 gives (25600
        // + 32385 + 127) / 255 = 227.
        for (int k = 0; k < 3; ++k) c[k] = (c[k] * a + back[k] * (255 - a) + 127) / 255;
      }
      to[3 * x] = static_cast<uint8_t>(c[0]);
      to[3 * x + 1] = static_cast<uint8_t>(c[1]);
      to[3 * x + 2] = static_cast<uint8_t>(c[2]);
    }
  }
}

}  // namespace krt
