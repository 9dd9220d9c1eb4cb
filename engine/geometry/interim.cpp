// Services of the geometry that later work fills in.
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/multi_line.h"
#include "engine/geometry/point_list.h"

namespace krt {

// No multi-line decoder yet: nothing is loaded.
int MultiLineElement::Load(int, ElementView, AttachedFileNode*) { return kServiceNotBuilt; }
// Nothing loaded, so the list is left empty.
void MultiLineElement::GetPoints(PointList* points) const { points->Clear(); }

// No B-spline curve renderer yet: the curve adds no points, and the road is marked not built.
int StrokeBsplineCurveLinks(int, const ElementChain*, int, PointList*) {
  ReportNotBuilt("BsplineRenderer");
  return kServiceNotBuilt;
}

// No B-spline renderer yet: nothing is evaluated or loaded, and the road is marked not built.
int EvaluateBsplineCurveLinks(int, const ElementChain*, int, double, PointList*) {
  return NotBuiltResult("BsplineRenderer");
}
int LoadBsplineRenderer(int, const ElementChain*) { return NotBuiltResult("BsplineRenderer"); }

}  // namespace krt
