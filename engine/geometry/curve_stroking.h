// Curves (type 11) stroked by interpolation through their stored vertices.
#pragma once

#include <cstdint>

namespace krt {

class PointList;

// Append the sampled points of a curve element of a 2D or a 3D file; the list is not cleared.
void StrokeCurve2d(const uint16_t* element, PointList* points);
void StrokeCurve3d(const uint16_t* element, PointList* points);

}  // namespace krt
