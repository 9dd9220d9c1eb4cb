// How a dimension turns a measured length into the characters it shows: accuracy codes, the
// zero rules, prefix and suffix symbols and the secondary-units text.
#include "engine/dimensions/dimension_elements.h"

#include <cstring>

#include "engine/core/file_kind.h"
#include "engine/core/linear_units.h"
#include "engine/core/text_util.h"
#include "engine/elements/text_box.h"

namespace krt {
namespace {

constexpr double kMillimetresPerInch = 25.4;
constexpr double kCentimetresPerInch = 2.54;

// Bytes 5 and 8 raise the next character and step back one, so 'o' and '/' overstrike.
const char* SymbolText(int code) {
  switch (code) {
    case 1: return "\x05o\x08/";
    case 2: return "R";
    case 3: return "[]";
    case 4: return "SR";
    case 5: return "S\x05o\x08/";
    default: return "";
  }
}

}  // namespace

// With which equal to 1 the high byte is looked up and the result is decimal; otherwise bit 7 of
// the low byte picks the decimal or the fraction table. A code in no row, such as a fraction byte
// of 0, gives index 0. Low byte 0x84 gives decimal 3, 0x08 gives denominator 16.
void DimensionElement::DecodeAccuracy(uint16_t accuracyWord, int* index, int* decimal, int which) {
  static constexpr struct {
    uint8_t code;
    int value;
  } kHigh[] = {{0x80, 8}, {0xC0, 7}, {0xA0, 6}, {0x90, 5}, {0x88, 4}, {0x84, 3}, {0x82, 2}, {0x81, 1}},
    kDecimal[] = {{0x01, 1}, {0x02, 2}, {0x04, 3}, {0x08, 4}, {0x10, 5}, {0x20, 6}, {0x40, 7}, {0x00, 8}},
    kFraction[] = {{0x01, 2}, {0x02, 4}, {0x04, 8}, {0x08, 16}, {0x10, 32}, {0x20, 64}};
  auto look = [](auto& table, unsigned code) {
    for (const auto& row : table)
      if (row.code == code) return row.value;
    return 0;
  };
  if (which == 1) {
    *decimal = 1;
    *index = look(kHigh, accuracyWord >> 8);
    return;
  }
  const unsigned low = accuracyWord & 0xFF;
  *decimal = (low & 0x80) ? 1 : 0;
  // Fractions give their denominator, which is what the length formatter takes.
  *index = *decimal ? look(kDecimal, low & 0x7F) : look(kFraction, low);
}

// Codes 128 to 192 give the same 1 to 8 as the high-byte table in DecodeAccuracy. An unlisted code
// leaves index 0 with decimal still 1.
void DimensionElement::MapV8Accuracy(int accuracyByte, int* index, int* decimal) {
  static constexpr int kCodes[][2] = {
      {129, 1}, {130, 2}, {132, 3}, {136, 4}, {144, 5}, {160, 6}, {192, 7}, {128, 8},
      {1, 9},   {2, 10},  {4, 11},  {8, 12},  {16, 13}, {32, 14}, {64, 15}, {65, 16},
      {66, 17}, {67, 18}, {68, 19}, {69, 20}, {70, 21}, {71, 22}};
  *decimal = 1;
  *index = 0;
  for (const auto& c : kCodes)
    if (c[0] == accuracyByte) *index = c[1];
}

// Edits the formatted text in place: with both switches off "0.500" becomes ".500" and then ".5".
void DimensionElement::TrimZeros(std::string* text, int, int leadingZero, int trailingZeros) {
  std::string& t = *text;
  if (!leadingZero && !t.empty() && t[0] == '0') t.erase(0, 1);
  if (leadingZero && !t.empty() && t[0] == '.') t.insert(t.begin(), '0');
  // Without a point the end zeros are significant: "100" must keep them.
  if (trailingZeros || t.find('.') == std::string::npos) return;
  while (t.size() > 1 && t.back() == '0') t.pop_back();
  // n stays the length before the point is dropped, so t[n - 2] is the character in front of it:
  // "12." ends as "12", "-." as "-0".
  const size_t n = t.size();
  if (n < 2) return;
  if (t[n - 1] == '.') t.pop_back();
  // "-." has lost every digit: it reads as minus zero.
  if (t[n - 2] == '-') {
    t.resize(n - 1);
    t.push_back('0');
  }
}

void DimensionElement::AddSymbolAffixes(std::string* text) const {
  // The cut comes before the symbols go on, so they survive it and the result can exceed the limit
  // by their length.
  if (text->size() > kMaxAffixedText) text->resize(kMaxAffixedText);
  const int suffix = elementWords ? (Word(dimension_word::kSuffix) & 0xF) : 0;
  text->insert(0, SymbolText(prefixSymbol));
  text->append(SymbolText(suffix));
}

void DimensionElement::FormatSecondaryValue(const TextParams& placement, double value,
                                            int accuracy, int decimal, std::string* text,
                                            double* width) const {
  // Without dual units, text and width stay as the caller left them.
  if (!dualUnits) return;
  std::string label;
  if (elementWords) {
    const uint16_t w27 = Word(dimension_word::kSecondaryLabel);
    for (char c : {static_cast<char>(w27 & 0xFF), static_cast<char>(w27 >> 8)})
      if (c) label.push_back(c);
    TrimBlanks(label);
  }
  const int u = secondaryUnitCode;
  const bool aec = format == 1;
  double v = value;
  // Outside the v8Value branch the value counts as millimetres or inches, or with aec as metres or
  // feet. A unit code depends on the direction: 3 gives feet from metric but centimetres from
  // imperial, so with aec 1 metre gives 3.28 and 1 foot 30.48. Codes without a branch leave the
  // value unconverted.
  if (IsV8() && !aec && !metricPrimary) {
    v = value * v8Value;
  } else if (metricPrimary) {
    if (u == 0 || u == 1) v = aec ? value / kMillimetresPerInch * 1000 : value / kMillimetresPerInch;
    else if (u == 3) v = aec ? value / kCentimetresPerInch / 12 * 100 : value / kMillimetresPerInch / 12;
  } else {
    const double feet = aec ? 12 : 1;
    if (u == 1) v = value * feet * kCentimetresPerInch * 10;
    else if (u == 3) v = value * feet * kCentimetresPerInch;
    else if (u == 7) v = value * feet * kCentimetresPerInch / 100;
  }
  FormatDimensionLength(instance_, v, text, 0, accuracy, decimal, labelMode, leadingZero,
                        trailingZeros);
  // Zero skips the trimming, which would strip "0" to an empty text when leading zeros are off.
  if (value != 0) TrimZeros(text, accuracy, leadingZero, trailingZeros);
  if (aec) text->append(label);
  // The label is already in the text, so an aec width includes it.
  if (width) {
    Point3d corners[4];
    ComputeTextBox(instance_, placement.Width * 1000 / 6, placement.Height * 1000 / 6,
                   placement.Font, 0, text->c_str(), static_cast<int>(text->size()), corners,
                   nullptr, nullptr, placement.Angle);
    *width = corners[1].x - corners[0].x;
  }
}

}  // namespace krt
