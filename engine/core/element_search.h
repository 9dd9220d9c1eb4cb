// The text and linkage search over the master design file and its references, and the points
// and range of the instance's fence.
#pragma once

#include <cstdint>
#include <string>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct LocatedElementRef;
class ElementList;

struct SearchOptions {
  int32_t HitNumber = 1;  // the match to stop at: 1 the first
  int32_t ZoomToHit = 0;
  double ZoomFactor = 0;
  int32_t SearchReferences = 0;
};

struct TextCriteria {
  int32_t CaseSensitive = 0;  // 0: compared without case, and the pattern is left lower-cased
  int32_t Wildcard = 0;
  std::string Pattern;
};

// Each value is compared only when its flag is set.
struct LinkCriteria {
  int32_t Mslink = 0;
  uint16_t UserId = 0;
  uint16_t Entity = 0;
  int32_t CompareMslink = 0;
  int32_t CompareUserId = 0;
  int32_t CompareEntity = 0;
};

// Results of SearchElements.
inline constexpr int kSearchFound = 0;
inline constexpr int kSearchNoMatch = -1;
inline constexpr int kSearchNoMaster = -7;
inline constexpr int kSearchNoIndex = -1004;
// The instance value that frees the search's buffer.
inline constexpr int kFreeSearchBuffer = -99;

// Walks the master and (with the flag) the loaded references from the position's continuation
// point for the n-th element that passes the file's locate criteria and the link or text
// criteria. A hit becomes the located and the file's current element and moves the position's
// continuation point behind it, so the same call again finds the next one.
int SearchElements(int instance, const SearchOptions& options, const LinkCriteria* link,
                   TextCriteria* text, LocatedElementRef* position, ElementList* list);

// The stroked vertices of the instance's fence element; at most capacity are copied, count
// gives how many were.
int GetFencePoints(int instance, Point3d* points, int capacity, int* count);
// The range of the fence's stroked points: low x, y, z and high x, y, z, all 0 without a fence.
void ComputeFenceRange(int instance, Point3d* low, Point3d* high);

// The origin of a text or text node, else the middle of the element's range.
void GetElementCentre(const uint16_t* element, double* x, double* y);

}  // namespace krt
