// Widths of texts in a font, as the text boxes and the justification of texts measure them.
#pragma once

namespace krt {

// The width in whole design units of a text of length bytes (16-bit codes after an 0xFF 0xFD
// prefix) in the font at the character width size (design units); fonts outside 0-255 and fonts
// without width data count 128 a character.
int ComputeTextWidth(int instance, int font, double size, const char* text, int length);
// The same for the font's resource font, whichever font stands in for it.
int ComputeResourceTextWidth(int instance, int font, double size, const char* text, int length);

}  // namespace krt
