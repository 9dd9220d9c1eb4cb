// One attribute change applied to the words of an element or of every element of a chain: the
// codes of attribute_code (current_element.h), shared by the current element's changes, their
// previews and the code that recolours chains.
#pragma once

#include <cstdint>

namespace krt {

struct ElementChain;

// Changes the element's words by the code. Each value is masked to its field (level 6 bits,
// colour 8, weight 5, style 3), so a wide value never spills into a neighbouring field; a field
// the element is too short to hold is left alone. Codes that name no field change nothing.
void ApplyElementAttribute(int file_kind, uint16_t* element, int code, double value);
void ApplyAttributeToChain(int file_kind, ElementChain* chain, int code, double value);
// When the chain's first element is a cell header, sets the level's bit in its level mask
// (words 22-25); level 0 clears the whole mask.
void UpdateCellLevelMask(ElementChain* chain, int level);

// Marks the document road as not built yet and gives its code.
int DocumentPathNotBuilt(const char* service);

}  // namespace krt
