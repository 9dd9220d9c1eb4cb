#include "engine/tools/data_points.h"

#include <algorithm>

#include "engine/core/engine_state.h"

namespace krt {
namespace {

bool ValidSlot(int instance) { return instance >= 0 && instance < kToolInstanceSlots; }

}  // namespace

void ClearDataPoints(int) { Engine().tools.DataPoints.clear(); }

void AddDataPoint(int instance, const Point3d& point) {
  ToolState& tools = Engine().tools;
  tools.DataPoints.push_back(point);
  if (ValidSlot(instance)) tools.LastDataPoint[static_cast<size_t>(instance)] = point;
}

int GetDataPoints(int, Point3d* out, int n) {
  const std::vector<Point3d>& points = Engine().tools.DataPoints;
  int count = static_cast<int>(points.size());
  if (out) {
    int copied = n <= 0 ? count : std::min(n, count);
    std::copy_n(points.begin(), copied, out);
  }
  return count;
}

void DropLastDataPoint(int) {
  std::vector<Point3d>& points = Engine().tools.DataPoints;
  if (!points.empty()) points.pop_back();
}

Point3d LastDataPoint(int instance) {
  if (!ValidSlot(instance)) return {};
  return Engine().tools.LastDataPoint[static_cast<size_t>(instance)];
}

}  // namespace krt
