// Element stroking: an element's outline as points.
#pragma once

#include <cstdint>

namespace krt {

class PointList;
struct FileBlock;

// Append the element's points to the list, in the 2D or the 3D form.
void StrokeElement2d(int instance, const uint16_t* element, PointList* points, int fine,
                     double step_angle);
void StrokeElement3d(int instance, const uint16_t* element, PointList* points, int fine,
                     double step_angle);
// The element at the position with its components; the number of elements stroked,
// kNoElementAtPosition or kElementLength.
int StrokeComplexElement(int instance, FileBlock* record, int position, PointList* points);

}  // namespace krt
