// Process-wide state of the interactive tools.
#pragma once

#include <array>
#include <vector>

#include "engine/geometry/geometry_types.h"

namespace krt {

inline constexpr int kToolInstanceSlots = 251;

struct ToolState {
  // The data points of the running tool, shared by every instance as one tool runs at a time.
  std::vector<Point3d> DataPoints;
  // The last data point each instance entered.
  std::array<Point3d, kToolInstanceSlots> LastDataPoint{};
  // Switches the control sets from its properties: the factor of the fit commands, shared-cell
  // placement (on) or plain cells, and repeating a placement after each element.
  double FitZoomFactor = 2.0;
  bool CellUseShared = false;
  bool PlaceRepeatMode = true;
};

}  // namespace krt
