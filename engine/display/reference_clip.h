// The clip of a reference file: its boundary polygon with its mask polygons cut out, made into
// one clip region for each reference and each view update with the display's region
// operations, so that a recording view records and replays the clip with the picture. The
// polygon-to-region routine also serves the fence clip of an update and a print job's page.
#pragma once

#include <cstdint>

#include "engine/display/region_ops.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct InstanceRecord;
struct ReferenceAttachment;

// BuildReferenceClip and SelectReferenceClip: the reference may be drawn; nothing of it can be
// visible (the reference is not drawn); selecting the clip left nothing.
inline constexpr int kReferenceClipDrawn = 0;
inline constexpr int kReferenceClipOutside = -1;
inline constexpr int kReferenceClipEmpty = -2;
// The instance keeps this many mask regions; further masks are cut out and freed at once.
inline constexpr int kMaskRegionSlots = 32;

// Builds and selects the clip of the reference for the instance's current view.
int BuildReferenceClip(int instance, ReferenceAttachment* attachment);
// The vertices (design points of the master) projected into the current view's pixels, written
// to `out` as (x, y, 0) when given; with `create` a winding polygon region of them (the closing
// vertex dropped when it repeats the first), else none. Any count of vertices.
RegionValue BuildClipPolygonRegion(int instance, const Point3d* vertices, int count, int create,
                                   Point3d* out);
// The next mask polygon from *position on: its vertex count (0 = no further mask), its first
// vertex in *start; *position is left on the separator that ended it.
int NextClipMaskRun(const ReferenceAttachment& attachment, int* position, int* start);
// The reference clip intersected with the outer clip and selected into the view.
int SelectReferenceClip(InstanceRecord* record);
// Puts the outer clip back and frees the reference clip and its masks.
void FreeReferenceClipRegions(int instance);
// Called after a design file's elements are drawn; there is nothing to do then.
void ReferenceClipHook(int instance);

}  // namespace krt
