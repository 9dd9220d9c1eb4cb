/*
 * Unpacks dimension settings from packed 16-bit words into the Dimensions record of a
 * FileSettings. The header decoder first writes fixed defaults for sizes, margins and scale, then
 * picks bit fields out of the header words. The element loader overwrites many of the same fields,
 * so it has to run second or the defaults would replace its values.
 */
#include "engine/core/dimension_settings.h"

#include "engine/core/dgn_format.h"
#include "engine/dimensions/dimension_accuracy.h"
#include "engine/geometry/field_codecs.h"

namespace krt {
namespace {

int Bits(uint16_t word, int low, int width) { return (word >> low) & ((1 << width) - 1); }

// A stored code mapped to a setting; a code without an entry leaves the setting as it is.
void Map(int code, std::initializer_list<std::pair<int, int>> table, int32_t* setting) {
  for (const auto& [from, to] : table)
    if (from == code) *setting = to;
}

}  // namespace

void DecodeHeaderDimensionSettings(FileSettings* s, const uint16_t* h) {
  DimensionSettingsRecord& d = s->Dimensions;
  uint16_t a = h[601], b = h[602], c = h[603], dw = h[604];
  d.DimPlacementAlignment = Bits(b, 8, 2);
  // Gives only 2 or 0; the value 1 comes from LoadDimensionSettings, which overrides either.
  d.DimPlacementLocation = (b & 0x400) ? 2 : 0;
  d.DimTerminatorsWidth = 1.0;
  d.DimTerminatorsHeight = 0.5;
  d.DimMinimumLeader = 2.0;
  d.DimExtensionOffset = 0.5;
  d.DimExtensionExtension = 0.5;
  d.DimTextMargin = 0.5;
  d.DimScaleFactor = 1.0;
  d.DimStackOffset = 0;
  // With b = 0x6000, bits 13-14 give code 3 and so setting 2; code 0 has no entry.
  Map(Bits(b, 13, 2), {{3, 2}, {1, 0}, {2, 1}}, &d.DimTextJustification);
  Map(Bits(dw, 11, 3), {{5, 0}, {3, 1}, {7, 2}, {0, 3}, {2, 4}}, &d.DimEnglishFormat);
  Map(Bits(c, 12, 2), {{1, 0}, {0, 1}, {3, 2}}, &d.DimTextOrientation);
  d.DimExtensionLines = 1;
  if (c & 0x200) d.DimShowSecondaryUnits = 1;
  if (c & 0x4000) d.DimUnitsFormat = 1;
  // Both accuracies come from the same word a; this bit decides which of the two decoders fills
  // the primary one.
  if (c & 0x100) {
    d.DimMetricPrimary = 1;
    d.DimPrimaryAccuracy = DimensionDecimalAccuracyToListIndex(a);
    d.DimSecondaryAccuracy = DimensionAccuracyToListIndex(a);
  } else {
    d.DimMetricPrimary = 0;
    d.DimPrimaryAccuracy = DimensionAccuracyToListIndex(a);
    d.DimSecondaryAccuracy = DimensionDecimalAccuracyToListIndex(a);
  }
  int angle = Bits(h[header_word::kDimensionBits], 8, 3);
  // Codes 1 to 4 become 0 to 3; 0 and 5 to 7 all become 4.
  d.DimAngleFormat = angle >= 1 && angle <= 4 ? angle - 1 : 4;
  s->ArrowTransform = {1.0, 1.0, 1.0, 0.0};
}

void LoadDimensionSettings(FileSettings* s, const uint16_t* w, int count) {
  // Every field this element sets lies below its secondary label at word 125.
  constexpr int kLastWord = 125;
  // Word 125 is read below, so an element under 126 words changes nothing.
  if (!s || count <= kLastWord) return;
  DimensionSettingsRecord& d = s->Dimensions;
  // Bit 0x200 counts only together with 0x100: 0x300 gives 2, 0x100 gives 1, 0x200 alone gives 0.
  d.DimSecondaryUnits = (w[117] & 0x100) ? ((w[117] & 0x300) == 0x300 ? 2 : 1) : 0;
  d.DimTextUnderLine = (w[40] >> 6) & 1;
  Map(Bits(w[40], 9, 2), {{0, 0}, {2, 1}, {3, 2}, {1, 3}}, &d.DimTerminatorsPlacement);
  Map(Bits(w[40], 2, 2), {{0, 0}, {1, 1}, {2, 2}}, &d.DimTerminatorsArrowHead);
  if (w[39] & 0x4) d.DimPlacementLocation = 1;
  d.DimTextFrame = 0;
  if (w[39] & 0x2) d.DimTextFrame = 1;
  // Tested last, so it wins when both frame bits are set.
  if (w[39] & 0x40) d.DimTextFrame = 2;
  d.DimTextMargin = GetElementDouble(w, 91);
  d.DimScaleFactor = GetElementDouble(w, 31);
  d.DimTerminatorsWidth = GetElementDouble(w, 111);
  d.DimTerminatorsHeight = GetElementDouble(w, 107);
  d.DimMinimumLeader = GetElementDouble(w, 35);
  d.DimExtensionOffset = GetElementDouble(w, 23);
  d.DimExtensionExtension = GetElementDouble(w, 27);
  d.DimStackOffset = GetElementLong(w, 73);
  // One word packs two characters, low byte first.
  d.DimSecondaryLabel[0] = static_cast<char>(w[kLastWord] & 0xFF);
  d.DimSecondaryLabel[1] = static_cast<char>(w[kLastWord] >> 8);
  d.DimSecondaryLabel[2] = 0;
}

}  // namespace krt
