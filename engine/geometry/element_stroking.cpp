/*
 * Reduces a design element to a list of points that stand for its shape, for 2D and 3D files
 * alike. The public calls lead to one switch over the element type, whose helpers check how many
 * words can be decoded before they read coordinates; an element that is too short adds nothing.
 * Vertices are copied, curves and arcs are sampled, texts become boxes, and several other types
 * are represented by their range rectangle. StrokeComplexElement walks a header and its components
 * in file order and passes the ones it strokes to the same switch. Points are appended to what the
 * list holds, except that a multi-line clears it first.
 */
#include "engine/geometry/element_stroking.h"

#include <algorithm>
#include <cmath>

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/result_codes.h"
#include "engine/display/text_metrics.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/text_box.h"
#include "engine/geometry/curve_stroking.h"
#include "engine/geometry/element_words.h"
#include "engine/geometry/ellipse_points.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/multi_line.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/rotations.h"
#include "engine/geometry/text_decode.h"
#include "engine/geometry/trig_tables.h"

namespace krt {
namespace {

constexpr int kVertexCountWord = 18;
constexpr int kFirstVertexWord = 19;

bool PlotBeingWritten() { return Engine().geometry.line_output.OutputMode == kOutputPlotFile; }

// At least the smallest step, signed as given, so that every stepping loop ends.
double BoundedStep(double step) {
  // The negated comparison also catches a NaN, which takes the positive minimum, as a step of 0
  // does.
  if (!(std::fabs(step) >= kMinimumStrokeStep)) return step < 0 ? -kMinimumStrokeStep
                                                                : kMinimumStrokeStep;
  return step;
}

// The magnitude's own sign is dropped, and a sweep of 0 counts as positive.
double SignedLike(double magnitude, double sweep) {
  return sweep < 0 ? -std::fabs(magnitude) : std::fabs(magnitude);
}

void AppendVertices(ElementView e, int first_word, int count, bool three_d,
                    PointList* points) {
  // A coordinate is a long of two words. The stored count is cut to what the element can hold:
  // with 61 decodable words, 3D vertices from word 19 have room for (61 - 19) / 6 = 7, even if the
  // count says 10. A negative count or room appends nothing.
  int per_vertex = three_d ? 6 : 4;
  int room = (e.Decodable() - first_word) / per_vertex;
  count = std::min(count, std::max(room, 0));
  for (int i = 0; i < count; ++i) {
    int w = first_word + i * per_vertex;
    if (three_d)
      points->AppendIntXYZ(GetElementLong(e.words, w), GetElementLong(e.words, w + 2),
                           GetElementLong(e.words, w + 4));
    else
      points->AppendIntXY(GetElementLong(e.words, w), GetElementLong(e.words, w + 2));
  }
}

int StoredVertexCount(ElementView e) {
  if (e.Decodable() <= kVertexCountWord) return 0;
  // Read as signed, so a count word above 32767 becomes negative and AppendVertices takes it as no
  // vertices.
  return static_cast<int16_t>(e[kVertexCountWord]);
}

// The stroke resolution picks the form: -1 copies every stored vertex, 0 copies those the curve
// passes through, and other values interpolate.
void StrokeCurve(ElementView e, bool three_d, PointList* points) {
  int resolution = GetStrokeResolution();
  if (resolution == -1) {
    AppendVertices(e, kFirstVertexWord, StoredVertexCount(e), three_d, points);
  } else if (resolution == 0) {
    // The two shaping vertices at each end are left out.
    int first = kFirstVertexWord + 2 * (three_d ? 6 : 4);
    // Ten stored 2D vertices start here at word 19 + 8 = 27 and give 10 - 4 = 6 points. Fewer than
    // five give a count of 0 or less, hence no point.
    AppendVertices(e, first, StoredVertexCount(e) - 4, three_d, points);
  } else if (three_d) {
    StrokeCurve3d(e, points);
  } else {
    StrokeCurve2d(e, points);
  }
}

void StrokeRangeRectangle(ElementView e, bool three_d, PointList* points) {
  if (e.Decodable() < element_word::kGraphicGroup) return;
  double r[6];
  DecodeRangeBlock(r, e.words);
  double z = three_d ? r[2] : 0;
  // The first corner is repeated to close the outline, which lies flat at the z of the range's
  // first corner, or at 0 in 2D.
  const double corners[5][2] = {{r[0], r[1]}, {r[3], r[1]}, {r[3], r[4]}, {r[0], r[4]},
                                {r[0], r[1]}};
  for (const auto& c : corners) points->AppendXYZ(std::trunc(c[0]), std::trunc(c[1]), z);
}

void StrokeLine(ElementView e, bool three_d, PointList* points) {
  // A line stores no vertex count: its two ends begin at word 18, where other types keep the
  // count, and run to 18 + 8 = 26 words in 2D or 18 + 12 = 30 in 3D.
  if (e.Decodable() < (three_d ? 30 : 26)) return;
  AppendVertices(e, kFirstVertexWord - 1, 2, three_d, points);
}

// A cell header is shown by its origin alone. The second point is set slightly apart from the
// first, so the pair forms a segment with some length.
void StrokeCell(ElementView e, bool three_d, PointList* points) {
  if (three_d) {
    if (e.Decodable() < 62) return;
    double x = GetElementLong(e.words, 56), y = GetElementLong(e.words, 58), z = GetElementLong(e.words, 60);
    points->AppendXYZ(x, y, z);
    points->AppendXYZ(x + 0.000001, y, z);
  } else {
    if (e.Decodable() < 46) return;
    double x = GetElementLong(e.words, 42), y = GetElementLong(e.words, 44);
    points->AppendXY(x, y);
    points->AppendXY(x + 1, y + 1);
  }
}

void StrokeTextNode2d(ElementView e, PointList* points) {
  // The origin's two longs fill words 31 to 34, hence 35 words.
  if (e.Decodable() < 35) return;
  double x = GetElementLong(e.words, 31), y = GetElementLong(e.words, 33);
  points->AppendXY(x, y);
  points->AppendXY(x + 1, y + 1);
}

// Ellipses and arcs.
struct ArcSteps {
  double step;
  int exact;
};

// The step returned is always positive, as the ellipse loop only runs upwards from 0 to 360. A
// step angle of 0 or less takes the default.
ArcSteps EllipseSteps(int fine, double step_angle, bool three_d) {
  if (fine) return {kFineStrokeStep, 1};
  double step = BoundedStep(step_angle > 0 ? step_angle : kDefaultStrokeStep);
  // Small steps and plot files ask for exact trigonometry. The limits differ: a step of 1.05
  // degrees is exact in 3D but not in 2D.
  int exact = step < (three_d ? 1.1 : 1.0) || PlotBeingWritten();
  return {step, exact};
}

double ArcStep(double sweep, double step_angle, bool three_d) {
  double step = step_angle > 0 ? step_angle : kDefaultStrokeStep;
  int resolution = GetStrokeResolution();
  // A negative resolution is a step in degrees, a positive one a number of steps over the sweep,
  // and 0 leaves the step angle or the default. For a sweep of -90, resolution -5 gives -5
  // degrees, 6 gives -15, and 0 with a step angle of 10 gives -10.
  if (resolution < 0)
    step = SignedLike(-static_cast<double>(resolution), sweep);
  else if (resolution > 0)
    step = sweep / resolution;
  else
    step = SignedLike(step, sweep);  // a negative sweep steps backwards, never past its end
  // In 3D a nonzero step angle overrides the resolution; in 2D it counts only when the resolution
  // is 0.
  if (three_d && step_angle != 0) step = SignedLike(step_angle, sweep);
  return BoundedStep(step);
}

void AppendArcPoint(double t, int exact, bool three_d, ElementAttributes* r,
                    PointList* points) {
  // The flag travels in the record, so it has to be set before the point is computed from that
  // record.
  r->ExactTrigonometry = exact;
  Point3d p;
  if (three_d) {
    EllipseAxisPoint(t, *r, &p);
    AppendEllipsePoint(points, *r, p);
  } else {
    EllipsePointAtGivenAngle(t, r, &p);
    points->AppendXY(p.x, p.y);
  }
}

void StrokeEllipse(ElementView e, bool three_d, int fine, double step_angle,
                   PointList* points) {
  ElementAttributes r;
  if ((three_d ? DecodeEllipse3d(e, &r) : DecodeEllipse2d(e, &r)) != 0) return;
  ArcSteps s = EllipseSteps(fine, step_angle, three_d);
  AppendArcPoint(0, s.exact, three_d, &r, points);
  // The loop stops a full step short of 360, and the end is then added by itself. A step of 50
  // gives 0, 50, up to 300, then 360: eight points, with a last gap of 60.
  for (int k = 1;; ++k) {
    double t = k * s.step;
    if (t > 360 - s.step) break;
    AppendArcPoint(t, s.exact, three_d, &r, points);
  }
  AppendArcPoint(360, s.exact, three_d, &r, points);
}

void StrokeArc(ElementView e, bool three_d, double step_angle, PointList* points) {
  ElementAttributes r;
  if ((three_d ? DecodeArc3d(e, &r) : DecodeArc2d(e, &r)) != 0) return;
  double start = r.StartAngle, end = r.StartAngle + r.SweepAngle;
  double step = ArcStep(r.SweepAngle, step_angle, three_d);
  int exact = std::fabs(step) < 1.1 || PlotBeingWritten();
  // Both ends are computed exactly whatever the step, so that arcs meet their neighbours as
  // closely as the stored angles allow.
  AppendArcPoint(start, 1, three_d, &r, points);
  for (int k = 1;; ++k) {
    double t = start + k * step;
    // The comparison turns with the step's sign. From 30 with a sweep of -90 and a step of -20 the
    // samples are 30, 10, -10 and -30; -50 lies past -60 + 20 = -40, so the end at -60 follows. A
    // sweep of 0 gives its start and end only.
    if (step > 0 ? t > end - step : t < end - step) break;
    AppendArcPoint(t, exact, three_d, &r, points);
  }
  AppendArcPoint(end, 1, three_d, &r, points);
}

// Texts.
void StrokeTextBox2d(int instance, ElementView e, PointList* points) {
  int justification = 0, font = 0, count = 0;
  double length_size = 0, height_size = 0;
  Point3d origin;
  char characters[kTextCharacterBuffer];
  if (DecodeTextElement(instance, 2, e, &justification, &font, &count, nullptr, &length_size,
                        &height_size, nullptr, &origin, characters, nullptr) != 0)
    return;
  double rotation = GetElementAngle(e.words, 23);
  Point3d corners[4];
  ComputeTextBox(instance, length_size * 1000 / 6, height_size * 1000 / 6, font, justification,
                 characters, count, nullptr, nullptr, corners, rotation);
  // The corners are relative to the text's origin, and i % 4 returns to the first one to close the
  // box.
  for (int i = 0; i < 5; ++i)
    points->AppendXY(corners[i % 4].x + origin.x, corners[i % 4].y + origin.y);
}

void StrokeTextBox3d(int instance, ElementView e, PointList* points) {
  TextFields f;
  if (ReadTextFields(3, e, &f) != 0) return;
  double length_size = TextSizeFromMultiplier(f.LengthMultiplier);
  double height = TextSizeFromMultiplier(f.HeightMultiplier);
  double width = ComputeTextWidth(instance, f.Font, length_size, f.Characters, f.CharacterCount);
  RotationMatrix m;
  ElementQuaternionToMatrix(23, e.words, &m);
  const Point3d origin = {static_cast<double>(f.Origin[0]), static_cast<double>(f.Origin[1]),
                          static_cast<double>(f.Origin[2])};
  // The box lies in the text's own plane with a corner at the origin. Each corner is rotated first
  // and moved to the origin after, since the matrix turns about zero.
  const Point3d box[5] = {{0, 0, 0}, {width, 0, 0}, {width, height, 0}, {0, height, 0},
                          {0, 0, 0}};
  for (const Point3d& corner : box) {
    Point3d p;
    MultiplyMatrixVector(m, corner, &p);
    points->AppendXYZ(std::trunc(origin.x + p.x), std::trunc(origin.y + p.y),
                      std::trunc(origin.z + p.z));
  }
}

void StrokeMultiLine(int instance, ElementView e, bool three_d, PointList* points) {
  MultiLineElement multi_line(instance);
  // Cleared before loading, so points gathered earlier are gone even when Load fails.
  points->Clear();
  if (multi_line.Load(three_d ? kKindDgn3d : kKindDgn2d, e, nullptr) == 0)
    multi_line.GetPoints(points);
}

void StrokeElement(int instance, ElementView e, PointList* points, int fine,
                   double step_angle, bool three_d) {
  // The end word is tested before the type is read, because it marks the end of the elements and
  // is not one itself.
  if (!e || !points || e[0] == kEndWord) return;
  switch (e.Type()) {
    case element_type::kCellHeader: StrokeCell(e, three_d, points); break;
    case element_type::kLine: StrokeLine(e, three_d, points); break;
    case element_type::kLineString:
    case element_type::kShape:
    case element_type::kBsplinePole:
    case element_type::kPointString: AppendVertices(e, kFirstVertexWord, StoredVertexCount(e), three_d, points); break;
    case element_type::kTextNode:
      if (!three_d) StrokeTextNode2d(e, points);
      break;
    case element_type::kCurve: StrokeCurve(e, three_d, points); break;
    case element_type::kEllipse: StrokeEllipse(e, three_d, fine, step_angle, points); break;
    case element_type::kArc: StrokeArc(e, three_d, step_angle, points); break;
    case element_type::kText:
      if (three_d)
        StrokeTextBox3d(instance, e, points);
      else
        StrokeTextBox2d(instance, e, points);
      break;
    case element_type::kSurfaceHeader:
    case element_type::kSolidHeader:
    case element_type::kBsplineSurface:
      // These types have a range rectangle in 3D only; in a 2D file they add no point.
      if (three_d) StrokeRangeRectangle(e, three_d, points);
      break;
    case element_type::kCone:
    case element_type::kBsplineCurve:
    case element_type::kDimension:
    case element_type::kSharedCell:
    case element_type::kTag: StrokeRangeRectangle(e, three_d, points); break;
    case element_type::kMultiLine: StrokeMultiLine(instance, e, three_d, points); break;
    default: break;
  }
}

// Types passed over when they open a walk: the walk goes on to the elements after them.
bool SkippedAsFirst(int type) {
  switch (type) {
    case element_type::kCellHeader: case element_type::kGroupData: case element_type::kTextNode: case element_type::kDesignHeader: case element_type::kChainHeader: case element_type::kComplexShape: case element_type::kApplication: return true;
    default: return false;
  }
}

ElementView ReadForWalk(ElementScan& scan, int position, int* result) {
  int status = kReadElement;
  ElementView e = scan.Load(position, &status);
  // The result is written on failure only, and a failure other than a bad length is reported as no
  // element at the position.
  if (!e) *result = status == kElementLength ? kElementLength : kNoElementAtPosition;
  return e;
}

}  // namespace

void StrokeElement2d(int instance, ElementView element, PointList* points, int fine,
                     double step_angle) {
  StrokeElement(instance, element, points, fine, step_angle, false);
}

void StrokeElement3d(int instance, ElementView element, PointList* points, int fine,
                     double step_angle) {
  StrokeElement(instance, element, points, fine, step_angle, true);
}

// A bare pointer carries no length, so the caller must hold the element's words whole.
void StrokeElement2d(int instance, const uint16_t* element, PointList* points, int fine,
                     double step_angle) {
  StrokeElement(instance, ViewOfWords(element), points, fine, step_angle, false);
}

void StrokeElement3d(int instance, const uint16_t* element, PointList* points, int fine,
                     double step_angle) {
  StrokeElement(instance, ViewOfWords(element), points, fine, step_angle, true);
}

// Returns how many elements were passed to the stroker, or a failure code. Only a complex header
// gives the walk an end; from another element it stops after the first one stroked.
int StrokeComplexElement(int instance, FileBlock* record, int position, PointList* points) {
  int failure = kNoElementAtPosition;
  ElementScan scan(record);
  // The header stays put in the scan's buffer while its components are read after it.
  ElementView header = ReadForWalk(scan, position, &failure);
  if (!header) return failure;
  int64_t end = -1;
  // Word 18 counts the words that follow it, so the end lies 19 words plus that count past the
  // header: position 1000 with a count of 200 ends at 1219. The sum is made in 64 bits so that it
  // cannot overflow.
  if (header[0] != kEndWord && IsComplexHeaderType(header.Type()) &&
      header.Decodable() > kVertexCountWord)
    end = int64_t{position} + 19 + header[kVertexCountWord];
  int count = 0;
  int headers_met = 0;
  int64_t at = position;
  for (;;) {
    ElementView e = ReadForWalk(scan, static_cast<int>(at), &failure);
    // A failure midway replaces the count, but the points already appended stay in the list.
    if (!e) return failure;
    // The end word or a deleted element closes the walk normally, with the count so far.
    if (e[0] == kEndWord || IsDeletedElement(e[0])) return count;
    int length = ElementLength(e.words);
    // A length below 1 would keep the walk at the same place for ever.
    if (length < 1 || length > kMaxElementWords) return kElementLength;
    bool stroke = true;
    if (!IsComplexComponent(e[0])) {
      // The first element outside a complex is the one the walk began with; a second belongs to
      // something else and ends it. Starting on a component leaves this count at 0.
      if (++headers_met == 2) return count;
      stroke = !SkippedAsFirst(ElementType(e[0]));
    }
    if (stroke) {
      int kind = record->Kind;
      if (kind == kKindDgn2d || kind == kKindDgn3d) {
        // Fine stroking is asked for, which sets the ellipse step; the step angle of 0 leaves arcs
        // to the resolution or the default.
        StrokeElement(instance, e, points, 1, 0, kind == kKindDgn3d);
        ++count;
      }
      if (end < 0) return count;
    }
    at += length;
    // Checked before the next read, so nothing beyond the complex element is loaded.
    if (end >= 0 && at >= end) return count;
  }
}

}  // namespace krt
