// The handle table, contexts and their state, bitmaps, regions, pens, brushes and palettes.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/raster.h"

namespace platform {
namespace gdi {

// ---- The handle table ----

namespace {

// Handle layout, from the low end: 20 bits of slot index, 8 bits of generation, 4 bits of kind.
// The masks and shifts in Free, Register and Lookup must agree with it. Slot 7 at generation 2
// holding kind 1 is 0x10200007.
constexpr uint32_t kSlotBits = 20, kGenerationShift = 20, kKindShift = 28;
constexpr uint32_t kChunkSize = 4096, kChunks = (1u << kSlotBits) / kChunkSize;

struct Slot {
  ObjectBase* object = nullptr;
  uint8_t generation = 1;
};

struct Table {
  std::mutex mutex;
  // Chunks are created on demand and kept, so growth never moves a slot. The mutex guards changes
  // to the chunks, the free list and the counts.
  std::unique_ptr<Slot[]> chunks[kChunks];
  std::vector<uint32_t> free;
  uint32_t next = 1;  // slot 0 is never used
  size_t live = 0;    // non-stock objects
};
Table& TheTable() {
  static Table* table = new Table;  // never destroyed: stock objects outlive static destructors
  return *table;
}

Slot* SlotAt(Table& t, uint32_t index) {
  Slot* chunk = t.chunks[index / kChunkSize].get();
  return chunk ? &chunk[index % kChunkSize] : nullptr;
}

// Ends the object's life and retires its handle. The generation changes while the slot is still
// locked and before its index can be handed out again, so a kept copy of the old handle no longer
// matches. Callers must have dropped references to the object first, as nothing here looks at
// selections.
void Free(ObjectBase* object) {
  Table& t = TheTable();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    uint32_t index = object->handle & ((1u << kSlotBits) - 1);
    Slot* s = SlotAt(t, index);
    s->object = nullptr;
    s->generation = static_cast<uint8_t>(s->generation + 1);
    if (s->generation == 0) s->generation = 1;
    t.free.push_back(index);
    if (!object->stock) --t.live;
  }
  delete object;
}

}  // namespace

// Hands the object to the table. Its kind and stock flag must be set before the call, since the
// kind goes into the handle and the flag decides whether the object is counted as live. A return
// of 0 means that the index space is used up and the object has been destroyed.
uint32_t Register(std::unique_ptr<ObjectBase> object) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  uint32_t index;
  if (!t.free.empty()) {
    index = t.free.back();
    t.free.pop_back();
  } else {
    if (t.next >= (1u << kSlotBits)) return 0;
    index = t.next++;
    auto& chunk = t.chunks[index / kChunkSize];
    if (!chunk) chunk.reset(new Slot[kChunkSize]);
  }
  Slot* s = SlotAt(t, index);
  uint32_t raw = (static_cast<uint32_t>(object->kind) << kKindShift) |
                 (static_cast<uint32_t>(s->generation) << kGenerationShift) | index;
  object->handle = raw;
  if (!object->stock) ++t.live;
  s->object = object.release();
  return raw;
}

// Turns a handle into a borrowed pointer, or null for a null, stale or made-up handle. The
// comparison with the object's stored handle checks index, generation and kind at once. An object
// waiting for deletion is still found, because it lives until its last Release.
ObjectBase* Lookup(GdiObject handle) {
  if (!handle) return nullptr;
  Table& t = TheTable();
  uint32_t index = handle.raw() & ((1u << kSlotBits) - 1);
  if (index == 0 || index >= (1u << kSlotBits)) return nullptr;
  Slot* s = SlotAt(t, index);
  if (!s || !s->object || s->object->handle != handle.raw()) return nullptr;
  return s->object;
}

// Adds one hold for each context state that refers to the object, saved states included. A null or
// stale handle is ignored, so a context without a bitmap needs no special case.
void Retain(uint32_t handle) {
  if (ObjectBase* o = Lookup(GdiObject(handle))) ++o->selections;
}

// Drops one hold and completes a postponed DeleteObject when none remain. Stock objects are
// counted too but never freed here, as DeleteObject does not mark them.
void Release(uint32_t handle) {
  ObjectBase* o = Lookup(GdiObject(handle));
  if (!o) return;
  if (--o->selections <= 0) {
    o->selections = 0;
    if (o->deletePending) Free(o);
  }
}

// ---- Bitmap pixels ----

uint32_t Bitmap::PixelOf(uint32_t rgb) const {
  // The argument has red in the low byte, while direct-colour pixels have blue there, so 0x0000FF
  // (red) becomes 0xFF0000 at 24 and 32 bits.
  uint32_t r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  if (bpp >= 24) return (r << 16) | (g << 8) | b;
  uint32_t key = rgb & 0xFFFFFF;
  // The multiplication wraps at 32 bits and its top 6 bits choose one of 64 cache entries. Colours
  // that share an entry overwrite each other, so the full key is compared before the cached index
  // is used. The cache holds only while the colour table stays the same.
  size_t h = (key * 2654435761u) >> 26;
  if (nearestUsed[h] && nearestKey[h] == key) return nearestValue[h];
  int best = 0;
  int64_t bestD = INT64_MAX;
  size_t n = std::min<size_t>(colors.size(), size_t{1} << bpp);
  for (size_t i = 0; i < n; ++i) {
    int64_t dr = int64_t(colors[i].red) - r, dg = int64_t(colors[i].green) - g, db = int64_t(colors[i].blue) - b;
    int64_t d = dr * dr + dg * dg + db * db;
    // The strict comparison gives a tie to the lowest index. With an empty table the loop does not
    // run and index 0 is returned.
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

// The inverse of PixelOf for direct colour. For indexed depths, a pixel value beyond the colour
// table reads as black.
uint32_t Bitmap::RgbOf(uint32_t pixel) const {
  if (bpp >= 24) return RgbColor((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
  if (pixel < colors.size()) return RgbColor(colors[pixel].red, colors[pixel].green, colors[pixel].blue);
  return 0;
}

uint32_t Bitmap::Get(int x, int y) const {
  const uint8_t* row = Row(y);
  // Nothing is range-checked, so x and y must lie inside the bitmap. The leftmost pixel sits in
  // the high bits of a byte: at 1 bit, x = 10 is byte 1 shifted right by 5; at 4 bits, even x
  // takes the high nibble. At 32 bits the unused top byte is masked off.
  switch (bpp) {
    case 32: {
      uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      return v & 0xFFFFFF;
    }
    case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    case 8: return row[x];
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    default: return (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

// ---- Shared helpers ----

std::vector<RgbQuad> DefaultPaletteColors() {
  // Rows are written red, green, blue and turned round below, since RgbQuad stores blue first.
  static const uint8_t kColors[20][3] = {
      {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
      {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
      {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
      {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  std::vector<RgbQuad> out(20);
  for (int i = 0; i < 20; ++i) out[i] = RgbQuad{kColors[i][2], kColors[i][1], kColors[i][0], 0};
  return out;
}

namespace {

// Colour tables of device bitmaps of 4 and 8 bits: the 16 VGA colours; the 20 static colours at
// both ends of 256 with a colour cube and a grey ramp between them.
std::vector<RgbQuad> DeviceColorTable(int bpp) {
  std::vector<RgbQuad> d = DefaultPaletteColors();
  if (bpp == 1) return {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
  if (bpp == 4) {
    // Picks sixteen of the twenty static colours, leaving out entries 8 to 11. The 128 grey (12)
    // comes before the 192 grey (7).
    static const int kOrder[16] = {0, 1, 2, 3, 4, 5, 6, 12, 7, 13, 14, 15, 16, 17, 18, 19};
    std::vector<RgbQuad> out;
    for (int i : kOrder) out.push_back(d[i]);
    return out;
  }
  std::vector<RgbQuad> out(256);
  for (int i = 0; i < 10; ++i) out[i] = d[i];
  for (int i = 0; i < 10; ++i) out[246 + i] = d[10 + i];
  // The cube fills entries 10 to 225, with colour r, g, b at 10 + 36r + 6g + b and levels 51
  // apart, so 5 reaches 255.
  int k = 10;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        out[k++] = RgbQuad{static_cast<uint8_t>(b * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(r * 51), 0};
  // Twenty greys fill entries 226 to 245, from 8 to 8 + 19 * 12 = 236.
  for (int i = 0; k < 246; ++i, ++k) {
    uint8_t v = static_cast<uint8_t>(8 + i * 12);
    out[k] = RgbQuad{v, v, v, 0};
  }
  return out;
}

bool ValidDepth(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32; }

constexpr int64_t kMaxBitmapBytes = int64_t{1} << 30;

// Makes a zero-filled bitmap, or null for a bad size or depth, for more than 1 GiB, or when memory
// runs out. The caller still has to set the colour table and the monochrome flag and to register
// the result.
std::unique_ptr<Bitmap> NewBitmap(int width, int height, int bpp, bool topDown) {
  if (width <= 0 || height <= 0 || !ValidDepth(bpp)) return nullptr;
  // Rows are padded to 32 bits: 3 pixels at 24 bits are 72 bits, which round up to 96, or 12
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
    // A bottom-up bitmap stores its top row last, so row0 points there and the pitch is negative.
    // Row numbers then run downwards from the top in both layouts, while bits stays at the start
    // of the memory.
    b->row0 = b->bits + static_cast<ptrdiff_t>(stride) * (height - 1);
    b->pitch = -b->stride;
  }
  return b;
}

// The display's capabilities, shared by the whole process. A context gets them at its creation, so
// a later change reaches only contexts made afterwards.
DeviceCapabilities& DisplayCaps() {
  static DeviceCapabilities caps;
  return caps;
}

// Stock objects: made on first use, never freed.
GdiObject gStock[20];
// The bitmap that a new memory context starts with. It is 0 until EnsureStock has run, so
// EnsureStock has to come before any read of it.
uint32_t gDefaultBitmap = 0;
std::once_flag gStockOnce;

uint32_t MakeStockPen(uint32_t style, ColorRef color) {
  auto p = std::make_unique<Pen>();
  p->style = style;
  p->color = color;
  p->stock = true;
  return Register(std::move(p));
}
uint32_t MakeStockBrush(uint32_t style, ColorRef color) {
  auto b = std::make_unique<Brush>();
  b->style = style;
  b->color = color;
  b->stock = true;
  return Register(std::move(b));
}
uint32_t MakeStockFont(const char* face, int height, int weight) {
  auto f = std::make_unique<Font>();
  f->description.height = height;
  f->description.weight = weight;
  std::strncpy(f->description.faceName, face, sizeof(f->description.faceName) - 1);
  f->stock = true;
  return Register(std::move(f));
}

// Runs once, through EnsureStock, and must not call anything that calls EnsureStock again. Each
// object is flagged as stock before it is registered, which keeps it out of the live count and
// makes DeleteObject leave it alone. Entries not set here remain null handles.
void MakeStockObjects() {
  gStock[WHITE_BRUSH] = GdiObject(MakeStockBrush(BS_SOLID, RgbColor(255, 255, 255)));
  gStock[LTGRAY_BRUSH] = GdiObject(MakeStockBrush(BS_SOLID, RgbColor(192, 192, 192)));
  gStock[GRAY_BRUSH] = GdiObject(MakeStockBrush(BS_SOLID, RgbColor(128, 128, 128)));
  gStock[DKGRAY_BRUSH] = GdiObject(MakeStockBrush(BS_SOLID, RgbColor(64, 64, 64)));
  gStock[BLACK_BRUSH] = GdiObject(MakeStockBrush(BS_SOLID, 0));
  gStock[NULL_BRUSH] = GdiObject(MakeStockBrush(BS_NULL, 0));
  gStock[WHITE_PEN] = GdiObject(MakeStockPen(PS_SOLID, RgbColor(255, 255, 255)));
  gStock[BLACK_PEN] = GdiObject(MakeStockPen(PS_SOLID, 0));
  gStock[NULL_PEN] = GdiObject(MakeStockPen(PS_NULL, 0));
  gStock[OEM_FIXED_FONT] = GdiObject(MakeStockFont("DejaVu Sans Mono", 12, FW_NORMAL));
  gStock[ANSI_FIXED_FONT] = GdiObject(MakeStockFont("DejaVu Sans Mono", 13, FW_NORMAL));
  gStock[ANSI_VAR_FONT] = GdiObject(MakeStockFont("DejaVu Sans", 13, FW_NORMAL));
  gStock[SYSTEM_FONT] = GdiObject(MakeStockFont("DejaVu Sans", 16, FW_BOLD));
  gStock[DEVICE_DEFAULT_FONT] = GdiObject(MakeStockFont("DejaVu Sans", 16, FW_NORMAL));
  gStock[SYSTEM_FIXED_FONT] = GdiObject(MakeStockFont("DejaVu Sans Mono", 16, FW_NORMAL));
  gStock[DEFAULT_GUI_FONT] = GdiObject(MakeStockFont("DejaVu Sans", -11, FW_NORMAL));
  auto pal = std::make_unique<Palette>();
  for (const RgbQuad& q : DefaultPaletteColors()) pal->entries.push_back(PaletteEntry{q.red, q.green, q.blue, 0});
  pal->stock = true;
  gStock[DEFAULT_PALETTE] = GdiObject(Register(std::move(pal)));
  auto mono = NewBitmap(1, 1, 1, true);
  mono->monochrome = true;
  mono->colors = DeviceColorTable(1);
  mono->stock = true;
  gDefaultBitmap = Register(std::move(mono));
}

void EnsureStock() { std::call_once(gStockOnce, MakeStockObjects); }

}  // namespace

Font::~Font() = default;

// The bitmap that the context draws on. It is null for an information context, which is created
// with bitmap 0, so callers have to test it.
Bitmap* SurfaceOf(const DeviceContext& dc) {
  Bitmap* b = GetBitmap(GdiObject(dc.state.bitmap));
  return b;
}

// The area that drawing may touch, in device pixels: the selected clip cut to the bitmap, the
// whole bitmap when no clip is set, or nothing without a bitmap. The result is cached, so code
// that changes the clip or the bitmap of a state must call InvalidateClip. The reference is into
// the context and changes with the next rebuild.
const Region& EffectiveClip(const DeviceContext& dc) {
  if (!dc.effectiveValid) {
    Bitmap* b = SurfaceOf(dc);
    Region bounds = b ? Region::FromRect(0, 0, b->width, b->height) : Region();
    dc.effective = dc.state.clip ? Region::Combine(*dc.state.clip, bounds, Region::Op::kAnd) : bounds;
    dc.effectiveValid = true;
  }
  return dc.effective;
}

void InvalidateClip(DeviceContext& dc) { dc.effectiveValid = false; }

// A top byte of 1 makes the low 16 bits an index into the context's palette: 0x01000003 is entry
// 3, and an index past the end gives black. For other values the top byte is dropped and the rest
// is taken as the colour.
uint32_t ResolveColor(const DeviceContext& dc, ColorRef c) {
  if ((c >> 24) == 0x01) {
    Palette* p = GetPalette(GdiObject(dc.state.palette));
    uint32_t i = c & 0xFFFF;
    if (p && i < p->entries.size()) return RgbColor(p->entries[i].red, p->entries[i].green, p->entries[i].blue);
    return 0;
  }
  return c & 0x00FFFFFF;
}

// Reads the colours that follow a DIB header. The caller must make sure that the table is really
// there, because no length is passed to check against. Above 8 bits the result is an empty table,
// which counts as success. A null context is allowed and makes palette indices refer to the
// default colours.
bool ReadDibColorTable(const DeviceContext* dc, const BitmapInfoHeader* info, uint32_t usage,
                       std::vector<RgbQuad>* out) {
  out->clear();
  if (info->bitCount > 8) return true;
  uint32_t max = 1u << info->bitCount;
  uint32_t n = info->clrUsed ? std::min(info->clrUsed, max) : max;
  // The table begins after the header's stated size, so longer headers work as well.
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
      // With DIB_PAL_COLORS the table holds 16-bit palette indices instead of colours. They are
      // copied out byte by byte because the table may not be aligned.
      std::memcpy(&idx, table + 2 * i, 2);
      PaletteEntry e = idx < entries.size() ? entries[idx] : PaletteEntry{};
      out->push_back(RgbQuad{e.blue, e.green, e.red, 0});
    }
  } else {
    out->resize(n);
    std::memcpy(out->data(), table, n * sizeof(RgbQuad));
    for (RgbQuad& q : *out) q.reserved = 0;
  }
  // Pads a short table to the full count for the depth, so each possible pixel value has an entry:
  // a 4-bit DIB that names 2 colours still gets 16.
  out->resize(max);
  return true;
}

}  // namespace gdi

using namespace gdi;

// ---- Objects ----

bool IsValidObject(GdiObject object) { return Lookup(object) != nullptr; }

size_t LiveGdiObjectCount() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.live;
}

GdiObject GetStockObject(int which) {
  EnsureStock();
  if (which < 0 || which >= 20) return GdiObject();
  return gStock[which];
}

// Returns true both when the object is gone and when its deletion is only postponed. Contexts are
// refused because DeleteDC has to release what their states hold first.
bool DeleteObject(GdiObject object) {
  ObjectBase* o = Lookup(object);
  if (!o || o->kind == GdiKind::kDc) return false;
  if (o->stock) return true;
  if (o->selections > 0) {
    o->deletePending = true;
    return true;
  }
  Free(o);
  return true;
}

bool UnrealizeObject(GdiObject object) { return Lookup(object) != nullptr; }

// ---- Contexts ----

void SetDisplayCapabilities(const DeviceCapabilities& caps) { DisplayCaps() = caps; }
DeviceCapabilities DisplayCapabilities() { return DisplayCaps(); }

namespace {

// Builds a context with the default stock objects selected. Each of them, and the bitmap, gets a
// hold that DeleteDC gives back.
DcHandle NewDc(DcType type, const DeviceCapabilities& caps, uint32_t bitmap) {
  EnsureStock();
  auto dc = std::make_unique<DeviceContext>();
  dc->type = type;
  dc->caps = caps;
  dc->state.pen = GetStockObject(BLACK_PEN).raw();
  dc->state.brush = GetStockObject(WHITE_BRUSH).raw();
  dc->state.font = GetStockObject(SYSTEM_FONT).raw();
  dc->state.palette = GetStockObject(DEFAULT_PALETTE).raw();
  dc->state.bitmap = bitmap;
  for (uint32_t h : {dc->state.pen, dc->state.brush, dc->state.font, dc->state.palette, dc->state.bitmap}) Retain(h);
  uint32_t raw = Register(std::move(dc));
  // The owner can be recorded only after Register has made the context's handle. Stock bitmaps
  // carry no owner, so the default bitmap can sit in many contexts at once.
  if (Bitmap* b = GetBitmap(GdiObject(bitmap)); b && !b->stock) b->selectedInto = raw;
  return DcHandle(raw);
}

// The counterpart of RetainState; each saved or current state must go through one release for each
// retain. A release can free objects whose deletion was postponed, so pointers into them end here.
void ReleaseState(const DcState& s) {
  for (uint32_t h : {s.pen, s.brush, s.font, s.palette, s.bitmap}) Release(h);
}

void RetainState(const DcState& s) {
  for (uint32_t h : {s.pen, s.brush, s.font, s.palette, s.bitmap}) Retain(h);
}

// Whether a bitmap is held by any state of the context (current or saved).
bool HoldsBitmap(const DeviceContext& dc, uint32_t bitmap) {
  if (dc.state.bitmap == bitmap) return true;
  for (const DcState& s : dc.saved)
    if (s.bitmap == bitmap) return true;
  return false;
}

}  // namespace

// Copies the capabilities of the given context, or takes the display's when the handle is not a
// context. The new context has the 1x1 monochrome bitmap, so a bitmap made compatible with it
// before another is selected is monochrome too.
DcHandle CreateCompatibleDC(DcHandle like) {
  EnsureStock();
  DeviceContext* l = GetDc(like);
  return NewDc(DcType::kMemory, l ? l->caps : DisplayCaps(), gDefaultBitmap);
}

// Ties a context to one bitmap for life: SelectObject changes bitmaps in memory contexts only. A
// surface already selected into a context is refused. A pixel size left at 0 in the capabilities
// is taken from the bitmap.
DcHandle CreateDeviceContext(BitmapHandle surface, const DeviceCapabilities& caps) {
  Bitmap* b = GetBitmap(surface);
  if (!b || b->selectedInto) return DcHandle();
  DeviceCapabilities c = caps;
  if (c.widthPixels == 0) c.widthPixels = b->width;
  if (c.heightPixels == 0) c.heightPixels = b->height;
  return NewDc(DcType::kSurface, c, surface.raw());
}

// Serves queries only: it has no bitmap, so its effective clip is empty.
DcHandle CreateInformationContext(const DeviceCapabilities& caps) { return NewDc(DcType::kInformation, caps, 0); }

// Gathers the current and the saved states, so that objects held only by an unfinished SaveDC are
// released as well.
bool DeleteDC(DcHandle h) {
  DeviceContext* dc = GetDc(h);
  if (!dc) return false;
  std::vector<DcState> states = std::move(dc->saved);
  states.push_back(dc->state);
  // Owner marks are cleared before the holds are dropped, since dropping the last hold may free
  // the bitmap.
  for (const DcState& s : states) {
    if (Bitmap* b = GetBitmap(GdiObject(s.bitmap)); b && b->selectedInto == h.raw()) b->selectedInto = 0;
  }
  for (const DcState& s : states) ReleaseState(s);
  Free(dc);
  return true;
}

int GetDeviceCaps(DcHandle h, int index) {
  DeviceContext* dc = GetDc(h);
  if (!dc) return 0;
  const DeviceCapabilities& c = dc->caps;
  // Used when no size in millimetres was given: 1920 pixels at 96 dpi make 508 mm. A dpi of 0
  // gives 0 and avoids the division.
  auto mm = [](int pixels, int dpi) { return dpi > 0 ? static_cast<int>(std::lround(pixels * 25.4 / dpi)) : 0; };
  bool printer = c.technology == DT_RASPRINTER;
  switch (index) {
    case TECHNOLOGY: return c.technology;
    case HORZRES: return c.widthPixels;
    case VERTRES: return c.heightPixels;
    case LOGPIXELSX: return c.dpiX;
    case LOGPIXELSY: return c.dpiY;
    case BITSPIXEL: return c.bitsPerPixel;
    case PLANES: return 1;
    case HORZSIZE: return c.widthMm ? c.widthMm : mm(c.widthPixels, c.dpiX);
    case VERTSIZE: return c.heightMm ? c.heightMm : mm(c.heightPixels, c.dpiY);
    case NUMCOLORS: return c.bitsPerPixel > 8 ? -1 : (1 << c.bitsPerPixel);
    case NUMBRUSHES: case NUMPENS: return -1;
    case NUMFONTS: return 0;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case SIZEPALETTE: return 0;
    case NUMRESERVED: return 20;
    case COLORRES: return 24;
    // For a printer without a stated paper size, the printable size stands in. Other devices
    // report 0 for the physical values.
    case PHYSICALWIDTH: return printer ? (c.physicalWidth ? c.physicalWidth : c.widthPixels) : 0;
    case PHYSICALHEIGHT: return printer ? (c.physicalHeight ? c.physicalHeight : c.heightPixels) : 0;
    case PHYSICALOFFSETX: return printer ? c.physicalOffsetX : 0;
    case PHYSICALOFFSETY: return printer ? c.physicalOffsetY : 0;
    default: return 0;
  }
}

// Returns the new depth, which can be passed to RestoreDC as an absolute level, or 0 for a bad
// handle. The saved copy needs holds of its own, so that its objects survive being deselected and
// deleted in the meantime.
int SaveDC(DcHandle h) {
  DeviceContext* dc = GetDc(h);
  if (!dc) return 0;
  RetainState(dc->state);
  dc->saved.push_back(dc->state);
  return static_cast<int>(dc->saved.size());
}

// Drops the states above the wanted one, then makes that one current. With three saved states, -1
// gives level 3 and -3 gives level 1. A level out of range changes nothing.
bool RestoreDC(DcHandle h, int which) {
  DeviceContext* dc = GetDc(h);
  if (!dc) return false;
  int depth = static_cast<int>(dc->saved.size());
  int target = which < 0 ? depth + which + 1 : which;  // 1-based index of the state to restore
  if (target < 1 || target > depth) return false;
  // Kept as a handle, not a pointer, because releasing the current state below may free this
  // bitmap. The lookup afterwards then finds nothing.
  uint32_t oldBitmap = dc->state.bitmap;
  while (static_cast<int>(dc->saved.size()) > target) {
    ReleaseState(dc->saved.back());
    dc->saved.pop_back();
  }
  // The holds of this saved state pass to the current state as they are, so it is neither retained
  // nor released; only the state it replaces is released.
  DcState restored = std::move(dc->saved.back());
  dc->saved.pop_back();
  ReleaseState(dc->state);
  dc->state = std::move(restored);
  if (oldBitmap != dc->state.bitmap) {
    if (Bitmap* b = GetBitmap(GdiObject(oldBitmap)); b && b->selectedInto == h.raw() && !HoldsBitmap(*dc, oldBitmap))
      b->selectedInto = 0;
    if (Bitmap* b = GetBitmap(GdiObject(dc->state.bitmap)); b && !b->stock) b->selectedInto = h.raw();
  }
  InvalidateClip(*dc);
  return true;
}

namespace {

// Selects an object into one slot of the current state and returns the previous handle. The new
// object is retained before the old one is released: reselecting an object that is marked for
// deletion takes its count from 1 to 2 and back, where the other order would reach 0 and free it.
// The returned handle may be dead already if its deletion was pending.
uint32_t Swap(DeviceContext* dc, uint32_t* slot, uint32_t object) {
  uint32_t old = *slot;
  Retain(object);
  *slot = object;
  Release(old);
  (void)dc;
  return old;
}

}  // namespace

PenHandle SelectObject(DcHandle h, PenHandle pen) {
  DeviceContext* dc = GetDc(h);
  if (!dc || !GetPen(pen)) return PenHandle();
  return PenHandle(Swap(dc, &dc->state.pen, pen.raw()));
}

BrushHandle SelectObject(DcHandle h, BrushHandle brush) {
  DeviceContext* dc = GetDc(h);
  if (!dc || !GetBrush(brush)) return BrushHandle();
  return BrushHandle(Swap(dc, &dc->state.brush, brush.raw()));
}

FontHandle SelectObject(DcHandle h, FontHandle font) {
  DeviceContext* dc = GetDc(h);
  if (!dc || !GetFont(font)) return FontHandle();
  return FontHandle(Swap(dc, &dc->state.font, font.raw()));
}

// Works on memory contexts only. A bitmap that is not stock can belong to one context at a time,
// and selectedInto names that context. Choosing the bitmap that is already current returns its own
// handle and changes no counts.
BitmapHandle SelectObject(DcHandle h, BitmapHandle bitmap) {
  DeviceContext* dc = GetDc(h);
  Bitmap* b = GetBitmap(bitmap);
  if (!dc || !b || dc->type != DcType::kMemory) return BitmapHandle();
  if (!b->stock && b->selectedInto && b->selectedInto != h.raw()) return BitmapHandle();
  uint32_t old = dc->state.bitmap;
  if (old == bitmap.raw()) return bitmap;
  Retain(bitmap.raw());
  dc->state.bitmap = bitmap.raw();
  if (!b->stock) b->selectedInto = h.raw();
  // The new bitmap is already in the state here, so HoldsBitmap finds the old one only in saved
  // states. If one still holds it, this context stays its owner. This must come before Release,
  // which may free the old bitmap.
  if (Bitmap* ob = GetBitmap(GdiObject(old)); ob && ob->selectedInto == h.raw() && !HoldsBitmap(*dc, old))
    ob->selectedInto = 0;
  Release(old);
  InvalidateClip(*dc);
  return BitmapHandle(old);
}

// Chooses the typed function by the kind stored in the handle. Contexts and unknown kinds give a
// null handle.
GdiObject SelectObject(DcHandle dc, GdiObject object) {
  switch (object.kind()) {
    case GdiKind::kPen: return SelectObject(dc, PenHandle::From(object));
    case GdiKind::kBrush: return SelectObject(dc, BrushHandle::From(object));
    case GdiKind::kFont: return SelectObject(dc, FontHandle::From(object));
    case GdiKind::kBitmap: return SelectObject(dc, BitmapHandle::From(object));
    case GdiKind::kPalette: return SelectPalette(dc, PaletteHandle::From(object), false);
    // A region becomes the clip and is copied, not held, so there is no previous object to return
    // and the result is null even on success.
    case GdiKind::kRegion: SelectClipRgn(dc, RegionHandle::From(object)); return GdiObject();
    default: return GdiObject();
  }
}

GdiObject GetCurrentObject(DcHandle h, GdiKind kind) {
  DeviceContext* dc = GetDc(h);
  if (!dc) return GdiObject();
  switch (kind) {
    case GdiKind::kPen: return GdiObject(dc->state.pen);
    case GdiKind::kBrush: return GdiObject(dc->state.brush);
    case GdiKind::kFont: return GdiObject(dc->state.font);
    case GdiKind::kBitmap: return GdiObject(dc->state.bitmap);
    case GdiKind::kPalette: return GdiObject(dc->state.palette);
    default: return GdiObject();
  }
}

// ---- Context attributes ----

namespace {

// Sets one attribute of the current state and returns its former value, or the given error value
// for a bad context. T comes from the member and V from the argument, so setters can pass an int
// for a member of another type. Checking the range is left to the callers.
template <typename T, typename V>
T Exchange(DcHandle h, T DcState::*member, V value, T bad) {
  DeviceContext* dc = GetDc(h);
  if (!dc) return bad;
  T old = dc->state.*member;
  dc->state.*member = static_cast<T>(value);
  return old;
}
template <typename T>
T Read(DcHandle h, T DcState::*member, T bad) {
  DeviceContext* dc = GetDc(h);
  return dc ? dc->state.*member : bad;
}

}  // namespace

int SetROP2(DcHandle dc, int rop2) {
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
  return Exchange(dc, &DcState::rop2, rop2, 0);
}
int GetROP2(DcHandle dc) { return Read(dc, &DcState::rop2, 0); }
int SetBkMode(DcHandle dc, int mode) {
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return Exchange(dc, &DcState::bkMode, mode, 0);
}
int GetBkMode(DcHandle dc) { return Read(dc, &DcState::bkMode, 0); }
ColorRef SetBkColor(DcHandle dc, ColorRef c) { return Exchange(dc, &DcState::bkColor, c, CLR_INVALID); }
ColorRef GetBkColor(DcHandle dc) { return Read(dc, &DcState::bkColor, CLR_INVALID); }
ColorRef SetTextColor(DcHandle dc, ColorRef c) { return Exchange(dc, &DcState::textColor, c, CLR_INVALID); }
ColorRef GetTextColor(DcHandle dc) { return Read(dc, &DcState::textColor, CLR_INVALID); }
uint32_t SetTextAlign(DcHandle dc, uint32_t a) { return Exchange(dc, &DcState::textAlign, a, 0u); }
uint32_t GetTextAlign(DcHandle dc) { return Read(dc, &DcState::textAlign, 0u); }
int SetPolyFillMode(DcHandle dc, int mode) {
  if (mode != ALTERNATE && mode != WINDING) return 0;
  return Exchange(dc, &DcState::polyFillMode, mode, 0);
}
int GetPolyFillMode(DcHandle dc) { return Read(dc, &DcState::polyFillMode, 0); }
int SetStretchBltMode(DcHandle dc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return Exchange(dc, &DcState::stretchMode, mode, 0);
}
int GetStretchBltMode(DcHandle dc) { return Read(dc, &DcState::stretchMode, 0); }
// One logical unit is always one pixel, so the conversions between logical and device points only
// shift.
int SetMapMode(DcHandle dc, int mode) {
  if (mode != MM_TEXT) return 0;
  return Exchange(dc, &DcState::mapMode, mode, 0);
}
int GetMapMode(DcHandle dc) { return Read(dc, &DcState::mapMode, 0); }

namespace {
// Sets or shifts an origin and reports the old one if asked. Sums are made in 64 bits and clamped,
// so a large offset stops at the limit and does not wrap. The clip needs no update, because it is
// kept in device pixels.
bool SetPoint(DcHandle h, Point DcState::*member, int x, int y, Point* old, bool offset) {
  DeviceContext* dc = GetDc(h);
  if (!dc) return false;
  Point& p = dc->state.*member;
  if (old) *old = p;
  p = offset ? Point{Saturate32(int64_t{p.x} + x), Saturate32(int64_t{p.y} + y)} : Point{x, y};
  return true;
}
}  // namespace

bool SetWindowOrg(DcHandle dc, int x, int y, Point* old) { return SetPoint(dc, &DcState::windowOrg, x, y, old, false); }
bool SetViewportOrg(DcHandle dc, int x, int y, Point* old) {
  return SetPoint(dc, &DcState::viewportOrg, x, y, old, false);
}
bool OffsetViewportOrg(DcHandle dc, int dx, int dy, Point* old) {
  return SetPoint(dc, &DcState::viewportOrg, dx, dy, old, true);
}
Point GetWindowOrg(DcHandle dc) { return Read(dc, &DcState::windowOrg, Point{}); }
Point GetViewportOrg(DcHandle dc) { return Read(dc, &DcState::viewportOrg, Point{}); }
bool SetBrushOrg(DcHandle dc, int x, int y, Point* old) { return SetPoint(dc, &DcState::brushOrg, x, y, old, false); }

// Converts in place by taking off the viewport origin and adding the window origin: with origins
// 10 and 100, device 15 becomes 15 - 10 + 100 = 105. A null array is accepted when the count is 0.
bool DPtoLP(DcHandle h, Point* points, int count) {
  DeviceContext* dc = GetDc(h);
  if (!dc || count < 0 || (count > 0 && !points)) return false;
  for (int i = 0; i < count; ++i) {
    points[i].x = Saturate32(int64_t{points[i].x} - dc->state.viewportOrg.x + dc->state.windowOrg.x);
    points[i].y = Saturate32(int64_t{points[i].y} - dc->state.viewportOrg.y + dc->state.windowOrg.y);
  }
  return true;
}

bool LPtoDP(DcHandle h, Point* points, int count) {
  DeviceContext* dc = GetDc(h);
  if (!dc || count < 0 || (count > 0 && !points)) return false;
  for (int i = 0; i < count; ++i) {
    points[i].x = Saturate32(dc->ToDeviceX(points[i].x));
    points[i].y = Saturate32(dc->ToDeviceY(points[i].y));
  }
  return true;
}

// ---- Pens and brushes ----

namespace {

// Lengths alternate between drawn and skipped, beginning with drawn. An empty list stands for an
// unbroken line.
std::vector<uint32_t> BuiltInDashes(uint32_t style) {
  switch (style) {
    case PS_DASH: return {18, 6};
    case PS_DOT: return {3, 3};
    case PS_DASHDOT: return {9, 6, 3, 6};
    case PS_DASHDOTDOT: return {9, 3, 3, 3, 3, 3};
    case PS_ALTERNATE: return {1, 1};
    default: return {};
  }
}

}  // namespace

// Takes the simple styles only: anything above PS_INSIDEFRAME, which includes user-defined and
// alternating dashes, has to go through ExtCreatePen. Width 0 is accepted and makes a pen that is
// not geometric.
PenHandle CreatePen(uint32_t style, int width, ColorRef color) {
  uint32_t s = style & PS_STYLE_MASK;
  if (s > PS_INSIDEFRAME || width < 0) return PenHandle();
  auto p = std::make_unique<Pen>();
  p->style = s;
  p->width = width;
  p->color = color;
  p->geometric = width > 1;
  // Wide pens draw their dashes solid, as the device does for pens wider than one pixel.
  if (width <= 1) p->dashes = BuiltInDashes(s);
  return PenHandle(Register(std::move(p)));
}

PenHandle ExtCreatePen(uint32_t style, int width, const LogBrush& brush, int dashCount, const uint32_t* dashes) {
  uint32_t s = style & PS_STYLE_MASK, type = style & PS_TYPE_MASK;
  if (s > PS_ALTERNATE || width < 0) return PenHandle();
  // A cosmetic pen must be exactly 1 wide; other widths need the geometric type.
  if (type == PS_COSMETIC && width != 1) return PenHandle();
  auto p = std::make_unique<Pen>();
  p->style = s;
  p->width = width;
  p->geometric = type == PS_GEOMETRIC;
  p->endCap = style & PS_ENDCAP_MASK;
  p->join = style & PS_JOIN_MASK;
  p->color = brush.style == BS_NULL ? 0 : brush.color;
  // A null brush makes the whole pen invisible, whatever style was asked for.
  if (brush.style == BS_NULL) p->style = PS_NULL;
  if (s == PS_USERSTYLE) {
    if (dashCount <= 0 || dashCount > 16 || !dashes) return PenHandle();
    // The sum is 64 bits wide so that sixteen 32-bit lengths cannot wrap to 0. A pattern made only
    // of zero lengths is refused.
    uint64_t total = 0;
    for (int i = 0; i < dashCount; ++i) total += dashes[i];
    if (total == 0) return PenHandle();
    p->dashes.assign(dashes, dashes + dashCount);
  } else {
    std::vector<uint32_t> d = BuiltInDashes(s);
    // Wide geometric pens: the same patterns in units of the width (dash 3, dot and gap 1).
    if (p->geometric && width > 1) {
      // Turns the long dashes (18 and 9) into three widths and everything shorter into one width.
      // For width 4, PS_DASH {18, 6} becomes {12, 4} and PS_DASHDOT {9, 6, 3, 6} becomes {12, 4,
      // 4, 4}.
      for (uint32_t& v : d) v = (v >= 9 ? 3 : 1) * static_cast<uint32_t>(width);
      if (s == PS_DOT || s == PS_ALTERNATE) d = {static_cast<uint32_t>(width), static_cast<uint32_t>(width)};
    }
    p->dashes = d;
  }
  return PenHandle(Register(std::move(p)));
}

BrushHandle CreateSolidBrush(ColorRef color) {
  auto b = std::make_unique<Brush>();
  b->color = color;
  return BrushHandle(Register(std::move(b)));
}

BrushHandle CreateHatchBrush(int hatch, ColorRef color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return BrushHandle();
  auto b = std::make_unique<Brush>();
  b->style = BS_HATCHED;
  b->hatch = hatch;
  b->color = color;
  return BrushHandle(Register(std::move(b)));
}

// Copies the pixels, so the bitmap may be changed or deleted afterwards without touching the
// brush.
BrushHandle CreatePatternBrush(BitmapHandle pattern) {
  Bitmap* src = GetBitmap(pattern);
  if (!src) return BrushHandle();
  auto b = std::make_unique<Brush>();
  b->style = BS_PATTERN;
  b->patternWidth = src->width;
  b->patternHeight = src->height;
  b->patternMono = src->monochrome;
  b->pattern.resize(static_cast<size_t>(src->width) * src->height);
  for (int y = 0; y < src->height; ++y)
    for (int x = 0; x < src->width; ++x) {
      uint32_t v = src->Get(x, y);
      // A monochrome pattern keeps its raw 0 and 1 values, with patternMono telling readers so;
      // other patterns are turned into colours now, while the bitmap's table is at hand.
      b->pattern[static_cast<size_t>(y) * src->width + x] = src->monochrome ? v : src->RgbOf(v);
    }
  return BrushHandle(Register(std::move(b)));
}

// Makes solid, hatched and null brushes. Other styles give a null handle, a pattern among them, as
// it needs a bitmap and CreatePatternBrush.
BrushHandle CreateBrushIndirect(const LogBrush& brush) {
  switch (brush.style) {
    case BS_SOLID: return CreateSolidBrush(brush.color);
    case BS_HATCHED: return CreateHatchBrush(brush.hatch, brush.color);
    case BS_NULL: {
      auto b = std::make_unique<Brush>();
      b->style = BS_NULL;
      return BrushHandle(Register(std::move(b)));
    }
    default: return BrushHandle();
  }
}

// ---- Regions ----

namespace {

// Polygon regions are scanned within 131072 pixels of the origin on each axis; what lies beyond is
// cut off.
constexpr int64_t kRegionLimit = int64_t{1} << 17;

// Collects the scan converter's spans into a region, one band for each row. Spans must arrive row
// by row and from left to right, because only the end of the last span is compared with the next
// one.
class RegionBuilder : public SpanSink {
 public:
  void Span(int64_t y, int64_t x1, int64_t x2) override {
    if (y != row_) Flush();
    row_ = y;
    // Touching or overlapping spans are joined, so the list stays in pairs of separate spans: 2 to
    // 5 and 5 to 9 become 2 to 9, while 2 to 5 and 7 to 9 stay apart. The maximum keeps a span
    // inside the previous one from shortening it.
    if (!xs_.empty() && xs_.back() >= x1) {
      xs_.back() = std::max<int32_t>(xs_.back(), static_cast<int32_t>(x2));
    } else {
      xs_.push_back(static_cast<int32_t>(x1));
      xs_.push_back(static_cast<int32_t>(x2));
    }
  }
  // Writes out the last row, which no later span has flushed, and moves the region out, so a
  // builder serves for one region.
  Region Take() {
    Flush();
    region_.Finish();
    return std::move(region_);
  }

 private:
  void Flush() {
    if (!xs_.empty()) region_.AppendBand(static_cast<int32_t>(row_), static_cast<int32_t>(row_ + 1), xs_.data(),
                                         static_cast<uint32_t>(xs_.size() / 2));
    xs_.clear();
  }
  Region region_;
  std::vector<int32_t> xs_;
  int64_t row_ = INT64_MIN;
};

RegionHandle NewRegion(Region r) {
  auto o = std::make_unique<RegionObject>();
  o->region = std::move(r);
  return RegionHandle(Register(std::move(o)));
}

}  // namespace

namespace gdi {
// Turns the polygons into fixed point and scans them into a region. The point array must hold the
// sum of the counts, where a negative count is taken as 0.
Region PolygonRegion(const Point* points, const int* counts, int polygons, int fillMode) {
  std::vector<FixPoint> fp;
  int total = 0;
  for (int i = 0; i < polygons; ++i) total += std::max(counts[i], 0);
  fp.reserve(static_cast<size_t>(total));
  for (int i = 0; i < total; ++i) fp.push_back(FixPoint{int64_t{points[i].x} * kFixOne, int64_t{points[i].y} * kFixOne});
  std::vector<int> cs(counts, counts + polygons);
  for (int& c : cs) c = std::max(c, 0);
  RegionBuilder builder;
  ScanPolygons(fp.data(), cs.data(), polygons, fillMode, -kRegionLimit, kRegionLimit, -kRegionLimit, kRegionLimit,
               &builder);
  return builder.Take();
}
}  // namespace gdi

RegionHandle CreateRectRgn(int left, int top, int right, int bottom) {
  return NewRegion(Region::FromRect(left, top, right, bottom));
}
RegionHandle CreateRectRgnIndirect(const Rect& r) { return CreateRectRgn(r.left, r.top, r.right, r.bottom); }

RegionHandle CreatePolygonRgn(const Point* points, int count, int fillMode) {
  // Fewer than 2 points are refused with a null handle. The address of count then serves as a list
  // of one polygon.
  if (!points || count < 2) return RegionHandle();
  return NewRegion(PolygonRegion(points, &count, 1, fillMode));
}

RegionHandle CreatePolyPolygonRgn(const Point* points, const int* counts, int polygons, int fillMode) {
  if (!points || !counts || polygons <= 0) return RegionHandle();
  return NewRegion(PolygonRegion(points, counts, polygons, fillMode));
}

// The target must be an existing region and may also be one of the sources, since the result is
// complete before it is stored. RGN_COPY does not look at the second source, so that handle may be
// null.
int CombineRgn(RegionHandle dest, RegionHandle src1, RegionHandle src2, int mode) {
  RegionObject *d = GetRegion(dest), *a = GetRegion(src1), *b = GetRegion(src2);
  if (!d || !a) return RGN_ERROR;
  if (mode == RGN_COPY) {
    d->region = a->region;
    return d->region.Type();
  }
  if (!b) return RGN_ERROR;
  Region::Op op;
  switch (mode) {
    case RGN_AND: op = Region::Op::kAnd; break;
    case RGN_OR: op = Region::Op::kOr; break;
    case RGN_XOR: op = Region::Op::kXor; break;
    case RGN_DIFF: op = Region::Op::kDiff; break;
    default: return RGN_ERROR;
  }
  d->region = Region::Combine(a->region, b->region, op);
  return d->region.Type();
}

int OffsetRgn(RegionHandle h, int dx, int dy) {
  RegionObject* r = GetRegion(h);
  if (!r) return RGN_ERROR;
  r->region.Offset(dx, dy);
  return r->region.Type();
}

bool SetRectRgn(RegionHandle h, int left, int top, int right, int bottom) {
  RegionObject* r = GetRegion(h);
  if (!r) return false;
  r->region = Region::FromRect(left, top, right, bottom);
  return true;
}

bool PtInRegion(RegionHandle h, int x, int y) {
  RegionObject* r = GetRegion(h);
  return r && r->region.Contains(x, y);
}

bool RectInRegion(RegionHandle h, const Rect& rect) {
  RegionObject* r = GetRegion(h);
  return r && r->region.Intersects(rect);
}

// Two bad handles do not count as equal.
bool EqualRgn(RegionHandle a, RegionHandle b) {
  RegionObject *x = GetRegion(a), *y = GetRegion(b);
  return x && y && x->region == y->region;
}

int GetRgnBox(RegionHandle h, Rect* box) {
  RegionObject* r = GetRegion(h);
  if (!r) return RGN_ERROR;
  if (box) *box = r->region.Bounds();
  return r->region.Type();
}

std::vector<Rect> GetRegionRects(RegionHandle h) {
  RegionObject* r = GetRegion(h);
  return r ? r->region.Rects() : std::vector<Rect>{};
}

// ---- Clipping ----

namespace {
// Stands for a context without a clip wherever a region is needed to combine with, so that
// excluding a rectangle leaves all the rest visible.
Region Everything() { return Region::FromRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX); }
}  // namespace

int SelectClipRgn(DcHandle h, RegionHandle region) { return ExtSelectClipRgn(h, region, RGN_COPY); }

// Combines a region, in device pixels, with the context's clip. The region is copied, so the
// caller may alter or delete it afterwards. The returned type describes the clip itself, before it
// is cut to the bitmap.
int ExtSelectClipRgn(DcHandle h, RegionHandle region, int mode) {
  DeviceContext* dc = GetDc(h);
  if (!dc) return RGN_ERROR;
  RegionObject* r = GetRegion(region);
  if (mode == RGN_COPY) {
    // The handle is tested here, not the object: a null handle removes the clip, while a bad one
    // is an error and leaves the clip as it was.
    if (!region) {
      dc->state.clip.reset();
      InvalidateClip(*dc);
      return SIMPLEREGION;
    }
    if (!r) return RGN_ERROR;
    dc->state.clip = r->region;
  } else {
    if (!r) return RGN_ERROR;
    Region current = dc->state.clip ? *dc->state.clip : Everything();
    Region::Op op;
    switch (mode) {
      case RGN_AND: op = Region::Op::kAnd; break;
      case RGN_OR: op = Region::Op::kOr; break;
      case RGN_XOR: op = Region::Op::kXor; break;
      case RGN_DIFF: op = Region::Op::kDiff; break;
      default: return RGN_ERROR;
    }
    dc->state.clip = Region::Combine(current, r->region, op);
  }
  InvalidateClip(*dc);
  return dc->state.clip->Type();
}

// Returns 1 with the clip copied into the given region, 0 when no clip is set, with that region
// untouched, and -1 for a bad handle.
int GetClipRgn(DcHandle h, RegionHandle into) {
  DeviceContext* dc = GetDc(h);
  RegionObject* r = GetRegion(into);
  if (!dc || !r) return -1;
  if (!dc->state.clip) return 0;
  r->region = *dc->state.clip;
  return 1;
}

namespace {
// The rectangle is in logical units and is converted first, as clips are kept in device pixels.
// The context has a clip of its own afterwards, even if it had none before.
int CombineClipRect(DcHandle h, int left, int top, int right, int bottom, Region::Op op) {
  DeviceContext* dc = GetDc(h);
  if (!dc) return RGN_ERROR;
  Region rect = Region::FromRect(dc->ToDeviceX(left), dc->ToDeviceY(top), dc->ToDeviceX(right), dc->ToDeviceY(bottom));
  Region current = dc->state.clip ? *dc->state.clip : Everything();
  dc->state.clip = Region::Combine(current, rect, op);
  InvalidateClip(*dc);
  return dc->state.clip->Type();
}
}  // namespace

int IntersectClipRect(DcHandle dc, int left, int top, int right, int bottom) {
  return CombineClipRect(dc, left, top, right, bottom, Region::Op::kAnd);
}
int ExcludeClipRect(DcHandle dc, int left, int top, int right, int bottom) {
  return CombineClipRect(dc, left, top, right, bottom, Region::Op::kDiff);
}

int GetClipBox(DcHandle h, Rect* box) {
  DeviceContext* dc = GetDc(h);
  if (!dc) return RGN_ERROR;
  const Region& clip = EffectiveClip(*dc);
  Rect b = clip.Bounds();
  if (box) {
    // The shift from device back to logical units: with window origin 100 and viewport origin 10
    // it is 90, so a clip that starts at device 0 is reported from 90.
    int64_t ox = int64_t{dc->state.windowOrg.x} - dc->state.viewportOrg.x;
    int64_t oy = int64_t{dc->state.windowOrg.y} - dc->state.viewportOrg.y;
    *box = Rect{Saturate32(b.left + ox), Saturate32(b.top + oy), Saturate32(b.right + ox), Saturate32(b.bottom + oy)};
  }
  return clip.Type();
}

bool PtVisible(DcHandle h, int x, int y) {
  DeviceContext* dc = GetDc(h);
  return dc && EffectiveClip(*dc).Contains(dc->ToDeviceX(x), dc->ToDeviceY(y));
}

// ---- Bitmaps ----

BitmapHandle CreateBitmap(int width, int height, int planes, int bitsPerPixel, const void* bits) {
  // Planes and bits are multiplied into one packed depth, and NewBitmap refuses a product that is
  // not 1, 4, 8, 24 or 32.
  int bpp = planes * bitsPerPixel;
  auto b = NewBitmap(width, height, bpp, true);
  if (!b) return BitmapHandle();
  b->monochrome = bpp == 1;
  if (bpp <= 8) b->colors = DeviceColorTable(bpp);
  if (bits) {
    // The caller's rows are padded to 16 bits and the stored rows to 32, so rows are copied one at
    // a time. A row of 5 monochrome pixels is 2 bytes in the source and 4 in the bitmap; the
    // source row is never the longer one.
    int srcStride = (width * bpp + 15) / 16 * 2;
    for (int y = 0; y < height; ++y)
      std::memcpy(b->Row(y), static_cast<const uint8_t*>(bits) + static_cast<size_t>(y) * srcStride,
                  static_cast<size_t>(srcStride));
  }
  return BitmapHandle(Register(std::move(b)));
}

// Follows the bitmap now selected in the context, including its colour table. A zero width or
// height gives a 1x1 monochrome bitmap and not an error.
BitmapHandle CreateCompatibleBitmap(DcHandle h, int width, int height) {
  DeviceContext* dc = GetDc(h);
  if (!dc || width < 0 || height < 0) return BitmapHandle();
  if (width == 0 || height == 0) return CreateBitmap(1, 1, 1, 1);
  Bitmap* surface = SurfaceOf(*dc);
  // Without a surface the depth comes from the capabilities, and anything above 8 bits becomes 32.
  if (!surface) return CreateBitmap(width, height, 1, dc->caps.bitsPerPixel > 8 ? 32 : dc->caps.bitsPerPixel);
  if (surface->monochrome) return CreateBitmap(width, height, 1, 1);
  auto b = NewBitmap(width, height, surface->bpp, true);
  if (!b) return BitmapHandle();
  b->colors = surface->colors;
  return BitmapHandle(Register(std::move(b)));
}

// Makes a bitmap whose memory the caller can write to directly. The pointer belongs to the bitmap
// and ends with it. It is cleared first, so a failed call leaves null there.
BitmapHandle CreateDIBSection(DcHandle h, const BitmapInfoHeader* info, uint32_t usage, void** bits) {
  if (bits) *bits = nullptr;
  if (!info || info->size < 40 || info->compression != BI_RGB || info->planes != 1) return BitmapHandle();
  // The smallest 32-bit height is refused because it cannot be negated. A negative height means
  // that the rows are stored from the top down.
  if (!ValidDepth(info->bitCount) || info->width <= 0 || info->height == 0 || info->height == INT32_MIN)
    return BitmapHandle();
  int height = info->height < 0 ? -info->height : info->height;
  auto b = NewBitmap(info->width, height, info->bitCount, info->height < 0);
  if (!b) return BitmapHandle();
  b->dibSection = true;
  ReadDibColorTable(GetDc(h), info, usage, &b->colors);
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
  // This is the bitmap's own memory and not a copy, so it is valid only as long as the bitmap is.
  out->bits = b->bits;
  out->colorCount = static_cast<int>(b->colors.size());
  return true;
}

int GetDIBColorTable(BitmapHandle h, int start, int count, RgbQuad* out) {
  Bitmap* b = GetBitmap(h);
  if (!b || start < 0 || count < 0 || !out) return 0;
  // Clips the request to the table. A start past the end gives a negative difference, which
  // becomes 0 entries.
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
  // PixelOf remembers which index it chose for a colour, and those choices are wrong once the
  // table changes. The pixels keep their indices and so take on the new colours.
  b->InvalidateNearest();
  return n;
}

// Copies rows out in the depth that the caller's header asks for. A bit count of 0 fills in the
// bitmap's own format and does nothing else; null bits fill in the header and colour table and
// return the height. Otherwise the result is the number of rows copied.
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
  // Nothing is scaled here, so the width must match the bitmap's. Of the height only the sign is
  // used, to choose the row order.
  if (!ValidDepth(bpp) || hd.width != b->width) return 0;
  bool topDown = hd.height < 0;
  int stride = DibStride(b->width, bpp);
  hd.sizeImage = static_cast<uint32_t>(stride * b->height);
  // The destination's colour table: the bitmap's own at its depth, else the context's palette.
  std::vector<RgbQuad> table;
  if (bpp <= 8) {
    if (bpp == b->bpp) {
      table = b->colors;
    } else {
      Palette* p = dc ? GetPalette(GdiObject(dc->state.palette)) : nullptr;
      if (p) for (const PaletteEntry& e : p->entries) table.push_back(RgbQuad{e.blue, e.green, e.red, 0});
      else table = DefaultPaletteColors();
      if (bpp == 1) table = {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
    }
    // The caller's structure must have room for the full table of the depth, such as 256 entries
    // at 8 bits, even if the bitmap uses fewer.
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
  // Only its depth, colours and nearest-colour cache do any work, through PixelOf. It lives across
  // all rows, so a colour is usually searched for once.
  Bitmap out;  // a view of the caller's rows
  out.width = b->width;
  out.height = b->height;
  out.bpp = bpp;
  out.colors = table;
  // Rows outside the bitmap are skipped but keep their place in the buffer: a start of -2 leaves
  // the first two rows untouched.
  int first = std::max(0, startRow), last = std::min(b->height, startRow + rows);
  int copied = 0;
  for (int r = first; r < last; ++r) {  // r counts scan lines as the DIB stores them
    int y = topDown ? r : b->height - 1 - r;
    uint8_t* dst = static_cast<uint8_t*>(bits) + static_cast<size_t>(r - startRow) * stride;
    out.row0 = dst;
    out.pitch = 0;
    for (int x = 0; x < b->width; ++x) {
      uint32_t v = b->Get(x, y);
      // At equal depth the raw value is copied, so indices survive even where two table entries
      // have the same colour. Otherwise the pixel goes through its colour to the nearest entry of
      // the new table.
      uint32_t pv = bpp == b->bpp ? v : out.PixelOf(b->RgbOf(v));
      switch (bpp) {
        case 32: std::memcpy(dst + 4 * x, &pv, 4); break;
        case 24: dst[3 * x] = pv & 0xFF; dst[3 * x + 1] = (pv >> 8) & 0xFF; dst[3 * x + 2] = (pv >> 16) & 0xFF; break;
        case 8: dst[x] = static_cast<uint8_t>(pv); break;
        // Two pixels share this byte, so the other nibble is kept while this one is replaced. The
        // 1-bit case does the same for single bits.
        case 4: dst[x >> 1] = static_cast<uint8_t>((dst[x >> 1] & ((x & 1) ? 0xF0 : 0x0F)) | (pv << ((x & 1) ? 0 : 4))); break;
        default: dst[x >> 3] = static_cast<uint8_t>((dst[x >> 3] & ~(1 << (7 - (x & 7)))) | (pv << (7 - (x & 7)))); break;
      }
    }
    ++copied;
  }
  return copied;
}

// ---- Palettes ----

PaletteHandle CreatePalette(const PaletteEntry* entries, int count) {
  // Palettes hold 1 to 1024 entries, copied from the caller.
  if (!entries || count <= 0 || count > 1024) return PaletteHandle();
  auto p = std::make_unique<Palette>();
  p->entries.assign(entries, entries + count);
  return PaletteHandle(Register(std::move(p)));
}

// The last argument is accepted but has no effect. The former palette is returned, or a null
// handle if either handle is bad.
PaletteHandle SelectPalette(DcHandle h, PaletteHandle palette, bool) {
  DeviceContext* dc = GetDc(h);
  if (!dc || !GetPalette(palette)) return PaletteHandle();
  return PaletteHandle(Swap(dc, &dc->state.palette, palette.raw()));
}

// Reports that no entries were remapped, or -1 for a bad context.
int RealizePalette(DcHandle h) { return GetDc(h) ? 0 : -1; }

int GetPaletteEntries(PaletteHandle h, int start, int count, PaletteEntry* out) {
  Palette* p = GetPalette(h);
  if (!p || start < 0 || count < 0) return 0;
  // Without an output array the call returns the size of the palette, whatever range was asked
  // for.
  if (!out) return static_cast<int>(p->entries.size());
  int n = std::max(0, std::min(count, static_cast<int>(p->entries.size()) - start));
  for (int i = 0; i < n; ++i) out[i] = p->entries[static_cast<size_t>(start + i)];
  return n;
}

}  // namespace platform
