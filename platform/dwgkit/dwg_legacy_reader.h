// Reads binary drawings of the releases before AC1012 (AC1.2 .. AC1009) into the kit's model: the
// same tagged records, tables and blocks a DXF file of the drawing gives. These files hold fixed
// tables and entity records with byte lengths; their entities have no handles before AC1009, and
// the kit gives them its own, marked as given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dwgkit/drawing.h"
#include "platform/dwgkit/kit_errors.h"

namespace platform::dwgkit {

// True when the bytes start with the version text of a release before AC1012.
bool IsLegacyDwg(const uint8_t* data, size_t size);
// False with the status set and the drawing left empty when the file header or the tables do not
// read. Entity records that do not read are kept raw with their reason (Drawing::kept_raw); a
// section cut short ends with what was read before the damage and one line in Drawing::damage.
bool ReadLegacyDwg(const uint8_t* data, size_t size, Drawing* drawing, KitStatus* status);

}  // namespace platform::dwgkit
