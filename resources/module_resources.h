// The data resources compiled into the engine, found by name as a module's resources are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krt {

struct ModuleResource {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// The RCDATA resource of that name (compared without regard to case); null when there is none.
const ModuleResource* FindDataResource(const char* name);

// The resource-file image of the face that stands in for a font number (1-255) that has no font
// of its own; null for a number without one. Its font is numbered 256 and up, past the slots.
const ModuleResource* StandInFontImage(int font);

}  // namespace krt

namespace krt {

// A cursor image of the module: 32 x 32, planes of 4 bytes a row, most significant bit first, in
// the AND and XOR form the window layer's CreateCursor takes.
struct CursorResource {
  uint32_t id = 0;
  int hotX = 0, hotY = 0;
  uint8_t andPlane[128];
  uint8_t xorPlane[128];
};

// The cursor of that resource id; null when the module has none.
const CursorResource* FindCursorResource(uint32_t id);

}  // namespace krt

namespace krt {

// A picture of the module: 24-bit red, green, blue triples, rows from the top.
struct BitmapResource {
  uint32_t id = 0;
  int width = 0, height = 0;
  const uint8_t* pixels = nullptr;
};

// The picture of that resource id; null when the module has none.
const BitmapResource* FindBitmapResource(uint32_t id);

}  // namespace krt
