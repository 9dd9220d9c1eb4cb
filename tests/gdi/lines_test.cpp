// Lines: Bresenham pixels with the last point excluded, raster operations that undo themselves,
// the dash runs of the display Parts' pens, and wide pens drawn as filled outlines.
#include <random>

#include "tests/gdi/gdi_fixture.h"

namespace krt::test {
namespace {

using namespace platform;

// The integer Bresenham line of every octant, all points from start to end.
std::vector<std::pair<int, int>> Bresenham(int x0, int y0, int x1, int y1) {
  std::vector<std::pair<int, int>> out;
  // dy is kept negative, so the single error term err = dx + dy serves both axes.
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
  for (;;) {
    // The point is stored before the end test, so a line whose ends coincide still returns one
    // point.
    out.push_back({x0, y0});
    if (x0 == x1 && y0 == y1) break;
    // e2 is taken once, so both tests see the same error and may both pass, which is a diagonal
    // step. From (0,0) to (2,1), err starts at 1 and e2 = 2 moves both axes to (1,1); then e2 = 4
    // moves only x, to (2,1).
    int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
  return out;
}

TEST(GdiLines, LineToExcludesTheEndPixel) {
  Canvas c(20, 20);
  MoveTo(c.dc, 2, 3);
  LineTo(c.dc, 12, 3);
  PixelSet ink = c.Ink();
  EXPECT_EQ(ink.size(), 10u);
  EXPECT_TRUE(ink.count({2, 3}));
  EXPECT_TRUE(ink.count({11, 3}));
  EXPECT_FALSE(ink.count({12, 3}));
  // The current position is the end point although its pixel is not drawn, so a following LineTo
  // starts there and sets it.
  EXPECT_EQ(GetCurrentPosition(c.dc), (Point{12, 3}));
}

TEST(GdiLines, HorizontalLineFromZeroToTenSetsTenPixels) {
  Canvas c(16, 4);
  MoveTo(c.dc, 0, 1);
  LineTo(c.dc, 10, 1);
  PixelSet expected;
  for (int x = 0; x < 10; ++x) expected.insert({x, 1});
  EXPECT_EQ(c.Ink(), expected);
}

TEST(GdiLines, TwoPointPolylineSetsTheBresenhamPixels) {
  // The fixed seed repeats the same segments on each run, so a reported failure can be reproduced.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(0, 63);
  Canvas c(64, 64);
  for (int n = 0; n < 300; ++n) {
    int x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
    // Ink collects whatever is not white, so the previous segment has to be wiped first.
    c.Clear(kWhite);
    Point pts[2] = {{x0, y0}, {x1, y1}};
    Polyline(c.dc, pts, 2);
    std::vector<std::pair<int, int>> line = Bresenham(x0, y0, x1, y1);
    // When both ends coincide this leaves an empty set: such a polyline must draw nothing.
    line.pop_back();  // the last point is excluded
    PixelSet expected(line.begin(), line.end());
    ASSERT_EQ(c.Ink(), expected) << "(" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
  }
}

TEST(GdiLines, SinglePixelSegmentSetsOnePixel) {
  Canvas c(8, 8);
  MoveTo(c.dc, 3, 4);
  LineTo(c.dc, 4, 5);  // the one-pixel form of the line output
  EXPECT_EQ(c.Ink(), (PixelSet{{3, 4}}));
  MoveTo(c.dc, 6, 6);
  LineTo(c.dc, 6, 6);
  // The count is still 1, from the pixel at (3, 4): a line of zero length adds nothing.
  EXPECT_EQ(c.Ink().size(), 1u);
}

TEST(GdiLines, PolylineSegmentsShareNoPixelAndPolygonSetsEachVertexOnce) {
  Canvas c(32, 32);
  // XOR exposes double writes. A pixel written twice turns white again and drops out of Ink.
  SetROP2(c.dc, R2_XORPEN);
  ScopedPen pen(c.dc, CreatePen(PS_SOLID, 0, kWhite));  // white XOR white = black
  Point pts[4] = {{2, 2}, {20, 2}, {20, 15}, {2, 15}};
  // The null brush leaves the interior alone, so Ink holds the outline only.
  SelectObject(c.dc, BrushHandle::From(GetStockObject(NULL_BRUSH)));
  Polygon(c.dc, pts, 4);
  // Every outline pixel was written exactly once: none of them was XORed back to white.
  PixelSet ink = c.Ink();
  // Each side counts its start but not its end: 20 - 2 = 18 pixels across and 15 - 2 = 13 down, 62
  // in all.
  EXPECT_EQ(ink.size(), 2u * 18 + 2u * 13);
  for (const Point& p : pts) EXPECT_TRUE(ink.count({p.x, p.y}));
}

// One pen and raster operation for GdiUndo. The name becomes the test's suffix, so it must be
// unique and hold only characters GoogleTest accepts there.
struct RopCase {
  const char* name;
  int rop2;
  int width;
  uint32_t style;
};

class GdiUndo : public ::testing::TestWithParam<RopCase> {};

// XOR and NOT are their own inverses, so a second identical pass must cancel the first. Pixels
// where lines cross flip several times in a pass, but still an even number of times over both.
TEST_P(GdiUndo, DrawingTwiceRestoresEveryByte) {
  const RopCase& rc = GetParam();
  Canvas c(120, 90);
  // A picture to draw over.
  {
    // The inner scope takes the hatch brush out again before the snapshot and the pen drawing.
    ScopedBrush b(c.dc, CreateHatchBrush(HS_DIAGCROSS, RgbColor(10, 200, 30)));
    Rectangle(c.dc, 5, 5, 100, 80);
  }
  std::vector<uint8_t> before = c.Bytes();
  SetROP2(c.dc, rc.rop2);
  LogBrush lb{BS_SOLID, RgbColor(200, 40, 90), 0};
  uint32_t dashes[4] = {12, 4, 4, 4};
  // Only the user style needs ExtCreatePen, as CreatePen has no parameter for a dash array.
  PenHandle pen = rc.style == PS_USERSTYLE
                      ? ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_USERSTYLE, rc.width, lb, 4, dashes)
                      : CreatePen(rc.style, rc.width, RgbColor(200, 40, 90));
  ScopedPen sp(c.dc, pen);
  Point pts[5] = {{3, 7}, {111, 60}, {40, 85}, {40, 20}, {90, 2}};
  for (int pass = 0; pass < 2; ++pass) {
    MoveTo(c.dc, 1, 1);
    LineTo(c.dc, 117, 88);
    Polyline(c.dc, pts, 5);
  }
  EXPECT_EQ(c.Bytes(), before);
  // Once is a change.
  Polyline(c.dc, pts, 5);
  // Guards against passing for the wrong reason: a pen that drew nothing would also leave the
  // bytes equal after two passes.
  EXPECT_NE(c.Bytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Gdi, GdiUndo,
                         ::testing::Values(RopCase{"xor_thin", R2_XORPEN, 0, PS_SOLID},
                                           RopCase{"not_thin", R2_NOT, 0, PS_SOLID},
                                           RopCase{"xor_dashed", R2_XORPEN, 0, PS_DASH},
                                           RopCase{"xor_wide", R2_XORPEN, 7, PS_SOLID},
                                           RopCase{"not_wide", R2_NOT, 5, PS_SOLID},
                                           RopCase{"xor_wide_user_dashes", R2_XORPEN, 4, PS_USERSTYLE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GdiLines, XorAndNotTwiceRestoreEveryDepth) {
  for (int bpp : {1, 4, 8, 24, 32}) {
    // Only the 8-bit canvas is top-down, so the other depths cover bottom-up rows.
    Canvas c(50, 40, bpp, bpp == 8);
    {
      ScopedBrush b(c.dc, CreateSolidBrush(RgbColor(90, 90, 90)));
      Ellipse(c.dc, 3, 3, 40, 30);
    }
    // One snapshot serves all four pairs of operation and width. Each pair starts from what the
    // last one left, so one failure can make the later ones fail too.
    std::vector<uint8_t> before = c.Bytes();
    for (int rop : {R2_XORPEN, R2_NOT}) {
      SetROP2(c.dc, rop);
      for (int width : {0, 4}) {
        ScopedPen pen(c.dc, CreatePen(PS_SOLID, width, RgbColor(170, 170, 170)));
        for (int pass = 0; pass < 2; ++pass) {
          MoveTo(c.dc, 0, 39);
          LineTo(c.dc, 49, 0);
          Point pts[3] = {{5, 5}, {45, 20}, {5, 35}};
          Polyline(c.dc, pts, 3);
        }
        EXPECT_EQ(c.Bytes(), before) << bpp << " rop " << rop << " width " << width;
      }
    }
  }
}

// Runs of set pixels along row y from x = 0: lengths alternating on, off, on, ...
std::vector<int> Runs(const Canvas& c, int y, int length) {
  // Counting starts in the "on" state, so a row that begins white yields a leading 0 and even
  // positions always mean ink. Ink, ink, white, ink gives {2, 1, 1}.
  std::vector<int> runs;
  bool on = true;
  int n = 0;
  for (int x = 0; x < length; ++x) {
    bool ink = c.At(x, y) != kWhite;
    if (ink == on) {
      ++n;
    } else {
      runs.push_back(n);
      on = ink;
      n = 1;
    }
  }
  // The last run has no change of colour to end it, so it is added here, cut at length.
  runs.push_back(n);
  return runs;
}

struct DashCase {
  // Used only in the failure message; the dashes alone decide what is drawn.
  int style;                // the element line style
  std::vector<uint32_t> dashes;
};

class GdiDashes : public ::testing::TestWithParam<DashCase> {};

// SelectElementPen's screen dash arrays (u = 4): styles 1..7 as user styles; the pixel runs are the
// lengths the display names for its styled pens.
TEST_P(GdiDashes, UserStylesGiveTheirRunsInPixels) {
  const DashCase& dc = GetParam();
  Canvas c(200, 3);
  // Gaps must stay white, because Runs counts every other colour as ink.
  SetBkMode(c.dc, TRANSPARENT);
  LogBrush lb{BS_SOLID, kBlack, 0};
  ScopedPen pen(c.dc, ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_USERSTYLE, 0, lb,
                                   static_cast<int>(dc.dashes.size()), dc.dashes.data()));
  MoveTo(c.dc, 0, 1);
  // The end pixel is excluded, so x runs from 0 to 143, the 144 pixels that Runs reads.
  LineTo(c.dc, 144, 1);
  std::vector<int> runs = Runs(c, 1, 144);
  std::vector<int> expected;
  int total = 0;
  // Repeats the array until 144 pixels are covered and cuts the last run to fit. {1, 6} fills 140
  // pixels in 20 rounds, then ends with 1 and 3.
  for (size_t i = 0; total < 144; i = (i + 1) % dc.dashes.size()) {
    int len = std::min<int>(static_cast<int>(dc.dashes[i]), 144 - total);
    expected.push_back(len);
    total += len;
  }
  EXPECT_EQ(runs, expected) << "style " << dc.style;
}

INSTANTIATE_TEST_SUITE_P(Gdi, GdiDashes,
                         ::testing::Values(DashCase{1, {1, 6}}, DashCase{2, {8, 4}}, DashCase{3, {12, 8}},
                                           DashCase{4, {12, 4, 4, 4}}, DashCase{5, {8, 4}},
                                           DashCase{6, {12, 4, 4, 4, 4, 4}}, DashCase{7, {12, 4, 4, 4}}));

TEST(GdiLines, DashesContinueAcrossPolylineSegmentsAndGapsTakeTheOpaqueBackground) {
  Canvas c(60, 4);
  SetBkColor(c.dc, kBlue);
  SetBkMode(c.dc, OPAQUE);
  LogBrush lb{BS_SOLID, kRed, 0};
  uint32_t d[2] = {8, 4};
  ScopedPen pen(c.dc, ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_USERSTYLE, 1, lb, 2, d));
  // The vertex at x = 10 falls inside the gap 8..11. If the pattern restarted there, pixel 10
  // would be red; carried on, 10 % 12 is past 8 and it is blue.
  Point pts[3] = {{0, 1}, {10, 1}, {48, 1}};
  Polyline(c.dc, pts, 3);
  for (int x = 0; x < 48; ++x) EXPECT_EQ(c.At(x, 1), (x % 12) < 8 ? kRed : kBlue) << x;
  EXPECT_EQ(c.At(48, 1), kWhite);
}

TEST(GdiLines, BuiltInCosmeticDashStyles) {
  Canvas c(100, 3);
  SetBkMode(c.dc, TRANSPARENT);
  {
    ScopedPen pen(c.dc, CreatePen(PS_DASH, 1, kBlack));
    MoveTo(c.dc, 0, 1);
    LineTo(c.dc, 48, 1);
  }
  // One period is 18 on and 6 off, so 48 pixels hold exactly two.
  EXPECT_EQ(Runs(c, 1, 48), (std::vector<int>{18, 6, 18, 6}));
}

TEST(GdiLines, WidePenIsAFilledOutlineOfItsWidth) {
  Canvas c(60, 40);
  LogBrush lb{BS_SOLID, kBlack, 0};
  {
    ScopedPen pen(c.dc, ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT, 6, lb));
    MoveTo(c.dc, 10, 20);
    LineTo(c.dc, 50, 20);
  }
  // Flat ends: x in [10, 50), rows 17..22 (centre 20, half width 3, top-left rule).
  PixelSet expected;
  for (int y = 17; y < 23; ++y)
    for (int x = 10; x < 50; ++x) expected.insert({x, y});
  EXPECT_EQ(c.Ink(), expected);
  // Without this the flat line's pixels would be counted with the round-ended one's.
  c.Clear(kWhite);
  {
    ScopedPen pen(c.dc, CreatePen(PS_SOLID, 6, kBlack));  // round ends
    MoveTo(c.dc, 10, 20);
    LineTo(c.dc, 50, 20);
  }
  PixelSet round = c.Ink();
  // Round ends reach about 3 pixels past each end point, so (8, 20) and (51, 20) are inked. (8,
  // 17) is 2 across and 3 up from (10, 20), about 3.6 away, so it stays white; (14, 24) lies below
  // the stroke.
  EXPECT_TRUE(round.count({8, 20}));
  EXPECT_TRUE(round.count({51, 20}));
  EXPECT_FALSE(round.count({8, 17}));
  EXPECT_FALSE(round.count({14, 24}));
}

TEST(GdiLines, NullPenDrawsNothing) {
  Canvas c(20, 20);
  // A stock pen needs no ScopedPen, as it is never deleted.
  SelectObject(c.dc, PenHandle::From(GetStockObject(NULL_PEN)));
  MoveTo(c.dc, 0, 0);
  LineTo(c.dc, 19, 19);
  EXPECT_TRUE(c.Ink().empty());
}

}  // namespace
}  // namespace krt::test
