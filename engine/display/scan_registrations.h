// What the element scan hands to the display for later drawing: line-style definitions, and the view origin and delta words of a design header.
#pragma once

#include <cstdint>

namespace krt {

struct FileBlock;
struct AttachedFileNode;
// Registers a user-defined line-style definition (type 66 level 23) with the node's
// LineStyleManager, creating the manager when the node has none.
void RegisterLineStyleDefinition(AttachedFileNode* node, FileBlock* record, int32_t position,
                                 const uint16_t* element);
// Writes a 3D range (low x, y, z, high x, y, z) as a view's origin and delta: six 32-bit values,
// high word first, into twelve words.
void EncodeViewOriginDelta(const double range[6], uint16_t* words);

}  // namespace krt
