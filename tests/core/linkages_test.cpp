/*
 * Checks the decoding of linkages, the attribute records that follow an element's body. The lowest
 * calls walk a bare run of words; the fill, pattern and line-style readers take a whole element
 * and find that run themselves through its properties and attribute index. Tests build linkages by
 * hand, wrap them in an element with ElementWith, and compare the decoded fields, including
 * malformed lengths and misleading headers. The last test walks real files to show that the
 * readers cope with elements they were not built for.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/linkages.h"
#include "engine/geometry/field_codecs.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::DesignBuilder;
using test::ElementSpec;

// The low byte of the first word counts the words after it, so 0x1007 is 7 + 1 = 8 words. The
// 0x1000 bit says that word 1 holds an id, here 65; the colour, 12, is in word 4.
const std::vector<uint16_t> kFill = {0x1007, 65, 0x0802, 1, 12, 0, 0, 0};
// Without the 0x1000 bit there is no length or id to read: the linkage is a fixed four words, and
// the searches below find it under id 1.
const std::vector<uint16_t> kDatabase = {0x0012, 0x0034, 0x0056, 0x0078};

// The words of one element carrying the given linkages (a shape's worth of body).
std::vector<uint16_t> ElementWith(std::vector<uint16_t> linkages, uint16_t properties = 0) {
  DesignBuilder b;
  ElementSpec s;
  s.type = 6;
  s.body.assign(10, 0);
  s.linkages = std::move(linkages);
  s.properties = properties;
  int at = b.Element(s);
  // Copies from the element's first word to the end, so the result stays valid after the builder
  // is gone and ends where the element ends.
  return {b.Words().begin() + at, b.Words().end()};
}

std::vector<uint16_t> Join(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Linkages, FindAndCountInAnArea) {
  std::vector<uint16_t> area = Join({kFill, kDatabase});
  int offset = -1, length = -1, id = 0;
  // The third argument picks which linkage to locate while the total is returned. The second one
  // starts at word 8, behind the eight fill words.
  EXPECT_EQ(CountLinkages(area.data(), 12, 2, &offset, &length), 2);
  EXPECT_EQ(offset, 8);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(FindLinkage(area.data(), 12, 1, 65, &offset, &length, &id), 1);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(id, 65);
  EXPECT_EQ(FindLinkage(area.data(), 12, 1, 1, &offset, &length, &id), 1);
  EXPECT_EQ(offset, 8);
  EXPECT_EQ(length, 4);
  // The third argument is the occurrence wanted and the fourth the id, where 0 matches any id. The
  // second linkage of any id exists, but a second one with id 65 does not.
  EXPECT_EQ(FindLinkage(area.data(), 12, 2, 0, &offset, &length, nullptr), 2);
  EXPECT_EQ(FindLinkage(area.data(), 12, 2, 65, &offset, &length, nullptr), 0);
  // The previous search left 8 here, so 0 shows that a failed search resets the offset.
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(FindLinkage(area.data(), 3, 1, 0, &offset, &length, nullptr), 0);

  // This one is 5 + 1 = 6 words long and fits the area exactly, but is not a multiple of four
  // words. It is reported as malformed with -1, which differs from 0 for not found.
  std::vector<uint16_t> bad = {0x1005, 7, 0, 0, 0, 0};
  EXPECT_EQ(CountLinkages(bad.data(), 6, 1, nullptr, nullptr), -1);
  EXPECT_EQ(FindLinkage(bad.data(), 6, 1, 0, &offset, &length, nullptr), -1);
  // A linkage longer than the area ends the walk, never read past.
  std::vector<uint16_t> overlong = Join({kDatabase, {0x10FF, 99, 0, 0}});
  EXPECT_EQ(CountLinkages(overlong.data(), 8, 0, nullptr, nullptr), 1);
}

TEST(Linkages, FillColourOfAnElement) {
  int found = -1, colour = -1;
  std::vector<uint16_t> e = ElementWith(Join({kDatabase, kFill}));
  EXPECT_EQ(GetFillColorLinkage(e.data(), &found, &colour), 1);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(colour, 12);

  std::vector<uint16_t> wide = kFill;
  // A colour above 255 is not usable: the call still returns 1 because the linkage is present, but
  // found stays 0. Callers must test found before using the colour.
  wide[4] = 300;
  e = ElementWith(wide);
  EXPECT_EQ(GetFillColorLinkage(e.data(), &found, &colour), 1);
  EXPECT_EQ(found, 0);
  std::vector<uint16_t> minus_one = kFill;
  // The colour word is signed, so 0xFFFF is read as -1 and accepted.
  minus_one[4] = 0xFFFF;
  e = ElementWith(minus_one);
  EXPECT_EQ(GetFillColorLinkage(e.data(), &found, &colour), 1);
  EXPECT_EQ(colour, -1);

  // Without the linkage bit the words behind the body mean nothing.
  e = ElementWith(kFill);
  e[element_word::kProperties] &= static_cast<uint16_t>(~kPropertyHasLinkages);
  EXPECT_EQ(GetFillColorLinkage(e.data(), &found, &colour), 0);
  EXPECT_EQ(found, 0);
}

// Builds a pattern linkage of 16 words for one set or 36 for two. Doubles take four words each, so
// one set puts spacing and angle at words 4 and 8 and the symbology at 12. Two sets fill words 4
// to 19 with doubles and move the symbology to word 20.
std::vector<uint16_t> Pattern(bool two_sets) {
  std::vector<uint16_t> l(two_sets ? 36 : 16, 0);
  l[0] = static_cast<uint16_t>(0x1000 | (two_sets ? 35 : 15));
  l[1] = kPatternUserId;
  SetElementDouble(l.data(), 4, 250.0);
  SetElementDouble(l.data(), 8, 0.5);
  // Colour sits in the high byte, weight from bit 3 and style in the low three bits. This must
  // come before the two-set branch, whose double at word 12 overwrites it.
  l[12] = static_cast<uint16_t>(7 << 8 | 2 << 3 | 1);
  if (two_sets) {
    SetElementDouble(l.data(), 12, 125.0);
    SetElementDouble(l.data(), 16, 1.0);
    l[20] = static_cast<uint16_t>(9 << 8 | 3 << 3 | 4);
  }
  return l;
}

TEST(Linkages, PatternWithOneAndTwoSets) {
  LinkageFillPattern p;
  std::vector<uint16_t> e = ElementWith(Pattern(false));
  // The return value speaks for the fill alone; whether a pattern was found is told by
  // pattern_sets.
  EXPECT_EQ(GetPatternAndFillLinkage(e.data(), &p), 0) << "no fill linkage";
  EXPECT_EQ(p.pattern_sets, 1);
  EXPECT_EQ(p.spacing1, 250.0);
  // Angles are stored in radians and handed out in degrees.
  EXPECT_NEAR(p.angle1, 0.5 * kDegreesPerRadian, 1e-12);
  EXPECT_EQ(p.colour, 7);
  EXPECT_EQ(p.weight, 2);
  EXPECT_EQ(p.style, 1);

  e = ElementWith(Join({Pattern(true), kFill}));
  EXPECT_EQ(GetPatternAndFillLinkage(e.data(), &p), 1);
  EXPECT_EQ(p.pattern_sets, 2);
  EXPECT_EQ(p.spacing2, 125.0);
  EXPECT_NEAR(p.angle2, kDegreesPerRadian, 1e-12);
  EXPECT_EQ(p.colour, 9);
  EXPECT_EQ(p.weight, 3);
  EXPECT_EQ(p.style, 4);
  EXPECT_EQ(p.fill_found, 1);
  EXPECT_EQ(p.fill_colour, 12);

  const uint16_t* area;
  int area_length;
  ASSERT_TRUE(ElementLinkageArea(e.data(), &area, &area_length));
  // 36 pattern words plus 8 fill words.
  EXPECT_EQ(area_length, 44);
  LinkageFillPattern bare;
  EXPECT_EQ(GetPatternAndFillFromWords(area, area_length, &bare), 1);
  EXPECT_EQ(bare.pattern_sets, 2);
}

TEST(Linkages, LineStyleModifiers) {
  // Values low word first: scale 500 (x 6 / 1000 = 3), angle 45 degrees.
  std::vector<uint16_t> l = {0x1007, 0x80D4, 0x09, 500, 0, 0, 0, 0};
  uint32_t angle = 45 * 360000;
  // Angles are stored in 1/360000 degree. 45 degrees is 16200000, too large for 16 bits, so it is
  // split into 0x3140 and 0x00F7.
  l[5] = static_cast<uint16_t>(angle);
  l[6] = static_cast<uint16_t>(angle >> 16);
  LineStyleModifiers m;
  std::vector<uint16_t> e = ElementWith(l);
  EXPECT_EQ(GetLineStyleModifiers(e.data(), &m), 1);
  EXPECT_EQ(m.scale, 3.0);
  EXPECT_EQ(m.angle, 45.0);
  EXPECT_EQ(m.option04, 0);

  LineStyleModifiers only_angle;
  only_angle.scale = 77;
  // Values are packed in flag order with no gap for absent ones. Without the scale flag 0x01, the
  // angle moves from words 5 and 6 to words 3 and 4.
  l = {0x1007, 0x80D4, 0x08 | 0x04, static_cast<uint16_t>(angle), static_cast<uint16_t>(angle >> 16), 0, 0, 0};
  e = ElementWith(l);
  EXPECT_EQ(GetLineStyleModifiers(e.data(), &only_angle), 1);
  EXPECT_EQ(only_angle.angle, 45.0);
  EXPECT_EQ(only_angle.scale, 77) << "fields of flags not set stay as they were";
  EXPECT_EQ(only_angle.option04, 1);
  EXPECT_EQ(GetLineStyleModifiers(ElementWith(kFill).data(), &m), 0);
}

TEST(Linkages, AttributeIndexPastTheElementMeansNone) {
  std::vector<uint16_t> e = ElementWith(kFill);
  // The index points far behind the element's last word. It must be checked against the element's
  // length before it is followed.
  e[element_word::kAttributeIndex] = 5000;
  int found, colour;
  EXPECT_EQ(GetFillColorLinkage(e.data(), &found, &colour), 0);
}

TEST(Linkages, AnElementEndingBeforeItsPropertiesHasNone) {
  // Exactly the element's own words, so that a read of its missing properties word is caught.
  std::vector<uint16_t> e = {static_cast<uint16_t>(3 << 8 | 1), 14};
  // 14 words to follow plus the first two make 16.
  e.resize(16);
  const uint16_t* area = nullptr;
  int length = 0;
  EXPECT_FALSE(ElementLinkageArea(e.data(), &area, &length));
  int found = 0, colour = 0;
  EXPECT_EQ(GetFillColorLinkage(e.data(), &found, &colour), 0);
}

class LinkagesOfRealFiles : public test::EngineTest {};

TEST_F(LinkagesOfRealFiles, DecodeWithoutFault) {
  if (test::TestDataDir().empty()) GTEST_SKIP() << "shared test data absent";
  int fills = 0;
  for (const char* f : {"smalltest.dgn", "tag.dgn", "samp7.dgn", "samp15.dgn"}) {
    std::string path = test::TestDataFile(std::string("dgn-v7/") + f);
    // The open call is given a writable buffer, so the path is copied out of the string.
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    FileBlock* r = nullptr;
    ASSERT_LE(OpenFileAndGetRecord(1, name, kFileModeReadOnly, 0, 1, &r), kOpenNew);
    int position = kFirstElementWord, status = 0;
    while (const uint16_t* e = ReadElementAtWord(position, r, &status)) {
      if (status == kReadEndWord) break;
      LinkageFillPattern p;
      LineStyleModifiers m;
      int found = 0, colour = 0;
      GetPatternAndFillLinkage(e, &p);
      GetLineStyleModifiers(e, &m);
      GetFillColorLinkage(e, &found, &colour);
      const uint16_t* area;
      int length;
      // The count is ignored, as a real file may hold linkages that give -1; the walk just has to
      // stay inside the element.
      if (ElementLinkageArea(e, &area, &length)) CountLinkages(area, length, 1, nullptr, nullptr);
      fills += found;
      // Word 1 counts the words after the first two, so the next element starts e[1] + 2 words on.
      position += e[1] + 2;
    }
    CloseInstanceFiles(1, nullptr, -1);
  }
  EXPECT_GE(fills, 1) << "smalltest.dgn's filled shape carries colour 83";
}

}  // namespace
}  // namespace krt
