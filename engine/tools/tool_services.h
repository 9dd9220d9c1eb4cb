// Services of the interactive tools that the engine core calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/tools/element_animation.h"
#include "engine/tools/element_keys.h"
#include "engine/tools/redline_gate.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/url_parameters.h"
#include "engine/tools/view_operations.h"
#include "engine/tools/view_tools.h"
#include "engine/tools/window_binding.h"
#include "platform/window/window.h"

namespace krt {

struct ElementChain;
struct Point3d;
struct FileBlock;
struct AttachedFileNode;
struct InstanceRecord;
struct LocatedElementRef;
struct LinkageInfo;

// What an attached file that is the instance's redline file keeps of it.
struct RedlineRecord {
  int32_t Kind = 0;
};


// Decodes the n-th attribute linkage (from 1) of the block of count words into a zeroed record:
// 0, or -33 when there is none or its length is neither 4 nor at least 8.
int DecodeLinkage(const uint16_t* words, int count, int n, LinkageInfo* information);

// Starts Attach Raster File in the instance's current view with the image's height / width,
// the stretch flag and the write flag the attach hands on; 0 when it runs.
int StartRasterPlacementTool(int instance, double aspect, int stretch, int write);
// Applies the pending fence operation to the element the located record holds.
void ApplyFenceOperationToElement(int instance, LocatedElementRef* located);

// The segment of the polyline nearest to the point (its index, -1 without points), the foot of
// the perpendicular clamped to it and the distance to the foot; one point is its own foot.
int ProjectPointOnPolyline3d(const Point3d* points, int count, const Point3d& point, Point3d* foot,
                             double* distance);

// An element a tool changed goes back in place of the old one: only an element of the write file
// may change (the gate's refusal and message otherwise); the replacement, and the second piece
// when one is given, are appended to that file first, and the old element is marked deleted only
// once they are written; one undo record names that file (kind 3, kind 5 with a second piece).
// The chains' WordPosition become their positions. 0, the gate's refusal, or the writer's failure
// with the file as it was.
int ReplaceToolElement(int instance, FileBlock* file, int32_t position, AttachedFileNode* node,
                       ElementChain* old_image, ElementChain* replacement,
                       ElementChain* second = nullptr);

// GetComponentPositions (element_information.h) gives this at the end of the file.
inline constexpr int kNothingCounted = -18;
// The positions of the element at the position and, when it is no component itself, of the
// complex components after it; positions, when given, holds exactly the count. 0, kNoFileBlock,
// kNothingCounted, or kElementLength for words to follow above 766.
int GetComponentPositions(int32_t position, int* count, std::vector<int32_t>* positions,
                          FileBlock* file);

}  // namespace krt
