// Services of the geometry that later work fills in.
#include "engine/core/result_codes.h"
#include "engine/geometry/element_stroking.h"

namespace krt {

// No stroker yet: no point is appended.
void StrokeElement2d(int, const uint16_t*, PointList*, int, double) {}
void StrokeElement3d(int, const uint16_t*, PointList*, int, double) {}
// No stroker yet: nothing is stroked, as if no element could be read.
int StrokeComplexElement(int, FileBlock*, int, PointList*) { return kNoElementAtPosition; }

}  // namespace krt
