/*
 * Dimension elements are built from short descriptions, drawn, and checked by the strokes and
 * texts they give off. A recorder declared ahead of the draw collects segments and text placements
 * in design units, while the fixture keeps the return code and the element keeps its measured
 * values, text widths and range. Expected coordinates are worked out by hand from the points,
 * offsets and distances of the description. The later tests go one level down: they attach a
 * canvas to the current view and check the primitives or pixels that arrive there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/linear_units.h"
#include "engine/dimensions/dimension_elements.h"
#include "engine/display/display_codes.h"
#include "engine/display/text_drawing.h"
#include "engine/display/view_record.h"
#include "engine/geometry/field_codecs.h"
#include "tests/elements/builder_fixture.h"
#include "tests/support/design_builder.h"
#include "tests/dimensions/dimension_fixture.h"
#include "tests/dimensions/dimension_words.h"
#include "tests/support/canvas.h"
#include "tests/support/primitive_trace.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::DesignBuilder;
using test::ElementSpec;
namespace w = dimension_word;

using test::B;
using test::PutLowFirst;

using test::Dim;
using test::Pt;
using test::Seg;
using test::Strokes;
using test::Text;

using DimensionStroke = test::DimensionFixture;

// The default description measures from (0, 0) to (100, 0) with its line at y = 20. The witness
// lines start 2 units off the points and run 3 units past the line, hence 2 to 23.
TEST_F(DimensionStroke, InlineLinearDimension) {
  Strokes s;
  DimensionElement d(kInstance);
  Draw(d, Dim{});
  EXPECT_EQ(rc_, 0);
  EXPECT_TRUE(s.Has(0, 2, 0, 23)) << s;
  EXPECT_TRUE(s.Has(100, 2, 100, 23)) << s;
  ASSERT_EQ(s.texts.size(), 1u);
  EXPECT_EQ(s.texts[0].text, Expected(100, d));
  EXPECT_EQ(s.texts[0].placement.Justification, 1);
  // The text width depends on the font, so it is read back from the element instead of being
  // written here. The line stops at 50, the text starts one unit later at 51, and the line resumes
  // one unit after the text's end, at 50 + 2 + w.
  const double w = d.textWidths[1];
  EXPECT_GT(w, 0);
  EXPECT_TRUE(s.Has(0, 20, 50, 20)) << s;
  EXPECT_TRUE(s.Has(50 + 2 + w, 20, 100, 20)) << s;
  // Tips on the dimension line, bodies inside it.
  EXPECT_TRUE(s.Has(0, 20, 2, 20.5)) << s;
  EXPECT_TRUE(s.Has(0, 20, 2, 19.5)) << s;
  // The far arrowhead mirrors the near one: its tip is at 100 and its corners lie 2 units back and
  // half a unit to either side.
  EXPECT_TRUE(s.Has(100, 20, 98, 19.5, 1e-9)) << s;
  EXPECT_TRUE(s.Has(100, 20, 98, 20.5, 1e-9)) << s;
  EXPECT_NEAR(s.texts[0].placement.Origin.x, 51, 1e-9);
  EXPECT_NEAR(s.texts[0].placement.Origin.y, 20, 1e-9);
}

TEST_F(DimensionStroke, TextAboveTheLine) {
  Strokes s;
  Dim dim;
  // Without bit 0x0200 the line is not opened for the text. Its two pieces meet at the text
  // position 50, and the text sits 2 units above the line, at 22.
  dim.flags54 = 0;
  DimensionElement d(kInstance);
  Draw(d, dim);
  EXPECT_TRUE(s.Has(0, 20, 50, 20)) << s;
  EXPECT_TRUE(s.Has(50, 20, 100, 20)) << s;
  ASSERT_EQ(s.texts.size(), 1u);
  EXPECT_EQ(s.texts[0].placement.Justification, 2);
  EXPECT_NEAR(s.texts[0].placement.Origin.y, 22, 1e-9);
}

// Values of chained, stacked and location dimensions, and where each dimension line lies.
TEST_F(DimensionStroke, ChainedStackedAndLocationDimensions) {
  // One dimension of three points gives two values, so texts and rows hold two entries each, in
  // the order of the points.
  struct Case {
    const char* name;
    Dim dim;
    std::vector<std::string> texts;
    std::vector<double> rows;  // the y of each dimension's line
  };
  auto three = [](int kind, uint16_t symbols, int32_t stack, uint16_t flags54, std::vector<Pt> p) {
    Dim d;
    d.kind = kind;
    d.symbols56 = symbols;
    d.stackOffset = stack;
    d.flags54 = flags54;
    d.points = std::move(p);
    return d;
  };
  // With points at x = 0, 10 and 30, kind 3 measures from the first point and gives 10 and 30.
  // Kind 1 measures from the previous point and gives 10 and 20.
  const std::vector<Pt> short_steps{{0, 0, 20}, {10, 0, 5}, {30, 0, 10}};
  const std::vector<Pt> long_steps{{0, 0, 20}, {100, 0, 50}, {200, 0, 150}};
  // Symbol bit 0x8000 stacks the lines. With no stack offset the second line lies 10 units above
  // the first, at 30; an offset of 7 replaces that distance and puts it at 27. In the narrow
  // chained case only 3 units lie between the last two points, so the second line is looked for at
  // 28.
  const std::vector<Case> cases = {
      {"location sums", three(3, 0, 0, 0x0200, short_steps), {"10", "30"}, {20, 20}},
      {"chained lengths", three(1, 0, 0, 0x0200, short_steps), {"10", "20"}, {20, 20}},
      {"chained text too wide moves out", three(1, 0, 0, 0x0200, {{0, 0, 20}, {100, 0, 50}, {103, 0, 1}}),
       {"100", "3"}, {20, 28}},
      {"stacked", three(1, 0x8000, 0, 0x0200, long_steps), {"100", "200"}, {20, 30}},
      {"stacked by its offset", three(1, 0x8000, 7, 0x0200, long_steps), {"100", "200"}, {20, 27}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Strokes s;
    DimensionElement d(kInstance);
    Draw(d, c.dim);
    std::vector<std::string> texts;
    for (const Text& t : s.texts) texts.push_back(t.text);
    EXPECT_EQ(texts, c.texts);
    for (size_t i = 0; i < c.rows.size(); ++i) {
      // A chained dimension starts at its own previous point, the others at the first point. For
      // the second chained value the search therefore runs from x = 10 to 31, the end point plus
      // one unit of margin.
      const double x0 = c.dim.kind == 1 && !c.dim.symbols56 ? c.dim.points[i].x : 0;
      EXPECT_TRUE(s.Row(c.rows[i], x0, c.dim.points[i + 1].x + 1)) << i << ": " << s;
    }
  }
}

// With text height 4 the plain stacking distance is 2.5 x 4 = 10. Bit 0x40 adds 1.75 x 4 = 7 for
// the second text, so the second line lies at 20 + 10 + 7 = 37.
TEST_F(DimensionStroke, StackWithSecondaryUnitsAddsRoomForTheSecondText) {
  Strokes s;
  Dim dim;
  dim.symbols56 = 0x8000;
  dim.flags54 = 0x0200 | 0x40;
  dim.points = {{0, 0, 20}, {100, 0, 50}, {200, 0, 150}};
  DimensionElement d(kInstance);
  Draw(d, dim);
  EXPECT_TRUE(s.Row(20 + 2.5 * 4 + 1.75 * 4, 0, 201)) << s;
}

TEST_F(DimensionStroke, TextOutsideAndTerminatorModes) {
  {
    SCOPED_TRACE("text beyond the measured length");
    Strokes s;
    Dim dim;
    // The second point's offset is the text's position along the line. At 150 it lies past the end
    // point at 100, and the line is carried on to reach it.
    dim.points[1].offset = 150;
    DimensionElement d(kInstance);
    Draw(d, dim);
    EXPECT_TRUE(s.Has(0, 20, 150, 20)) << s;
  }
  {
    SCOPED_TRACE("text before the first point");
    Strokes s;
    Dim dim;
    // A negative offset puts the text before the first point. The line then comes back from 100 to
    // the text's far end, with the same 2 units of gap in total: -30 + w + 2.
    dim.points[1].offset = -30;
    DimensionElement d(kInstance);
    Draw(d, dim);
    const double w = d.textWidths[1];
    EXPECT_TRUE(s.Has(100, 20, -30 + w + 2, 20)) << s;
  }
  {
    SCOPED_TRACE("mode 3: terminators always outside with leaders");
    Strokes s;
    Dim dim;
    dim.minimumLeader = 6;
    // The terminator mode sits in flags55 from bit 5 up. In mode 3 each terminator keeps its tip
    // on the end of the measured length and turns its body outwards, with a leader of 6 units
    // behind it: 0 to -6 and 100 to 106.
    dim.flags55 = 3 << 5;
    DimensionElement d(kInstance);
    Draw(d, dim);
    EXPECT_TRUE(s.Has(0, 20, -6, 20)) << s;
    EXPECT_TRUE(s.Has(100, 20, 106, 20)) << s;
    EXPECT_TRUE(s.Has(0, 20, -2, 20.5, 1e-9)) << s;
    EXPECT_FALSE(s.Has(0, 20, 50, 20)) << "no line inside when terminators are outside";
    ASSERT_EQ(s.texts.size(), 1u);
    // With no line inside to break, the text is centred on its position, so its origin is 50
    // itself and not 51 as for the inline text.
    EXPECT_EQ(s.texts[0].placement.Justification, 7);
    EXPECT_NEAR(s.texts[0].placement.Origin.x, 50, 1e-9);
  }
  {
    SCOPED_TRACE("mode 2: terminators inside a text that does not fit");
    Strokes s;
    Dim dim;
    // Two leaders of 60 units need more than the 100 between the points. Mode 2 still keeps the
    // arrow bodies inside, so the corner is at 2 and not at -2.
    dim.minimumLeader = 60;
    dim.flags55 = 2 << 5;
    DimensionElement d(kInstance);
    Draw(d, dim);
    EXPECT_TRUE(s.Has(0, 20, 2, 20.5)) << s;
    EXPECT_TRUE(s.Has(0, 20, 50, 20)) << s;
  }
}

TEST_F(DimensionStroke, PlaneDimensionWithoutOffsetLiesAlongItsPoints) {
  Strokes s;
  Dim dim;
  // The points are sqrt(30 x 30 + 40 x 40) = 50 apart in the direction (0.6, 0.8), whose left
  // normal is (-0.8, 0.6). The text position 25 is half way, so the first piece of the line covers
  // 25 x (0.6, 0.8) = (15, 20).
  dim.points = {{0, 0, 0, dimension_point::kNoWitness}, {30, 40, 25, dimension_point::kNoWitness}};
  DimensionElement d(kInstance);
  Draw(d, dim);
  EXPECT_DOUBLE_EQ(d.dimensionValues[1], 50);
  // The line runs 1 unit off the points, along them: from (0,0) + 1 x (-0.8, 0.6).
  EXPECT_TRUE(s.Has(-0.8, 0.6, -0.8 + 15, 0.6 + 20, 1e-9)) << s;
}

TEST_F(DimensionStroke, MeasureOnlyAndNoDisplay) {
  {
    Strokes s;
    DimensionElement d(kInstance);
    // The last argument asks for a measuring pass: values, widths, the text and the range are
    // worked out, but nothing is drawn.
    Draw(d, Dim{}, 1);
    EXPECT_TRUE(s.segments.empty());
    EXPECT_TRUE(s.texts.empty());
    EXPECT_DOUBLE_EQ(d.dimensionValues[1], 100);
    EXPECT_GT(d.textWidths[1], 0);
    EXPECT_EQ(std::string(d.primaryText), Expected(100, d));
    // The range holds the low corner in entries 0 to 2 and the high corner in 3 to 5. It has to
    // take in the witness lines too, whose tops reach y = 23.
    EXPECT_LE(d.range[0], 0);
    EXPECT_GE(d.range[3], 100);
    EXPECT_GE(d.range[4], 23);
  }
  {
    Strokes s;
    std::vector<uint16_t> e = Build(Dim{});
    // The flag is set in the built words, since it is the element itself that asks not to be
    // shown.
    e[w::kNoDisplay] = 1;
    DimensionElement d(kInstance);
    Draw(d, e);
    EXPECT_TRUE(s.segments.empty());
    EXPECT_TRUE(s.texts.empty());
  }
}

TEST_F(DimensionStroke, CoincidentPointsGiveZeroLengthAndNoNaN) {
  Strokes s;
  Dim dim;
  dim.points = {{5, 5, 0, dimension_point::kNoWitness}, {5, 5, 0, dimension_point::kNoWitness}};
  DimensionElement d(kInstance);
  Draw(d, dim);
  EXPECT_EQ(d.dimensionValues[1], 0);
  // Two equal points give no direction, and dividing by their distance of zero would make NaN
  // coordinates. The check for segments comes first because the loop below would pass on an empty
  // list.
  ASSERT_FALSE(s.segments.empty());
  for (const Seg& g : s.segments)
    for (double v : {g.a.x, g.a.y, g.b.x, g.b.y}) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(DimensionStroke, DepthClippingIsRestoredAfterTheDimension) {
  InstanceRecord* r = Record();
  ViewRecord* view = r->Views[static_cast<size_t>(r->CurrentView)].get();
  ASSERT_NE(view, nullptr);
  // The setting belongs to the view, which other elements are drawn through as well, so a change
  // left behind by one dimension would carry over to them.
  view->DisplayDepthClip = 1;
  DimensionElement d(kInstance);
  Draw(d, Dim{});
  EXPECT_EQ(view->DisplayDepthClip, 1);
}

TEST_F(DimensionStroke, UnresolvedAssociationEndsTheStroke) {
  Strokes s;
  Dim dim;
  // The last point is tied to another element that cannot be found here. Points are worked through
  // in order, so the first value, 100, is complete and drawn before the failure, while the second
  // stays 0.
  dim.points = {{0, 0, 20}, {100, 0, 50}, {200, 0, 50, dimension_point::kAssociated}};
  DimensionElement d(kInstance);
  Draw(d, dim);
  EXPECT_NE(rc_, 0);
  EXPECT_DOUBLE_EQ(d.dimensionValues[1], 100);
  EXPECT_EQ(d.dimensionValues[2], 0);
  EXPECT_EQ(s.texts.size(), 1u) << "the first dimension stays drawn";
}

TEST_F(DimensionStroke, ClosedArrowsDrawTheirBase) {
  Strokes s;
  Dim dim;
  // Bit 0x4000 closes the arrowhead by joining its two corners, (2, 20.5) and (2, 19.5).
  dim.flags54 = 0x0200 | 0x4000;
  DimensionElement d(kInstance);
  Draw(d, dim);
  EXPECT_TRUE(s.Has(2, 20.5, 2, 19.5)) << s;
}

TEST_F(DimensionStroke, BoxFrameAndUnderline) {
  Strokes s;
  Dim dim;
  // The frame kind sits in flags54 from bit 1 up: 1 is a box, 2 a capsule. Bit 2 of flags55 asks
  // for the underline.
  dim.flags54 = 0x0200 | (1 << 1);
  dim.flags55 = 1 << 2;
  DimensionElement d(kInstance);
  Draw(d, dim);
  ASSERT_EQ(s.texts.size(), 1u);
  const Point3d q = s.texts[0].placement.Start;
  // For height 4 the underline lies 1 unit below the text's start and is as long as the text. The
  // box starts 1 unit to the left, is w + 2 wide, and runs from 0.667 below the start to 5.667
  // above it.
  const double w = d.textWidths[1], h = 4;
  EXPECT_TRUE(s.Has(q.x, q.y - h / 4, q.x + w, q.y - h / 4, 1e-9)) << s;
  const double c0x = q.x - 1, c0y = q.y - h / 6, top = c0y + h / 4 + 2 * h / 6 + h;
  EXPECT_TRUE(s.Has(c0x, c0y, c0x + 2 + w, c0y, 1e-9)) << s;
  EXPECT_TRUE(s.Has(c0x + 2 + w, top, c0x, top, 1e-9)) << s;
}

// A note draws its points as a leader, (0, 0) to (30, 40) to (60, 40), and takes its text from the
// element instead of from a measurement. The first piece has the direction (0.6, 0.8), so an arrow
// corner lies 2 units along it and half a unit across: (1.2 - 0.4, 1.6 + 0.3).
TEST_F(DimensionStroke, NoteLeaderTextAndTerminator) {
  Strokes s;
  Dim dim;
  dim.kind = 53;
  dim.flags54 = 0x0200;
  dim.points = {{0, 0, 0}, {30, 40, 0}, {60, 40, 0, dimension_point::kPrimaryOverride}};
  std::vector<uint16_t> e = Build(dim);
  // A text area of 20 words holding "NOTE".
  std::vector<uint16_t> area(20, 0);
  // The area opens with its own size in words. Characters follow two to a word, the first in the
  // low byte, and the zeros after them end the text.
  area[0] = 20;
  area[1] = 'N' | 'O' << 8;
  area[2] = 'T' | 'E' << 8;
  e.insert(e.end(), area.begin(), area.end());
  // Word 1 counts the words that follow it, so it must grow with the appended area or the area
  // would lie outside the element.
  e[1] = static_cast<uint16_t>(e.size() - 2);
  DimensionElement d(kInstance);
  d.Parse(kKindDgn2d, ElementView{e.data(), static_cast<int>(e.size())}, nullptr);
  ASSERT_GE(d.FindTextArea(), 0);
  EXPECT_EQ(d.TextAreaString(2), "NOTE");
  // The point's text offset says where its text begins in the area.
  e[w::kFirstPoint + 2 * w::kPointWords + 8] = 2;
  // The element is parsed again so that it takes in the text offset just written. Offset 2 lands
  // on area[1], right behind the size word.
  d.Parse(kKindDgn2d, ElementView{e.data(), static_cast<int>(e.size())}, nullptr);
  d.Draw();
  EXPECT_TRUE(s.Has(0, 0, 30, 40)) << s;
  EXPECT_TRUE(s.Has(30, 40, 60, 40)) << s;
  ASSERT_EQ(s.texts.size(), 1u);
  EXPECT_EQ(s.texts[0].text, "NOTE");
  EXPECT_EQ(s.texts[0].placement.Justification, 1);
  // The terminator at point 0 points along the first leader piece.
  EXPECT_TRUE(s.Has(0, 0, 1.2 - 0.4, 1.6 + 0.3, 1e-9)) << s;
}

TEST_F(DimensionStroke, TagDesignDimensions) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/tag.dgn");
  const std::vector<uint16_t> file = test::ReadFileWords(path);
  // The two elements used below start at words 44715 and 44849, so a shorter file would put them
  // outside the words read.
  ASSERT_GT(file.size(), 44849u + 100u);
  // The design itself, so that its working units make the texts.
  const int tag = AllocateInstance();
  ASSERT_EQ(OpenInstance(tag, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), tag);
  ASSERT_EQ(PrepareActiveDesign(tag), 0);
  Strokes s;
  DimensionElement d(tag);
  d.Parse(kKindDgn2d, ViewOfWords(file.data() + 44715), nullptr);
  EXPECT_EQ(d.Draw(), 0);
  // The points are 401897235 - 400947658 = 949577 units apart. At 1000 units to a working unit
  // that is 949.577, which the text rounds to 949.58. The text position is 455038 along the line.
  const double y = -1563630141, x0 = 400947658, x1 = 401897235;
  EXPECT_TRUE(s.Row(y, x0, x0 + 455038)) << s;
  EXPECT_TRUE(s.Row(y, x0 + 455038, x1)) << s;
  // The line lies 18000 above the points. Each witness line starts 3000 off its point and ends
  // 3000 past the line.
  EXPECT_TRUE(s.Has(x0, -1563648141 + 3000, x0, y + 3000)) << s;
  EXPECT_TRUE(s.Has(x1, -1563648141 + 3000, x1, y + 3000)) << s;
  ASSERT_EQ(s.texts.size(), 1u);
  EXPECT_EQ(s.texts[0].text.rfind("949.58", 0), 0u) << s.texts[0].text;
  // Horizontal text inside the line: centred in the gap the line leaves for it.
  EXPECT_EQ(s.texts[0].placement.Justification, 7);
  // The gap leaves 3000 on either side of the text. Its centre is therefore 3000 plus half the
  // width past the break, and the line resumes after 6000 plus the full width.
  EXPECT_NEAR(s.texts[0].placement.Origin.x, x0 + 455038 + 3000 + d.textWidths[1] / 2, 1e-6);
  EXPECT_TRUE(s.Has(x0, y, x0 + 455038, y)) << s;
  EXPECT_TRUE(s.Has(x0 + 455038 + 6000 + d.textWidths[1], y, x1, y)) << s;

  // A second recorder keeps the strokes of the first element from satisfying the check on the next
  // one. The wide x limits leave only the height of the line to be tested.
  Strokes second;
  d.Parse(kKindDgn2d, ViewOfWords(file.data() + 44849), nullptr);
  EXPECT_EQ(d.Draw(), 0);
  EXPECT_DOUBLE_EQ(d.dimensionValues[1], 912175);
  EXPECT_TRUE(second.Row(-1563542841, -2e9, 2e9)) << second;
}

// Arrowheads and capsules as they reach the display: the view draws design units one pixel each.
class DimensionPrimitives : public DimensionStroke {
 protected:
  void SetUp() override {
    DimensionStroke::SetUp();
    InstanceRecord* r = Record();
    view_ = r->Views[static_cast<size_t>(r->CurrentView)].get();
    ASSERT_NE(view_, nullptr);
    // The view's state is reset before its fields are set, so nothing from an earlier drawing
    // affects the mapping. At scale 1 a length in design units is the same number of pixels.
    view_->State() = ViewState{};
    view_->WindowArea[0] = view_->WindowArea[1] = -10;
    view_->WindowArea[3] = view_->WindowArea[4] = test::Canvas::kSize;
    view_->PixelWidth = view_->PixelHeight = test::Canvas::kSize;
    view_->XScale = view_->YScale = 1;
    view_->Dc = canvas_.dc();
    // Filled arrowheads need area fill switched on in the view.
    view_->Flags1 |= view_flag::kAreaFill;
  }
  void TearDown() override {
    // The view record must let go of the canvas's device context before the canvas is destroyed
    // with the fixture.
    view_->Dc = {};
    DimensionStroke::TearDown();
  }
  static std::string Listed(const std::vector<test::TracedPrimitive>& log) {
    std::ostringstream os;
    for (const auto& p : log) os << p << " ";
    return os.str();
  }
  // Three-vertex shapes filled (closed: four points).
  int FilledTriangles(const std::vector<test::TracedPrimitive>& log) {
    int n = 0;
    for (const auto& p : log) n += p.kind == 'F' && p.points == 4;
    return n;
  }
  // Counts fills of any shape. Compared with the triangle count, it shows that nothing besides the
  // arrowheads was filled.
  int Fills(const std::vector<test::TracedPrimitive>& log) {
    int n = 0;
    for (const auto& p : log) n += p.kind == 'F';
    return n;
  }
  test::Canvas canvas_;
  ViewRecord* view_ = nullptr;
};

TEST_F(DimensionPrimitives, FilledArrowsAreFilledShapes) {
  // Without a frame and with a capsule, whose half circles stay arcs after the arrowheads.
  for (const uint16_t frame : {0, 2 << 1}) {
    SCOPED_TRACE(frame);
    Dim dim;
    // Bit 0x8000 asks for filled arrowheads; the frame value 2 << 1 is the capsule.
    dim.flags54 = static_cast<uint16_t>(0x0200 | 0x8000 | frame);
    test::PrimitiveTrace trace;
    DimensionElement d(kInstance);
    Draw(d, dim);
    EXPECT_EQ(FilledTriangles(trace.Log()), 2) << "one filled shape a terminator: " << Listed(trace.Log());
    EXPECT_EQ(Fills(trace.Log()), 2) << "the text's strokes stay strokes: " << Listed(trace.Log());
    // The log is emptied so that the measuring pass is judged by its own primitives.
    trace.Clear();
    Draw(d, dim, 1);
    EXPECT_TRUE(trace.Log().empty()) << "a measure-only pass fills nothing";
  }
}

TEST_F(DimensionPrimitives, CapsuleFrameDrawsTwoHalfCircles) {
  Dim dim;
  dim.flags54 = 0x0200 | (2 << 1);
  test::PrimitiveTrace trace;
  DimensionElement d(kInstance);
  Draw(d, dim);
  // The 31 points of each half circle come down to fewer pixels at this size; the texts'
  // strokes have the text colour, the frame the line colour.
  const uint32_t line = trace.Log().at(0).colour;
  int arcs = 0;
  // Straight pieces have few points, so more than 8 marks an arc. The colour test keeps out curved
  // strokes of the text.
  for (const auto& p : trace.Log()) arcs += p.kind == 'P' && p.colour == line && p.points > 8;
  EXPECT_EQ(arcs, 2) << Listed(trace.Log());
  trace.Clear();
  Draw(d, dim, 1);
  EXPECT_TRUE(trace.Log().empty());
}

// A box or capsule frame lies around the value's ink, whatever way the line runs and wherever
// the text stands: no frame pixel inside the glyphs' ink box shrunk by a pixel. Sizes are a
// hundred times the fixture's, so that widths measured in whole units are exact enough, and
// the view draws 40 units a pixel; characters wider than high, as a capsule's arcs would cut
// into the last one if it ended short of the text.
TEST_F(DimensionPrimitives, FramesLieAroundTheText) {
  // The window spans 4000 units, which at 0.025 pixels a unit come to 100 pixels.
  view_->WindowArea[0] = view_->WindowArea[1] = -500;
  view_->WindowArea[3] = view_->WindowArea[4] = 3500;
  view_->XScale = view_->YScale = 0.025;
  struct Placement {
    const char* name;
    uint16_t flags;
  };
  // Two directions, three text placements and two frame kinds make twelve drawings, each compared
  // with the same dimension without its frame.
  for (const bool vertical : {false, true})
    for (const Placement& at : {Placement{"inline", 0x0200}, Placement{"above", 0}, Placement{"horizontal", 0x0600}})
      for (const int frame : {1, 2}) {
        SCOPED_TRACE(testing::Message() << (vertical ? "vertical " : "horizontal ") << at.name << " frame " << frame);
        Dim dim;
        dim.textWidth = 500;
        dim.points = vertical ? std::vector<Pt>{{1000, 0, 700}, {1000, 2400, 500}} : std::vector<Pt>{{0, 0, 700}, {2400, 0, 500}};
        // Builds and draws the dimension with the given frame kind, 0 for none, and returns the
        // pixels inked. Sizes and rotation are written into the words after building.
        auto draw = [&](int with_frame) {
          dim.flags54 = static_cast<uint16_t>(at.flags | with_frame << 1);
          std::vector<uint16_t> e = Build(dim);
          SetElementLongLowFirst(e.data(), w::kTextHeight, 400);
          // The nine distances are long integers stored one after another from the witness offset
          // on, two words each, which is why the position moves by 2 * i.
          const int32_t distances[9] = {200, 300, 0, 100, 0, 200, 100, 0, 0};
          for (int i = 0; i < 9; ++i) SetElementLongLowFirst(e.data(), w::kWitnessOffset + 2 * i, distances[i]);
          if (vertical) {
            // The dimension's axes turned by 90 degrees: it measures along y.
            SetElementLongLowFirst(e.data(), w::kRotation, 0);
            // The matrix entries are fractions with 2147483647 standing for one, so the four are
            // 0, -1, 1, 0.
            SetElementLongLowFirst(e.data(), w::kRotation + 2, -2147483647);
            SetElementLongLowFirst(e.data(), w::kRotation + 4, 2147483647);
            SetElementLongLowFirst(e.data(), w::kRotation + 6, 0);
          }
          canvas_.Clear();
          DimensionElement d(kInstance);
          Draw(d, e);
          return canvas_.Inked();
        };
        Strokes s;
        // The framed drawing has to come first: the recorder goes on collecting through both, and
        // texts[0] must be the value as placed with the frame.
        const std::vector<test::Pixel> framed = draw(frame);
        ASSERT_FALSE(s.texts.empty());
        const std::vector<test::Pixel> bare = draw(0);
        // The value alone, where the dimension put it.
        canvas_.Clear();
        TextParams text = s.texts[0].placement;
        DisplayParams display;
        display.Flags = display_flag::kOwnColor;
        display.ColorIndex = 2;
        DrawText2D(kInstance, s.texts[0].text.data(), static_cast<int>(s.texts[0].text.size()), &text, &display);
        const std::vector<test::Pixel> ink = canvas_.Inked();
        ASSERT_FALSE(ink.empty());
        // The limits start inside out, so the first inked pixel sets all four.
        int x0 = test::Canvas::kSize, y0 = x0, x1 = -1, y1 = -1;
        for (const auto& [x, y] : ink) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        int frame_pixels = 0, inside = 0;
        for (const test::Pixel& p : framed) {
          // What the framed drawing has beyond the bare one is the frame. Pixels it shares with
          // lines or text are left out.
          if (std::find(bare.begin(), bare.end(), p) != bare.end()) continue;
          ++frame_pixels;
          // The strict comparisons leave out the outermost row and column of the ink box, so a
          // frame may touch the edge of the text but not enter it.
          inside += p.first > x0 && p.first < x1 && p.second > y0 && p.second < y1;
        }
        // Without this count the test would pass when no frame was drawn.
        EXPECT_GT(frame_pixels, 20) << "a frame is drawn";
        EXPECT_EQ(inside, 0) << "ink box " << x0 << "," << y0 << " - " << x1 << "," << y1;
      }
}

}  // namespace
}  // namespace krt
