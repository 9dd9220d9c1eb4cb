// Reads binary drawings of AC1012, AC1014 and AC1015 into the kit's model: the same tagged
// records, tables, blocks and handles a DXF file of the drawing gives. Drawings of the releases
// before (AC1.2 .. AC1009) are handed to the legacy reader (dwg_legacy_reader.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dwgkit/drawing.h"
#include "platform/dwgkit/kit_errors.h"

namespace platform::dwgkit {

// True when the bytes start with a version text this reader reads.
bool IsReadableDwg(const uint8_t* data, size_t size);
// False with the status set and the drawing left empty. Objects whose bytes are damaged (a CRC
// that does not match, data that does not fit) are kept raw and named in Drawing::damage.
bool ReadDwg(const uint8_t* data, size_t size, Drawing* drawing, KitStatus* status);

}  // namespace platform::dwgkit
