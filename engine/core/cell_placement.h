// Cell placement and element information: a library cell placed as a cell at an origin with the
// active settings, fill colours of closed elements, the attributes of texts and text nodes, a
// whole chain stroked into points, and the bits of a 64-level mask.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct ElementAttributes;
struct ElementChain;
struct FileBlock;
class PointList;

inline constexpr int kLevelMaskWords = 4;
// SetFillColorLinkage: the element has no fill-colour linkage.
inline constexpr int kNoFillLinkage = -44;
// Level modes of placement: 0 the cell's own symbology and levels, 1 the active symbology and
// level, any other the active symbology only.
inline constexpr int kKeepCellLevels = 0, kActiveLevelAndSymbology = 1;

// Level 0 clears the mask; 1..64 sets its bit; other levels do nothing.
void SetLevelMaskBit(int level, uint16_t mask[kLevelMaskWords]);
void SetScratchLevelMaskBit(int level);
const uint16_t* ScratchLevelMask();

// The chain's head is a library cell header (type 1), its other links the components. angle
// null takes the attributes' active angle. 0; -1 from the 3D form for an empty chain.
int InstantiateLibraryCell(int instance, ElementChain* chain, const Point3d& origin,
                           const double* angle, int level_mode,
                           const ElementAttributes& attributes, int transform_option);
// Element words; only types 6, 14 and 15. 0 when a fill linkage was set, else kNoFillLinkage.
int SetFillColorLinkage(uint16_t* element, int colour);
int GetTextElementInfo(int instance, FileBlock* record, int position, ElementAttributes* out);
void GetChainPoints(int instance, const ElementChain* chain, PointList* points);

}  // namespace krt
