// Elements drawn with a user-defined line style of a ".ls" definition: every component repeated
// along each segment of a linear element, or along the whole path of an arc, ellipse or curve,
// turned with the element's direction and multiplied by its style scale.
#include <algorithm>
#include <cmath>

#include "engine/core/dgn_format.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/display/device_points.h"
#include "engine/display/display_codes.h"
#include "engine/display/element_display.h"
#include "engine/display/line_style_manager.h"
#include "engine/display/resource_file.h"
#include "engine/display/text_drawing.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/directions.h"
#include "engine/elements/graphic_object.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/intersections.h"
#include "engine/geometry/line_output.h"
#include "engine/geometry/plane_points.h"
#include "engine/tools/distance_along.h"

namespace krt {
namespace {

namespace type = element_type;

// Above this many repeats on one segment (or along one path) the element is drawn plainly.
constexpr double kMaxRepeats = 800;
// The end cut reaches this far on either side of the segment's axis.
constexpr double kEndCutReach = 1000000;
// A squared length, so segments shorter than 0.001 in the plane are skipped. The stroking divides
// by the segment's length, and this limit keeps that divisor away from zero.
constexpr double kMinSquaredLength = 1e-6;
// TakePoints sizes its buffers for at least this many points, so short elements do not make them
// grow step by step.
constexpr int kMinPointCapacity = 200;

// Measured in x and y only: two points that differ just in z have squared length 0.
double SquaredLength(const Point3d& a, const Point3d& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return dx * dx + dy * dy;
}

// anchor + (c x - s y, s x + c y)
Point3d Placed(const Point3d& anchor, double s, double c, double x, double y) {
  // The caller multiplies s and c by its scale, so one call turns, scales and moves. With s = 0
  // and c = 2 the offset (3, 1) lands at anchor + (6, 2). The result's z is 0 whatever the
  // anchor's is.
  return {anchor.x + c * x - s * y, anchor.y + s * x + c * y, 0};
}

// Texts read from left to right: a direction pointing left is turned half a circle.
double UprightAngle(double a) {
  // Expects an angle from 0 up to 360. 135 becomes 315, and 200 becomes 380 and then 20. 90 stays
  // as it is while 270 becomes 90, so vertical texts all read the same way.
  if (a > 90 && a <= 270) a += 180;
  if (a >= 360) a -= 360;
  return a;
}

// The sub units per master and positional units per sub unit of the instance's file.
double UnitsPerMaster(int instance) {
  // A missing record, missing settings or a value that is not positive counts as 1, so the product
  // is never 0 and lengths do not collapse. 10 sub units of 100 positional units give 1000.
  const InstanceRecord* r = GetInstanceRecord(instance);
  double sub = 1, positional = 1;
  if (r && r->Settings) {
    if (r->Settings->SubUnitsPerMaster > 0) sub = r->Settings->SubUnitsPerMaster;
    if (r->Settings->UorsPerSubUnit > 0) positional = r->Settings->UorsPerSubUnit;
  }
  return sub * positional;
}

bool IsCurveType(int t) { return t == type::kEllipse || t == type::kArc || t == type::kCurve; }

// An edge that crosses the end line within both keeps only its part before the line: the end
// beyond it (measured along the unit direction u from the segment's start) moves onto it.
void CutAtEndLine(Point3d* a, Point3d* b, const Point3d* cut, const Point3d& start,
                  const Point3d& u, double length) {
  // Edges that do not cross the cut line are left untouched, including those wholly beyond it;
  // DrawPattern decides when to stop for them.
  Point3d crossing;
  if (IntersectSegments2d(*a, *b, cut[0], cut[1], &crossing) != kSegmentsCross) return;
  // The crossing taken along the edge itself, so that an edge along the segment ends exactly on
  // the segment's end point.
  auto along = [&](const Point3d& p) { return (p.x - start.x) * u.x + (p.y - start.y) * u.y; };
  // Both ends are projected on the segment's direction. Equal projections mean an edge parallel to
  // the end line, which has no single crossing and would divide by zero below.
  const double from = along(*a), to = along(*b);
  if (from == to) return;
  // With length 10, from 8 and to 12, the fraction is (10 - 8) / (12 - 8) = 0.5, so the edge's
  // midpoint replaces b, the end that lies beyond. When from is the larger one, a is replaced
  // instead.
  crossing = {a->x + (b->x - a->x) * (length - from) / (to - from),
              a->y + (b->y - a->y) * (length - from) / (to - from), 0};
  (from > length ? *a : *b) = crossing;
}

}  // namespace

// Overwrites the engine's shared current segment, so a caller that still needs the old one must
// save it first. The z of both points is dropped.
void DrawSegmentBetween(int instance, const Point3d& a, const Point3d& b) {
  CurrentSegment& s = GetCurrentSegment();
  s.Start = {a.x, a.y, 0};
  s.End = {b.x, b.y, 0};
  DrawCurrentSegment(instance);
}

// ---- What every draw call works on.

double LineStyleManager::ElementScale(double linkage_scale) const {
  // A factor of 0 in the instance record counts as unset and leaves the linkage's scale alone. The
  // result takes master units of the definition to file units: scale 2, factor 0.5 and 1000 units
  // per master give 1000.
  double scale = linkage_scale;
  const InstanceRecord* r = GetInstanceRecord(instance_);
  if (r && r->LineStyleScaleFactor != 0) scale *= r->LineStyleScaleFactor;
  return scale * UnitsPerMaster(instance_);
}

// The vectors may be longer than the element, so point_count_ and not size() tells how many points
// are valid. The input must not point into points_ or untouched_, since growing them would
// invalidate it before the copy.
void LineStyleManager::TakePoints(const Point3d* points, int count) {
  const size_t capacity = static_cast<size_t>(std::max(count, kMinPointCapacity));
  if (points_.size() < capacity) points_.resize(capacity);
  if (untouched_.size() < capacity) untouched_.resize(capacity);
  std::copy_n(points, count, points_.begin());
  std::copy_n(points, count, untouched_.begin());
  point_count_ = count;
  length_ = PolylineLength2d(points_.data(), count);
}

bool LineStyleManager::IsCurve() const { return IsCurveType(element_.Type); }

// A component value of -1 means "as the element". Type and level come from the element in every
// case, and fill is left at its default for the shape and ellipse code to set.
ElementAttributes LineStyleManager::Resolved(const LineStyleComponent& c) const {
  ElementAttributes a{};
  a.Type = element_.Type;
  a.Level = element_.Level;
  a.Colour = c.Colour != -1 ? c.Colour : element_.Colour;
  a.Weight = c.Weight != -1 ? c.Weight : element_.Weight;
  a.Style = c.Style != -1 ? c.Style : element_.Style;
  return a;
}

// Works on a copy, so one component's colour does not leak into params_, which the next component
// starts from. The mask keeps the style within 0 to 7, the standard styles.
DisplayParams LineStyleManager::SelectComponentPen(const ElementAttributes& resolved) {
  DisplayParams p = params_;
  p.ColorIndex = resolved.Colour;
  if (InstanceRecord* r = GetInstanceRecord(instance_))
    SelectElementPen(r, &p, GetWeightPixels(instance_, resolved.Weight), resolved.Style & 7);
  return p;
}

void LineStyleManager::DrawTemporary(
    const ElementAttributes& resolved,
    const std::function<int(GraphicObject&, const ElementAttributes&)>& create) {
  // Only level, symbology and fill are taken over; geometry is left to the callback. Clearing
  // CustomLineStyle and the linkages keeps the temporary element from asking for a user-defined
  // style itself.
  ElementAttributes a{};
  a.Level = resolved.Level;
  a.Colour = resolved.Colour;
  a.Weight = resolved.Weight;
  a.Style = resolved.Style;
  a.Fill = resolved.Fill;
  a.NoLinkages = 1;
  a.CustomLineStyle = 0;
  GraphicObject object(instance_);
  // A failed build draws nothing and is not reported, so the remaining components still go on. The
  // object lives on the stack and is released on either way out.
  if (create(object, a) != 0) return;
  DrawElementInCurrentView(instance_, object.Element(), &params_);
}

// ---- Drawing.

int LineStyleManager::DrawStyledElement(int32_t style, double scale, const Point3d* points,
                                        int count, const ElementAttributes& element,
                                        const DisplayParams& params) {
  // An element a style's own components draw (a point symbol's) leaves the style being drawn
  // and its selection alone.
  int32_t& depth = Engine().display.styled_drawing;
  // Must come before SelectStyle, which would replace selected_ while the outer call is still
  // stroking with it.
  if (depth > 0) return kStyleNotApplied;
  if (SelectStyle(style) != 0 || selected_->Failed) return kStyleNotApplied;
  const ViewRecord* view = builder::CurrentView(instance_);
  if (!view || (view->Flags2 & view_flag::kUserLineStyles)) return kStyleNotApplied;
  // Lowers the depth on every return below. A missed decrement would make all later styled
  // elements come back as kStyleNotApplied.
  struct Nesting {
    int32_t& depth;
    explicit Nesting(int32_t& d) : depth(d) { ++depth; }
    ~Nesting() { --depth; }
  } nesting(depth);
  element_ = element;
  params_ = params;
  scale_ = ElementScale(scale);
  LineStyleEntry* entry = selected_;
  if (!entry->Definition) {
    // The resource file has priority over a ".ls" file. Nothing is stored in the entry on this
    // path, so the name is looked up again at each draw; only a ".ls" definition is kept.
    ResourceFile* file = nullptr;
    const int at = FindLineStyleName(entry->Name.c_str(), &file);
    if (at >= 0 && file) return DrawResourceStyle(points, count, at, file, params);
    // The return code is not needed: whether the entry now has a Definition decides what follows.
    ReadDefinitionFile(entry->Name);
  }
  if (!entry->Definition) {
    // Later draws with this number stop at the Failed test above and do not search for the files
    // again.
    entry->Failed = 1;
    return kStyleNoDefinition;
  }
  // An element without points counts as drawn, so the caller does not try to draw it plainly
  // either.
  if (!points || count < 1) return 0;
  TakePoints(points, count);
  // The repeat in file units: a RepeatLength of 2 at an effective scale of 1000 gives 2000. The
  // negated test below also rejects NaN, which a plain "<= 0" would let through.
  repeat_ = entry->Definition->RepeatLength * scale_;
  // A repeat that scales to nothing never moves on along the element.
  if (!(repeat_ > 0) || !std::isfinite(repeat_)) return kStyleNotRepeatable;
  if (IsCurve()) return StrokeDefinitionAlongCurve(points_.data(), point_count_);
  return StrokeDefinition(points_.data(), point_count_);
}

void LineStyleManager::DrawPattern(const LineStyleComponent& c, const Point3d& anchor, double s,
                                   double co, const Point3d* cut, const Point3d& u, double limit,
                                   const Point3d& start, bool end) {
  const auto& v = c.Vertices;
  // The vertices form one connected line, so n of them give n - 1 edges and a single vertex draws
  // nothing.
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    Point3d a = Placed(anchor, s, co, v[i].x, v[i].y);
    Point3d b = Placed(anchor, s, co, v[i + 1].x, v[i + 1].y);
    // Ends the whole pattern, not just this edge, once an edge starts farther from the segment's
    // start than its length. End components are anchored at the end point itself, so this test
    // would drop them and is bypassed.
    if (!end && Distance2d(start, a) > limit) return;
    CutAtEndLine(&a, &b, cut, start, u, limit);
    DrawSegmentBetween(instance_, a, b);
  }
}

void LineStyleManager::DrawComponentText(const LineStyleComponent& c, const Point3d& at,
                                         double angle) {
  DisplayParams p = SelectComponentPen(Resolved(c));
  TextParams text;
  // Character sizes are in the definition's units and follow the style's scale. Only the angle is
  // turned upright; the origin stays where the caller placed it.
  text.Width = c.CharWidth * scale_;
  text.Height = c.CharHeight * scale_;
  text.Angle = UprightAngle(angle);
  text.Origin = at;
  text.Font = c.Font;
  text.Justification = c.Justification;
  DrawText2D(instance_, c.Text.data(), static_cast<int>(c.Text.size()), &text, &p);
}

void LineStyleManager::DrawComponentShape(const LineStyleComponent& c,
                                          const ElementAttributes& filled, const Point3d& anchor,
                                          double s, double co) {
  DrawTemporary(filled, [&](GraphicObject& o, const ElementAttributes& attributes) {
    std::vector<Point3d> shape;
    // The scale is already inside s and co, so the vertices go in as they are read.
    for (const auto& v : c.Vertices) shape.push_back(Placed(anchor, s, co, v.x, v.y));
    return o.CreateShape(shape.data(), static_cast<int>(shape.size()), &attributes);
  });
}

void LineStyleManager::DrawCurveComponent(const LineStyleComponent& c,
                                          const ElementAttributes& resolved, const Point3d& centre,
                                          double direction) {
  // The radii are the component's in the file's units, not multiplied by the style's scale.
  const double units = UnitsPerMaster(instance_);
  ElementAttributes curve = resolved;
  // An arc has no interior, so a fill value on an arc component is ignored.
  curve.Fill = c.Kind() == ls_kind::kEllipse ? c.Fill : 0;
  DrawTemporary(curve, [&](GraphicObject& o, const ElementAttributes& base) {
    ElementAttributes e = base;
    e.Origin = centre;
    e.PrimaryAxis = c.PrimaryRadius * units;
    e.SecondaryAxis = c.SecondaryRadius * units;
    // The component's own rotation is added to the path's direction. The sum can pass a full turn,
    // as 300 + 90 = 390 does, hence the normalizing.
    e.Rotation = c.Rotation + direction;
    NormalizeAngle360(&e.Rotation);
    if (c.Kind() == ls_kind::kEllipse) return o.CreateEllipseFromAttributes(e);
    e.StartAngle = c.StartAngle;
    e.SweepAngle = c.SweepAngle;
    return o.CreateArcFromAttributes(e);
  });
}

int LineStyleManager::StrokeDefinition(const Point3d* points, int count) {
  // Needs selected_ and repeat_ as DrawStyledElement leaves them. A repeat of 0 would keep the
  // loops below at t = 0 for ever.
  const LineStyleDefinition* def = selected_ ? selected_->Definition.get() : nullptr;
  if (!def || !(repeat_ > 0)) return kStyleNotRepeatable;
  // Every segment is measured before anything is drawn: an element is drawn styled or plainly,
  // never plainly over styled parts.
  int last = -1;
  // With a repeat of 10, a segment of 8000 is accepted and one of 8001 refuses the whole element.
  // `last` ends as the last segment long enough to draw, so end components still appear when the
  // element closes with a zero-length segment.
  for (int k = 0; k + 1 < count; ++k) {
    if (SquaredLength(points[k], points[k + 1]) < kMinSquaredLength) continue;
    if (Distance2d(points[k], points[k + 1]) / repeat_ > kMaxRepeats) return kStyleNotRepeatable;
    last = k;
  }
  const double units = UnitsPerMaster(instance_);
  for (int k = 0; k + 1 < count; ++k) {
    const Point3d& p0 = points[k];
    const Point3d& p1 = points[k + 1];
    if (SquaredLength(p0, p1) < kMinSquaredLength) continue;
    const double a = VectorAngleDegrees(p0.x, p0.y, p1.x, p1.y);
    const double L = Distance2d(p0, p1);
    const Point3d u{(p1.x - p0.x) / L, (p1.y - p0.y) / L, 0};
    Point3d cut[2];
    // The cut line runs through the segment's end, square to it, and is long enough to meet any
    // usual pattern edge however far it lies off the axis.
    PolarPoint2d(p1, &cut[0], a + 90, kEndCutReach);
    PolarPoint2d(p1, &cut[1], a - 90, kEndCutReach);
    const double radians = a / kDegreesPerRadian;
    const double s = std::sin(radians) * scale_, co = std::cos(radians) * scale_;
    // Reset for every segment but not for every component: once a component sets a flag, it holds
    // for all components after it, so the order in the definition matters.
    bool end = false, once = false;
    for (const LineStyleComponent& c : def->Components) {
      end = end || (c.Flags & kEndComponent);
      once = once || (c.Flags & kOnceComponent);
      if (end && k != last) continue;
      const bool single = end || once;
      // For an end component t is ignored and the anchor is always the segment's end. Such a loop
      // does not advance, so it relies on the break on `single`.
      auto anchor_at = [&](double t) {
        return end ? Point3d{p1.x, p1.y, 0} : Point3d{p0.x + u.x * t, p0.y + u.y * t, 0};
      };
      const ElementAttributes resolved = Resolved(c);
      switch (c.Kind()) {
        case ls_kind::kPattern: {
          SelectComponentPen(resolved);
          // `end` bypasses the length test, so an end pattern is drawn exactly once.
          for (double t = 0; end || t + c.SmallestX * units < L; t += repeat_) {
            DrawPattern(c, anchor_at(t), s, co, cut, u, L, p0, end);
            if (single) break;
          }
          break;
        }
        case ls_kind::kShape: {
          // The loop condition reads the first vertex, so an empty list has to leave here.
          if (c.Vertices.empty()) break;
          ElementAttributes filled = resolved;
          filled.Fill = c.Fill;
          // Shapes are not cut at the end. With L 2500, a repeat of 1000 and a first vertex at x
          // 0, shapes start at 0, 1000 and 2000, and the last may reach past the end point.
          for (double t = 0; t + c.Vertices[0].x * scale_ < L; t += repeat_) {
            DrawComponentShape(c, filled, anchor_at(t), s, co);
            if (single) break;
          }
          break;
        }
        case ls_kind::kEllipse:
        case ls_kind::kArc:
          // The offset is turned and scaled with the segment, and the segment's angle is passed on
          // so that the curve itself turns too.
          for (double t = 0; t + c.XOffset * scale_ < L; t += repeat_) {
            DrawCurveComponent(c, resolved, Placed(anchor_at(t), s, co, c.XOffset, c.YOffset), a);
            if (single) break;
          }
          break;
        case ls_kind::kText: {
          int placed = 0;
          for (double t = 0; t + c.XOffset * scale_ < L; t += repeat_) {
            // A CountLimit of 0 means no limit. The second test is needed because a small
            // SpacingFraction resets t below and can hold it back, so the check on repeats per
            // segment does not bound this loop.
            if ((c.CountLimit != 0 && placed >= c.CountLimit) || placed > kMaxRepeats) break;
            // The fraction replaces the stepped position. With L 1000, fraction 0.25 and repeat
            // 300, texts go to 250, 500 and 750; then t is 1050 and the loop ends.
            if (c.SpacingFraction > 0) t = L * c.SpacingFraction * (placed + 1);
            DrawComponentText(c, Placed(anchor_at(t), s, co, c.XOffset, c.YOffset), a);
            ++placed;
            if (single) break;
          }
          break;
        }
        default: break;
      }
    }
  }
  return 0;
}

int LineStyleManager::StrokeDefinitionAlongCurve(const Point3d* points, int count) {
  const LineStyleDefinition* def = selected_ ? selected_->Definition.get() : nullptr;
  if (!def || !(repeat_ > 0)) return kStyleNotRepeatable;
  const double T = PolylineLength2d(points, count);
  // The linear limit holds along a path too, so that no placement loop runs without bound.
  if (T / repeat_ > kMaxRepeats) return kStyleNotRepeatable;
  const double units = UnitsPerMaster(instance_);
  // The anchor at distance t, and the direction of the segment where t + repeat / 2 ends.
  auto frame = [&](double t, Point3d* anchor, double* theta) {
    Point3d ahead;
    // Looking half a repeat ahead gives a direction near the middle of the stretch the component
    // covers, which follows a bend better than the direction at its start. The point found there
    // is discarded.
    FindPointAtDistance2d(points, count, t + repeat_ / 2, &ahead, theta);
    FindPointAtDistance2d(points, count, t, anchor);
  };
  bool end = false, once = false;
  for (const LineStyleComponent& c : def->Components) {
    end = end || (c.Flags & kEndComponent);
    once = once || (c.Flags & kOnceComponent);
    // Curves get no end components.
    if (end) continue;
    const ElementAttributes resolved = Resolved(c);
    switch (c.Kind()) {
      case ls_kind::kPattern: {
        SelectComponentPen(resolved);
        for (double t = 0; t + c.SmallestX * units < T; t += repeat_) {
          Point3d anchor;
          double theta = 0;
          frame(t, &anchor, &theta);
          const double r = theta / kDegreesPerRadian;
          const double s = std::sin(r) * scale_, co = std::cos(r) * scale_;
          // The cut at x = T of the straightened path, in the pattern's own coordinates.
          const double cut_x = (T - t) / scale_;
          const auto& v = c.Vertices;
          for (size_t i = 0; i + 1 < v.size(); ++i) {
            ComponentVertex a = v[i], b = v[i + 1];
            // The product is negative only when the ends lie on opposite sides of the cut, so b.x
            // - a.x cannot be 0 below. With T 2500, t 2000 and scale 1000 the cut is at 0.5, and
            // an edge from x 0 to 2 is kept up to a quarter of its length.
            if ((a.x - cut_x) * (b.x - cut_x) < 0) {
              const double f = (cut_x - a.x) / (b.x - a.x);
              ComponentVertex at{cut_x, a.y + (b.y - a.y) * f};
              (a.x > cut_x ? a : b) = at;
            }
            DrawSegmentBetween(instance_, Placed(anchor, s, co, a.x, a.y),
                               Placed(anchor, s, co, b.x, b.y));
          }
          if (once) break;
        }
        break;
      }
      case ls_kind::kShape: {
        ElementAttributes filled = resolved;
        filled.Fill = c.Fill;
        // The anchor alone decides: a shape anchored before the path's end is drawn whole.
        for (double t = 0; t < T; t += repeat_) {
          Point3d anchor;
          double theta = 0;
          frame(t, &anchor, &theta);
          const double r = theta / kDegreesPerRadian;
          const double s = std::sin(r) * units, co = std::cos(r) * units;
          DrawComponentShape(c, filled, anchor, s, co);
          if (once) break;
        }
        break;
      }
      case ls_kind::kEllipse:
      case ls_kind::kArc:
        for (double t = 0; t < T; t += repeat_) {
          Point3d anchor;
          double theta = 0;
          frame(t, &anchor, &theta);
          const double r = theta / kDegreesPerRadian;
          const double s = std::sin(r) * units, co = std::cos(r) * units;
          // The offset is laid off straight along the direction found by frame, not measured along
          // the path as it is for texts.
          DrawCurveComponent(c, resolved, Placed(anchor, s, co, c.XOffset, c.YOffset), theta);
          if (once) break;
        }
        break;
      case ls_kind::kText: {
        int placed = 0;
        for (double t = 0; t < T; t += repeat_) {
          if ((c.CountLimit != 0 && placed >= c.CountLimit) || placed > kMaxRepeats) break;
          // As on a segment, but the fraction is of the whole path: 0.5 puts the first text at its
          // middle.
          if (c.SpacingFraction > 0) t = T * c.SpacingFraction * (placed + 1);
          Point3d anchor;
          double theta = 0;
          const double along = t + c.XOffset * units;
          // XOffset is added to the distance, so the text slides along the curve, and its
          // direction is taken at its own position and not half a repeat ahead.
          FindPointAtDistance2d(points, count, along, &anchor, &theta);
          const double r = theta / kDegreesPerRadian;
          const double y = c.YOffset * units;
          // Moves the text square to the path, to the left for a positive YOffset: at direction 0
          // an offset of 5 goes 5 up in y.
          const Point3d at{anchor.x - std::sin(r) * y, anchor.y + std::cos(r) * y, 0};
          DrawComponentText(c, at, theta);
          ++placed;
          if (once) break;
        }
        break;
      }
      default: break;
    }
  }
  return 0;
}

}  // namespace krt
