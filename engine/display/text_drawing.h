// Texts drawn with the fonts of the display.
#pragma once

#include <cstdint>

#include "engine/core/linkages.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct DisplayParams;

// A decoded text as the text drawers take it.
struct TextParams {
  Point3d Origin;      // as stored: justification 2 (left bottom) takes it without offset
  double Width = 0;    // character width in design units
  double Height = 0;   // character height in design units
  double Angle = 0;    // degrees
  int32_t Font = 0;
  int32_t Justification = 2;
  int32_t Colour = 0;
  LineStyleModifiers Modifiers;  // from the element's line-style modifier linkage
};

// The same for a 3D text turned by its rotation.
int DrawText3D(int instance, const TextParams& text, const RotationMatrix& rotation,
               const char* characters, int count, DisplayParams* params);
// Draws count characters of a 2D text into the instance's current view; 0 when drawn.
int DrawText2D(int instance, const TextParams& text, const char* characters, int count,
               DisplayParams* params);

}  // namespace krt
