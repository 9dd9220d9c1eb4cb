// The locate pass: the walk of a design file for the element under the cursor, or, in fence
// mode, for every element inside the fence. The hit test itself is in locate_hit.h.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct InstanceRecord;
struct LocatedElementRef;
struct AttachedFileNode;

// LocateElementPass results.
inline constexpr int kLocateFound = 0;
inline constexpr int kLocateEnded = -1;    // end of file or abort, no hit
inline constexpr int kLocateCorrupt = -2;  // an element longer than 768 words
inline constexpr int kLocateNoIndex = -3;  // the element index or the file's end cannot be had

inline constexpr double kMinimumLocateTolerance = 2.0;
inline constexpr int kLocateTolerancePixels = 5;

// The design distance of five pixels, never below 2.0 design units.
double LocateTolerance(double five_pixel_distance);

// Walks the node's file from the located record's continuation position. level_filter: 64
// bytes by level, or null for every level; type_mask: 128 bytes by type, or null for every type.
int LocateElementPass(InstanceRecord* instance, int* hit_count, const Point3d& cursor,
                      double tolerance, int fence_mode, const uint8_t* level_filter,
                      const uint8_t* type_mask, LocatedElementRef* located,
                      AttachedFileNode* node);

}  // namespace krt
