// Services of the geometry that later work fills in.
#include "engine/core/result_codes.h"
#include "engine/geometry/multi_line.h"
#include "engine/geometry/point_list.h"

namespace krt {

// No multi-line decoder yet: nothing is loaded.
int MultiLineElement::Load(int, ElementView, AttachedFileNode*) { return kServiceNotBuilt; }
// Nothing loaded, so the list is left empty.
void MultiLineElement::GetPoints(PointList* points) const { points->Clear(); }

}  // namespace krt
