// What the fence tools tell the element model about a fence.
#pragma once

namespace krt {

struct Point3d;
class PointList;

// 0 when the stroked element is selected by the fence polygon in that mode (1-9), 2 when not.
int TestPolylineAgainstFence(const Point3d* points, int count, const PointList& fence, int mode);

// 0 with the range of the instance's fence (low x, y, z, high x, y, z; all 0 without one).
int GetFenceBox(int instance, double out[6]);

}  // namespace krt
