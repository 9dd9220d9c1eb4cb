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

// LocateNearestElement's mode flags: which kinds of node a locate visits.
inline constexpr int kLocateInMaster = 0x1;
inline constexpr int kLocateInRedline = 0x2;
inline constexpr int kLocateInReferences = 0x4;
inline constexpr int kLocateInRasters = 0x8;

// Walks the instance's attached files in list order, continuing in the file of the last hit,
// for the element nearest the pixel of the current view: 0 when one was found and accepted,
// else the last pass's result (kLocateEnded when no file was visited).
int LocateNearestElement(int instance, int hit_count, int pixel_x, int pixel_y, int fence_mode);

}  // namespace krt
