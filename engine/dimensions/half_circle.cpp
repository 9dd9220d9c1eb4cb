/*
 * Samples an arc in view orientation, turns each point back and draws the list in one call;
 * without an instance record it draws nothing and returns 0.
 */
#include "engine/dimensions/half_circle.h"

#include <cmath>

#include "engine/core/instance_table.h"
#include "engine/display/device_points.h"
#include "engine/display/view_geometry.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"

namespace krt {

int DrawHalfCircle(int instance, int, const double a[2], const double b[2], double radius) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  constexpr double kStepDegrees = 6;
  // The half circle is laid out in the view's orientation and its points turned back.
  Point3d va{a[0], a[1], 0}, vb{b[0], b[1], 0};
  ApplyViewRotation(r, &va);
  ApplyViewRotation(r, &vb);
  const double cx = (va.x + vb.x) / 2, cy = (va.y + vb.y) / 2;
  const double d = std::atan2(vb.y - va.y, vb.x - va.x) * kDegreesPerRadian;
  PointList points(kHalfCirclePoints);
  // Thirty steps of 6 degrees make 180, both ends included. With a (0,0), b (10,0), radius 5 and
  // an unrotated view, the points run from (10,0) over (5,5) to (0,0).
  for (int i = 0; i < kHalfCirclePoints; ++i) {
    const double angle = (d + i * kStepDegrees) / kDegreesPerRadian;
    Point3d p{cx + radius * std::cos(angle), cy + radius * std::sin(angle), 0};
    UndoViewRotation(r, &p);
    points.AppendPoint(p);
  }
  DrawPointBuffer(instance, points, 0);
  return points.count();
}

}  // namespace krt
