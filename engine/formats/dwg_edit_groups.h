// Edits made in an entity record's own groups, for the kinds the carrier does not model well
// enough to write them from its fields (points, solids, faces, leaders, images, attributes,
// patterned hatches, inserts with their attributes, kinds kept as they were read).
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/formats/dwg_entities.h"
#include "platform/dwgkit/drawing.h"

namespace krt {

class DwgDocument;

// A text group of the code, its bytes put at the end of the drawing's arena.
platform::dwgkit::Group TextGroup(platform::dwgkit::Drawing& d, int code, std::string_view text);

// Whether the kind's groups can take a placement (a move, turn or scale in the plane): a kind
// that cannot is refused rather than left where it was (a dimension's block would not follow,
// a solid model's or proxy's bytes cannot be moved).
bool GroupsTakePlacement(std::string_view kind);
// Whether the carrier's own fields move an entity of the kind; the others take their
// placement in their groups.
bool CarrierMovesKind(std::string_view kind);
// Whether the header holds a placement other than none.
bool HasPlacement(const DwgEntityHeader& h);
// The record's groups again with the header's colour, layer and line weight and, when set, its
// placement; every other group stays, in its place. false, with the record unchanged, when the
// placement is set and the kind cannot take it.
bool EditEntityGroups(DwgDocument& doc, uint32_t record, const DwgEntityHeader& h);

}  // namespace krt
