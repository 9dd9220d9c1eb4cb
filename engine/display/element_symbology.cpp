/*
 * Settles an element's colour, weight and style in layers, each later one overwriting the earlier
 * (own word, caller's override, level table, text rule), and separately tests its class against
 * the view's switches.
 */
#include "engine/core/dgn_format.h"
#include "engine/display/element_symbology.h"

#include "engine/core/file_settings.h"
#include "engine/display/display_state.h"
#include "engine/display/view_record.h"

namespace krt {
namespace {

constexpr int kSymbologyWord = 17;
constexpr int kPrimaryClass = 0, kPatternClass = 1, kConstructionClass = 2,
              kLinearPatternedClass = 5;

// A word of 0x0A2B splits into colour 10, weight 5 and style 3.
int ColourOf(uint16_t word) { return word >> 8; }
int WeightOf(uint16_t word) { return (word >> 3) & 0x1F; }
int StyleOf(uint16_t word) { return word & 0x7; }

}  // namespace

ElementSymbology ResolveElementSymbology(const uint16_t* element, DisplayParams* params,
                                         uint32_t view_flags, const FileSettings* settings) {
  ElementSymbology s;
  s.Type = (element[0] >> 8) & 0x7F;
  s.Level = element[0] & 0x3F;
  s.Word = element[kSymbologyWord];
  // The override replaces the whole word, and its colour stays in ColorIndex even if the level
  // table changes s.Colour below, unless kOwnColor is set.
  if (params->Flags & display_flag::kSymbologyOverride) {
    s.Word = static_cast<uint16_t>(params->SymbologyWord);
    params->ColorIndex = ColourOf(s.Word);
  }
  s.Colour = ColourOf(s.Word);
  s.Weight = WeightOf(s.Word);
  s.Style = StyleOf(s.Word);
  // Level 0 has no table entry, so it must be excluded before the level - 1 index.
  const bool level_symbology = (view_flags & view_flag::kLevelSymbology) &&
                               !(params->Flags & display_flag::kLevelSymbologyOff) &&
                               settings && s.Level >= 1;
  if (level_symbology) {
    const uint16_t entry = settings->LevelSymbology[static_cast<size_t>(s.Level - 1)];
    const int32_t switches = settings->LevelSymbologySwitches;
    if (switches & level_symbology::kColour) s.Colour = ColourOf(entry);
    if (switches & level_symbology::kWeight) s.Weight = WeightOf(entry);
    // This switch is inverted: with no switches set, the style alone still comes from the table.
    if (!(switches & level_symbology::kKeepStyle)) s.Style = StyleOf(entry);
  }
  // Must follow the level table, which could otherwise give a text a line style again.
  if (s.Type == element_type::kText) s.Style = 0;
  params->ColorUsed = s.Colour;
  if (params->Flags & display_flag::kOwnColor) params->ColorIndex = s.Colour;
  return s;
}

bool IsHiddenByClass(uint16_t properties, uint32_t view_flags) {
  const int element_class = properties & 0xF;
  const bool patterns = (view_flags & view_flag::kPatterns) != 0;
  // Classes 1 and 5 are never shown together; unlisted classes always show.
  switch (element_class) {
    case kPatternClass: return !patterns;
    case kLinearPatternedClass: return patterns;
    case kConstructionClass: return !(view_flags & view_flag::kConstruction);
    case kPrimaryClass:
    default: return false;
  }
}

}  // namespace krt
