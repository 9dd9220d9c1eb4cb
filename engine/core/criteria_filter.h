// The filter that applies a file's locate criteria to one element, and the segment crossing
// count of the fence tests.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

class PointList;
struct LocateCriteria;

// What a database linkage names: the 4-word form (user id 1) keeps entity and 24 bits of
// MSLINK, the 8-word form its user id, entity and a whole MSLINK.
struct DatabaseLinkageValues {
  int32_t UserId = 0;
  int32_t Entity = 0;
  int32_t Mslink = 0;
};

// Whether visit answers true for one of the element's database linkages, in order; an element
// with more linkage words than a decoded element holds has none that counts.
template <typename Visit>
bool AnyDatabaseLinkage(const uint16_t* element, Visit visit);

inline constexpr int kPassesCriteria = 0;
inline constexpr int kFailsCriteria = 1;

// kFailsCriteria when the element (its own words, at that word position of its file) fails the
// criteria of the instance's file, else kPassesCriteria. An instance without settings filters
// nothing out.
int ElementFailsCriteria(int instance, const uint16_t* words, int32_t position);
// The same against criteria the caller holds.
int ElementFailsCriteria(const LocateCriteria& criteria, const uint16_t* words);

// 0 when the value is in the file's MSLINK list, else 1; likewise for the entity list.
int MslinkNotInCriteria(int instance, int32_t value);
int EntityNotInCriteria(int instance, int32_t value);

// Crossings counted only when clear of both segments' ends.
inline constexpr int kCrossingsClearOfEnds = 3;

// How many segments joining consecutive points of the list the segment from start to end
// crosses; the list is not closed here.
int CountSegmentCrossings(const Point3d& start, const Point3d& end, const PointList& points,
                          int mode);

namespace detail {
// The element's attribute linkage area when it has one a decoded element can hold.
bool DatabaseLinkageArea(const uint16_t* element, const uint16_t** area, int* length, int* total);
// The n-th (from 1) linkage of the area as a database linkage: false past the last; counts is
// false for a linkage of another form.
bool NthDatabaseLinkage(const uint16_t* area, int length, int n, bool* counts,
                        DatabaseLinkageValues* out);
}  // namespace detail

template <typename Visit>
bool AnyDatabaseLinkage(const uint16_t* element, Visit visit) {
  const uint16_t* area = nullptr;
  int length = 0, total = 0;
  if (!detail::DatabaseLinkageArea(element, &area, &length, &total)) return false;
  DatabaseLinkageValues values;
  bool counts = false;
  for (int n = 1; n <= total && detail::NthDatabaseLinkage(area, length, n, &counts, &values); ++n)
    if (counts && visit(values)) return true;
  return false;
}

}  // namespace krt
