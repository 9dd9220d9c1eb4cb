/*
 * Copies the active settings of an instance's file into an attribute record that new elements can
 * be built from. Names go through a bounded copy, and the flags that belong to a single element
 * are reset last.
 */
#include "engine/elements/element_attributes.h"

#include <algorithm>
#include <cstring>

#include "engine/core/instance_table.h"

namespace krt {
namespace {

// At most 64 bytes of the name, zero bytes after a shorter one.
void CopyName(std::array<char, kAttributeNameBytes>& field, const char* name, size_t capacity) {
  field.fill(0);
  // Stops at the source's capacity, the field's size or a zero byte, whichever comes first, so the
  // source need not end in a zero byte.
  size_t n = 0;
  while (n < capacity && n < field.size() && name[n]) ++n;
  std::memcpy(field.data(), name, n);
}

}  // namespace

void GetActiveElementAttributes(const InstanceRecord* instance, ElementAttributes* a) {
  if (!instance || !instance->Settings || !a) return;
  const FileSettings& s = *instance->Settings;
  a->Level = s.ActiveLevel;
  a->Colour = s.ActiveColor;
  a->Weight = s.ActiveWeight;
  a->Style = s.ActiveStyle;
  a->Justification = s.ActiveJustification;
  a->NodeNumber = s.ActiveNodeNumber;
  a->LineLength = s.ActiveLineLength;
  a->Font = s.ActiveFont;
  a->TextWidth = s.ActiveWidth;
  a->TextHeight = s.ActiveHeight;
  a->GraphicGroup = s.ActiveGraphicGroup;
  a->LineSpacing = s.ActiveSpacing;
  a->XAngle = s.ActiveXAngle;
  a->YAngle = s.ActiveYAngle;
  a->ZAngle = s.ActiveAngle;
  a->XScale = s.ActiveXScale;
  a->YScale = s.ActiveYScale;
  a->ZScale = s.ActiveZScale;
  a->CustomLineStyle = s.CustomLineStyle;
  CopyName(a->LevelName, s.ActiveLevelName, sizeof s.ActiveLevelName);
  CopyName(a->LineStyleName, s.ActiveLineStyleName, sizeof s.ActiveLineStyleName);
  std::copy(s.DimensionSettings.begin(), s.DimensionSettings.end(), a->DimensionSettings.begin());
  // A reused record may still hold these from an earlier element. Setting LinkageWordCount to 0 is
  // enough to drop the linkages; the words themselves stay.
  a->MatrixGiven = 0;
  a->NoLinkages = 0;
  a->Fill = 0;
  a->DirectionGiven = 0;
  a->LinkageWordCount = 0;
  a->ExactTrigonometry = 1;
}

}  // namespace krt
