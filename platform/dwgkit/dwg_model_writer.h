// The DWG writer for a drawing written from its model alone (no AC1015 base).
#pragma once

#include <string>

#include "platform/dwgkit/drawing.h"
#include "platform/dwgkit/kit_errors.h"

namespace platform::dwgkit::dwg_encoding {

struct BaseFile;

// The drawing as AC1015 bytes from its model, with the class numbers classes gives its kinds.
bool WriteModelDwg(const Drawing& d, const BaseFile& classes, std::string* out, KitStatus* status);

}  // namespace platform::dwgkit::dwg_encoding
