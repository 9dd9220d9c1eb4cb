// Linear-unit texts and dimension length texts, by exact text.
#include "engine/core/linear_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace krt {
namespace {

TEST(LinearUnits, TextsByModeAreExact) {
  struct Case {
    int mode, p, z, u;
    double value;
    const char* text;
  };
  // The z values combine as bits. 4 drops the zero before the point and 8 trims trailing zeros, so
  // 12 turns 0.25 at three decimals into ".25". In mode 3, bit 1 keeps zero inches and bit 2 keeps
  // zero feet. Setting u to 1 removes the hyphen after the feet mark, and in the fraction modes
  // puts one before the fraction.
  const Case cases[] = {
      {2, 2, 0, 0, 0.004, "0.00"},
      {2, 2, 0, 0, -0.004, "0.00"},  // rounds to zero: no sign
      {2, 2, 4, 0, 0.5, ".50"},
      {2, 2, 8, 0, 2.50, "2.5"},
      {2, 3, 12, 0, 0.25, ".25"},
      {2, 2, 0, 0, 2e15, "2.00E+15"},
      {1, 3, 0, 0, 1500, "1.500E+03"},
      {3, 2, 0, 0, 66, "5'-6.00\""},
      {3, 2, 0, 1, 66, "5'6.00\""},
      {3, 2, 0, 0, 60, "5'"},
      {3, 2, 1, 0, 60, "5'-0.00\""},
      {3, 2, 0, 0, -66, "-5'-6.00\""},
      {3, 2, 2, 0, 6, "0'-6.00\""},
      // Below one inch the point begins the text, and the sign stays.
      {3, 2, 4, 0, 0.5, ".50\""},
      {3, 2, 4, 0, -0.5, "-.50\""},
      {4, 3, 0, 0, 63.5, "5'-3 1/2\""},
      {4, 3, 0, 0, 5, "0'-5\""},
      {4, 3, 0, 1, 63.5, "5'3-1/2\""},
      {4, 3, 0, 0, 12, "1'-0\""},
      {4, 3, 0, 0, 11.99, "1'-0\""},  // within an eighth of the next foot
      {5, 2, 0, 0, 2.75, "2 3/4"},
      {5, 2, 0, 1, 2.75, "2-3/4"},
      {5, 2, 0, 0, -0.9, "-1"},
      {5, 2, 0, 0, 0.1, "0"},
      {5, 2, 0, 0, 3, "3"},
      {6, 3, 0, 0, 1.23456, "1.235"},
      {7, 3, 0, 0, 1.0, ""},
      {0, 3, 0, 0, 1.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " value " << c.value << " z " << c.z);
    EXPECT_EQ(FormatLinearUnitsText({c.mode, c.p, c.z, c.u}, c.value), c.text);
  }
}

TEST(LinearUnits, FractionsCarryAndStack) {
  std::string text;
  // 2.999 is 11.996 quarters, which rounds to 12 and carries to a whole 3. The result 0 marks that
  // carry.
  EXPECT_EQ(FormatFraction(2.999, 4, &text), 0);
  EXPECT_EQ(text, "3");
  // Two quarters reduce to one half, so the result is the reduced denominator 2 and not the 4
  // passed in.
  EXPECT_EQ(FormatFraction(2.5, 4, &text), 2);
  EXPECT_EQ(text, "2\x81");  // the stacked one half
  EXPECT_EQ(FormatFraction(0.75, 4, &text), 4);
  EXPECT_EQ(text, "0\x83");
  EXPECT_EQ(FormatFraction(0.0, 8, &text), 8);
  EXPECT_EQ(text, "");
  // An exact whole number returns the denominator passed in, unlike a value that had to be rounded
  // up to a whole.
  EXPECT_EQ(FormatFraction(7.0, 8, &text), 8);
  EXPECT_EQ(text, "7");
  // NaN is treated like zero. Converting it to an integer would be undefined behaviour, so it has
  // to be caught before the split.
  EXPECT_EQ(FormatFraction(std::nan(""), 8, &text), 8);
  EXPECT_EQ(text, "");
  // Sixteenths that do not reduce have odd numerators, so their codes step once per odd number: 11
  // lies (11 - 1) / 2 = 5 past 136.
  EXPECT_EQ(FormatFraction(1 + 11.0 / 16, 16, &text), 16);
  EXPECT_EQ(text, std::string("1") + static_cast<char>(136 + 5));  // 11/16, not 1/16
}

TEST(LinearUnits, TrimAndDropZeros) {
  // Trimming applies behind a decimal point, so "100" keeps its zeros. If no digit is left, as
  // with "-.000", a 0 is put in.
  const std::pair<const char*, const char*> trims[] = {
      {"2.500", "2.5"}, {"3.000", "3"}, {"-.000", "-0"}, {".000", "0"}, {"100", "100"}, {"0.250", "0.25"}};
  for (const auto& [in, out] : trims) {
    std::string t = in;
    TrimTrailingZeros(t);
    EXPECT_EQ(t, out) << in;
  }
  // The zero goes only when it is the whole integer part; the one in "10.5" stays.
  const std::pair<const char*, const char*> drops[] = {{"0.5", ".5"}, {"-0.5", "-.5"}, {"10.5", "10.5"}};
  for (const auto& [in, out] : drops) {
    std::string t = in;
    DropLeadingZero(t);
    EXPECT_EQ(t, out) << in;
  }
}

// One foot is 12 * 1000 = 12000 positions, so 30000 below is 2.5 feet, or 2 feet 6 inches.
WorkingUnits FeetInches() {
  WorkingUnits u;
  u.SubUnitsPerMaster = 12;
  u.UorsPerSubUnit = 1000;
  u.MasterUnitName = "FT";
  u.SubUnitName = "IN";
  return u;
}

TEST(LinearUnits, DimensionLengthsV8CarrySubUnits) {
  const WorkingUnits u = FeetInches();
  // 11.996 inches at two decimals round to 12.00: one foot and no inches.
  EXPECT_EQ(DimensionLengthTextV8(u, 11996, 2, 0, 0, 1, 1), "1-0.00");
  EXPECT_EQ(DimensionLengthTextV8(u, 11996, 2, 0, 0, 0, 0), "1-0");
  EXPECT_EQ(DimensionLengthTextV8(u, 11996, 2, 0, 1, 1, 1), "1FT 0.00IN");
  EXPECT_EQ(DimensionLengthTextV8(u, 11996, 2, 0, 2, 1, 1), "1FT-0.00IN");
  EXPECT_EQ(DimensionLengthTextV8(u, 30000, 2, 0, 0, 0, 0), "2-6");
  // Below one foot the master part and its hyphen are left out instead of printing "0-".
  EXPECT_EQ(DimensionLengthTextV8(u, 6500, 2, 0, 0, 0, 0), "6.5");
  EXPECT_EQ(DimensionLengthTextV8(u, 6500, 2, 0, 0, 1, 1), "6.50");
  EXPECT_EQ(DimensionLengthTextV8(u, 30000, 3, 0, 4, 1, 1), "2.500FT");
  EXPECT_EQ(DimensionLengthTextV8(u, 30000, 1, 0, 6, 1, 1), "30.0IN");
  // Fractions: code 9 halves.
  EXPECT_EQ(DimensionLengthTextV8(u, 30500, 9, 0, 0, 0, 0), "2-6\x81");
  // A precision code that is not supported yields an empty text.
  EXPECT_EQ(DimensionLengthTextV8(u, 30000, 20, 0, 0, 0, 0), "");
}

TEST(LinearUnits, DimensionLengthsOfDesignFiles) {
  const WorkingUnits u = FeetInches();
  // Decimals in master and sub units, with labels 3 (names) and 0 (none).
  EXPECT_EQ(DimensionLengthText(u, 30500, 1, 2, 1, 3, 0), "2FT6.50IN");
  EXPECT_EQ(DimensionLengthText(u, 6500, 1, 2, 1, 0, 0), "6.50");
  EXPECT_EQ(DimensionLengthText(u, 500, 1, 2, 1, 0, 0), ".50");
  // Without labels, a length of a foot or more is written in master units: 30500 / 12000 is 2.54,
  // or 3 at no decimals. Shorter lengths, as above, are in inches.
  EXPECT_EQ(DimensionLengthText(u, 30500, 1, 0, 1, 0, 0), "3");
  EXPECT_EQ(DimensionLengthText(u, 30000, 2, 3, 1, 0, 0), "2.500");
  // Fractions.
  EXPECT_EQ(DimensionLengthText(u, 6500, 1, 2, 0, 3, 0), "6\x81IN");
  EXPECT_EQ(DimensionLengthText(u, 30500, 1, 2, 0, 7, 0), "2FT-6\x81IN");
  // The literal is split because a hex escape takes in every hex digit that follows, and F is one.
  EXPECT_EQ(DimensionLengthText(u, 30000, 1, 2, 0, 2, 0), "2\x81" "FT");
  // 11.9 inches at halves carry to a whole foot.
  EXPECT_EQ(DimensionLengthText(u, 23900, 1, 2, 0, 7, 0), "2FT-0IN");
  EXPECT_EQ(DimensionLengthText(u, 24000, 1, 2, 0, 3, 0), "2FT 0IN");
}

}  // namespace
}  // namespace krt
