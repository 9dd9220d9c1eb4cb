// A drawing's model as text, one fact a line, tab-separated: what kitdump prints.
#pragma once

#include <string>

#include "platform/dwgkit/drawing.h"

namespace platform::dwgkit {

// "version", then "layer NAME COLOUR" per layer, "block NAME COUNT" per block and
// "entity SPACE KIND HANDLE LAYER" per model- and paper-space entity (children counted on their
// owner's line). Names are UTF-8.
std::string DumpDrawing(const Drawing& d);
// "kind NAME COUNT" per kind of record the drawing holds, in name order, then "raw LINE" per
// object a binary drawing kept as its bytes (Drawing::kept_raw).
std::string DumpKinds(const Drawing& d);

}  // namespace platform::dwgkit
