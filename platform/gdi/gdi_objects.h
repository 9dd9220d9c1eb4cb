// The objects behind the handles of gdi.h and the table that hands them out. Internal to the gdi
// piece: the engine sees only handles.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/region.h"

namespace platform::gdi {

struct ObjectBase {
  explicit ObjectBase(GdiKind k) : kind(k) {}
  virtual ~ObjectBase() = default;
  GdiKind kind;
  uint32_t handle = 0;
  int selections = 0;          // contexts and saved context states holding the object
  bool deletePending = false;  // deleted while selected: freed when the last selection goes
  bool stock = false;
};

struct Bitmap : ObjectBase {
  Bitmap() : ObjectBase(GdiKind::kBitmap) {}
  int width = 0, height = 0, bpp = 0;
  bool topDown = true, monochrome = false, dibSection = false;
  int stride = 0;
  std::unique_ptr<uint8_t[]> storage;
  uint8_t* bits = nullptr;  // first row in memory
  uint8_t* row0 = nullptr;  // top row
  ptrdiff_t pitch = 0;      // from one row to the one below
  std::vector<RgbQuad> colors;
  uint32_t selectedInto = 0;
  // Nearest-entry answers for palette bitmaps, keyed by RGB.
  mutable std::array<uint32_t, 64> nearestKey{};
  mutable std::array<uint8_t, 64> nearestValue{};
  mutable std::array<bool, 64> nearestUsed{};

  uint8_t* Row(int64_t y) const { return row0 + y * pitch; }
  // Device pixel value of an RGB colour (0x00bbggrr) and back.
  uint32_t PixelOf(uint32_t rgb) const;
  uint32_t RgbOf(uint32_t pixel) const;
  uint32_t Get(int x, int y) const;  // raw pixel value (32-bit values without the fourth byte)
  void InvalidateNearest() const { nearestUsed.fill(false); }
};

struct Pen : ObjectBase {
  Pen() : ObjectBase(GdiKind::kPen) {}
  uint32_t style = PS_SOLID;  // dash style bits
  uint32_t endCap = PS_ENDCAP_ROUND, join = PS_JOIN_ROUND;
  bool geometric = false;
  int width = 0;
  ColorRef color = 0;
  std::vector<uint32_t> dashes;  // on, off, ... in pixels; empty = solid
  bool IsNull() const { return style == PS_NULL; }
  bool IsWide() const { return width > 1; }
};

struct Brush : ObjectBase {
  Brush() : ObjectBase(GdiKind::kBrush) {}
  uint32_t style = BS_SOLID;
  ColorRef color = 0;
  int hatch = 0;
  // BS_PATTERN: RGB pixels (0x00bbggrr), or bits (0/1) of a monochrome pattern.
  int patternWidth = 0, patternHeight = 0;
  bool patternMono = false;
  std::vector<uint32_t> pattern;
};

struct Palette : ObjectBase {
  Palette() : ObjectBase(GdiKind::kPalette) {}
  std::vector<PaletteEntry> entries;
};

struct RegionObject : ObjectBase {
  RegionObject() : ObjectBase(GdiKind::kRegion) {}
  Region region;
};

class FontFace;  // text.cpp
struct Font : ObjectBase {
  Font() : ObjectBase(GdiKind::kFont) {}
  ~Font() override;
  LogFont description;
  std::shared_ptr<FontFace> face;  // made on first use
};

struct DcState {
  uint32_t pen = 0, brush = 0, font = 0, palette = 0, bitmap = 0;
  ColorRef textColor = 0, bkColor = RgbColor(255, 255, 255);
  int bkMode = OPAQUE, rop2 = R2_COPYPEN, polyFillMode = ALTERNATE, stretchMode = BLACKONWHITE;
  int mapMode = MM_TEXT;
  uint32_t textAlign = 0;
  Point windowOrg, viewportOrg, brushOrg, position;
  std::optional<Region> clip;
};

enum class DcType { kMemory, kSurface, kInformation };

struct DeviceContext : ObjectBase {
  DeviceContext() : ObjectBase(GdiKind::kDc) {}
  DcType type = DcType::kMemory;
  DeviceCapabilities caps;
  DcState state;
  std::vector<DcState> saved;
  // Dash position of the current run of LineTo calls (restarted by MoveTo).
  uint64_t dashPosition = 0;
  // Clip region intersected with the bitmap, rebuilt when either changes.
  mutable bool effectiveValid = false;
  mutable Region effective;

  int64_t ToDeviceX(int64_t x) const { return x - state.windowOrg.x + state.viewportOrg.x; }
  int64_t ToDeviceY(int64_t y) const { return y - state.windowOrg.y + state.viewportOrg.y; }
};

// ---- The handle table ----

uint32_t Register(std::unique_ptr<ObjectBase> object);
ObjectBase* Lookup(GdiObject handle);
template <typename T>
T* Get(GdiObject handle, GdiKind kind) {
  ObjectBase* o = handle.kind() == kind ? Lookup(handle) : nullptr;
  return static_cast<T*>(o);
}
inline DeviceContext* GetDc(DcHandle h) { return Get<DeviceContext>(h, GdiKind::kDc); }
inline Bitmap* GetBitmap(GdiObject h) { return Get<Bitmap>(h, GdiKind::kBitmap); }
inline Pen* GetPen(GdiObject h) { return Get<Pen>(h, GdiKind::kPen); }
inline Brush* GetBrush(GdiObject h) { return Get<Brush>(h, GdiKind::kBrush); }
inline Font* GetFont(GdiObject h) { return Get<Font>(h, GdiKind::kFont); }
inline Palette* GetPalette(GdiObject h) { return Get<Palette>(h, GdiKind::kPalette); }
inline RegionObject* GetRegion(GdiObject h) { return Get<RegionObject>(h, GdiKind::kRegion); }

// Selection bookkeeping: Retain when an object enters a context or saved state, Release when it
// leaves; a pending deletion completes on the last release.
void Retain(uint32_t handle);
void Release(uint32_t handle);
// The object and its slot freed now, selected or not.
void Free(ObjectBase* object);
// Puts `object` into a selection slot of the context; the object it held, whose selection ends.
uint32_t SwapSelection(DeviceContext* dc, uint32_t* slot, uint32_t object);

// ---- Helpers shared by the drawing files ----

// The colour a ColorRef stands for in this context (palette indices resolved), as 0x00bbggrr.
uint32_t ResolveColor(const DeviceContext& dc, ColorRef c);
Bitmap* SurfaceOf(const DeviceContext& dc);
const Region& EffectiveClip(const DeviceContext& dc);
void InvalidateClip(DeviceContext& dc);
std::vector<RgbQuad> DefaultPaletteColors();
// The colour table of a DIB header (RGB or palette indices) as RGB quads.
bool ReadDibColorTable(const DeviceContext* dc, const BitmapInfoHeader* info, uint32_t usage,
                       std::vector<RgbQuad>* out);

// ---- Shared between the object files ----

// Makes the stock objects on first use; the 1 x 1 monochrome bitmap a new context holds.
void EnsureStock();
extern uint32_t gDefaultBitmap;
// The capabilities a display context is made with.
DeviceCapabilities& DisplayCaps();
// Colour tables of device bitmaps of 1, 4 and 8 bits.
std::vector<RgbQuad> DeviceColorTable(int bpp);
bool ValidDepth(int bpp);
// A zeroed bitmap, or null for a bad size or depth or one larger than 1 GiB.
std::unique_ptr<Bitmap> NewBitmap(int width, int height, int bpp, bool topDown);

}  // namespace platform::gdi
