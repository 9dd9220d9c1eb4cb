// Texts in the fonts of resource files: polylines, filled polygons and compound areas built by
// exclusive-or, each glyph point placed along the text's axes.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/device_points.h"
#include "engine/display/display_services.h"
#include "engine/display/font_table.h"
#include "engine/display/region_ops.h"
#include "engine/display/resource_file.h"
#include "engine/display/text_codes.h"
#include "engine/display/text_drawing.h"
#include "engine/display/text_steps.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/geometry/line_output.h"

namespace krt {
namespace {

using namespace text_steps;

// Vector item operations.
constexpr int kOpPolyline = 1, kOpPolygon = 2, kOpStartArea = 3, kOpXorIntoArea = 4,
              kOpXorAndFill = 5;

int16_t ValueAt(const uint8_t* values, int i) {
  const uint8_t* b = values + 2 * i;
  return static_cast<int16_t>(b[0] | b[1] << 8);
}

// The glyph items of one character, its points placed from the pen.
class GlyphPainter {
 public:
  GlyphPainter(int instance, InstanceRecord* r, bool fills, bool two_d_dgn, DisplayParams* display)
      : instance_(instance), r_(r), fills_(fills), two_d_dgn_(two_d_dgn), display_(display) {}

  // Points of 2D designs wait for their item's end and go to the device points at once.
  void Point(const Point3d& p) {
    if (!two_d_dgn_) {
      GetCurrentSegment().Start = p;
      AddDevicePoint3D(r_);
      return;
    }
    if (pending_ == kPendingPoints) AddPending();
    points_[pending_++] = p;
  }

  void EndItem(int op) {
    AddPending();
    if (!fills_) op = kOpPolyline;
    switch (op) {
      case kOpPolyline: {
        // A stroke stays a stroke whatever element fill state is left from before the text;
        // only the glyph's own polygons fill.
        DisplayState& d = Engine().display;
        const int32_t fill_flag = d.fill_flag;
        d.fill_flag = 0;
        FlushDevicePoints(instance_, d.current_weight, 0, display_);
        d.fill_flag = fill_flag;
        return;
      }
      case kOpPolygon: {
        const RegionValue polygon = TakePolygon();
        FillRegionSolid(instance_, polygon, r_->CurrentRgb);
        DeleteRegion(instance_, polygon);
        DropArea();
        return;
      }
      case kOpStartArea:
        DropArea();
        area_ = TakePolygon();
        return;
      case kOpXorIntoArea:
      case kOpXorAndFill: {
        const RegionValue polygon = TakePolygon();
        if (area_) {
          CombineRegions(instance_, area_, area_, polygon, platform::RGN_XOR);
          DeleteRegion(instance_, polygon);
        } else {
          area_ = polygon;  // an exclusive-or into nothing is the polygon itself
        }
        if (op == kOpXorAndFill) FillArea();
        return;
      }
      default:
        return;  // the points stay for the next item that draws
    }
  }

  // Runs stored on one pixel: only the points of 2D designs wait for their item, and only
  // with none waiting (as at a glyph's start) can a run go in whole.
  bool TakesRunsOnPixels() const { return two_d_dgn_ && pending_ == 0; }
  // An item's n points, all on the pixel, `last` the item's last point.
  void PointsOnPixel(const int32_t pixel[2], const Point3d& last, int n) {
    AddDevicePointsOnPixel2D(r_, pixel, last, n);
  }
  bool OnePixel(const Point3d corners[4], int32_t pixel[2]) const {
    return FindCommonPixel2D(r_, corners, 4, pixel);
  }

  // An area the glyph left open is filled all the same.
  void EndGlyph() {
    AddPending();
    FillArea();
  }

 private:
  static constexpr int kPendingPoints = 64;

  void AddPending() {
    if (pending_ > 0) AddDevicePoints2D(r_, points_, pending_);
    pending_ = 0;
  }

  RegionValue TakePolygon() {
    DevicePointList& list = Engine().display.device_points;
    const int n = list.Count / 2;
    int32_t* xy = list.Points.get();
    if (GetOutputMode() & kOutputOffsetBit) {
      for (int i = 0; i < n; ++i) {
        xy[2 * i] += r_->PlotOffsetX;
        xy[2 * i + 1] += r_->PlotOffsetY;
      }
    }
    const RegionValue region = n > 0 ? CreatePolygonRegion(instance_, xy, n, platform::WINDING) : 0;
    list.Count = 0;
    return region;
  }
  void FillArea() {
    if (!area_) return;
    FillRegionSolid(instance_, area_, r_->CurrentRgb);
    DropArea();
  }
  void DropArea() {
    if (area_) DeleteRegion(instance_, area_);
    area_ = 0;
  }

  int instance_;
  InstanceRecord* r_;
  bool fills_;
  bool two_d_dgn_;
  DisplayParams* display_;
  RegionValue area_ = 0;
  Point3d points_[kPendingPoints];
  int pending_ = 0;
};

struct Axes {
  Point3d x, y;
};

Point3d Along(const Point3d& from, const Point3d& axis, double by) {
  return {from.x + axis.x * by, from.y + axis.y * by, from.z + axis.z * by};
}

// The glyph's values as its items: a 0 is skipped, else op, n and n points; nothing past the
// glyph's values is read. `item` takes op, n and the index of the first point's values.
template <typename Item>
void WalkGlyphItems(const uint8_t* values, int count, Item item) {
  int i = 0;
  while (i < count) {
    const int op = ValueAt(values, i++);
    if (op == 0) continue;
    if (i >= count) break;
    const int n = ValueAt(values, i++);
    if (n < 0 || n > (count - i) / 2) break;
    item(op, n, i);
    i += 2 * n;
  }
}

struct GlyphPlacement {
  Point3d pen;
  Axes axes;
  double hs, aspect;
  Rotation slant;
  bool slanted;

  Point3d Place(int16_t font_x, int16_t font_y) const {
    double x = font_x * hs, y = font_y * hs;
    if (slanted) x = x * slant.cosine + y * slant.sine;
    return Along(Along(pen, axes.y, y), axes.x, x * aspect);
  }
};

// A glyph far smaller than a pixel: when the placed corners of the box round its points lie in
// one pixel, its points land there too, and each item stores its run on that pixel without
// placing a point. Placing keeps the order of font coordinates in each design coordinate,
// rounding included, unless a slant mixes x into y. False, with nothing drawn, otherwise.
bool PaintGlyphOnPixel(const uint8_t* values, int count, const GlyphPlacement& place,
                       GlyphPainter& painter) {
  if (place.slanted || !painter.TakesRunsOnPixels()) return false;
  int16_t low_x = INT16_MAX, low_y = INT16_MAX, high_x = INT16_MIN, high_y = INT16_MIN;
  bool any = false;
  WalkGlyphItems(values, count, [&](int, int n, int at) {
    for (int k = 0; k < n; ++k) {
      const int16_t x = ValueAt(values, at + 2 * k), y = ValueAt(values, at + 2 * k + 1);
      low_x = std::min(low_x, x), high_x = std::max(high_x, x);
      low_y = std::min(low_y, y), high_y = std::max(high_y, y);
      any = true;
    }
  });
  if (!any) return false;
  const Point3d corners[4] = {place.Place(low_x, low_y), place.Place(high_x, low_y),
                              place.Place(low_x, high_y), place.Place(high_x, high_y)};
  int32_t pixel[2];
  if (!painter.OnePixel(corners, pixel)) return false;
  WalkGlyphItems(values, count, [&](int op, int n, int at) {
    if (n > 0) {
      const int last = at + 2 * (n - 1);
      painter.PointsOnPixel(pixel, place.Place(ValueAt(values, last), ValueAt(values, last + 1)), n);
    }
    painter.EndItem(op);
  });
  painter.EndGlyph();
  return true;
}

void PaintGlyph(const uint8_t* values, int count, const GlyphPlacement& place,
                GlyphPainter& painter) {
  if (PaintGlyphOnPixel(values, count, place, painter)) return;
  WalkGlyphItems(values, count, [&](int op, int n, int at) {
    for (int k = 0; k < n; ++k)
      painter.Point(place.Place(ValueAt(values, at + 2 * k), ValueAt(values, at + 2 * k + 1)));
    painter.EndItem(op);
  });
  painter.EndGlyph();
}

}  // namespace

void DrawResourceFontText(int instance, const char* text, int length, TextParams* p,
                          DisplayParams* display) {
  TextContext c;
  if (!p || !GetTextContext(instance, &c)) return;
  const int kind = c.record->ActiveKind;
  const bool three_d = kind == kKindDgn3d || kind == kKindV8_3d;
  const Rotation turn = RotationOf(p->Angle);
  JustifyText(instance, text, length, p, three_d, true);
  if (DrawSmallText(instance, c, text, length, *p, display, false)) return;

  Axes axes;
  if (three_d) {
    const RotationMatrix& m = p->Matrix;
    axes.x = {m.at(0, 0), m.at(1, 0), m.at(2, 0)};
    axes.y = {m.at(0, 1), m.at(1, 1), m.at(2, 1)};
  } else {
    axes.x = {turn.cosine, turn.sine, 0};
    axes.y = {-turn.sine, turn.cosine, 0};
  }
  const double aspect = p->Height != 0 ? p->Width / p->Height : 0;
  if (aspect == 0 || !std::isfinite(aspect)) return;
  const Rotation slant = RotationOf(p->Slant);
  const bool fills = (c.view->Flags1 & view_flag::kAreaFill) != 0;
  GlyphPainter painter(instance, c.record, fills, kind == kKindDgn2d, display);
  const int font = p->Font < 0 || p->Font >= kFontCount ? 0 : p->Font;
  const FontTable& table = Engine().display.font_table;

  Point3d pen = p->Start;
  if (p->Vertical) pen = Along(pen, axes.y, -p->Height);
  // Control codes a font has no glyph for: the saved pen (1, 2), the shift up or down of what
  // follows (3, 4), the lift of the next character (5) and a step back by one character (8).
  Point3d saved = pen;
  const double cell = p->Height / kFontUnitsPerCell;
  const double shift_units = c.record->TextShift;
  double shift = 0, raise = 0;
  double adv = 0;
  const TextCodes codes(text, length);
  for (int i = 0; i < codes.count; ++i) {
    const ResourceFont* rf = table.slots[static_cast<size_t>(font)].resourceFont;
    if (!rf || rf->unitsPerCell == 0) break;
    const double units = rf->unitsPerCell;
    if (i == 0) adv = units;
    const int code = codes[i];
    const int e = rf->FindCharacter(static_cast<uint32_t>(code));
    if (e < 0) {
      using namespace text_code;
      bool control = true;
      switch (code) {
        case kSavePosition: saved = pen; break;
        case kRestorePosition: pen = saved; break;
        case kShiftUp: shift = shift_units * cell; break;
        case kShiftDown: shift = -shift_units * cell; break;
        case kRaiseNext: raise = kRaiseUnits * cell; break;
        case kBackspace:
          pen = p->Vertical ? Along(pen, axes.y, p->Height + p->Spacing)
                            : Along(pen, axes.x, -(adv * p->Width / units + p->Spacing));
          break;
        default: control = false; break;
      }
      if (control) continue;
    } else {
      adv = rf->Advance(e);
      const uint8_t* values = nullptr;
      const int count = rf->GlyphValues(e, &values);
      if (count > 0 && values)
        PaintGlyph(values, count,
                   {Along(pen, axes.y, shift + raise), axes, p->Height / units, aspect, slant, p->Slant != 0},
                   painter);
      raise = 0;
    }
    if (p->Vertical) {
      pen = Along(pen, axes.y, -p->Height - p->Spacing);
    } else {
      pen = Along(pen, axes.x, adv * p->Width / units + p->Spacing);
    }
  }
  // The end follows the pen, so that an underline runs under the whole text.
  p->End = {pen.x, pen.y, 0};
  if (p->Underline) DrawUnderline(instance, c.record, *p, display, false, 0);
}

}  // namespace krt
