/*
 * Checks how cells and complex chains are laid out word by word: level masks, fill linkages,
 * library and placed cell headers, and the nesting markers. Most tests open an empty design, build
 * a chain and compare its words with values worked out by hand. Components are built while the
 * engine's PendingComplexBit is set, and their lengths are added to word 18 of the header; the
 * nesting pass relies on that sum to find where a complex element ends. Further tests run the
 * nesting pass and the text and point readers over designs from the test data.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/cell_placement.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/linkages.h"
#include "engine/core/radix50.h"
#include "engine/elements/cell_builders.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/elements/line_builders.h"
#include "engine/geometry/element_words.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"
#include "tests/elements/builder_fixture.h"
#include "tests/support/test_files.h"

namespace krt::test {
namespace {

// Radix-50 packs three characters into a word, so callers pad a name to its full field: "DOOR  "
// gives two words.
std::vector<uint16_t> Radix50(const std::string& text) {
  std::vector<uint16_t> w;
  EncodeRadix50(text, w);
  return w;
}

class CellBuilders : public BuilderTest {
 protected:
  // A library cell "door" with one line component (0,0)-(100,0).
  void LibraryCell(ElementChain* c) {
    // Writable arrays, not literals: the header writer turns the name and description into
    // capitals in place.
    char name[] = "door", description[] = "front door";
    ASSERT_EQ(CreateLibraryCellHeader(kInstance, name, description, nullptr, c), 0);
    ElementChain* link = AppendChainLink(c);
    ASSERT_NE(link, nullptr);
    ElementAttributes a = Active();
    // Colour and level differ from the active 3 and 1, so a test can tell whether placement kept
    // the component's own values or replaced them.
    a.Colour = 9;
    a.Level = 7;
    // Engine-wide state that marks the elements built while it is set as components. It goes back
    // to 0 after the line so that later elements are not marked too.
    Engine().elements.PendingComplexBit = kComplexBit;
    if (ChainFileKind(*c) == kKindDgn3d)
      ASSERT_EQ(BuildLine3d(kInstance, {0, 0, 0}, {100, 0, 0}, BufferWords(link), a), 0);
    else
      ASSERT_EQ(BuildLine2d(kInstance, {0, 0, 0}, {100, 0, 0}, BufferWords(link), a), 0);
    Engine().elements.PendingComplexBit = 0;
    uint16_t* h = LinkElement(c);
    // Word 1 of an element leaves out its first two words, hence the 2 added to get the full
    // length of the line.
    h[18] = static_cast<uint16_t>(h[18] + LinkElement(link)[1] + 2);
  }
  // With scale 2, the library line of length 100 is 200 long once placed.
  ElementAttributes Placement() {
    ElementAttributes a = Active();
    a.XScale = a.YScale = a.ZScale = 2;
    return a;
  }
};

// Level n is bit (n - 1) % 16 of word (n - 1) / 16: level 17 is bit 0 of word 1 and level 64 is
// the top bit of word 3.
TEST_F(CellBuilders, LevelMaskBits) {
  uint16_t mask[4] = {};
  SetLevelMaskBit(17, mask);
  EXPECT_EQ(mask[1], 0x0001);
  SetLevelMaskBit(64, mask);
  EXPECT_EQ(mask[3], 0x8000);
  SetLevelMaskBit(1, mask);
  EXPECT_EQ(mask[0], 0x0001);
  // Levels outside 0 to 64 change nothing, so the bits for 1 and 64 are still the ones set.
  SetLevelMaskBit(65, mask);
  SetLevelMaskBit(-3, mask);
  EXPECT_EQ(mask[0] | mask[1] | mask[2] | mask[3], 0x8001);
  // Level 0 is no level but a request to clear the whole mask.
  SetLevelMaskBit(0, mask);
  EXPECT_EQ(mask[0] | mask[1] | mask[2] | mask[3], 0);
  SetScratchLevelMaskBit(33);
  EXPECT_EQ(ScratchLevelMask()[2], 0x0001);
}

TEST_F(CellBuilders, FillColourLinkagesOfClosedElementsOnly) {
  ASSERT_TRUE(OpenDesign(false, "fill.dgn"));
  const Point3d square[5] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
  ElementAttributes a = Active();
  // The element starts at word 1 of its buffer, after the word that holds the nesting marker;
  // hence the + 1 in the calls below.
  uint16_t plain[800] = {}, filled[800] = {};
  ASSERT_EQ(BuildVertexElement2d(kInstance, element_type::kShape << 8, square, 5, plain, a), 0);
  // The whole buffer is kept, so that a linkage written behind the element would show as well.
  std::vector<uint16_t> before(plain, plain + 800);
  EXPECT_EQ(SetFillColorLinkage(plain + 1, 12), kNoFillLinkage);
  EXPECT_EQ(std::vector<uint16_t>(plain, plain + 800), before);

  // With Fill set, the builder adds a fill linkage. SetFillColorLinkage changes the colour in an
  // existing linkage and does not create one, as the plain shape showed.
  a.Fill = 1;
  a.Colour = 4;
  ASSERT_EQ(BuildVertexElement2d(kInstance, element_type::kShape << 8, square, 5, filled, a), 0);
  int found = 0, colour = 0;
  GetFillColorLinkage(filled + 1, &found, &colour);
  ASSERT_EQ(found, 1);
  EXPECT_EQ(SetFillColorLinkage(filled + 1, 12), 0);
  GetFillColorLinkage(filled + 1, &found, &colour);
  EXPECT_EQ(colour, 12);

  // A line string with the same words is not a closed element: left alone.
  filled[1] = static_cast<uint16_t>((filled[1] & 0x80FF) | element_type::kLineString << 8);
  EXPECT_EQ(SetFillColorLinkage(filled + 1, 2), kNoFillLinkage);
  GetFillColorLinkage(filled + 1, &found, &colour);
  EXPECT_EQ(colour, 12);
}

TEST_F(CellBuilders, LibraryCellHeaderFromNameAndDescription) {
  ASSERT_TRUE(OpenDesign(false, "library.dgn"));
  uint16_t e[64];
  // A recognisable filler tells words the writer sets to 0 from words it does not touch.
  std::fill_n(e, 64, uint16_t{0xABCD});
  char name[] = "door", description[] = "front door";
  ASSERT_EQ(WriteLibraryCellHeader(kInstance, name, description, nullptr, e), 0);
  EXPECT_STREQ(name, "DOOR");
  EXPECT_STREQ(description, "FRONT DOOR");
  EXPECT_EQ(e[0], 0x0100);
  // 35 words in all, the last nine being the description in words 26 to 34.
  EXPECT_EQ(e[1], 33);
  for (int w = 2; w < 12; ++w) EXPECT_EQ(e[w], 0) << w;
  EXPECT_EQ(e[12], 0xFFFF);
  EXPECT_EQ(e[13], 0xFFFF);
  // Counted from word 16, this gives word 35, the end of the element: there is no linkage.
  EXPECT_EQ(e[15], 19);
  std::vector<uint16_t> n = Radix50("DOOR  ");
  EXPECT_EQ(e[16], n[0]);
  EXPECT_EQ(e[17], n[1]);
  EXPECT_EQ(e[18], 0);
  EXPECT_EQ(e[19], 0x0200);
  EXPECT_EQ(e[20], EncodeSymbology(3, 2, 1));
  EXPECT_EQ(e[21], 0);
  EXPECT_EQ(e[22], 0xABCD);  // the level mask is the caller's
  std::vector<uint16_t> d = Radix50("FRONT DOOR");
  // The description field is nine words, room for 27 characters; the ten given leave the rest 0.
  d.resize(9, 0);
  EXPECT_EQ(std::vector<uint16_t>(e + 26, e + 35), d);
}

TEST_F(CellBuilders, PlacedCellCarriesThePlacement2d) {
  ASSERT_TRUE(OpenDesign(false, "place.dgn"));
  ElementChain c;
  LibraryCell(&c);
  // Kept beforehand, because placement rewrites the chain in place.
  std::vector<uint16_t> library = Words(c);
  double angle = 90;
  ASSERT_EQ(InstantiateLibraryCell(kInstance, &c, {1000.7, 500.2, 0}, &angle, 1, Placement(), 0),
            0);
  std::vector<uint16_t> h = Words(c);
  ASSERT_EQ(h.size(), 46u);
  EXPECT_EQ(h[0], 0x0200);
  // 16 + 30 = 46, the size of the header, so no linkage follows.
  EXPECT_EQ(h[15], 30);
  EXPECT_EQ(h[21], 1);
  // The header grows by 11 words, from 35 to 46, and the length in word 18 grows with it.
  EXPECT_EQ(h[18], library[18] + 11);
  EXPECT_EQ(h[19], library[16]);
  EXPECT_EQ(h[20], library[17]);
  EXPECT_EQ(h[16], library[19]);
  EXPECT_EQ(h[17], EncodeSymbology(3, 2, 1));
  // Bit 0 of the first word is level 1, the level the line is moved to.
  EXPECT_EQ(std::vector<uint16_t>(h.begin() + 22, h.begin() + 26),
            (std::vector<uint16_t>{1, 0, 0, 0}));
  // Library range words 2-11 are 0: stored sign-flipped, they read as the smallest long.
  for (int w = 26; w < 34; w += 2) EXPECT_EQ(Long(h, w), -2147483647 - 1) << w;
  // Scale 1 is stored as 2^31 / 10000, so scale 2 is 429496.7, cut to 429496. Turned by 90 degrees
  // the cosines are 0 and the sines carry the scale, with opposite signs.
  const int32_t matrix[4] = {0, -429496, 429496, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Long(h, 34 + 2 * i), matrix[i]) << i;
  EXPECT_EQ(Long(h, 42), 1000);
  EXPECT_EQ(Long(h, 44), 500);

  std::vector<uint16_t> line = Words(c, 1);
  // The far end (100, 0) is doubled to (200, 0), turned to (0, 200) and moved by the origin to
  // (1000, 700).
  EXPECT_EQ(Long(line, 18), 1000);
  EXPECT_EQ(Long(line, 20), 500);
  EXPECT_EQ(Long(line, 22), 1000);
  EXPECT_EQ(Long(line, 24), 700);
  // Level mode 1 gives the component the active values: colour 9 becomes 3 and level 7 becomes 1.
  EXPECT_EQ(line[17], EncodeSymbology(3, 2, 1));
  EXPECT_EQ(ElementLevel(line[0]), 1);
  EXPECT_TRUE(IsComplexComponent(line[0]));
  // With a single component, the range of the cell is the range of that line.
  for (int w = 2; w < 12; ++w) EXPECT_EQ(h[static_cast<size_t>(w)], line[static_cast<size_t>(w)]) << w;
}

TEST_F(CellBuilders, PlacedCellCarriesThePlacement3d) {
  ASSERT_TRUE(OpenDesign(true, "place3d.dgn"));
  ElementChain c;
  LibraryCell(&c);
  ASSERT_EQ(ChainFileKind(c), kKindDgn3d);
  ElementAttributes a = Placement();
  // No angle is passed in this call, so the turn comes from the attributes.
  a.ZAngle = 90;
  ASSERT_EQ(InstantiateLibraryCell(kInstance, &c, {1000, 500, 30}, nullptr, 0, a, 0), 0);
  std::vector<uint16_t> h = Words(c);
  ASSERT_EQ(h.size(), 62u);
  EXPECT_EQ(h[15], 46);
  const int32_t matrix[9] = {0, -429496, 0, 429496, 0, 0, 0, 0, 429496};
  // One unit of tolerance, since the sine and cosine of 90 degrees are not exact in floating
  // point.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(Long(h, 38 + 2 * i), matrix[i], 1) << i;
  EXPECT_EQ(Long(h, 56), 1000);
  EXPECT_EQ(Long(h, 58), 500);
  EXPECT_EQ(Long(h, 60), 30);
  // Level mode 0 keeps the component's own symbology and level.
  std::vector<uint16_t> line = Words(c, 1);
  EXPECT_EQ(line[17] >> 8, 9);
  EXPECT_EQ(ElementLevel(line[0]), 7);
  // A 3D line has six coordinates from word 18 on, so its second point starts at word 24.
  EXPECT_EQ(Long(line, 24), 1000);
  EXPECT_EQ(Long(line, 26), 700);
  EXPECT_EQ(Long(line, 28), 30);

  // A chain without a header is refused with -1.
  ElementChain empty;
  SetChainFileKind(empty, kKindDgn3d);
  EXPECT_EQ(InstantiateLibraryCell(kInstance, &empty, {}, nullptr, 0, a, 0), -1);
}

// Each line string starts on the last vertex of the one before, so the 250 points become 101, 101
// and 50 vertices: 101 + 100 + 49 new ones.
TEST_F(CellBuilders, ComplexChainsSplitIntoLineStrings) {
  ASSERT_TRUE(OpenDesign(false, "complex.dgn"));
  std::vector<Point3d> p(250);
  for (int i = 0; i < 250; ++i) p[static_cast<size_t>(i)] = {i * 10.0, (i % 7) * 3.0, 0};
  ElementChain c;
  ASSERT_EQ(CreateComplexChainOrShape(kInstance, element_type::kChainHeader, nullptr, &c, p.data(), 250), 0);
  ASSERT_EQ(c.Count, 4);
  std::vector<uint16_t> h = Words(c);
  // 20 words of header and an empty linkage block of 4.
  EXPECT_EQ(h.size(), 24u);
  EXPECT_EQ(h[0], (12 << 8) | 1);
  EXPECT_EQ(h[16], 0x4A00);  // 0x4200 and the linkage bit of the empty block
  EXPECT_EQ(h[19], 3);
  int sum = 0;
  const int vertices[3] = {101, 101, 50};
  for (int i = 1; i <= 3; ++i) {
    std::vector<uint16_t> s = Words(c, i);
    EXPECT_EQ(s[18], vertices[i - 1]);
    // Type 4, the component bit and level 1.
    EXPECT_EQ(s[0], (4 << 8) | 0x80 | 1);
    sum += static_cast<int>(s.size());
  }
  // Word 18 counts what follows it: word 19, the four linkage words and the line strings.
  EXPECT_EQ(h[18], 1 + 4 + sum);
  // The builder must leave the pending bit cleared, or the next simple element would be marked as
  // a component.
  EXPECT_EQ(Engine().elements.PendingComplexBit, 0);
  // The header's range spans the components: x up to 249 * 10 and y up to 6 * 3.
  EXPECT_EQ(RangeValue(h, 2), 0);
  EXPECT_EQ(RangeValue(h, 8), 2490);
  EXPECT_EQ(RangeValue(h, 10), 18);

  // A shape must close.
  std::vector<Point3d> shape = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0.001, 0, 0}};
  ElementChain s;
  // The ends are compared before they are cut to whole units: 0.001 and 0 would be stored alike,
  // yet the shape is refused and the chain stays empty.
  EXPECT_EQ(CreateComplexChainOrShape(kInstance, element_type::kComplexShape, nullptr, &s, shape.data(), 4),
            kShapeNotClosed);
  EXPECT_EQ(s.Count, 0);
  shape[3].x = 0;
  EXPECT_EQ(CreateComplexChainOrShape(kInstance, element_type::kComplexShape, nullptr, &s, shape.data(), 4),
            0);
  EXPECT_EQ(s.Count, 2);
  EXPECT_EQ(ComputeNestingMarkers(&s, nullptr), 0);
  // The last element of a complex chain carries the marker -1.
  EXPECT_EQ(static_cast<int16_t>(BufferWords(ChainLink(&s, 1))[0]), -1);
}

TEST_F(CellBuilders, EmptyComplexHeaderAndConvertedCellHeader) {
  ASSERT_TRUE(OpenDesign(false, "headers.dgn"));
  ElementChain c;
  ASSERT_EQ(CreateComplexHeader(kInstance, element_type::kComplexShape, nullptr, &c), 0);
  std::vector<uint16_t> h = Words(c);
  ASSERT_EQ(h.size(), 24u);
  EXPECT_EQ(h[18], 5);  // 1 and the empty linkage block
  EXPECT_EQ(h[19], 0);
  // With the sign bit flipped back, the low bounds are the largest long and the high bounds the
  // smallest. That is an empty range, which the first merged range replaces.
  for (int w = 2; w < 8; ++w) EXPECT_EQ(h[static_cast<size_t>(w)], 0xFFFF) << w;
  for (int w = 8; w < 14; ++w) EXPECT_EQ(h[static_cast<size_t>(w)], 0x0000) << w;

  ElementAttributes r = Active();
  std::strcpy(r.CellName.data(), "win");
  r.Range = {-10, -20, -30, 10, 20, 30};
  r.XScale = r.YScale = r.ZScale = 1;
  r.Origin = {5, 6, 7};
  r.CellLevelMask = {1, 2, 3, 4};
  r.LinkageWordCount = 4;
  r.LinkageWords[0] = 0x1003;
  r.LinkageWords[1] = 0x0001;
  uint16_t e[800] = {};
  ASSERT_EQ(BuildCellHeaderFromV8(kInstance, r, e), 0);
  EXPECT_EQ(e[0], 0x0200);
  EXPECT_EQ(e[1], 64);  // 60 and the record's four linkage words
  // 16 + 46 = 62, the word where the linkage starts.
  EXPECT_EQ(e[15], 46);
  EXPECT_EQ(e[18], 47);  // 43 and the linkage words, as the nesting pass counts them
  EXPECT_EQ(e[12], 0xFFFF);
  EXPECT_EQ(e[13], 0xFFFF);
  EXPECT_EQ(GetElementRangeValue(e, 2), -10);
  std::vector<uint16_t> n = Radix50("WIN   ");
  EXPECT_EQ(e[19], n[0]);
  EXPECT_EQ(e[20], n[1]);
  EXPECT_EQ(e[22], 1);
  EXPECT_EQ(e[25], 4);
  // Nine matrix values of two words each start at word 38. The diagonal, at 38, 46 and 54, holds
  // scale 1 as 214748.
  EXPECT_EQ(GetElementLong(e, 38), 214748);
  EXPECT_EQ(GetElementLong(e, 46), 214748);
  EXPECT_EQ(GetElementLong(e, 54), 214748);
  EXPECT_EQ(GetElementLong(e, 56), 5);
  EXPECT_EQ(GetElementLong(e, 60), 7);
  EXPECT_EQ(e[62], 0x1003);
}

// Follows the marker in word 0 of each buffer as a cell grows. The pass takes the length in word
// 18 of the header and walks the links until it is used up: -1 marks the closing element, 1 the
// ones before it inside the cell.
TEST_F(CellBuilders, NestingMarkers) {
  ASSERT_TRUE(OpenDesign(true, "nesting.dgn"));
  ElementAttributes r = Active();
  r.XScale = r.YScale = r.ZScale = 1;
  ElementChain c;
  ElementChain* head = AppendChainLink(&c);
  ASSERT_EQ(BuildCellHeaderFromV8(kInstance, r, LinkElement(head)), 0);
  EXPECT_EQ(LinkElement(head)[1], 60);
  EXPECT_EQ(LinkElement(head)[18], kV8CellHeaderLength);
  // Alone, the header is complete.
  EXPECT_EQ(ComputeNestingMarkers(&c, nullptr), 0);
  EXPECT_EQ(static_cast<int16_t>(BufferWords(&c)[0]), -1);
  for (int i = 0; i < 2; ++i) {
    ElementChain* link = AppendChainLink(&c);
    Engine().elements.PendingComplexBit = kComplexBit;
    ASSERT_EQ(BuildLine3d(kInstance, {0, 0, 0}, {10.0 * i, 5, 0}, BufferWords(link), r), 0);
    Engine().elements.PendingComplexBit = 0;
    // Without this sum the header would announce fewer words than the chain holds.
    LinkElement(head)[18] = static_cast<uint16_t>(LinkElement(head)[18] + LinkElement(link)[1] + 2);
  }
  ASSERT_EQ(ComputeNestingMarkers(&c, nullptr), 0);
  int16_t markers[3];
  for (int i = 0; i < 3; ++i) markers[i] = static_cast<int16_t>(BufferWords(ChainLink(&c, i))[0]);
  EXPECT_EQ(markers[0], 1);
  EXPECT_EQ(markers[1], 1);
  EXPECT_EQ(markers[2], -1);
  // A header that announces more than the chain holds.
  LinkElement(head)[18] = static_cast<uint16_t>(LinkElement(head)[18] + 5);
  EXPECT_EQ(ComputeNestingMarkers(&c, nullptr), kComplexIncomplete);

  ElementChain line;
  AppendChainLink(&line);
  ASSERT_EQ(BuildLine3d(kInstance, {0, 0, 0}, {1, 1, 1}, BufferWords(&line), r), 0);
  // A stale marker has to be overwritten: a simple element gets 0, not -1.
  BufferWords(&line)[0] = 9;
  EXPECT_EQ(ComputeNestingMarkers(&line, nullptr), 0);
  EXPECT_EQ(BufferWords(&line)[0], 0);
}

// Every cell and complex chain or shape of a real design lays out whole, ending on -1.
TEST_F(CellBuilders, NestingOfRealDesigns) {
  for (const char* name : {"dgn-v7/samp15.dgn", "dgn-v7/samp7.dgn"}) {
    SCOPED_TRACE(name);
    KRT_REQUIRE_TESTDATA(path, name);
    FileBlock* r = OpenRealDesign(path);
    ASSERT_NE(r, nullptr);
    int complex = 0;
    EachChain(r, [&](ElementChain& c) {
      // The return below leaves just this visit; EachChain goes on with the next chain.
      int type = ElementType(LinkElement(&c)[0]);
      if (type != 2 && type != 12 && type != 14) return;
      EXPECT_EQ(ComputeNestingMarkers(&c, nullptr), 0) << c.WordPosition;
      EXPECT_EQ(static_cast<int16_t>(BufferWords(ChainLink(&c, c.Count - 1))[0]), -1);
      ++complex;
    });
    // Guards against a pass in which hardly any chain was checked.
    EXPECT_GT(complex, 10);
  }
}

}  // namespace
}  // namespace krt::test

namespace krt::test {
namespace {

TEST_F(CellBuilders, TextInformationAndChainPoints) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/out.dgn");
  FileBlock* r = OpenRealDesign(path);
  ASSERT_NE(r, nullptr);
  r->Kind = kKindDgn3d;  // as an instance's open finds it in the header
  ElementAttributes a;
  // A value that must not survive, to show that the call really sets the font.
  a.Font = 99;
  ASSERT_EQ(GetTextElementInfo(0, r, 1187, &a), 0);
  const uint16_t* e = ReadElementAtWord(1187, r);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(a.Type, 17);
  EXPECT_EQ(a.Level, ElementLevel(e[0]));
  EXPECT_EQ(a.Colour, e[17] >> 8);
  EXPECT_EQ(a.XScale, 1.0);
  EXPECT_EQ(a.NodeNumber, 0);
  EXPECT_EQ(a.TextHeight, a.TextWidth);  // the element stores one multiplier twice
  EXPECT_NE(a.Font, 99);

  ASSERT_TRUE(OpenDesign(false, "points.dgn"));
  std::vector<Point3d> p = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
  ElementChain c;
  ASSERT_EQ(CreateComplexChainOrShape(kInstance, element_type::kChainHeader, nullptr, &c, p.data(), 3), 0);
  PointList points(8);
  // A point already in the list. The count of 3 below shows that GetChainPoints replaces the
  // contents rather than adding to them.
  points.AppendXYZ(1, 2, 3);
  GetChainPoints(kInstance, &c, &points);
  // The header contributes no point; the three come from the line string.
  ASSERT_EQ(points.count(), 3);
  EXPECT_EQ(points[2].x, 10);
  EXPECT_EQ(points[2].y, 10);
}

}  // namespace
}  // namespace krt::test
