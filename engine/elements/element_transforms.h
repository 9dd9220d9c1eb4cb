// Element transforms: an element's words rewritten in place so that it lies where a Transform
// sends it, type by type for 2D and 3D files, with its new range gathered in the element range.
// Every routine takes the element as its buffer (word 0 the nesting marker, element word k at
// buffer word k + 1) and reads only words the element holds.
#pragma once

#include <cstdint>

#include "engine/core/dgn_format.h"
#include "engine/geometry/geometry_types.h"
#include "engine/geometry/rotations.h"

namespace krt {

// What TransformElement2d and TransformElement3d give for a shared cell instance: its handler
// keeps the range.
inline constexpr int kHandlerKeepsRange = 1;
inline constexpr int kNotImplementedCode = 1000;

int TransformElement2d(int instance, uint16_t* buffer, const Transform& t);
int TransformElement3d(int instance, uint16_t* buffer, const Transform& t);
// True when the transform of that file kind rewrites the type, so that the element range holds
// its new range; other elements keep their range block.
bool TransformRewritesType(int file_kind, int type);
void TransformElementWithRange2d(int instance, uint16_t* buffer, const Transform& t);
void TransformElementWithRange3d(int instance, uint16_t* buffer, const Transform& t);

// Map one point and widen the element range by the result; the 2D form gives z 0.
void TransformPoint2d(const Transform& t, const Point3d& point, Point3d* out);
void TransformPoint3d(const Transform& t, const Point3d& point, Point3d* out);
// n points from the buffer word on, stored as longs (4 or 6 words a point) or VAX doubles (8 or
// 12 words a point). Points outside the element's words are left alone; a coordinate that is
// not finite after the map stores nothing.
void TransformLongPoints2d(int buffer_word, int n, uint16_t* buffer, const Transform& t);
void TransformLongPoints3d(int buffer_word, int n, uint16_t* buffer, const Transform& t);
void TransformDoublePoints2d(int buffer_word, int n, uint16_t* buffer, const Transform& t);
void TransformDoublePoints3d(int buffer_word, int n, uint16_t* buffer, const Transform& t);

void ScaleElementLong(int buffer_word, double factor, uint16_t* buffer);
// One wrap only: 720 stores 360 x 360000.
void StoreElementAngle(double degrees, int buffer_word, uint16_t* buffer);
// The stored angle when the addend is 0 (nothing written), else the new angle stored.
double AddToElementAngle(double addend, int buffer_word, uint16_t* buffer);

void MergeElementRangeIntoChainRange();
void InitRangeEmpty(double range[6]);
void ResetRangeEmpty(double range[6]);
void MergeRange(double target[6], const double source[6]);
void MergePointIntoRange(double range[6], const Point3d& point);

void BuildScaleRotateTransform(double sx, double sy, double sz, double angle, Transform* t);
// result = R x Rx(ax) x Ry(ay) x Rz(az), angles in degrees.
void RotateMatrixByAngles(const RotationMatrix& r, double ax, double ay, double az,
                          RotationMatrix* out);

}  // namespace krt
