// The transform that places a reference design's points into the master design, and the
// reference's clip boundary carried into master and view coordinates.
#pragma once

#include "engine/geometry/geometry_types.h"

namespace krt {

struct ReferenceAttachment;

// Fills every derived field of the attachment from its stored rotation, origins, scale and clip
// vertices. file_kind is the reference's kind: 2 and 12 plane, any other space; view is the
// rotation of the view about to be drawn.
void BuildReferenceTransform(int file_kind, ReferenceAttachment* attachment,
                             const RotationMatrix& view);

// Map a point from reference to master coordinates in place; without an attachment the point
// stays as it is.
void ApplyReferenceTransform3d(const ReferenceAttachment* attachment, Point3d* point);
void ApplyReferenceTransform2d(const ReferenceAttachment* attachment, double* x, double* y);

}  // namespace krt
