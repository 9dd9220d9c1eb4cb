// What the measuring members ask of the tools: a section of the coordinate buffer into the
// temporary one, and points at a distance along the current element.
#pragma once

#include "engine/geometry/geometry_types.h"

namespace krt {

// Both points are projected onto the coordinate buffer's polyline in the plane, each onto the
// nearest point of its segment, and put in order along it; the temporary buffer becomes the
// first foot, the vertices between the feet and the second foot, all with z 0. 0.
int ExtractPolylineSection(const Point3d& start, const Point3d& end);

// The point at the distance along the current element's stroked outline in the plane, its last
// point beyond the end. 0; kDistancePastEnd (with that last point) when the element is shorter;
// -2 without a valid current element, or the stroke's failure.
int PointAtDistanceOnCurrentElement(int instance, double distance, Point3d* point);

}  // namespace krt
