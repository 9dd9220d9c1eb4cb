// What the fence tools tell the element model about a fence.
#pragma once

namespace krt {

struct Point3d;
class PointList;

// 0 when the stroked element is selected by the fence polygon in that mode (1-9), 2 when not.
int TestPolylineAgainstFence(const Point3d* points, int count, const PointList& fence, int mode);

}  // namespace krt
