/*
 * Checks how DimensionElement turns stored bytes into fields, both for elements made of 16-bit
 * words and for V8 records. The input comes from a real design, from Dimension with ElementWords,
 * or from V8Record; Parse picks the decoder by file kind, and the checks then read fields and
 * getters. The blocks after the points are covered too: terminator settings, tolerances and
 * override texts. StoreBody goes the other way, writing changed fields into the words, which are
 * then parsed again. Several tests reuse one handler for further elements, so each parse has to
 * replace what the last one left.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/dimension_settings.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_block.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dimensions/dimension_elements.h"
#include "engine/display/element_symbology.h"
#include "engine/display/view_record.h"
#include "engine/elements/current_element.h"
#include "engine/core/attached_files.h"
#include "engine/core/design_preparation.h"
#include "engine/geometry/field_codecs.h"
#include "tests/elements/builder_fixture.h"
#include "tests/support/design_builder.h"
#include "tests/dimensions/dimension_words.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::DesignBuilder;
using test::ElementSpec;
namespace w = dimension_word;

using test::B;
using test::PutLowFirst;

// A linear dimension of n points along x, 100 apart, point 0 offset 20, with the text sizes,
// a unit scale and the identity orientation; extra words follow the points.
ElementSpec Dimension(int n, std::vector<uint16_t> after = {}) {
  ElementSpec s;
  s.type = element_type::kDimension;
  s.level = 3;
  s.colour = 2, s.weight = 1, s.style = 1;
  s.body.assign(B(w::kFirstPoint + w::kPointWords * n), 0);
  SetElementDouble(s.body.data(), 0, 1.0);
  // The kind is in the high byte, 1 for linear, beside a low byte of 6. The point count is in the
  // high byte of its word as well.
  s.body[B(w::kKind)] = 0x0106;
  s.body[B(w::kPointCount)] = static_cast<uint16_t>(n << 8);
  PutLowFirst(s.body, w::kTextWidth, 4);
  PutLowFirst(s.body, w::kTextHeight, 4);
  // 2147483647 stands for 1.0. In the first and last of the four rotation values, with zeros
  // between, it makes the identity.
  PutLowFirst(s.body, w::kRotation, 2147483647);
  PutLowFirst(s.body, w::kRotation + 6, 2147483647);
  for (int i = 0; i < n; ++i) {
    const int at = w::kFirstPoint + w::kPointWords * i;
    PutLowFirst(s.body, at, 100 * i);
    if (i == 0) PutLowFirst(s.body, at + 6, 20);
  }
  s.body.insert(s.body.end(), after.begin(), after.end());
  return s;
}

// The result begins at the element itself, so the word constants index it directly; the builder's
// own vector also holds what comes before the element.
std::vector<uint16_t> ElementWords(const ElementSpec& spec) {
  DesignBuilder b;
  const int at = b.Element(spec);
  return {b.Words().begin() + at, b.Words().end()};
}

class DimensionDecode : public test::BuilderTest {
 protected:
  // The handler goes on reading these words after Parse, for points and texts, so the caller's
  // vector has to outlive the use of d and keep its size. That is why e comes in by reference.
  void Decode(DimensionElement& d, std::vector<uint16_t>& e, int kind = kKindDgn2d) {
    d.Parse(kind, ElementView{e.data(), static_cast<int>(e.size())}, nullptr);
  }
};

TEST_F(DimensionDecode, TagDesignDimensionsFromTheirOwnBytes) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/tag.dgn");
  const std::vector<uint16_t> file = test::ReadFileWords(path);
  // Guards the pointer arithmetic below, which would otherwise leave the vector when the file is
  // shorter.
  ASSERT_GT(file.size(), 44849u + 100u);
  const int32_t ids[] = {207, 208};
  const int positions[] = {44715, 44849};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(positions[k]);
    const uint16_t* e = file.data() + positions[k];
    ASSERT_EQ(ElementType(e[0]), element_type::kDimension);
    EXPECT_EQ(e[element_word::kAttributeIndex], 72) << "below 76: no terminator block looked for";
    DimensionElement d(0);
    d.Parse(kKindDgn2d, ViewOfWords(e), nullptr);
    EXPECT_EQ(d.kind, 1);
    std::string name;
    EXPECT_EQ(d.GetKindName(&name), 0);
    EXPECT_EQ(name, "linear");
    EXPECT_EQ(d.pointCount, 2);
    EXPECT_EQ(d.dimensionCount, 1);
    EXPECT_DOUBLE_EQ(d.scaleFactor, 1.0);
    EXPECT_EQ(std::vector<int32_t>(d.rotationValues, d.rotationValues + 4),
              (std::vector<int32_t>{2147483647, 0, 0, 2147483647}));
    const RotationMatrix identity;
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(d.rotation.m[i], identity.m[i]) << i;
    EXPECT_EQ(d.textWidth, 6000);
    EXPECT_EQ(d.textHeight, 6000);
    EXPECT_EQ((std::vector<int32_t>{d.witnessOffset, d.witnessExtension, d.textLift, d.textMargin,
                                    d.minimumLeader, d.terminatorWidth, d.terminatorHeight,
                                    d.stackOffset, d.centerSize}),
              (std::vector<int32_t>{3000, 3000, 3000, 3000, 12000, 6000, 3000, 0, 3000}));
    // Both bytes are 0x82, two decimals, so the primary accuracy is 2 whichever byte the units
    // select.
    EXPECT_EQ(e[w::kAccuracy], 0x8282);
    EXPECT_EQ(d.metricPrimary, 0);
    EXPECT_EQ(d.primaryAccuracy, 2);
    EXPECT_EQ(d.primaryDecimal, 1);
    EXPECT_EQ(d.labelMode, 7);
    EXPECT_EQ(d.secondaryUnitCode, 1);
    EXPECT_EQ(d.leadingZero, 1);
    EXPECT_EQ(d.trailingZeros, 0);
    EXPECT_EQ(d.textOrientation, 3);
    EXPECT_EQ(d.GetAssocId(), ids[k]);
  }
  DimensionElement d(0);
  d.Parse(kKindDgn2d, ViewOfWords(file.data() + 44715), nullptr);
  DimensionPoint p;
  ASSERT_TRUE(d.DecodePoint(0, &p));
  EXPECT_EQ(p.x, 400947658);
  EXPECT_EQ(p.y, -1563648141);
  EXPECT_EQ(p.offset, 18000);
  EXPECT_EQ(p.flags, 0x0080);
  ASSERT_TRUE(d.DecodePoint(1, &p));
  EXPECT_EQ(p.x, 401897235);
  EXPECT_EQ(p.y, -1563648141);
  // Indexes from the point count on are refused with false.
  EXPECT_FALSE(d.DecodePoint(2, &p));

  // The header's accuracy word gives the rows of both Accuracy lists.
  FileSettings s;
  ASSERT_EQ(file[header_word::kDimensionSettings], 0x8282);
  DecodeHeaderDimensionSettings(&s, file.data());
  EXPECT_EQ(s.Dimensions.DimMetricPrimary, 0);
  EXPECT_EQ(s.Dimensions.DimPrimaryAccuracy, 2);
  EXPECT_EQ(s.Dimensions.DimSecondaryAccuracy, 2);
}

TEST_F(DimensionDecode, TagDesignAssociationIdsThroughTheCurrentElement) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/tag.dgn");
  // Record() below has to find this design, so the first allocated instance must be the one
  // numbered kInstance.
  ASSERT_EQ(AllocateInstance(), kInstance);
  ASSERT_EQ(OpenInstance(kInstance, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr),
            kInstance);
  ASSERT_EQ(PrepareActiveDesign(kInstance), 0);
  AttachedFileNode* master = Record()->AttachedFiles;
  CurrentElement* c = FileCurrentElement(Record());
  for (auto [position, id] : {std::pair{44715, 207}, std::pair{44849, 208}}) {
    ASSERT_EQ(c->SetFromFilePosition(master->File, position, master), 0);
    int32_t got = 0;
    EXPECT_EQ(c->GetAssocId(&got), 0);
    EXPECT_EQ(got, id);
  }
}

TEST_F(DimensionDecode, HandBuiltElements) {
  // Colour 9 in the high byte, weight 5 from bit 3 and style 3 in the lowest bits. They differ
  // from the element's own 2, 1 and 1, so each check shows where a field came from.
  const uint16_t block_word3 = static_cast<uint16_t>(9 << 8 | 5 << 3 | 3);
  // Every case builds its own words, so a change made for one cannot reach another.
  struct Case {
    const char* what;
    std::function<std::vector<uint16_t>()> build;
    std::function<void(const DimensionElement&)> check;
  };
  const Case cases[] = {
      {"a terminator block changes only the flagged fields",
       [&] { return ElementWords(Dimension(2, {w::kTerminatorBlock, 0, 0x4 | 0x1, block_word3})); },
       [](const DimensionElement& d) {
         // The flags 0x4 | 0x1 cover colour and style, and 0x2 for the weight is clear. The
         // terminator's pen colour follows the block, while the fields for the element's own lines
         // keep the element's values.
         EXPECT_EQ(d.terminatorColour, 9);
         EXPECT_EQ(d.terminatorStyle, 3);
         EXPECT_EQ(d.terminatorWeight, 1) << "its weight flag is clear";
         EXPECT_EQ(d.terminatorPenColour, 9);
         EXPECT_EQ(d.colour, 2);
         EXPECT_EQ(d.linePenStyle, 1);
       }},
      {"a block below attribute index 76 is not looked at",
       [&] {
         std::vector<uint16_t> e = ElementWords(Dimension(2, {w::kTerminatorBlock, 0, 0x7, block_word3}));
         // Two points and the block's 4 words make 92 words, and 92 - 16 = 76 is the lowest index
         // at which the block is looked for. 75 is one short of it, although all three flags are
         // set.
         e[element_word::kAttributeIndex] = 75;
         return e;
       },
       [](const DimensionElement& d) {
         EXPECT_EQ(d.terminatorColour, 2);
         EXPECT_EQ(d.terminatorStyle, 1);
       }},
      {"three points and no block change nothing",
       [&] { return ElementWords(Dimension(3, {0x0110, 0, 0x7, block_word3})); },
       [](const DimensionElement& d) {
         // The element is long enough here for the search to run, but the extra words start with
         // 0x0110 and not with kTerminatorBlock, so the 0x7 after it is not taken as flags.
         EXPECT_EQ(d.pointCount, 3);
         EXPECT_EQ(d.dimensionCount, 2);
         EXPECT_EQ(d.terminatorColour, 2);
         EXPECT_EQ(d.terminatorWeight, 1);
         EXPECT_EQ(d.terminatorStyle, 1);
       }},
      {"word 22 set still decodes",
       [&] {
         std::vector<uint16_t> e = ElementWords(Dimension(2));
         // The decoder only records this word and still reads the rest of the element.
         e[w::kNoDisplay] = 1;
         return e;
       },
       [](const DimensionElement& d) {
         EXPECT_EQ(d.noDisplay, 1);
         EXPECT_EQ(d.pointCount, 2);
         EXPECT_EQ(d.textHeight, 4);
       }},
      {"kind 6 decodes as unknown",
       [&] {
         std::vector<uint16_t> e = ElementWords(Dimension(2));
         // The high byte is the kind; the low byte is kept in a field of its own. A kind without a
         // name decodes like the others and is called unknown.
         e[w::kKind] = 0x0606;
         return e;
       },
       [](const DimensionElement& d) {
         std::string name;
         d.GetKindName(&name);
         EXPECT_EQ(d.kind, 6);
         EXPECT_EQ(d.kindLowByte, 6);
         EXPECT_EQ(name, "unknown");
       }},
      {"body longs low word first, header range high word first",
       [&] {
         ElementSpec s = Dimension(2);
         // The two halves of each number used here differ, so a long read in the wrong word order
         // shows: 0x00030004 would come out as 0x00040003.
         s.range = {0x00010002, 0, 0, 0x00030004, 0, 0};
         PutLowFirst(s.body, w::kFirstPoint + w::kPointWords, 0x00030004);
         PutLowFirst(s.body, w::kAssociationId, 0x00050006);
         PutLowFirst(s.body, w::kTextWidth, -2);
         return ElementWords(s);
       },
       [](const DimensionElement& d) {
         DimensionPoint p;
         d.DecodePoint(1, &p);
         EXPECT_EQ(p.x, 0x00030004);
         EXPECT_EQ(d.GetAssocId(), 0x00050006);
         EXPECT_EQ(d.textWidth, -2);
         // The header range stays in the header's own order: the builder put it high first.
         EXPECT_EQ(GetElementRangeValue(d.elementWords, 2), 0x00010002);
       }},
      {"the flag words",
       [&] {
         // The high byte is the text colour, 0x0B = 11, and the low byte the font.
         std::vector<uint16_t> e = ElementWords(Dimension(2));
         e[w::kFont] = 0x0B07;
         // The weight is the low five bits, 0xE5 & 0x1F = 5; the bits above it must not leak in.
         e[w::kTextWeight] = 0xFFE5;
         e[w::kAccuracy] = 0x88FF;
         // The label mode is in bits 5 to 7, 0xA0 >> 5 = 5, and the secondary unit code starts at
         // bit 12, here 3.
         e[w::kLabel] = 0x30A0;
         // With all bits set, a one-bit field reads 1 and a two-bit field 3, which shows each
         // field's width. Metric is now primary too, so the accuracy bytes change roles: the high
         // byte 0x88 gives the primary accuracy, four decimals.
         e[w::kFlags] = 0xFFFF;
         e[w::kFlags2] = 0x0066;
         // 0xD000 is bit 15, read as fromFirstPoint, with 5 in bits 12 to 14 for prefixSymbol.
         e[w::kSymbols] = 0xD000;
         return e;
       },
       [](const DimensionElement& d) {
         EXPECT_EQ(d.font, 7);
         EXPECT_EQ(d.textColour, 11);
         EXPECT_EQ(d.textWeight, 5);
         EXPECT_EQ(d.accuracyLow, 0x7F);
         EXPECT_EQ(d.labelMode, 5);
         EXPECT_EQ(d.secondaryUnitCode, 3);
         EXPECT_EQ(d.joinerLine, 1);
         EXPECT_EQ(d.textFrame, 3);
         EXPECT_EQ(d.metricPrimary, 1);
         EXPECT_EQ(d.dualUnits, 1);
         EXPECT_EQ(d.textOrientation, 3);
         EXPECT_EQ(d.format, 1);
         EXPECT_EQ(d.alignment, 3);
         EXPECT_EQ(d.closedArrow, 1);
         EXPECT_EQ(d.filledArrow, 1);
         EXPECT_EQ(d.primaryAccuracy, 4) << "metric: the high byte 0x88";
         EXPECT_EQ(d.primaryDecimal, 1);
         EXPECT_EQ(d.secondaryAccuracy, 0) << "0xFF is no code of the low byte";
         EXPECT_EQ(d.word55Bit1, 1);
         EXPECT_EQ(d.underlineText, 1);
         EXPECT_EQ(d.terminatorMode, 3);
         EXPECT_EQ(d.prefixSymbol, 5);
         EXPECT_EQ(d.fromFirstPoint, 1);
         EXPECT_EQ(d.level, 3);
       }},
      {"more points claimed than the element holds",
       [&] {
         std::vector<uint16_t> e = ElementWords(Dimension(2));
         // Five points would reach 30 words past the end. The decoder lowers the count to the two
         // that fit, and DecodePoint goes by the lowered count.
         e[w::kPointCount] = 5 << 8;
         return e;
       },
       [](const DimensionElement& d) {
         EXPECT_EQ(d.pointCount, 2);
         DimensionPoint p;
         EXPECT_FALSE(d.DecodePoint(2, &p));
         EXPECT_EQ(d.FindTextArea(), -1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint16_t> e = c.build();
    DimensionElement d(0);
    Decode(d, e);
    c.check(d);
  }
}

TEST_F(DimensionDecode, LevelSymbologyReplacesOnlyOnLevelsFromOne) {
  ASSERT_TRUE(OpenDesign(false, "level_symbology.dgn"));
  InstanceRecord* r = Record();
  r->Views[static_cast<size_t>(r->CurrentView)]->Flags1 |= view_flag::kLevelSymbology;
  r->Settings->LevelSymbologySwitches = level_symbology::kColour;  // style bit clear: taken too
  // Every level gets the same word, colour 7, weight 4 and style 5, so the two runs differ only by
  // the element's level. At level 0 the element's own symbology stays in use.
  for (size_t i = 0; i < r->Settings->LevelSymbology.size(); ++i)
    r->Settings->LevelSymbology[i] = static_cast<uint16_t>(7 << 8 | 4 << 3 | 5);
  for (int level : {0, 3}) {
    SCOPED_TRACE(level);
    ElementSpec s = Dimension(2);
    s.level = level;
    std::vector<uint16_t> e = ElementWords(s);
    // The handler is tied to the opened design here, because the switches and the level symbology
    // are in that instance's settings.
    DimensionElement d(kInstance);
    Decode(d, e);
    EXPECT_EQ(d.linePenColour, level ? 7 : 2);
    EXPECT_EQ(d.linePenStyle, level ? 5 : 1);
    EXPECT_EQ(d.linePenWeight, 1) << "the weight switch is off";
    EXPECT_EQ(d.terminatorPenColour, level ? 7 : 2);
    EXPECT_EQ(d.colour, 2) << "the element's own colour stays";
  }
}

TEST_F(DimensionDecode, TextAreaAndOverrideTexts) {
  // A tolerance block of 16 words, then the text area (its first byte 20) with two texts.
  std::vector<uint16_t> after(16, 0);
  // The low byte of a block's first word is its length in words. 0x10 covers the 16 words of this
  // block, and the walk steps over them to the text area.
  after[0] = 0x0110;
  const char text[] = "\x14*MM\0long";
  // sizeof counts the terminating null, so 10 - 1 = 9 bytes are copied into 5 words. The tenth
  // byte stays 0 and ends the second text.
  std::vector<uint16_t> area((sizeof text - 1 + 1) / 2, 0);
  std::memcpy(area.data(), text, sizeof text - 1);
  after.insert(after.end(), area.begin(), area.end());
  ElementSpec s = Dimension(2, after);
  // Word 8 of the second point is set to 1, the byte position in the area at which *MM starts.
  s.body[B(w::kFirstPoint + w::kPointWords + 8)] = 1;
  std::vector<uint16_t> e = ElementWords(s);
  DimensionElement d(0);
  Decode(d, e);
  // The result is a byte position from the element's start: the words before the points, 20 for
  // two points and 16 for the block, times 2.
  EXPECT_EQ(d.FindTextArea(), 2 * (w::kFirstPoint + 20 + 16));
  EXPECT_EQ(d.TextAreaString(1), "*MM");
  // Byte 0 is the 20 that opens the area, *MM fills bytes 1 to 3 and its null is byte 4, so the
  // second text starts at 5. A position beyond the element gives an empty text.
  EXPECT_EQ(d.TextAreaString(5), "long");
  EXPECT_EQ(d.TextAreaString(400), "");

  // A zero length byte ends the walk: no text area.
  std::vector<uint16_t> stopped = ElementWords(Dimension(2, {0x0000, 0x4141, 0x4141}));
  Decode(d, stopped);
  EXPECT_EQ(d.FindTextArea(), -1);
  // A block whose length runs past the element: no text area, nothing read past it.
  std::vector<uint16_t> past = ElementWords(Dimension(2, {0x0013}));
  // 0x13 asks for 19 words where a single one is left.
  Decode(d, past);
  EXPECT_EQ(d.FindTextArea(), -1);

  // A text longer than the 256-byte field is cut.
  std::vector<uint16_t> long_area(200, 0x4141);
  // The low byte 0x14 is the 20 that opens a text area; the high byte is one more A.
  long_area[0] = 0x4114;
  std::vector<uint16_t> big = ElementWords(Dimension(2, long_area));
  Decode(d, big);
  // 256 bytes less the terminating null.
  EXPECT_EQ(d.TextAreaString(0).size(), 255u);
}

TEST_F(DimensionDecode, StoreBodyThenParseGivesTheValuesBack) {
  std::vector<uint16_t> e = ElementWords(Dimension(2));
  DimensionElement d(0);
  // This form of Parse takes a writable pointer, which lets StoreBody write into e. The
  // ElementView used by Decode is for reading only.
  d.Parse(kKindDgn2d, e.data(), static_cast<int>(e.size()), nullptr);
  d.textWidth = -7;
  d.textHeight = 70000;
  int32_t* distances[] = {&d.witnessOffset, &d.witnessExtension, &d.textLift,
                          &d.textMargin,    &d.minimumLeader,    &d.terminatorWidth,
                          &d.terminatorHeight, &d.stackOffset,   &d.centerSize};
  // 65537 is 0x00010001, so both words of every long are non-zero. Each field gets its own
  // multiple, which exposes two fields stored in each other's place, and every second one is
  // negative.
  for (int i = 0; i < 9; ++i) *distances[i] = (i + 1) * 65537 * (i % 2 ? -1 : 1);
  // The values go row by row as cos, -sin, sin, cos. This quarter turn gives -1 at (0, 1) and 1 at
  // (1, 0), so a transposed matrix would fail the checks below.
  const int32_t rotation[4] = {0, -2147483647, 2147483647, 0};
  std::copy(rotation, rotation + 4, d.rotationValues);
  d.StoreBody();
  DimensionElement back(0);
  Decode(back, e);
  EXPECT_EQ(back.textWidth, -7);
  EXPECT_EQ(back.textHeight, 70000);
  const int32_t* again[] = {&back.witnessOffset, &back.witnessExtension, &back.textLift,
                            &back.textMargin,    &back.minimumLeader,    &back.terminatorWidth,
                            &back.terminatorHeight, &back.stackOffset,   &back.centerSize};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(*again[i], (i + 1) * 65537 * (i % 2 ? -1 : 1)) << i;
  EXPECT_EQ(std::vector<int32_t>(back.rotationValues, back.rotationValues + 4),
            std::vector<int32_t>(rotation, rotation + 4));
  EXPECT_DOUBLE_EQ(back.rotation.at(0, 1), -1.0);
  EXPECT_DOUBLE_EQ(back.rotation.at(1, 0), 1.0);

  // A read-only parse has nothing to write into.
  DimensionElement reader(0);
  std::vector<uint16_t> before = e;
  Decode(reader, e);
  reader.textWidth = 1;
  reader.StoreBody();
  EXPECT_EQ(e, before);

  uint16_t point[10] = {};
  StorePointX(point, -1563648141);
  StorePointY(point, -1);
  StorePointZ(point, -65536);
  StorePointOffset(point, -18000);
  // -1563648141 is 0xA2CC9F73 as a 32-bit number, so its low half is 0x9F73.
  EXPECT_EQ(point[0], 0x9F73);
  EXPECT_EQ(point[1], 0xA2CC) << "low word first";
  EXPECT_EQ(LoadPointX(point), -1563648141);
  EXPECT_EQ(LoadPointY(point), -1);
  EXPECT_EQ(LoadPointZ(point), -65536);
  EXPECT_EQ(LoadPointOffset(point), -18000);
}

// A V8 record of n points with the area bytes after them; its length and trailing offset say
// where it ends.
std::vector<uint8_t> V8Record(int n, const std::vector<uint8_t>& area) {
  namespace v8 = dimension_v8;
  std::vector<uint8_t> r(v8::kFirstPoint + v8::kPointBytes * static_cast<size_t>(n), 0);
  r.insert(r.end(), area.begin(), area.end());
  // Lengths are stated in 16-bit words, so an odd number of bytes gets one more.
  if (r.size() % 2) r.push_back(0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&r[at], &v, 4); };
  auto put64 = [&](size_t at, double v) { std::memcpy(&r[at], &v, 8); };
  put32(v8::kLength, static_cast<uint32_t>(r.size() / 2));
  put32(v8::kTrailing, static_cast<uint32_t>(r.size() / 2));
  put64(v8::kScaleFactor, 2.0);
  // The count is in the top byte, the kind in the second lowest and 6 in the lowest.
  put32(v8::kCountKind, static_cast<uint32_t>(n) << 24 | 1 << 8 | 6);
  put32(v8::kStyle, 9);
  put32(v8::kWeight, 3);
  // All bits set reads as -1, which the decoder turns into 0, both here and for the text weight.
  put32(v8::kColour, 0xFFFFFFFFu);
  put64(v8::kTextWidth, 6000.0);
  put64(v8::kTextHeight, 3000.7);
  put32(v8::kTextWeight, 0xFFFFFFFFu);
  put32(v8::kLabelQualifier, 4);
  put32(v8::kAccuracyLabel, 3u << 21 | 71u << 8);
  for (int i = 0; i < 9; ++i) put64(v8::kWitnessOffset + 8 * static_cast<size_t>(i), 100.0 * (i + 1));
  put32(v8::kFlags, 1u << 11 | 1u << 3 | 3u << 9 | 2u << 21 | 1u << 18);
  put32(v8::kSymbols, 0x9000);
  put64(v8::kRotation, 1.0);
  // The rotation is four doubles, so byte 24 is the last of them; with the first also 1.0 this is
  // the identity.
  put64(v8::kRotation + 24, 1.0);
  for (int i = 0; i < n; ++i) {
    DimensionPoint p;
    p.x = 10.0 * i;
    p.y = -5;
    p.offset = 7;
    p.flags = 0x11;
    // The point is copied as it lies in memory, so DimensionPoint has to match the record's layout
    // byte for byte. A field added to the struct or moved in it changes what is written here and
    // what the decoder has to read.
    std::memcpy(&r[v8::kFirstPoint + v8::kPointBytes * static_cast<size_t>(i)], &p, sizeof p);
  }
  return r;
}

TEST_F(DimensionDecode, V8Records) {
  // Three blocks: a value block (type 10, 16 words) with its double at byte 24, then two
  // blocks of 2 words; the text kept is what follows the last block visited.
  std::vector<uint8_t> area(32 + 4 + 4, 0);
  // Byte 0 of a block is its length in words and byte 1 its type. 16 words are 32 bytes, so the
  // next block starts at byte 32 and the last one at 36.
  area[0] = 16, area[1] = 10;
  const double value = 0.0254;
  std::memcpy(&area[24], &value, 8);
  area[32] = 2, area[33] = 1;
  area[36] = 2, area[37] = 1, area[38] = 'Z';
  std::vector<uint8_t> r = V8Record(2, area);
  DimensionElement d(0);
  d.ParseV8(kKindV8_2d, ByteSpan{r.data(), r.size()}, nullptr);
  EXPECT_EQ(d.pointCount, 2);
  EXPECT_EQ(d.kind, 1);
  EXPECT_EQ(d.kindLowByte, 6);
  EXPECT_DOUBLE_EQ(d.scaleFactor, 2.0);
  EXPECT_EQ(d.colour, 0) << "-1 reads as 0";
  EXPECT_EQ(d.style, 0) << "9 is no style";
  EXPECT_EQ(d.weight, 3) << "no weight mapping for V8";
  EXPECT_EQ(d.textWeight, 0);
  EXPECT_EQ(d.textWidth, 6000);
  // 3000.7 is cut, not rounded.
  EXPECT_EQ(d.textHeight, 3000);
  EXPECT_EQ(d.labelMode, 6) << "bits 3 with +180 = 4";
  // The accuracy byte 71 maps to 71 - 49 = 22.
  EXPECT_EQ(d.primaryAccuracy, 22);
  EXPECT_EQ(d.primaryDecimal, 1);
  EXPECT_EQ(d.witnessOffset, 100);
  EXPECT_EQ(d.centerSize, 900);
  EXPECT_EQ(d.format, 1);
  EXPECT_EQ(d.leadingZero, 1);
  EXPECT_EQ(d.textOrientation, 3);
  EXPECT_EQ(d.terminatorMode, 2);
  EXPECT_EQ(d.underlineText, 1);
  EXPECT_EQ(d.fromFirstPoint, 1);
  EXPECT_EQ(d.prefixSymbol, 1);
  EXPECT_EQ(d.secondaryUnitCode, 0);
  EXPECT_DOUBLE_EQ(d.v8Value, 0.0254);
  // The length is that of the whole area, 32 + 4 + 4 bytes, although the kept text starts only at
  // byte 36. FindTextArea goes by a different rule and gives byte 32 of the area, directly after
  // the value block.
  EXPECT_EQ(d.v8TextLength, 40);
  EXPECT_EQ(d.v8Text[0], 2);
  EXPECT_EQ(d.v8Text[2], 'Z') << "the bytes from the last block on";
  EXPECT_EQ(d.FindTextArea(), static_cast<int>(dimension_v8::kFirstPoint + 2 * 48 + 32));
  DimensionPoint p;
  ASSERT_TRUE(d.DecodePoint(1, &p));
  EXPECT_DOUBLE_EQ(p.x, 10.0);
  EXPECT_EQ(p.flags, 0x11);

  // The label rule, later tests winning.
  struct Label { uint32_t bits; int32_t qualifier; int mode; };
  // Bits and qualifier count together: bits 3 alone give mode 1, with qualifier 4 they give 6, and
  // qualifier 4 without bits gives 3.
  for (const Label& l : {Label{5, 0, 0}, Label{3, 0, 1}, Label{7, 0, 2}, Label{0, 4, 3},
                         Label{2, 0, 4}, Label{1, 4, 5}, Label{3, 4, 6}, Label{6, 1, 6}}) {
    std::vector<uint8_t> q = V8Record(2, {});
    const uint32_t a = l.bits << 21;
    std::memcpy(&q[dimension_v8::kAccuracyLabel], &a, 4);
    std::memcpy(&q[dimension_v8::kLabelQualifier], &l.qualifier, 4);
    d.ParseV8(kKindV8_2d, ByteSpan{q.data(), q.size()}, nullptr);
    EXPECT_EQ(d.labelMode, l.mode) << l.bits << " " << l.qualifier;
  }

  // An area of more than 256 bytes is no text; the walk stops after 100 blocks, keeping the
  // bytes from the hundredth on.
  std::vector<uint8_t> many(2 * 150, 0);
  // Each block is one word, its length 1 and then its own number as the type, so the kept bytes
  // tell where the walk stopped.
  for (size_t i = 0; i < many.size(); i += 2) many[i] = 1, many[i + 1] = static_cast<uint8_t>(i / 2);
  r = V8Record(1, many);
  d.ParseV8(kKindV8_2d, ByteSpan{r.data(), r.size()}, nullptr);
  EXPECT_EQ(d.v8TextLength, 0);
  EXPECT_EQ(d.v8Text[0], 0);
  // 150 blocks were 300 bytes, over the limit of 256. The first 120 of them are 240 bytes and fit,
  // yet are still more than the 100 the walk visits.
  many.resize(2 * 120);
  r = V8Record(1, many);
  d.ParseV8(kKindV8_2d, ByteSpan{r.data(), r.size()}, nullptr);
  EXPECT_EQ(d.v8TextLength, 240);
  EXPECT_EQ(static_cast<uint8_t>(d.v8Text[1]), 99) << "the hundredth block";

  // The record's length bounds the points: a count of 5 with room for 2.
  r = V8Record(2, {});
  // The low byte of this long comes first, so its fourth byte is the count.
  r[dimension_v8::kCountKind + 3] = 5;
  d.ParseV8(kKindV8_2d, ByteSpan{r.data(), r.size()}, nullptr);
  EXPECT_EQ(d.pointCount, 2);
  // ... and so does the length it states, when shorter than what is handed over.
  const uint32_t short_length = static_cast<uint32_t>((dimension_v8::kFirstPoint + 48) / 2);
  // The stated length now ends after one point, although the bytes of two are handed over.
  std::memcpy(&r[dimension_v8::kLength], &short_length, 4);
  d.ParseV8(kKindV8_2d, ByteSpan{r.data(), r.size()}, nullptr);
  EXPECT_EQ(d.pointCount, 1);
  EXPECT_FALSE(d.DecodePoint(1, &p));
  // Parse hands kinds 12 and 13 to the V8 decoder.
  r = V8Record(2, {});
  // An ElementView counts 16-bit words, hence the halved size. elementWords is null afterwards, so
  // code that reads element words through it must not run on a V8 record.
  d.Parse(kKindV8_3d, ElementView{reinterpret_cast<const uint16_t*>(r.data()),
                                  static_cast<int>(r.size() / 2)},
          nullptr);
  EXPECT_EQ(d.pointCount, 2);
  EXPECT_EQ(d.elementWords, nullptr);
}

TEST_F(DimensionDecode, DisplayOverrideIsKeptUntilTheNextParse) {
  std::vector<uint16_t> e = ElementWords(Dimension(2));
  DimensionElement d(0);
  Decode(d, e);
  DisplayParams params;
  params.Flags = display_flag::kSymbologyOverride;
  params.SymbologyWord = 0x0C00;
  d.SetDisplayOverride(&params);
  EXPECT_EQ(d.hasDisplayOverride, 1);
  EXPECT_EQ(d.displayOverride.SymbologyWord, 0x0C00u);
  d.SetDisplayOverride(nullptr);
  EXPECT_EQ(d.hasDisplayOverride, 0);
  d.SetDisplayOverride(&params);
  // An override has to be set after the parse of the element it is meant for; set before, it is
  // lost.
  Decode(d, e);
  EXPECT_EQ(d.hasDisplayOverride, 0) << "each element starts without one";
}

TEST_F(DimensionDecode, ShortAndEmptyElementsDecodeToZeros) {
  std::vector<uint16_t> e = ElementWords(Dimension(2));
  e.resize(30);
  // The length word is lowered with the vector, 30 - 2 = 28, so the element is short but agrees
  // with itself.
  e[1] = 28;
  DimensionElement d(0);
  Decode(d, e);
  // The count word still says 2, but the points start beyond word 30, so none fits. The text width
  // lies before the cut and is still read.
  EXPECT_EQ(d.pointCount, 0);
  EXPECT_EQ(d.associationId, 0);
  EXPECT_EQ(d.textWidth, 4);
  d.Parse(kKindDgn2d, ElementView{}, nullptr);
  EXPECT_EQ(d.pointCount, 0);
  EXPECT_EQ(d.FindTextArea(), -1);
  d.ParseV8(kKindV8_2d, ByteSpan{}, nullptr);
  EXPECT_EQ(d.pointCount, 0);
  EXPECT_EQ(d.FindTextArea(), -1);
}

TEST_F(DimensionDecode, V8RecordsAnswerTheGettersFromTheirDecodedFields) {
  // Points at x 0, 10, 20 (y -5, offset 7), each flagged associated and without extension line.
  std::vector<uint8_t> r = V8Record(3, {});
  DimensionElement d(0);
  d.ParseV8(kKindV8_2d, ByteSpan{r.data(), r.size()}, nullptr);
  EXPECT_EQ(d.GetPointCount(), 3);
  EXPECT_EQ(d.GetAlignment(), 0);
  EXPECT_EQ(d.GetPrimaryAccuracy(), 122) << "the mapped accuracy, decimal";
  EXPECT_EQ(d.GetWitnessDisplay(), 0);
  std::vector<double> values;
  // There is one length per point, while the text offsets leave out the first point, hence 3 here
  // and 2 below.
  EXPECT_EQ(d.GetWitnessLengths(&values), 3);
  EXPECT_EQ(values, (std::vector<double>{7, 7, 7}));
  EXPECT_EQ(d.GetTextOffsets(&values), 2);
  std::vector<Point3d> points;
  // In a word-based element an association flag whose key is not found makes this call return a
  // code and stop at that point. Here the flagged points come back as stored.
  EXPECT_EQ(d.GetVertices(&points), 3) << "a V8 record's points are not resolved";
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[2].x, 20);
  EXPECT_EQ(points[2].y, -5);
}

}  // namespace
}  // namespace krt
