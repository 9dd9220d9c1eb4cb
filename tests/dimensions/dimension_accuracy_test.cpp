/*
 * Checks how an accuracy is stored, read back and applied to a dimension's text. One 16-bit word
 * carries two accuracy bytes, and the first tests take it through the settings lists and through
 * the element decoder, which treat irregular bytes differently. The later tests follow a value
 * into text: the zero rules, the symbols around it, and the secondary value, which is converted,
 * formatted, trimmed and then labelled. DimensionWords supplies the elements, and each must be
 * parsed before a text is asked of it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/file_kind.h"
#include "engine/core/linear_units.h"
#include "engine/dimensions/dimension_accuracy.h"
#include "engine/dimensions/dimension_elements.h"
#include "engine/display/text_metrics.h"
#include "engine/geometry/field_codecs.h"
#include "tests/elements/builder_fixture.h"
#include "tests/support/design_builder.h"

namespace krt {
namespace {

using test::DesignBuilder;
using test::ElementSpec;
namespace w = dimension_word;

// The codes follow a pattern. Row n from 1 to 7 is 0x80 with bit n - 1 set, so row 3 is 0x80 |
// 0x04 = 0x84, and row 8 is 0x80 alone. Rows 9 to 14 are a single bit without 0x80, so 1/16 in row
// 12 is 1 << 3 = 0x08.
struct Row {
  int index;
  const char* text;
  uint8_t code;
};
// The Accuracy lists as the settings dialog shows them, with the byte code of each row.
constexpr Row kRows[kAccuracyListRows] = {
    {0, "0", 0x00},         {1, "0.1", 0x81},        {2, "0.12", 0x82},
    {3, "0.123", 0x84},     {4, "0.1234", 0x88},     {5, "0.12345", 0x90},
    {6, "0.123456", 0xA0},  {7, "0.1234567", 0xC0},  {8, "0.12345678", 0x80},
    {9, "1/2", 0x01},       {10, "1/4", 0x02},       {11, "1/8", 0x04},
    {12, "1/16", 0x08},     {13, "1/32", 0x10},      {14, "1/64", 0x20}};

TEST(DimensionAccuracy, EveryListRowBothWays) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(AccuracyCodeOfListIndex(row.index), row.code);
    uint16_t low = 0xAB00;
    ListIndexToAccuracyLow(&low, row.index);
    EXPECT_EQ(low, 0xAB00 | row.code) << "the high byte is kept";
    EXPECT_EQ(DimensionAccuracyToListIndex(low), row.index);
    uint16_t high = 0x00CD;
    ListIndexToAccuracyHigh(&high, row.index);
    EXPECT_EQ(high, row.code << 8 | 0xCD) << "the low byte is kept";
    // The decimal list holds rows 0-8; a fraction code in the high byte reads as row 0.
    EXPECT_EQ(DimensionDecimalAccuracyToListIndex(high), row.index <= 8 ? row.index : 0);
  }
  uint16_t word = 0xFFFF;
  ListIndexToAccuracyLow(&word, 0);
  EXPECT_EQ(word, 0xFF00) << "row 0 writes 0x00";
  ListIndexToAccuracyHigh(&word, 15);
  EXPECT_EQ(word, 0x0000) << "a row outside the lists writes 0x00";
}

TEST(DimensionAccuracy, WordsOfTheSettings) {
  struct Case {
    uint16_t word;
    int fraction_row, decimal_row;
  };
  // The two readers differ on bytes that are no exact code. The low byte goes by its highest set
  // bits: 0x06 counts as 0x04, row 11, and 0xFF as 0xC0, row 7. The high byte has to match a
  // decimal code exactly, so 0xC1 and 0xFF give row 0.
  for (const Case& c : {Case{0x8800, 0, 4}, Case{0x0090, 5, 0}, Case{0x0006, 11, 0},
                        Case{0xC100, 0, 0}, Case{0xC0FF, 7, 7}, Case{0xFFFF, 7, 0},
                        Case{0x8080, 8, 8}, Case{0x7F3F, 14, 0}}) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(DimensionAccuracyToListIndex(c.word), c.fraction_row);
    EXPECT_EQ(DimensionDecimalAccuracyToListIndex(c.word), c.decimal_row);
  }
  uint16_t word = 0x8800;
  ListIndexToAccuracyLow(&word, 12);
  EXPECT_EQ(word, 0x8808);
  word = 0x0008;
  ListIndexToAccuracyHigh(&word, 3);
  EXPECT_EQ(word, 0x8408);
}

TEST(DimensionAccuracy, ElementAccuracyCodes) {
  struct Case {
    uint16_t word;
    int which, index, decimal;
  };
  // The number after the word selects the byte, 1 for the high and 0 for the low one. The index is
  // a count of decimals or a denominator, not a list row: 0x08 gives 16. Two value bits together
  // are no code and give 0, as in 0x83 and 0x03, while bit 7 of the low byte still decides the
  // decimal flag.
  for (const Case& c : {Case{0x8800, 1, 4, 1}, Case{0x0008, 0, 16, 0}, Case{0x80FF, 1, 8, 1},
                        Case{0x8100, 1, 1, 1}, Case{0x8300, 1, 0, 1}, Case{0x0080, 0, 8, 1},
                        Case{0x00C0, 0, 7, 1}, Case{0x0082, 0, 2, 1}, Case{0x0020, 0, 64, 0},
                        Case{0x0003, 0, 0, 0}, Case{0x0000, 0, 0, 0}, Case{0x0086, 0, 0, 1}}) {
    SCOPED_TRACE(c.word);
    int index = -1, decimal = -1;
    DimensionElement::DecodeAccuracy(c.word, &index, &decimal, c.which);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(decimal, c.decimal);
  }
  struct V8Case {
    int byte, index;
  };
  // These bytes map to list rows, not denominators: 1 gives row 9 and 32 row 14. The bytes 64, 65
  // and 71 give the byte minus 49, so 71 gives 22, past the last row of the lists. The decimal
  // flag is 1 even for the fractions.
  for (const V8Case& c : {V8Case{128, 8}, V8Case{64, 15}, V8Case{71, 22}, V8Case{3, 0},
                          V8Case{129, 1}, V8Case{192, 7}, V8Case{1, 9}, V8Case{32, 14},
                          V8Case{65, 16}, V8Case{0, 0}, V8Case{255, 0}}) {
    int index = -1, decimal = -1;
    DimensionElement::MapV8Accuracy(c.byte, &index, &decimal);
    EXPECT_EQ(index, c.index) << c.byte;
    EXPECT_EQ(decimal, 1);
  }
}

TEST(DimensionAccuracy, ZeroRules) {
  struct Case {
    const char* in;
    int leading, trailing;
    const char* out;
  };
  // With leading 0 the zero before the point goes, so 0.5 gives .5 and a bare 0 leaves nothing;
  // with leading 1 a missing one is put in. With trailing 0 the zeros after the point go, and then
  // the point itself if no digit follows it. 100 has no point, so its zeros stay.
  for (const Case& c : {Case{"12.500", 0, 0, "12.5"}, Case{"12.000", 0, 0, "12"},
                        Case{"-.000", 0, 0, "-0"},    Case{"0.5", 0, 0, ".5"},
                        Case{"0", 0, 0, ""},          Case{".5", 1, 0, "0.5"},
                        Case{"12.500", 0, 1, "12.500"}, Case{"0.500", 1, 1, "0.500"},
                        Case{"100", 0, 0, "100"},     Case{"2.0", 1, 0, "2"},
                        Case{"-3.50", 0, 0, "-3.5"},  Case{"", 0, 0, ""}}) {
    std::string text = c.in;
    DimensionElement::TrimZeros(&text, 4, c.leading, c.trailing);
    EXPECT_EQ(text, c.out) << c.in << " L=" << c.leading << " T=" << c.trailing;
  }
}

// A 2-point dimension's words with the given word 54 flags, word 35 and the label of word 27.
std::vector<uint16_t> DimensionWords(uint16_t flags, uint16_t label_word, const char label[2],
                                     uint16_t symbols = 0, uint16_t suffix = 0) {
  ElementSpec s;
  s.type = element_type::kDimension;
  // The body starts at word 18 of the element, hence the - 18 in the indexes. The 20 is room for
  // two points of 10 words, left at zero.
  s.body.assign(static_cast<size_t>(w::kFirstPoint + 20 - 18), 0);
  SetElementDouble(s.body.data(), 0, 1.0);
  s.body[static_cast<size_t>(w::kKind - 18)] = 0x0106;
  s.body[static_cast<size_t>(w::kPointCount - 18)] = 2 << 8;
  // The first character goes into the low byte. The casts to uint8_t keep a character above 0x7F
  // from spreading its sign into the high byte.
  s.body[static_cast<size_t>(w::kSecondaryLabel - 18)] =
      static_cast<uint16_t>(static_cast<uint8_t>(label[0]) | static_cast<uint8_t>(label[1]) << 8);
  s.body[static_cast<size_t>(w::kAccuracy - 18)] = 0x8282;
  s.body[static_cast<size_t>(w::kLabel - 18)] = label_word;
  s.body[static_cast<size_t>(w::kFlags - 18)] = flags;
  s.body[static_cast<size_t>(w::kSymbols - 18)] = symbols;
  s.body[static_cast<size_t>(w::kSuffix - 18)] = suffix;
  DesignBuilder b;
  const int at = b.Element(s);
  return {b.Words().begin() + at, b.Words().end()};
}

class DimensionTexts : public test::BuilderTest {};

TEST_F(DimensionTexts, SymbolAffixes) {
  struct Case {
    uint16_t symbols, suffix;
    std::string text, out;
  };
  // Bits 12 to 14 of the symbols word choose the prefix: 5 puts an S in front of what 1 gives, and
  // 6 and 7 add nothing. Bit 15 does not belong to the prefix. Suffix codes 2, 3 and 4 give R, []
  // and SR; 8, 15 and 0x40 give none.
  for (const Case& c : {Case{5 << 12, 0, "10", std::string("S\x05o\x08/10")},
                        Case{0, 2, "10", "10R"},
                        Case{1 << 12, 4, "7", std::string("\x05o\x08/7SR")},
                        Case{3 << 12, 3, "7", "[]7[]"},
                        Case{6 << 12, 8, "7", "7"},
                        Case{7 << 12, 15, "7", "7"},
                        Case{0x8000, 0x40, "7", "7"}}) {
    std::vector<uint16_t> e = DimensionWords(0, 0, "  ", c.symbols, c.suffix);
    DimensionElement d(0);
    d.Parse(kKindDgn2d, ElementView{e.data(), static_cast<int>(e.size())}, nullptr);
    std::string text = c.text;
    d.AddSymbolAffixes(&text);
    EXPECT_EQ(text, c.out) << c.symbols << " " << c.suffix;
  }
  std::vector<uint16_t> e = DimensionWords(0, 0, "  ", 5 << 12, 2);
  DimensionElement d(0);
  d.Parse(kKindDgn2d, ElementView{e.data(), static_cast<int>(e.size())}, nullptr);
  std::string text(600, '9');
  d.AddSymbolAffixes(&text);
  // The limit applies before the affixes are added, so the result has 5 + 511 + 1 = 517
  // characters.
  EXPECT_EQ(text, "S\x05o\x08/" + std::string(511, '9') + "R") << "cut to 511 first";
}

TEST_F(DimensionTexts, SecondaryValues) {
  ASSERT_TRUE(OpenDesign(false, "secondary.dgn"));
  constexpr uint16_t kDual = 0x40, kMetric = 0x20, kAec = 0x800;
  const uint16_t unit0 = 0, unit3 = 3 << 12, unit7 = 7 << 12;
  struct Case {
    const char* what;
    uint16_t flags, label_word;
    double value, converted;
    bool labelled;
  };
  // The factor depends on the flags and the unit code together. Mechanical metric divides by 25.4,
  // and by 12 more for u 3: 609.6 / 25.4 / 12 = 2. AEC metric with u 0 divides by 0.0254, so the
  // same 25.4 becomes 1000. The AEC rows also expect the element's label, without its trailing
  // blank.
  const Case cases[] = {
      {"mechanical metric, u 0", kDual | kMetric, unit0, 25.4, 1.0, false},
      {"mechanical metric, u 3", kDual | kMetric, unit3, 25.4 * 24, 2.0, false},
      {"AEC metric, u 0 keeps the label", kDual | kMetric | kAec, unit0, 25.4, 1000.0, true},
      {"AEC metric, u 3", kDual | kMetric | kAec, unit3, 2.54 * 12, 100.0, true},
      {"mechanical English, u 7", kDual, unit7, 1000.0, 25.4, false},
      {"mechanical English, u 1", kDual, 1 << 12, 2.0, 50.8, false},
      {"AEC English, u 3", kDual | kAec, unit3, 1.0, 12 * 2.54, true},
      {"an unknown unit code keeps the value", kDual, 5 << 12, 42.0, 42.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint16_t> e = DimensionWords(c.flags, c.label_word, "m ");
    DimensionElement d(kInstance);
    d.Parse(kKindDgn2d, ElementView{e.data(), static_cast<int>(e.size())}, nullptr);
    ASSERT_EQ(d.dualUnits, 1);
    TextParams placement;
    placement.Width = placement.Height = 6;
    std::string text;
    double width = -1;
    d.FormatSecondaryValue(placement, c.value, 2, 1, &text, &width);
    std::string expected;
    // The same formatter makes the expected text from the converted value, so a row checks the
    // conversion, the trimming and the label, not the formatter's digits.
    FormatDimensionLength(kInstance, c.converted, &expected, 0, 2, 1, d.labelMode, d.leadingZero,
                          d.trailingZeros);
    if (c.value != 0) DimensionElement::TrimZeros(&expected, 2, d.leadingZero, d.trailingZeros);
    if (c.labelled) expected += "m";
    EXPECT_EQ(text, expected);
    EXPECT_DOUBLE_EQ(width, std::trunc(ComputeTextWidth(kInstance, 0, 6, text.c_str(),
                                                        static_cast<int>(text.size()))));
  }
  // A zero value skips the zero rules: its 0 stays where a non-zero one would lose it.
  std::vector<uint16_t> e = DimensionWords(kDual, unit7, "  ");
  DimensionElement d(kInstance);
  d.Parse(kKindDgn2d, ElementView{e.data(), static_cast<int>(e.size())}, nullptr);
  std::string zero;
  // TrimZeros turns a bare 0 into an empty text when leading zeros are off, so a zero must not
  // pass through it. The width pointer may be null when only the text is wanted.
  d.FormatSecondaryValue(TextParams{}, 0.0, 0, 1, &zero, nullptr);
  EXPECT_EQ(zero, "0");

  // Without secondary units nothing is formatted.
  std::vector<uint16_t> single = DimensionWords(kMetric, unit0, "mm");
  d.Parse(kKindDgn2d, ElementView{single.data(), static_cast<int>(single.size())}, nullptr);
  std::string untouched = "kept";
  d.FormatSecondaryValue(TextParams{}, 25.4, 2, 1, &untouched, nullptr);
  EXPECT_EQ(untouched, "kept");

  // V8, mechanical with English primary units: the value times the record's own factor.
  std::vector<uint8_t> r(dimension_v8::kFirstPoint + 2 * dimension_v8::kPointBytes, 0);
  const uint32_t words = static_cast<uint32_t>(r.size() / 2), two = 2u << 24 | 1 << 8,
                 flags = 1u << 6;
  std::memcpy(&r[dimension_v8::kLength], &words, 4);
  std::memcpy(&r[dimension_v8::kTrailing], &words, 4);
  std::memcpy(&r[dimension_v8::kCountKind], &two, 4);
  std::memcpy(&r[dimension_v8::kFlags], &flags, 4);
  d.ParseV8(kKindV8_2d, ByteSpan{r.data(), r.size()}, nullptr);
  // The record has no value block from which ParseV8 could take a factor, so it is set by hand
  // after the parse. 5 * 3 = 15 is the value expected below.
  d.v8Value = 3.0;
  std::string v8;
  d.FormatSecondaryValue(TextParams{}, 5.0, 2, 1, &v8, nullptr);
  std::string expected;
  FormatDimensionLength(kInstance, 15.0, &expected, 0, 2, 1, d.labelMode, d.leadingZero,
                        d.trailingZeros);
  DimensionElement::TrimZeros(&expected, 2, d.leadingZero, d.trailingZeros);
  EXPECT_EQ(v8, expected);
}

}  // namespace
}  // namespace krt
