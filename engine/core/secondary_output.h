// The hooks of the secondary output object, which the drawing code calls while an instance's
// secondary output mode is on. None of them does anything; those with a result give 0.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

class SecondaryOutput {
 public:
  SecondaryOutput() = default;
  ~SecondaryOutput() = default;
};

int SecondaryBeginPaintHook(SecondaryOutput* output);
int SecondaryEndPaintHook(SecondaryOutput* output);
int SecondaryLineHook(SecondaryOutput* output, const Point3d& from, const Point3d& to);
int SecondaryPolylineHook(SecondaryOutput* output, const Point3d* points, int count);
int SecondaryTriangleHook(SecondaryOutput* output, const Point3d& a, const Point3d& b,
                          const Point3d& c);
int SecondaryPoint3dHook(SecondaryOutput* output, const Point3d& point);
int SecondaryPoint2dHook(SecondaryOutput* output, const Point3d& point);
int SecondaryFillHook(SecondaryOutput* output);
int SecondarySymbologyHook(SecondaryOutput* output);
int SecondaryFlushHook(SecondaryOutput* output);
int SecondaryGlyphHook(SecondaryOutput* output, int stroke_count);
int SecondaryGlyphEndHook(SecondaryOutput* output);
int SecondaryTextEndHook(SecondaryOutput* output);
int SecondaryMeshHook(SecondaryOutput* output);
int SecondaryMeshEndHook(SecondaryOutput* output);

}  // namespace krt
