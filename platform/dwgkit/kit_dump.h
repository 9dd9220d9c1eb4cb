// A drawing's model as text, one fact a line, tab-separated: what kitdump prints.
#pragma once

#include <string>

#include "platform/dwgkit/drawing.h"

namespace platform::dwgkit {

// "version", then "layer NAME COLOUR" per layer, "block NAME COUNT" per block and
// "entity SPACE KIND HANDLE LAYER" per model- and paper-space entity (children counted on their
// owner's line). Names are UTF-8.
std::string DumpDrawing(const Drawing& d);

}  // namespace platform::dwgkit
