// Embedded printing: the embed's frame, then the current view drawn black on the browser's print
// context at the embed's place, with the screen's state given back afterwards.
#include <algorithm>
#include <array>

#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_sink.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_state.h"
#include "engine/display/element_display.h"
#include "engine/display/paint_view.h"
#include "engine/display/text_steps.h"
#include "engine/display/view_record.h"
#include "engine/geometry/geometry_state.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/window_binding.h"
#include "plugin/plugin_calls.h"

namespace krt::plugin {

namespace p = platform;

namespace {

constexpr p::ColorRef kFrameColor = 0x8080F4;
constexpr int kPrintUpdate = 2;
// Entry 255 is the background and keeps its colour.
constexpr size_t kInkEntries = 255;

void DrawFrame(p::DcHandle dc, const p::Rect& r) {
  const p::PenHandle pen = p::CreatePen(p::PS_SOLID, 1, kFrameColor);
  const p::PenHandle old = p::SelectObject(dc, pen);
  p::MoveTo(dc, r.left, r.top);
  p::LineTo(dc, r.right, r.top);
  p::LineTo(dc, r.right, r.bottom);
  p::LineTo(dc, r.left, r.bottom);
  p::LineTo(dc, r.left, r.top);
  p::SelectObject(dc, old);
  p::DeleteObject(pen);
}

ViewRecord* CurrentView(InstanceRecord* r) {
  if (r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// What the print changes and gives back; nothing that owns memory is copied.
struct ScreenState {
  int32_t keep = 0;
  p::DcHandle dc;
  int32_t fixed = 0;
  double print_scale = 0;
  std::array<std::array<uint8_t, 3>, kInkEntries> drawing{}, master{};
  ColorTable alternate{};
  int32_t use_alternate = 0;
};

void Save(ScreenState& s, InstanceRecord* r, ViewRecord* v) {
  s.keep = Engine().display.DoubleBufferKeep;
  s.dc = v->Dc;
  s.fixed = v->FixedContext;
  s.print_scale = r->PrintScale;
  std::copy_n(r->Settings->ColorTables[kDrawingColors].begin(), kInkEntries, s.drawing.begin());
  std::copy_n(r->Settings->ColorTables[kMasterColors].begin(), kInkEntries, s.master.begin());
  s.alternate = r->Settings->AlternateColorTable;
  s.use_alternate = r->Settings->UseAlternateColors;
  v->SaveState(1);
}

void Restore(const ScreenState& s, InstanceRecord* r, ViewRecord* v) {
  v->RestoreState(1);
  std::copy(s.drawing.begin(), s.drawing.end(), r->Settings->ColorTables[kDrawingColors].begin());
  std::copy(s.master.begin(), s.master.end(), r->Settings->ColorTables[kMasterColors].begin());
  r->Settings->AlternateColorTable = s.alternate;
  r->Settings->UseAlternateColors = s.use_alternate;
  r->PrintScale = s.print_scale;
  v->Dc = s.dc;
  v->FixedContext = s.fixed;
  Engine().display.DoubleBufferKeep = s.keep;
}

// Every colour but the background (entry 255) becomes black: in the file's tables and in the
// alternate table, which the redraw puts in force over every file's own, references included.
void SetInkBlack(InstanceRecord* r) {
  FileSettings& settings = *r->Settings;
  settings.AlternateColorTable = settings.UseAlternateColors ? settings.AlternateColorTable
                                                             : settings.ColorTables[kMasterColors];
  settings.UseAlternateColors = 1;
  for (ColorTable* colours : {&settings.ColorTables[kDrawingColors], &settings.ColorTables[kMasterColors],
                              &settings.AlternateColorTable})
    for (size_t i = 0; i < kInkEntries; ++i) (*colours)[i] = {0, 0, 0};
}

}  // namespace

void NPP_Print(Npp instance, p::NpPrint* print) {
  if (!print || !instance) return;
  if (print->mode == p::NP_FULL) {
    print->full_print.plugin_printed = false;
    return;
  }
  auto* embed = static_cast<PluginInstance*>(instance->plugin_data);
  const p::DcHandle dc = p::DcHandle::From(p::GdiObject(print->embed_print.platform_print));
  if (!embed || !dc) return;
  const p::NpWindow& place = print->embed_print.window;
  const p::Rect rect{place.x, place.y, place.x + static_cast<int32_t>(place.width),
                     place.y + static_cast<int32_t>(place.height)};
  DrawFrame(dc, rect);

  const int index = embed->EngineInstance;
  InstanceRecord* r = index != 0 ? GetInstanceRecord(index) : nullptr;
  ViewRecord* v = r && r->Settings ? CurrentView(r) : nullptr;
  if (!v || v->PixelWidth <= 0 || place.width == 0) return;
  const double scale = static_cast<double>(place.width) / v->PixelWidth;

  ScreenState screen;
  Save(screen, r, v);
  SetViewDrawTarget(index, dc, rect, rect);
  v->XScale *= scale;
  v->YScale *= scale;
  v->PixelWidth = static_cast<int32_t>(v->PixelWidth * scale);
  v->PixelHeight = static_cast<int32_t>(v->PixelHeight * scale);
  r->PrintScale = scale;
  v->FixedContext = 1;
  v->Dc = dc;

  Engine().display.DoubleBufferKeep = 0;
  p::Point corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  p::LPtoDP(dc, corners, 2);
  // The screen's display list holds the elements in their screen colours: the print draws them
  // anew, past the list, which stays as it is for the screen.
  const int32_t list_mode = v->DisplayListMode;
  v->DisplayListMode = display_list_mode::kNone;
  RequestViewUpdate(index, kUpdateFullRedraw);
  const p::RegionHandle clip = p::CreateRectRgn(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
  p::SelectClipRgn(dc, clip);
  p::Point origin;
  p::SetWindowOrg(dc, -rect.left, -rect.top, &origin);
  SetInkBlack(r);
  // Pens made for the screen's colours must not be reused for the black ink.
  InvalidatePenCache();
  const p::Rect bounds{0, 0, rect.right - rect.left, rect.bottom - rect.top};
  // Drawn into the browser's context, not the screen's: the redraw neither replays nor records
  // the screen's display list, whose picture holds the screen's colours and scale.
  SetOutputMode(kOutputHostDc);
  // The print frames the page's picture on paper: its texts too small to read are the lines
  // the page shows, not glyphs the page never drew.
  text_steps::SetScreenTextsInHostContext(true);
  PaintView(index, dc, bounds, &bounds);
  text_steps::SetScreenTextsInHostContext(false);

  p::SetWindowOrg(dc, origin.x, origin.y);
  p::SelectClipRgn(dc, p::RegionHandle());
  p::DeleteObject(clip);
  v->DisplayListMode = list_mode;
  Restore(screen, r, v);
  SetOutputMode(kOutputScreen);
  InvalidatePenCache();
  RequestViewUpdate(index, kPrintUpdate);
}

}  // namespace krt::plugin
