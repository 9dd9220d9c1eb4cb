/*
 * Works out the box of a text around its placement point from its multipliers, font width and
 * justification. ComputeTextBox does the work, and the 2D and 3D functions feed it the fields read
 * from an element. All of them leave the extent in the shared element range, which each
 * computation resets, so a caller must take the range before the next one.
 */
#include "engine/elements/text_box.h"

#include <cmath>

#include "engine/core/result_codes.h"
#include "engine/display/text_metrics.h"
#include "engine/elements/element_header.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/rotations.h"
#include "engine/geometry/text_decode.h"

namespace krt {

// The range takes the corner cut toward zero, while out keeps the fractions: -3.7 widens the range
// to -3.
void RotateCornerIntoRange(double x, double y, Point3d* out, double sine, double cosine) {
  *out = {x * cosine - y * sine, x * sine + y * cosine, 0};
  AccumulatePoint(std::trunc(out->x), std::trunc(out->y), 0);
}

void ComputeTextBox(int instance, double length_multiplier, double height_multiplier, int font,
                    int justification, const char* characters, int count, Point3d unrotated[4],
                    Point3d* origin_offset, Point3d rotated[4], double rotation) {
  // A multiplier of 1000 gives 6 units.
  double w = length_multiplier / 1000.0 * 6.0;
  double h = height_multiplier / 1000.0 * 6.0;
  double g = 0;
  int vertical = justification;
  // g is the share of the length left of the placement point, f the share of the height below it.
  // Code 7 gives g 0.5 and f 0.5, which centres the box both ways; code 12 gives g 1 and f 1,
  // which puts the point at the top right.
  if (justification > 8) {
    g = 1;
    vertical -= 12;
  } else if (justification > 2) {
    g = 0.5;
    vertical -= 6;
  }
  double f = vertical == 0 ? 1 : vertical == 1 ? 0.5 : 0;
  double length = std::trunc(ComputeTextWidth(instance, font, w, characters, count));
  const double corners[4][2] = {{-g * length, -f * h},
                                {length - g * length, -f * h},
                                {length - g * length, h - f * h},
                                {-g * length, h - f * h}};
  double radians = rotation / kDegreesPerRadian;
  double s = std::sin(radians), c = std::cos(radians);
  ResetElementRange();
  Point3d turned[4];
  for (int i = 0; i < 4; ++i) {
    RotateCornerIntoRange(corners[i][0], corners[i][1], &turned[i], s, c);
    if (unrotated) unrotated[i] = {corners[i][0], corners[i][1], 0};
    if (rotated) rotated[i] = turned[i];
  }
  // The first corner is the lower left one. For code 0 without rotation the offset is (0, -h).
  if (origin_offset) *origin_offset = turned[0];
}

int ComputeTextOrigin2d(int instance, const uint16_t* element, double rotation,
                        Point3d* offset) {
  *offset = {};
  TextFields f;
  if (int rc = ReadTextFields(2, element, &f); rc != 0) return rc;
  ComputeTextBox(instance, f.LengthMultiplier, f.HeightMultiplier, f.Font, f.Justification,
                 f.Characters, f.CharacterCount, nullptr, offset, nullptr, rotation);
  return 0;
}

int ComputeTextRange3d(int instance, const uint16_t* element, double, Point3d* offset) {
  *offset = {};
  TextFields f;
  if (int rc = ReadTextFields(3, element, &f); rc != 0) return rc;
  Point3d corners[4];
  // Rotation 0 and the unrotated corners, because the quaternion below does all the turning.
  ComputeTextBox(instance, f.LengthMultiplier, f.HeightMultiplier, f.Font, f.Justification,
                 f.Characters, f.CharacterCount, corners, nullptr, nullptr, 0);
  RotationMatrix m;
  ElementQuaternionToMatrix(23, element, &m);
  // ComputeTextBox has already widened the range by the flat corners, which must not count here.
  ResetElementRange();
  for (int i = 0; i < 4; ++i) {
    Point3d p;
    MultiplyMatrixVector(m, corners[i], &p);
    AccumulatePoint(std::trunc(p.x), std::trunc(p.y), std::trunc(p.z));
    if (i == 0) *offset = p;
  }
  return 0;
}

}  // namespace krt
