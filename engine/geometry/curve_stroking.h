// Curves (type 11) stroked by Akima interpolation through their stored vertices, parameterised
// by chord length. The first two and last two vertices only shape the end tangents: a curve of
// n vertices has n - 5 spans, from P2 to P(n-3), and fewer than 6 vertices give no point.
#pragma once

#include <cstdint>

#include "engine/core/dgn_format.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

class PointList;

// The most vertices a curve is stroked with: the element builders never store more. A curve
// with a larger count, or whose vertices run past its words, strokes nothing.
inline constexpr int kMaxCurveVertices = 101;

// Append the sampled points of a curve element of a 2D or a 3D file; the list is not cleared.
void StrokeCurve2d(ElementView element, PointList* points);
void StrokeCurve3d(ElementView element, PointList* points);
// For callers that hold a curve's words whole.
inline void StrokeCurve2d(const uint16_t* e, PointList* points) {
  StrokeCurve2d(ViewOfWords(e), points);
}
inline void StrokeCurve3d(const uint16_t* e, PointList* points) {
  StrokeCurve3d(ViewOfWords(e), points);
}
// The same from the vertices of a V8 curve: plane points as x, y pairs, or points in space.
void StrokeV8Curve2d(const double (*vertices)[2], int count, PointList* points);
void StrokeV8Curve3d(const Point3d* vertices, int count, PointList* points);

}  // namespace krt
