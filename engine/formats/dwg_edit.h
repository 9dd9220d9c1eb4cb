// Carried entities written into their drawing's model, the kit's write and add operations for
// the editing of a drawing (DwgDocument's edit members, dwg_edit.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/formats/dwg_document.h"

namespace krt {

struct ElementChain;

// The records of the entity the chain starts with (a POLYLINE with its vertices and SEQEND)
// as groups at the end of the drawing's groups, in the drawing's version. The handles name the
// records in order; records past them take handles from the seed. 0, or -1 for a kind the
// version cannot hold (nothing of it is then used).
int WriteEntityRecords(DwgDocument& doc, const ElementChain* head, const std::vector<KitHandle>& handles,
                       std::vector<platform::dwgkit::Record>* out);
// The entity added to the drawing with a new handle from the seed, at the end of its space;
// its first record, UINT32_MAX when the kit could not add it (the drawing is then unchanged).
uint32_t AddEntityToDrawing(DwgDocument& doc, const ElementChain* head);
// The records of the carrier's handle take the carrier's groups and erased state; 0, or -1
// when the drawing has no such entity or the kit cannot write it (the drawing is unchanged).
int ReplaceEntityInDrawing(DwgDocument& doc, const ElementChain* head);

}  // namespace krt
