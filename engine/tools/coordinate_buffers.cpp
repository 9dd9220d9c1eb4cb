// The coordinate buffers' services.
#include "engine/tools/coordinate_buffers.h"

#include <utility>

#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/elements/current_element.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/distance_along.h"

namespace krt {

namespace {

CurrentElement* CurrentOf(int instance) { return FileCurrentElement(GetInstanceRecord(instance)); }

}  // namespace

// Both projections read the coordinate buffer before the temporary one is cleared and refilled.
// Swapping the feet by distance along the line makes the result run in the buffer's own direction,
// whichever point was given first.
int ExtractPolylineSection(const Point3d& start, const Point3d& end) {
  const PointList* buffer = SharedPointList(kCoordinateBufferList);
  PointList* section = SharedPointList(kTempCoordinateBufferList);
  if (!buffer || !section) return 0;
  PolylineFoot first = ProjectPointOnPolyline2d(buffer->data(), buffer->count(), start);
  PolylineFoot second = ProjectPointOnPolyline2d(buffer->data(), buffer->count(), end);
  if (second.along < first.along) std::swap(first, second);
  section->Clear();
  // A negative segment means there is no foot to start from. The temporary buffer then stays empty
  // and the result is still 0, so only its count shows this.
  if (first.segment < 0) return 0;
  section->AppendPoint(first.foot);
  // Feet on segments 1 and 3 take vertices 2 and 3 between them; feet on the same segment take
  // none.
  for (int i = first.segment + 1; i <= second.segment; ++i)
    section->AppendXYZ((*buffer)[i].x, (*buffer)[i].y, 0.0);
  section->AppendPoint(second.foot);
  return 0;
}

int PointAtDistanceOnCurrentElement(int instance, double distance, Point3d* point) {
  CurrentElement* e = CurrentOf(instance);
  if (!e || e->CheckValid() != 0) return kNoValidCurrentElement;
  PointList outline(kSharedPointListPoints);
  int type = 0, count = 0;
  if (int rc = e->GetPoints(1, &type, &outline, &count, -4); rc != 0) return rc;
  if (outline.count() < 1) return kNoValidCurrentElement;
  // A negative find result becomes kDistancePastEnd, while a failed stroke has already returned
  // its own code.
  return FindPointAtDistance2d(outline.data(), outline.count(), distance, point) < 0 ? kDistancePastEnd
                                                                                    : 0;
}

}  // namespace krt
