// Drawing a drawing: the callbacks the kit's regenerator reports through (they draw into the
// view's context, record into its display list, or test segments for a locate), the display
// of a document into the current view, and the view block's mapping and operations.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_list.h"
#include "engine/display/view_record.h"
#include "engine/elements/builder_support.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/format_documents.h"
#include "engine/formats/kit_host_services.h"
#include "engine/geometry/geometry_state.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/tools/tool_engine.h"
#include "platform/dwgkit/regenerator.h"
#include "platform/gdi/gdi.h"

namespace krt {

namespace dk = platform::dwgkit;

namespace {

KitServicesState& Kit() { return Engine().core.kit; }

ViewRecord* ViewOf(const DwgDocument& d) { return builder::CurrentView(d.instance); }

dk::KitViewBlock KitBlock(const DwgViewBlock& v) {
  dk::KitViewBlock k;
  k.direction[0] = v.direction.x, k.direction[1] = v.direction.y, k.direction[2] = v.direction.z;
  k.target[0] = v.target.x, k.target[1] = v.target.y, k.target[2] = v.target.z;
  k.up[0] = v.up.x, k.up[1] = v.up.y, k.up[2] = v.up.z;
  k.centre[0] = v.centre.x, k.centre[1] = v.centre.y;
  k.width = v.width, k.height = v.height;
  return k;
}

dk::KitRect KitRectOf(const std::array<int32_t, 4>& r) { return {r[0], r[1], r[2], r[3]}; }

// The output height the callbacks flip y against.
int OutputHeight(const DwgDocument& d) { return d.output_rect[3]; }

platform::ColorRef PaletteColour(const DwgDocument& d, int c) {
  if (d.monochrome) c = 7;
  const uint32_t rgb = DwgPaletteEntry(std::clamp(c, 0, 255));
  return platform::RgbColor(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                            static_cast<uint8_t>(rgb));
}

DisplayList* Recording(const DwgDocument& d) {
  ViewRecord* v = ViewOf(d);
  if (!v || !v->Display || d.draw_mode == kDwgDrawLocate) return nullptr;
  return (v->GetDisplayListMode() & display_list_mode::kRecord) ? v->Display : nullptr;
}

platform::DcHandle DrawingDc(const DwgDocument& d) {
  ViewRecord* v = ViewOf(d);
  if (!v || d.draw_mode == kDwgDrawLocate) return {};
  if (v->Display && !(v->GetDisplayListMode() & display_list_mode::kDrawToDevice) &&
      (v->GetDisplayListMode() & display_list_mode::kRecord))
    return {};
  return v->Dc;
}

void SelectPenSlot(DwgDocument& d, int slot) {
  ViewRecord* v = ViewOf(d);
  d.pens.selected = slot;
  if (!v) return;
  const DwgPenSlot& s = d.pens.slots[static_cast<size_t>(slot)];
  for (platform::DcHandle dc : {v->Dc, v->SecondTarget}) {
    if (!dc) continue;
    platform::SelectObject(dc, s.pen);
    platform::SelectObject(dc, s.brush);
  }
}

void MoveToCallback(void*, int x, int y) {
  DwgDocument* d = CurrentDwgDocument();
  if (!d) return;
  const int h = OutputHeight(*d);
  if (d->draw_mode == kDwgDrawLocate) {
    d->pen_position = {x, h - y};
  } else {
    if (platform::DcHandle dc = DrawingDc(*d)) platform::MoveTo(dc, x, h - y);
    if (DisplayList* list = Recording(*d)) list->MoveTo(x, h - y);
  }
  d->last_point = {x, y};
}

void LineToCallback(void*, int x, int y) {
  DwgDocument* d = CurrentDwgDocument();
  if (!d) return;
  const int h = OutputHeight(*d);
  const std::array<int32_t, 2> previous = d->last_point;
  d->last_point = {x, y};
  if (previous[0] == x && previous[1] == y) {
    if (d->draw_mode == kDwgDrawLocate) return;
    // A point: one pixel in the pen's colour.
    platform::ColorRef c = d->draw_mode == kDwgDrawHighlight ? d->highlight_rgb : PaletteColour(*d, d->colour_index);
    if (platform::DcHandle dc = DrawingDc(*d)) platform::SetPixel(dc, x, h - y, c);
    if (DisplayList* list = Recording(*d)) {
      // The recording keeps it as a segment one pixel long, which its replay draws as one.
      list->MoveTo(x, h - y);
      list->LineTo(x + 1, h - y);
    }
    return;
  }
  if (d->draw_mode == kDwgDrawLocate) {
    d->TestLocateSegment(x, h - y);
    d->pen_position = {x, h - y};
    return;
  }
  if (platform::DcHandle dc = DrawingDc(*d)) {
    platform::LineTo(dc, x, h - y);
    platform::MoveTo(dc, x, h - y);
  }
  if (DisplayList* list = Recording(*d)) list->LineTo(x, h - y);
}

void PolygonCallback(void*, int first, int last, const int16_t* xy) {
  DwgDocument* d = CurrentDwgDocument();
  if (!d || !xy || last < first) return;
  const int h = OutputHeight(*d);
  const int n = std::min(last - first + 1, dk::kKitPolygonPoints);
  if (d->draw_mode == kDwgDrawLocate) {
    for (int i = 0; i < n; ++i) {
      const int px = xy[2 * (first + i)], py = h - xy[2 * (first + i) + 1];
      d->TestLocateSegment(px, py);
      d->pen_position = {px, py};
    }
    return;
  }
  platform::Point pts[dk::kKitPolygonPoints];
  int32_t flat[2 * dk::kKitPolygonPoints];
  for (int i = 0; i < n; ++i) {
    pts[i] = {xy[2 * (first + i)], h - xy[2 * (first + i) + 1]};
    flat[2 * i] = pts[i].x;
    flat[2 * i + 1] = pts[i].y;
  }
  if (platform::DcHandle dc = DrawingDc(*d)) platform::Polygon(dc, pts, n);
  if (DisplayList* list = Recording(*d)) list->RecordPolygon(flat, n);
}

void PenByColourCallback(void*, int c) {
  DwgDocument* d = CurrentDwgDocument();
  if (!d) return;
  d->SelectPenByColour(c);
}

void EntityColourWeightCallback(void*, const dk::KitEntityHeader& h) {
  DwgDocument* d = CurrentDwgDocument();
  if (!d || !d->loaded) return;
  const int width = std::max(0, LineWeightToDgnWeight(h.line_weight) - 8);
  d->pen_width = width;
  d->SelectPenByColour(d->colour_index);
  if (DisplayList* list = Recording(*d)) list->RecordWeight(width);
}

void BlockMarkerCallback(void*, const dk::KitEntityHeader& h) {
  DwgDocument* d = CurrentDwgDocument();
  if (!d) return;
  switch (h.type) {
    case dk::kTypeBlock: ++d->block_depth; return;
    case dk::kTypeEndBlock: --d->block_depth; return;
    case dk::kTypeSeqend:
    case dk::kTypeVertex: return;
    case dk::kTypeInsert: break;
    case dk::kTypeDimension: break;
    default:
      if (d->block_depth != 0) return;
  }
  d->BeginEntityMarker(h.handle, h.colour, h.line_weight, h.type, h.paper);
}

int AbortPollCallback(void*) {
  DwgDocument* d = CurrentDwgDocument();
  if (!d) return 0;
  return PollAbortInput(d->instance) != 0 ? kAbortPollStop : 0;
}

const dk::KitCallbacks kCallbacks = [] {
  dk::KitCallbacks c;
  c.move_to = MoveToCallback;
  c.line_to = LineToCallback;
  c.polygon = PolygonCallback;
  c.pen_by_colour = PenByColourCallback;
  c.entity_colour_weight = EntityColourWeightCallback;
  c.block_marker = BlockMarkerCallback;
  c.abort_poll = AbortPollCallback;
  return c;
}();

// The aspect of the window: the view grows in one direction, never shrinks.
void KeepAspect(DwgViewBlock* v, int w, int h) {
  if (w <= 0 || h <= 0 || !(v->width > 0)) return;
  const double a = static_cast<double>(h) / w;
  if (v->height / v->width >= a) v->width = v->height / a;
  else v->height = v->width * a;
}

}  // namespace

void InstallDwgDrawingCallbacks() { dk::RegisterKitCallbacks(&kCallbacks); }

// ---- Pens --------------------------------------------------------------------------------------

DwgPenCache::~DwgPenCache() { Release(); }

void DwgPenCache::Release() {
  for (DwgPenSlot& s : slots) {
    if (s.pen) platform::DeleteObject(s.pen);
    if (s.brush) platform::DeleteObject(s.brush);
    s = DwgPenSlot{};
  }
  next = kDwgFirstSharedPen;
  selected = -1;
}

void DwgDocument::ReleasePens() {
  // A pen still selected into a context cannot be deleted: the stock ones go back first.
  if (ViewRecord* v = ViewOf(*this); v && pens.selected >= 0) {
    for (platform::DcHandle dc : {v->Dc, v->SecondTarget}) {
      if (!dc) continue;
      platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
      platform::SelectObject(dc, platform::GetStockObject(platform::WHITE_BRUSH));
    }
  }
  pens.Release();
}

void DwgDocument::SelectPenByColour(int c) {
  colour_index = static_cast<int16_t>(monochrome ? 7 : c);
  if (draw_mode == kDwgDrawLocate) return;
  ViewRecord* v = ViewOf(*this);
  if (draw_mode == kDwgDrawHighlight) {
    if (v && highlight_pen) {
      for (platform::DcHandle dc : {v->Dc, v->SecondTarget})
        if (dc) platform::SelectObject(dc, highlight_pen);
    }
    return;
  }
  if (DisplayList* list = Recording(*this)) list->RecordColor(colour_index);
  if (!DrawingDc(*this)) return;
  const int ci = colour_index;
  int slot = -1;
  if (ci >= 0 && ci < kDwgFirstSharedPen) {
    slot = ci;
    DwgPenSlot& s = pens.slots[static_cast<size_t>(slot)];
    if (!s.pen) {
      s.pen = platform::CreatePen(platform::PS_SOLID, 0, PaletteColour(*this, ci));
      s.brush = platform::CreateSolidBrush(PaletteColour(*this, ci));
      s.colour = ci;
      s.width = 0;
    }
  } else {
    for (int i = kDwgFirstSharedPen; i < kDwgPenSlots; ++i) {
      const DwgPenSlot& s = pens.slots[static_cast<size_t>(i)];
      if (s.pen && s.colour == ci && s.width == pen_width) slot = i;
    }
    if (slot < 0) {
      slot = pens.next;
      pens.next = pens.next + 1 >= kDwgPenSlots ? kDwgFirstSharedPen : pens.next + 1;
      DwgPenSlot& s = pens.slots[static_cast<size_t>(slot)];
      if (s.pen) platform::DeleteObject(s.pen);
      if (s.brush) platform::DeleteObject(s.brush);
      s.pen = platform::CreatePen(platform::PS_SOLID, pen_width, PaletteColour(*this, ci));
      s.brush = platform::CreateSolidBrush(PaletteColour(*this, ci));
      s.colour = ci;
      s.width = pen_width;
    }
  }
  SelectPenSlot(*this, slot);
}

void DwgDocument::BeginEntityMarker(KitHandle handle, int colour, int, int type, int paper) {
  drawn_entity_handle = handle;
  drawn_colour = colour;
  drawn_paper = paper;
  entity_type = type;
  DisplayList* list = Recording(*this);
  if (!list) return;
  const int32_t words[2] = {static_cast<int32_t>(handle & 0xFFFFFFFFu), static_cast<int32_t>(handle >> 32)};
  list->BeginDwgEntity(words, paper);
}

int DwgDocument::TestLocateSegment(int x, int y) {
  int flag_index = entity_type == polyline_type && polyline_type != 0 ? kDwgLwPolylineFlag : entity_type;
  if (flag_index < 0 || flag_index >= kDwgLocateFlags || !locate_flags[static_cast<size_t>(flag_index)]) return -1;
  const double ax = pen_position[0], ay = pen_position[1];
  const double dx = x - ax, dy = y - ay;
  const double px = locate_point[0], py = locate_point[1];
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double distance = std::hypot(ax + t * dx - px, ay + t * dy - py);
  if (distance >= kDwgLocateReach) return 0;
  ++hit_count;
  if (hit_count >= wanted_hit && !found && drawn_entity_handle != previous_hit_handle) {
    found = 1;
    found_handle = drawn_entity_handle;
    found_colour = drawn_colour;
    entity_space = drawn_paper;
  }
  return 0;
}

// ---- Regeneration ------------------------------------------------------------------------------

int DwgDocument::RegenerateInto(const std::array<int32_t, 4>& rect, int what, uint32_t record) {
  if (!drawing) return -1;
  InstallDwgDrawingCallbacks();
  Kit().current_document = this;
  std::array<int32_t, 4> kept = output_rect;
  output_rect = rect;
  block_depth = 0;
  last_point = {INT32_MIN, INT32_MIN};
  dk::RegenRequest request;
  request.what = what;
  request.record = record;
  request.curve_factor = curve_factor;
  dk::RegenStats stats;
  ++regenerations;
  const int rc = dk::Regenerate(*drawing, KitBlock(view), KitRectOf(rect), request, &stats);
  output_rect = kept;
  last_regen_entities = stats.entities;
  if (stats.depth_cut && !depth_said) {
    depth_said = 1;
    HostShowError(instance, "Blocks nested deeper than 16 are not drawn");
  }
  for (const auto& [kind, count] : stats.not_drawn) {
    if (std::find(not_drawn_said.begin(), not_drawn_said.end(), kind) != not_drawn_said.end()) continue;
    not_drawn_said.push_back(kind);
    char text[160];
    std::snprintf(text, sizeof text, "%d %s entities are not drawn", count, kind.c_str());
    HostShowMessage(instance, text);
  }
  regenerated_view = view;
  return rc;
}

int DwgDocument::Display(AttachedFileNode* drawn) {
  if (file_name.empty()) return kDwgCannotOpen;
  Kit().current_document = this;
  SetCurrentDwgInstance(instance);
  (void)drawn;
  block_depth = 0;
  const int rc = loaded ? 0 : Load();
  if (rc != 0 && rc != kDwgAlreadyLoaded) {
    HostShowError(instance, "Bad Dwg File");
    if (instance_record) instance_record->LastError = rc;
    return kDwgNoDrawingToLocate;
  }
  if (is_reference && reference && !reference->DisplayFlag) return 0;
  if (!is_reference) RefreshScreenSize();
  ViewRecord* v = ViewOf(*this);
  if (v && v->Dc) platform::SetPolyFillMode(v->Dc, platform::WINDING);
  const bool direct = GetOutputMode() != kOutputScreen || direct_drawing || !v || !v->Display ||
                      !(v->GetDisplayListMode() & display_list_mode::kRecord);
  if (direct) {
    // Printing, a host context or a view without its recording: drawn straight into the context.
    const int kept_mode = v ? v->GetDisplayListMode() : 0;
    if (v) v->SetDisplayListMode(display_list_mode::kDrawToDevice);
    RegenerateInto(output_rect, model_shown ? dk::kRegenModel : dk::kRegenPaper, 0);
    if (v) v->SetDisplayListMode(GetOutputMode() != kOutputScreen ? 0 : kept_mode);
    ReleasePens();
    return 0;
  }
  // Recorded at the list's enlarged scale; the list's own end of recording draws it.
  DisplayList* list = v->Display;
  const double f = list->Factor() > 0 ? list->Factor() : 1.0;
  std::array<int32_t, 4> scaled = {0, 0, static_cast<int32_t>(output_rect[2] * f),
                                   static_cast<int32_t>(output_rect[3] * f)};
  saved_view = view;
  saved_window_rect = scaled;
  list->ResetSymbology();
  RegenerateInto(scaled, model_shown ? dk::kRegenModel : dk::kRegenPaper, 0);
  replay_view = view;
  ReleasePens();
  return 0;
}

int DwgDocument::RefreshScreenSize() {
  ViewRecord* v = ViewOf(*this);
  if (!v) return -1;
  // While the view records, its size is the recording's, enlarged by the list's factor.
  double f = 1.0;
  if (v->Display && v->MagnifiedRecording && v->Display->Factor() > 0) f = v->Display->Factor();
  int pw = v->PixelWidth > 0 ? v->PixelWidth : v->PixelRect[2] - v->PixelRect[0];
  int ph = v->PixelHeight > 0 ? v->PixelHeight : v->PixelRect[3] - v->PixelRect[1];
  int w = static_cast<int>(std::lround(pw / f)), h = static_cast<int>(std::lround(ph / f));
  platform::Rect client;
  if ((w <= 0 || h <= 0) && v->Window && platform::GetClientRect(v->Window, &client)) {
    w = client.right - client.left;
    h = client.bottom - client.top;
    if (!v->MagnifiedRecording && w > 0 && h > 0) {
      v->PixelRect[0] = v->PixelRect[1] = 0;
      v->PixelRect[2] = w;
      v->PixelRect[3] = h;
    }
  }
  // A view no resize has sized yet takes its window's size, as a resize would give it.
  if (!v->MagnifiedRecording && w > 0 && h > 0 && (v->PixelWidth <= 0 || v->PixelHeight <= 0)) {
    v->PixelWidth = w;
    v->PixelHeight = h;
  }
  if (w <= 0 || h <= 0) return -1;
  if (window_rect[2] == w && window_rect[3] == h && output_rect[2] == w && output_rect[3] == h) return 0;
  const int rc = SetScreenSize(0, 0, w, h);
  if (rc == 0 && v->Display && !v->MagnifiedRecording) v->ClearDisplayList();
  return rc;
}

int DwgDocument::SetScreenSize(int left, int top, int width, int height) {
  curve_factor = 1.0;
  if (!loaded) return -1;
  KitServicesState& k = Kit();
  k.screen_width = static_cast<int16_t>(width);
  k.screen_height = static_cast<int16_t>(height);
  window_rect = {left, top, width, height};
  k.output_rect = output_rect = {0, 0, width, height};
  KeepAspect(&view, width, height);
  k.view_width = view.width;
  k.view_height = view.height;
  return 0;
}

int DwgDocument::ScreenToDrawing(double x, double y, Point3d* p) const {
  if (!loaded || !drawing) {
    if (p) *p = {};
    return -1;
  }
  dk::Point3 q = dk::KitPixelToDrawing(KitBlock(view), KitRectOf(output_rect), x, output_rect[3] - y);
  if (p) *p = {q.x, q.y, q.z};
  return 0;
}

int DwgDocument::DrawingToScreen(const Point3d& p, double* x, double* y) const {
  if (!loaded || !drawing) return -1;
  double px = 0, py = 0;
  if (!dk::KitDrawingToPixel(KitBlock(view), KitRectOf(output_rect), {p.x, p.y, p.z}, &px, &py)) return -1;
  if (x) *x = px;
  if (y) *y = output_rect[3] - py;
  return 0;
}

int DwgDocument::Pan(int dx, int dy) {
  if (!loaded) return -1;
  const int w = output_rect[2] - output_rect[0], h = output_rect[3] - output_rect[1];
  if (w <= 0 || h <= 0) return -1;
  // The picture moves with the pointer: the view's middle moves the other way.
  view.centre.x -= dx * view.width / w;
  view.centre.y += dy * view.height / h;
  return 0;
}

void DwgDocument::ViewWindow(const DwgViewBlock& b, double range[6]) const {
  // The view's middle in drawing units (a plan view's axes).
  const double cx = b.target.x + b.centre.x, cy = b.target.y + b.centre.y;
  range[0] = cx - b.width / 2, range[1] = cy - b.height / 2, range[2] = b.target.z;
  range[3] = cx + b.width / 2, range[4] = cy + b.height / 2, range[5] = b.target.z;
}

int DwgDocument::Extents(double range[6]) {
  if (!drawing) return -1;
  if (!extents_known) {
    extents_known = dk::KitSpaceExtents(*drawing, model_shown ? dk::kRegenModel : dk::kRegenPaper,
                                        drawing_extents.data())
                        ? 1
                        : -1;
  }
  if (extents_known < 0) return -1;
  std::copy(drawing_extents.begin(), drawing_extents.end(), range);
  return 0;
}

void CentreOnPixelBox(const int p1[2], const int p2[2], int w, int h, DwgViewBlock* b) {
  if (w <= 0 || h <= 0) return;
  const int mx = (p1[0] + p2[0]) / 2, my = (p1[1] + p2[1]) / 2;
  const double dx = static_cast<double>(mx - w / 2) * b->width / w;
  const double dy = static_cast<double>(my - h / 2) * b->height / h;
  b->centre.x += dx;
  b->centre.y += dy;
}

void ZoomToPixelBox(const int p1[2], const int p2[2], int w, int h, DwgViewBlock* b) {
  if (w <= 0 || h <= 0 || !(b->width > 0)) return;
  double bw = std::fabs(static_cast<double>(p2[0] - p1[0])) * (b->width / w);
  double bh = std::fabs(static_cast<double>(p2[1] - p1[1])) * (b->height / h);
  const double a = b->height / b->width;
  if (bw <= 0 && bh <= 0) return;
  if (bw <= 0 || bh / bw < a) bh = bw * a;
  else bw = bh / a;
  b->width = bw;
  b->height = bh;
}

int DwgDocument::ShowRange(const double range[6], int) {
  if (!loaded) return -1;
  const int w = output_rect[2] - output_rect[0], h = output_rect[3] - output_rect[1];
  double lo[2] = {std::min(range[0], range[3]), std::min(range[1], range[4])};
  double hi[2] = {std::max(range[0], range[3]), std::max(range[1], range[4])};
  // Pixels y upwards: the mapping's own orientation.
  double ax = 0, ay = 0, bx = 0, by = 0;
  if (!dk::KitDrawingToPixel(KitBlock(view), KitRectOf(output_rect), {lo[0], lo[1], 0}, &ax, &ay) ||
      !dk::KitDrawingToPixel(KitBlock(view), KitRectOf(output_rect), {hi[0], hi[1], 0}, &bx, &by))
    return -1;
  auto px = [](double v) { return static_cast<int>(std::clamp(v, -32768.0, 32767.0)); };
  const int p1[2] = {px(ax), px(ay)}, p2[2] = {px(bx), px(by)};
  CentreOnPixelBox(p1, p2, w, h, &view);
  ZoomToPixelBox(p1, p2, w, h, &view);
  Kit().view_width = view.width;
  Kit().view_height = view.height;
  UpdateDisplayListValidity();
  return 0;
}

int DwgDocument::UpdateDisplayListValidity() {
  double now[6], recorded[6];
  ViewWindow(view, now);
  ViewWindow(saved_view, recorded);
  auto inside = [&](const double* a) {
    return a[0] >= recorded[0] && a[3] <= recorded[3] && a[1] >= recorded[1] && a[4] <= recorded[4];
  };
  bool discard = true;
  double extents[6];
  if (saved_view.width > 0 && (inside(now) || (Extents(extents) == 0 && inside(extents)))) discard = false;
  if (replay_view.width > 0 && view.width / replay_view.width < 0.025) discard = true;
  if (discard) {
    if (ViewRecord* v = ViewOf(*this); v && v->Display) v->ClearDisplayList();
  }
  return discard ? 1 : 0;
}

int DwgDocument::Fit() {
  if (!loaded) return -1;
  RefreshScreenSize();
  double range[6];
  if (Extents(range) != 0) return 0;
  const int w = output_rect[2] - output_rect[0], h = output_rect[3] - output_rect[1];
  double width = range[3] - range[0], height = range[4] - range[1];
  if (!(width > 0) && !(height > 0)) width = height = 1;
  // A small margin keeps the outermost lines inside the window.
  width = std::max(width, 1e-9) * 1.02;
  height = std::max(height, 1e-9) * 1.02;
  view.direction = {0, 0, 1};
  view.up = {0, 1, 0};
  view.centre = {(range[0] + range[3]) / 2 - view.target.x, (range[1] + range[4]) / 2 - view.target.y, 0};
  view.width = width;
  view.height = height;
  KeepAspect(&view, w, h);
  Kit().view_width = view.width;
  Kit().view_height = view.height;
  if (ViewRecord* v = ViewOf(*this); v && v->Display) v->ClearDisplayList();
  return 0;
}

// ---- The services the engine calls -------------------------------------------------------------

int GetDwgExtents(DwgDocument* document, double range[6]) {
  if (!document || !range) return -1;
  if (!document->loaded && document->drawing) document->Load();
  return document->Extents(range);
}

int FitDwgDocument(DwgDocument* document) {
  if (!document) return -1;
  if (!document->loaded && document->drawing) document->Load();
  return document->Fit();
}

int DwgDrawingToScreen(DwgDocument* document, const Point3d& point, double* x, double* y) {
  return document ? document->DrawingToScreen(point, x, y) : -1;
}

int DwgScreenToDrawing(DwgDocument* document, double pixel_x, double pixel_y, Point3d* point) {
  return document ? document->ScreenToDrawing(pixel_x, pixel_y, point) : -1;
}

int GetDwgViewRange(DwgDocument* document, double range[6]) {
  if (!document || !document->loaded || !range) return -1;
  document->ViewWindow(document->view, range);
  return 0;
}

int SetDwgViewRange(DwgDocument* document, const double range[6], int mode) {
  if (!document || !range) return -1;
  return document->ShowRange(range, mode);
}

int PanDwgView(DwgDocument* document, int dx, int dy) { return document ? document->Pan(dx, dy) : -1; }

int DwgReplayTransform(DwgDocument* document, int width, int height, double* sx, double* sy, double* ox,
                       double* oy) {
  if (!document || !document->loaded) return -1;
  const DwgViewBlock& b = document->saved_view;
  const DwgViewBlock& c = document->view;
  const double wb = document->saved_window_rect[2], hb = document->saved_window_rect[3];
  if (!(b.width > 0) || !(c.width > 0) || wb <= 0 || hb <= 0 || width <= 0 || height <= 0) return -1;
  const double bx = b.target.x + b.centre.x, by = b.target.y + b.centre.y;
  const double cx = c.target.x + c.centre.x, cy = c.target.y + c.centre.y;
  *sx = b.width / wb * width / c.width;
  *sy = b.height / hb * height / c.height;
  *ox = width / 2.0 + (bx - cx - b.width / 2) * width / c.width;
  *oy = height / 2.0 - (by - cy + b.height / 2) * height / c.height;
  return 0;
}

int CheckDwgScaleDrift(DwgDocument* document) {
  if (!document || !document->loaded || !(document->saved_view.width > 0)) return 0;
  double now[6], recorded[6];
  document->ViewWindow(document->view, now);
  document->ViewWindow(document->saved_view, recorded);
  const bool inside = now[0] >= recorded[0] && now[3] <= recorded[3] && now[1] >= recorded[1] && now[4] <= recorded[4];
  double extents[6];
  const bool all = document->Extents(extents) == 0 && extents[0] >= recorded[0] && extents[3] <= recorded[3] &&
                   extents[1] >= recorded[1] && extents[4] <= recorded[4];
  if (!inside && !all) return 1;
  return document->view.width / document->saved_view.width < 0.025 ? 1 : 0;
}

int DwgHitTestSegment(DwgDocument* document, int x1, int y1, int x2, int y2) {
  if (!document) return -1;
  const double dx = x2 - x1, dy = y2 - y1, px = document->locate_point[0], py = document->locate_point[1];
  const double l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((px - x1) * dx + (py - y1) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(x1 + t * dx - px, y1 + t * dy - py) < kDwgLocateReach ? 0 : -1;
}

}  // namespace krt
