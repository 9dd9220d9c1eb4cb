// Polygons by scan lines with the top-left rule, fill modes, rectangles and ellipses, brushes.
#include "tests/gdi/gdi_fixture.h"

namespace krt::test {
namespace {

using namespace platform;

PixelSet Box(int l, int t, int r, int b) {
  PixelSet s;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) s.insert({x, y});
  return s;
}

// Fill only: a null pen and a black brush.
struct FillOnly {
  explicit FillOnly(Canvas& c) : dc(c.dc) {
    oldPen = SelectObject(dc, PenHandle::From(GetStockObject(NULL_PEN)));
    oldBrush = SelectObject(dc, BrushHandle::From(GetStockObject(BLACK_BRUSH)));
  }
  ~FillOnly() {
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
  }
  DcHandle dc;
  PenHandle oldPen;
  BrushHandle oldBrush;
};

TEST(GdiFills, SquarePolygonFillsExactlyItsPixels) {
  Canvas c(20, 20);
  FillOnly f(c);
  Point sq[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  Polygon(c.dc, sq, 4);
  EXPECT_EQ(c.Ink(), Box(0, 0, 10, 10));
}

TEST(GdiFills, TopLeftRuleOnADiamond) {
  Canvas c(20, 20);
  FillOnly f(c);
  Point d[4] = {{10, 2}, {14, 6}, {10, 10}, {6, 6}};
  Polygon(c.dc, d, 4);
  PixelSet ink = c.Ink();
  EXPECT_FALSE(ink.count({10, 2}));  // the top vertex is a span of no width
  EXPECT_TRUE(ink.count({9, 3}));    // on the left edge: inside
  EXPECT_FALSE(ink.count({11, 3}));  // on the right edge: outside
  EXPECT_FALSE(ink.count({10, 10})); // bottom vertex: outside
  EXPECT_TRUE(ink.count({6, 6}));    // left vertex: inside
  EXPECT_FALSE(ink.count({14, 6}));  // right vertex: outside
  EXPECT_EQ(ink.size(), 32u);        // area 32, one pixel per unit
}

TEST(GdiFills, HoleUnderAlternateStaysAndUnderWindingFills) {
  // Outer square and inner square, both clockwise: one polygon that walks into the hole.
  Point pts[8] = {{2, 2}, {30, 2}, {30, 30}, {2, 30}, {10, 10}, {22, 10}, {22, 22}, {10, 22}};
  int counts[2] = {4, 4};
  for (int mode : {ALTERNATE, WINDING}) {
    Canvas c(34, 34);
    FillOnly f(c);
    SetPolyFillMode(c.dc, mode);
    PolyPolygon(c.dc, pts, counts, 2);
    PixelSet expected = Box(2, 2, 30, 30);
    if (mode == ALTERNATE)
      for (auto p : Box(10, 10, 22, 22)) expected.erase(p);
    EXPECT_EQ(c.Ink(), expected) << "mode " << mode;
  }
  // The same with the hole walked the other way is a hole under both rules.
  Point rev[8] = {{2, 2}, {30, 2}, {30, 30}, {2, 30}, {10, 10}, {10, 22}, {22, 22}, {22, 10}};
  Canvas c(34, 34);
  FillOnly f(c);
  SetPolyFillMode(c.dc, WINDING);
  PolyPolygon(c.dc, rev, counts, 2);
  EXPECT_FALSE(c.Ink().count({15, 15}));
}

TEST(GdiFills, SingleContourWithAHoleAsOnePolygon) {
  // A ring drawn as one contour that goes around twice in the same direction.
  Point pts[10] = {{2, 2}, {30, 2}, {30, 30}, {2, 30}, {2, 2}, {10, 10}, {22, 10}, {22, 22}, {10, 22}, {10, 10}};
  Canvas alt(34, 34), win(34, 34);
  {
    FillOnly f(alt);
    Polygon(alt.dc, pts, 10);
  }
  {
    FillOnly f(win);
    SetPolyFillMode(win.dc, WINDING);
    Polygon(win.dc, pts, 10);
  }
  EXPECT_FALSE(alt.Ink().count({15, 15}));
  EXPECT_TRUE(win.Ink().count({15, 15}));
}

TEST(GdiFills, RectangleOutlineAndInteriorNeverShareAPixel) {
  Canvas c(30, 30);
  ScopedPen pen(c.dc, CreatePen(PS_SOLID, 0, kRed));
  ScopedBrush brush(c.dc, CreateSolidBrush(kBlue));
  Rectangle(c.dc, 3, 4, 13, 12);
  EXPECT_EQ(c.Matching([](ColorRef x) { return x == kBlue; }), Box(4, 5, 12, 11));
  PixelSet outline = Box(3, 4, 13, 12);
  for (auto p : Box(4, 5, 12, 11)) outline.erase(p);
  EXPECT_EQ(c.Matching([](ColorRef x) { return x == kRed; }), outline);
}

TEST(GdiFills, RectangleWithoutPenFillsOneLess) {
  Canvas c(30, 30);
  FillOnly f(c);
  Rectangle(c.dc, 3, 4, 13, 12);
  EXPECT_EQ(c.Ink(), Box(3, 4, 12, 11));
}

TEST(GdiFills, EllipseRingAndInteriorPartitionItsBox) {
  for (int width : {0, 5}) {
    Canvas c(60, 50);
    ScopedPen pen(c.dc, CreatePen(PS_SOLID, width, kRed));
    ScopedBrush brush(c.dc, CreateSolidBrush(kBlue));
    SetROP2(c.dc, R2_XORPEN);  // a pixel written twice would come out as neither colour
    Ellipse(c.dc, 5, 6, 45, 36);
    ColorRef red = RgbColor(0, 255, 255), blue = RgbColor(255, 255, 0);  // white XOR the colours
    PixelSet ring = c.Matching([&](ColorRef x) { return x == red; });
    PixelSet inside = c.Matching([&](ColorRef x) { return x == blue; });
    EXPECT_EQ(ring.size() + inside.size(), c.Ink().size()) << width;
    if (width == 0) {
      // The thin ring touches the box's edges and stays inside it.
      for (auto [x, y] : ring) {
        EXPECT_GE(x, 5);
        EXPECT_LT(x, 45);
        EXPECT_GE(y, 6);
        EXPECT_LT(y, 36);
      }
      EXPECT_TRUE(ring.count({5, 21}) || ring.count({5, 20}));
      EXPECT_TRUE(ring.count({44, 21}) || ring.count({44, 20}));
    }
    EXPECT_TRUE(inside.count({25, 21}));
  }
}

TEST(GdiFills, HatchAndPatternBrushes) {
  Canvas c(16, 16);
  SetBkMode(c.dc, TRANSPARENT);
  {
    BrushHandle b = CreateHatchBrush(HS_VERTICAL, kBlack);
    Rect r{0, 0, 16, 16};
    FillRect(c.dc, r, b);
    DeleteObject(b);
  }
  PixelSet expected;
  for (int y = 0; y < 16; ++y) {
    expected.insert({0, y});
    expected.insert({8, y});
  }
  EXPECT_EQ(c.Ink(), expected);
  // Opaque: the background colour between the hatch lines.
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, kBlue);
  {
    BrushHandle b = CreateHatchBrush(HS_HORIZONTAL, kRed);
    Rect r{0, 0, 16, 16};
    FillRect(c.dc, r, b);
    DeleteObject(b);
  }
  EXPECT_EQ(c.At(3, 0), kRed);
  EXPECT_EQ(c.At(3, 1), kBlue);
  // A monochrome pattern paints text colour for 0 bits and background colour for 1 bits.
  uint8_t rows[16] = {0xAA, 0, 0x55, 0};  // 8 x 2, rows padded to 2 bytes
  BitmapHandle mono = CreateBitmap(8, 2, 1, 1, rows);
  BrushHandle pb = CreatePatternBrush(mono);
  DeleteObject(mono);  // the brush keeps its own copy
  SetTextColor(c.dc, kBlack);
  SetBkColor(c.dc, kWhite);
  Rect r{0, 0, 16, 4};
  FillRect(c.dc, r, pb);
  DeleteObject(pb);
  EXPECT_EQ(c.At(0, 0), kWhite);
  EXPECT_EQ(c.At(1, 0), kBlack);
  EXPECT_EQ(c.At(8, 0), kWhite);
  EXPECT_EQ(c.At(0, 1), kBlack);
  EXPECT_EQ(c.At(0, 2), kWhite);
  EXPECT_EQ(c.At(1, 3), kWhite);
}

TEST(GdiFills, PatBltOperations) {
  Canvas c(10, 10);
  ScopedBrush b(c.dc, CreateSolidBrush(kRed));
  PatBlt(c.dc, 0, 0, 10, 10, PATCOPY);
  EXPECT_EQ(c.At(5, 5), kRed);
  PatBlt(c.dc, 0, 0, 5, 10, DSTINVERT);
  EXPECT_EQ(c.At(2, 2), RgbColor(0, 255, 255));
  PatBlt(c.dc, 10, 10, -5, -5, BLACKNESS);  // negative extents cover [5, 10)
  EXPECT_EQ(c.At(5, 5), kBlack);
  EXPECT_EQ(c.At(9, 9), kBlack);
  EXPECT_EQ(c.At(6, 4), kRed);
  EXPECT_FALSE(PatBlt(c.dc, 0, 0, 1, 1, SRCCOPY));  // needs a source
}

TEST(GdiFills, SetPixelAndGetPixel) {
  Canvas c(4, 4);
  EXPECT_EQ(SetPixel(c.dc, 1, 2, RgbColor(1, 2, 3)), RgbColor(1, 2, 3));
  EXPECT_EQ(GetPixel(c.dc, 1, 2), RgbColor(1, 2, 3));
  EXPECT_EQ(SetPixel(c.dc, 4, 0, kRed), CLR_INVALID);
  EXPECT_EQ(GetPixel(c.dc, -1, 0), CLR_INVALID);
  // Eight bits: the nearest entry of the colour table.
  Canvas g(4, 4, 4);
  EXPECT_EQ(SetPixel(g.dc, 0, 0, RgbColor(250, 250, 250)), kWhite);
  EXPECT_EQ(GetPixel(g.dc, 0, 0), kWhite);
}

}  // namespace
}  // namespace krt::test
