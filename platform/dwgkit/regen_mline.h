// A multi-line's drawn lines: every element of its style along its vertices, set off along the
// miter directions by the element parameters the entity stores (and cut by their breaks), with
// the style's caps and miter lines.
#pragma once

#include <vector>

#include "platform/dwgkit/drawing_views.h"

namespace platform::dwgkit {

struct MLinePiece {
  std::vector<Point3> points;
  int colour = 256;  // the element's colour (256 by layer, 0 by block); caps and miters 256
};

// Null style: the elements the entity's parameters name, in the entity's colour.
std::vector<MLinePiece> MLinePieces(const RecordView& mline, const RecordView* style);

}  // namespace platform::dwgkit
