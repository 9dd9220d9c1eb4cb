#include "engine/core/secondary_output.h"

namespace krt {

// The secondary output has no device behind it: every hook is a place holder that accepts
// its call, with or without an object.
int SecondaryBeginPaintHook(SecondaryOutput*) { return 0; }
int SecondaryEndPaintHook(SecondaryOutput*) { return 0; }
int SecondaryLineHook(SecondaryOutput*, const Point3d&, const Point3d&) { return 0; }
int SecondaryPolylineHook(SecondaryOutput*, const Point3d*, int) { return 0; }
int SecondaryTriangleHook(SecondaryOutput*, const Point3d&, const Point3d&, const Point3d&) {
  return 0;
}
int SecondaryPoint3dHook(SecondaryOutput*, const Point3d&) { return 0; }
int SecondaryPoint2dHook(SecondaryOutput*, const Point3d&) { return 0; }
int SecondaryFillHook(SecondaryOutput*) { return 0; }
int SecondarySymbologyHook(SecondaryOutput*) { return 0; }
int SecondaryFlushHook(SecondaryOutput*) { return 0; }
int SecondaryGlyphHook(SecondaryOutput*, int) { return 0; }
int SecondaryGlyphEndHook(SecondaryOutput*) { return 0; }
int SecondaryTextEndHook(SecondaryOutput*) { return 0; }
int SecondaryMeshHook(SecondaryOutput*) { return 0; }
int SecondaryMeshEndHook(SecondaryOutput*) { return 0; }

}  // namespace krt
