// Line output: the engine's current segment carried from design coordinates through the shared
// cells being drawn, the active reference attachment and the current view into pixels, and from
// there to the view's display list, the plot writer, the device-point flush or the view's device
// context.
#pragma once

#include "engine/geometry/geometry_state.h"

namespace krt {

struct ReferenceAttachment;

// The segment the next draw call takes; the draw calls transform it in place.
CurrentSegment& GetCurrentSegment();
// The last segment mapped to pixels: x1, y1, x2, y2.
const int32_t* GetPixelSegment();
// 1: 2D segments turn with the current view about its centre; the same switch the element
// drawer sets for a rotated view, under which 2D device points turn too.
void SetViewRotationSwitch(int on);

// The draw calls answer 0 when the segment was handed on or dropped by clipping, kNoInstance
// when the instance or its current view is missing.
// A 2D segment; in a 3D master it is drawn as a 3D segment with z = 0.
int DrawCurrentSegment(int instance);
// A 3D segment: depth clipped and projected by the current view.
int DrawCurrentSegment3d(int instance);
// The segment, already in view coordinates, to pixels and on to its sink.
int OutputCurrentSegment(int instance);
// A grid segment of a 2D view: clipped to the view's design window first.
int DrawClippedSegment2d(int instance);

// Both ends from reference to master coordinates; without an attachment they stay.
void ApplyReferenceTransformToSegment3d(const ReferenceAttachment* attachment,
                                        CurrentSegment* segment);
void ApplyReferenceTransformToSegment2d(const ReferenceAttachment* attachment,
                                        CurrentSegment* segment);

}  // namespace krt
