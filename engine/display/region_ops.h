// The five region operations every region of the display goes through. A view drawing
// directly gets GDI regions; a view recording its display list gets the list's region slots
// (1-49, 0 when none is free), and the recording rebuilds the same regions on every replay.
// Callers keep the value as it comes and hand it back to these operations only.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"

namespace krt {

struct InstanceRecord;
struct ViewRecord;

// A GDI region handle's raw value, or a display-list region slot; 0 = none.
using RegionValue = uint32_t;

// True when region values of the instance's current view are display-list slots.
bool RegionsRecorded(int instance);

RegionValue CreateRectRegion(int instance, int left, int top, int right, int bottom);
// count pixel points as x, y pairs. A recorded region is rebuilt with the winding rule.
RegionValue CreatePolygonRegion(int instance, const int32_t* xy, int count, int fill_mode);
// Into the context and, when the view has one, its second target. The GDI result; 0 recorded.
int SelectClipRegion(int instance, platform::DcHandle dc, RegionValue region);
// destination = destination (mode) second; the first source is always the destination. The GDI
// result; 0 recorded.
int CombineRegions(int instance, RegionValue destination, RegionValue first, RegionValue second,
                   int mode);
void DeleteRegion(int instance, RegionValue region);
// Fills the region with a solid brush of the colour on the view's context, or records the fill.
void FillRegionSolid(int instance, RegionValue region, uint32_t rgb);

inline platform::RegionHandle GdiRegion(RegionValue value) { return platform::RegionHandle(value); }

}  // namespace krt
