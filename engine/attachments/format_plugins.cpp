/*
 * Loads shared libraries into a slot table once and passes the opening, measuring, panning and
 * painting of attached files on to the entry points in their slot. A file's kind minus
 * kKindPluginFirst is its slot number, and the slot is looked up again at each use, so files that
 * outlive the table find null instead of stale pointers. DrawPluginFile finds the node of an
 * attachment, creates its PluginRasterFile on the first draw and runs Draw, which places the
 * image, greys the area, pans the plug-in and lets it paint into a memory surface. The table has
 * to be loaded before a file is created, because the constructor already calls OpenFile.
 */
#include "engine/attachments/format_plugins.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_bitmap.h"
#include "engine/attachments/raster_drawers.h"
#include "engine/attachments/raster_image.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_box.h"
#include "engine/core/message_format.h"
#include "engine/core/string_table.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/tools/view_operations.h"
#include "platform/gdi/gdi.h"
#include "platform/system/temp_files.h"

namespace krt {
namespace {

FormatPluginTable& Table() { return Engine().attachments.plugins; }

// The cast checks nothing: Proc has to match the signature the library exports under this name.
// LoadOne treats a null result as a missing entry point.
template <class Proc>
Proc Entry(const platform::LoadedModule& module, const char* name) {
  return reinterpret_cast<Proc>(module.Symbol(name));
}

// The absolute directory with its links resolved; "" for a relative one, so that no library is
// ever looked up by the working directory.
std::string AbsoluteDirectory(const std::string& directory) {
  // The empty test comes first because directory[0] is read right after it.
  if (directory.empty() || directory[0] != '/') return "";
  // With a null buffer realpath allocates the result itself, so it is copied and then released
  // with free.
  char* real = ::realpath(directory.c_str(), nullptr);
  if (!real) return "";
  std::string dir = real;
  std::free(real);
  if (dir.empty() || dir[0] != '/') return "";
  // LoadFormatPlugins appends bare file names, so the directory has to end in a slash.
  if (dir.back() != '/') dir += '/';
  return dir;
}

// The plug-in's extension list, read only within its buffer: a list not terminated there is
// refused (false).
bool ReadExtensions(PlgFileExtensionsProc list, std::string* out) {
  // A list that fills all 260 bytes without a zero is refused; one that writes nothing gives an
  // empty string and is accepted.
  char buffer[kPluginExtensionBytes] = {};
  list(buffer, kPluginExtensionBytes);
  const void* end = std::memchr(buffer, 0, sizeof buffer);
  if (!end) return false;
  out->assign(buffer, static_cast<size_t>(static_cast<const char*>(end) - buffer));
  return true;
}

// Loads one library into the next slot; false when it does not become a plug-in.
bool LoadOne(const std::string& path, PluginSlot& slot) {
  // The slot is written only after the extension list has passed, so a refused library leaves it
  // untouched for the next candidate.
  platform::LoadedModule module;
  std::string error;
  if (!module.Load(path, &error)) {
    ShowMessageBox(kNoOwner, error, LoadResourceString(kStrErrorCaption), kBoxIconInformation);
    return false;
  }
  // This is the one entry point a library must have. The others may be null, and their callers
  // test each pointer before the call.
  auto list = Entry<PlgFileExtensionsProc>(module, "PlgFileExtensions");
  if (!list) return false;
  std::string extensions;
  if (!ReadExtensions(list, &extensions)) {
    std::fprintf(stderr, "format plug-in %s not used: its extension list is not terminated\n", path.c_str());
    return false;
  }
  slot.Path = path;
  slot.Extensions = extensions;
  slot.OpenFile = Entry<PlgOpenFileProc>(module, "PlgOpenFile");
  slot.CloseFile = Entry<PlgCloseFileProc>(module, "PlgCloseFile");
  slot.DrawFile = Entry<PlgDrawFileProc>(module, "PlgDrawFile");
  slot.GetExtents = Entry<PlgGetExtentsProc>(module, "PlgGetExtents");
  slot.PixelToWorld = Entry<PlgPixelToWorldProc>(module, "PlgPixelToWorld");
  slot.Pan = Entry<PlgPanProc>(module, "PlgPan");
  slot.Fit = Entry<PlgFitProc>(module, "PlgFit");
  // The slot takes over the module together with the pointers looked up in it, since these are
  // valid only while the library stays loaded.
  slot.Module = std::move(module);
  return true;
}

ViewRecord* CurrentViewOf(InstanceRecord* r) { return r ? RasterCurrentView(r) : nullptr; }

}  // namespace

// ---- the table ----------------------------------------------------------------------------------

void LoadFormatPlugins(const std::string& directory) {
  FormatPluginTable& t = Table();
  if (t.Loaded) return;
  // Set before any work, so a refused or empty directory is not searched again until
  // UnloadFormatPlugins clears the flag.
  t.Loaded = true;
  t.Count = 0;
  const std::string dir = AbsoluteDirectory(directory);
  if (dir.empty()) return;
  std::vector<std::string> names = platform::ListMatchingFiles(dir, kPluginPattern);
  // Sorting makes slot numbers, and with them the file kinds, independent of the order in which
  // the directory is listed.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = dir + name;
    // The loop goes on after the tenth plug-in so that each library left out is named in the log.
    if (t.Count == kMaxLoadedPlugins) {
      std::fprintf(stderr, "format plug-in %s not loaded: ten plug-ins (kinds 50-59) are loaded already\n",
                   path.c_str());
      continue;
    }
    // Count moves on only after a success, so the loaded slots are 0 to Count - 1 without gaps. If
    // the second of three libraries fails, the third takes slot 1.
    if (LoadOne(path, t.Slots[static_cast<size_t>(t.Count)])) ++t.Count;
  }
}

void UnloadFormatPlugins() {
  // Table() reaches through the engine state, so it must not be called once that is gone.
  if (!EngineStateExists()) return;
  FormatPluginTable& t = Table();
  for (PluginSlot& slot : t.Slots) slot = PluginSlot{};
  // With Count at 0, Slot() returns null for files still open, and their destructors no longer
  // call into a library.
  t.Count = 0;
  t.Loaded = false;
}

int GetPluginCount() { return Table().Count; }

// Returns -1 when n is not a loaded slot and leaves both outputs alone; either output pointer may
// be null.
int GetPluginInfo(int n, std::string* path, std::string* extensions) {
  const FormatPluginTable& t = Table();
  if (n < 0 || n >= t.Count) return -1;
  const PluginSlot& slot = t.Slots[static_cast<size_t>(n)];
  if (path) *path = slot.Path;
  if (extensions) *extensions = slot.Extensions;
  return 0;
}

// Kinds 50 to 59 map to slots 0 to 9. Whether that slot is loaded is not tested here: such a file
// is still created, and its calls to the plug-in do nothing.
PluginRasterFile* CreatePluginRasterFile(int instance, const char* file_name, int kind) {
  if (kind < kKindPluginFirst || kind >= kKindPluginFirst + kMaxLoadedPlugins) return nullptr;
  return new (std::nothrow) PluginRasterFile(instance, file_name, kind);
}

void FreePluginRasterFile(PluginRasterFile* file) { delete file; }

// ---- one open file -------------------------------------------------------------------------------

PluginRasterFile::PluginRasterFile(int instance, const char* file_name, int kind)
    : owner_(instance), slot_(kind - kKindPluginFirst), kind_(kind) {
  // The name is cut to the buffer and a null name becomes "". It is kept because CloseFile must
  // get the same name as OpenFile.
  std::snprintf(name_, sizeof name_, "%s", file_name ? file_name : "");
  const PluginSlot* slot = Slot();
  if (!slot) return;
  if (slot->OpenFile) slot->OpenFile(owner_, name_);
  // Asked after OpenFile, since the plug-in can measure only a file it has opened. Without
  // GetExtents the extents stay zero.
  AskExtents(extents_);
}

PluginRasterFile::~PluginRasterFile() {
  // After the table was emptied the library is gone: nothing is left to close the file in.
  if (const PluginSlot* slot = Slot(); slot && slot->CloseFile) slot->CloseFile(owner_, name_);
}

// Kind 52 gives slot 2, which is null when only two plug-ins are loaded. The pointer is not
// stored, because the table can be emptied while files are open.
const PluginSlot* PluginRasterFile::Slot() const {
  if (!EngineStateExists()) return nullptr;
  const FormatPluginTable& t = Table();
  if (slot_ < 0 || slot_ >= t.Count) return nullptr;
  return &t.Slots[static_cast<size_t>(slot_)];
}

// Without the entry point, out keeps what the caller had in it.
void PluginRasterFile::AskExtents(double out[6]) const {
  const PluginSlot* slot = Slot();
  if (slot && slot->GetExtents) slot->GetExtents(owner_, out);
}

void PluginRasterFile::UpdateClientRect() {
  ViewRecord* v = CurrentViewOf(GetInstanceRecord(owner_));
  // Without a current view the last rectangle is kept.
  if (!v) return;
  client_[0] = 0;
  client_[1] = 0;
  client_[2] = v->PixelWidth;
  client_[3] = v->PixelHeight;
}

void PluginRasterFile::Pan(const double range[6]) {
  double ordered[6];
  // The corners are ordered in a copy, so the caller's range stays as it was.
  std::copy(range, range + 6, ordered);
  NormalizeRange(ordered);
  if (const PluginSlot* slot = Slot(); slot && slot->Pan) slot->Pan(owner_, ordered);
}

void PluginRasterFile::Fit() {
  const PluginSlot* slot = Slot();
  double range[6] = {};
  if (slot && slot->Fit) slot->Fit(owner_, range);
  // The array filled by Fit goes to the plug-in's Pan and then to the view, so that both are given
  // the same rectangle.
  if (slot && slot->Pan) slot->Pan(owner_, range);
  SetViewArea(owner_, range, 0);
}

int PluginRasterFile::PixelToWorld(int x, int y, double out[3], void* extra) {
  ViewRecord* v = CurrentViewOf(GetInstanceRecord(owner_));
  if (!v) return -1;
  if (const PluginSlot* slot = Slot(); slot && slot->PixelToWorld) slot->PixelToWorld(owner_, x, y, out, extra);
  // The engine's own conversion wins over whatever the plug-in wrote.
  const double w = v->PixelWidth > 0 ? v->PixelWidth : 1, h = v->PixelHeight > 0 ? v->PixelHeight : 1;
  // In an 800 by 600 view showing 0 to 80 by 0 to 60, pixel (200, 150) becomes x = 200 / 800 * 80
  // = 20 and y = (600 - 150) / 600 * 60 = 45. Pixel rows count downwards, hence h - y.
  out[0] = x / w * (v->WindowArea[3] - v->WindowArea[0]) + v->WindowArea[0];
  out[1] = (h - y) / h * (v->WindowArea[4] - v->WindowArea[1]) + v->WindowArea[1];
  out[2] = 0;
  return 0;
}

void PluginRasterFile::GetExtents(double out[6]) {
  if (CurrentViewOf(GetInstanceRecord(owner_))) AskExtents(out);
}

// Each call asks the plug-in again and refreshes extents_, which Draw reads for the visible
// rectangle. Extents from x 100 to 350 give 250.
double PluginRasterFile::GetWorldWidth() {
  const PluginSlot* slot = Slot();
  if (!slot || !slot->GetExtents) return 0;
  AskExtents(extents_);
  return extents_[3] - extents_[0];
}

double PluginRasterFile::GetWorldHeight() {
  const PluginSlot* slot = Slot();
  if (!slot || !slot->GetExtents) return 0;
  AskExtents(extents_);
  return extents_[4] - extents_[1];
}

int PluginRasterFile::Draw(AttachedFileNode* node) {
  InstanceRecord* r = GetInstanceRecord(owner_);
  RasterAttachment* a = node ? node->Raster : nullptr;
  ViewRecord* v = CurrentViewOf(r);
  // 1. Nothing is drawn while updates are off.
  if (!r || !a || !v || r->UpdatesDisabled) return 0;
  // 2. A reader without pixels places the file: the world extents count as its pixels.
  if (!a->Image) {
    // Limits the extent before the cast: a negative one becomes 0, one beyond the int32 range
    // becomes INT32_MAX, and 1200.7 becomes 1200.
    const auto side = [](double units) {
      return static_cast<int32_t>(std::clamp(units, 0.0, static_cast<double>(INT32_MAX)));
    };
    // The image stays with the attachment, so later draws reuse it and its size.
    a->Image.reset(new (std::nothrow) RasterImage(owner_, a, side(GetWorldWidth()), side(GetWorldHeight()), nullptr));
    if (!a->Image) return 0;
  }
  RasterImage& image = *a->Image;
  image.SetKind(a->Kind);
  if (!image.Place()) return 0;
  // 3. The rectangle in view pixels, design units per pixel and the offset of the visible part.
  const RasterDrawState& d = image.DrawState();
  int32_t px = 0, py = 0;
  GetRasterDrawingOffset(*r, &px, &py);
  // The same offset is added to opposite sides, so the rectangle moves without changing size.
  const KrtPlgRect rect{d.visible.left + px, d.visible.top + py, d.visible.right + px, d.visible.bottom + py};
  if (rect.right <= rect.left || rect.bottom <= rect.top || !v->Dc) return 0;
  // 4. Grey first: a plug-in that cannot paint leaves its area visibly empty.
  const platform::Rect fill{rect.left, rect.top, rect.right, rect.bottom};
  platform::FillRect(v->Dc, fill, platform::BrushHandle::From(platform::GetStockObject(platform::GRAY_BRUSH)));
  // 5. The visible design rectangle.
  double visible[6];
  // With extents from 1000, 0.5 units per pixel, 40 pixels clipped and a rectangle 200 wide, x
  // runs from 1020 to 1120.
  visible[0] = extents_[0] + d.sx * d.clip_x;
  visible[3] = visible[0] + d.sx * (rect.right - rect.left);
  visible[1] = extents_[1] + d.sy * d.clip_y;
  visible[4] = visible[1] + d.sy * (rect.bottom - rect.top);
  visible[2] = extents_[2];
  visible[5] = extents_[5];
  // The plug-in has to know the design rectangle before DrawFile, which is handed only the surface
  // and the pixel rectangle.
  Pan(visible);
  // 6. The plug-in paints.
  if (const PluginSlot* slot = Slot(); slot && slot->DrawFile) DrawThroughSurface(*slot, r, rect);
  return 0;
}

void PluginRasterFile::DrawThroughSurface(const PluginSlot& slot, InstanceRecord* r, const KrtPlgRect& rect) {
  ViewRecord* v = CurrentViewOf(r);
  // Copying starts inside the view even when the rectangle begins left of it or above it; the
  // plug-in still gets the uncut rectangle.
  const int32_t left = std::max(rect.left, 0), top = std::max(rect.top, 0);
  const int32_t width = rect.right, height = rect.bottom;
  if (!v || width <= left || height <= top) return;
  // The surface reaches from the view's corner, so the plug-in paints at view pixels.
  platform::BitmapInfoHeader info;
  info.width = width;
  // A negative height makes the bitmap top-down, so row 0 is the view's top row and the stride
  // below is positive.
  info.height = -height;
  // At 32 bits a row is exactly width * 4 bytes without padding, which is the stride given to the
  // plug-in.
  info.bitCount = 32;
  void* bits = nullptr;
  platform::BitmapHandle section = platform::CreateDIBSection(v->Dc, &info, platform::DIB_RGB_COLORS, &bits);
  platform::DcHandle memory = platform::CreateCompatibleDC(v->Dc);
  if (section && memory && bits) {
    platform::BitmapHandle old = platform::SelectObject(memory, section);
    const int32_t w = rect.right - left, h = rect.bottom - top;
    // The view's pixels go in first, so whatever the plug-in leaves unpainted comes back
    // unchanged, grey included.
    platform::BitBlt(memory, left, top, w, h, v->Dc, left, top, platform::SRCCOPY);
    KrtPlgSurface surface{static_cast<uint32_t*>(bits), width, height, width * 4};
    slot.DrawFile(&surface, &rect);
    platform::BitBlt(v->Dc, left, top, w, h, memory, left, top, platform::SRCCOPY);
    // GDI does not delete a bitmap that is still selected, so the old one is put back before the
    // clean-up.
    platform::SelectObject(memory, old);
  }
  // Either creation may have failed alone, so each handle is tested and released separately.
  if (memory) platform::DeleteDC(memory);
  if (section) platform::DeleteObject(section);
}

// Only the first live node holding this attachment is drawn. The result is -1 for null arguments,
// for no such node, or when no plug-in file can be made for the kind.
int DrawPluginFile(RasterAttachment* attachment, InstanceRecord* record) {
  if (!attachment || !record) return -1;
  for (AttachedFileNode* n = record->AttachedFiles; n; n = n->Next) {
    if (n->Deleted || n->Raster != attachment) continue;
    // Kept in the node, so the plug-in opens the file at the first draw and not again at each
    // repaint.
    if (!n->PluginFile) n->PluginFile = CreatePluginRasterFile(record->Index, attachment->FileName, attachment->Kind);
    return n->PluginFile ? n->PluginFile->Draw(n) : -1;
  }
  return -1;
}

}  // namespace krt
