#include "engine/core/element_vertices.h"

#include "engine/core/engine_state.h"
#include "engine/core/result_codes.h"
#include "engine/core/scoped_field.h"
#include "engine/elements/current_element.h"
#include "engine/geometry/point_list.h"

namespace krt {

namespace {
// The step the element queries stroke at (the shared lists' resolution, not a view's).
constexpr double kVertexStrokeStep = -4;
}  // namespace

int ReadElementVertices(int instance, int32_t position, FileBlock* file, int* type,
                        PointList* points) {
  if (!file || !points || position < 0) return kNoValidCurrentElement;
  CurrentElement element(instance, file, position, nullptr);
  if (element.CheckFor() != 0 || element.GetElementWords() == nullptr) return kNoValidCurrentElement;
  // Stroking sets the engine's stroke step; whoever is drawing keeps theirs.
  ScopedField<int> resolution(Engine().geometry.stroke_resolution);
  int kind = 0, count = 0;
  const int rc = element.GetPoints(1, &kind, points, &count, kVertexStrokeStep);
  if (type) *type = kind;
  return rc;
}

}  // namespace krt
