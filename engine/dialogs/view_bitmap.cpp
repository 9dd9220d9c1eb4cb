// The current view drawn into a monochrome bitmap: the view is borrowed (save slot 1), scaled so
// that the window's client area fills the bitmap's width, and drawn white on black, so that every
// element comes out as ink (1 bits) whatever its colour. A fenced area is not drawn apart yet.
#include "engine/dialogs/view_bitmap.h"

#include <algorithm>
#include <array>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_state.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_record.h"
#include "engine/geometry/geometry_state.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/tools/fence_services.h"

namespace krt {
namespace {

// The bitmap's sides are kept to what 16-bit device coordinates express.
constexpr int32_t kMaxBitmapSide = 32767;
constexpr std::array<uint8_t, 3> kWhite = {255, 255, 255};
constexpr std::array<uint8_t, 3> kBlack = {0, 0, 0};
constexpr size_t kBackgroundEntry = 255;

ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// What the drawing changes and puts back afterwards.
struct Borrowed {
  std::array<ColorTable, 3> tables;
  ColorTable alternate;
  int32_t use_alternate = 0;
  uint32_t background = 0;
  int32_t draw = 0, keep = 0;
  platform::DcHandle dc, second;
  int32_t fixed = 0;
  int32_t no_display_list = 0;
};

void WhiteOnBlack(ColorTable& table) {
  table.fill(kWhite);
  table[kBackgroundEntry] = kBlack;
}

}  // namespace

PackedDib RenderViewToBitmap(int instance, int32_t width, int32_t height) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v || !r->Settings) return {};
  double fence[6];
  GetFenceBox(instance, fence);
  if (std::any_of(fence, fence + 6, [](double value) { return value != 0; })) {
    // Only the window's area is drawn so far, never the fenced one.
    ReportNotBuilt("RenderViewToBitmap of a fenced area");
    return {};
  }
  // The window's client area gives the proportions a missing side follows.
  const double window_width = v->PixelRect[2] - v->PixelRect[0];
  const double window_height = v->PixelRect[3] - v->PixelRect[1];
  if (window_width <= 0 || window_height <= 0) return {};
  const double aspect = window_width / window_height;
  if (height == 0)
    height = static_cast<int32_t>(width / aspect);
  else if (width == 0)
    width = static_cast<int32_t>(aspect * height);
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return {};

  FileSettings& s = *r->Settings;
  DisplayState& display = Engine().display;
  const Borrowed kept{s.ColorTables,
                      s.AlternateColorTable,
                      s.UseAlternateColors,
                      r->BackgroundColor,
                      display.DoubleBufferDraw,
                      display.DoubleBufferKeep,
                      v->Dc,
                      v->SecondTarget,
                      v->FixedContext,
                      r->NoDisplayList};
  // A drawing's own screen size is not reachable yet.
  if (r->MasterKind == kKindDwg) ReportNotBuilt("DwgDocument::SetScreenSize");
  v->SaveState(1);
  // The view's recorded picture stays the window's.
  r->NoDisplayList = 1;
  v->Flags1 &= ~view_flag::kGrid;
  const double d = width / window_width;
  v->XScale *= d;
  v->YScale *= d;
  v->PixelWidth = static_cast<int32_t>(v->PixelWidth * d);
  v->PixelHeight = static_cast<int32_t>(v->PixelHeight * d);
  v->PixelRect[0] = v->PixelRect[1] = 0;
  v->PixelRect[2] = static_cast<int32_t>(window_width * d);
  v->PixelRect[3] = static_cast<int32_t>(window_height * d);

  platform::DcHandle memory = platform::CreateCompatibleDC(platform::DcHandle());
  platform::BitmapHandle bitmap = platform::CreateBitmap(width, height, 1, 1);
  PackedDib dib;
  if (memory && bitmap) {
    const platform::BitmapHandle old = platform::SelectObject(memory, bitmap);
    for (ColorTable& table : s.ColorTables) WhiteOnBlack(table);
    // The alternate table wins over a file's own table too.
    WhiteOnBlack(s.AlternateColorTable);
    s.UseAlternateColors = 1;
    r->BackgroundColor = platform::RgbColor(0, 0, 0);
    display.DoubleBufferDraw = 0;
    display.DoubleBufferKeep = 0;
    v->Dc = memory;
    v->SecondTarget = platform::DcHandle();
    v->FixedContext = 1;
    SetOutputMode(kOutputHostDc);
    RequestViewUpdate(instance, kUpdateFullRedraw);
    const platform::Rect bounds{0, 0, width, height};
    FillViewBackground(instance, memory, bounds);
    PaintView(instance, memory, bounds, &bounds);
    SetOutputMode(kOutputScreen);
    platform::SelectObject(memory, old);
    dib = CreateDibFromBitmap(bitmap, 0, 1, platform::PaletteHandle());
  }
  if (bitmap) platform::DeleteObject(bitmap);
  if (memory) platform::DeleteDC(memory);

  s.ColorTables = kept.tables;
  s.AlternateColorTable = kept.alternate;
  s.UseAlternateColors = kept.use_alternate;
  r->BackgroundColor = kept.background;
  r->NoDisplayList = kept.no_display_list;
  display.DoubleBufferDraw = kept.draw;
  display.DoubleBufferKeep = kept.keep;
  v->RestoreState(1);
  v->Dc = kept.dc;
  v->SecondTarget = kept.second;
  v->FixedContext = kept.fixed;
  // The view's picture was drawn at the bitmap's scale: the next paint draws it afresh.
  FreeBackBuffer(instance);
  RequestViewUpdate(instance, kUpdateFullRedraw);
  return dib;
}

}  // namespace krt
