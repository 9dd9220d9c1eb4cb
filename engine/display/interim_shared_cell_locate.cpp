// The shared-cell hit test of the locate pass and the move of an instance, until the shared
// cells of the display exist.
#include "engine/core/result_codes.h"
#include "engine/display/shared_cell_element.h"

namespace krt {

// No shared-cell definitions are walked yet: an instance is never hit.
int SharedCellElement::LocateInDefinition(InstanceRecord*, LocatedElementRef*, PointList*, int,
                                          const Point3d&, double, int*, AttachedFileNode*) {
  return kServiceNotBuilt;
}

}  // namespace krt

namespace krt {

// No shared-cell definitions are read yet: the instance element is left where it is.
int SharedCellElement::ApplyTransform(uint16_t*, const Transform&) { return kServiceNotBuilt; }

}  // namespace krt
