// How values wider than a word are packed into element words: longs high word first, range
// values with the sign bit flipped, VAX D doubles, angles in 1/360000 degree, sign-magnitude
// sweeps, orientation quaternions and the 2D cell transformation.
// None of these checks the word index: callers pass positions their element type defines.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

inline constexpr double kAngleUnitsPerDegree = 360000.0;
inline constexpr double kQuaternionScale = 2147483647.0;
inline constexpr double kCellTransformScale = 214748.3647;
inline constexpr double kDegreesPerRadian = 57.29577951308232;

inline int32_t GetElementLong(const uint16_t* element, int word) {
  return static_cast<int32_t>(static_cast<uint32_t>(element[word]) << 16 | element[word + 1]);
}

// Longs of dimension and tag bodies and of user-data linkages: low word first.
inline int32_t GetElementLongLowFirst(const uint16_t* element, int word) {
  return static_cast<int32_t>(static_cast<uint32_t>(element[word + 1]) << 16 | element[word]);
}

inline void SetElementLongLowFirst(uint16_t* element, int word, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  element[word] = static_cast<uint16_t>(v);
  element[word + 1] = static_cast<uint16_t>(v >> 16);
}

inline int32_t SetElementLong(uint16_t* element, int word, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  element[word] = static_cast<uint16_t>(v >> 16);
  element[word + 1] = static_cast<uint16_t>(v);
  return value;
}

inline int32_t GetElementRangeValue(const uint16_t* element, int word) {
  return static_cast<int32_t>(static_cast<uint32_t>(GetElementLong(element, word)) ^ 0x80000000u);
}

inline void SetElementRangeValue(uint16_t* element, int word, int32_t value) {
  SetElementLong(element, word, static_cast<int32_t>(static_cast<uint32_t>(value) ^ 0x80000000u));
}

void VaxToIeeeDouble(uint8_t bytes[8]);
void IeeeToVaxDouble(uint8_t bytes[8]);

double GetElementDouble(const uint16_t* element, int word);
void SetElementDouble(uint16_t* element, int word, double value);

// Degrees, not brought into any range.
inline double GetElementAngle(const uint16_t* element, int word) {
  return GetElementLong(element, word) / kAngleUnitsPerDegree;
}
int32_t EncodeAngle(double degrees);
// A sweep of 360 or more is stored as 0; negative sweeps in sign-and-magnitude.
int32_t EncodeSweep(double degrees);
// A stored 0 is a full circle.
double DecodeSweep(int32_t stored);

void QuaternionToMatrix(double w, double x, double y, double z, RotationMatrix* out);
void QuaternionLongsToMatrix(int32_t w, int32_t x, int32_t y, int32_t z, RotationMatrix* out);
void ElementQuaternionToMatrix(int word, const uint16_t* element, RotationMatrix* out);
void MatrixToQuaternion(const RotationMatrix& matrix, double out[4]);
void StoreMatrixAsQuaternion(int word, const RotationMatrix& matrix, uint16_t* element);

void DecodeCellTransform2d(const uint16_t* element, double* angle, double* x_scale,
                           double* y_scale);

}  // namespace krt
