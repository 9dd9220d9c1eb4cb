/*
 * Draws element chains in the open views that show a file, and looks after the pens and the
 * collected tool points that go with it. A collecting call first fills the shared list
 * Engine().tools.FileViews; the view-drawing functions then walk that list, make each entry the
 * current view of its instance and draw there, so they reach whatever was collected last. On the
 * screen a lasting draw goes to the window and again to the back buffer, while dynamic draws use
 * exclusive-or on the window alone. Pens come from SelectElementPen, which settles the colour for
 * the device and releases the view's previous pen.
 */
#include "engine/core/dgn_format.h"
#include "engine/display/element_display.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/display_list.h"
#include "engine/display/element_renderer.h"
#include "engine/display/paint_view.h"
#include "engine/display/primitive_sink.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/v8_file.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/geometry/line_output.h"
#include "engine/tools/data_points.h"
#include "engine/tools/tool_services.h"
#include "platform/gdi/gdi.h"

namespace krt {
namespace {

// Tested as a bit of the output mode: when it is set, ResolvePenColor applies the print options in
// place of the white-on-white rule.
constexpr int kPrintModeBit = 2;
constexpr int kMarkerColor = 15;
// Half the length of each stroke, so the cross spans 60 pixels whatever the view's scale.
constexpr double kMarkerHalfPixels = 30;
// Only a resolution strictly above this scales the pens: at 120 dpi the factor stays 1, at 300 dpi
// it is 300 / 96 = 3.125.
constexpr int kHighDpiThreshold = 120;

DisplayState& Display() { return Engine().display; }

// Null for a null record, a view number outside the slots or a slot that holds no view, so callers
// test the result and not the number. The record keeps ownership.
ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

bool OnScreen() { return GetOutputMode() == kOutputScreen; }

// The open views of the file, each kept with the instance and slot it belongs to.
void ListViews(int instance_filter, const char* file_name) {
  // The one list is replaced as a whole: collecting for a file drops the views collected before.
  auto& list = Engine().tools.FileViews;
  list.clear();
  // Two passes: this call passes no array and only its count is used, to size the vector that the
  // second call fills.
  std::vector<ViewRecord*> views(static_cast<size_t>(CollectOpenViews(instance_filter, file_name, nullptr, nullptr)));
  int count = 0;
  CollectOpenViews(instance_filter, file_name, views.data(), &count);
  // The list has room for a fixed number of views; those past it are not drawn into.
  for (int i = 0; i < count && i < static_cast<int>(views.size()) && i < kFileViewListSize; ++i) {
    ViewRecord* v = views[static_cast<size_t>(i)];
    list.push_back({v->Instance, v->Number, v});
  }
}

// Walks a copy of the list: a host callback that closes a view or an instance during the draw
// leaves its entry behind, and the entry is then skipped instead of followed. Each instance gets
// its current view back, and the instance current before the walk is current after it.
template <typename Draw>
void ForEachListedView(Draw draw) {
  const std::vector<ListedView> list = Engine().tools.FileViews;
  const int current = CurrentInstanceIndex();
  for (const auto& entry : list) {
    InstanceRecord* r = GetInstanceRecord(entry.instance);
    // The stored pointer is only compared with what the slot holds now; it is followed after the
    // two match.
    if (!r || r->Views[static_cast<size_t>(entry.slot)].get() != entry.view) continue;
    const int saved = r->CurrentView;
    // The draw functions work on the instance's current view, so the slot has to be made current
    // before the call.
    r->CurrentView = entry.slot;
    draw(r, entry.view);
    // Looked up again because the draw may have removed the instance, and r would then point at
    // nothing.
    if (InstanceRecord* after = GetInstanceRecord(entry.instance)) after->CurrentView = saved;
  }
  // A lookup also makes the instance current, so this call matters although its result is dropped.
  GetInstanceRecord(current);
}

// Draws with the raster operation given, then puts the context's own back.
void DrawWithRop(InstanceRecord* r, ViewRecord* v, ElementChain* node, const DisplayParams* p, int rop) {
  if (!v->Dc) return;
  const int old = platform::SetROP2(v->Dc, rop);
  DrawElementInCurrentView(r->Index, node, p);
  platform::SetROP2(v->Dc, old);
}

// The same drawing into the view's back buffer, which the next repaint shows.
void DrawIntoBackBuffer(InstanceRecord* r, ViewRecord* v, ElementChain* node, const DisplayParams* p) {
  if (!OnScreen() || !v->BackBufferContext) return;
  const platform::DcHandle window = v->Dc;
  // The pen is released on both sides of the swap, so that none made for one context stays in use
  // while v->Dc names the other.
  ReleaseViewPen(r->Index);
  v->Dc = v->BackBufferContext;
  DrawWithRop(r, v, node, p, platform::R2_COPYPEN);
  ReleaseViewPen(r->Index);
  v->Dc = window;
}

// With held set, v->Dc is used as the caller left it, raster operation included; otherwise each
// context is acquired around the window draw and the raster operation is set to plain copying.
void DrawInListedViews(ElementChain* node, const DisplayParams* given, bool held) {
  DisplayParams p = given ? *given : DisplayParams{};
  if (p.Flags & display_flag::kHighlight) p.Rgb = Display().highlight_color;
  ForEachListedView([&](InstanceRecord* r, ViewRecord* v) {
    const uint32_t flags = v->Flags1;
    if (p.Flags & display_flag::kLevelSymbologyOff) v->Flags1 &= ~view_flag::kLevelSymbology;
    if (held) {
      DrawElementInCurrentView(r->Index, node, &p);
      if (OnScreen() && v->BackBufferContext) {
        const platform::DcHandle window = v->Dc;
        v->Dc = v->BackBufferContext;
        DrawElementInCurrentView(r->Index, node, &p);
        ReleaseViewPen(r->Index);
        v->Dc = window;
      }
    } else {
      AcquireViewDC(r);
      DrawWithRop(r, v, node, &p, platform::R2_COPYPEN);
      ReleaseViewDC(r);
      DrawIntoBackBuffer(r, v, node, &p);
    }
    // Puts back the level symbology bit alone, so other bits of Flags1 that changed during the
    // draw keep their new values.
    v->Flags1 = (v->Flags1 & ~view_flag::kLevelSymbology) | (flags & view_flag::kLevelSymbology);
  });
}

// An exclusive-or draw in each window; the back buffer keeps the picture without it.
void XorInListedViews(ElementChain* node, const DisplayParams* p) {
  // The same chain drawn twice with the same params restores the pixels, which is what the show
  // and hide pair builds on.
  ForEachListedView([&](InstanceRecord* r, ViewRecord* v) {
    AcquireViewDC(r);
    DrawWithRop(r, v, node, p, platform::R2_XORPEN);
    ReleaseViewDC(r);
  });
}

const DisplayParams& OwnColour() {
  static const DisplayParams p{display_flag::kOwnColor};
  return p;
}

// The sum of the three channel differences, red in the low byte: 0 for equal colours, at most 765.
// For 250, 250, 250 against white it gives 15, which a limit of 30 still counts as white.
int ChannelDistance(uint32_t c, int r, int g, int b) {
  return std::abs(static_cast<int>(c & 0xFF) - r) + std::abs(static_cast<int>((c >> 8) & 0xFF) - g) +
         std::abs(static_cast<int>((c >> 16) & 0xFF) - b);
}

uint32_t Rgb(int r, int g, int b) { return platform::RgbColor(r, g, b); }

// Used only for pens made under Windows 9x, where the lengths from PenDashArray are not applied.
// An unknown style is solid.
uint32_t GdiStyleOf(int style) {
  switch (style) {
    case 1: case 5: return platform::PS_DOT;
    case 2: case 3: return platform::PS_DASH;
    case 4: case 7: return platform::PS_DASHDOT;
    case 6: return platform::PS_DASHDOTDOT;
    default: return platform::PS_SOLID;
  }
}

// The colour the params ask for, before any rule of the device changes it.
uint32_t BaseColor(const InstanceRecord* r, const DisplayParams& p) {
  // The highlight flag wins over an explicit Rgb, and that over the colour index. With neither
  // flag and no settings the colour stays black.
  uint32_t c = 0;
  if (p.Flags & display_flag::kHighlight) {
    c = Engine().dialogs.options.HighlightColor;
  } else if (p.Flags & display_flag::kUseRgb) {
    c = p.Rgb;
  } else if (r && r->Settings) {
    // The cast wraps the index into 0 to 255: 256 reads entry 0 and -1 reads entry 255.
    const auto& entry = r->Settings->ColorTables[kDrawingColors][static_cast<uint8_t>(p.ColorIndex)];
    c = Rgb(entry[0], entry[1], entry[2]);
  }
  // Without the top byte, the distance tests and the exclusive-or in ResolvePenColor work on the
  // three channels alone.
  return c & 0x00FFFFFF;
}

}  // namespace

// Returns the number of views collected. An unknown instance empties the list, so a draw that
// follows reaches no view instead of those of an earlier file.
int CollectFileViews(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) {
    Engine().tools.FileViews.clear();
    return 0;
  }
  // Without a file name only this instance's own views show it.
  if (r->MasterFileName[0]) {
    ListViews(0, r->MasterFileName);
  } else {
    ListViews(instance, nullptr);
  }
  // Collecting may leave another instance current; this lookup makes the given one current again.
  GetInstanceRecord(instance);
  return static_cast<int>(Engine().tools.FileViews.size());
}

void CollectViewsOfFile(const char* file_name) { ListViews(0, file_name); }

// Collects nothing itself: the caller fills the list first. Null params stand for the defaults,
// colour index 0 without flags.
void DrawElementInViews(ElementChain* node, const DisplayParams* params) {
  DrawInListedViews(node, params, false);
}

void DrawElementNormal(ElementChain* node) { DrawElementInViews(node, &OwnColour()); }

void DrawElementIgnoringLevelSymbology(ElementChain* node) {
  const DisplayParams p{display_flag::kOwnColor | display_flag::kLevelSymbologyOff};
  DrawElementInViews(node, &p);
}

// The caller must already hold the contexts of the listed views, as none is acquired or released
// here.
void DrawElementInHeldDCs(ElementChain* node, const DisplayParams* params) {
  DrawInListedViews(node, params, true);
}

void EraseElementInViews(ElementChain* node) {
  if (!node) return;
  // Background paint removes the element whatever its dynamic state. Were the flag left set, a
  // later hide would draw it with exclusive-or and make it visible again.
  node->Flags &= static_cast<uint16_t>(~chain_flag::kShownDynamic);
  ForEachListedView([&](InstanceRecord* r, ViewRecord* v) {
    DisplayParams p;
    // Without kErase, ResolvePenColor would turn the white pen of a white background black, and
    // the erase would draw the element in black.
    p.Flags = display_flag::kUseRgb | display_flag::kErase;
    // Taken from each view's own instance, since instances showing the same file can have
    // different backgrounds.
    p.Rgb = r->BackgroundColor;
    AcquireViewDC(r);
    DrawWithRop(r, v, node, &p, platform::R2_COPYPEN);
    ReleaseViewDC(r);
    DrawIntoBackBuffer(r, v, node, &p);
  });
}

// The flag keeps the exclusive-or draws in pairs: a second show in a row would take the element
// off the screen, so it does nothing. The result is 0 in either case.
int ShowDynamicElementWith(ElementChain* node, const DisplayParams* params) {
  if (!node || (node->Flags & (chain_flag::kShownDynamic | chain_flag::kNeverDynamic))) return 0;
  node->Flags |= chain_flag::kShownDynamic;
  XorInListedViews(node, params);
  return 0;
}

int ShowDynamicElement(ElementChain* node) { return ShowDynamicElementWith(node, &OwnColour()); }

int HideDynamicElementWith(ElementChain* node, const DisplayParams* params) {
  if (!node) return 0;
  // A head without a buffer has no element to remove; it gets its buffer here and only the flag is
  // reset.
  if (!BufferWords(node)) {
    AppendChainLink(node);  // the head's buffer of 2,800 bytes
    node->Flags &= static_cast<uint16_t>(~chain_flag::kShownDynamic);
    return 0;
  }
  if (!(node->Flags & chain_flag::kShownDynamic)) return 0;
  node->Flags &= static_cast<uint16_t>(~chain_flag::kShownDynamic);
  // The flag is already cleared at this point, but nothing is drawn, because
  // ShowDynamicElementWith draws no element marked this way.
  if (node->Flags & chain_flag::kNeverDynamic) return 0;
  XorInListedViews(node, params);
  return 0;
}

int HideDynamicElement(ElementChain* node) { return HideDynamicElementWith(node, &OwnColour()); }

// Toggles the element without touching kShownDynamic, so the caller has to pair the calls itself:
// the second one removes what the first one drew.
void XorDrawElementInViews(ElementChain* node) {
  if (!node || (node->Flags & chain_flag::kNeverDynamic)) return;
  XorInListedViews(node, &OwnColour());
}

void EraseFence(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->FenceChain || !BufferWords(r->FenceChain) || !r->FenceShown) return;
  CollectFileViews(instance);
  EraseElementInViews(r->FenceChain);
  // The fence was erased in the views of every listed instance, so each of them is marked, not
  // just the given one.
  for (const auto& entry : std::vector<ListedView>(Engine().tools.FileViews))
    if (InstanceRecord* owner = GetInstanceRecord(entry.instance)) owner->FenceShown = 0;
  GetInstanceRecord(instance);
}

// Draws nothing without an instance, a current view, a renderer or a chain of at least one link.
// Once the recorded projection is switched on, each way out has to put the previous setting back.
void DrawElementInCurrentView(int instance, ElementChain* node, const DisplayParams* params) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!r || !v || !node || !r->Renderer || node->Count < 1) return;
  const bool recorded = v->DisplayListState == 2 && v->Display;
  // A draw nested in another (the components of a styled element) leaves the projection as the
  // outer draw set it.
  const int previous = recorded ? v->Display->GetUseRecordedProjection() : 0;
  if (recorded) v->Display->SetUseRecordedProjection(1);
  int kind = r->MasterKind;
  // For a master kind numbered above kKindDgn3d the chain's own kind decides how it is drawn.
  if (kind > kKindDgn3d) kind = ChainFileKind(*node);
  DisplayParams p = params ? *params : DisplayParams{};
  if (kind == kKindV8_2d || kind == kKindV8_3d) {
    // A V8 design draws its own records.
    V8File* v8 = node->V8 ? node->V8 : node->Node ? node->Node->V8 : nullptr;
    // The chain's own V8 file is preferred, then that of the attached file it belongs to; with
    // neither, nothing is drawn.
    if (v8) v8->DrawChain(node, &p);
    if (recorded) v->Display->SetUseRecordedProjection(previous);
    return;
  }
    const uint16_t* head = LinkElement(node);
  // DrawFilledCell takes the whole chain from its header, so cells return before the loop over the
  // links, which would draw the components a second time.
  if (head && ElementType(head[0]) == element_type::kCellHeader) {
    // A cell draws its fills first, holes cut out, then its outlines.
    r->Renderer->DrawFilledCell(kind, node, r->LevelDisplay.data(), &p, 1);
    if (recorded) v->Display->SetUseRecordedProjection(previous);
    return;
  }
  ElementChain* link = node;
  // Bounded by the head's count as well as by the links, whichever ends first.
  for (int n = 0; n < node->Count && link; ++n, link = link->Next) {
    const uint16_t* e = LinkElement(link);
    if (!e) break;
    // A DWG entity ends the walk: neither it nor the links after it are drawn here.
    if ((e[0] >> 8) == element_type::kDwgEntity) break;
    // The chain's head goes along with each element, not the link that holds it.
    r->Renderer->DrawElement(ViewOfWords(e), &p, kind, node);
  }
  if (recorded) v->Display->SetUseRecordedProjection(previous);
}

// Mode 1 stores the point and draws the cross there. Any other mode draws it again at the stored
// point, which removes it, and ignores the point passed in; mode 0 does nothing when no marker is
// shown.
void DrawLocateMarker(int instance, int mode, const Point3d& point) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return;
  FileSettings& s = *r->Settings;
  if (!s.LocateMarkerShown && mode == 0) return;
  if (mode == 1) {
    s.LocateMarkerPoint = point;
    s.LocateMarkerShown = 1;
  } else {
    s.LocateMarkerShown = 0;
  }
  const Point3d at = s.LocateMarkerPoint;
  const int kind = r->MasterKind;
  CollectViewsOfFile(r->MasterFileName);
  ForEachListedView([&](InstanceRecord* owner, ViewRecord* v) {
    // A view not placed yet has no scale to size the cross by.
    if (v->XScale == 0 || !IsDgnKind(kind)) return;
    AcquireViewDC(owner);
    // R2_NOT inverts the pixels under the cross whatever the pen's colour, so the same strokes
    // drawn a second time restore the picture.
    const int old = v->Dc ? platform::SetROP2(v->Dc, platform::R2_NOT) : 0;
    DisplayParams p;
    p.ColorIndex = kMarkerColor;
    SelectElementPen(owner, &p, 0, 0);
    // XScale is in pixels per design unit: at 0.5 the half length is 30 / 0.5 = 60 units, which is
    // 30 pixels again.
    const double h = kMarkerHalfPixels / v->XScale;
    const RotationMatrix& m = v->Rotation;
    const double offsets[2][2][2] = {{{-h, 0}, {h, 0}}, {{0, -h}, {0, h}}};
    for (const auto& stroke : offsets) {
      Point3d ends[2];
      for (int k = 0; k < 2; ++k) {
        // Turned back by the view's rotation, the cross stands upright on the screen.
        const double dx = stroke[k][0], dy = stroke[k][1];
        // Rows 0 and 1 of the matrix serve as columns, since the inverse of a rotation is its
        // transpose. With row 0 equal to (0, 1, 0), a stroke end at dx = 60 lands 60 units along
        // the design's y.
        ends[k] = {at.x + m.at(0, 0) * dx + m.at(1, 0) * dy, at.y + m.at(0, 1) * dx + m.at(1, 1) * dy,
                   at.z + (kind == kKindDgn3d ? m.at(0, 2) * dx + m.at(1, 2) * dy : 0)};
      }
      GetCurrentSegment().Start = ends[0];
      GetCurrentSegment().End = ends[1];
      if (kind == kKindDgn3d) {
        DrawCurrentSegment3d(owner->Index);
      } else {
        DrawCurrentSegment(owner->Index);
      }
    }
    if (v->Dc) platform::SetROP2(v->Dc, old);
    ReleaseViewDC(owner);
  });
}

// ---- Tool points ---------------------------------------------------------------------------

int AddToolPoint(int instance, int pixel_x, int pixel_y) {
  DisplayState& d = Display();
  InstanceRecord* r = GetInstanceRecord(instance);
  // A full list refuses the point with -1 and leaves the count as it was.
  if (!r || d.tool_point_count >= kToolPoints) return -1;
  const int n = d.tool_point_count;
  d.tool_points[static_cast<size_t>(n)].pixel_x = pixel_x;
  d.tool_points[static_cast<size_t>(n)].pixel_y = pixel_y;
  int y = pixel_y;
  const double ratio = r->FixedRatio;
  // The second point is held to the fixed ratio of width to height, measured from the first. From
  // (100, 300) with ratio 2, a click at x 200 gives y = 300 - 100 / 2 = 250. The stored pixel pair
  // keeps the y passed in; only the design point follows the ratio.
  if (n == 1 && ratio != 0 && ratio != 1) {
    const auto& first = d.tool_points[0];
    y = static_cast<int>(first.pixel_y - (pixel_x - first.pixel_x) / ratio);
  }
  SetCursorPointFromPixel(r, pixel_x, y);
  // SetCursorPointFromPixel leaves its result in the instance's cursor point, so it has to run
  // before this copy.
  d.tool_points[static_cast<size_t>(n)].design = {r->CursorPoint[0], r->CursorPoint[1], r->CursorPoint[2]};
  ++d.tool_point_count;
  CollectViewsOfFile(r->MasterFileName);
  GetInstanceRecord(instance);
  return 0;
}

// Unless unconstrained is set, the new point is moved vertically onto one of the two lines of
// slope ratio and -ratio through the first tool point, which must therefore exist already.
int AddConstrainedToolPoint(int instance, int pixel_x, int pixel_y, double ratio, int unconstrained) {
  DisplayState& d = Display();
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || d.tool_point_count >= kToolPoints) return -1;
  SetCursorPointFromPixel(r, pixel_x, pixel_y);
  if (!unconstrained) {
    const Point3d& first = d.tool_points[0].design;
    // With the first point at (10, 20), ratio 0.5 and the cursor at (30, 27), dist is 10 and the
    // candidates are y 30 and y 10; 30 is nearer. A tie takes the lower line. The instance's
    // cursor point itself is moved.
    const double dist = ratio * (r->CursorPoint[0] - first.x);
    const double up = first.y + dist, down = first.y - dist;
    const double y = r->CursorPoint[1];
    r->CursorPoint[1] = std::fabs(up - y) < std::fabs(down - y) ? up : down;
  }
  auto& point = d.tool_points[static_cast<size_t>(d.tool_point_count)];
  point.design.x = r->CursorPoint[0];
  point.design.y = r->CursorPoint[1];
  ++d.tool_point_count;
  CollectFileViews(instance);
  return 0;
}

// Writes a slot without changing the count, so GetToolPixelPoints returns it only when n is below
// the count. Null or a slot out of range is ignored.
void SetToolPixelPoint(const double point[2], int n) {
  if (!point || n < 0 || n >= kToolPoints) return;
  Display().tool_points[static_cast<size_t>(n)].pixel_x = point[0];
  Display().tool_points[static_cast<size_t>(n)].pixel_y = point[1];
}

// Null points ask for the count alone; otherwise the caller's array must hold as many entries as
// there are tool points.
int GetToolPixelPoints(double (*points)[2], int* count) {
  const DisplayState& d = Display();
  for (int i = 0; points && i < d.tool_point_count; ++i) {
    points[i][0] = d.tool_points[static_cast<size_t>(i)].pixel_x;
    points[i][1] = d.tool_points[static_cast<size_t>(i)].pixel_y;
  }
  if (count) *count = d.tool_point_count;
  return d.tool_point_count;
}

// Takes null and sizes the caller's array as GetToolPixelPoints does.
int GetToolDesignPoints(Point3d* points, int* count) {
  const DisplayState& d = Display();
  for (int i = 0; points && i < d.tool_point_count; ++i) points[i] = d.tool_points[static_cast<size_t>(i)].design;
  if (count) *count = d.tool_point_count;
  return d.tool_point_count;
}

void DropLastToolPoint() {
  if (Display().tool_point_count > 0) --Display().tool_point_count;
}

// Only the count is reset; the slots keep their old values until they are written again.
void ClearToolPoints() { Display().tool_point_count = 0; }

// Besides returning the point, this moves the instance's cursor point and replaces the list of
// views. The point may be null when only those effects are wanted.
void GetDesignPointAtPixel(int instance, int pixel_x, int pixel_y, Point3d* point) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  SetCursorPointFromPixel(r, pixel_x, pixel_y);
  if (point) *point = Point3d{r->CursorPoint[0], r->CursorPoint[1], r->CursorPoint[2]};
  CollectViewsOfFile(r->MasterFileName);
  GetInstanceRecord(instance);
}

void SetCursorPointAndCollectViews(int instance, int pixel_x, int pixel_y) {
  GetDesignPointAtPixel(instance, pixel_x, pixel_y, nullptr);
}

void AddCursorPointToDataPoints(int instance, int pixel_x, int pixel_y) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  SetCursorPointFromPixel(r, pixel_x, pixel_y);
  AddDataPoint(instance, Point3d{r->CursorPoint[0], r->CursorPoint[1], r->CursorPoint[2]});
  // Neither an instance nor a file name narrows this collection.
  ListViews(0, nullptr);
  GetInstanceRecord(instance);
}

// Measures the data points of the tools, not the tool points collected by AddToolPoint.
double GetToolPolylineLength() {
  const DataPointBuffer& points = Engine().tools.DataPoints;
  return PolylineLength2d(points.Points.data(), points.Count);
}

double ComputeToolPointArea() {
  const DataPointBuffer& buffer = Engine().tools.DataPoints;
  if (buffer.Count == 0) return 0;
  // Closed by a copy of the first point for the measure.
  std::vector<Point3d> points(buffer.Points.begin(), buffer.Points.begin() + buffer.Count);
  points.push_back(points.front());
  double area = 0;
  int winding = 0;
  // Three points and the closing copy are the least that enclose an area; with fewer the result
  // stays 0. The winding is not passed on.
  if (points.size() >= 4) PolygonArea2d(points.data(), static_cast<int>(points.size()), &area, &winding);
  return area;
}

// ---- Drawing aids --------------------------------------------------------------------------

void DrawVectorFromOrigin(int instance, const Point3d& point) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  // The current segment is shared state that the segment drawing reads, so it is saved here and
  // put back after the draw.
  const CurrentSegment saved = GetCurrentSegment();
  GetCurrentSegment().Start = Point3d{0, 0, 0};
  GetCurrentSegment().End = point;
  DisplayParams p;
  p.ColorIndex = 1;
  SelectElementPen(r, &p, 5, 0);
  // Each master kind other than 2D DGN takes the 3D path.
  if (r->MasterKind == kKindDgn2d) {
    DrawCurrentSegment(instance);
  } else {
    DrawCurrentSegment3d(instance);
  }
  GetCurrentSegment() = saved;
}

void DrawVectorFromOriginInt(int instance, int x, int y) {
  DrawVectorFromOrigin(instance, Point3d{static_cast<double>(x), static_cast<double>(y), 0});
}

void DrawVectorFromOrigin2d(int instance, double x, double y) {
  DrawVectorFromOrigin(instance, Point3d{x, y, 0});
}

void DrawVectorFromOrigin3d(int instance, double x, double y, double z) {
  DrawVectorFromOrigin(instance, Point3d{x, y, z});
}

// Goes straight to the view's context in pixels, without the current segment or the view's
// projection. CurrentViewOf also covers an unknown instance.
void DrawPixelLine(int instance, int x1, int y1, int x2, int y2, int colour) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v || !v->Dc) return;
  DisplayParams p;
  p.ColorIndex = colour;
  SelectElementPen(r, &p, 5, 0);
  platform::MoveTo(v->Dc, x1, y1);
  platform::LineTo(v->Dc, x2, y2);
}

// ---- Pens ----------------------------------------------------------------------------------

uint32_t ResolvePenColor(const InstanceRecord* r, const DisplayParams* params, int rop2) {
  const DisplayParams none;
  const UserOptions& options = Engine().dialogs.options;
  uint32_t c = BaseColor(r, params ? *params : none);
  // For red 0x0000FF wanted on white 0xFFFFFF, the exclusive-or pen becomes 0xFFFF00, and 0xFFFFFF
  // ^ 0xFFFF00 gives 0x0000FF on the screen.
  const uint32_t background = r ? r->BackgroundColor & 0x00FFFFFF : 0;
  // An exclusive-or pen carries the background in it, so that the drawn colour is the wanted
  // one and a second draw takes it away.
  if (rop2 == platform::R2_XORPEN) c ^= background;
  int red = c & 0xFF, green = (c >> 8) & 0xFF, blue = (c >> 16) & 0xFF;
  const int mode = GetOutputMode();
  // The order counts: each option works on what the previous ones left. Whites that became black
  // are no longer near yellow, and the grey conversion comes last, so pure red 255 turns into 76
  // on all three channels.
  if (mode & kPrintModeBit) {
    if (options.PrintWhiteAsBlack && ChannelDistance(c, 255, 255, 255) < 30) red = green = blue = 0;
    if (options.PrintDarkYellow && ChannelDistance(Rgb(red, green, blue), 255, 255, 0) < 80) green = 127;
    if (options.Monochrome) red = green = blue = 0;
    if (r && r->GreyPrint) red = green = blue = static_cast<int>(0.3 * red + 0.59 * green + 0.11 * blue);
  } else if (mode == kOutputScreen && rop2 == platform::R2_COPYPEN &&
             !(params && (params->Flags & display_flag::kErase))) {
    // White on a white background would not show: it draws black there.
    const bool white_back = (background & 0xFF) > 250 && ((background >> 8) & 0xFF) > 250 &&
                            ((background >> 16) & 0xFF) > 250;
    if (white_back && ChannelDistance(c, 255, 255, 255) < 30) red = green = blue = 0;
  }
  return Rgb(red, green, blue);
}

// Fills alternating dash and gap lengths and returns how many, 0 for a solid or unknown style.
// Lengths are cut to whole numbers: with f 6.25 and u 25, style 1 gives 6 and 37, style 4 gives
// 75, 25, 25, 25.
int PenDashArray(int style, double f, double u, uint32_t dashes[6]) {
  auto put = [&](std::initializer_list<double> lengths) {
    int n = 0;
    for (double l : lengths) dashes[n++] = static_cast<uint32_t>(l);
    return n;
  };
  switch (style) {
    case 1: return put({f, 6 * f});
    case 2: case 5: return put({2 * u, u});
    case 3: return put({3 * u, 2 * u});
    case 4: case 7: return put({3 * u, u, u, u});
    case 6: return put({3 * u, u, u, u, u, u});
    default: return 0;
  }
}

platform::PenHandle CreateElementPen(uint32_t color, int w, int style, double f, double u) {
  // CreatePen draws its dashed styles only at a width of 1, so a styled line gives up its weight
  // here.
  if (Engine().core.os.Windows9x != 0)
    return platform::CreatePen(GdiStyleOf(style), style == 0 ? w : 1, color);
  uint32_t dashes[6];
  const int count = PenDashArray(style, f, u, dashes);
  const platform::LogBrush brush{platform::BS_SOLID, color, 0};
  // Flat caps end each dash at its own length; other caps would reach into the gaps.
  const uint32_t geometric = platform::PS_GEOMETRIC | platform::PS_ENDCAP_FLAT;
  // Width 0 makes GDI draw one pixel wide at any scale.
  if (w == 0 && style == 0) return platform::CreatePen(platform::PS_SOLID, 0, color);
  if (style == 0 || count == 0) return platform::ExtCreatePen(geometric | platform::PS_SOLID, w, brush);
  return platform::ExtCreatePen(geometric | platform::PS_USERSTYLE, w, brush, count, dashes);
}

// Makes the pen for the current view and notes width, style and colour in the instance. While
// segments are collected, or without a view, only those notes are made; a recording view gets the
// pen in its display list and no GDI pen is created.
void SelectElementPen(InstanceRecord* r, const DisplayParams* params, int width, int style) {
  Display().pen_width = width;
  if (!r) return;
  const DisplayParams none;
  const DisplayParams& p = params ? *params : none;
  ViewRecord* v = CurrentViewOf(r);
  // The pen (and a fill brush) of the last call go first, so each call leaves one of each.
  if (v) ReleasePenOfView(v);
  r->CurrentPenWidth = width;
  r->CurrentPenStyle = style;
  r->CurrentColorIndex = p.ColorIndex;
  const uint32_t plain = BaseColor(r, p);
  if (r->SegmentCollectionMode || !v) {
    r->CurrentRgb = plain;
    return;
  }
  // Read from the context because ResolvePenColor depends on it: the raster operation has to be
  // set before the pen is selected.
  const int rop = v->Dc ? platform::GetROP2(v->Dc) : platform::R2_COPYPEN;
  const uint32_t color = ResolvePenColor(r, &p, rop);
  r->CurrentRgb = color;
  if (Records(*v)) {
    // The colour the screen would show: a replay draws exactly what the direct drawing draws.
    v->Display->RecordPen(color, width, style);
    return;
  }

  int w = width;
  double f = 1.0, u = 4.0;
  const bool screen = OnScreen();
  if (Engine().core.os.Windows9x == 0 && !screen && v->Dc) {
    const int dpi = platform::GetDeviceCaps(v->Dc, platform::LOGPIXELSX);
    if (dpi > kHighDpiThreshold) {
      // Dashes grow by the full factor, the width by half of it: at 600 dpi f is 6.25 and u is 25,
      // and a width of 2 becomes 2 * 6.25 / 2, cut to 6.
      f = dpi / 96.0;
      u = 4 * f;
      w = static_cast<int>(w * f / 2);
    }
  }
  // Off the screen, dotted lines are at least 3 wide.
  if (Engine().core.os.Windows9x == 0 && style == 1 && !screen && w < 3) w = 3;
  v->Pen = CreateElementPen(color, w, style, f, u);
  if (p.Flags & display_flag::kSolidBrush) {
    v->Brush = platform::CreateSolidBrush(color);
    if (v->Dc) v->PreviousBrush = platform::SelectObject(v->Dc, v->Brush);
  }
  if (v->SecondTarget) {
    v->SecondPreviousPen = platform::SelectObject(v->SecondTarget, v->Pen);
    // The context is remembered beside the old pen, because v->Dc may name another one by the time
    // the pen is released.
    v->SecondPenContext = v->SecondTarget;
  }
  if (v->Dc) {
    v->PreviousPen = platform::SelectObject(v->Dc, v->Pen);
    v->PenContext = v->Dc;
  }
}

void ReleaseViewPen(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ReleasePenOfView(CurrentViewOf(r));
}

void ReleasePenOfView(ViewRecord* v) {
  if (!v) return;
  if (v->Brush) {
    // PenContext is set by the same call that selects the brush into v->Dc, so it also tells which
    // context gets the old brush back.
    if (v->PenContext) platform::SelectObject(v->PenContext, v->PreviousBrush);
    platform::DeleteObject(v->Brush);
    v->Brush = {};
    v->PreviousBrush = {};
  }
  // GDI does not delete a pen still selected in a context, so the old pens go back in before the
  // deletion.
  if (v->PenContext) platform::SelectObject(v->PenContext, v->PreviousPen);
  if (v->SecondPenContext) platform::SelectObject(v->SecondPenContext, v->SecondPreviousPen);
  if (v->Pen) platform::DeleteObject(v->Pen);
  // With the handles cleared, a second release finds nothing to do.
  v->Pen = {};
  v->PenContext = v->SecondPenContext = {};
  v->PreviousPen = v->SecondPreviousPen = {};
}

// Every pen is made afresh, so the remembered width only tells that none is remembered.
void InvalidatePenCache() { Display().pen_cache_width = -3; }

}  // namespace krt
