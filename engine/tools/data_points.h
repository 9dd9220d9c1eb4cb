// The data-point buffer of the running tool: the points a placement tool has taken so far.
#pragma once

#include "engine/geometry/geometry_types.h"

namespace krt {

void ClearDataPoints(int instance);
// Appends the point and keeps it as the instance's last data point.
void AddDataPoint(int instance, const Point3d& point);
// Copies at most n points (all when n is 0; none when out is null) and gives the buffer's full
// count, which may exceed n.
int GetDataPoints(int instance, Point3d* out, int n);
void DropLastDataPoint(int instance);
// The instance's last data point; the origin for an index outside the table.
Point3d LastDataPoint(int instance);

}  // namespace krt
