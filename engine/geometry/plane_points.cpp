/*
 * Works out plane points from angles in degrees, boxes a range carried through a reference
 * attachment, and reads a display flag. The point routines pass their angle through OneTurn, and a
 * rotation about a centre becomes a rotated offset from it. Range corners go through
 * ApplyReferenceTransform3d, so BuildReferenceTransform must have filled the attachment first.
 */
#include "engine/geometry/plane_points.h"

#include <algorithm>
#include <cmath>

#include "engine/attachments/attached_file_lookup.h"
#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/reference_transform.h"

namespace krt {
namespace {

// Corrects by one turn at most, so 725 comes back as 365; sine and cosine repeat, so the point is
// still right.
double OneTurn(double angle) {
  if (angle >= 360) return angle - 360;
  if (angle < 0) return angle + 360;
  return angle;
}

}  // namespace

void PolarPoint2d(const Point3d& centre, Point3d* out, double angle, double distance) {
  double a = OneTurn(angle) / kDegreesPerRadian;
  *out = {centre.x + distance * std::cos(a), centre.y + distance * std::sin(a), 0};
}

void OffsetPointRotated2d(const Point3d& origin, Point3d* out, double angle, double dx,
                          double dy) {
  double a = OneTurn(angle) / kDegreesPerRadian;
  double s = std::sin(a), c = std::cos(a);
  *out = {origin.x + dx * c - dy * s, origin.y + dx * s + dy * c, 0};
}

void RotatePointAbout2d(const Point3d& centre, const Point3d& point, Point3d* out,
                        double angle) {
  OffsetPointRotated2d(centre, out, angle, point.x - centre.x, point.y - centre.y);
}

void NormalizeAngle360(double* angle) {
  for (int pass = 0; pass < 2; ++pass) {
    // Two passes take -700 to -340 and then to 20. The second also turns a 360 rounded up from a
    // tiny negative angle into 0.
    if (*angle >= 360) *angle -= 360;
    if (*angle < 0) *angle += 360;
  }
}

void TransformRangeToMaster(const ReferenceAttachment* attachment, const double range[6],
                            double out[6]) {
  for (int corner = 0; corner < 8; ++corner) {
    // Bits 0, 1 and 2 pick high x, y and z: corner 5 is high x, low y, high z. Later corners read
    // range again, so out must be a separate array.
    Point3d p = {range[(corner & 1) ? 3 : 0], range[(corner & 2) ? 4 : 1],
                 range[(corner & 4) ? 5 : 2]};
    ApplyReferenceTransform3d(attachment, &p);
    const double v[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      out[i] = corner == 0 ? v[i] : std::min(out[i], v[i]);
      out[i + 3] = corner == 0 ? v[i] : std::max(out[i + 3], v[i]);
    }
  }
}

int GetReferenceDisplayFlag(int instance, int reference) {
  AttachedFileNode* node = GetAttachedFileNode(instance, reference, kLookupReferences);
  if (!node || !node->Reference) return -1;
  return node->Reference->DisplayFlag ? 1 : 0;
}

}  // namespace krt
