// Small plane point routines of the tools, dimensions and display, the transfer of a range
// through a reference attachment, and a reference attachment's display flag.
#pragma once

#include "engine/geometry/geometry_types.h"

namespace krt {

struct ReferenceAttachment;

// Angles in degrees; z of every result is 0.
void PolarPoint2d(const Point3d& centre, Point3d* out, double angle, double distance);
void OffsetPointRotated2d(const Point3d& origin, Point3d* out, double angle, double dx,
                          double dy);
void RotatePointAbout2d(const Point3d& centre, const Point3d& point, Point3d* out, double angle);
// Angles in (-720, 720) end in [0, 360).
void NormalizeAngle360(double* angle);

// Carries the range (low x, y, z, high x, y, z) into master coordinates. All eight corners are
// taken, so the result contains the transformed box whatever the attachment's rotation.
void TransformRangeToMaster(const ReferenceAttachment* attachment, const double range[6],
                            double out[6]);

// The display flag (0 or 1) of the instance's reference number n (1-based); -1 when there is
// no such reference.
int GetReferenceDisplayFlag(int instance, int reference);

}  // namespace krt
