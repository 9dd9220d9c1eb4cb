// The handle table, the stock objects and deleting objects.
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

// A handle packs three fields into 32 bits: the slot index in bits 0 to 19, the generation in bits
// 20 to 27 and the object kind in bits 28 to 31. Kind 3 in slot 5 with generation 1 gives
// 0x30100005. A kind's number must stay below 16 to fit.
constexpr uint32_t kSlotBits = 20, kGenerationShift = 20, kKindShift = 28;
constexpr uint32_t kChunkSize = 4096, kChunks = (1u << kSlotBits) / kChunkSize;

struct Slot {
  ObjectBase* object = nullptr;
  uint8_t generation = 1;
};

struct Table {
  std::mutex mutex;
  // 256 chunk pointers cover all 2^20 slots. A chunk is allocated when an index first reaches it
  // and then stays where it is, so a Slot pointer remains valid while the table grows.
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

}  // namespace

// Empties the slot and raises its generation before the index goes back on the free list, so the
// next object there gets a different handle and Lookup rejects the old one. The count wraps from
// 255 to 1, skipping 0. The object's destructor runs after the lock is dropped.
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

// Takes ownership and returns the new handle, reusing the most recently freed slot before opening
// a new one. With all slots in use it returns 0 and the object is destroyed with the parameter.
// The handle is also written into the object, which Lookup and Free depend on.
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

// Finds the slot by index, then compares the whole handle with the one stored in the object, so a
// wrong kind or an old generation gives null, as does an index whose chunk was never allocated.
ObjectBase* Lookup(GdiObject handle) {
  if (!handle) return nullptr;
  Table& t = TheTable();
  uint32_t index = handle.raw() & ((1u << kSlotBits) - 1);
  if (index == 0 || index >= (1u << kSlotBits)) return nullptr;
  Slot* s = SlotAt(t, index);
  if (!s || !s->object || s->object->handle != handle.raw()) return nullptr;
  return s->object;
}

void Retain(uint32_t handle) {
  if (ObjectBase* o = Lookup(GdiObject(handle))) ++o->selections;
}

// Undoes one Retain. When the last hold goes, an object that DeleteObject marked as pending is
// freed here, so callers must not use a pointer to it afterwards.
void Release(uint32_t handle) {
  ObjectBase* o = Lookup(GdiObject(handle));
  if (!o) return;
  if (--o->selections <= 0) {
    o->selections = 0;
    if (o->deletePending) Free(o);
  }
}


uint32_t gDefaultBitmap = 0;

namespace {

// Stock objects: made on first use, never freed.
GdiObject gStock[20];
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

// Fills seventeen of the twenty entries; the rest stay null handles. The 1x1 monochrome bitmap has
// no stock index and is reached through gDefaultBitmap. Nothing in here may call EnsureStock,
// since call_once would then wait on itself.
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

}  // namespace

void EnsureStock() { std::call_once(gStockOnce, MakeStockObjects); }

Font::~Font() = default;

}  // namespace gdi

using namespace gdi;

// ---- Objects ----

bool IsValidObject(GdiObject object) { return Lookup(object) != nullptr; }

size_t LiveGdiObjectCount() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.live;
}

// An index out of range, or one that MakeStockObjects leaves unset, gives a null handle.
GdiObject GetStockObject(int which) {
  EnsureStock();
  if (which < 0 || which >= 20) return GdiObject();
  return gStock[which];
}

// Contexts are refused. Stock objects report success and stay. An object still selected somewhere
// is only marked: its handle keeps working until the last Release frees it.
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

}  // namespace platform
