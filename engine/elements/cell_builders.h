// Complex headers the engine makes itself: the cell header of a converted V8 cell (type 2), the
// library cell header (type 1), complex chains and shapes of line strings (types 12 and 14) and
// empty complex headers; and the nesting pass that lays out a chain's complex structure in the
// nesting markers of its buffers.
#pragma once

#include <cstdint>

#include "engine/core/dgn_format.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct ElementAttributes;
struct ElementChain;

inline constexpr int kV8CellHeaderWords = 62;
inline constexpr int kLibraryCellHeaderWords = 35;
inline constexpr int kComplexHeaderWords = 20;
// The header's own words that a converted cell's total length counts.
inline constexpr int kV8CellHeaderLength = 43;

// CreateComplexChainOrShape: the shape's first and last points differ.
inline constexpr int kShapeNotClosed = -43;
// ComputeNestingMarkers: a complex element announces more words than the chain holds.
inline constexpr int kComplexIncomplete = -58;

// Element words (header at element word 0). The V8 header takes the record's linkage words.
int BuildCellHeaderFromV8(int instance, const ElementAttributes& record, uint16_t* element);
// The record's cell name and description are turned to upper case in place.
int BuildLibraryCellHeader(int instance, ElementAttributes* record, uint16_t* element);
// name and description (either may be null) are turned to upper case in place; the origin is
// not used.
int WriteLibraryCellHeader(int instance, char* name, char* description, const Point3d* origin,
                           uint16_t* element);
int CreateLibraryCellHeader(int instance, char* name, char* description, const Point3d* origin,
                            ElementChain* chain);
int CreateComplexChainOrShape(int instance, int type, const ElementAttributes* record,
                              ElementChain* chain, const Point3d* points, int count);
int CreateComplexHeader(int instance, int type, const ElementAttributes* record,
                        ElementChain* chain);

// Fill state: 0 none yet, 1 a filled closed element seen, -1 a hole after it.
int ComputeNestingMarkers(ElementChain* chain, int* fill_state);

}  // namespace krt
