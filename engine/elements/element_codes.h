// Result codes of the element model. Which of them stop what:
//  - skip the element: kElementLength (its words to follow are outside -1..766), kTypeNotHandled;
//  - stop the read: kNoElementAtPosition (the links stored so far stay, count says how many),
//    kRanPastBlock;
//  - stop the work: kNoInstance, kFileKindNotHandled, kInvalidNumber.
#pragma once

#include "engine/core/result_codes.h"
#include "engine/geometry/geometry_codes.h"

namespace krt {

// ReadElementsFromBuffer: the last element runs past the given length.
inline constexpr int kRanPastBlock = -2;
inline constexpr int kFileKindNotHandled = -23;
// A coordinate or range value that is not a finite number is degenerate geometry: nothing is
// stored for it.
inline constexpr int kInvalidNumber = kDegenerateGeometry;

// MarkElementDeleted
inline constexpr int kMarkedDeleted = 0;
inline constexpr int kNothingToDelete = 1;

// ElementIndex::Build
inline constexpr int kIndexScanEnd = -1;
inline constexpr int kIndexCannotGrow = -3;
// The file's words are not in memory: the file has no index and nothing is culled by it.
inline constexpr int kIndexNoWords = -4;
inline constexpr int kIndexCorruptElement = 6;
// The index of a node cannot be made (no memory).
inline constexpr int kIndexNotMade = -1004;

// String-table texts.
inline constexpr int kStrCorruptFile = 87;

// The tests of ElementIndex.
inline constexpr int kIndexPasses = 0;   // near, inside the window, selected by the fence
inline constexpr int kIndexFails = 1;    // not near, outside the window
inline constexpr int kIndexNoEntry = 2;  // the position has no entry, or the fence rejects it

}  // namespace krt
