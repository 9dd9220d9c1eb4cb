// Stroking of dimension elements: the dispatcher, the linear kinds and notes, and the segments,
// terminators and text frames every kind shares. The construction is laid out in the current
// view's coordinates and every stroke is turned back to design coordinates on its way out.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/linear_units.h"
#include "engine/dimensions/dimension_elements.h"
#include "engine/dimensions/half_circle.h"
#include "engine/dimensions/stroke_geometry.h"
#include "engine/display/device_points.h"
#include "engine/display/display_small_ops.h"
#include "engine/display/element_display.h"
#include "engine/display/element_renderer.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/elements/element_transforms.h"
#include "engine/elements/line_builders.h"
#include "engine/elements/text_box.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/bspline_basis.h"
#include "engine/geometry/line_output.h"
#include "engine/tools/element_keys.h"
#include "engine/tools/tool_engine.h"

namespace krt {
namespace {

using namespace dimension_stroke;

// The matrix is stored by rows, so an axis is a column: elements 0, 3 and 6 give x, and 1, 4 and 7
// give y. A plane turn of 90 degrees gives x = (0, 1, 0) and y = (-1, 0, 0).
Point3d XAxis(const RotationMatrix& m) { return {m.m[0], m.m[3], m.m[6]}; }
Point3d YAxis(const RotationMatrix& m) { return {m.m[1], m.m[4], m.m[7]}; }
void PlaneRotation(double degrees, RotationMatrix* m) {
  const double r = degrees * kPi / 180, c = std::cos(r), s = std::sin(r);
  *m = RotationMatrix{};
  m->m[0] = c, m->m[1] = -s, m->m[3] = s, m->m[4] = c;
}
// The linear kinds and the note; the other kinds have strokers of their own.
bool IsLinearKind(int kind) { return kind == 1 || kind == 2 || kind == 3 || kind == 4 || kind == 15; }
// Kind 53 is in neither predicate; Draw tests for it by number, so a new kind must be added here,
// to IsLinearKind or to Draw, or it strokes nothing.
bool IsAngularKind(int kind) {
  return kind == 5 || kind == 7 || kind == 9 || kind == 50 || kind == 51;
}
}  // namespace

// The pointer itself is kept, so the watcher must stay alive for as long as it is set. The
// strokers test it for null before each use, so null switches the reports off.
void SetDimensionStrokeWatcher(const DimensionStrokeWatcher* watcher) {
  Engine().display.dimension_watcher = watcher;
}

// Expects design coordinates in the shared current segment. The range grows before the measureOnly
// test, which is how a measuring pass gets its extent without drawing. The copy puts the segment
// back afterwards, whatever the drawing routine leaves in it.
void DimensionElement::DrawSegment() {
  CurrentSegment& s = GetCurrentSegment();
  ExtendRangeByPointRecord(range, s.Start);
  ExtendRangeByPointRecord(range, s.End);
  if (measureOnly) return;
  const CurrentSegment kept = s;
  if (const DimensionStrokeWatcher* w = Watcher(); w && w->segment)
    w->segment(w->context, s.Start, s.End);
  if (TwoD(fileKind)) DrawCurrentSegment(instance_);
  else DrawCurrentSegment3d(instance_);
  s = kept;
}

// Turns the shared segment from view to design coordinates, strokes it, then puts the view
// coordinates back, so a caller finds its own points unchanged.
void DimensionElement::DrawViewSegment() {
  CurrentSegment& s = GetCurrentSegment();
  const CurrentSegment kept = s;
  s.Start = RotateViewToWorld(instance_, kept.Start);
  s.End = RotateViewToWorld(instance_, kept.End);
  DrawSegment();
  s = kept;
}

// Takes view coordinates. Points already in the design plane go through DrawSegment or StrokeLine
// instead; passing them here would turn them a second time.
void DimensionElement::DrawViewLine(const Point3d& a, const Point3d& b) {
  CurrentSegment& s = GetCurrentSegment();
  s.Start = a;
  s.End = b;
  DrawViewSegment();
}

void DimensionElement::SelectPen(int colour_index, int pen_weight, int pen_style) {
  if (measureOnly || !instanceRecord) return;
  DisplayParams p;
  p.Flags = display_flag::kOwnColor;
  p.ColorIndex = colour_index;
  SelectElementPen(instanceRecord, &p, GetWeightPixels(instance_, pen_weight), pen_style);
}

// Size, font and angle come from textParams, so a stroker must fill those in before it measures
// anything. The width is the x distance between the box's first two corners.
double DimensionElement::TextWidthOf(const std::string& text) const {
  if (text.empty()) return 0;
  Point3d corners[4];
  ComputeTextBox(instance_, textParams.Width * 1000 / 6, textParams.Height * 1000 / 6,
                 textParams.Font, 0, text.c_str(), static_cast<int>(text.size()), corners,
                 nullptr, nullptr, textParams.Angle);
  return corners[1].x - corners[0].x;
}

// Returns an empty string when the point cannot be decoded or does not carry the wanted override
// bit. V8 texts lie in the dimension's own buffer, the others in the element's text area.
std::string DimensionElement::OverrideText(int index, bool primary) const {
  DimensionPoint p;
  if (!DecodePoint(index, &p)) return {};
  const uint16_t bit = primary ? dimension_point::kPrimaryOverride : dimension_point::kSecondaryOverride;
  if (!(p.flags & bit)) return {};
  if (V8(fileKind)) {
    // The offset comes from the record, so it is checked against the text length first, and
    // strnlen then stops at the buffer's end if no terminator follows.
    if (p.textOffset < 0 || p.textOffset >= v8TextLength) return {};
    return std::string(v8Text + p.textOffset,
                       strnlen(v8Text + p.textOffset, kDimensionTextBytes - 1 - p.textOffset));
  }
  return TextAreaString(p.textOffset);
}

// DrawKindText copies Origin to Start even when it draws nothing, and DrawTextDecorations later
// places the frame from Start; hence the placement is passed by pointer.
void DimensionElement::DrawDimensionText(const std::string& text, TextParams* placement) {
  DrawKindText(text, placement, textColour, textWeight);
}

// A point with its association resolved; 0, or the failure that ends the stroke.
int DimensionElement::ResolvePoint(DimensionPoint* point, int index, ElementLocation* target) {
  if (V8(fileKind) || !(point->flags & dimension_point::kAssociated)) return 0;
  // The association record occupies the first six words of the point's own slot, so the slot is
  // found by index and read again from the element rather than from the decoded point.
  const int at = dimension_word::kFirstPoint + dimension_word::kPointWords * index;
  uint16_t words[6];
  for (int i = 0; i < 6; ++i) words[i] = Word(at + i);
  Point3d p{point->x, point->y, point->z};
  const int rc = ResolveAssociationPoint(instance_, modelList, &p, target, ReadAssociationRecord(words));
  // The caller's point is written only after success; on failure it keeps its decoded coordinates
  // and the code travels up through the stroker to Draw's caller.
  if (rc != 0) return rc;
  point->x = p.x, point->y = p.y, point->z = p.z;
  return 0;
}

// The range is emptied before the noDisplay test, so a hidden dimension reports an empty range
// rather than the one from an earlier stroke. An unknown kind strokes nothing and still returns 0.
int DimensionElement::Draw() {
  GetCurrentSegment().Start.z = 0;
  GetCurrentSegment().End.z = 0;
  InitRangeEmpty(range);
  if (noDisplay != 0) return 0;
  textParams.Origin.z = 0;
  textParams.Justification = 7;
  // These kinds return before depth clipping is switched off and before working_ is set, so their
  // strokers must not rely on either; DrawOrdinate reads rotation directly.
  if (kind == 16) return DrawOrdinate();
  if (kind == 19) return DrawCenterMark();
  if (kind == 11 || kind == 17 || kind == 12 || kind == 18) return DrawRadial();
  if (!IsLinearKind(kind) && !IsAngularKind(kind) && kind != 53) return 0;

  // Depth clipping is off while the dimension strokes, and back as it was for what follows.
  ViewRecord* view = nullptr;
  // With no instance record or a current view out of bounds, view stays null and the depth clip
  // guard does nothing.
  if (instanceRecord && instanceRecord->CurrentView >= 0 && instanceRecord->CurrentView < kViewsPerInstance)
    view = instanceRecord->Views[static_cast<size_t>(instanceRecord->CurrentView)].get();
  // The destructor restores the setting on every way out, including the early returns when a
  // point's association fails.
  struct DepthClip {
    ViewRecord* view;
    int32_t kept;
    ~DepthClip() {
      if (view) view->DisplayDepthClip = kept;
    }
  } depth{view, view ? view->DisplayDepthClip : 0};
  if (view) view->DisplayDepthClip = 0;
  // DrawLinear may replace the orientation with the direction of the points themselves, so it
  // works on this copy and rotation stays as read.
  working_ = rotation;
  if (fileKind == kKindDgn3d || fileKind == kKindV8_3d) textParams.Matrix = rotation;

  if (IsAngularKind(kind)) return DrawAngular();
  if (kind == 53) return DrawNote();
  return DrawLinear();
}

// Each pass strokes one dimension, so N points give N - 1. With fromFirstPoint every dimension
// measures from point 0 and they stack outwards; otherwise each continues from the one before.
// Names ending in v hold view coordinates, D0m and D1m the same line ends in design coordinates.
// The steps build on each other: the text width must be known before the choice of inside or
// outside, and that choice before lines, terminators and justification.
int DimensionElement::DrawLinear() {
  textParams.Width = textWidth;
  textParams.Height = textHeight;
  textParams.Font = font;
  const double h = textHeight;
  const double tw = terminatorWidth, th = terminatorHeight;
  const int32_t margin = textMargin;
  const bool two_d = TwoD(fileKind);
  double previous_length = 0, running = 0, stack_total = 0, first_angle = 0;
  Point3d previous_d0, previous_p0;
  int first_offset = 0;
  // The loop sets textMargin to 0 for a chained text that does not fit. The destructor brings the
  // real margin back even when an unresolved association ends the stroke midway.
  struct RestoreMargin {
    int32_t& field;
    int32_t kept;
    ~RestoreMargin() { field = kept; }
  } restore{textMargin, margin};

  // The value is in design units; scaleFactor is applied here, so callers pass unscaled lengths.
  auto length_text = [&](double value) {
    std::string text;
    FormatDimensionLength(instance_, value * scaleFactor, &text, format, primaryAccuracy,
                          primaryDecimal, labelMode, leadingZero, trailingZeros);
    TrimZeros(&text, primaryAccuracy, leadingZero, trailingZeros);
    return text;
  };

  for (int i = 1; i < pointCount; ++i) {
    // 1-2: this dimension's points.
    textMargin = margin;
    bool outside = false, centred = false;
    const int i0 = fromFirstPoint ? 0 : i - 1;
    DimensionPoint p0, p1;
    DecodePoint(i0, &p0);
    DecodePoint(i, &p1);
    int off0 = WholeOffset(p0.offset);
    const double offset1 = p1.offset;
    // 3: an association that cannot be resolved ends the stroke; what was drawn stays.
    if (int rc = ResolvePoint(&p0, i0); rc != 0) return rc;
    if (int rc = ResolvePoint(&p1, i); rc != 0) return rc;
    const Point3d P0{p0.x, p0.y, two_d ? 0 : p0.z}, P1{p1.x, p1.y, two_d ? 0 : p1.z};
    // 4-6: chained dimensions start where the one before ended.
    Point3d A = P0, B = P1, D0;
    Point3d xa = XAxis(working_), ya = YAxis(working_);
    if (i > 1 && !fromFirstPoint) {
      // The start is carried along the dimension's x axis, not taken from the point, which keeps a
      // chain on one line. With points (0,0), (100,30), (250,0), a horizontal axis and offset 50,
      // the first line runs from (0,50) to (100,50); the second then starts at A = (100,0), D0 =
      // (100,50) and measures 150.
      const Point3d shift = xa * previous_length;
      A = previous_p0 + shift;
      D0 = previous_d0 + shift;
      off0 = first_offset;
    }
    previous_p0 = P0;
    // 7: a plane dimension without offset or extension lines lies along its own points.
    if (two_d && off0 == 0 && (p0.flags & dimension_point::kNoWitness) &&
        (p1.flags & dimension_point::kNoWitness)) {
      const Point3d u = Unit(B - A);
      // PlaneRotation resets the whole matrix first; the four plane terms are then overwritten
      // from the unit vector, so the axis follows A to B without the rounding of a trip through
      // degrees. The new orientation also holds for the dimensions after this one.
      PlaneRotation(Direction(A, B), &working_);
      working_.m[0] = u.x, working_.m[3] = u.y, working_.m[1] = -u.y, working_.m[4] = u.x;
      xa = XAxis(working_), ya = YAxis(working_);
    }
    // 8-9: the dimension line's start, and the measured length across the line A D0.
    if (i == 1 || fromFirstPoint) {
      // With a zero offset D0 would fall on A, and the line A D0, against which the length is
      // measured, would have no direction. One unit keeps it defined.
      const double q = off0 != 0 ? off0 : 1.0;
      D0 = A + ya * q;
      if (two_d) D0.z = 0;
    }
    // Kept before the line is moved in steps 11 and 12, so the next chained dimension continues
    // from the unmoved line and shifts do not add up.
    previous_d0 = D0;
    Point3d foot;
    double L = 0;
    // The length is the distance from B to the line A D0, not from A to B. With A = (0,0), D0 =
    // (0,50) and B = (100,30), L is 100.
    ProjectPointOnLine3d(A, D0, B, &foot, &L);
    if (!std::isfinite(L)) L = 0;
    // L carries no sign, so both ends are tried and the one nearer B wins. A tie counts as
    // reversed, which includes L = 0, where D1 simply equals D0.
    const Point3d plus = D0 + xa * L, minus = D0 - xa * L;
    const bool reversed = Distance(minus, B) <= Distance(plus, B);
    Point3d D1 = reversed ? minus : plus;
    // 10: the construction in view coordinates.
    auto to_view = [&](const Point3d& p) {
      Point3d v = RotateWorldToView(instance_, p);
      v.z = 0;
      return v;
    };
    const Point3d Av = to_view(A), Bv = to_view(B);
    Point3d D0v = to_view(D0), D1v = to_view(D1);
    Point3d moved{};  // how far the dimension line left its place, in view coordinates
    double stack_angle = 0, stack_step = 0;
    bool flipped = false;
    // 11: a chained text that does not fit moves its line outwards and drops its margin.
    if (i > 1 && !fromFirstPoint) {
      // The trial text is the bare length, without affixes, override or tolerance. With a line of
      // 1000, a margin of 50 and a text of 950, 1050 exceeds 1000 and the line moves; for i = 3
      // and a text height of 100 it moves by 2 * 2 * 100 = 400.
      const double plane = Distance(D0v, D1v);
      const double w = TextWidthOf(length_text(plane));
      if (w + 2.0 * textMargin > plane) {
        textMargin = 0;
        moved = Along({}, Direction(Av, D0v), (i - 1) * 2 * h);
        flipped = true;
      }
    }
    // 12: stacked dimensions step outwards one above the other.
    if (fromFirstPoint && i > 1) {
      stack_angle = Direction(Av, D0v);
      // Without a stack offset the step follows the text: 2.5 heights, or the text's width when it
      // stays horizontal. The shift is i - 1 times this dimension's own step. With a height of 100
      // and secondary units the step is 250 + 175 = 425, so the third dimension moves 850.
      stack_step = stackOffset != 0 ? stackOffset : 2.5 * h;
      if (stackOffset == 0 && textOrientation == 3)
        stack_step = TextWidthOf(length_text(Distance(D0v, D1v)));
      if (dualUnits) stack_step += 1.75 * h;
      moved = Along({}, stack_angle, (i - 1) * stack_step);
      stack_total += stack_step;
    }
    D0v = D0v + moved;
    D1v = D1v + moved;
    // The same shift in design coordinates gives D0m and D1m, which the terminators and the text
    // origin need; the lines are drawn from D0v and D1v.
    const Point3d moved_design = RotateViewToWorld(instance_, moved);
    const Point3d D0m = D0 + moved_design, D1m = D1 + moved_design;
    // 13.
    if (i == 1) {
      // The first dimension's direction serves as the text direction of all that follow, unless
      // alignment 3 takes each line's own. Its rounded offset likewise stands in for every later
      // chained one.
      first_angle = Direction(D0v, D1v);
      first_offset = off0;
    }
    previous_length = L;
    // Measured after the move, so the extension line reaches the line's final place.
    const double wl1 = Distance(Bv, D1v);
    // 14: extension lines; a chained dimension shares the one before's at P0.
    SelectPen(linePenColour, linePenWeight, linePenStyle);
    if (!(p0.flags & dimension_point::kNoWitness) && (i == 1 || fromFirstPoint)) {
      // The line starts witnessOffset away from the measured point and runs witnessExtension past
      // the dimension line. With 500 between them, an offset of 50 and an extension of 100, it
      // runs from 50 to 600.
      const Point3d u = Unit(D0v - Av);
      DrawViewLine(Av + u * witnessOffset, D0v + u * witnessExtension);
    }
    if (!(p1.flags & dimension_point::kNoWitness)) {
      const Point3d u = Unit(D1v - Bv);
      DrawViewLine(Bv + u * witnessOffset, Bv + u * (wl1 + witnessExtension));
    }
    // 15: where the text goes.
    Point3d T = reversed ? D0m - xa * offset1 : D0m + xa * offset1;
    Point3d anchor = to_view(T);
    double a = Normalized(first_angle + (flipped ? 180 : 0));
    if (alignment == 3) {
      anchor = D0v + Unit(D1v - D0v) * offset1;
      a = Direction(D0v, D1v);
      T = RotateViewToWorld(instance_, anchor);
    }
    // 16: the value and its text.
    if (i < kDimensionSlots) dimensionValues[i] = L;
    running += L;
    // Kind 3 shows the running total while dimensionValues keeps the single length: lengths 100
    // and 150 show as 100 and 250.
    const double shown = kind == 3 ? running : L;
    std::string text = length_text(shown);
    // The order matters. Affixes go on before the override, so ReplaceStars receives the measured
    // text with them; AppendTolerance comes last because it keeps a copy of the finished text,
    // from which BuildStackedTolerance starts again.
    ReadTolerance();
    AddSymbolAffixes(&text);
    if (p1.flags & dimension_point::kPrimaryOverride) {
      if (FindTextArea() >= 0) text = ReplaceStars(OverrideText(i, true), text);
    }
    AppendTolerance(&text);
    // 17: the width, the wider of the two texts with secondary units.
    double w = TextWidthOf(text);
    std::string second;
    if (dualUnits) {
      double w2 = 0;
      FormatSecondaryValue(textParams, shown * scaleFactor, secondaryAccuracy, secondaryDecimal,
                           &second, &w2);
      if ((p1.flags & dimension_point::kSecondaryOverride) && FindTextArea() >= 0) {
        second = ReplaceStars(OverrideText(i, false), second);
        w2 = TextWidthOf(second);
      }
      w = std::max(w, w2);
    }
    const double own_width = w;  // along the text itself, which a frame encloses
    if (textOrientation == 3) {
      const double r = a * kPi / 180;
      // Horizontal text takes up a different length along a slanting line. With a width of 600 and
      // height of 100, a line at 0 degrees needs 600 and one at 90 degrees needs |0 - 100| = 100.
      w = std::trunc(std::fabs(w * std::cos(r) - h * std::sin(r)));
    }
    if (i < kDimensionSlots) textWidths[i] = w;
    // 18: the readable angle of the text along the line.
    const double line_angle = Direction(D0v, D1v);
    double readable = Direction({}, to_view(D1v - D0v));
    const bool readable_flipped = MakeTextAngleReadable(&readable) != 0;
    const double text_angle = Normalized(readable_flipped ? line_angle + 180 : line_angle);
    textParams.Angle = text_angle;
    // 19-20: inside or beside the line, terminators inside or out.
    int off1i = WholeOffset(offset1);
    if (reversed) off1i = std::abs(off1i);
    const bool inside = off1i >= 0 && off1i <= L;
    // The text, its two margins and two minimum leaders must fit in the length. A text of 600 with
    // a margin of 50 and leaders of 100 needs 900, so a length of 800 puts the terminators
    // outside. Modes 2 and 3 override the result.
    outside = w + 2.0 * textMargin + 2.0 * minimumLeader > L;
    if (terminatorMode == 2) outside = false;
    if (terminatorMode == 3) outside = true;
    // 21: the dimension line around, to or from the text.
    const double m = textMargin;
    bool gap_middle = false;
    if (off1i > L) {
      // The text lies beyond the far end. The line is prolonged to where the text begins, or, for
      // text above the line, on beneath it to its end plus the margin.
      const double d = textOrientation == 0 ? offset1 + w + m : offset1;
      const Point3d end = Along(D0v, a, d);
      if (outside) {
        DrawViewLine(D1v, end);
        DrawViewLine(D0v, Along(D0v, line_angle, -2 * tw));
      } else {
        DrawViewLine(D0v, end);
      }
      if (joinerLine) DrawViewLine(D0v, D1v);
    } else if (off1i < 0) {
      // The text lies before the start, so the line stops at its near edge. With offset1 = -800, a
      // margin of 50 and a width of 600, d is 100. Text above the line has it run underneath, to
      // 750.
      double d = -offset1 - 2 * m - w;
      if (textOrientation == 0) d = -offset1 - m;
      const Point3d end = Along(D0v, a, -d);
      if (outside) {
        DrawViewLine(D0v, end);
        DrawViewLine(D1v, Along(D1v, line_angle, 2 * tw));
      } else {
        DrawViewLine(D1v, end);
      }
      if (joinerLine) DrawViewLine(D0v, D1v);
      a = Normalized(a + 180);
    } else if (!outside) {
      // The line breaks for the text and its two margins: with an offset of 100, a width of 600
      // and a margin of 50 the second piece starts at 800. Text above the line needs no gap, so
      // both pieces meet at the anchor.
      DrawViewLine(D0v, anchor);
      DrawViewLine(textOrientation == 0 ? anchor : Along(anchor, a, 2 * m + w), D1v);
      if (textOrientation == 3) {
        T = RotateViewToWorld(instance_, Along(anchor, a, m + w / 2));
        gap_middle = true;
      }
    } else {
      // The text does not fit, so short leaders point outwards and the text is centred between the
      // ends in step 24, whatever its stored offset.
      DrawViewLine(D0v, Along(D0v, line_angle, -static_cast<double>(minimumLeader)));
      DrawViewLine(D1v, Along(D1v, line_angle, minimumLeader));
      centred = true;
      if (textOrientation == 0 && joinerLine) DrawViewLine(D0v, D1v);
    }
    // 22: terminators, turned round when outside.
    const double ta = Normalized(a + (outside ? 180 : 0));
    DrawTerminator(fileKind, D0m, ta, tw, th, closedArrow, filledArrow);
    DrawTerminator(fileKind, D1m, Normalized(ta + 180), tw, th, closedArrow, filledArrow);
    // 23: justification.
    int justification = 1;
    if (textOrientation == 3 && (ta == 90 || ta == 270 || inside)) justification = 7;
    else if (textOrientation == 0 && !dualUnits) justification = 2;
    // Only the default 1 changes for a text turned round; the centred case is tested last because
    // it overrides all the others.
    if (justification == 1 && readable_flipped) justification = 13;
    if (centred) justification = 7;
    // 24: origin and orientation.
    const Point3d xv = to_view(xa);
    const double x_view = Direction({}, xv);
    // A line pointing left in the view would have its text upside down: 180 is turned to 0, while
    // 90 still reads upwards and stays.
    const bool x_flip = x_view > 91 && x_view < 271;
    // A text centred in its gap already has its margins on both sides.
    Point3d origin = gap_middle ? T : T + xa * static_cast<double>(textMargin);
    if (!two_d && !reversed) {
      // Seen from the front the y axis lies 90 degrees from the x axis; about 270 means the
      // dimension is seen from behind and the text has to be turned over to read.
      const double between = Normalized(Direction({}, to_view(ya)) - x_view);
      const bool y_flip = between > 181 && between < 360;
      if (x_flip != y_flip) origin = origin + xa * w;
      RotationMatrix turned = working_, next;
      if (y_flip) RotateMatrixByAngles(turned, 180, 0, 0, &next), turned = next;
      if (x_flip) RotateMatrixByAngles(turned, 0, 0, 180, &next), turned = next;
      if (textOrientation == 3) RotateMatrixByAngles(turned, 0, 0, -std::trunc(x_view), &next), turned = next;
      textParams.Matrix = turned;
    }
    // Replaces any earlier shift by margin or width, since a centred text depends only on the
    // line's ends.
    if (centred) origin = (D0m + D1m) * 0.5;
    double drawn_angle = textOrientation == 3 ? 0 : x_view;
    if (textOrientation != 3 && x_flip) drawn_angle = Normalized(drawn_angle + 180);
    if (two_d) {
      // x_view was taken in the view, but plane text is placed in the design, so the view's own
      // rotation comes off again.
      drawn_angle = Normalized(drawn_angle - GetViewRotationAngle(instance_));
      PlaneRotation(drawn_angle, &textParams.Matrix);
    }
    // Kept before the text is lifted: the bar and the secondary text are placed from the line, not
    // from the raised primary text.
    const Point3d bar_origin = origin;
    if (textOrientation == 0) {
      const double lift = dualUnits ? h : h / 2;
      origin = Along(origin, drawn_angle + 90, lift);
    }
    // 25-26: the primary text.
    TextParams placement = textParams;
    placement.Angle = drawn_angle;
    placement.Origin = origin;
    placement.Justification = justification;
    placement.Start = origin;
    // Stacking waits until here because every width and fit above was worked out from the
    // unstacked text.
    BuildStackedTolerance(&text);
    // requestedText counts from 0 and dimensions from 1. The copy is made before drawing and
    // without a measureOnly test, so a measuring pass also delivers the text.
    if (i == requestedText + 1) CopyText(primaryText, text);
    DrawDimensionText(text, &placement);
    // 27: secondary units under a bar.
    if (dualUnits) {
      SelectPen(textColour, textWeight, 0);
      if (textOrientation != 0) {
        // These points are already in design coordinates, hence DrawSegment rather than
        // DrawViewLine.
        CurrentSegment& s = GetCurrentSegment();
        s.Start = bar_origin;
        s.End = Along(bar_origin, drawn_angle, w);
        DrawSegment();
      }
      TextParams below = textParams;
      below.Angle = drawn_angle;
      below.Justification = 8;
      // Centred under the primary text, one and a half heights below the bar: for a width of 600
      // and a height of 100, 300 along and 150 down.
      below.Origin = Along(Along(bar_origin, drawn_angle, w / 2), drawn_angle + 90, -1.5 * h);
      if (i == requestedText + 1) CopyText(secondaryText, second);
      DrawDimensionText(second, &below);
    }
    // 28.
    SelectPen(linePenColour, linePenWeight, linePenStyle);
    // Horizontal text keeps its own direction in the view, whatever way the line runs: its frame
    // follows it.
    if (textOrientation == 3) DrawTextDecorations(placement, 0, own_width);
    else DrawTextDecorations(placement, text_angle, w);
  }
  return 0;
}

// The tip is in design coordinates, the angle in the view's, and the arrowhead is built flat in
// the view. A tip at (0,0) with angle 0, width 200 and height 100 has its corners at (200,50) and
// (200,-50).
void DimensionElement::DrawTerminator(int file_kind, const Point3d& tip, double angle,
                                      double width, double height, int closed, int filled) {
  CollectFileViews(instance_);
  // The members themselves are set, so the pen stays at weight and style 0 for later terminators
  // of this dimension too.
  if (filled) terminatorPenWeight = terminatorPenStyle = 0;
  SelectPen(terminatorPenColour, terminatorPenWeight, terminatorPenStyle);
  Point3d t = RotateWorldToView(instance_, tip);
  t.z = 0;
  const Point3d base = Along(t, angle, width);
  const Point3d c1 = Along(base, angle + 90, height / 2), c2 = Along(base, angle + 270, height / 2);
  DrawViewLine(t, c1);
  DrawViewLine(t, c2);
  if (closed) DrawViewLine(c1, c2);
  // An arrowhead of a V8 dimension stays open: its shape could not be drawn by that record.
  if (!filled || V8(file_kind) || !instanceRecord) return;
  const Point3d vertices[3] = {RotateViewToWorld(instance_, c1), RotateViewToWorld(instance_, c2),
                               RotateViewToWorld(instance_, t)};
  ElementAttributes a;
  a.Colour = terminatorColour;
  a.Level = level;
  a.NoLinkages = 1;
  ElementChain chain;
  // If the shape cannot be built, the outline drawn above remains as the arrowhead.
  if (CreateShapeElement(instance_, vertices, 3, &a, &chain) != 0 || chain.Count == 0) return;
  uint16_t* e = LinkElement(&chain);
  if (!e) return;
  uint16_t fill[8];
  int n = 0;
  BuildFillLinkage(fill, &n, colour);
  // The linkage must be on the element before it is drawn, since the view handed to the renderer
  // takes its length from the element.
  AppendElementLinkage(e, n, fill);
  if (measureOnly || !instanceRecord->Renderer) return;
  DisplayParams params = displayOverride;
  if (!hasDisplayOverride) {
    params = DisplayParams{};
    params.Flags = display_flag::kOwnColor;
    params.ColorIndex = terminatorColour;
  }
  // The arrowhead's shape sets the fill state as its own; the rest of the dimension (texts,
  // half circles) is drawn with the dimension's.
  DisplayState& ds = Engine().display;
  const int32_t fill_flag = ds.fill_flag, fill_color = ds.fill_color;
  instanceRecord->Renderer->DrawElement(ElementView{e, ElementLength(e)}, &params,
                                        TwoD(file_kind) ? kKindDgn2d : kKindDgn3d, nullptr);
  ds.fill_flag = fill_flag;
  ds.fill_color = fill_color;
}

// Works from placement.Start, so the text must have gone through DrawKindText, or have had Start
// set by hand as in DrawNote. The angle is a direction in the view.
void DimensionElement::DrawTextDecorations(const TextParams& placement, double angle,
                                           double width) {
  Point3d q = RotateWorldToView(instance_, placement.Start);
  q.z = 0;
  // The height comes from the placement, not from textHeight, because DrawValueTextAs passes an
  // enlarged one when there are two texts.
  const double h = placement.Height, m = textMargin;
  if (underlineText) {
    const Point3d u = Along(q, angle + 270, h / 4);
    DrawViewLine(u, Along(u, angle, width));
  }
  if (textFrame == 1) {
    const Point3d c0 = Along(Along(q, angle + 270, h / 6), angle, -m);
    const Point3d c1 = Along(c0, angle, 2 * m + width);
    // For a height of 120 the frame starts 20 below the text's start and rises 30 + 40 + 120 =
    // 190; secondary units add another 240.
    const double rise = h / 4 + 2 * h / 6 + h + (dualUnits ? 2 * h : 0);
    const Point3d c2 = Along(c1, angle + 90, rise), c3 = Along(c0, angle + 90, rise);
    DrawViewLine(c0, c1);
    DrawViewLine(c1, c2);
    DrawViewLine(c2, c3);
    DrawViewLine(c3, c0);
  } else if (textFrame == 2) {
    const double r = dualUnits ? 2 * h : h;
    const Point3d c0 = Along(q, angle + 270, (toleranceTextSize + h) / 2);
    // The right arc starts past the last glyph: less a character's width, it cuts into it.
    const Point3d c1 = Along(c0, angle, width);
    const double rise = 2 * r + toleranceTextSize;
    const Point3d c2 = Along(c1, angle + 90, rise), c3 = Along(c0, angle + 90, rise);
    DrawViewLine(c0, c1);
    // While measuring, the arcs are skipped, so only the straight sides widen the range.
    auto half = [&](const Point3d& from, const Point3d& to) {
      if (measureOnly) return;
      const Point3d a = RotateViewToWorld(instance_, from), b = RotateViewToWorld(instance_, to);
      const double pa[2] = {a.x, a.y}, pb[2] = {b.x, b.y};
      DrawHalfCircle(instance_, fileKind, pa, pb, Distance(from, to) / 2);
    };
    // The right arc runs from top to bottom and the left one from bottom to top; the same turning
    // sense then bulges each away from the text. Swapping one pair of ends would fold that arc
    // inwards.
    half(c2, c1);
    DrawViewLine(c2, c3);
    half(c0, c3);
  }
}

// Draws a leader through all the points, with the terminator at the first and the text at the
// last. Fewer than two points give no direction, so nothing is drawn.
int DimensionElement::DrawNote() {
  // 1: every point, associations resolved.
  const bool two_d = TwoD(fileKind);
  std::vector<Point3d> points;
  for (int i = 0; i < pointCount; ++i) {
    DimensionPoint p;
    DecodePoint(i, &p);
    if (int rc = ResolvePoint(&p, i); rc != 0) return rc;
    points.push_back({p.x, p.y, two_d ? 0 : p.z});
  }
  if (points.size() < 2) return 0;
  // 2: the text.
  std::string text;
  DimensionPoint last;
  DecodePoint(pointCount - 1, &last);
  if (V8(fileKind)) {
    if (v8TextLength > 0 && kindLowByte != 8) {
      const char* t = v8Text;
      int room = std::min<int>(v8TextLength, kDimensionTextBytes - 1);
      // When the text begins with byte 20, its first 40 bytes are stepped over. Taking the smaller
      // of 40 and the room keeps this within the text: one of 30 bytes leaves no room and gives an
      // empty string.
      if (static_cast<uint8_t>(v8Text[0]) == 20) {
        t += std::min(40, room);
        room -= std::min(40, room);
      }
      text.assign(t, strnlen(t, static_cast<size_t>(room)));
      if (text.size() > 63) text.resize(63);
    }
  } else if (last.flags & dimension_point::kPrimaryOverride) {
    text = TextAreaString(last.textOffset);
  }
  // 3-4: angles, width and the anchor.
  textParams.Width = textWidth;
  textParams.Height = textHeight;
  textParams.Font = font;
  const double h = textHeight;
  auto to_view = [&](const Point3d& p) {
    Point3d v = RotateWorldToView(instance_, p);
    v.z = 0;
    return v;
  };
  const size_t n = points.size();
  const Point3d before = to_view(points[n - 2]), end = to_view(points[n - 1]);
  const double leader = Direction(before, end);
  double text_angle = leader;
  const bool flipped = MakeTextAngleReadable(&text_angle) != 0;
  // Set before measuring, because TextWidthOf reads the angle from textParams.
  textParams.Angle = text_angle;
  const double w = TextWidthOf(text);
  Point3d anchor = end, origin;
  // A copy, because horizontal text may add a short level piece to the leader, while the
  // terminator still needs the original first two points.
  std::vector<Point3d> leader_points = points;
  RotationMatrix matrix;
  if (textOrientation == 3) {
    text_angle = 0;
    const bool leftwards = !((leader > 0 && leader <= 90) || (leader >= 270 && leader <= 360));
    anchor = Along(anchor, leftwards ? 180 : 0, 2.0 * textWidth);
    if (!text.empty()) leader_points.push_back(RotateViewToWorld(instance_, anchor));
    // Text on the left must end at the leader, so its start moves back by its width: with 600 and
    // a margin of 50 it starts 650 left of the leader's end.
    anchor = Along(anchor, 0, leftwards ? -textMargin - w : textMargin);
    origin = Along(anchor, 90, h / 2);
  } else if (textOrientation == 0) {
    // The text sits over the leader's last piece. An unflipped one starts a width back and ends at
    // the last point; a flipped one starts there and reads back along the leader.
    if (!flipped) anchor = Along(anchor, leader, -w);
    origin = Along(anchor, text_angle + 90, h / 2 + textLift);
  } else {
    // The text continues past the leader's end. A flipped one reads back towards it, so its start
    // lies a full width further out.
    anchor = Along(anchor, leader, textMargin + (flipped ? w : 0));
    origin = Along(anchor, text_angle + 270, h / 2);
  }
  // 5: the leader.
  SelectPen(linePenColour, linePenWeight, linePenStyle);
  for (size_t i = 1; i < leader_points.size(); ++i) {
    CurrentSegment& s = GetCurrentSegment();
    s.Start = leader_points[i - 1];
    s.End = leader_points[i];
    if (two_d) s.Start.z = s.End.z = 0;
    DrawSegment();
  }
  // 6: the text and its frame.
  TextParams placement = textParams;
  placement.Angle = text_angle;
  placement.Justification = 1;
  placement.Origin = RotateViewToWorld(instance_, origin);
  // The note does not go through DrawKindText, so Start is set here for the frame, even when the
  // text is empty or only measured.
  placement.Start = placement.Origin;
  BuildRotationScaleMatrix3D(&matrix, 1, 1, 1, 0, 0, text_angle);
  placement.Matrix = matrix;
  if (!measureOnly && !text.empty()) {
    DisplayParams display;
    display.Flags = display_flag::kOwnColor;
    display.ColorIndex = linePenColour;
    SelectPen(linePenColour, linePenWeight, 0);
    if (two_d) DrawText2D(instance_, text.c_str(), static_cast<int>(text.size()), &placement, &display);
    else DrawText3D(instance_, text.c_str(), static_cast<int>(text.size()), &placement, &display);
    if (const DimensionStrokeWatcher* wt = Watcher(); wt && wt->text) wt->text(wt->context, text, placement);
  }
  if (requestedText == 0) CopyText(primaryText, text);
  DrawTextDecorations(placement, text_angle, w);
  // 7: the terminator at the leader's start.
  SelectPen(linePenColour, linePenWeight, linePenStyle);
  // The direction is that of the leader's first piece, so the arrowhead's body lies on it with the
  // tip on the first point.
  DrawTerminator(fileKind, points[0], Direction(to_view(points[0]), to_view(points[1])),
                 terminatorWidth, terminatorHeight, closedArrow, filledArrow);
  return 0;
}

}  // namespace krt
