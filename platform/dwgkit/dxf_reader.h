// Reads DXF drawings, ASCII and binary, into the kit's model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dwgkit/drawing.h"
#include "platform/dwgkit/kit_errors.h"

namespace platform::dwgkit {

// A drawing is read whole from a file through the current kit host. False with the status (and
// the kit's last error) set; the drawing is then left empty.
bool ReadDrawingFile(const char* path, Drawing* drawing, KitStatus* status);
// The same from bytes held in memory.
bool ReadDxf(const uint8_t* data, size_t size, Drawing* drawing, KitStatus* status);
// Sections, tables, blocks and entity lists over the groups a reader put into the drawing, in
// the order and form of a DXF file (the binary DWG reader gives its objects that form).
bool BuildDrawingStructure(Drawing* drawing, KitStatus* status);
// The first bytes of every binary DXF file.
inline constexpr size_t kBinarySentinelSize = 22;
bool IsBinaryDxf(const uint8_t* data, size_t size);
const uint8_t* BinaryDxfSentinel();

}  // namespace platform::dwgkit
