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

// The current element.
inline constexpr int kNoOrigin = -24;            // the decode set no placement
inline constexpr int kNoCellName = -34;          // the type has no cell name or description
inline constexpr int kNoLineStyleManager = -46;
inline constexpr int kNoSharedCellMatrix = -59;
inline constexpr int kNoCustomLineStyle = -107;  // the style number is given as text
inline constexpr int kNoTagFound = -127;
inline constexpr int kComponentOutOfRange = -136;
inline constexpr int kNoAssocIdForType = -145;
inline constexpr int kNotATag = -146;
inline constexpr int kNoDocument = -1;           // a drawing's or V8 file's element without it
inline constexpr int kNoDwgDocument = -154;     // a layer change outside a drawing
inline constexpr int kNoAreaFill = -73;          // GetAreaFill without a fill linkage
inline constexpr int kNoPoints = -50;            // the element strokes to no points
inline constexpr int kNoCoordinates = -52;
inline constexpr int kArcRotationOutOfRange = -47;
inline constexpr int kVertexFileKind = -147;     // vertex edits outside DGN files and drawings
inline constexpr int kVertexOutOfRange = -148;
inline constexpr int kTooFewVertices = -149;
// Accessors of the current element's content.
inline constexpr int kBadEnterDataField = -6;   // field number outside 1..count, or past the text
inline constexpr int kNotAText = -17;            // enter data on an element other than a text
inline constexpr int kBsplineStepOutOfRange = -45;
inline constexpr int kNoBsplineComponent = -55;
inline constexpr int kTextEditNoElement = 1;
inline constexpr int kTextEditReadOnly = 2;
// Linkage writes.
inline constexpr int kLinkageFileReadOnly = 3;
inline constexpr int kLinkageNotMultipleOf4 = 4;

// String-table texts.
inline constexpr int kStrCorruptFile = 87;
inline constexpr int kStrFileNotOpenForWrite = 71;
inline constexpr int kStrLinkageNotMultipleOf4 = 75;

// The tests of ElementIndex.
inline constexpr int kIndexPasses = 0;   // near, inside the window, selected by the fence
inline constexpr int kIndexFails = 1;    // not near, outside the window
inline constexpr int kIndexNoEntry = 2;  // the position has no entry, or the fence rejects it

}  // namespace krt
