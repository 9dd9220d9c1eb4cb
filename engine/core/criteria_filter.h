// The filter that applies a file's locate criteria to one element, and the segment crossing
// count of the fence tests.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

class PointList;

inline constexpr int kPassesCriteria = 0;
inline constexpr int kFailsCriteria = 1;

// kFailsCriteria when the element (its own words, at that word position of its file) fails the
// criteria of the instance's file, else kPassesCriteria. An instance without settings filters
// nothing out.
int ElementFailsCriteria(int instance, const uint16_t* words, int32_t position);

// 0 when the value is in the file's MSLINK list, else 1; likewise for the entity list.
int MslinkNotInCriteria(int instance, int32_t value);
int EntityNotInCriteria(int instance, int32_t value);

// Crossings counted only when clear of both segments' ends.
inline constexpr int kCrossingsClearOfEnds = 3;

// How many segments joining consecutive points of the list the segment from start to end
// crosses; the list is not closed here.
int CountSegmentCrossings(const Point3d& start, const Point3d& end, const PointList& points,
                          int mode);

}  // namespace krt
