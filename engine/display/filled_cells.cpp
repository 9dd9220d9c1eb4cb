// Cells whose filled outlines carry holes: one region of all closed components, the holes cut
// out of it, filled once, and then every component's outline over it.
#include <memory>
#include <new>

#include "engine/core/dgn_format.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/core/scoped_field.h"
#include "engine/core/secondary_output.h"
#include "engine/display/device_points.h"
#include "engine/display/display_list.h"
#include "engine/display/element_display.h"
#include "engine/display/element_renderer.h"
#include "engine/display/primitive_sink.h"
#include "engine/display/region_ops.h"
#include "engine/elements/cell_builders.h"
#include "engine/elements/element_chain.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/geometry_state.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/geometry/line_output.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/trig_tables.h"

namespace krt {
namespace {

constexpr uint16_t kHoleBit = 0x8000;
constexpr int kFillPass = 1, kOutlinePass = 2;
// A header's size in the file: this word plus the header words before it.
constexpr int kCellSizeWord = 18, kCurveSizeWord = 19;
constexpr int kComponentHeaderWords = element_word::kSymbology + 1;
// The fill colour that takes the component's own colour.
constexpr int kOwnFillColour = -1;

struct Component {
  int type = 0;
  int level = 0;
  bool hole = false;
  int colour = 0, weight = 0, style = 0;
};

// Type, level, hole bit and symbology of a component; the params' symbology word, when they
// override it, also gives them their colour index.
bool ReadComponent(const uint16_t* e, DisplayParams* params, Component* c) {
  if (!e || ElementLength(e) < kComponentHeaderWords) return false;
  c->type = ElementType(e[0]);
  c->level = ElementLevel(e[0]);
  c->hole = (e[element_word::kProperties] & kHoleBit) != 0;
  uint32_t symbology = e[element_word::kSymbology];
  if (params->Flags & display_flag::kSymbologyOverride) {
    symbology = params->SymbologyWord;
    params->ColorIndex = static_cast<int32_t>((symbology >> 8) & 0xFF);
  }
  c->colour = static_cast<int>((symbology >> 8) & 0xFF);
  c->weight = static_cast<int>((symbology >> 3) & 0x1F);
  c->style = static_cast<int>(symbology & 0x7);
  return true;
}

bool Shown(const uint8_t* levels, int level) { return levels[level & 0x3F] != 0; }

void Stroke(int instance, int kind, const uint16_t* e, PointList* list) {
  if (kind == kKindDgn3d) {
    StrokeElement3d(instance, e, list, 0, 0);
  } else {
    StrokeElement2d(instance, e, list, 0, 0);
  }
}

// A complex shape's components after its header, up to the one that closes it, into the list
// (none: passed over); the link and index are left on that last component.
void StrokeComplexShape(int instance, int kind, ElementChain** link, int* index, int count,
                        PointList* list) {
  if (static_cast<int16_t>(BufferWords(*link)[0]) == -1) return;  // a header without components
  while (*index + 1 < count && (*link)->Next) {
    *link = (*link)->Next;
    ++*index;
    const uint16_t* words = BufferWords(*link);
    if (!words) return;
    if (list) Stroke(instance, kind, words + 1, list);
    if (static_cast<int16_t>(words[0]) == -1) return;
  }
}

// The stroked points as pixels of the device point list (recorded while the view records);
// the pixel count.
int ProjectStroked(InstanceRecord* r, int kind, const PointList& points) {
  DevicePointList& list = Engine().display.device_points;
  list.Count = 0;
  CurrentSegment& segment = GetCurrentSegment();
  for (int32_t i = 0; i < points.count(); ++i) {
    if (IsStrokeBreak(points[i].x, points[i].y)) continue;
    segment.Start = points[i];
    if (kind == kKindDgn3d) {
      AddDevicePoint3D(r);
    } else {
      AddDevicePoint2D(r);
    }
  }
  if (GetOutputMode() & kOutputOffsetBit) {
    for (int i = 0; i + 1 < list.Count; i += 2) {
      list.Points[i] += r->PlotOffsetX;
      list.Points[i + 1] += r->PlotOffsetY;
    }
  }
  return list.Count / 2;
}

ViewRecord* ViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// The words a cell header says the cell takes in its file.
int CellWords(const uint16_t* header) {
  if (ElementType(header[0]) == element_type::kBsplineCurve)
    return header[kCurveSizeWord] + kCurveSizeWord + 1;
  return header[kCellSizeWord] + kCellSizeWord + 1;
}

// What the fill pass carries from component to component.
struct FillRegion {
  RegionValue base = 0;
  bool first_hole = false;
  int fill_colour = kOwnFillColour;
  Component last;
};

}  // namespace

int32_t ElementRenderer::DrawCellAtPosition(int32_t position, const uint8_t* level_display,
                                            DisplayParams* params, FileBlock* file) {
  InstanceRecord* r = Record();
  if (!r || !file || !level_display || !params) return position;
  if (!cell_chain_) cell_chain_.reset(new (std::nothrow) ElementChain);
  ElementChain* chain = cell_chain_.get();
  if (!chain || ReadElementChain(file, position, chain) != 0 || chain->Count < 1) return position;
  int fill_state = 0;
  if (ComputeNestingMarkers(chain, &fill_state) != 0 || fill_state != -1) return position;
  return position + DrawFilledCell(file->Kind, chain, level_display, params, 1);
}

int ElementRenderer::DrawFilledCell(int file_kind, ElementChain* chain,
                                    const uint8_t* level_display, DisplayParams* params,
                                    int fill_first) {
  InstanceRecord* r = Record();
  ViewRecord* v = ViewOf(r);
  const uint16_t* header = chain && chain->Count > 0 ? LinkElement(chain) : nullptr;
  if (!v || !header || !level_display) return 0;
  DisplayParams own;
  if (!params) params = &own;
  const int previous_resolution = GetStrokeResolution();
  SetStrokeResolution(kArcStrokeResolution);
  if (r->SecondaryMode) {
    SecondaryFlushHook(nullptr);
    SecondaryBeginPaintHook(nullptr);
  }
  const int passes[2] = {fill_first ? kFillPass : kOutlinePass, fill_first ? kOutlinePass : kFillPass};
  for (int pass : passes) {
    v->FillPass = pass;
    if (pass == kFillPass) {
      FillCellRegions(file_kind, chain, level_display, params);
    } else {
      DrawCellOutlines(file_kind, chain, level_display, params);
    }
  }
  v->FillPass = 0;
  SetStrokeResolution(previous_resolution);
  return CellWords(header);
}

int ElementRenderer::FillCellRegions(int file_kind, ElementChain* chain,
                                     const uint8_t* level_display, DisplayParams* params) {
  InstanceRecord* r = Record();
  ViewRecord* v = ViewOf(r);
  if (!v || !chain || !(v->Flags1 & view_flag::kAreaFill)) return 0;
  PointList* points = SharedPointList(0);
  if (!points) return 0;
  const bool secondary = r->SecondaryMode != 0;
  FillRegion region;

  // The region so far, filled in the fill colour and freed.
  auto fill_and_free = [&] {
    const Component& c = region.last;
    params->ColorIndex = region.fill_colour == kOwnFillColour ? c.colour : region.fill_colour;
    SelectElementPen(r, params, GetWeightPixels(instance_, c.weight), c.style);
    FillRegionSolid(instance_, region.base, r->CurrentRgb);
    DeleteRegion(instance_, region.base);
    region.base = 0;
  };

  ElementChain* link = chain;
  for (int i = 0; i < chain->Count && link; ++i, link = link->Next) {
    const uint16_t* e = LinkElement(link);
    Component c;
    if (!ReadComponent(e, params, &c) || !Shown(level_display, c.level)) continue;
    points->Clear();
    int found = 0, colour = 0;
    switch (c.type) {
      case element_type::kCellHeader:
        // Each nested cell gets its own region.
        if (region.base && !secondary) fill_and_free();
        continue;
      // One rule for every closed type: an outline joins the region when it is filled or a
      // hole, so an unfilled ellipse or complex shape in a cell stays an outline.
      case element_type::kShape:
      case element_type::kEllipse:
      case element_type::kComplexShape: {
        GetFillColorLinkage(e, &found, &colour);
        if (found) region.fill_colour = colour;
        const bool joins = found || c.hole;
        if (c.type != element_type::kComplexShape) {
          if (joins) Stroke(instance_, file_kind, e, points);
        } else {
          StrokeComplexShape(instance_, file_kind, &link, &i, chain->Count, joins ? points : nullptr);
        }
        break;
      }
      default:
        continue;
    }
    int n = ProjectStroked(r, file_kind, *points);
    DevicePointList& list = Engine().display.device_points;
    if (secondary) {
      DisplayParams fill = *params;
      fill.ColorIndex = region.fill_colour == kOwnFillColour ? c.colour : region.fill_colour;
      SelectElementPen(r, &fill, 0, 0);
      SecondaryFillHook(nullptr);
      list.Count = 0;
      continue;
    }
    if (n < 2) continue;
    // An open outline keeps its last vertex: only a closing point that repeats the first goes.
    const int32_t* xy = list.Points.get();
    if (xy[2 * n - 2] == xy[0] && xy[2 * n - 1] == xy[1]) --n;
    if (n < 2) continue;
    region.last = c;
    if (!region.base) {
      region.base = CreatePolygonRegion(instance_, xy, n, platform::WINDING);
      region.first_hole = c.hole;
      continue;
    }
    RegionValue temporary = CreatePolygonRegion(instance_, xy, n, platform::WINDING);
    const int mode = region.first_hole ? platform::RGN_OR : c.hole ? platform::RGN_XOR : platform::RGN_OR;
    CombineRegions(instance_, region.base, region.base, temporary, mode);
    DeleteRegion(instance_, temporary);
  }
  Engine().display.device_points.Count = 0;
  if (secondary) {
    SecondaryEndPaintHook(nullptr);
  } else if (region.base) {
    fill_and_free();
  }
  return 0;
}

int ElementRenderer::DrawCellOutlines(int file_kind, ElementChain* chain,
                                      const uint8_t* level_display, DisplayParams* params) {
  InstanceRecord* r = Record();
  ViewRecord* v = ViewOf(r);
  if (!v || !chain) return 0;
  PointList* points = SharedPointList(0);
  if (!points) return 0;
  const bool secondary = r->SecondaryMode != 0;
  ElementChain* link = chain;
  for (int i = 0; i < chain->Count && link; ++i, link = link->Next) {
    const uint16_t* e = LinkElement(link);
    Component c;
    if (!ReadComponent(e, params, &c)) continue;
    const bool shown = Shown(level_display, c.level);
    points->Clear();
    switch (c.type) {
      case element_type::kCellHeader:
      case element_type::kBsplinePole:
      case element_type::kBsplineSurface:
      case element_type::kBsplineKnot:
      case element_type::kBsplineCurve:
      case element_type::kBsplineWeight:
        continue;
      case element_type::kShape:
      case element_type::kEllipse:
        Stroke(instance_, file_kind, e, points);
        break;
      case element_type::kComplexShape:
        StrokeComplexShape(instance_, file_kind, &link, &i, chain->Count, points);
        break;
      default:
        if (shown) DrawElement(e, params, file_kind, nullptr);
        continue;
    }
    if (!shown) continue;
    DevicePointList& list = Engine().display.device_points;
    list.Count = 0;
    if (secondary) SecondaryFlushHook(nullptr);
    params->ColorIndex = c.colour;
    if (points->count() > 0) SelectElementPen(r, params, GetWeightPixels(instance_, c.weight), c.style);
    const int n = ProjectStroked(r, file_kind, *points);
    if (n >= 2) {
      if (secondary) {
        SecondarySymbologyHook(nullptr);
      } else if (Records(*v)) {
        v->Display->RecordPolygonOutline();
      } else if (v->Dc) {
        DrawPolyline(v->Dc, list.Points.get(), 2 * n);
      }
    }
    list.Count = 0;
  }
  return 0;
}

}  // namespace krt
