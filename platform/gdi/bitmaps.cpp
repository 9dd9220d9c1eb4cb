// Bitmaps: their pixels, making them, and reading them as DIBs.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/raster.h"

namespace platform {
namespace gdi {

// ---- Bitmap pixels ----

uint32_t Bitmap::PixelOf(uint32_t rgb) const {
  // The argument has red in its low byte, while pixels of 24 and 32 bits have it in the high one:
  // 0x0000FF, pure red, becomes 0xFF0000. At lower depths the result is an index into colors.
  uint32_t r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  if (bpp >= 24) return (r << 16) | (g << 8) | b;
  uint32_t key = rgb & 0xFFFFFF;
  // The top 6 bits of the product pick one of 64 slots. A slot is checked against the full key, so
  // two colours sharing one cost a new search and not a wrong answer.
  size_t h = (key * 2654435761u) >> 26;
  if (nearestUsed[h] && nearestKey[h] == key) return nearestValue[h];
  int best = 0;
  int64_t bestD = INT64_MAX;
  // Stops at what the depth can hold, so the index fits a pixel even if the table is longer. On a
  // tie the lower index wins; an empty table gives 0.
  size_t n = std::min<size_t>(colors.size(), size_t{1} << bpp);
  for (size_t i = 0; i < n; ++i) {
    int64_t dr = int64_t(colors[i].red) - r, dg = int64_t(colors[i].green) - g, db = int64_t(colors[i].blue) - b;
    int64_t d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  nearestUsed[h] = true;
  nearestKey[h] = key;
  nearestValue[h] = static_cast<uint8_t>(best);
  return static_cast<uint32_t>(best);
}

uint32_t Bitmap::RgbOf(uint32_t pixel) const {
  if (bpp >= 24) return RgbColor((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
  if (pixel < colors.size()) return RgbColor(colors[pixel].red, colors[pixel].green, colors[pixel].blue);
  return 0;
}

uint32_t Bitmap::Get(int x, int y) const {
  const uint8_t* row = Row(y);
  switch (bpp) {
    case 32: {
      uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      return v & 0xFFFFFF;
    }
    case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    case 8: return row[x];
    // The leftmost pixel sits in a byte's high bits: x 0 takes the upper half and x 1 the lower.
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    default: return (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
}



// Colour tables of device bitmaps of 4 and 8 bits: the 16 VGA colours; the 20 static colours at
// both ends of 256 with a colour cube and a grey ramp between them.
std::vector<RgbQuad> DeviceColorTable(int bpp) {
  std::vector<RgbQuad> d = DefaultPaletteColors();
  if (bpp == 1) return {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
  if (bpp == 4) {
    // Picks 16 of the 20 default colours: 8 to 11 are left out, and 12 moves ahead of 7.
    static const int kOrder[16] = {0, 1, 2, 3, 4, 5, 6, 12, 7, 13, 14, 15, 16, 17, 18, 19};
    std::vector<RgbQuad> out;
    for (int i : kOrder) out.push_back(d[i]);
    return out;
  }
  std::vector<RgbQuad> out(256);
  for (int i = 0; i < 10; ++i) out[i] = d[i];
  for (int i = 0; i < 10; ++i) out[246 + i] = d[10 + i];
  // The cube takes entries 10 to 225 in steps of 51, blue changing fastest. The ramp below goes on
  // from the same k and fills the 20 left, 226 to 245, with greys from 8 to 236.
  int k = 10;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        out[k++] = RgbQuad{static_cast<uint8_t>(b * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(r * 51), 0};
  for (int i = 0; k < 246; ++i, ++k) {
    uint8_t v = static_cast<uint8_t>(8 + i * 12);
    out[k] = RgbQuad{v, v, v, 0};
  }
  return out;
}

bool ValidDepth(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32; }

constexpr int64_t kMaxBitmapBytes = int64_t{1} << 30;

std::unique_ptr<Bitmap> NewBitmap(int width, int height, int bpp, bool topDown) {
  if (width <= 0 || height <= 0 || !ValidDepth(bpp)) return nullptr;
  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, which round up to 96, or 12
  // bytes.
  int64_t stride = (int64_t{width} * bpp + 31) / 32 * 4;
  if (stride * height > kMaxBitmapBytes) return nullptr;
  auto b = std::make_unique<Bitmap>();
  b->width = width;
  b->height = height;
  b->bpp = bpp;
  b->stride = static_cast<int>(stride);
  b->topDown = topDown;
  b->storage.reset(new (std::nothrow) uint8_t[static_cast<size_t>(stride * height)]());
  if (!b->storage) return nullptr;
  b->bits = b->storage.get();
  if (topDown) {
    b->row0 = b->bits;
    b->pitch = b->stride;
  } else {
    // Bottom-up storage has the top row last in memory, so row0 points there and the pitch is
    // negative. Code that goes by row0 and pitch need not know the order.
    b->row0 = b->bits + static_cast<ptrdiff_t>(stride) * (height - 1);
    b->pitch = -b->stride;
  }
  return b;
}


// Gives 2^bitCount colours, padding a shorter table so that each pixel value has an entry. Entries
// are colours or, for DIB_PAL_COLORS, 16-bit indices into the context's palette. They are read
// from info->size bytes past the header's start, so the caller must have them in memory there.
// Above 8 bits out stays empty.
bool ReadDibColorTable(const DeviceContext* dc, const BitmapInfoHeader* info, uint32_t usage,
                       std::vector<RgbQuad>* out) {
  out->clear();
  if (info->bitCount > 8) return true;
  uint32_t max = 1u << info->bitCount;
  uint32_t n = info->clrUsed ? std::min(info->clrUsed, max) : max;
  const uint8_t* table = reinterpret_cast<const uint8_t*>(info) + info->size;
  if (usage == DIB_PAL_COLORS) {
    Palette* p = dc ? GetPalette(GdiObject(dc->state.palette)) : nullptr;
    std::vector<PaletteEntry> fallback;
    if (!p) {
      for (const RgbQuad& q : DefaultPaletteColors()) fallback.push_back(PaletteEntry{q.red, q.green, q.blue, 0});
    }
    const std::vector<PaletteEntry>& entries = p ? p->entries : fallback;
    for (uint32_t i = 0; i < n; ++i) {
      uint16_t idx;
      std::memcpy(&idx, table + 2 * i, 2);
      PaletteEntry e = idx < entries.size() ? entries[idx] : PaletteEntry{};
      out->push_back(RgbQuad{e.blue, e.green, e.red, 0});
    }
  } else {
    out->resize(n);
    std::memcpy(out->data(), table, n * sizeof(RgbQuad));
    for (RgbQuad& q : *out) q.reserved = 0;
  }
  out->resize(max);
  return true;
}

}  // namespace gdi

using namespace gdi;

// ---- Bitmaps ----

BitmapHandle CreateBitmap(int width, int height, int planes, int bitsPerPixel, const void* bits) {
  int bpp = planes * bitsPerPixel;
  auto b = NewBitmap(width, height, bpp, true);
  if (!b) return BitmapHandle();
  b->monochrome = bpp == 1;
  if (bpp <= 8) b->colors = DeviceColorTable(bpp);
  if (bits) {
    // The caller's rows are padded to 2 bytes and the bitmap's to 4, so they are copied one by
    // one: 10 pixels of 1 bit take 2 bytes there and 4 here.
    int srcStride = (width * bpp + 15) / 16 * 2;
    for (int y = 0; y < height; ++y)
      std::memcpy(b->Row(y), static_cast<const uint8_t*>(bits) + static_cast<size_t>(y) * srcStride,
                  static_cast<size_t>(srcStride));
  }
  return BitmapHandle(Register(std::move(b)));
}

BitmapHandle CreateCompatibleBitmap(DcHandle h, int width, int height) {
  DeviceContext* dc = GetDc(h);
  if (!dc || width < 0 || height < 0) return BitmapHandle();
  if (width == 0 || height == 0) return CreateBitmap(1, 1, 1, 1);
  Bitmap* surface = SurfaceOf(*dc);
  if (!surface) return CreateBitmap(width, height, 1, dc->caps.bitsPerPixel > 8 ? 32 : dc->caps.bitsPerPixel);
  if (surface->monochrome) return CreateBitmap(width, height, 1, 1);
  auto b = NewBitmap(width, height, surface->bpp, true);
  if (!b) return BitmapHandle();
  // With the surface's depth and table, an index means the same colour in both bitmaps.
  b->colors = surface->colors;
  return BitmapHandle(Register(std::move(b)));
}

BitmapHandle CreateDIBSection(DcHandle h, const BitmapInfoHeader* info, uint32_t usage, void** bits) {
  if (bits) *bits = nullptr;
  if (!info || info->size < 40 || info->compression != BI_RGB || info->planes != 1) return BitmapHandle();
  // INT32_MIN has no positive counterpart in 32 bits, so negating it below would overflow.
  if (!ValidDepth(info->bitCount) || info->width <= 0 || info->height == 0 || info->height == INT32_MIN)
    return BitmapHandle();
  int height = info->height < 0 ? -info->height : info->height;
  auto b = NewBitmap(info->width, height, info->bitCount, info->height < 0);
  if (!b) return BitmapHandle();
  b->dibSection = true;
  ReadDibColorTable(GetDc(h), info, usage, &b->colors);
  // The caller gets the bitmap's own memory, which goes when the bitmap does. For a positive
  // height its first bytes are the bottom row.
  if (bits) *bits = b->bits;
  return BitmapHandle(Register(std::move(b)));
}

bool GetBitmapDescription(BitmapHandle h, BitmapDescription* out) {
  Bitmap* b = GetBitmap(h);
  if (!b || !out) return false;
  out->width = b->width;
  out->height = b->height;
  out->bitsPerPixel = b->bpp;
  out->stride = b->stride;
  out->topDown = b->topDown;
  out->monochrome = b->monochrome;
  out->dibSection = b->dibSection;
  out->bits = b->bits;
  out->colorCount = static_cast<int>(b->colors.size());
  return true;
}

int GetDIBColorTable(BitmapHandle h, int start, int count, RgbQuad* out) {
  Bitmap* b = GetBitmap(h);
  if (!b || start < 0 || count < 0 || !out) return 0;
  // A start past the end makes the difference negative, and max turns that into 0. Start 250 and
  // count 10 in a table of 256 give 6.
  int n = std::max(0, std::min(count, static_cast<int>(b->colors.size()) - start));
  for (int i = 0; i < n; ++i) out[i] = b->colors[static_cast<size_t>(start + i)];
  return n;
}

int SetDIBColorTable(BitmapHandle h, int start, int count, const RgbQuad* colors) {
  Bitmap* b = GetBitmap(h);
  if (!b || start < 0 || count < 0 || !colors) return 0;
  int n = std::max(0, std::min(count, static_cast<int>(b->colors.size()) - start));
  for (int i = 0; i < n; ++i) {
    b->colors[static_cast<size_t>(start + i)] = colors[i];
    b->colors[static_cast<size_t>(start + i)].reserved = 0;
  }
  // PixelOf remembers matches made against the old colours, so they are dropped after a change.
  b->InvalidateNearest();
  return n;
}

// Has three uses: a zero bitCount asks for the format, null bits asks for the header and colour
// table, and otherwise rows are converted too. The first two return the height, the last the
// number of rows copied; 0 means failure. At 8 bits or fewer the caller needs room after the
// header for a full table of the depth asked for.
int GetDIBits(DcHandle h, BitmapHandle bitmap, int startRow, int rows, void* bits, BitmapInfo* info, uint32_t usage) {
  DeviceContext* dc = GetDc(h);
  Bitmap* b = GetBitmap(bitmap);
  if (!b || !info) return 0;
  BitmapInfoHeader& hd = info->header;
  if (hd.bitCount == 0) {  // only asked for the format
    hd.size = 40;
    hd.width = b->width;
    hd.height = b->height;
    hd.planes = 1;
    hd.bitCount = static_cast<uint16_t>(b->bpp);
    hd.compression = BI_RGB;
    hd.sizeImage = static_cast<uint32_t>(DibStride(b->width, b->bpp) * b->height);
    hd.clrUsed = b->bpp <= 8 ? (1u << b->bpp) : 0;
    return b->height;
  }
  int bpp = hd.bitCount;
  if (!ValidDepth(bpp) || hd.width != b->width) return 0;
  bool topDown = hd.height < 0;
  int stride = DibStride(b->width, bpp);
  hd.sizeImage = static_cast<uint32_t>(stride * b->height);
  // The destination's colour table: the bitmap's own at its depth, else the context's palette.
  std::vector<RgbQuad> table;
  if (bpp <= 8) {
    // At equal depth the indices are copied unchanged, so they need the bitmap's own table to keep
    // their colours.
    if (bpp == b->bpp) {
      table = b->colors;
    } else {
      Palette* p = dc ? GetPalette(GdiObject(dc->state.palette)) : nullptr;
      if (p) for (const PaletteEntry& e : p->entries) table.push_back(RgbQuad{e.blue, e.green, e.red, 0});
      else table = DefaultPaletteColors();
      if (bpp == 1) table = {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
    }
    table.resize(size_t{1} << bpp);
    hd.clrUsed = 1u << bpp;
    if (usage == DIB_PAL_COLORS) {
      uint16_t* idx = reinterpret_cast<uint16_t*>(info->colors);
      for (uint32_t i = 0; i < hd.clrUsed; ++i) idx[i] = static_cast<uint16_t>(i);
    } else {
      std::memcpy(info->colors, table.data(), table.size() * sizeof(RgbQuad));
    }
  } else {
    hd.clrUsed = 0;
  }
  if (!bits) return b->height;
  Bitmap out;  // a view of the caller's rows
  out.width = b->width;
  out.height = b->height;
  out.bpp = bpp;
  // PixelOf matches against this table and remembers its matches in out, so a colour met in one
  // row need not be searched for again in the next.
  out.colors = table;
  int first = std::max(0, startRow), last = std::min(b->height, startRow + rows);
  int copied = 0;
  for (int r = first; r < last; ++r) {  // r counts scan lines as the DIB stores them
    // A bottom-up DIB begins with the lowest row: at height 10, r 0 reads y 9.
    int y = topDown ? r : b->height - 1 - r;
    uint8_t* dst = static_cast<uint8_t*>(bits) + static_cast<size_t>(r - startRow) * stride;
    out.row0 = dst;
    out.pitch = 0;
    for (int x = 0; x < b->width; ++x) {
      uint32_t v = b->Get(x, y);
      uint32_t pv = bpp == b->bpp ? v : out.PixelOf(b->RgbOf(v));
      switch (bpp) {
        case 32: std::memcpy(dst + 4 * x, &pv, 4); break;
        case 24: dst[3 * x] = pv & 0xFF; dst[3 * x + 1] = (pv >> 8) & 0xFF; dst[3 * x + 2] = (pv >> 16) & 0xFF; break;
        case 8: dst[x] = static_cast<uint8_t>(pv); break;
        // The byte is shared by two pixels, so the neighbour's half is masked in and kept; the
        // 1-bit case does the same with the other seven bits.
        case 4: dst[x >> 1] = static_cast<uint8_t>((dst[x >> 1] & ((x & 1) ? 0xF0 : 0x0F)) | (pv << ((x & 1) ? 0 : 4))); break;
        default: dst[x >> 3] = static_cast<uint8_t>((dst[x >> 3] & ~(1 << (7 - (x & 7)))) | (pv << (7 - (x & 7)))); break;
      }
    }
    ++copied;
  }
  return copied;
}

}  // namespace platform
