// Stroking of the angular, radial, ordinate and centre-mark kinds, their value texts, and the
// tolerance block every kind with a length reads. Unlike the linear loop these kinds are laid
// out in the design plane; their lines and arcs go out through the dimension's own segment
// routine, so they reach whatever the dimension is being drawn into (a view, a display list, a
// plot) in the dimension's pen.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/instance_table.h"
#include "engine/core/linear_units.h"
#include "engine/core/working_units.h"
#include "engine/dimensions/dimension_elements.h"
#include "engine/dimensions/stroke_geometry.h"
#include "engine/display/device_points.h"
#include "engine/display/display_small_ops.h"
#include "engine/display/element_symbology.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/text_box.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/bspline_basis.h"
#include "engine/geometry/line_output.h"
#include "engine/geometry/plane_points.h"
#include "engine/geometry/rotations.h"
#include "engine/tools/element_keys.h"

namespace krt {
namespace {

using namespace dimension_stroke;
namespace w = dimension_word;

constexpr uint16_t kToleranceBlock = 0x0110;
constexpr int kToleranceBlockWords = 16;
// Word 15 above which a tolerance block is looked for, and where the tolerance walk's count starts.
constexpr int kToleranceAttributeIndex = 87;
constexpr int kToleranceWalkStart = 88;
constexpr int kDefaultStackShift = 64;
// Block lengths in words below this; a byte of it or more starts the text area.
constexpr int kTextAreaByte = 20;
// Point flags of the radial kind: the point is given relative to point 0.
constexpr uint16_t kRelativePoint = 0x2;
constexpr int32_t kAngleAssociation = 0x05000000;
constexpr double kAssociationAngleUnits = 360000.0;
// Arcs are stroked in chords of at most this many degrees.
constexpr double kArcStepDegrees = 2.0;
constexpr double kDegreesPerRadian = 180 / kPi;

Point3d Plane(const DimensionPoint& p) { return {p.x, p.y, 0}; }

// The angle in degrees from the start direction to the end one, counter-clockwise, [0, 360).
double SweepBetween(double start, double end) { return Normalized(end - start); }

// A circular arc in the design plane: from its start angle over its sweep, counter-clockwise
// for a positive sweep.
struct PlaneArc {
  Point3d centre;
  double radius = 0, start = 0, sweep = 0;
  Point3d At(double angle) const {
    Point3d p = Along(centre, start + angle, radius);
    p.z = centre.z;
    return p;
  }
  double LengthOf() const { return radius * std::fabs(sweep) / kDegreesPerRadian; }
  // The angle from the start at that distance along the arc, held on the arc.
  double AngleAt(double distance) const {
    if (radius <= 0) return 0;
    const double a = std::clamp(distance, 0.0, LengthOf()) / radius * kDegreesPerRadian;
    return sweep < 0 ? -a : a;
  }
  // The direction of travel at that angle.
  double DirectionAt(double angle) const { return Normalized(start + angle + (sweep < 0 ? -90 : 90)); }
  PlaneArc Piece(double from, double to) const { return {centre, radius, start + from, to - from}; }
};

}  // namespace

// ---- Shared pieces --------------------------------------------------------------------------

void DimensionElement::StrokeLine(const Point3d& a, const Point3d& b, bool own_symbology) {
  // Lines of these kinds keep the dimension's own symbology; arcs and extension lines take the
  // level's as the view shows it.
  if (own_symbology) SelectPen(colour, raw_weight_, style);
  else SelectPen(linePenColour, linePenWeight, linePenStyle);
  CurrentSegment& s = GetCurrentSegment();
  s.Start = a;
  s.End = b;
  if (TwoD(fileKind)) s.Start.z = s.End.z = 0;
  DrawSegment();
}

void DimensionElement::StrokePolyline(const std::vector<Point3d>& points, bool own_symbology) {
  for (size_t i = 1; i < points.size(); ++i) StrokeLine(points[i - 1], points[i], own_symbology);
}

void DimensionElement::StrokeArc(const Point3d& centre, double radius, double start, double sweep) {
  // A damaged record's points may give no arc at all.
  if (!std::isfinite(sweep) || !std::isfinite(start) || !std::isfinite(radius)) return;
  const PlaneArc arc{centre, radius, start, std::clamp(sweep, -360.0, 360.0)};
  const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(arc.sweep) / kArcStepDegrees)));
  std::vector<Point3d> points;
  points.reserve(static_cast<size_t>(steps) + 1);
  for (int k = 0; k <= steps; ++k) points.push_back(arc.At(arc.sweep * k / steps));
  StrokePolyline(points, false);
}

double DimensionElement::WidthAt(const std::string& text, double angle, int font_number) const {
  if (text.empty()) return 0;
  Point3d corners[4];
  ComputeTextBox(instance_, textWidth * 1000.0 / 6, textHeight * 1000.0 / 6, font_number, 2,
                 text.c_str(), static_cast<int>(text.size()), corners, nullptr, nullptr, angle);
  return corners[1].x - corners[0].x;
}

void DimensionElement::DrawKindText(const std::string& text, TextParams* placement, int text_colour,
                                    int text_weight) {
  placement->Start = placement->Origin;
  if (measureOnly || text.empty()) return;
  DisplayParams display;
  display.Flags = display_flag::kOwnColor;
  display.ColorIndex = text_colour;
  SelectPen(text_colour, text_weight, 0);
  if (TwoD(fileKind))
    DrawText2D(instance_, text.c_str(), static_cast<int>(text.size()), placement, &display);
  else
    DrawText3D(instance_, text.c_str(), static_cast<int>(text.size()), placement, &display);
  if (const DimensionStrokeWatcher* wt = Watcher(); wt && wt->text) wt->text(wt->context, text, *placement);
}

void DimensionElement::KeepTexts(int dimension, double value, double width,
                                 const std::string& primary, const std::string& secondary) {
  if (dimension >= 1 && dimension < kDimensionSlots) {
    dimensionValues[dimension] = value;
    textWidths[dimension] = width;
  }
  if (dimension == requestedText + 1) {
    CopyText(primaryText, primary);
    CopyText(secondaryText, secondary);
  }
}

// A terminator whose body lies along the design direction from the tip towards the other point,
// turned by the given degrees; the direction is taken in the view, where the arrowhead is built.
void DimensionElement::DimensionTerminator(const Point3d& tip, const Point3d& toward, double turn) {
  const double angle = Direction(RotateWorldToView(instance_, tip), RotateWorldToView(instance_, toward));
  DrawTerminator(fileKind, tip, Normalized(angle + turn), terminatorWidth, terminatorHeight,
                 closedArrow, filledArrow);
}

int DimensionElement::KindTextArea() const {
  if (V8(fileKind) || !elementWords) return -1;
  const int words = static_cast<int>(ByteCount() / 2);
  const int end = std::min(words, Word(1) + 2);
  for (int at = w::kFirstPoint + w::kPointWords * pointCount; at < end;) {
    const int length = Word(at) & 0xFF;
    if (length >= kTextAreaByte) return 2 * at;
    if (length == 0) return kNoStroke;
    at += length;
  }
  return -1;
}

std::string DimensionElement::NextOverride(int* cursor) const {
  if (*cursor < 0) return {};
  const size_t end = std::min(ByteCount(), 2 * static_cast<size_t>(Word(1) + 2));
  std::string text;
  size_t at = static_cast<size_t>(*cursor);
  for (; at < end && element[at]; ++at)
    if (text.size() < kMaxOverrideText) text.push_back(static_cast<char>(element[at]));
  *cursor = at < end ? static_cast<int>(at + 1) : -1;
  return text;
}

// ---- Tolerances -----------------------------------------------------------------------------

int DimensionElement::ReadTolerance() {
  toleranceUpper = toleranceLower = 0;
  toleranceMode = 0;
  if (!elementWords) return 0;
  if (static_cast<int16_t>(Word(element_word::kAttributeIndex)) <= kToleranceAttributeIndex) return 0;
  const int held = static_cast<int>(ByteCount() / 2);
  const int follow = Word(1);
  int at = w::kFirstPoint + w::kPointWords * (Word(w::kPointCount) >> 8);
  for (int count = kToleranceWalkStart; at < held && Word(at) != kToleranceBlock;) {
    const int n = Word(at) & 0xFF;
    if (n == 0) return 0;
    at += n;
    count += n;
    if (count >= follow) return 0;
  }
  if (at + kToleranceBlockWords > held) return 0;
  toleranceLower = Long(at + 6);
  toleranceUpper = Long(at + 8);
  toleranceTextSize = Long(at + 12);
  if (instanceRecord) {
    instanceRecord->TextShift =
        toleranceTextSize == 0 || textHeight == 0
            ? kDefaultStackShift
            : WholeOffset(toleranceTextSize / textHeight * 64 + 64);
  }
  auto text_of = [&](double value, char (&field)[64]) {
    std::string t;
    FormatDimensionLength(instance_, value * scaleFactor, &t, format, primaryAccuracy,
                          primaryDecimal, labelMode, leadingZero, trailingZeros);
    TrimZeros(&t, primaryAccuracy, leadingZero, trailingZeros);
    const size_t n = std::min(t.size(), sizeof field - 1);
    std::memcpy(field, t.data(), n);
    field[n] = 0;
  };
  text_of(toleranceUpper, toleranceTexts.upper);
  text_of(toleranceLower, toleranceTexts.lower);
  toleranceMode = toleranceUpper != toleranceLower ? 2 : 1;
  return 0;
}

void DimensionElement::AppendTolerance(std::string* text) {
  // The copy keeps what its 128 bytes hold, terminated.
  const size_t n = std::min(text->size(), sizeof textBeforeTolerance - 1);
  std::memcpy(textBeforeTolerance, text->data(), n);
  textBeforeTolerance[n] = 0;
  if (toleranceMode == 1) {
    // The plus is drawn over the underscore.
    *text += "_\x08+";
    *text += toleranceTexts.upper;
  } else if (toleranceMode == 2) {
    *text += "+";
    *text += toleranceUpper > toleranceLower ? toleranceTexts.upper : toleranceTexts.lower;
  }
}

void DimensionElement::BuildStackedTolerance(std::string* text) const {
  if (toleranceMode != 2) return;
  std::string t = textBeforeTolerance;
  t += "\x01\x03";
  if (toleranceUpper != 0) t += "+";
  t += toleranceTexts.upper;
  t += "\x02\x04";
  if (toleranceLower != 0) t += "-";
  t += toleranceTexts.lower;
  *text = t;
}

// ---- Value texts ----------------------------------------------------------------------------

void DimensionElement::DrawValueText(const Point3d& point, double angle, const std::string& primary,
                                     const std::string& secondary) {
  DrawValueTextAs(point, angle, primary, secondary, false);
}

void DimensionElement::DrawAngularValueText(const Point3d& point, double angle,
                                            const std::string& primary,
                                            const std::string& secondary) {
  DrawValueTextAs(point, angle, primary, secondary, true);
}

void DimensionElement::DrawValueTextAs(Point3d p, double a, const std::string& primary,
                                       const std::string& secondary, bool on_arc) {
  TextParams t;
  t.Width = textWidth;
  t.Height = textHeight;
  t.Font = font;
  const double w1 = WidthAt(primary, a, font);
  const double w2 = dualUnits ? WidthAt(secondary, a, font) : 0;
  const double w = std::max(w1, w2);
  if (textOrientation == 1) p = Along(p, a, textMargin);
  double v = 0;
  int justification = 7;
  int pen_colour = linePenColour, pen_weight = linePenWeight;
  if (!on_arc) {
    double seen = Direction(RotateWorldToView(instance_, p), RotateWorldToView(instance_, Along(p, a, w)));
    const bool flipped = MakeTextAngleReadable(&seen) != 0;
    if (textOrientation == 0) p = Along(Along(p, a, -w), a + (flipped ? 270 : 90), textHeight);
    if (textOrientation == 3) {
      v = 0;
      const Point3d end{p.x + (flipped ? -2.0 : 2.0) * textWidth, p.y, p.z};
      if (!measureOnly) StrokeLine(p, end, true);
      p.x += (flipped ? -1 : 1) * (2.0 * textWidth + textMargin);
    } else {
      v = Normalized(flipped ? a + 180 : a);
    }
    justification = flipped ? 13 : 1;
    p.z = 0;
  } else {
    MakeTextAngleReadable(&a);
    if (textOrientation == 0) p = Along(p, a + 90, textHeight);
    v = textOrientation == 3 ? 0 : a;
    justification = 7;
    pen_colour = textColour;
    pen_weight = textWeight;
    ApplyLevelSymbology(instance_, level, &pen_colour, &pen_weight, nullptr);
  }
  if (dualUnits) p = Along(p, v + 90, textHeight);
  t.Origin = p;
  t.Angle = v;
  t.Justification = justification;
  BuildRotationScaleMatrix3D(&t.Matrix, 1, 1, 1, 0, 0, v);
  DrawKindText(primary, &t, pen_colour, pen_weight);
  if (dualUnits) {
    TextParams below = t;
    below.Origin = Along(Along(t.Start, v, w1 / 2), v + 270, 2.0 * textHeight);
    DrawKindText(secondary, &below, linePenColour, linePenWeight);
    t.Height = 2.5 * textHeight;
  }
  SelectPen(linePenColour, linePenWeight, linePenStyle);
  DrawTextDecorations(t, v, w);
}

// ---- Angular kinds --------------------------------------------------------------------------

int DimensionElement::DrawAngular() {
  textParams.Width = textWidth;
  textParams.Height = textHeight;
  textParams.Font = font;
  // Override texts follow one another from the text area's start, one for each dimension that
  // asks for one.
  int cursor = -1;
  bool wants = false;
  for (int i = 1; i < pointCount; ++i) {
    DimensionPoint p;
    DecodePoint(i, &p);
    wants |= (p.flags & dimension_point::kPrimaryOverride) != 0;
  }
  if (wants) {
    cursor = KindTextArea();
    if (cursor == kNoStroke) return 0;
  }
  struct RestoreMargin {
    int32_t& field;
    int32_t kept;
    ~RestoreMargin() { field = kept; }
  } restore{textMargin, textMargin};
  const int32_t margin = textMargin;
  const double h = textHeight;
  auto Stroke = [this](const PlaneArc& a) { StrokeArc(a.centre, a.radius, a.start, a.sweep); };
  PlaneArc first, previous;
  for (int i = 1; i + 1 < pointCount; ++i) {
    // 1: the vertex and the two legs.
    DimensionPoint c, b, q;
    DecodePoint(0, &c);
    DecodePoint(i, &b);
    DecodePoint(i + 1, &q);
    if (int rc = ResolvePoint(&c, 0); rc != 0) return rc;
    if (int rc = ResolvePoint(&b, i); rc != 0) return rc;
    if (int rc = ResolvePoint(&q, i + 1); rc != 0) return rc;
    const double z = std::isfinite(b.z) ? std::trunc(std::clamp(b.z, -2147483648.0, 2147483647.0)) : 0;
    const Point3d C{c.x, c.y, z}, B{b.x, b.y, z}, Q{q.x, q.y, z};
    // 2: where the arc starts.
    Point3d S;
    if (i == 1) {
      PointAlongLine2d(B, C, &S, -b.offset);
    } else if (kind == 7) {
      PointAlongLine2d(first.At(0), C, &S, -(i - 1) * 2 * h);
    } else {
      S = previous.At(previous.sweep);
    }
    S.z = z;
    // 3: the arc about the vertex from S to the direction of Q.
    PlaneArc arc{C, std::hypot(S.x - C.x, S.y - C.y), Direction(C, S), 0};
    arc.sweep = SweepBetween(arc.start, Direction(C, Q));
    if (i == 1) first = arc;
    previous = arc;
    // 4: the extension line of the first leg; angle locations share the first one.
    if (!(b.flags & dimension_point::kNoWitness) && !measureOnly && (kind != 7 || i == 1)) {
      const Point3d from = Along(B, Direction(B, S), witnessOffset);
      StrokeLine({from.x, from.y, z}, Along(S, Direction(B, S), witnessExtension), false);
    }
    // 5-7: the measured angle and its text.
    const double s = arc.sweep;
    const Point3d p0 = arc.At(0), ps = arc.At(s);
    const double chord = std::hypot(ps.x - p0.x, ps.y - p0.y);
    std::string text = FormatFixedPoint(std::fabs(s), accuracyLow);
    TrimZeros(&text, primaryAccuracy, leadingZero, trailingZeros);
    text += "^";
    if (q.flags & dimension_point::kPrimaryOverride) text = ReplaceStars(NextOverride(&cursor), text);
    const double length = arc.LengthOf();
    if (i < kDimensionSlots) elementLengths[i] = length;
    // 8-10: where the text stands, how wide it is and whether it fits between the legs.
    double along = arc.AngleAt(q.offset);
    Point3d T = arc.At(along);
    double t = arc.DirectionAt(along);
    const double w = WidthAt(text, t, 0);
    const bool outside = s < 90 && (chord < w || chord < 2.0 * terminatorWidth);
    // 11: the arc, or its two leaders, or the arc with a gap for the text.
    bool terminators = true;
    double text_angle = t, g = 0;
    if (outside) {
      if (joinerLine && !measureOnly) Stroke(arc);
      const double r = arc.radius;
      double e = r > 0 ? minimumLeader * 360.0 / (2 * kPi * r) : 0;
      // A leader is never longer than half of what the arc leaves of the circle, nor negative.
      e = std::clamp(e, 0.0, (360 - s) / 2);
      if (terminatorWidth > r || r < terminatorHeight) terminators = false;
      g = r > 0 ? (terminatorWidth / 4.0) * 360.0 / (2 * kPi * r) : 0;
      const PlaneArc lead_in{C, r, arc.start, -e}, lead_out{C, r, Normalized(arc.start + s), e};
      if (!measureOnly) {
        Stroke(lead_in);
        Stroke(lead_out);
      }
      T = lead_in.At(-e);
      text_angle = Normalized(Direction(C, T) + 90);
    } else if (textOrientation == 0) {
      if (!measureOnly) Stroke(arc);
    } else {
      double gap = w;
      if (textOrientation == 3) gap = std::fabs(w * std::cos(t / kDegreesPerRadian) - h * std::sin(t / kDegreesPerRadian));
      gap = std::min(gap, length / 2.5);
      along = arc.AngleAt(q.offset + gap / 2);
      T = arc.At(along);
      t = arc.DirectionAt(along);
      if (!measureOnly) {
        Stroke(arc.Piece(0, arc.AngleAt(q.offset - margin)));
        Stroke(arc.Piece(arc.AngleAt(q.offset + margin + gap), s));
      }
    }
    // 12: the extension line of the second leg.
    if (!(q.flags & dimension_point::kNoWitness) && !measureOnly) {
      const Point3d from = Along(Q, Direction(Q, ps), witnessOffset);
      StrokeLine({from.x, from.y, z}, Along(ps, Direction(Q, ps), witnessExtension), false);
    }
    // 13: terminators at the arc's ends; outside, their bodies lie on the leaders, bent towards
    // the arc by the correction g.
    if (terminators) {
      if (outside) {
        DimensionTerminator(p0, arc.At(-0.001), -g);
        DimensionTerminator(ps, arc.At(s + 0.001), g);
      } else {
        DimensionTerminator(p0, arc.At(0.001), 0);
        DimensionTerminator(ps, arc.At(s - 0.001), 0);
      }
    }
    // 14-15: the secondary text, then both texts without a margin.
    std::string second;
    if (!(Word(w::kLabel) & 1) || V8(fileKind))
      FormatSecondaryValue(textParams, s * scaleFactor, secondaryAccuracy, secondaryDecimal, &second, nullptr);
    KeepTexts(i, s, w, text, second);
    textMargin = 0;
    if (outside) DrawValueText(T, text_angle, text, second);
    else DrawAngularValueText(T, Normalized(t), text, second);
    textMargin = margin;
  }
  return 0;
}

// ---- Radial kinds ---------------------------------------------------------------------------

int DimensionElement::DrawRadial() {
  // A radius needs its centre, a point on the circle and a leader point.
  if (pointCount < 3) return 0;
  textParams.Width = textWidth;
  textParams.Height = textHeight;
  textParams.Font = font;
  std::vector<DimensionPoint> p(static_cast<size_t>(pointCount));
  bool wants = false;
  for (int i = 0; i < pointCount; ++i) {
    DecodePoint(i, &p[static_cast<size_t>(i)]);
    if (V8(fileKind)) p[static_cast<size_t>(i)].flags &= static_cast<uint16_t>(~dimension_point::kAssociated);
    wants |= (p[static_cast<size_t>(i)].flags & dimension_point::kPrimaryOverride) != 0;
  }
  int cursor = -1;
  if (wants) {
    cursor = KindTextArea();
    if (cursor == kNoStroke) return 0;
  }
  // 1: associations; point 0 names the circle, arc or ellipse measured.
  const bool associated = (p[0].flags & dimension_point::kAssociated) != 0;
  double alpha = 0;
  if (associated) {
    uint16_t record[6];
    for (int k = 0; k < 6; ++k) record[k] = Word(w::kFirstPoint + k);
    const AssociationRecord a = ReadAssociationRecord(record);
    alpha = a.Kind == kAngleAssociation ? a.Value / 2147483648.0 * 360 : a.Value / kAssociationAngleUnits;
  }
  ElementLocation target;
  for (int i = 0; i < pointCount; ++i)
    if (int rc = ResolvePoint(&p[static_cast<size_t>(i)], i, i == 0 ? &target : nullptr); rc != 0) return rc;
  // 2-5: the centre, the leader's vertices and the point on the circle.
  const Point3d V0 = Plane(p[0]), P1 = Plane(p[1]), P2 = Plane(p[2]);
  auto vertex = [&](int s) { return V0 + Plane(p[static_cast<size_t>(s)]); };
  Point3d B = (p[2].flags & kRelativePoint) ? V0 + P2 : P2;
  double r = (p[1].flags & kRelativePoint) ? Length(P1) : Distance(V0, P1);
  Point3d A, far_side;
  PointAlongLine2d(V0, B, &A, word55Bit1 ? -r : r);
  PointAlongLine2d(V0, B, &far_side, word55Bit1 ? r : -r);
  // 6: an associated ellipse shows its curvature where the leader meets it.
  if (associated && (fileKind == kKindDgn2d || fileKind == kKindDgn3d) && target.File) {
    CurrentElement e(instance_, target.File, target.Position, modelList);
    const int type = e.GetType();
    if (type == element_type::kEllipse || type == element_type::kArc) {
      const double a = e.GetMajorAxis(), b = e.GetMinorAxis(), rho = e.GetRotationAngle();
      const double tau = Normalized(Direction(P1, P2) - rho);
      // atan(b tan tau / a), without dividing by tan: a quarter turn where tan is infinite.
      double phi = kPi / 2;
      if (a != 0 && std::cos(tau / kDegreesPerRadian) != 0 && tau != 90 && tau != 270)
        phi = std::atan(b * std::tan(tau / kDegreesPerRadian) / a);
      if (tau == 0 || tau == 180) phi = 0;
      r = e.GetCurvatureRadiusAt(phi);
      double deg = phi * kDegreesPerRadian;
      if (std::min(std::fabs(deg - alpha), std::fabs(deg + 360 - alpha)) > 95) deg += 180;
      deg = Normalized(deg);
      Point3d on;
      if (e.GetPointAtAngle(deg, &on) == 0) {
        on.z = 0;
        (kind == 18 ? far_side : A) = on;
        B = on + (P2 - P1);
        B.z = 0;
      }
    }
  }
  // 7-8: the value and the leader.
  const double value = kind == 12 || kind == 18 ? 2 * r : r;
  const Point3d& end = kind == 18 ? far_side : A;
  std::vector<Point3d> leader;
  if (kind == 17 || kind == 18) leader.push_back(V0);
  leader.push_back(end);
  leader.push_back(B);
  for (int s = 3; s < pointCount; ++s) leader.push_back(vertex(s));
  if (!measureOnly) StrokePolyline(leader, true);
  // 9: terminators.
  if (kind == 17 || kind == 18) {
    DimensionTerminator(end, V0, 0);
    // The far end's arrowhead, turned round: its body runs back into the diameter.
    if (kind == 18) DimensionTerminator(A, far_side, 0);
  } else {
    DimensionTerminator(A, B, 0);
  }
  // 10: the text.
  std::string text;
  FormatDimensionLength(instance_, value * scaleFactor, &text, format, primaryAccuracy, primaryDecimal,
                        labelMode, leadingZero, trailingZeros);
  TrimZeros(&text, primaryAccuracy, leadingZero, trailingZeros);
  if (p[0].flags & dimension_point::kPrimaryOverride) text = ReplaceStars(NextOverride(&cursor), text);
  ReadTolerance();
  AddSymbolAffixes(&text);
  AppendTolerance(&text);
  BuildStackedTolerance(&text);
  std::string second;
  FormatSecondaryValue(textParams, value * scaleFactor, secondaryAccuracy, secondaryDecimal, &second, nullptr);
  // 11: at the leader's last vertex, along its last piece.
  const Point3d& last = leader.back();
  const double angle = Direction(leader[leader.size() - 2], last);
  KeepTexts(1, value, WidthAt(text, angle, font), text, second);
  DrawValueText(last, angle, text, second);
  return 0;
}

// ---- Centre marks ---------------------------------------------------------------------------

int DimensionElement::DrawCenterMark() {
  std::vector<DimensionPoint> p(static_cast<size_t>(std::max(pointCount, 0)));
  ElementLocation target;
  for (int i = 0; i < pointCount; ++i) {
    DecodePoint(i, &p[static_cast<size_t>(i)]);
    if (int rc = ResolvePoint(&p[static_cast<size_t>(i)], i, i == 0 ? &target : nullptr); rc != 0) return rc;
  }
  if (p.empty()) return 0;
  const Point3d centre = Plane(p[0]);
  double R = 0;
  if (!V8(fileKind) && (p[0].flags & dimension_point::kAssociated) && target.File) {
    CurrentElement e(instance_, target.File, target.Position, modelList);
    const int type = e.GetType();
    if (type == element_type::kEllipse || type == element_type::kArc) R = e.GetMajorAxis();
  }
  if (R == 0 && p.size() > 1) R = Distance(centre, Plane(p[1]));
  double m = centerSize;
  auto at = [&](double angle, double distance) {
    Point3d out;
    PolarPoint2d(centre, &out, angle, distance);
    return out;
  };
  if (!measureOnly) {
    StrokeLine(at(0, m), at(180, m), true);
    StrokeLine(at(90, m), at(270, m), true);
  }
  if (m < 0) {
    m = std::fabs(m);
    for (double angle : {0.0, 180.0, 90.0, 270.0})
      if (!measureOnly) StrokeLine(at(angle, m + witnessOffset), at(angle, witnessExtension + R), true);
  }
  return 0;
}

// ---- Ordinates ------------------------------------------------------------------------------

int DimensionElement::DrawOrdinate() {
  textParams.Width = textWidth;
  textParams.Height = textHeight;
  textParams.Font = font;
  bool wants = false;
  for (int j = 1; j < pointCount; ++j) {
    DimensionPoint p;
    DecodePoint(j, &p);
    wants |= (p.flags & dimension_point::kPrimaryOverride) != 0;
  }
  int cursor = -1;
  if (wants) {
    cursor = KindTextArea();
    if (cursor == kNoStroke) return 0;
  }
  DimensionPoint origin;
  if (!DecodePoint(0, &origin)) return 0;
  if (int rc = ResolvePoint(&origin, 0); rc != 0) return rc;
  const Point3d O = Plane(origin);
  // The first column of the orientation carries each point's offset.
  auto offset_of = [&](const DimensionPoint& p) {
    return Point3d{rotation.m[0] * p.offset, rotation.m[3] * p.offset, 0};
  };
  const Point3d E = O + offset_of(origin);
  for (int j = 0; j < pointCount; ++j) {
    DimensionPoint pj = origin;
    if (j > 0) {
      DecodePoint(j, &pj);
      if (int rc = ResolvePoint(&pj, j); rc != 0) return rc;
    }
    Point3d from, to;
    double value = 0;
    if (j == 0) {
      from = E;
      to = O;
    } else {
      const Point3d P = Plane(pj);
      double d = 0, fx = 0, fy = 0, param = 0;
      DistancePointToLine2d(O.x, O.y, E.x, E.y, P.x, P.y, &d, &fx, &fy, &param);
      const double cross = (E.x - O.x) * (P.y - O.y) - (E.y - O.y) * (P.x - O.x);
      const double side = Normalized(Direction(O, E) + (cross >= 0 ? 90 : -90));
      PolarPoint2d(E, &to, side, d);
      from = to - offset_of(pj);
      value = d;
    }
    if (!measureOnly) StrokeLine(from, to, true);
    // The text stands at the line's far end, along it; the origin's text keeps its zero.
    const Point3d text_at = j == 0 ? E : to;
    const double angle = j == 0 ? Direction(O, E) : Direction(from, to);
    std::string text;
    FormatDimensionLength(instance_, value * scaleFactor, &text, format, primaryAccuracy,
                          primaryDecimal, labelMode, leadingZero, trailingZeros);
    if (value != 0) TrimZeros(&text, primaryAccuracy, leadingZero, trailingZeros);
    if (j > 0 && (pj.flags & dimension_point::kPrimaryOverride))
      text = ReplaceStars(NextOverride(&cursor), text);
    std::string second;
    FormatSecondaryValue(textParams, value * scaleFactor, secondaryAccuracy, secondaryDecimal, &second, nullptr);
    if (j > 0) KeepTexts(j, value, WidthAt(text, angle, font), text, second);
    DrawValueText(text_at, angle, text, second);
  }
  return 0;
}

}  // namespace krt
