#pragma once

#include <cstdint>

namespace krt {

struct Point3d {
  double x = 0, y = 0, z = 0;
};

// Nine doubles, row-major; points are column vectors.
struct RotationMatrix {
  double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double& at(int row, int col) { return m[row * 3 + col]; }
  double at(int row, int col) const { return m[row * 3 + col]; }
};

// A plane point in whole design units, as clip vertices hold it.
struct IntPoint2d {
  int32_t x = 0, y = 0;
};

}  // namespace krt
