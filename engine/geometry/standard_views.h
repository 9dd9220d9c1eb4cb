// The standard view a rotation shows, and the rotation a view element stores.
#pragma once

#include <cstdint>
#include <string>

#include "engine/geometry/geometry_types.h"

namespace krt {

// Standard view codes, as views store them to label themselves.
inline constexpr int kViewPlan = 0;
inline constexpr int kViewTop = 1;
inline constexpr int kViewBottom = 2;
inline constexpr int kViewRight = 3;
inline constexpr int kViewLeft = 4;
inline constexpr int kViewFront = 5;
inline constexpr int kViewBack = 6;
inline constexpr int kViewIso = 7;
inline constexpr int kViewRotated2d = 8;

// The view's code; with a text given, its name ("TOP", "FRONT", ...) is appended to it. Plan
// views and other flat rotations have no name.
int GetStandardViewName(const RotationMatrix& matrix, std::string* name);

// stored: the nine doubles of the element, 36 words. A 2D design (file kind 2) keeps only the
// 2 x 2 part and makes the rest the identity's.
int DecodeViewRotation(int file_kind, RotationMatrix* out, const uint16_t stored[36],
                       std::string* name);

}  // namespace krt
