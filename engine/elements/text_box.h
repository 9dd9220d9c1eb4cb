// The box of a text from its font metrics: the corners around the placement point for a
// justification, which fix a text's stored origin and its range.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

// Justification codes: 0-2 left, 6-8 centre, 12-14 right, each top, centre, bottom.
// The unrotated corners (z 0), the rotated first corner as the offset from the placement point
// to the origin, and the four rotated corners; each output only when given. Resets the element
// range and widens it by the rotated corners.
void ComputeTextBox(int instance, double length_multiplier, double height_multiplier, int font,
                    int justification, const char* characters, int count,
                    Point3d unrotated[4], Point3d* origin_offset, Point3d rotated[4],
                    double rotation);

// The offset of a 2D text element from its placement point to its stored origin, from the
// element's own multipliers, font, justification and characters. 0, or kElementLength when the
// element is too short for a text (the offset is then 0).
int ComputeTextOrigin2d(int instance, const uint16_t* element, double rotation,
                        Point3d* offset);
// The same for a 3D text, its box turned by the stored quaternion; the element range is
// widened by the four turned corners. The plane rotation is carried by the quaternion.
int ComputeTextRange3d(int instance, const uint16_t* element, double rotation, Point3d* offset);

// Rotates (x, y) by the sine and cosine and widens x and y of the element range by it.
void RotateCornerIntoRange(double x, double y, Point3d* out, double sine, double cosine);

}  // namespace krt
