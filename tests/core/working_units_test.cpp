/*
 * Checks the conversion of distances between typed text and UORs, the accuracy codes packed into a
 * WorkingUnits, and the Radix-50 and hex helpers. Most tests start from a fresh feet-and-inches
 * record, change the field under test and compare the result with a number or text worked out by
 * hand. Parsing and formatting read the record, while the accuracy calls also write it, so the
 * order of steps matters in the accuracy test.
 */
#include "engine/core/working_units.h"

#include <gtest/gtest.h>

#include "engine/core/file_kind.h"
#include "engine/core/radix50.h"

namespace krt {
namespace {

// Feet and inches: 12 SU/MU, 1,000 UOR/SU, two decimals.
WorkingUnits FeetAndInches() {
  WorkingUnits u;
  u.SubUnitsPerMaster = 12;
  // One foot is 12 * 1,000 = 12,000 UORs, the factor behind the expected values below.
  u.UorsPerSubUnit = 1000;
  u.MasterUnitName = "FT";
  u.SubUnitName = "IN";
  u.CoordinateReadout = 3;  // two decimals, MU and decimal SU
  return u;
}

TEST(WorkingUnits, ParsesMuSuPuFieldsAndFractions) {
  // Each colon field carries its own sign: "-2:6" is -24000 + 6000 = -18000, and "-2:-6" is needed
  // for -30000. A fourth field voids the whole text, but a zero denominator drops just the
  // fraction, so "3 1/0" is still 36000.
  struct Case {
    const char* text;
    double uors;
  } cases[] = {
      {"2:6", 30000},   {"1:1/2", 12500}, {"2 1/2", 30000}, {"1:2:3:4", 0},  {"-2:6", -18000},
      {"-2:-6", -30000}, {"", 0},         {"5", 60000},     {":6", 6000},    {"0:0:7", 7},
      {"abc", 0},       {"1/0", 0},       {"3 1/0", 36000}, {"0.5:1.5", 7500},
  };
  WorkingUnits u = FeetAndInches();
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseWorkingUnits(u, c.text), c.uors) << c.text;
  // 1 * 10 * 100 + 1 * 100 = 1100, with the two factors passed in place of a record.
  EXPECT_DOUBLE_EQ(ParseWorkingUnitsWith(10, 100, "1:1"), 1100);
  EXPECT_DOUBLE_EQ(ParseFractionText("5.25"), 5.25);
  EXPECT_DOUBLE_EQ(ParseFractionText("3 1/2"), 3.5);
  EXPECT_DOUBLE_EQ(ParseFractionText(" 1/4 "), 0.25);
}

TEST(WorkingUnits, PointTextAddsTheOriginToGivenCoordinatesOnly) {
  WorkingUnits u = FeetAndInches();
  u.GlobalOrigin = {1000, 2000, 3000};
  Point3d p = ParsePointText(u, "10,20");
  EXPECT_DOUBLE_EQ(p.x, 10 * 12000 + 1000);
  EXPECT_DOUBLE_EQ(p.y, 20 * 12000 + 2000);
  // No z was typed, so z stays 0 and does not take the origin's 3000.
  EXPECT_DOUBLE_EQ(p.z, 0);
  // With no coordinates or too many, the origin must not leak in either; it would make the sum
  // 6000.
  for (const char* text : {"", "1,2,3,4"}) {
    Point3d q = ParsePointText(u, text);
    EXPECT_EQ(q.x + q.y + q.z, 0) << text;
  }
}

TEST(WorkingUnits, FormatsDistancesByFormAndReadout) {
  // 30250 is 2 * 12000 + 6 * 1000 + 250, hence 2, 6 and 250. 35999 and 36000 sit on either side of
  // a carry through both fields. Form 3 gives an empty text.
  struct Case {
    int form;
    int form_bits;
    double uors;
    const char* text;
  } cases[] = {
      {kDistanceColon, kReadoutMuSubDecimal, -30000, "-2:6.00"},
      {kDistanceColon, kReadoutMuSuPu, -30000, "-2:6:0"},
      {kDistanceLabelled, kReadoutMuSubDecimal, -30000, "-2FT 6.00IN"},
      {kDistanceLabelled, kReadoutMuSuPu, 30250, "2FT 6:250IN"},
      {kDistanceColon, kReadoutMuOnly, 30000, "2.50"},
      {kDistanceLabelled, kReadoutMuOnly, 30000, "2.50FT"},
      {kDistanceArea, kReadoutMuSuPu, 30000, "2.5000 Sq FT"},
      {kDistanceColon, 3, 30000, ""},
      {kDistanceColon, kReadoutMuSuPu, 35999, "2:11:999"},
      {kDistanceColon, kReadoutMuSuPu, 36000, "3:0:0"},
  };
  for (const Case& c : cases) {
    WorkingUnits u = FeetAndInches();
    // The low 3 keeps two decimals in force while the form bits vary above it.
    u.CoordinateReadout = static_cast<uint16_t>(3 | (c.form_bits << kReadoutFormShift));
    EXPECT_EQ(FormatDistance(u, c.uors, c.form), c.text) << c.uors << " form " << c.form;
  }
  WorkingUnits u = FeetAndInches();
  // A DWG distance is printed as it is, to four decimals, without dividing by 12000.
  u.FileKind = kKindDwg;
  EXPECT_EQ(FormatDistance(u, -1.23456, kDistanceColon), "-1.2346");
  u.FileKind = kKindDgn2d;
  u.GlobalOrigin = {12000, 0, 99};
  // x is 36000 - 12000 = 24000, or 2 feet; a 2D file leaves z out of the text.
  EXPECT_EQ(FormatPointInWorkingUnits(u, {36000, 6000, 0}, kDistanceColon), "2:0.00,0:6.00");
  u.FileKind = kKindDgn3d;
  EXPECT_EQ(FormatPointInWorkingUnits(u, {12000, 0, 99}, kDistanceColon), "0:0.00,0:0.00,0:0.00");
  // With no sub-units per master the distance cannot be split, so the text is empty.
  u.SubUnitsPerMaster = 0;
  EXPECT_EQ(FormatDistance(u, 10, kDistanceColon), "");
}

TEST(WorkingUnits, FixedPointRoundsHalvesAwayFromZero) {
  // 2.5 and -1.25 are exact in binary and so true ties; rounding ties to even would give 2 and
  // -1.2. The sign survives a result of zero, as "-0" shows.
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {{0.05, 2, "0.05"}, {2.5, 0, "3"},     {-1.25, 1, "-1.3"}, {0.5, 3, "0.500"},
               {1234.5678, 2, "1234.57"}, {7, 0, "7"}, {-0.4, 0, "-0"}};
  for (const Case& c : cases) EXPECT_EQ(FormatFixedPoint(c.value, c.decimals), c.text) << c.value;
}

TEST(WorkingUnits, AccuracyCodesStoreAndReadBack) {
  WorkingUnits u = FeetAndInches();
  u.CoordinateReadout = 0x0200 | 3;
  EXPECT_EQ(ApplyCoordinateAccuracy(u, nullptr, 0, nullptr, 10), 10);
  // Code 10 is stored as 56 in the low byte, with the fraction flag beside it.
  EXPECT_EQ(u.CoordinateReadout & 0xFF, 56);
  EXPECT_TRUE(u.CoordinateReadout & kReadoutFractionFlag);
  EXPECT_EQ((u.CoordinateReadout >> kReadoutFormShift) & 3, 2);  // the form bits stay
  int accuracy = -1;
  std::string text;
  EXPECT_EQ(ApplyCoordinateAccuracy(u, &accuracy, 2.75, &text, kReadAccuracy), 10);
  EXPECT_EQ(accuracy, 10);
  // The fraction is not reduced: 0.75 is shown as 12/16.
  EXPECT_EQ(text, "2 12/16");
  for (int code = 0; code <= 12; ++code) {
    ApplyCoordinateAccuracy(u, nullptr, 0, nullptr, code);
    EXPECT_EQ(ApplyCoordinateAccuracy(u, nullptr, 0, nullptr, kReadAccuracy), code);
  }
  EXPECT_EQ(ApplyCoordinateAccuracy(u, nullptr, 0, nullptr, 13), kAccuracyCodeRefused);
  u.CoordinateReadout = kReadoutFractionFlag | 0x12;  // no fraction code: decimals of the low bits
  EXPECT_EQ(ApplyCoordinateAccuracy(u, nullptr, 0, nullptr, kReadAccuracy), 1);
  u.CoordinateReadout = 0x0F;
  EXPECT_EQ(ApplyCoordinateAccuracy(u, nullptr, 0, nullptr, kReadAccuracy), 4);

  struct Angle {
    int code;
    int stored;
    int decimals;
  } angles[] = {{0, 2, 0}, {1, 3, 1}, {2, 4, 2}, {3, 5, 3}, {4, 1, 4}, {9, 4, 2}};
  // Codes 0 to 3 are stored as code + 2 and code 4 as 1. The out-of-range 9 is stored as 4, so it
  // reads back as 2.
  for (const Angle& a : angles) {
    ApplyAngleAccuracy(u, nullptr, 0, nullptr, a.code);
    EXPECT_EQ(u.AngleAccuracy, a.stored) << a.code;
    EXPECT_EQ(ApplyAngleAccuracy(u, nullptr, 0, nullptr, kReadAccuracy), a.decimals) << a.code;
  }
  ApplyAngleAccuracy(u, nullptr, 0, nullptr, 3);
  ApplyAngleAccuracy(u, nullptr, 12.34567, &text, kReadAccuracy);
  EXPECT_EQ(text, "12.346");
  // None of the codes above stores 0; it reads back as four decimals.
  u.AngleAccuracy = 0;
  EXPECT_EQ(ApplyAngleAccuracy(u, nullptr, 0, nullptr, kReadAccuracy), 4);
}

TEST(WorkingUnits, UnitInfoTexts) {
  WorkingUnits u = FeetAndInches();
  u.WorkArea = 4294967295.0;
  WorkingUnitInfo info = GetWorkingUnitInfo(u);
  EXPECT_EQ(info.MasterName, "FT");
  EXPECT_EQ(info.SubName, "IN");
  EXPECT_EQ(info.SubPerMaster, "12");
  EXPECT_EQ(info.UorsPerSub, "1000");
  EXPECT_EQ(info.WorkArea, "4294967295");
  // A negative work area is shown as 0.
  u.WorkArea = -5;
  EXPECT_EQ(GetWorkingUnitInfo(u).WorkArea, "0");
}

TEST(WorkingUnits, Radix50AndHex) {
  std::vector<uint16_t> words;
  EXPECT_EQ(EncodeRadix50("ABC", words), 0);
  // A=1, B=2, C=3 give 1 * 1600 + 2 * 40 + 3 = 1683. "AB" is padded with a zero digit to 1680, and
  // each successful call replaces the earlier words.
  EXPECT_EQ(words, std::vector<uint16_t>{1683});
  EXPECT_EQ(EncodeRadix50("AB", words), 0);
  EXPECT_EQ(words, std::vector<uint16_t>{1680});
  EXPECT_EQ(EncodeRadix50("abc", words), kRadix50Refused);
  EXPECT_EQ(EncodeRadix50("CELL_1", words), kRadix50Refused);
  EXPECT_EQ(words, std::vector<uint16_t>{3 * 1600 + 5 * 40 + 12});  // the group before stays
  EXPECT_EQ(EncodeRadix50("V1.9 Z", words), 0);
  char text[16];
  DecodeRadix50(words.data(), text, static_cast<int>(words.size()));
  EXPECT_STREQ(text, "V1.9 Z");
  uint16_t zero = 0;
  DecodeRadix50(&zero, text, 1);
  EXPECT_STREQ(text, "   ");

  EXPECT_EQ(ParseHexNumber("1f"), 31u);
  // A character that is no hex digit counts as a zero digit and does not end the number: 1 * 16 +
  // 0 = 16.
  EXPECT_EQ(ParseHexNumber("1G"), 16u);
  EXPECT_EQ(ParseHexNumber("FFFFFFFF"), 0xFFFFFFFFu);
  // Nine digits overflow 32 bits, and the leading one is shifted out.
  EXPECT_EQ(ParseHexNumber("123456789"), 0x23456789u);
  EXPECT_EQ(ParseHexNumber(""), 0u);
}

}  // namespace
}  // namespace krt
