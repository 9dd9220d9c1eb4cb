// What the extend, intersection, partial delete and copy parallel tools keep between their
// handlers: the element they took, its attributes and stroked vertices, and each tool's own
// picks.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct AttachedFileNode;
struct FileBlock;

// One identified element: where it lies, its type and attributes, and its stroked vertices.
struct TakenElement {
  bool Held = false;
  FileBlock* File = nullptr;
  int32_t Position = 0;
  AttachedFileNode* Node = nullptr;
  int32_t Type = 0;
  ElementAttributes Attributes;
  std::vector<uint16_t> Linkages;
  std::vector<Point3d> Vertices;
};

// An element of the intersection tools with its segment nearest the pick and the pick's foot.
struct IntersectedElement {
  TakenElement Element;
  int32_t Segment = 0;
  Point3d SegmentStart, SegmentEnd, Foot;
};

struct EditToolState {
  // The element to write back of Extend Element, Partial Delete and Copy Parallel.
  TakenElement Taken;
  // Extend Element: 1 the last vertex moves, 0 the first.
  int32_t ExtendLast = 1;
  // Partial Delete: the first cut, its segment and its distance along the element.
  Point3d FirstCut;
  int32_t FirstCutSegment = 0;
  double FirstCutAlong = 0;
  // Extend to Intersection and Extend to Element: the tool's locate command number (14 or 15),
  // both elements, where their nearest segments meet, and the second element as it was.
  int32_t IntersectionMode = 0;
  IntersectedElement First, Second;
  bool HasIntersection = false;
  Point3d Intersection;
  ElementChain SecondOldImage;
  // Copy Parallel: the pick's foot on the nearest segment and that segment's ends.
  Point3d ParallelFoot, ParallelStart, ParallelEnd;
};

}  // namespace krt
