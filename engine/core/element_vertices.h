// The stroked vertices of one element of a file, read without touching the file's current
// element (a dimension or tag resolving its points may be drawn while another element is
// current).
#pragma once

#include <cstdint>

namespace krt {

struct FileBlock;
class PointList;

// The element's type and its stroked vertices, a complex element's components included, at the
// stroke step the element queries use: 0, kNoValidCurrentElement when no element lies at the
// position, or the stroke's failure.
int ReadElementVertices(int instance, int32_t position, FileBlock* file, int* type,
                        PointList* points);

}  // namespace krt
