#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/display/display_codes.h"
#include "engine/display/display_state.h"
#include "engine/display/font_table.h"
#include "engine/display/element_display.h"
#include "engine/display/resource_file.h"
#include "engine/display/text_drawing.h"
#include "engine/elements/text_box.h"
#include "engine/geometry/trig_tables.h"
#include "tests/display/render_fixture.h"
#include "tests/support/cell_library.h"
#include "tests/support/font_files.h"
#include "tests/support/test_files.h"
#include "tests/support/primitive_trace.h"

namespace krt {
namespace {

using test::FonFile;
using test::RscCharacter;
using test::RscFont;
using test::RscImage;

constexpr int kFonFont = 5;
constexpr int kRscFont = 7;
constexpr double kCell = 127;  // a text 127 units wide and high: one font unit a design unit

// Glyphs in font units; the origins the tests draw from leave them on the 100 x 100 canvas.
FonFile TestFont() {
  return FonFile(3)
      .DefaultAdvance(20)
      .Glyph('A', 20, 20, {0, 0, 10, 0, 10, 10, -9998})
      .Glyph('B', 20, 20, {0, 0, 0, 10, -9998})
      .Glyph('C', 20, 20, {0, 0, 0, 10, -9998})
      .Glyph('D', 20, 20, {0, 0, 10, 0, 10, 10, -9998})
      .Glyph('T', 20, 20, {0, 0, 10, 0, -9998, 0, 5, 10, 5, -9998})
      .Glyph('F', 20, 20, {-9997, 0, 0, 10, 0, 10, 10, 0, 10, 0, 0, -9998})
      .Glyph('W', 30, 30, {0, 0, 0, 10, -9998})
      .Glyph('_', 5, 5, {0, 0, 5, 0, -9998})
      .Glyph('*', 20, 20, {0, 0, 5, 5, -9998})
      .Widths('a', 12, 12)
      .Widths('I', 8, 8);
}

// Kind, point count and the first and last pixel of a traced primitive.
struct Stroke {
  char kind;
  int points;
  int x1, y1, x2, y2;
  bool operator==(const Stroke&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Stroke& s) {
  return os << "{'" << s.kind << "', " << s.points << ", " << s.x1 << ", " << s.y1 << ", " << s.x2
            << ", " << s.y2 << "}";
}

class VectorText : public test::RenderTest {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<test::FontFolder>(
        std::string("vector-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    folder_->Write("font5.fon", TestFont().Bytes());
    test::RenderTest::SetUp();
    test::DesignBuilder b;
    b.EndWord();
    Open(b, "text.dgn");
    display_.Flags = display_flag::kOwnColor;
    SelectElementPen(record_, &display_, 0, 0);
    tracer_ = std::make_unique<test::PrimitiveTrace>();
  }
  void TearDown() override {
    tracer_.reset();
    test::RenderTest::TearDown();
    folder_.reset();
  }

  TextParams Text(int font = kFonFont, double x = 10, double y = 40) const {
    TextParams p;
    p.Width = p.Height = kCell;
    p.Origin = {x, y, 0};
    p.Font = font;
    return p;
  }
  std::vector<Stroke> Draw2D(const std::string& s, TextParams* p) {
    trace_().Clear();
    DrawText2D(kInstance, s.data(), static_cast<int>(s.size()), p, &display_);
    return Strokes();
  }
  std::vector<Stroke> Draw3D(const std::string& s, TextParams* p) {
    trace_().Clear();
    DrawText3D(kInstance, s.data(), static_cast<int>(s.size()), p, &display_);
    return Strokes();
  }
  std::vector<Stroke> Strokes() {
    std::vector<Stroke> out;
    for (const test::TracedPrimitive& t : trace_().Log())
      out.push_back({t.kind, t.points, t.first_x, t.first_y, t.last_x, t.last_y});
    return out;
  }
  void LoadRscFont(const RscFont& font) {
    const std::string bytes = RscImage().Font(font).Bytes();
    ASSERT_EQ(AddResourceFile(std::make_unique<ResourceFile>(
                  reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())),
              0);
  }

  std::unique_ptr<test::FontFolder> folder_;
  DisplayParams display_;
  // Made once the engine runs: the observer lives in the display's state.
  std::unique_ptr<test::PrimitiveTrace> tracer_;
  test::PrimitiveTrace& trace_() { return *tracer_; }
};

TEST_F(VectorText, FonGlyphsFollowTheirCodesTheControlCodesAndThePen) {
  record_->TextShift = 20;
  struct Case {
    std::string text;
    std::vector<Stroke> strokes;
    double end_x;
  };
  const std::vector<Case> cases = {
      // Joining segments make one polyline; a pen-up starts the next.
      {"A", {{'P', 3, 10, 60, 20, 50}}, 30},
      {"T", {{'P', 2, 10, 60, 20, 60}, {'P', 2, 10, 55, 20, 55}}, 30},
      // A missing lower-case letter: the upper-case glyph with its own advance.
      {"a", {{'P', 3, 10, 60, 20, 50}}, 22},
      // 1 saves the pen after nothing, 2 brings it back: D lands on A.
      {"\x01" "ABC\x02" "D",
       {{'P', 3, 10, 60, 20, 50}, {'P', 2, 30, 60, 30, 50}, {'P', 2, 50, 60, 50, 50},
        {'P', 3, 10, 60, 20, 50}},
       30},
      // 3 and 4 shift what follows by the instance's text shift, 5 lifts only the next one.
      {"\x03" "A", {{'P', 3, 10, 40, 20, 30}}, 30},
      {"\x04" "A", {{'P', 3, 10, 80, 20, 70}}, 30},
      {"\x05" "AB", {{'P', 3, 10, 44, 20, 34}, {'P', 2, 30, 60, 30, 50}}, 50},
      // 8 backs up by the default advance.
      {"A\x08" "B", {{'P', 3, 10, 60, 20, 50}, {'P', 2, 10, 60, 10, 50}}, 30},
      // A blank without a glyph advances by the default advance.
      {"A B", {{'P', 3, 10, 60, 20, 50}, {'P', 2, 50, 60, 50, 50}}, 70},
      // A 16-bit code in a 256-code font is "*"; a 16-bit text of 3 bytes holds nothing.
      {std::string("\xFF\xFD\x41\x00", 4), {{'P', 2, 10, 60, 15, 55}}, 30},
      {std::string("\xFF\xFD\x41", 3), {}, 10},
  };
  for (const Case& c : cases) {
    TextParams p = Text();
    EXPECT_EQ(Draw2D(c.text, &p), c.strokes) << c.text;
    EXPECT_DOUBLE_EQ(p.End.x, c.end_x) << c.text;
    EXPECT_DOUBLE_EQ(p.End.y, 40) << c.text;
    EXPECT_EQ(Engine().display.device_points.Count, 0) << c.text << ": the list is left empty";
  }
}

TEST_F(VectorText, UnderscoreAdvanceTakesTheAdvanceOfTheCharacterBefore) {
  struct Case {
    std::string text;
    int underscore_advance;
    double end_x;
  };
  for (const Case& c : std::vector<Case>{{"W_", 1, 70}, {"W_", 0, 45}, {"A _", 1, 10 + 20 + 20 + 16}}) {
    TextParams p = Text();
    p.underscoreAdvance = c.underscore_advance;
    Draw2D(c.text, &p);
    EXPECT_DOUBLE_EQ(p.End.x, c.end_x) << c.text << " " << c.underscore_advance;
  }
}

TEST_F(VectorText, AFillMarkerFillsWhenTheViewShowsFills) {
  TextParams p = Text();
  EXPECT_EQ(Draw2D("F", &p), (std::vector<Stroke>{{'P', 5, 10, 60, 10, 60}}));
  view_->Flags1 |= view_flag::kAreaFill;
  EXPECT_EQ(Draw2D("FA", &p), (std::vector<Stroke>{{'F', 5, 10, 60, 10, 60}, {'P', 3, 30, 60, 40, 50}}))
      << "the fill ends with its stroke";
  EXPECT_TRUE(canvas_.IsInked(15, 55));
  EXPECT_EQ(Engine().display.fill_flag, 0);
}

TEST_F(VectorText, SlantVerticalAndAnglesPlaceTheGlyphs) {
  TextParams slanted = Text();
  slanted.Slant = 45;
  EXPECT_EQ(Draw2D("B", &slanted), (std::vector<Stroke>{{'P', 2, 10, 60, 17, 50}}));

  // Vertical: lowered by one cell first (width = height), then by each advance.
  TextParams vertical = Text(kFonFont, 10, 180);
  vertical.Vertical = 1;
  EXPECT_EQ(Draw2D("AB", &vertical),
            (std::vector<Stroke>{{'P', 3, 10, 47, 20, 37}, {'P', 2, 10, 67, 10, 57}}));
  EXPECT_DOUBLE_EQ(vertical.End.x, 10 + 127 + 40);

  // Close above a whole degree the one-degree tables serve; further above, the exact angle.
  for (double angle : {30.05, 30.5}) {
    TextParams p = Text();
    p.Angle = angle;
    Draw2D("A", &p);
    const double c = angle == 30.05 ? TableCosine(30) : std::cos(angle * M_PI / 180);
    const double s = angle == 30.05 ? TableSine(30) : std::sin(angle * M_PI / 180);
    EXPECT_DOUBLE_EQ(p.End.x, 10 + 20 * c) << angle;
    EXPECT_DOUBLE_EQ(p.End.y, 40 + 20 * s) << angle;
  }
}

TEST_F(VectorText, InsideASharedCellSegmentsDrawOneByOneUntilAFillMarker) {
  // One identity level of nesting, as a shared cell at the origin draws.
  record_->Settings->SharedCellStack.Depth = 1;
  TextParams p = Text();
  p.Height = 1;  // small, but nested texts are never replaced by a line
  p.Width = kCell;
  const std::vector<Stroke> strokes = Draw2D("AFA", &p);
  record_->Settings->SharedCellStack.Depth = 0;
  ASSERT_EQ(strokes.size(), 4u);
  EXPECT_EQ(strokes[0].kind, 'S');
  EXPECT_EQ(strokes[1].kind, 'S');
  EXPECT_EQ(strokes[2], (Stroke{'P', 5, 30, 60, 30, 60})) << "the fill marker ends the segment mode";
  EXPECT_EQ(strokes[3], (Stroke{'P', 3, 50, 60, 60, 59}));
}

TEST_F(VectorText, ThreeDTextsTurnWithTheirMatrix) {
  // A quarter turn about z: the text's x axis is up, its y axis to the left.
  TextParams p = Text(kFonFont, 40, 40);
  p.Matrix.m[0] = 0, p.Matrix.m[1] = -1, p.Matrix.m[3] = 1, p.Matrix.m[4] = 0;
  EXPECT_EQ(Draw3D("B", &p), (std::vector<Stroke>{{'P', 2, 40, 60, 30, 60}}));
  EXPECT_DOUBLE_EQ(p.End.x, 40);
  EXPECT_DOUBLE_EQ(p.End.y, 60);
  EXPECT_EQ(p.End.z, 0);
}

TEST_F(VectorText, JustificationOffsetsTheStartFromTheTextBox) {
  for (int justification : {2, 7, 14}) {
    TextParams p = Text(kFonFont, 50, 50);
    p.Angle = 90;
    p.Justification = justification;
    Draw2D("AB", &p);
    Point3d unrotated[4], rotated;
    ComputeTextBox(kInstance, kCell * 1000 / 6, kCell * 1000 / 6, kFonFont, justification, "AB", 2,
                   unrotated, &rotated, nullptr, 90);
    const Point3d want = justification == 2 ? p.Origin : Point3d{50 + rotated.x, 50 + rotated.y, 0};
    EXPECT_DOUBLE_EQ(p.Start.x, want.x) << justification;
    EXPECT_DOUBLE_EQ(p.Start.y, want.y) << justification;

    // 3D: the unrotated offset through the matrix (here a quarter turn about z).
    TextParams q = Text(kFonFont, 50, 50);
    q.Justification = justification;
    q.Matrix.m[0] = 0, q.Matrix.m[1] = -1, q.Matrix.m[3] = 1, q.Matrix.m[4] = 0;
    q.Origin.z = 5;
    Draw3D("AB", &q);
    const double dx = justification == 2 ? 0 : unrotated[0].x, dy = justification == 2 ? 0 : unrotated[0].y;
    EXPECT_DOUBLE_EQ(q.Start.x, 50 - dy) << justification;
    EXPECT_DOUBLE_EQ(q.Start.y, 50 + dx) << justification;
    EXPECT_DOUBLE_EQ(q.Start.z, 5) << justification;
  }
}

TEST_F(VectorText, UnderlineIsAWeightZeroLineAQuarterHeightBelow) {
  SelectElementPen(record_, &display_, 3, 0);
  TextParams p = Text();
  p.Underline = 1;
  const std::vector<Stroke> strokes = Draw2D("A", &p);
  ASSERT_EQ(strokes.size(), 2u);
  // The ends are moved at -90 degrees, whose cosine is a hair off 0: the pixels truncate to 9.
  EXPECT_EQ(strokes[1], (Stroke{'S', 2, 9, 91, 29, 91}));
  EXPECT_EQ(trace_().Log()[1].width, 0);
  EXPECT_EQ(record_->CurrentPenWidth, 3) << "the element's pen is put back";
}

TEST_F(VectorText, TextsTooSmallToReadAreOneLineOrNothing) {
  TextParams blanks = Text();
  blanks.Width = 10;
  blanks.Height = 1;
  blanks.End = {-1, -1, -1};
  EXPECT_TRUE(Draw2D("   ", &blanks).empty());
  EXPECT_EQ(blanks.End.x, -1) << "the end is left alone";

  TextParams small = Text();
  small.Width = 10;
  small.Height = 1.5;
  small.End = {-1, -1, -1};
  EXPECT_EQ(Draw2D("  23456789", &small), (std::vector<Stroke>{{'S', 2, 10, 60, 80, 60}}))
      << "10 characters, leading blanks counted: 7 x width from the start";
  EXPECT_EQ(small.End.x, -1);
  EXPECT_EQ(trace_().Log()[0].width, 0);

  // 3D: along the matrix's first column.
  small.Matrix.m[0] = 0, small.Matrix.m[1] = -1, small.Matrix.m[3] = 1, small.Matrix.m[4] = 0;
  small.Origin = {10, 20, 0};
  EXPECT_EQ(Draw3D("0123456789", &small), (std::vector<Stroke>{{'S', 2, 10, 80, 10, 10}}));

  // The threshold shrinks with the reference's scale: 1.5 units of a reference at 2 read.
  ReferenceAttachment reference;
  reference.Scale = 2;
  record_->ReferenceTransform = &reference;
  TextParams in_reference = Text();
  in_reference.Width = 10;
  in_reference.Height = 1.5;
  const size_t strokes = Draw2D("AB", &in_reference).size();
  record_->ReferenceTransform = nullptr;
  EXPECT_EQ(strokes, 2u) << "drawn with its glyphs, not as one line";
}

TEST_F(VectorText, ResourceFontsDrawPolylinesPolygonsAndExclusiveOrAreas) {
  RscFont font;
  font.number = kRscFont;
  font.name = "TEST";
  font.characters = {
      {'A', 20, 20, {1, 3, 0, 0, 10, 0, 10, 10}},
      {'B', 30, 30, {2, 4, 0, 0, 20, 0, 20, 20, 0, 20}},
      // A 40-unit square with a 20-unit hole: the ring is filled, the hole is not.
      {'C', 50, 50, {0, 3, 4, 0, 0, 40, 0, 40, 40, 0, 40, 5, 4, 10, 10, 30, 10, 30, 30, 10, 30}},
      {'E', 10, 10, {}},
  };
  LoadRscFont(font);

  TextParams a = Text(kRscFont);
  EXPECT_EQ(Draw2D("A", &a), (std::vector<Stroke>{{'P', 3, 10, 60, 20, 50}}));
  // A code the table lacks keeps the advance before it; the end follows the pen.
  TextParams gap = Text(kRscFont);
  Draw2D("AZA", &gap);
  EXPECT_DOUBLE_EQ(gap.End.x, 10 + 60);

  // Fills off: every item is a polyline.
  TextParams filled = Text(kRscFont);
  EXPECT_EQ(Draw2D("BC", &filled),
            (std::vector<Stroke>{{'P', 4, 10, 60, 10, 40}, {'P', 4, 40, 60, 40, 20}, {'P', 4, 50, 50, 50, 30}}));
  canvas_.Clear();
  view_->Flags1 |= view_flag::kAreaFill;
  EXPECT_TRUE(Draw2D("BC", &filled).empty()) << "regions, not polylines";
  EXPECT_TRUE(canvas_.IsInked(20, 50)) << "B's square";
  EXPECT_TRUE(canvas_.IsInked(45, 55)) << "C's ring";
  EXPECT_FALSE(canvas_.IsInked(60, 40)) << "C's hole";
  EXPECT_DOUBLE_EQ(filled.End.x, 10 + 30 + 50);

  // Width 0 (aspect 0) draws nothing; the underline runs under the whole text.
  TextParams flat = Text(kRscFont);
  flat.Width = 0;
  EXPECT_TRUE(Draw2D("A", &flat).empty());
  TextParams underlined = Text(kRscFont);
  underlined.Underline = 1;
  EXPECT_EQ(Draw2D("EE", &underlined).back(), (Stroke{'S', 2, 9, 91, 29, 91}));
}

TEST_F(VectorText, AResourceFontMissingFromTheTableStopsTheString) {
  TextParams p = Text(kRscFont + 1);
  trace_().Clear();
  DrawResourceFontText(kInstance, "AB", 2, &p, &display_);
  EXPECT_TRUE(Strokes().empty());
  EXPECT_DOUBLE_EQ(p.End.x, p.Start.x);
}

TEST_F(VectorText, AFontACellLibraryServesDrawsItsCells) {
  // Cell "A" is one line from (0, 0) to (100, 0) of the library's units.
  const std::string library = test::WriteCellLibrary(kInstance, "cells-font12.cel", {"A"});
  ASSERT_FALSE(library.empty());
  folder_->Write("font12.cel", test::ReadWholeFile(library));
  TextParams p = Text(12);
  const std::vector<Stroke> strokes = Draw2D("A", &p);
  ASSERT_FALSE(strokes.empty()) << "the cell's line";
  EXPECT_TRUE(host_.Texts("message").empty());
  // A library that is no design file is no font: font 0 serves after the compiler's message.
  folder_->Write("font13.cel", std::string(1024, '\0'));
  TextParams q = Text(13);
  EXPECT_FALSE(Draw2D("A", &q).empty()) << "never dropped";
  EXPECT_EQ(host_.Texts("message").size(), 1u);
}

TEST_F(VectorText, CellFontTextsAdvanceByTheFontsWidthsWhileNoCellIsRead) {
  // A cell font's slot as the compiler leaves it: glyphs at word positions of its library.
  constexpr int kCellFont = 20;
  FontTable& table = Engine().display.font_table;
  FontSlotTables& own = table.tables[kCellFont];
  own.library = std::make_unique<CellLibrary>(kInstance);
  own.offsets.reset(new int32_t[kNarrowCodeCount]);
  own.advances.reset(new int16_t[kNarrowCodeCount]());
  own.lastAdvances.reset(new int16_t[kNarrowCodeCount]());
  for (int c = 0; c < kNarrowCodeCount; ++c) own.offsets[c] = c == 'A' ? 1536 : -1;
  own.advances['A'] = 50;
  FontSlot& slot = table.slots[kCellFont];
  slot.cellLibrary = own.library.get();
  slot.glyphOffsets = own.offsets.get();
  slot.advanceWidths = own.advances.get();
  slot.lastAdvanceWidths = own.lastAdvances.get();
  slot.defaultAdvance = 30;
  slot.state = kSlotLoaded;

  TextParams p = Text(kCellFont);
  p.Spacing = 2;
  EXPECT_TRUE(Draw2D("AaA A", &p).empty()) << "a library without a file gives no cell";
  // A, a (the glyph of A with its own advance, 0 here), A, a blank (the default advance), A.
  EXPECT_DOUBLE_EQ(p.End.x, 10 + 52 + 2 + 52 + 32 + 52) << "each advance with the spacing";
  p.Angle = 90;
  Draw2D("A", &p);
  EXPECT_NEAR(p.End.x, 10, 1e-9);
  EXPECT_DOUBLE_EQ(p.End.y, 40 + 52);
}

TEST_F(VectorText, AGlyphIsNeverReadPastItsData) {
  // The last glyph has no closing start marker and ends in a cut stroke.
  folder_->Write("font6.fon", FonFile(3)
                                  .Glyph('A', 20, 20, {0, 0, 10, 0})
                                  .Glyph('B', 20, 20, {0, 0, 10, 0, -9998, 5, 5, 7})
                                  .GlyphLength(2 * (1 + 4 + 1 + 8))
                                  .Bytes());
  TextParams p = Text(6);
  EXPECT_EQ(Draw2D("AB", &p),
            (std::vector<Stroke>{{'P', 2, 10, 60, 20, 60}, {'P', 2, 30, 60, 40, 60}}));
}

}  // namespace
}  // namespace krt
