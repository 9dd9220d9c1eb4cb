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

// The words an element holds by its own count, never more than one element can have.
int ElementWords(const uint16_t* e) {
  return std::min(e[element_word::kWordsToFollow] + 2, kMaxElementWords);
}

bool PlotBeingWritten() { return Engine().geometry.line_output.OutputMode == kOutputPlotFile; }

// At least the smallest step, signed as given, so that every stepping loop ends.
double BoundedStep(double step) {
  if (!(std::fabs(step) >= kMinimumStrokeStep)) return step < 0 ? -kMinimumStrokeStep
                                                                : kMinimumStrokeStep;
  return step;
}

double SignedLike(double magnitude, double sweep) {
  return sweep < 0 ? -std::fabs(magnitude) : std::fabs(magnitude);
}

void AppendVertices(const uint16_t* e, int first_word, int count, bool three_d,
                    PointList* points) {
  int per_vertex = three_d ? 6 : 4;
  int room = (ElementWords(e) - first_word) / per_vertex;
  count = std::min(count, std::max(room, 0));
  for (int i = 0; i < count; ++i) {
    int w = first_word + i * per_vertex;
    if (three_d)
      points->AppendIntXYZ(GetElementLong(e, w), GetElementLong(e, w + 2),
                           GetElementLong(e, w + 4));
    else
      points->AppendIntXY(GetElementLong(e, w), GetElementLong(e, w + 2));
  }
}

int StoredVertexCount(const uint16_t* e) {
  if (ElementWords(e) <= kVertexCountWord) return 0;
  return static_cast<int16_t>(e[kVertexCountWord]);
}

void StrokeCurve(const uint16_t* e, bool three_d, PointList* points) {
  int resolution = GetStrokeResolution();
  if (resolution == -1) {
    AppendVertices(e, kFirstVertexWord, StoredVertexCount(e), three_d, points);
  } else if (resolution == 0) {
    // The two shaping vertices at each end are left out.
    int first = kFirstVertexWord + 2 * (three_d ? 6 : 4);
    AppendVertices(e, first, StoredVertexCount(e) - 4, three_d, points);
  } else if (three_d) {
    StrokeCurve3d(e, points);
  } else {
    StrokeCurve2d(e, points);
  }
}

void StrokeRangeRectangle(const uint16_t* e, bool three_d, PointList* points) {
  if (ElementWords(e) < element_word::kGraphicGroup) return;
  double r[6];
  DecodeRangeBlock(r, e);
  double z = three_d ? r[2] : 0;
  const double corners[5][2] = {{r[0], r[1]}, {r[3], r[1]}, {r[3], r[4]}, {r[0], r[4]},
                                {r[0], r[1]}};
  for (const auto& c : corners) points->AppendXYZ(std::trunc(c[0]), std::trunc(c[1]), z);
}

void StrokeLine(const uint16_t* e, bool three_d, PointList* points) {
  if (ElementWords(e) < (three_d ? 30 : 26)) return;
  AppendVertices(e, kFirstVertexWord - 1, 2, three_d, points);
}

void StrokeCell(const uint16_t* e, bool three_d, PointList* points) {
  if (three_d) {
    if (ElementWords(e) < 62) return;
    double x = GetElementLong(e, 56), y = GetElementLong(e, 58), z = GetElementLong(e, 60);
    points->AppendXYZ(x, y, z);
    points->AppendXYZ(x + 0.000001, y, z);
  } else {
    if (ElementWords(e) < 46) return;
    double x = GetElementLong(e, 42), y = GetElementLong(e, 44);
    points->AppendXY(x, y);
    points->AppendXY(x + 1, y + 1);
  }
}

void StrokeTextNode2d(const uint16_t* e, PointList* points) {
  if (ElementWords(e) < 35) return;
  double x = GetElementLong(e, 31), y = GetElementLong(e, 33);
  points->AppendXY(x, y);
  points->AppendXY(x + 1, y + 1);
}

// Ellipses and arcs.
struct ArcSteps {
  double step;
  int exact;
};

ArcSteps EllipseSteps(int fine, double step_angle, bool three_d) {
  if (fine) return {kFineStrokeStep, 1};
  double step = BoundedStep(step_angle > 0 ? step_angle : kDefaultStrokeStep);
  int exact = step < (three_d ? 1.1 : 1.0) || PlotBeingWritten();
  return {step, exact};
}

double ArcStep(double sweep, double step_angle, bool three_d) {
  double step = step_angle > 0 ? step_angle : kDefaultStrokeStep;
  int resolution = GetStrokeResolution();
  if (resolution < 0)
    step = SignedLike(-static_cast<double>(resolution), sweep);
  else if (resolution > 0)
    step = sweep / resolution;
  else
    step = SignedLike(step, sweep);  // a negative sweep steps backwards, never past its end
  if (three_d && step_angle != 0) step = SignedLike(step_angle, sweep);
  return BoundedStep(step);
}

void AppendArcPoint(double t, int exact, bool three_d, ElementAttributes* r,
                    PointList* points) {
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

void StrokeEllipse(const uint16_t* e, bool three_d, int fine, double step_angle,
                   PointList* points) {
  ElementAttributes r;
  if ((three_d ? DecodeEllipse3d(e, &r) : DecodeEllipse2d(e, &r)) != 0) return;
  ArcSteps s = EllipseSteps(fine, step_angle, three_d);
  AppendArcPoint(0, s.exact, three_d, &r, points);
  for (int k = 1;; ++k) {
    double t = k * s.step;
    if (t > 360 - s.step) break;
    AppendArcPoint(t, s.exact, three_d, &r, points);
  }
  AppendArcPoint(360, s.exact, three_d, &r, points);
}

void StrokeArc(const uint16_t* e, bool three_d, double step_angle, PointList* points) {
  ElementAttributes r;
  if ((three_d ? DecodeArc3d(e, &r) : DecodeArc2d(e, &r)) != 0) return;
  double start = r.StartAngle, end = r.StartAngle + r.SweepAngle;
  double step = ArcStep(r.SweepAngle, step_angle, three_d);
  int exact = std::fabs(step) < 1.1 || PlotBeingWritten();
  AppendArcPoint(start, 1, three_d, &r, points);
  for (int k = 1;; ++k) {
    double t = start + k * step;
    if (step > 0 ? t > end - step : t < end - step) break;
    AppendArcPoint(t, exact, three_d, &r, points);
  }
  AppendArcPoint(end, 1, three_d, &r, points);
}

// Texts.
void StrokeTextBox2d(int instance, const uint16_t* e, PointList* points) {
  int justification = 0, font = 0, count = 0;
  double length_size = 0, height_size = 0;
  Point3d origin;
  char characters[kTextCharacterBuffer];
  if (DecodeTextElement(instance, 2, e, &justification, &font, &count, nullptr, &length_size,
                        &height_size, nullptr, &origin, characters, nullptr) != 0)
    return;
  double rotation = GetElementAngle(e, 23);
  Point3d corners[4];
  ComputeTextBox(instance, length_size * 1000 / 6, height_size * 1000 / 6, font, justification,
                 characters, count, nullptr, nullptr, corners, rotation);
  for (int i = 0; i < 5; ++i)
    points->AppendXY(corners[i % 4].x + origin.x, corners[i % 4].y + origin.y);
}

void StrokeTextBox3d(int instance, const uint16_t* e, PointList* points) {
  TextFields f;
  if (ReadTextFields(3, e, &f) != 0) return;
  double length_size = TextSizeFromMultiplier(f.LengthMultiplier);
  double height = TextSizeFromMultiplier(f.HeightMultiplier);
  double width = ComputeTextWidth(instance, f.Font, length_size, f.Characters, f.CharacterCount);
  RotationMatrix m;
  ElementQuaternionToMatrix(23, e, &m);
  const Point3d origin = {static_cast<double>(f.Origin[0]), static_cast<double>(f.Origin[1]),
                          static_cast<double>(f.Origin[2])};
  const Point3d box[5] = {{0, 0, 0}, {width, 0, 0}, {width, height, 0}, {0, height, 0},
                          {0, 0, 0}};
  for (const Point3d& corner : box) {
    Point3d p;
    MultiplyMatrixVector(m, corner, &p);
    points->AppendXYZ(std::trunc(origin.x + p.x), std::trunc(origin.y + p.y),
                      std::trunc(origin.z + p.z));
  }
}

void StrokeMultiLine(int instance, const uint16_t* e, bool three_d, PointList* points) {
  MultiLineElement multi_line(instance);
  points->Clear();
  if (multi_line.Load(three_d ? kKindDgn3d : kKindDgn2d, e, nullptr) == 0)
    multi_line.GetPoints(points);
}

void StrokeElement(int instance, const uint16_t* e, PointList* points, int fine,
                   double step_angle, bool three_d) {
  if (!e || !points || e[0] == kEndWord) return;
  switch (ElementType(e[0])) {
    case 2: StrokeCell(e, three_d, points); break;
    case 3: StrokeLine(e, three_d, points); break;
    case 4:
    case 6:
    case 21:
    case 22: AppendVertices(e, kFirstVertexWord, StoredVertexCount(e), three_d, points); break;
    case 7:
      if (!three_d) StrokeTextNode2d(e, points);
      break;
    case 11: StrokeCurve(e, three_d, points); break;
    case 15: StrokeEllipse(e, three_d, fine, step_angle, points); break;
    case 16: StrokeArc(e, three_d, step_angle, points); break;
    case 17:
      if (three_d)
        StrokeTextBox3d(instance, e, points);
      else
        StrokeTextBox2d(instance, e, points);
      break;
    case 18:
    case 19:
    case 24:
      if (three_d) StrokeRangeRectangle(e, three_d, points);
      break;
    case 23:
    case 27:
    case 33:
    case 35:
    case 37: StrokeRangeRectangle(e, three_d, points); break;
    case 36: StrokeMultiLine(instance, e, three_d, points); break;
    default: break;
  }
}

bool SkippedAsFirst(int type) {
  switch (type) {
    case 2: case 5: case 7: case 9: case 12: case 14: case 66: return true;
    default: return false;
  }
}

const uint16_t* ReadForWalk(int position, FileBlock* record, int* result) {
  int status = kReadElement;
  const uint16_t* e = ReadElementAtWord(position, record, &status);
  if (!e) *result = status == kElementLength ? kElementLength : kNoElementAtPosition;
  return e;
}

}  // namespace

void StrokeElement2d(int instance, const uint16_t* element, PointList* points, int fine,
                     double step_angle) {
  StrokeElement(instance, element, points, fine, step_angle, false);
}

void StrokeElement3d(int instance, const uint16_t* element, PointList* points, int fine,
                     double step_angle) {
  StrokeElement(instance, element, points, fine, step_angle, true);
}

int StrokeComplexElement(int instance, FileBlock* record, int position, PointList* points) {
  int failure = kNoElementAtPosition;
  const uint16_t* e = ReadForWalk(position, record, &failure);
  if (!e) return failure;
  int64_t end = -1;
  if (e[0] != kEndWord && IsComplexHeaderType(ElementType(e[0])) &&
      ElementWords(e) > kVertexCountWord)
    end = int64_t{position} + 19 + e[kVertexCountWord];
  int count = 0;
  int headers_met = 0;
  int64_t at = position;
  for (;;) {
    e = ReadForWalk(static_cast<int>(at), record, &failure);
    if (!e) return failure;
    if (e[0] == kEndWord || IsDeletedElement(e[0])) return count;
    int length = e[element_word::kWordsToFollow] + 2;
    if (length < 1 || length > kMaxElementWords) return kElementLength;
    bool stroke = true;
    if (!IsComplexComponent(e[0])) {
      if (++headers_met == 2) return count;
      stroke = !SkippedAsFirst(ElementType(e[0]));
    }
    if (stroke) {
      int kind = record->Kind;
      if (kind == kKindDgn2d || kind == kKindDgn3d) {
        StrokeElement(instance, e, points, 1, 0, kind == kKindDgn3d);
        ++count;
      }
      if (end < 0) return count;
    }
    at += length;
    if (end >= 0 && at >= end) return count;
  }
}

}  // namespace krt
