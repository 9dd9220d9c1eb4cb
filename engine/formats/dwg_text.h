// Texts of a drawing's TEXT and MTEXT entities and its block attributes, as the engine reads and
// changes them: in the engine's text (UTF-8), converted from and back into the drawing's code page.
#pragma once

#include <cstdint>

#include "engine/formats/dwg_document.h"

namespace krt {

struct DwgAttributeTexts;

// Results of the text and attribute services.
inline constexpr int kDwgNotAText = -17;                   // the node carries neither TEXT nor MTEXT
inline constexpr int kDwgNoCurrentEntity = -2;             // the current entity cannot be read back
inline constexpr int kDwgNotAnAttribute = -155;            // SetAttribValue: no ATTRIB
inline constexpr int kDwgNotAnAttributeOrDefinition = -156;  // SetAttribTag: neither ATTRIB nor ATTDEF
inline constexpr int kDwgNotAnAttributeDefinition = -157;  // SetAttribPrompt, SetAttribDefValue: no ATTDEF

// Characters a field takes, its terminating zero not counted.
inline constexpr int kDwgAttributeTextChars = 511;
inline constexpr int kDwgAttributeValueChars = 2047;

// GetEntityText's modes: 1 writes each "\P" as CR LF; any other mode writes an MTEXT's as LF.
inline constexpr int kDwgTextCrLf = 1;

// What a decode of the drawing's record leaves in the attribute text area: an ATTDEF its prompt,
// tag and default value, an ATTRIB its tag and value; any other kind leaves the area as it was.
void DecodeAttributeTexts(const DwgDocument& document, uint32_t record, DwgAttributeTexts* texts);

}  // namespace krt
