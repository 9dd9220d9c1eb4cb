// Font numbers mapped to TrueType faces: the map, and texts drawn with DejaVu Sans (which the
// setup installs) at their size, direction, spacing and colours on a 1-pixel-a-unit view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/display/display_state.h"
#include "engine/display/text_drawing.h"
#include "engine/display/truetype_text.h"
#include "tests/display/render_fixture.h"
#include "tests/support/primitive_trace.h"

namespace krt {
namespace {

// Exercises the number-to-face table by itself, then draws short strings through the engine and
// judges the result from pixels read back off the canvas. The fixture opens an empty design and
// maps one number, and a test then builds its parameters with Text and hands them to Draw. Design
// y grows upwards and pixel rows downwards, so an origin at y has its baseline on row 100 - y. The
// engine's count of created fonts tells whether a kept font was reused or the TrueType path was
// entered at all.
constexpr int kMapped = 3;
constexpr const char* kFace = "DejaVu Sans";

platform::LogFont FaceDescription(const char* face) {
  platform::LogFont lf;
  lf.weight = platform::FW_NORMAL;
  std::strncpy(lf.faceName, face, sizeof lf.faceName - 1);
  return lf;
}

TEST(TrueTypeFontMapTest, StartsUnmappedAndKeepsWhatIsMapped) {
  TrueTypeFontMap map;
  // The result is a status, not a truth value: 0 means mapped and -1 unmapped. 300 and -1 lie
  // outside the table and must answer like a free number.
  for (int n : {0, 3, 255, 256, 300, -1}) EXPECT_EQ(map.IsUnmapped(n), -1) << n;
  const platform::LogFont lf = FaceDescription(kFace);
  EXPECT_EQ(map.SetMapping(3, kFace, lf, 1.5), 0);
  EXPECT_EQ(map.SetMapping(300, kFace, lf, 1.0), -1) << "outside the table: nothing changes";
  EXPECT_EQ(map.IsUnmapped(3), 0);
  EXPECT_EQ(map.IsUnmapped(4), -1) << "a number never mapped";
  char face[kTrueTypeFaceChars];
  EXPECT_EQ(map.GetFaceName(3, face), 0);
  EXPECT_STREQ(face, kFace);
  platform::LogFont back;
  EXPECT_EQ(map.GetLogFont(3, &back), 0);
  // Comparing bytes covers the whole description, so a field added to LogFont is checked without a
  // change here.
  EXPECT_EQ(std::memcmp(&back, &lf, sizeof lf), 0);
  EXPECT_DOUBLE_EQ(map.GetScale(3), 1.5);
  // A refused number has scale 0, which differs from the 1.0 passed in the refused call.
  EXPECT_DOUBLE_EQ(map.GetScale(300), 0);
  // A name longer than the field keeps its first 63 characters.
  const std::string long_name(100, 'x');
  map.SetMapping(7, long_name.c_str(), lf, 1.0);
  map.GetFaceName(7, face);
  // Building the string reads up to the terminator, so this also requires the cut name to be
  // closed after its 63rd character.
  EXPECT_EQ(std::string(face), long_name.substr(0, 63));
}

// The ink of a canvas: its bounds, or none.
struct Ink {
  // The starting bounds are inside out, so the first pixel replaces all four. A right edge still
  // at -1 therefore means no ink.
  int left = 1000, top = 1000, right = -1, bottom = -1;
  bool any() const { return right >= 0; }
};
// Looks only at columns from_x up to but not including to_x, which lets a test isolate one glyph.
// Without ink there the inside-out bounds come back, so check any() before computing with them.
Ink InkOf(const test::Canvas& c, int from_x = 0, int to_x = test::Canvas::kSize) {
  Ink ink;
  for (const test::Pixel& p : c.Inked()) {
    if (p.first < from_x || p.first >= to_x) continue;
    ink.left = std::min(ink.left, p.first);
    ink.right = std::max(ink.right, p.first);
    ink.top = std::min(ink.top, p.second);
    ink.bottom = std::max(ink.bottom, p.second);
  }
  return ink;
}

// The left edges of the inked runs of a row.
std::vector<int> RunStarts(const test::Canvas& c, int y) {
  std::vector<int> starts;
  // Starting as not inked makes a run that touches column 0 count. Inked columns 3, 4 and 9 give
  // the starts 3 and 9.
  bool before = false;
  for (int x = 0; x < test::Canvas::kSize; ++x) {
    const bool inked = c.IsInked(x, y);
    if (inked && !before) starts.push_back(x);
    before = inked;
  }
  return starts;
}

class TrueTypeText : public test::RenderTest {
 protected:
  void SetUp() override {
    test::RenderTest::SetUp();
    test::DesignBuilder b;
    b.EndWord();
    Open(b, "truetype.dgn");
    // A fatal failure here leaves SetUp before record_ is dereferenced, and GoogleTest then skips
    // the test body.
    ASSERT_NE(record_, nullptr);
    Map(kMapped, kFace);
    record_->CurrentRgb = 0;  // black ink on the white canvas
  }

  void Map(int font, const char* face) {
    Engine().display.fonts->SetMapping(font, face, FaceDescription(face), 1.0);
  }

  TextParams Text(double size, double x = 10, double y = 30) const {
    TextParams p;
    p.Width = p.Height = size;
    p.Origin = {x, y, 0};
    p.Font = kMapped;
    return p;
  }
  // The parameters are taken by value, so anything the engine writes into them is dropped and a
  // test can draw again with the same ones.
  void Draw(const std::string& s, TextParams p, int dimension = 2) {
    if (dimension == 3) {
      DrawText3D(kInstance, s.data(), static_cast<int>(s.size()), &p, nullptr);
    } else {
      DrawText2D(kInstance, s.data(), static_cast<int>(s.size()), &p, nullptr);
    }
  }
  // A running total, so tests compare it with a value taken just before the draw.
  uint64_t Creations() const { return Engine().display.truetype_fonts.creations; }

  // The face's capital height over its typographic ascent, at a size where rounding is small.
  static double CapitalOverAscent() {
    test::Canvas c;
    platform::LogFont lf = FaceDescription(kFace);
    lf.height = 2000;
    const platform::FontHandle font = platform::CreateFontIndirect(lf);
    const platform::FontHandle old = platform::SelectObject(c.dc(), font);
    platform::OutlineTextMetrics otm;
    platform::GetOutlineTextMetrics(c.dc(), &otm);
    // The previous font goes back first, because a font must not be deleted while it is selected
    // into a device context.
    platform::SelectObject(c.dc(), old);
    platform::DeleteObject(font);
    return static_cast<double>(otm.capEmHeight) / otm.ascent;
  }
};

TEST_F(TrueTypeText, HeightIsFittedToTheAscentOnTheOriginsBaseline) {
  const uint64_t before = Creations();
  Draw("Hg", Text(40));
  EXPECT_EQ(Creations() - before, 2u) << "one font, then one fitted to the ascent";
  // Stopping before column 30 keeps out the g, whose descender would pull the bottom below the
  // baseline.
  const Ink h = InkOf(canvas_, 0, 30);  // the H alone
  ASSERT_TRUE(h.any());
  const int baseline = 100 - 30;
  EXPECT_NEAR(h.bottom, baseline - 1, 1) << "the H stands on the origin's row";
  EXPECT_NEAR(baseline - h.top, CapitalOverAscent() * 40, 2);
  EXPECT_LE(std::abs(h.left - 10), 8) << "drawn from the origin, not justified";
  EXPECT_GT(InkOf(canvas_).bottom, baseline) << "the g descends below the baseline";

  // The same face, size and direction again: the kept font, none made.
  Draw("Hg", Text(40));
  EXPECT_EQ(Creations() - before, 2u);
}

TEST_F(TrueTypeText, TwiceAsWideAsHighTakesTwiceTheAverageWidth) {
  Draw("H", Text(30));
  const Ink square = InkOf(canvas_);
  canvas_.Clear();
  const uint64_t before = Creations();
  TextParams wide = Text(30);
  wide.Width = 60;
  Draw("H", wide);
  // The count starts after the square text, so the font kept from that draw does not shorten the
  // sequence.
  EXPECT_EQ(Creations() - before, 3u) << "size, ascent, width: three creations at most";
  const Ink stretched = InkOf(canvas_);
  // Both edges are inked columns, hence the + 1: 12 to 20 is 9 wide.
  const int w1 = square.right - square.left + 1, w2 = stretched.right - stretched.left + 1;
  EXPECT_NEAR(w2, 2 * w1, 3);
  EXPECT_EQ(stretched.top, square.top) << "the height stays";
}

TEST_F(TrueTypeText, SpacingGivesEveryCharacterTheSameAdvance) {
  struct Case {
    double spacing;
    int advance;  // trunc(trunc(spacing x scale) + width x scale)
  };
  // At scale 1 and width 20, 7.9 is cut to 7 and gives 27, and 20.5 is cut to 20 and gives 40.
  // Rounding would give 28 and 41.
  for (const Case& c : {Case{7.9, 27}, Case{20.5, 40}}) {
    canvas_.Clear();
    TextParams p = Text(20, 5, 50);
    p.Spacing = c.spacing;
    Draw("III", p);
    // Row 45 lies five rows above the baseline and crosses the plain bar of each I, so one run
    // stands for one character.
    const std::vector<int> stems = RunStarts(canvas_, 100 - 50 - 5);
    ASSERT_EQ(stems.size(), 3u) << c.spacing;
    EXPECT_EQ(stems[1] - stems[0], c.advance) << c.spacing;
    EXPECT_EQ(stems[2] - stems[1], c.advance) << c.spacing;
  }
  // Without spacing the face's own advance of I at 20 pixels, far below 27.
  canvas_.Clear();
  Draw("III", Text(20, 5, 50));
  const std::vector<int> stems = RunStarts(canvas_, 100 - 50 - 5);
  ASSERT_EQ(stems.size(), 3u);
  EXPECT_LT(stems[1] - stems[0], 15);
}

TEST_F(TrueTypeText, VerticalTextGoesOneCharacterAtATimeDownwards) {
  TextParams p = Text(20, 40, 95);
  p.Vertical = 1;
  p.Spacing = 5;
  Draw("II", p);
  // The first character one width below the origin, the next (width + spacing) below it.
  const std::vector<int> column = [&] {
    // A glyph begins at an inked row with a blank row above it, so the two letters must not touch.
    // The test for y == 0 comes first to keep Row(-1) from being read.
    std::vector<int> rows;
    for (int y = 0; y < test::Canvas::kSize; ++y)
      if (!canvas_.Row(y).empty() && (y == 0 || canvas_.Row(y - 1).empty())) rows.push_back(y);
    return rows;
  }();
  ASSERT_EQ(column.size(), 2u);
  EXPECT_EQ(column[1] - column[0], 25);
  // Origin y 95 is row 5. The first baseline is 20 lower at row 25, the second 25 further at row
  // 50, so the last inked row is 49.
  EXPECT_NEAR(InkOf(canvas_, 0, 100).bottom, 5 + 20 + 25 - 1, 1) << "the last I stands on its own baseline";
}

TEST_F(TrueTypeText, TextUnderTwoPixelsIsOneLineAndNoTextCall) {
  test::PrimitiveTrace trace;
  const uint64_t before = Creations();
  TextParams p = Text(1.5, 10, 50);
  // Only the height is under two pixels, so it alone must trigger the line; the width of 10 then
  // sets the length.
  p.Width = 10;
  Draw("abcd", p);
  ASSERT_EQ(trace.Log().size(), 1u);
  const test::TracedPrimitive& line = trace.Log()[0];
  EXPECT_EQ(line.kind, 'S');
  EXPECT_EQ(line.first_x, 10);
  EXPECT_EQ(line.last_x, 10 + 28) << "0.7 x 4 characters x width 10";
  EXPECT_EQ(line.first_y, 50);
  EXPECT_EQ(Creations(), before) << "no font for a text drawn as a line";
}

TEST_F(TrueTypeText, ColoursComeFromTheInstanceAndTheBackgroundIndex) {
  record_->CurrentRgb = platform::RgbColor(200, 0, 0);
  auto& table = record_->Settings->ColorTables[kDrawingColors];
  table[5] = {0, 180, 0};
  table[255] = {0, 0, 190};
  struct Case {
    int background, index;
    platform::ColorRef fill;  // white: transparent
  };
  // Entry 5 is green even in the case without background, so a fill drawn in spite of the flag
  // would show. Index 300 is past the table and takes the colour of entry 255.
  for (const Case& c : {Case{0, 5, test::Canvas::kWhite}, Case{1, 5, platform::RgbColor(0, 180, 0)},
                        Case{1, 300, platform::RgbColor(0, 0, 190)}}) {
    canvas_.Clear();
    TextParams p = Text(30);
    p.Background = c.background;
    p.BackgroundColour = c.index;
    Draw("H", p);
    bool text_colour = false;
    for (const test::Pixel& px : canvas_.Inked())
      text_colour |= canvas_.At(px.first, px.second) == platform::RgbColor(200, 0, 0);
    EXPECT_TRUE(text_colour) << c.index;
    // Inside the cell above the H's crossbar and between its stems: background or nothing.
    const Ink ink = InkOf(canvas_);
    const int mid = (ink.left + ink.right) / 2;
    bool found = false;
    // Scans rows 45 to 53, above a baseline on row 70. One matching pixel is enough, so a stroke
    // crossing part of the column does no harm.
    for (int y = 100 - 30 - 25; y < 100 - 30 - 16 && !found; ++y) found = canvas_.At(mid, y) == c.fill;
    EXPECT_TRUE(found) << c.index;
  }
}

TEST_F(TrueTypeText, ExclusiveOrDrawsTheSamePixelsAndTakesThemAwayAgain) {
  Draw("Hg", Text(30, 12, 40));
  const std::vector<test::Pixel> copied = canvas_.Inked();
  // Without this, two empty pictures would pass the comparison below.
  ASSERT_FALSE(copied.empty());
  canvas_.Clear();
  platform::SetROP2(canvas_.dc(), platform::R2_XORPEN);
  record_->CurrentRgb = platform::RgbColor(255, 255, 255);  // white inverts the white canvas
  Draw("Hg", Text(30, 12, 40));
  EXPECT_EQ(canvas_.Inked(), copied);
  // Each channel went from 255 to 0 in the first pass, and the same exclusive-or brings it back to
  // 255.
  Draw("Hg", Text(30, 12, 40));
  EXPECT_TRUE(canvas_.Inked().empty()) << "the second draw removes the text";
  platform::SetROP2(canvas_.dc(), platform::R2_COPYPEN);
}

TEST_F(TrueTypeText, TheTextTurnsWithItsAngleAndItsMatrix) {
  TextParams turned = Text(20, 50, 20);
  turned.Angle = 90;
  Draw("HHH", turned);
  const Ink by_angle = InkOf(canvas_);
  // The baseline is now column 50 and the string climbs from row 80, so its length shows in rows
  // and its height in columns.
  EXPECT_GT(by_angle.bottom - by_angle.top, 2 * (by_angle.right - by_angle.left)) << "runs upwards";
  EXPECT_LE(by_angle.right, 50 + 1) << "the glyphs' tops point left of the baseline";
  const std::vector<test::Pixel> turned_pixels = canvas_.Inked();

  // A 3D text whose matrix turns its x axis onto design y projects to the same direction.
  canvas_.Clear();
  TextParams three_d = Text(20, 50, 20);
  three_d.Matrix = RotationMatrix{};
  // The first column becomes (0, 1) and the second (-1, 0). Both must change together, or the
  // matrix would no longer be a pure rotation.
  three_d.Matrix.at(0, 0) = 0;
  three_d.Matrix.at(1, 0) = 1;
  three_d.Matrix.at(0, 1) = -1;
  three_d.Matrix.at(1, 1) = 0;
  Draw("HHH", three_d, 3);
  EXPECT_EQ(canvas_.Inked(), turned_pixels);
}

TEST_F(TrueTypeText, AMissingFaceIsDrawnWithTheMatchAndSaidOnce) {
  Map(4, "No Such Face Anywhere");
  TextParams p = Text(30);
  p.Font = 4;
  Draw("H", p);
  EXPECT_FALSE(canvas_.Inked().empty()) << "drawn with fontconfig's match";
  const std::vector<std::string> said = host_.Texts("message");
  ASSERT_EQ(said.size(), 1u);
  // The second name is whatever fontconfig picks, so this text holds only where DejaVu Sans is its
  // match for an unknown face.
  EXPECT_EQ(said[0], "TrueType face No Such Face Anywhere is not installed: drawn with DejaVu Sans");
  // A new size calls for another font of the same missing face, which shows that the message goes
  // by face and not by font made.
  p.Height = p.Width = 20;
  Draw("H", p);
  EXPECT_EQ(host_.Texts("message").size(), 1u) << "said once for the face";
  Draw("H", Text(30));
  EXPECT_EQ(host_.Texts("message").size(), 1u) << "an installed face is not reported";
}

TEST_F(TrueTypeText, UnmappedNumbersKeepTheirVectorFonts) {
  test::PrimitiveTrace trace;
  TextParams p = Text(30);
  p.Font = 9;  // unmapped: the vector font path, which has no font 9 or 0 here
  const uint64_t before = Creations();
  Draw("H", p);
  // An unchanged count shows that number 9 never reached the creation of a TrueType font.
  EXPECT_EQ(Creations(), before);
}

}  // namespace
}  // namespace krt
