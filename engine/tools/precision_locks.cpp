// Every point a tool takes: the axis lock, the precision-input fields, then a pending tentative
// point, which wins over both.
#include <cmath>
#include <cstdlib>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/precision_input.h"
#include "engine/elements/directions.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/angle_text.h"
#include "engine/geometry/plane_points.h"
#include "engine/tools/data_points.h"
#include "engine/tools/tool_engine.h"

namespace krt {
namespace {

// The stored point is indexed like an array, so its three values are copied into the named fields
// the geometry calls here work with.
Point3d CurrentPointOf(const InstanceRecord* r) {
  return {r->CurrentPoint[0], r->CurrentPoint[1], r->CurrentPoint[2]};
}


// The direction from P to C moved to the nearest axis, C projected onto it, in view orientation.
Point3d ApplyAxisLock(int instance, const FileSettings& s, const Point3d& p_world,
                      const Point3d& c_world) {
  // Both points are turned into view orientation first, so the angles below are measured on the
  // view's axes even when the view is rotated against the file.
  Point3d p, c;
  RotateWorldToView(instance, p_world, &p);
  RotateWorldToView(instance, c_world, &c);
  const double a = VectorAngleDegrees(p.x, p.y, c.x, c.y);
  const double d = Distance2d(p, c);
  // An increment of 0.001 or less, zero and negatives included, becomes one degree; the loop below
  // would otherwise hardly advance or never end.
  const double step = s.ActiveAxisIncrementAngle > 0.001 ? s.ActiveAxisIncrementAngle : 1.0;
  // fmod keeps the sign of its argument, so a start of -90 needs the added turn to become 270.
  double start = std::fmod(s.ActiveAxisStartAngle, 360.0);
  if (start < 0) start += 360.0;
  double best = start;
  // The scan includes a full turn past the start. With start 0, step 90 and a cursor at 350
  // degrees, 360 is 10 away and wins, while 0 would be 350 away. On a tie the earlier candidate
  // stays.
  for (double candidate = start; candidate <= start + 360.0; candidate += step)
    if (std::fabs(candidate - a) < std::fabs(best - a)) best = candidate;
  Point3d q;
  PolarPoint2d(p, &q, best, d);
  // The second point of the axis line takes P's view depth, so the line runs parallel to the view
  // plane.
  q.z = p.z;
  Point3d foot = c;
  double unused = 0;
  ProjectPointOnLine3d(p, q, c, &foot, &unused);
  Point3d out;
  RotateViewToWorld(instance, foot, &out);
  return out;
}

// The precision-input fields over the current point.
class PrecisionFields {
 public:
  explicit PrecisionFields(int instance) : instance_(instance), units_(FileWorkingUnits(instance)) {}

  bool Checked(int f) const { return PrecisionFieldChecked(f); }
  double Distance(int f) const { return ParseWorkingUnits(units_, PrecisionFieldText(f)); }
  double Number(int f) const { return std::atof(PrecisionFieldText(f).c_str()); }
  void ShowDistance(int f, double v) { SetPrecisionFieldText(f, FormatDistance(units_, v, kDistanceColon)); }
  void ShowAngle(int f, double degrees) {
    std::string text;
    FormatAngle(instance_, degrees, &text);
    SetPrecisionFieldText(f, text);
  }
  void Uncheck(int f) {
    SetPrecisionFieldChecked(f, false);
    UpdatePrecisionInputFields(instance_, PrecisionInputWindow(), kPrecisionCheckIds[static_cast<size_t>(f)]);
  }

  // X, Y and Z: a checked field sets the coordinate, an unchecked one shows it.
  void Coordinates(Point3d* c) {
    // The field numbers index this array directly, so kPrecX, kPrecY and kPrecZ must stay 0, 1 and
    // 2.
    double* xyz[3] = {&c->x, &c->y, &c->z};
    for (int f = kPrecX; f <= kPrecZ; ++f) {
      if (Checked(f)) *xyz[f] = Distance(f);
      else ShowDistance(f, *xyz[f]);
    }
  }

 private:
  int instance_;
  WorkingUnits units_;
};

void FirstPointFields(InstanceRecord* r, PrecisionFields& fields, Point3d* c) {
  fields.Coordinates(c);
  // While a single point is pending the checks stay on, so the same lock also applies to the next
  // point.
  if (r->Pending.Kind == kPendingSinglePoint) return;
  // One checked coordinate alone is not released; it keeps holding for later points.
  if (!fields.Checked(kPrecX) || !fields.Checked(kPrecY)) return;
  // An absolute X-and-Y lock holds for one first point only.
  fields.Uncheck(kPrecX);
  fields.Uncheck(kPrecY);
  if (r->MasterKind == kKindDgn3d || r->MasterKind == kKindDwg) fields.Uncheck(kPrecZ);
}

// Of P + v and P - v: the nearer to the reference for v >= 0, the farther for v < 0, P - v on a
// tie.
double DeltaCandidate(double p, double v, double reference) {
  // With p 10 and reference 15, v = 3 weighs 13 against 7 and gives 13, on the reference's side; v
  // = -3 gives 7, on the other side.
  const double plus = p + v, minus = p - v;
  const double dp = std::fabs(plus - reference), dm = std::fabs(minus - reference);
  if (dp == dm) return minus;
  const bool plus_nearer = dp < dm;
  return (v >= 0) == plus_nearer ? plus : minus;
}

// The fields act in the order distance, angle, coordinates, deltas, and a later checked field
// overwrites what an earlier one set. Unchecked distance, angle and delta fields show values
// measured from the incoming point, while unchecked coordinates show the point as distance and
// angle left it.
void NextPointFields(InstanceRecord* r, PrecisionFields& fields, const Point3d& p, Point3d* c) {
  const bool three_d = r->MasterKind == kKindDgn3d || r->MasterKind == kKindDwg;
  const double dx = c->x - p.x, dy = c->y - p.y, dz = c->z - p.z;
  const double m = three_d ? std::sqrt(dx * dx + dy * dy + dz * dz) : std::hypot(dx, dy);
  const double direction = VectorAngleDegrees(p.x, p.y, c->x, c->y);
  const Point3d before = *c;
  double d = 0;
  if (fields.Checked(kPrecDistance)) {
    d = fields.Distance(kPrecDistance);
    // The offset from P is scaled to the entered length: offset (3, 4) has m = 5, so a distance of
    // 10 gives (6, 8). A point lying on P has no direction and stays there.
    if (m != 0) *c = {p.x + dx * d / m, p.y + dy * d / m, p.z + dz * d / m};
  } else {
    fields.ShowDistance(kPrecDistance, m);
  }
  const Point3d after_distance = *c;
  if (fields.Checked(kPrecAngle)) {
    // Without an entered distance the point keeps its plane distance from P and only turns around
    // it. Z is not touched by the angle.
    const double radius = fields.Checked(kPrecDistance) ? d : Distance2d(p, *c);
    double vx = 0, vy = 0;
    RotateVector2d(fields.Number(kPrecAngle), radius, 0, &vx, &vy);
    c->x = p.x + vx;
    c->y = p.y + vy;
  } else {
    fields.ShowAngle(kPrecAngle, direction);
  }
  fields.Coordinates(c);
  // The side for a delta is judged from a point that the angle and coordinate fields have not
  // moved yet. With the angle checked that is the point after the distance step, so a negative
  // distance also flips the side.
  const Point3d& reference = fields.Checked(kPrecAngle) ? after_distance : before;
  const double deltas[3] = {dx, dy, dz};
  const double ps[3] = {p.x, p.y, p.z};
  const double refs[3] = {reference.x, reference.y, reference.z};
  double* cs[3] = {&c->x, &c->y, &c->z};
  for (int i = 0; i < 3; ++i) {
    const int f = kPrecDeltaX + i;
    if (fields.Checked(f)) *cs[i] = DeltaCandidate(ps[i], fields.Distance(f), refs[i]);
    else fields.ShowDistance(f, deltas[i]);
  }
}

// A pending tentative point is used up: erased, its state cleared and the identified element
// forgotten. In the use-keep state the point is taken and everything else stays as it is.
void ApplyTentative(int instance, FileSettings* s, Point3d* c) {
  if (s->TentativeState == kTentativePending) {
    EraseTentativePoint(instance);
    s->TentativeState = kTentativeNone;
    *c = s->TentativePoint;
    s->IdentifiedFile = nullptr;
    s->IdentifiedCompanion = 0;
  } else if (s->TentativeState == kTentativeUseKeep) {
    *c = s->TentativePoint;
  }
  // Snap lock takes the tentative point whatever the state says, even when ApplyDynamicPoint has
  // set the state to none.
  if (s->SnapLock) *c = s->TentativePoint;
}

}  // namespace

// The order gives the precedence: each step works on the result of the one before, so the last to
// set the point wins. The last data point serves as P for both the axis lock and the fields;
// without one the lock is skipped and the first-point rules apply.
void ApplyPrecisionInputLocks(int instance, int pixel_x, int pixel_y) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return;
  FileSettings* s = r->Settings;
  SetCursorPointFromPixel(r, pixel_x, pixel_y);
  Point3d c = CurrentPointOf(r);
  const int count = GetDataPointCount();
  Point3d p;
  if (count > 0) GetDataPoint(&p, count - 1);
  if (s->AxisLock == 1 && count > 0) c = ApplyAxisLock(instance, *s, p, c);
  if (PrecisionInputWindow()) {
    PrecisionFields fields(instance);
    if (count == 0) FirstPointFields(r, fields, &c);
    else NextPointFields(r, fields, p, &c);
  }
  ApplyTentative(instance, s, &c);
  // The record is looked up again after the calls above instead of reusing r, and the current
  // point is stored only if it still exists.
  if (InstanceRecord* after = GetInstanceRecord(instance)) after->CurrentPoint = {c.x, c.y, c.z};
  AddDataPoint(instance, c);
}

// Clearing the state for the duration of the call keeps cursor motion from using up a pending
// tentative point; the saved state is put back for the real data point.
void ApplyDynamicPoint(int instance, int pixel_x, int pixel_y) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return;
  const int32_t saved = r->Settings->TentativeState;
  r->Settings->TentativeState = kTentativeNone;
  ApplyPrecisionInputLocks(instance, pixel_x, pixel_y);
  r->Settings->TentativeState = saved;
}

// Turns any set state into use-keep for one call, so the tentative point is applied without being
// erased and is still there afterwards.
void ApplyPointKeepTentative(int instance, int pixel_x, int pixel_y) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return;
  const int32_t saved = r->Settings->TentativeState;
  if (saved != kTentativeNone) r->Settings->TentativeState = kTentativeUseKeep;
  ApplyPrecisionInputLocks(instance, pixel_x, pixel_y);
  r->Settings->TentativeState = saved;
}

// The motion slot is empty while the point is processed, so nothing called on the way can run the
// tool's motion handler through it. The handler goes back through a fresh lookup.
void ApplyPointWithoutMotion(int instance, int pixel_x, int pixel_y) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  const ToolHandler motion = r->ToolStatus.Slots.Motion;
  r->ToolStatus.Slots.Motion = nullptr;
  ApplyPrecisionInputLocks(instance, pixel_x, pixel_y);
  if (InstanceRecord* after = GetInstanceRecord(instance)) after->ToolStatus.Slots.Motion = motion;
}

// Only the tentative point and snap lock can move the start; the axis lock and the precision
// fields are not consulted here.
void StartRubberBand(int instance, int pixel_x, int pixel_y) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return;
  FileSettings* s = r->Settings;
  SetCursorPointFromPixel(r, pixel_x, pixel_y);
  if (s->TentativeState == kTentativePending) {
    EraseTentativePoint(instance);
    s->TentativeState = kTentativeNone;
    r->CursorPoint = {s->TentativePoint.x, s->TentativePoint.y, s->TentativePoint.z};
  }
  if (s->SnapLock)
    r->CursorPoint = {s->TentativePoint.x, s->TentativePoint.y, s->TentativePoint.z};
  const Point3d start{r->CursorPoint[0], r->CursorPoint[1], r->CursorPoint[2]};
  // The same point is added twice, so the band begins as a segment of zero length.
  AddDataPoint(instance, start);
  AddDataPoint(instance, start);
  CollectFileViews(instance);
}

}  // namespace krt
