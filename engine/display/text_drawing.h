// Texts drawn with the fonts of the display: the vector fonts of .fon files, the fonts of
// resource files, cell fonts, and the hand-over of TrueType-mapped font numbers.
#pragma once

#include <cstdint>

#include "engine/core/linkages.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct DisplayParams;

// One text as the drawers take it: the caller fills it, the drawers write start and end.
struct TextParams {
  double Width = 0;   // character width in design units (along the text)
  double Height = 0;  // character height in design units
  double Angle = 0;   // degrees: 2D texts, and the direction of the underline
  Point3d Origin;     // the placement point
  Point3d Start;      // out: the justified start point
  RotationMatrix Matrix;  // 3D texts: the text's x axis is the first column, its y axis the second
  int32_t Font = 0;
  int32_t Justification = 2;  // 0-14; 2 takes the origin without an offset
  Point3d End;                // out: the point after the last character (z = 0)
  int32_t Vertical = 0;       // 1: characters are stacked downwards
  int32_t Underline = 0;      // 1: a line is drawn under the text
  double Slant = 0;           // degrees, 0 upright
  double Spacing = 0;         // extra space after every character, design units
  int32_t Background = 0;     // TrueType texts: drawn on an opaque background
  int32_t BackgroundColour = 0;  // its colour index 0-255
  int32_t underscoreAdvance = 0;  // "_" advances by the advance of the character before it
  LineStyleModifiers Modifiers;   // from the element's line-style modifier linkage
};

// Draw length bytes of text (16-bit codes after an 0xFF prefix) into the instance's current
// view, 2D files with the angle, 3D files with the matrix; start and end are written as drawn.
// display is the element's display parameters (its colour and weight), or null.
void DrawText2D(int instance, const char* text, int length, TextParams* params,
                DisplayParams* display);
void DrawText3D(int instance, const char* text, int length, TextParams* params,
                DisplayParams* display);
// The font of the params' number is a resource file's; 2D and 3D files alike.
void DrawResourceFontText(int instance, const char* text, int length, TextParams* params,
                          DisplayParams* display = nullptr);
// The font of the params' number is a cell library: count characters, each drawn as a cell.
void DrawCellFontText(int instance, int dimension, const char* text, int count,
                      TextParams* params, DisplayParams* display);
// A font number mapped to a TrueType face: drawn with that face, unjustified, start and end
// left alone.
void DrawTrueTypeText(int instance, int dimension, const char* text, int length,
                      const TextParams& params);

}  // namespace krt
