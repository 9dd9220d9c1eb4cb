// The built-in faces that stand in for font numbers without a font of their own.
#pragma once

namespace krt {

struct ResourceFont;

// The face that stands in for the font number (1-255), parsed on first use and kept until the
// resource files are freed; null for a number without one.
const ResourceFont* StandInResourceFont(int font);
// Frees the parsed faces (with the resource files, at engine shut-down).
void FreeStandInFonts();

}  // namespace krt
