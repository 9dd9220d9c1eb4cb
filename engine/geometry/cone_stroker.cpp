/*
 * Breaks a cone into two closed rim polylines and the rulings between them, with steps that follow
 * the radius in pixels of the current view. Load has to succeed first. Rims are built in the first
 * shared point list, which each stroke clears, and their segments pass through OutputSegment,
 * which widens the range and then sends them to the secondary output or the display. ComputeRange
 * runs the same path with drawing switched off, while HitTest hands the rim lists to
 * NearestPointOnElement.
 */
#include "engine/geometry/cone_stroker.h"

#include <algorithm>
#include <cmath>

#include "engine/core/dgn_format.h"
#include "engine/core/instance_table.h"
#include "engine/core/locate_hit.h"
#include "engine/core/result_codes.h"
#include "engine/core/secondary_output.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_attributes.h"
#include "engine/geometry/ellipse_points.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/line_output.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/rotations.h"

namespace krt {
namespace {

// Between the clamps a chord covers about 400 * pi / 180, or 7, pixels of arc whatever the radius.
constexpr double kStepPixels = 400;

// About kStepPixels / (radius in pixels) degrees. The division is left out where it would
// not give a finite positive step: a zero size takes the largest step, a negative one the
// smallest, as the clamps of the formula would.
double StepFor(double radius, double scale, double lowest, double highest) {
  // A radius of 40 pixels gives 400 / 40 = 10 degrees; one of 400 pixels gives 1, raised to the
  // rim minimum of 2. The negated test also sends a NaN to the largest step.
  double pixels = radius * scale;
  if (pixels < 0) return lowest;
  if (!(pixels > 0)) return highest;
  return std::clamp(kStepPixels / pixels, lowest, highest);
}

PointList* FirstList() { return SharedPointList(0); }

}  // namespace

void AppendTransformedPoint(const Point3d& centre, const Point3d& point,
                            const ConeStroker& cone) {
  PointList* list = FirstList();
  if (!list) return;
  Point3d q;
  MultiplyMatrixVector(cone.matrix(), point, &q);
  list->AppendXYZ(q.x + centre.x, q.y + centre.y, q.z + centre.z);
}

ConeStroker::ConeStroker(int instance) : instance_index_(instance) { GetInstanceRecord(instance); }

int ConeStroker::Load(ElementView element, const DisplayParams* params) {
  // Cleared before the checks, so a rejected element leaves nothing of the previous cone to draw.
  loaded_ = 0;
  draw_ = 1;
  if (params) params_ = *params;
  if (!element || element.Type() != element_type::kCone || element.length < kConeWords)
    return kElementLength;
  const uint16_t* e = element.words;
  ElementQuaternionToMatrix(19, e, &matrix_);
  // Each double takes four words: the first rim's centre and radius fill words 27 to 42, the
  // second's 43 to 58, hence the minimum of 59 words.
  centre1_ = {GetElementDouble(e, 27), GetElementDouble(e, 31), GetElementDouble(e, 35)};
  centre2_ = {GetElementDouble(e, 43), GetElementDouble(e, 47), GetElementDouble(e, 51)};
  radius1_ = GetElementDouble(e, 39);
  radius2_ = GetElementDouble(e, 55);
  loaded_ = 1;
  return 0;
}

double ConeStroker::Scale() const {
  InstanceRecord* r = GetInstanceRecord(instance_index_);
  // Without a usable current view the scale is 0, which StepFor turns into the largest step: 45
  // degrees for rims, 90 for rulings.
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return 0;
  const ViewRecord* view = r->Views[static_cast<size_t>(r->CurrentView)].get();
  return view ? view->XScale : 0;
}

// The result is read back from the entry just appended, so the list grows by one with each call;
// without a list it is the zero point.
Point3d ConeStroker::RimPoint(double radius, const Point3d& centre, double angle, int exact) {
  ElementAttributes ellipse;
  Point3d p;
  EllipseAxisPointWithAxes(exact, angle, radius, radius, &p, &ellipse);
  AppendTransformedPoint(centre, p, *this);
  PointList* list = FirstList();
  return list && list->count() > 0 ? (*list)[list->count() - 1] : Point3d{};
}

void ConeStroker::StrokeRim(double radius, const Point3d& centre) {
  PointList* list = FirstList();
  if (!list) return;
  double step = StepFor(radius, Scale(), kRimStepMinimum, kRimStepMaximum);
  list->Clear();
  RimPoint(radius, centre, 0, 0);
  // Angles come from k * step, so rounding does not build up. The stop at 360 - step keeps the
  // closing chord at one step or more and under two: a step of 7 ends at 350 and closes over 10
  // degrees.
  for (int k = 1;; ++k) {
    double t = k * step;
    if (t > 360 - step) break;
    RimPoint(radius, centre, t, 1);
  }
  RimPoint(radius, centre, 0, 0);
}

void ConeStroker::Widen(const Point3d& p) {
  const double v[3] = {p.x, p.y, p.z};
  for (int i = 0; i < 3; ++i) {
    range_[i] = std::min(range_[i], v[i]);
    range_[i + 3] = std::max(range_[i + 3], v[i]);
  }
}

void ConeStroker::OutputSegment(const Point3d& a, const Point3d& b) {
  // Widened before the draw check, because ComputeRange depends on it while draw_ is 0.
  Widen(a);
  Widen(b);
  if (!draw_) return;
  InstanceRecord* r = GetInstanceRecord(instance_index_);
  if (r && r->SecondaryMode) {
    // The secondary output object keeps no state, so the hook needs none.
    SecondaryLineHook(nullptr, a, b);
    return;
  }
  CurrentSegment& segment = GetCurrentSegment();
  segment.Start = a;
  segment.End = b;
  DrawCurrentSegment3d(instance_index_);
}

void ConeStroker::DrawListSegments() {
  PointList* list = FirstList();
  if (!list) return;
  for (int i = 0; i + 1 < list->count(); ++i) OutputSegment((*list)[i], (*list)[i + 1]);
}

void ConeStroker::DrawRulings() {
  PointList* list = FirstList();
  if (!list) return;
  // The first radius alone sets the step. Both ends of a ruling use the same angle, and the list
  // is only scratch space for RimPoint here.
  double step = StepFor(radius1_, Scale(), kRulingStepMinimum, kRulingStepMaximum);
  for (int k = 0;; ++k) {
    double t = k * step;
    if (t > 360) break;
    list->Clear();
    Point3d a = RimPoint(radius1_, centre1_, t, 1);
    list->Clear();
    Point3d b = RimPoint(radius2_, centre2_, t, 1);
    OutputSegment(a, b);
  }
}

void ConeStroker::Draw() {
  if (!loaded_) return;
  // Each rim must be output before the next StrokeRim clears the list that holds it.
  StrokeRim(radius1_, centre1_);
  DrawListSegments();
  StrokeRim(radius2_, centre2_);
  DrawListSegments();
  DrawRulings();
}

// The range covers the chords rather than the true circles, so it depends on the view's scale. A
// cone that is not loaded leaves the starting limits, minimum above maximum.
void ConeStroker::ComputeRange(double range[6]) {
  draw_ = 0;
  for (int i = 0; i < 3; ++i) {
    range_[i] = 2147483647.0;
    range_[i + 3] = -2147483648.0;
  }
  Draw();
  draw_ = 1;
  std::copy(range_, range_ + 6, range);
}

int ConeStroker::HitTest(LocatedElementRef* located, const Point3d& cursor, double tolerance,
                         int* hit_counter, AttachedFileNode* node) {
  if (!loaded_ || !FirstList()) return kElementMissed;
  InstanceRecord* r = GetInstanceRecord(instance_index_);
  // Only the rims are tested, not the rulings, and a result other than a miss on the first rim
  // ends the test.
  StrokeRim(radius1_, centre1_);
  int result = NearestPointOnElement(r, located, FirstList(), element_type::kCone, cursor, tolerance,
                                     hit_counter, node);
  if (result != kElementMissed) return result;
  StrokeRim(radius2_, centre2_);
  return NearestPointOnElement(r, located, FirstList(), element_type::kCone, cursor, tolerance,
                               hit_counter, node);
}

}  // namespace krt
