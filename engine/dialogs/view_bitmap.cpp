// The current view drawn into a monochrome bitmap: the view is borrowed (save slot 1), scaled so
// that the window's client area fills the bitmap's width, and drawn white on black, so that every
// element comes out as ink (1 bits) whatever its colour. With a fence only the fenced area is
// drawn, its corner on the bitmap's.
#include "engine/dialogs/view_bitmap.h"

#include <algorithm>
#include <array>
#include <limits>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/dialogs/print_job.h"
#include "engine/core/result_codes.h"
#include "engine/display/device_points.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/segment_batch.h"
#include "engine/display/display_state.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_record.h"
#include "engine/core/attached_files.h"
#include "engine/formats/format_documents.h"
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
  // The window's client area, or the fence's box in it, gives the area drawn and the
  // proportions a missing side follows.
  const double window_width = v->PixelRect[2] - v->PixelRect[0];
  const double window_height = v->PixelRect[3] - v->PixelRect[1];
  if (window_width <= 0 || window_height <= 0) return {};
  double area[4] = {0, 0, window_width, window_height};
  FencePixelBox(instance, *v, area);
  const double area_width = area[2] - area[0], area_height = area[3] - area[1];
  if (area_width <= 0 || area_height <= 0) return {};
  const double aspect = area_width / area_height;
  if (height == 0)
    height = static_cast<int32_t>(width / aspect);
  else if (width == 0)
    width = static_cast<int32_t>(aspect * height);
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return {};

  FileSettings& s = *r->Settings;
  DisplayState& display = Engine().display;
  // Every element is drawn white on black: paper's colour rules would turn it black.
  UserOptions& options = Engine().dialogs.options;
  const bool black = options.Monochrome, white_as_black = options.PrintWhiteAsBlack,
             dark_yellow = options.PrintDarkYellow;
  options.Monochrome = options.PrintWhiteAsBlack = options.PrintDarkYellow = false;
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
  // A drawing keeps its own view: it is put aside and sized for the bitmap.
  DwgDocument* drawing = r->MasterKind == kKindDwg && r->AttachedFiles ? r->AttachedFiles->Dwg : nullptr;
  if (drawing) {
    SaveDwgViewState(drawing);
    SetDwgScreenSize(drawing, 0, 0, width, height);
  }
  v->SaveState(1);
  // The view's recorded picture stays the window's.
  r->NoDisplayList = 1;
  v->Flags1 &= ~view_flag::kGrid;
  const double d = width / area_width;
  // The area's corner lands on the bitmap's through the output offset.
  const int32_t offset_x = r->PlotOffsetX, offset_y = r->PlotOffsetY;
  r->PlotOffsetX = static_cast<int32_t>(-area[0] * d);
  r->PlotOffsetY = static_cast<int32_t>(-area[1] * d);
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

  options.Monochrome = black;
  options.PrintWhiteAsBlack = white_as_black;
  options.PrintDarkYellow = dark_yellow;
  s.ColorTables = kept.tables;
  s.AlternateColorTable = kept.alternate;
  s.UseAlternateColors = kept.use_alternate;
  r->BackgroundColor = kept.background;
  r->NoDisplayList = kept.no_display_list;
  r->PlotOffsetX = offset_x;
  r->PlotOffsetY = offset_y;
  display.DoubleBufferDraw = kept.draw;
  display.DoubleBufferKeep = kept.keep;
  v->RestoreState(1);
  v->Dc = kept.dc;
  v->SecondTarget = kept.second;
  v->FixedContext = kept.fixed;
  if (drawing) RestoreDwgViewState(drawing);
  // The view's picture was drawn at the bitmap's scale: the next paint draws it afresh.
  FreeBackBuffer(instance);
  RequestViewUpdate(instance, kUpdateFullRedraw);
  return dib;
}

int StoreColorTableEntry(int instance, int index, uint32_t rgb) {
  if (index < 0 || index >= kColorEntries) return -1;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return -1;
  FileSettings& s = *r->Settings;
  const std::array<uint8_t, 3> entry = {platform::RedOf(rgb), platform::GreenOf(rgb), platform::BlueOf(rgb)};
  s.ColorTables[kDrawingColors][static_cast<size_t>(index)] = entry;
  s.ColorTables[kUserColors][static_cast<size_t>(index)] = entry;
  s.ColorTableChanged = 1;
  if (index == static_cast<int>(kBackgroundEntry)) r->BackgroundColor = platform::RgbColor(entry[0], entry[1], entry[2]);
  s.ColorTables[kMasterColors] = s.ColorTables[kDrawingColors];
  return 0;
}

int GetProjectedRange(int instance, const Point3d* points, int count, double range[6]) {
  constexpr double kHighest = std::numeric_limits<int32_t>::max(), kLowest = std::numeric_limits<int32_t>::min();
  range[0] = range[1] = kHighest;
  range[3] = range[4] = kLowest;
  range[2] = range[5] = 0;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return -1;
  DwgDocument* drawing = r->MasterKind == kKindDwg && r->AttachedFiles ? r->AttachedFiles->Dwg : nullptr;
  for (int i = 0; points && i < count; ++i) {
    double px[2] = {0, 0};
    if (drawing)
      DwgDrawingToScreen(drawing, points[i], &px[0], &px[1]);
    else if (ProjectDesignPoint(instance, points[i], px, 0, 0) == kNoInstance)
      return -1;
    for (int k = 0; k < 2; ++k) {
      range[k] = i == 0 ? px[k] : std::min(range[k], px[k]);
      range[3 + k] = i == 0 ? px[k] : std::max(range[3 + k], px[k]);
    }
  }
  return 0;
}

// Runs that continue one another are joined, as long as the batch has room.
void DrawSegmentBatched(int x1, int y1, int x2, int y2) {
  SegmentBatch& b = Engine().dialogs.segment_batch;
  const platform::Point start{x1, y1}, end{x2, y2};
  if (b.Count > 0 && b.Count < kSegmentBatchPoints && b.Points[b.Count - 1] == start) {
    if (!(end == start)) b.Points[b.Count++] = end;
    return;
  }
  FlushSegmentBatch();
  b.Points[0] = start;
  b.Points[1] = end;
  b.Count = 2;
}
// Draws the batch as a move and a line, or as one polyline of all its points.
void FlushSegmentBatch() {
  SegmentBatch& b = Engine().dialogs.segment_batch;
  if (b.Count >= 2 && b.Dc) {
    if (b.Count == 2) {
      platform::MoveTo(b.Dc, b.Points[0].x, b.Points[0].y);
      platform::LineTo(b.Dc, b.Points[1].x, b.Points[1].y);
    } else {
      platform::Polyline(b.Dc, b.Points.data(), b.Count);
    }
  }
  b.Count = 0;
}
// Points the collector at a new context.
void SetSegmentBatchDc(platform::DcHandle dc) {
  SegmentBatch& b = Engine().dialogs.segment_batch;
  b.Count = 0;
  b.Dc = dc;
}

}  // namespace krt
