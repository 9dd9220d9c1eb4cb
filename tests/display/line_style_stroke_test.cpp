/*
 * Checks how custom line styles are drawn by reading back the pixels of a test canvas. A test
 * writes a style definition and a design whose name table gives that style the number -1, runs an
 * update and compares the inked pixels, often as runs along a row or column. Elements carry the
 * style number in a linkage; the manager looks it up, loads the definition and strokes the pattern
 * along the element. When it returns a code because the style cannot be applied, the element is
 * drawn plainly instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_codes.h"
#include "engine/display/line_style_manager.h"
#include "engine/elements/current_element_linkages.h"
#include "engine/geometry/field_codecs.h"
#include "tests/display/update_fixture.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/font_files.h"

namespace krt {
namespace {

using test::DesignBuilder;
using test::ElementSpec;
using test::HorizontalLine;
using test::LineString;

// Runs of inked pixels, first and last of each.
using Runs = std::vector<std::pair<int, int>>;

// Expects rising values without repeats, since a repeated value would start a run of its own. 0,
// 1, 2, 5 gives the runs 0 to 2 and 5 to 5.
Runs RunsOf(const std::vector<int>& xs) {
  Runs runs;
  for (int x : xs) {
    if (!runs.empty() && runs.back().second == x - 1) {
      runs.back().second = x;
    } else {
      runs.emplace_back(x, x);
    }
  }
  return runs;
}

// Dashes of 6 every 10 units, starting at each run's start, up to the end at `end`.
Runs Dashes(int start, int end, int dash = 6, int repeat = 10) {
  Runs runs;
  // The last pixel of a run is one less than the dash's end, and a dash reaching past the end is
  // cut there: Dashes(33, 58) gives 33 to 38, 43 to 48 and 53 to 57.
  for (int x = start; x < end; x += repeat) runs.emplace_back(x, std::min(x + dash, end) - 1);
  return runs;
}

// The default linkage carries -1, the number OpenStyled's table gives to "DASH", so an element
// gets the test's style without more set-up.
ElementSpec Styled(ElementSpec s, std::vector<uint16_t> linkage = test::StyleLinkage(-1)) {
  s.linkages = std::move(linkage);
  s.colour = 1;
  return s;
}

// A header, a repeat length of 10 and one stroke of 2 points from (0, 0) to (6, 0): a dash of 6,
// then a gap of 4.
constexpr char kDash[] = "0 \"DASH\"\n7 10\n1 -1 0 -1 -1 2 0 0 6 0\n";

// Keeps a one-letter font and the style definitions in a folder made for each test, and reads the
// canvas back in design coordinates. A test may call OpenStyled again after Close.
class LineStyleStroke : public test::UpdateTest {
 protected:
  void SetUp() override {
    // The folder and its font exist before the base set-up runs, and TearDown removes them after
    // the base has finished. Keep this order so that the folder is there as long as the base
    // fixture is up.
    fonts_ = std::make_unique<test::FontFolder>(
        std::string("linestyle-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Font 5: "A" runs 10 along the baseline, then 10 up; a text 127 wide has one design unit a
    // font unit.
    fonts_->Write("font5.fon", test::FonFile(3).DefaultAdvance(20).Glyph('A', 20, 20, {0, 0, 10, 0, 10, 10, -9998}).Bytes());
    test::UpdateTest::SetUp();
  }
  void TearDown() override {
    test::UpdateTest::TearDown();
    fonts_.reset();
  }

  // A design of one master unit a design unit: the name table naming style -1 "DASH", then the
  // elements; the style's ".ls" text goes into the font directory unless it is empty.
  void OpenStyled(const std::vector<ElementSpec>& elements, const std::string& definition = kDash,
                  int32_t sub_per_master = 1, int32_t positional = 1) {
    DesignBuilder b;
    b.WorkingUnits(sub_per_master, positional, "m", "s");
    b.Raw(test::NameTableBlock({{-1, "DASH"}}));
    for (const ElementSpec& e : elements) b.Element(e);
    b.EndWord();
    // Written before the design is opened. An empty text skips the file but does not delete one
    // left by an earlier call in the same test.
    if (!definition.empty()) fonts_->Write("DASH.ls", definition);
    OpenPrepared(b, "styled.dgn");
  }

  // The runs of design row y, and of design column x (as design y values, lowest first).
  Runs Row(int y) const { return RunsOf(canvas_.Row(100 - y)); }
  Runs Column(int x) const {
    // Canvas rows count downwards, so design y is row 100 - y. Going up through y gives RunsOf the
    // rising order it needs.
    std::vector<int> ys;
    for (int y = 1; y <= test::Canvas::kSize; ++y)
      if (canvas_.IsInked(x, 100 - y)) ys.push_back(y);
    return RunsOf(ys);
  }
  LineStyleManager* Manager() const { return Master()->LineStyles; }

  std::unique_ptr<test::FontFolder> fonts_;
};

TEST_F(LineStyleStroke, DashesRestartAtEveryVertexAndStopAtEachSegmentsEnd) {
  OpenStyled({Styled(HorizontalLine(0, 100, 80)),
              Styled(LineString({{33, 20}, {58, 20}, {58, 45}}))});
  const test::Picture direct = Update(true);
  EXPECT_EQ(Row(80), Dashes(0, 100));
  // 20 to 26 is cut at the corner; the upward segment starts its own dashes there.
  EXPECT_EQ(Row(20), (Runs{{33, 38}, {43, 48}, {53, 58}})) << "up to the corner, where the next begins";
  // The upward segment is 25 long: the dashes at 20 and 30 are whole, and the one at 40 is cut
  // from 6 pixels to 5 at the end, 45. Its lowest pixel is also the 58 that closes the last run of
  // row 20.
  EXPECT_EQ(Column(58), (Runs{{20, 25}, {30, 35}, {40, 44}}));
  EXPECT_EQ(Update(false), direct) << "a recorded picture shows what the direct drawing showed";
}

TEST_F(LineStyleStroke, LinesAndLineStringsOf3DFilesAreStyledToo) {
  // Opened for its name table and renderer; the 3D elements are built separately and handed
  // straight to DrawElement.
  OpenStyled({});
  auto element = [](int type, const std::vector<std::array<int32_t, 3>>& points) {
    ElementSpec s;
    s.type = type;
    // A line string, type 4, has its point count ahead of the points and a line, type 3, has none,
    // so the body starts with one word or empty.
    s.body.assign(type == 4 ? 1 : 0, static_cast<uint16_t>(points.size()));
    for (const auto& p : points) {
      const size_t at = s.body.size();
      // Three 32-bit coordinates take six words, so the body grows by six before they are put in.
      s.body.resize(at + 6);
      for (size_t k = 0; k < 3; ++k) DesignBuilder::PutLong(s.body, at + 2 * k, p[k]);
    }
    s.linkages = test::StyleLinkage(-1);
    s.colour = 1;
    DesignBuilder b(true);
    const int at = b.Element(s);
    return std::vector<uint16_t>(b.Words().begin() + at, b.Words().end());
  };
  DisplayParams params;
  params.Flags = display_flag::kOwnColor;
  for (const auto& words : {element(3, {{0, 50, 7}, {100, 50, -7}}), element(4, {{0, 20, 0}, {100, 20, 5}})}) {
    std::vector<uint16_t> w = words;
    record_->Renderer->DrawElement(w.data(), &params, kKindDgn3d, nullptr);
  }
  // The z values differ between the ends, yet the dashes are those of a flat line.
  EXPECT_EQ(Row(50), Dashes(0, 100));
  EXPECT_EQ(Row(20), Dashes(0, 100));
}

TEST_F(LineStyleStroke, ScaleIsTheLinkagesTimesTheFactorTimesTheUnits) {
  struct Case {
    const char* name;
    std::vector<uint16_t> linkage;
    double factor;
    int32_t sub, positional;
    std::string definition;
    Runs row;
  };
  // The scale multiplies the dash of 6 and the repeat of 10: 0.5 gives 3 and 5, 2 gives 12 and 20,
  // and 0.5 times 2 is back at 6 and 10. A factor of 0 acts as 1. In the last row a master unit is
  // 2 times 5 = 10 units, so 0.6 and 1 in the definition become 6 and 10.
  const Case cases[] = {
      {"no scale in the linkage", test::StyleLinkage(-1), 0, 1, 1, kDash, Dashes(0, 100)},
      {"linkage scale 0.5", test::StyleLinkage(-1, 0x01, {0.5}), 0, 1, 1, kDash, Dashes(0, 100, 3, 5)},
      {"factor 2", test::StyleLinkage(-1), 2, 1, 1, kDash, Dashes(0, 100, 12, 20)},
      {"0.5 times 2", test::StyleLinkage(-1, 0x01, {0.5}), 2, 1, 1, kDash, Dashes(0, 100)},
      {"ten units a master unit", test::StyleLinkage(-1), 0, 2, 5,
       "0 \"DASH\"\n7 1\n1 -1 0 -1 -1 2 0 0 0.6 0\n", Dashes(0, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenStyled({Styled(HorizontalLine(0, 100, 50), c.linkage)}, c.definition, c.sub, c.positional);
    record_->LineStyleScaleFactor = c.factor;
    Update(true);
    EXPECT_EQ(Row(50), c.row);
    Close();
  }
}

// Every case draws the line plainly, from one end to the other.
TEST_F(LineStyleStroke, StylesThatCannotBeAppliedDrawPlainly) {
  struct Case {
    const char* name;
    std::string definition;
    std::vector<uint16_t> linkage;
    int32_t length;
    bool udl_off;
    int code;
  };
  // The row without a repeat length lacks the line that begins with 7. The 1,000 repeats are a
  // length of 1,000 over a repeat of 1.
  const Case cases[] = {
      {"no entry of the number", kDash, test::StyleLinkage(-9), 100, false, kStyleNotApplied},
      {"user-defined styles off in the view", kDash, test::StyleLinkage(-1), 100, true, kStyleNotApplied},
      {"no definition anywhere", "", test::StyleLinkage(-1), 100, false, kStyleNoDefinition},
      {"no repeat length", "0 \"DASH\"\n1 -1 0 -1 -1 2 0 0 6 0\n", test::StyleLinkage(-1), 100, false,
       kStyleNotRepeatable},
      {"1,000 repeats on one segment", "0 \"DASH\"\n7 1\n1 -1 0 -1 -1 2 0 0 0.5 0\n",
       test::StyleLinkage(-1), 1000, false, kStyleNotRepeatable},
      {"a scale of 0", kDash, test::StyleLinkage(-1, 0x01, {0.0}), 100, false, kStyleNotRepeatable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenStyled({Styled(HorizontalLine(0, c.length, 50), c.linkage)}, c.definition);
    // Setting this bit turns user-defined styles off in the view; it does not turn them on.
    if (c.udl_off) view_->Flags2 |= view_flag::kUserLineStyles;
    canvas_.Clear();
    ASSERT_NE(Manager(), nullptr) << "the load pass reads the name table";
    const Point3d ends[2] = {{0, 50, 0}, {double(c.length), 50, 0}};
    ElementAttributes a{};
    a.Type = 3;
    // Word 2 is the low half of the number and word 3 the high half. A linkage of more than 8
    // words brings its own scale; otherwise 1.0 is passed.
    const int32_t style = static_cast<int32_t>(c.linkage[2] | c.linkage[3] << 16);
    const double scale = c.linkage.size() > 8 ? GetElementDouble(c.linkage.data(), 6) : 1.0;
    // This call has to come before the update. The first failed search marks the entry, and a
    // later try for a missing definition returns kStyleNotApplied instead of kStyleNoDefinition.
    EXPECT_EQ(Manager()->DrawStyledElement(style, scale, ends, 2, a, {}), c.code);
    EXPECT_TRUE(canvas_.Inked().empty()) << "nothing is drawn before the code";
    Update(true);
    EXPECT_EQ(Row(50), (Runs{{0, 99}}));
    Close();
    // The next row may have no definition of its own and must not find this one.
    std::filesystem::remove(fonts_->Path() + "/DASH.ls");
  }
}

TEST_F(LineStyleStroke, AMissingDefinitionIsLookedForOnce) {
  OpenStyled({Styled(HorizontalLine(0, 100, 50))}, "");
  Update(true);
  // The file appears after the first update has already searched for it in vain.
  fonts_->Write("DASH.ls", kDash);
  Update(true);
  EXPECT_EQ(Row(50), (Runs{{0, 99}})) << "the entry stays failed while the manager lives";
  const Point3d ends[2] = {{0, 50, 0}, {100, 50, 0}};
  EXPECT_EQ(Manager()->DrawStyledElement(-1, 1.0, ends, 2, ElementAttributes{}, {}), kStyleNotApplied);
}

TEST_F(LineStyleStroke, AHeaderAndARepeatLengthDrawNothing) {
  // The definition loads and has a repeat length, so the style counts as applied and no plain line
  // takes its place.
  OpenStyled({Styled(HorizontalLine(0, 100, 50))}, "0 \"DASH\"\n7 10\n");
  Update(true);
  EXPECT_TRUE(canvas_.Inked().empty()) << "neither styled nor plain";
}

TEST_F(LineStyleStroke, AnEndComponentIsDrawnOnceAtTheLastPointAndNeverOnAnArc) {
  // A tick across the element at its end, nothing else.
  const std::string end = "0 \"DASH\"\n7 10\n6\n1 -1 0 -1 -1 2 0 -3 0 3\n";
  OpenStyled({Styled(LineString({{10, 50}, {40, 50}, {40, 80}, {70, 80}}))}, end);
  Update(true);
  std::vector<test::Pixel> inked = canvas_.Inked();
  // The tick goes from 3 below the last point to 3 above it: from y 77 up to, but not including,
  // 83 makes 6 pixels, in column 70. The corners at x = 40 get none.
  ASSERT_EQ(inked.size(), 6u);
  for (const test::Pixel& p : inked) EXPECT_EQ(p.first, 70);
  EXPECT_EQ(Column(70), (Runs{{77, 82}}));
  Close();
  // With an end component alone an arc shows nothing: no tick, and no plain arc either.
  OpenStyled({Styled(test::CurveAt(16, 30, 30, 50, 50, 0, 90))}, end);
  Update(true);
  EXPECT_TRUE(canvas_.Inked().empty());
}

TEST_F(LineStyleStroke, ComponentsDrawInTheirOwnSymbology) {
  // A dash in the element's colour, a filled circle of radius 2 in colour 4 six units on.
  const std::string both = "0 \"DASH\"\n7 20\n1 -1 0 -1 -1 2 0 0 3 0\n3 0 0 4 -1 1 2 2 0 6 0\n";
  OpenStyled({Styled(HorizontalLine(0, 100, 50))}, both);
  Update(true);
  // In each repeat of 20 the stroke covers 0 to 3 and the circle, centred at 6, covers 4 to 8, so
  // 12 lies in the gap.
  for (int x : {0, 20, 40}) {
    EXPECT_EQ(At(x + 1, 50), kOuter) << x;
    EXPECT_EQ(At(x + 6, 50), kFill) << x;
    EXPECT_EQ(At(x + 6, 51), kFill) << x;
    EXPECT_EQ(At(x + 12, 50), test::Canvas::kWhite) << x;
  }
}

TEST_F(LineStyleStroke, CurvesTakeTheirPatternWholeUpToTheEndOfThePath) {
  // A quarter circle of radius 40 from (90, 50) to (50, 90): 62.8 units long.
  OpenStyled({Styled(test::CurveAt(16, 40, 40, 50, 50, 0, 90))});
  Update(true);
  EXPECT_FALSE(canvas_.Inked().empty());
  // The last dash starts 60 units along and is cut where the path ends, at x = 50.
  for (const test::Pixel& p : canvas_.Inked()) EXPECT_GE(p.first, 49) << p.second;
  const size_t dashed = canvas_.Inked().size();
  // Six dashes of 6 units and a last one of 2.8 make 38.8 units. A slanting stroke inks fewer
  // pixels than its length, so 25 is a low bound.
  EXPECT_GT(dashed, 25u);
  Close();
  // 800 repeats along a path at most: a repeat of 0.05 draws the arc plainly.
  OpenStyled({Styled(test::CurveAt(16, 40, 40, 50, 50, 0, 90))},
             "0 \"DASH\"\n7 0.05\n1 -1 0 -1 -1 2 0 0 0.03 0\n");
  Update(true);
  // 62.8 over 0.05 is about 1,256 repeats, beyond the limit. The dashed arc had 24 units of gaps,
  // which leaves room for the 15 extra pixels asked for.
  EXPECT_GT(canvas_.Inked().size(), dashed + 15) << "the gaps are drawn too";
}

TEST_F(LineStyleStroke, TextOnASegmentPointingLeftReadsLeftToRight) {
  const std::string once_text = "0 \"DASH\"\n7 10\n8\n5 -1 0 -1 -1 0 0 0 127 127 5 2 \"A\"\n";
  OpenStyled({Styled(HorizontalLine(20, 80, 20)), Styled(LineString({{80, 60}, {20, 60}}))}, once_text);
  Update(true);
  std::vector<test::Pixel> right, left;
  // Row numbers grow downwards, so the text on the line at y = 20 is found above row number 60 and
  // the one at y = 60 below it. The shift by 60 and -40 then takes column 20, row 80 to column 80,
  // row 40.
  for (const test::Pixel& p : canvas_.Inked()) (p.second > 60 ? right : left).push_back(p);
  ASSERT_FALSE(right.empty());
  // The text at the start of the leftward segment, (80, 60), is the same text as at (20, 20).
  for (test::Pixel& p : right) p = {p.first + 60, p.second - 40};
  std::sort(left.begin(), left.end());
  std::sort(right.begin(), right.end());
  EXPECT_EQ(left, right);
  // The glyph goes 10 along and then 10 up: the baseline inks 20 to 29 and the upright adds 30.
  EXPECT_EQ(Row(20), (Runs{{20, 30}})) << "along the baseline to the right";
}

TEST_F(LineStyleStroke, SpacedTextsSitAtAQuarterAHalfAndThreeQuartersOfEachSegment) {
  const std::string spaced = "0 \"DASH\"\n7 1\n51 -1 0 -1 -1 0 0 0 127 127 5 2 3 0.25 \"A\"\n";
  // The definition asks for 3 texts a quarter of the segment apart. On a segment of 80 that is 20,
  // so they start at 20, 40 and 60, and the repeat length of 1 plays no part.
  OpenStyled({Styled(LineString({{0, 70}, {80, 70}, {80, 30}, {0, 30}}))}, spaced);
  Update(true);
  const Runs first = Row(70);
  // Asserted first, because the indexing below would be undefined on a shorter list.
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first[0], std::make_pair(20, 30));
  EXPECT_EQ(first[1], std::make_pair(40, 50));
  // The last segment runs left from (80, 30): its quarters lie at 60, 40 and 20, read upright.
  EXPECT_EQ(Row(30), (Runs{{20, 30}, {40, 50}, {60, 70}}));
}

}  // namespace
}  // namespace krt
