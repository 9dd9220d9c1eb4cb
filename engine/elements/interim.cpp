// Services of the element builders that later work fills in.
#include <cmath>

#include "engine/elements/directions.h"

namespace krt {

// The whole rule already: the arc builders that will own it are not there yet.
double VectorAngleDegrees(double x0, double y0, double x1, double y1) {
  double dx = x1 - x0, dy = y1 - y0;
  if (dx == 0 && dy == 0) return 0;
  double a = std::atan2(dy, dx) * 57.29577951308232;
  if (a < 0) a += 360;
  return a >= 360 ? 0 : a;
}

}  // namespace krt
