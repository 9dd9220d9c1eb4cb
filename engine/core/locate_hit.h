// The hit test of the locate pass: whether stroked points come near the cursor.
#pragma once

#include "engine/geometry/geometry_types.h"

namespace krt {

struct InstanceRecord;
struct LocatedElementRef;
struct AttachedFileNode;
class PointList;

inline constexpr int kElementHit = 0;
inline constexpr int kElementMissed = 1;

// kElementHit when the stroked points of an element of that type pass within the tolerance of
// the cursor and the hit counter accepts it, else kElementMissed.
int NearestPointOnElement(InstanceRecord* instance, LocatedElementRef* located,
                          const PointList* points, int type, const Point3d& cursor,
                          double tolerance, int* hit_counter, AttachedFileNode* node);

}  // namespace krt
