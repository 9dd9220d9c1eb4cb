// Builders of texts (type 17) and text nodes (type 7: a complex header and one text a line)
// from a string or lines, a placement point and an attributes record: font, justification,
// character width and height, rotation, line spacing, node number and line length.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct ElementAttributes;
struct ElementChain;

// The count of a text is a byte: longer strings are cut at a character boundary.
inline constexpr int kMaxTextBytes = 255;
// The 16-bit form: 0xFF 0xFD and 126 two-byte characters, an even count that stays a byte.
inline constexpr int kMaxWideTextBytes = 254;

// Bodies into a buffer (header at buffer word 1). 0, or kDegenerateGeometry for a size or
// angle that is not a number.
int BuildText2d(int instance, int32_t x, int32_t y, const char* text, uint16_t* buffer,
                const ElementAttributes& attributes);
int BuildText3d(int instance, const Point3d& point, const char* text, uint16_t* buffer,
                const ElementAttributes& attributes);
// File kind 0 is the active file's.
int CreateTextElement(int instance, int file_kind, const Point3d& point,
                      const ElementAttributes* attributes, const char* text, ElementChain* chain);
int CreateTextNodeElement(int instance, const Point3d& point, const ElementAttributes* attributes,
                          const char* const* lines, int line_count, ElementChain* chain);
// At the running tool's first data point.
int BuildTextNode3d(int instance, const ElementAttributes& attributes, const char* const* lines,
                    int line_count, ElementChain* chain);

// The bytes a text element stores for the string, cut to the count limits, in the 16-bit form
// when the double-byte switch is set and a byte is 176 or more. Gives the count.
int EncodeTextBytes(const char* text, int double_byte, uint8_t out[256]);

}  // namespace krt
