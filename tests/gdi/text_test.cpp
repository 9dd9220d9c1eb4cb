// TrueType text through fontconfig and FreeType: metrics, ink, rotation, backgrounds.
#include <cstring>

#include "tests/gdi/gdi_fixture.h"

namespace krt::test {
namespace {

using namespace platform;

// A negative height sets the em size and a positive one the height of the whole cell. Escapement
// is in tenths of a degree, so 900 is a quarter turn. The caller owns the font returned, and the
// tests give it to a ScopedFont.
FontHandle Font(int height, int escapement = 0, int weight = FW_NORMAL, bool underline = false, int width = 0) {
  LogFont lf;
  lf.height = height;
  lf.width = width;
  lf.escapement = escapement;
  lf.orientation = escapement;
  lf.weight = weight;
  lf.underline = underline;
  std::strcpy(lf.faceName, "DejaVu Sans");
  return CreateFontIndirect(lf);
}

// Starts inside out, so the first pixel sets all four sides. Right and bottom are inclusive. With
// no ink at all, left stays huge and right stays -1.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Box InkBox(const PixelSet& ink) {
  Box b;
  for (auto [x, y] : ink) {
    b.left = std::min(b.left, x);
    b.right = std::max(b.right, x);
    b.top = std::min(b.top, y);
    b.bottom = std::max(b.bottom, y);
  }
  return b;
}

// Selects a font for the length of a scope and owns it. Nested instances on one context unwind in
// reverse order, so each puts back the font it found.
class ScopedFont {
 public:
  ScopedFont(DcHandle dc, FontHandle f) : dc_(dc), font_(f) { old_ = SelectObject(dc, f); }
  ~ScopedFont() {
    // The old font goes back first, so the font is no longer selected when it is deleted.
    SelectObject(dc_, old_);
    DeleteObject(font_);
  }

 private:
  DcHandle dc_;
  FontHandle font_, old_;
};

TEST(GdiText, FontconfigFindsDejaVuSans) {
  Canvas c(10, 10);
  ScopedFont f(c.dc, Font(-20));
  EXPECT_EQ(GetTextFace(c.dc), "DejaVu Sans");
  EXPECT_FALSE(EnumerateFontFamilies().empty());
}

TEST(GdiText, HgInkSpansTheFacesAscentAndDescent) {
  Canvas c(200, 100);
  ScopedFont f(c.dc, Font(-40));  // 40 pixels to the em
  OutlineTextMetrics otm;
  ASSERT_TRUE(GetOutlineTextMetrics(c.dc, &otm));
  SetBkMode(c.dc, TRANSPARENT);
  SetTextAlign(c.dc, TA_BASELINE);
  const int baseline = 60;
  ASSERT_TRUE(TextOut(c.dc, 10, baseline, "Hg"));
  Box b = InkBox(c.Ink());
  // Ink above the baseline reaches the typographic ascent; below it, the descent.
  EXPECT_NEAR(baseline - b.top, otm.ascent, 2);
  // The outline descent is negative below the baseline, hence the minus sign. The bottom row is
  // inclusive, so 1 is added to get the edge of the ink.
  EXPECT_NEAR(b.bottom + 1 - baseline, -otm.descent, 2);
  EXPECT_GT(otm.ascent, 25);
  EXPECT_GE(b.left, 10);
  // Cell metrics: height is ascent + descent and the em is 40.
  TextMetrics tm;
  ASSERT_TRUE(GetTextMetrics(c.dc, &tm));
  EXPECT_EQ(tm.height, tm.ascent + tm.descent);
  // Removing the internal leading from the cell height leaves the em, which Font(-40) asked for.
  EXPECT_EQ(tm.height - tm.internalLeading, 40);
}

TEST(GdiText, NoAntiAliasing) {
  Canvas c(120, 60);
  ScopedFont f(c.dc, Font(-30));
  SetBkMode(c.dc, TRANSPARENT);
  TextOut(c.dc, 5, 5, "Wag");
  EXPECT_FALSE(c.Ink().empty());
  // Smoothed glyph edges would leave in-between shades here.
  EXPECT_TRUE(c.Matching([](ColorRef x) { return x != kWhite && x != kBlack; }).empty());
}

TEST(GdiText, RotatedByNinetyDegreesRunsUpward) {
  Canvas c(100, 300);
  ScopedFont f(c.dc, Font(-24, 900));
  SetBkMode(c.dc, TRANSPARENT);
  SetTextAlign(c.dc, TA_BASELINE);
  TextOut(c.dc, 50, 280, "HHHHHHHH");
  Box b = InkBox(c.Ink());
  EXPECT_LT(b.top, 200);             // the text went up a long way
  EXPECT_LE(b.bottom, 281);          // from the reference point
  EXPECT_LT(b.right - b.left, 30);   // and is narrow: one line high
  EXPECT_LE(b.right, 51);            // glyph tops point left of the baseline
  Size s;
  GetTextExtentPoint(c.dc, "HHHHHHHH", &s);
  // The extent is still measured along the text, so the width of the unrotated string matches the
  // height of the rotated ink. The tolerance allows for blank space beside the outer letters.
  EXPECT_NEAR(281 - b.top, s.cx, 4);
}

TEST(GdiText, OpaqueBackgroundFillsTheCellAndTransparentDoesNot) {
  Canvas c(200, 60);
  ScopedFont f(c.dc, Font(30));
  Size s;
  ASSERT_TRUE(GetTextExtentPoint(c.dc, "Text", &s));
  EXPECT_EQ(s.cy, 30);
  SetBkColor(c.dc, kBlue);
  SetTextColor(c.dc, kRed);
  SetBkMode(c.dc, OPAQUE);
  TextOut(c.dc, 10, 10, "Text");  // TA_TOP: the cell starts at y = 10
  PixelSet blue = c.Matching([](ColorRef x) { return x == kBlue; });
  PixelSet red = c.Matching([](ColorRef x) { return x == kRed; });
  EXPECT_FALSE(red.empty());
  // Background and glyph pixels together fill the cell exactly, so no pixel is missed or gets a
  // third colour.
  EXPECT_EQ(blue.size() + red.size(), static_cast<size_t>(s.cx) * s.cy);
  Box cell = InkBox(c.Ink());
  EXPECT_EQ(cell.left, 10);
  EXPECT_EQ(cell.top, 10);
  EXPECT_EQ(cell.right, 10 + s.cx - 1);
  EXPECT_EQ(cell.bottom, 10 + s.cy - 1);
  c.Clear(kWhite);
  SetBkMode(c.dc, TRANSPARENT);
  TextOut(c.dc, 10, 10, "Text");
  EXPECT_TRUE(c.Matching([](ColorRef x) { return x == kBlue; }).empty());
  // The glyph pixels must be identical with and without the background.
  EXPECT_EQ(c.Matching([](ColorRef x) { return x == kRed; }), red);
}

TEST(GdiText, WidthWeightUnderlineAndAlignment) {
  Canvas c(400, 80);
  SetBkMode(c.dc, TRANSPARENT);
  Size normal, wide, bold;
  {
    ScopedFont f(c.dc, Font(-20));
    GetTextExtentPoint(c.dc, "abcdefgh", &normal);
    TextMetrics tm;
    GetTextMetrics(c.dc, &tm);
    // The width is taken from the normal font's metrics, so that font has to be selected first.
    // This inner object is destroyed before the outer one and puts the normal font back.
    ScopedFont w(c.dc, Font(-20, 0, FW_NORMAL, false, 2 * tm.aveCharWidth));
    GetTextExtentPoint(c.dc, "abcdefgh", &wide);
  }
  // Doubling the average character width need not double each advance exactly, so an eighth of the
  // normal width is allowed.
  EXPECT_NEAR(wide.cx, 2 * normal.cx, normal.cx / 8);
  {
    ScopedFont f(c.dc, Font(-20, 0, FW_BOLD));
    GetTextExtentPoint(c.dc, "abcdefgh", &bold);
    TextMetrics tm;
    GetTextMetrics(c.dc, &tm);
    EXPECT_EQ(tm.weight, FW_BOLD);
  }
  EXPECT_GT(bold.cx, normal.cx);
  {
    ScopedFont f(c.dc, Font(-20, 0, FW_NORMAL, true));
    SetTextAlign(c.dc, TA_BASELINE);
    TextOut(c.dc, 10, 40, "__");
    c.Clear(kWhite);
    TextOut(c.dc, 10, 40, "oo");
    // The underline is a solid row below the baseline under the whole text.
    Size s;
    GetTextExtentPoint(c.dc, "oo", &s);
    bool found = false;
    // The baseline is row 40, so the search covers rows 41 to 47. A row counts when all s.cx
    // pixels are set, which the round bottoms of the letters cannot do by themselves.
    for (int y = 41; y < 48 && !found; ++y) {
      int n = 0;
      for (int x = 10; x < 10 + s.cx; ++x) n += c.At(x, y) != kWhite;
      found = n == s.cx;
    }
    EXPECT_TRUE(found);
    c.Clear(kWhite);
    // With right alignment, x = 300 is the edge just after the text, so the last inked column is
    // 299.
    SetTextAlign(c.dc, TA_RIGHT | TA_BASELINE);
    TextOut(c.dc, 300, 40, "oo");
    Box b = InkBox(c.Ink());
    EXPECT_EQ(b.right, 299);  // the underline ends where the text ends
  }
}

TEST(GdiText, ExtTextOutAdvancesAndClipping) {
  Canvas c(300, 60);
  ScopedFont f(c.dc, Font(-20));
  SetBkMode(c.dc, TRANSPARENT);
  int adv[3] = {40, 40, 40};
  ExtTextOut(c.dc, 10, 10, 0, nullptr, u"III", adv);
  Box b = InkBox(c.Ink());
  // The first and third letters start 2 * 40 = 80 pixels apart, whatever the font's own advances
  // are.
  EXPECT_GE(b.right - b.left, 80);
  c.Clear(kWhite);
  Rect clip{10, 10, 20, 40};
  SetBkColor(c.dc, kBlue);
  // The rectangle is both the clip and the area filled with the background colour. Its right side
  // is exclusive, so ink stops at column 19.
  ExtTextOut(c.dc, 10, 10, ETO_CLIPPED | ETO_OPAQUE, &clip, "WWWW");
  Box k = InkBox(c.Ink());
  EXPECT_EQ(k.left, 10);
  EXPECT_EQ(k.right, 19);
  // The last row of the rectangle lies below the letters, so blue here shows that the whole
  // rectangle was filled, not just the space behind the text.
  EXPECT_EQ(c.At(15, 39), kBlue);
}

}  // namespace
}  // namespace krt::test
