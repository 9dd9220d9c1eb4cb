/*
 * Builds resource files in memory, byte by byte, and checks how elements whose line style they
 * define are drawn. The helpers turn short lists of strokes, symbols and parts into binary
 * records. OpenWith attaches a resource file made of them and then opens a design whose style -1
 * carries the same name. The tests redraw the view and compare the inked pixels, or the traced
 * primitives, with positions worked out by hand. A test that opens a second design first closes
 * the old one and frees the resource files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/display/display_codes.h"
#include "engine/display/line_style_manager.h"
#include "engine/display/resource_file.h"
#include "engine/display/resource_line_styles.h"
#include "engine/geometry/field_codecs.h"
#include "tests/display/update_fixture.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/font_files.h"
#include "tests/support/primitive_trace.h"

namespace krt {
namespace {

using test::DesignBuilder;
using test::ElementSpec;
using test::HorizontalLine;
using test::LineString;
using test::RscImage;
using test::RscRecord;

// Writes the bits of the double as two 32-bit halves, low half first. The string must already
// reach at least to byte at + 8.
void PutDouble(std::string& bytes, size_t at, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  test::PutLe32(bytes, at, static_cast<uint32_t>(bits));
  test::PutLe32(bytes, at + 4, static_cast<uint32_t>(bits >> 32));
}

// One dash or gap of a line code. {10} is a dash of 10, since the flags default to kDash, and {10,
// 0} is a gap of 10.
struct Stroke {
  double length;
  int32_t flags = stroke_flag::kDash;
  double start_width = 0, end_width = 0;
};

// With count left at -1 the record states its real number of strokes. Any other value is written
// as given, so a test can claim eleven strokes while one is present.
RscRecord LineCode(int32_t id, const std::vector<Stroke>& strokes, int32_t count = -1) {
  std::string d(rsc::kLineCodeBytes, '\0');
  test::PutLe32(d, 204, static_cast<uint32_t>(count < 0 ? static_cast<int32_t>(strokes.size()) : count));
  for (size_t m = 0; m < strokes.size() && m < 10; ++m) {
    // Slot m starts at 208 + 48m: stroke 2 lies at 304 and its flags at 348. A tenth slot ends at
    // 688, hence the limit of the loop.
    const size_t at = 208 + 48 * m;
    PutDouble(d, at, strokes[m].length);
    PutDouble(d, at + 8, strokes[m].start_width);
    PutDouble(d, at + 16, strokes[m].end_width);
    test::PutLe32(d, at + 44, static_cast<uint32_t>(strokes[m].flags));
  }
  return {rsc::kLineCode, id, d};
}

// A symbol hung on one stroke, given by its index in the line code. Justification 0 puts it at the
// start of that stroke, and x and y shift it from there.
struct Symbol {
  int32_t symbol_id;
  int32_t stroke;
  int32_t justification = 0;
  double x = 0, y = 0;
};

RscRecord LinePoint(int32_t id, int32_t code, const std::vector<Symbol>& symbols) {
  std::string d(168 + 88 * symbols.size(), '\0');
  test::PutLe32(d, 156, static_cast<uint32_t>(code));
  test::PutLe32(d, 164, static_cast<uint32_t>(symbols.size()));
  for (size_t j = 0; j < symbols.size(); ++j) {
    const size_t at = 168 + 88 * j;
    test::PutLe32(d, at + 4, static_cast<uint32_t>(symbols[j].symbol_id));
    // The stroke index takes the low 16 bits and the justification the high 16, so stroke 2 with
    // justification 1 would be stored as 0x10002.
    test::PutLe32(d, at + 8, static_cast<uint32_t>(symbols[j].stroke | symbols[j].justification << 16));
    PutDouble(d, at + 16, symbols[j].x);
    PutDouble(d, at + 24, symbols[j].y);
  }
  return {rsc::kLinePoint, id, d};
}

// One line of a compound style. A positive offset lies to the left of the element's direction, and
// a part of type 0 and id 0 stands for the element's own line.
struct Part {
  uint32_t type;
  int32_t id;
  double offset;
};

RscRecord Compound(int32_t id, const std::vector<Part>& parts) {
  std::string d(176 + 56 * parts.size(), '\0');
  test::PutLe32(d, 172, static_cast<uint32_t>(parts.size()));
  for (size_t j = 0; j < parts.size(); ++j) {
    const size_t at = 176 + 56 * j;
    test::PutLe32(d, at, parts[j].type);
    test::PutLe32(d, at + 4, static_cast<uint32_t>(parts[j].id));
    PutDouble(d, at + 24, parts[j].offset);
  }
  return {rsc::kCompoundStyle, id, d};
}

// A 2D line element from (0, 0) to (0, length): the tick every symbol here draws.
std::vector<uint16_t> Tick(int32_t length) {
  std::vector<uint16_t> e(26, 0);
  // Type 3 goes in the high byte and level 1 in the low one. Word 1 counts the words after the
  // first two: 26 - 2 = 24.
  e[0] = 3 << 8 | 1;
  e[1] = 24;
  // Counts from word 16 to the attribute linkages: 16 + 10 = 26 is the end of the element, so it
  // has none.
  e[15] = 10;
  SetElementLong(e.data(), 24, length);
  return e;
}

RscRecord PointSymbol(int32_t id, double own_scale, const std::vector<uint16_t>& words,
                      int32_t byte_count = -1) {
  std::string d(328 + 2 * words.size(), '\0');
  PutDouble(d, 216, own_scale);
  // The count is in bytes: the 26 words of a tick give 52. An explicit byte_count can differ from
  // what the record holds.
  test::PutLe32(d, 324, static_cast<uint32_t>(byte_count < 0 ? static_cast<int32_t>(2 * words.size()) : byte_count));
  for (size_t k = 0; k < words.size(); ++k) test::PutLe16(d, 328 + 2 * k, words[k]);
  return {rsc::kPointSymbol, id, d};
}

ElementSpec Styled(ElementSpec s, std::vector<uint16_t> linkage = test::StyleLinkage(-1)) {
  s.linkages = std::move(linkage);
  s.colour = 1;
  return s;
}

class ResourceLineStyles : public test::UpdateTest {
 protected:
  void SetUp() override {
    // The folder name includes the name of the running test, so two tests do not share a folder.
    fonts_ = std::make_unique<test::FontFolder>(
        std::string("rsc-styles-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A ".ls" file of the same name draws dashes: a resource style of the name wins over it.
    fonts_->Write("RStyle.ls", "0 \"RStyle\"\n7 10\n1 -1 0 -1 -1 2 0 0 6 0\n");
    test::UpdateTest::SetUp();
  }
  void TearDown() override {
    // Undoes SetUp in reverse, so the folder outlives what the base fixture holds.
    test::UpdateTest::TearDown();
    fonts_.reset();
  }

  // The resource file holds the style "rstyle" of the type and id, with the records; the design
  // names style -1 "RStyle" and holds the elements.
  void OpenWith(uint32_t type, int32_t id, const std::vector<RscRecord>& records,
                const std::vector<ElementSpec>& elements) {
    RscImage image;
    // The resource spells the name "rstyle" and the design "RStyle", so a match depends on a
    // lookup that ignores case.
    image.StyleName({"rstyle", type, id});
    for (const RscRecord& r : records) image.Record(r);
    const std::string bytes = image.Bytes();
    // A failed assertion here returns from OpenWith only, and the calling test goes on without its
    // design.
    ASSERT_EQ(AddResourceFile(std::make_unique<ResourceFile>(
                  reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())),
              0);
    DesignBuilder b;
    b.WorkingUnits(1, 1, "m", "s");
    b.Raw(test::NameTableBlock({{-1, "RStyle"}}));
    for (const ElementSpec& e : elements) b.Element(e);
    b.EndWord();
    OpenPrepared(b, "rsc-styled.dgn");
  }

  // Design y grows upward and canvas rows grow downward: y = 20 is row 80.
  std::vector<int> RowOf(int y) const { return canvas_.Row(100 - y); }
  std::set<int> InkedColumns() const {
    std::set<int> xs;
    for (const test::Pixel& p : canvas_.Inked()) xs.insert(p.first);
    return xs;
  }
  static std::vector<int> Span(int from, int to) {
    std::vector<int> xs;
    for (int x = from; x <= to; ++x) xs.push_back(x);
    return xs;
  }

  std::unique_ptr<test::FontFolder> fonts_;
};

TEST_F(ResourceLineStyles, AOneStrokeCodeOverFourStrokesLongIsOneSolidLine) {
  OpenWith(rsc::kLineCode, 5, {LineCode(5, {{10}})},
           {Styled(HorizontalLine(0, 100, 50)), Styled(HorizontalLine(0, 30, 20))});
  test::PrimitiveTrace trace;
  Update(true);
  // The end pixel of a line is not drawn, so a line from 0 to 100 inks columns 0 to 99.
  EXPECT_EQ(RowOf(50), Span(0, 99)) << "the resource style, not the dashes of the .ls file";
  EXPECT_EQ(RowOf(20), Span(0, 29));
  // One segment for the long line, three strokes of 10 for the one three strokes long.
  ASSERT_EQ(trace.Log().size(), 4u);
  EXPECT_EQ(trace.Log()[0].first_x, 0);
  EXPECT_EQ(trace.Log()[0].last_x, 100);
  EXPECT_EQ(trace.Log()[3].first_x, 20);
}

TEST_F(ResourceLineStyles, AStrokeWithLeftWidthIsATrapezoidOnItsLeftOnly) {
  // Flags 0x101, widths 4 and 2: 2 wide at its start, 1 at its end, nothing to the right; at
  // scale 4 the stroke covers the line and the widths are 8 and 4 units.
  OpenWith(rsc::kLineCode, 5, {LineCode(5, {{10, stroke_flag::kDash | stroke_flag::kLeftWidth, 4, 2}})},
           {Styled(HorizontalLine(10, 50, 40), test::StyleLinkage(-1, 0x01, {4.0}))});
  Update(true);
  // The left edge falls evenly from 8 units at x = 10 to 4 at x = 50. At x = 12 it is 7.8 and
  // reaches y = 47.8, so 46 is covered; at x = 48 it is 4.2 and reaches 44.2, which covers 43 but
  // not 46.
  EXPECT_TRUE(canvas_.IsInked(12, 100 - 46)) << "8 / 2 wide at its start";
  EXPECT_FALSE(canvas_.IsInked(48, 100 - 46)) << "4 / 2 wide at its end";
  EXPECT_TRUE(canvas_.IsInked(48, 100 - 43));
  EXPECT_TRUE(canvas_.IsInked(30, 100 - 41));
  EXPECT_FALSE(canvas_.IsInked(30, 100 - 38)) << "nothing on the right";
  EXPECT_FALSE(canvas_.IsInked(12, 100 - 36));
}

TEST_F(ResourceLineStyles, SymbolsOfTwoEntriesArePlacedOnEveryPass) {
  // Strokes 0 and 2 of three gaps of 10: a tick 5 above each pass's start, and a tick at the
  // middle of its third stroke.
  OpenWith(rsc::kLinePoint, 7,
           {LineCode(3, {{10, 0}, {10, 0}, {10, 0}}),
            LinePoint(7, 3, {{9, 0, 0, 0, 5}, {9, 2, kSymbolAtMiddle, 0, 0}}), PointSymbol(9, 1, Tick(2))},
           {Styled(HorizontalLine(0, 100, 50))});
  const test::Picture direct = Update(true);
  // Passes start at 0, 30 and 60, and the middle of the third stroke lies 25 further on. The last
  // 10 units cannot hold a whole pass and get no tick.
  EXPECT_EQ(InkedColumns(), (std::set<int>{0, 25, 30, 55, 60, 85}));
  EXPECT_TRUE(canvas_.IsInked(30, 100 - 56));
  EXPECT_TRUE(canvas_.IsInked(55, 100 - 51));
  EXPECT_FALSE(canvas_.IsInked(55, 100 - 56));
  EXPECT_EQ(Update(false), direct) << "the symbols are recorded with the view";
}

TEST_F(ResourceLineStyles, SymbolsTurnWithTheSegmentAndScaleByTheirOwnScale) {
  // Upward, with a symbol of own scale 2: the tick of 4 becomes 2 long, pointing left.
  OpenWith(rsc::kLinePoint, 7, {LineCode(3, {{30, 0}}), LinePoint(7, 3, {{9, 0}}), PointSymbol(9, 2, Tick(4))},
           {Styled(LineString({{50, 10}, {50, 95}}))});
  Update(true);
  // The tick is 4 / 2 = 2 long and runs from x = 50 to 48; without its end pixel it inks columns
  // 50 and 49.
  EXPECT_EQ(RowOf(10), Span(49, 50));
  EXPECT_EQ(RowOf(40), Span(49, 50));
  EXPECT_TRUE(RowOf(20).empty());
}

TEST_F(ResourceLineStyles, ASymbolThatCarriesTheStyleItselfIsDrawnPlainly) {
  std::vector<uint16_t> tick = Tick(4);
  const std::vector<uint16_t> linkage = test::StyleLinkage(-1);
  tick.insert(tick.end(), linkage.begin(), linkage.end());
  // The length must take in the added linkage. Word 15 needs no change, as it already points to
  // word 26, where the linkage now begins.
  tick[1] = static_cast<uint16_t>(tick.size() - 2);
  tick[16] = 0x800;
  OpenWith(rsc::kLinePoint, 7, {LineCode(3, {{30, 0}}), LinePoint(7, 3, {{9, 0}}), PointSymbol(9, 1, tick)},
           {Styled(HorizontalLine(0, 100, 50))});
  Update(true);
  EXPECT_EQ(InkedColumns(), (std::set<int>{0, 30, 60}));
  EXPECT_EQ(canvas_.Inked().size(), 12u) << "three whole ticks of 4";
}

TEST_F(ResourceLineStyles, AShortFirstSegmentPlacesAlongTheWholeElementInACompound) {
  const std::vector<RscRecord> records = {LineCode(3, {{10, 0}}), LinePoint(7, 3, {{9, 0}}),
                                          PointSymbol(9, 1, Tick(2)), Compound(8, {{rsc::kLinePoint, 7, 0}})};
  const ElementSpec element = Styled(LineString({{10, 50}, {14, 50}, {90, 50}}));
  OpenWith(rsc::kLinePoint, 7, records, {element});
  Update(true);
  // The second segment is 76 long and could hold several strokes, yet it gets no symbols either.
  EXPECT_TRUE(canvas_.Inked().empty()) << "the first segment is shorter than the first stroke";
  Close();
  // Without this, two attached files would define "rstyle", one as a line point style and one as a
  // compound.
  FreeResourceFiles();
  OpenWith(rsc::kCompoundStyle, 8, records, {element});
  Update(true);
  // Every 10 units along the path from its start.
  EXPECT_EQ(InkedColumns(), (std::set<int>{10, 20, 30, 40, 50, 60, 70}));
}

TEST_F(ResourceLineStyles, ACompoundEntryAtOffsetZeroLiesOnTheElement) {
  OpenWith(rsc::kCompoundStyle, 8, {LineCode(3, {{10}}), Compound(8, {{rsc::kLineCode, 3, 5}, {0, 0, 0}})},
           {Styled(HorizontalLine(0, 100, 50))});
  Update(true);
  EXPECT_EQ(RowOf(55), Span(0, 99)) << "a positive offset lies to the left";
  EXPECT_EQ(RowOf(50), Span(0, 99));
  EXPECT_TRUE(RowOf(60).empty());
}

TEST_F(ResourceLineStyles, CurvesAreStrokedAlongTheirPath) {
  OpenWith(rsc::kLineCode, 5, {LineCode(5, {{6}, {4, 0}})}, {Styled(test::CurveAt(16, 40, 40, 50, 50, 0, 90))});
  Update(true);
  const size_t inked = canvas_.Inked().size();
  EXPECT_GT(inked, 30u);
  EXPECT_LT(inked, 60u) << "gaps of 4 in every 10";
}

// Each record drawn plainly, the whole line from one end to the other.
TEST_F(ResourceLineStyles, RecordsAreCheckedBeforeAnythingIsDrawn) {
  struct Case {
    const char* name;
    uint32_t type;
    int32_t id;
    std::vector<RscRecord> records;
  };
  std::vector<uint16_t> long_tick = Tick(2);
  long_tick[1] = 40;  // runs past the symbol's byte count
  // The false sizes fail in different ways: 2050 bytes is over the limit, while 2000 is under it
  // but more than the 52 bytes the record holds.
  const Case cases[] = {
      {"no record of the id", rsc::kLineCode, 6, {LineCode(5, {{10}})}},
      {"no strokes", rsc::kLineCode, 5, {LineCode(5, {}, 0)}},
      {"eleven strokes", rsc::kLineCode, 5, {LineCode(5, {{10}}, 11)}},
      {"a symbol over 2,048 bytes", rsc::kLinePoint, 7,
       {LineCode(3, {{10, 0}}), LinePoint(7, 3, {{9, 0}}), PointSymbol(9, 1, Tick(2), 2050)}},
      {"a symbol past its record", rsc::kLinePoint, 7,
       {LineCode(3, {{10, 0}}), LinePoint(7, 3, {{9, 0}}), PointSymbol(9, 1, Tick(2), 2000)}},
      {"symbol words past their count", rsc::kLinePoint, 7,
       {LineCode(3, {{10, 0}}), LinePoint(7, 3, {{9, 0}}), PointSymbol(9, 1, long_tick)}},
      {"a symbol of no size", rsc::kLinePoint, 7,
       {LineCode(3, {{10, 0}}), LinePoint(7, 3, {{9, 0}}), PointSymbol(9, 0, Tick(2))}},
      {"strokes of no length", rsc::kLineCode, 5, {LineCode(5, {{0}, {0, 0}})}},
      {"a bad compound entry", rsc::kCompoundStyle, 8,
       {LineCode(3, {{10}}), Compound(8, {{rsc::kLineCode, 3, 5}, {rsc::kLineCode, 4, 0}})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWith(c.type, c.id, c.records, {Styled(HorizontalLine(0, 100, 50))});
    Update(true);
    EXPECT_EQ(RowOf(50), Span(0, 99));
    // In the compound case the first part is good and would draw at y = 55. An empty row shows
    // that the bad second part is found before the first one is drawn.
    EXPECT_TRUE(RowOf(55).empty());
    ResourceFile* file = nullptr;
    const int at = FindLineStyleName("RSTYLE", &file);
    ASSERT_GE(at, 0);
    // The plain line from the update must go first, so that ink found below can come only from the
    // direct call.
    canvas_.Clear();
    const Point3d ends[2] = {{0, 50, 0}, {100, 50, 0}};
    ASSERT_EQ(Master()->LineStyles->Scale(), 1.0) << "the scale of the drawing before";
    EXPECT_NE(Master()->LineStyles->DrawResourceStyle(ends, 2, at, file, {}), 0);
    EXPECT_TRUE(canvas_.Inked().empty());
    Close();
    FreeResourceFiles();
  }
}

}  // namespace
}  // namespace krt
