// Regions, clip regions and coordinates anywhere in the 32-bit range.
#include <climits>

#include "tests/gdi/gdi_fixture.h"

namespace krt::test {
namespace {

using namespace platform;

// One row of the table: the combine mode, the region type CombineRgn should return and the exact
// rectangles of the result.
struct CombineCase {
  int mode;
  int type;
  std::vector<Rect> rects;
};

class GdiCombine : public ::testing::TestWithParam<CombineCase> {};

TEST_P(GdiCombine, TwoOverlappingSquares) {
  const CombineCase& cc = GetParam();
  // The squares overlap in (5, 5) to (10, 10). The destination is created empty first because
  // CombineRgn fills an existing region and does not create one.
  RegionHandle a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(d, a, b, cc.mode), cc.type);
  // Compares the order as well as the area: rectangles come in bands from top to bottom, and from
  // left to right within a band.
  EXPECT_EQ(GetRegionRects(d), cc.rects);
  for (RegionHandle r : {a, b, d}) DeleteObject(r);
}

// Cuts fall where the set of covered columns changes. For OR, rows 0 to 5 hold the first square,
// rows 5 to 10 both as one span from 0 to 15, and rows 10 to 15 the second. XOR splits the middle
// band around the overlap, and COPY ignores the second square.
INSTANTIATE_TEST_SUITE_P(
    Gdi, GdiCombine,
    ::testing::Values(CombineCase{RGN_AND, SIMPLEREGION, {{5, 5, 10, 10}}},
                      CombineCase{RGN_OR, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
                      CombineCase{RGN_XOR, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 5, 10}, {10, 5, 15, 10}, {5, 10, 15, 15}}},
                      CombineCase{RGN_DIFF, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 5, 10}}},
                      CombineCase{RGN_COPY, SIMPLEREGION, {{0, 0, 10, 10}}}));

TEST(GdiRegions, PointInRegionBoxAndOffset) {
  RegionHandle r = CreateRectRgn(2, 3, 8, 9);
  // Left and top edges belong to the region, right and bottom do not: x runs from 2 to 7 and y
  // from 3 to 8.
  EXPECT_TRUE(PtInRegion(r, 2, 3));
  EXPECT_TRUE(PtInRegion(r, 7, 8));
  EXPECT_FALSE(PtInRegion(r, 8, 8));
  EXPECT_FALSE(PtInRegion(r, 7, 9));
  EXPECT_EQ(OffsetRgn(r, 10, -3), SIMPLEREGION);
  Rect box;
  GetRgnBox(r, &box);
  EXPECT_EQ(box, (Rect{12, 0, 18, 6}));
  // Left equals right, so the region has no width and is reported as null although it has a
  // height.
  RegionHandle e = CreateRectRgn(5, 5, 5, 9);
  EXPECT_EQ(GetRgnBox(e, &box), NULLREGION);
  DeleteObject(r);
  DeleteObject(e);
}

TEST(GdiRegions, PolygonRegionHoldsThePixelsItsFillSets) {
  Point tri[3] = {{3, 1}, {25, 9}, {6, 22}};
  Canvas c(30, 30);
  // Without the null pen the outline would set pixels too, and the comparison is with the fill
  // alone.
  SelectObject(c.dc, PenHandle::From(GetStockObject(NULL_PEN)));
  SelectObject(c.dc, BrushHandle::From(GetStockObject(BLACK_BRUSH)));
  Polygon(c.dc, tri, 3);
  RegionHandle r = CreatePolygonRgn(tri, 3, WINDING);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) EXPECT_EQ(PtInRegion(r, x, y), c.At(x, y) == kBlack) << x << "," << y;
  DeleteObject(r);
}

TEST(GdiRegions, MaskCutsAHoleWithXor) {
  // Reference clipping: a mask inside the boundary cuts a hole; filled, the hole shows the background.
  Point boundary[4] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
  Point mask[4] = {{5, 5}, {15, 5}, {15, 15}, {5, 15}};
  RegionHandle r = CreatePolygonRgn(boundary, 4, WINDING), m = CreatePolygonRgn(mask, 4, WINDING);
  // The destination is also the first source, so CombineRgn must cope with writing over its own
  // input.
  CombineRgn(r, r, m, RGN_XOR);
  Canvas c(24, 24);
  BrushHandle b = CreateSolidBrush(kBlack);
  FillRgn(c.dc, r, b);
  EXPECT_EQ(c.At(2, 2), kBlack);
  EXPECT_EQ(c.At(10, 10), kWhite);
  EXPECT_EQ(c.Ink().size(), 400u - 100u);
  for (GdiObject o : {GdiObject(r), GdiObject(m), GdiObject(b)}) DeleteObject(o);
}

TEST(GdiRegions, LineAcrossTwoClipRectanglesAndTheGap) {
  Canvas c(100, 40);
  RegionHandle a = CreateRectRgn(10, 0, 30, 40), b = CreateRectRgn(60, 0, 80, 40);
  CombineRgn(a, a, b, RGN_OR);
  EXPECT_EQ(SelectClipRgn(c.dc, a), COMPLEXREGION);
  DeleteObject(a);  // the context keeps a copy
  DeleteObject(b);
  MoveTo(c.dc, 0, 5);
  LineTo(c.dc, 99, 30);
  Point pts[2] = {{0, 20}, {100, 20}};
  Polyline(c.dc, pts, 2);
  PixelSet ink = c.Ink();
  // Fatal, since the loop below would pass without checking anything if no ink were drawn.
  ASSERT_FALSE(ink.empty());
  for (auto [x, y] : ink) EXPECT_TRUE((x >= 10 && x < 30) || (x >= 60 && x < 80)) << x;
  int row20 = 0;
  for (auto [x, y] : ink) row20 += y == 20;
  // The horizontal line keeps 30 - 10 pixels in the first rectangle and 80 - 60 in the second.
  EXPECT_EQ(row20, 40);
  // Removing the clip draws everywhere again.
  SelectClipRgn(c.dc, RegionHandle());
  MoveTo(c.dc, 0, 38);
  LineTo(c.dc, 100, 38);
  // Column 45 lies in the gap that the clip had kept blank.
  EXPECT_EQ(c.At(45, 38), kBlack);
}

TEST(GdiRegions, HugeCoordinatesNeitherCrashNorWrap) {
  Canvas c(64, 48);
  // The value itself fits in an int, but the distance between -big and big is 4000000000 and does
  // not, so spans must be computed in a wider type.
  const int big = 2000000000;
  // A diagonal from far up-left to far down-right passes through the middle of the bitmap.
  MoveTo(c.dc, -big, -big);
  LineTo(c.dc, big, big);
  PixelSet ink = c.Ink();
  // The diagonal crosses the 64 x 48 bitmap where x equals y, which gives one pixel for each of
  // the 48 rows.
  EXPECT_EQ(ink.size(), 48u);
  for (auto [x, y] : ink) EXPECT_EQ(x, y);
  c.Clear(kWhite);
  // A line entirely to the right must not wrap into view.
  MoveTo(c.dc, big, 10);
  // Evaluated from left to right this is 0 and then 1000000000, so the sum itself does not
  // overflow and the end stays right of the bitmap.
  LineTo(c.dc, -big + 2000000000 + 1000000000, 10);
  MoveTo(c.dc, INT_MAX, INT_MIN);
  LineTo(c.dc, INT_MAX, INT_MAX);
  EXPECT_TRUE(c.Ink().empty());
  // Polygons and rectangles far larger than the bitmap fill exactly the bitmap.
  SelectObject(c.dc, BrushHandle::From(GetStockObject(BLACK_BRUSH)));
  // At y = 0 the triangle reaches from x = -1000000000 to 1000000000, so it covers the whole
  // bitmap.
  Point huge[3] = {{-big, -big}, {big, -big}, {0, big}};
  Polygon(c.dc, huge, 3);
  EXPECT_EQ(c.Ink().size(), 64u * 48u);
  c.Clear(kWhite);
  Rectangle(c.dc, -big, -big, big, big);
  EXPECT_EQ(c.Ink().size(), 64u * 48u);
  c.Clear(kWhite);
  Ellipse(c.dc, -big, -big, big, big);
  EXPECT_EQ(c.Ink().size(), 64u * 48u);
  // Wide pens and origins near the limits.
  c.Clear(kWhite);
  SetViewportOrg(c.dc, big, -big);
  {
    ScopedPen pen(c.dc, CreatePen(PS_SOLID, 9, kBlack));
    // The origin brings the start back to device (0, 20). The end lands at x = INT_MIN +
    // 2000000000, far to the left.
    MoveTo(c.dc, -big, big + 20);
    LineTo(c.dc, INT_MIN, big + 20);
  }
  SetViewportOrg(c.dc, 0, 0);
  // Clip regions and huge region coordinates.
  RegionHandle r = CreateRectRgn(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  EXPECT_EQ(SelectClipRgn(c.dc, r), SIMPLEREGION);
  OffsetRgn(r, INT_MAX, INT_MAX);  // saturates: [-1, INT_MAX)
  EXPECT_TRUE(PtInRegion(r, INT_MAX - 1, INT_MAX - 1));
  EXPECT_TRUE(PtInRegion(r, -1, -1));
  EXPECT_FALSE(PtInRegion(r, -2, 0));
  DeleteObject(r);
  // The corners sum to zero in x and in y, so the origin is the triangle's centroid and lies well
  // inside.
  Point far[3] = {{-big, -big}, {big, 0}, {0, big}};
  RegionHandle pr = CreatePolygonRgn(far, 3, ALTERNATE);
  EXPECT_TRUE(PtInRegion(pr, 0, 0));
  DeleteObject(pr);
}

TEST(GdiRegions, ClipRectsInLogicalCoordinates) {
  Canvas c(40, 40);
  SetWindowOrg(c.dc, 10, 10);  // logical (10, 10) is device (0, 0)
  EXPECT_EQ(IntersectClipRect(c.dc, 10, 10, 30, 30), SIMPLEREGION);
  EXPECT_EQ(ExcludeClipRect(c.dc, 15, 15, 20, 20), COMPLEXREGION);
  Rect box;
  GetClipBox(c.dc, &box);
  // The box comes back in logical units, and the hole does not shrink it because it touches no
  // side.
  EXPECT_EQ(box, (Rect{10, 10, 30, 30}));
  EXPECT_TRUE(PtVisible(c.dc, 12, 12));
  EXPECT_FALSE(PtVisible(c.dc, 16, 16));
  BrushHandle b = CreateSolidBrush(kBlack);
  Rect all{0, 0, 100, 100};
  FillRect(c.dc, all, b);
  DeleteObject(b);
  // The clip is 20 x 20 pixels less the 5 x 5 hole, although the filled rectangle is far larger.
  EXPECT_EQ(c.Ink().size(), 400u - 25u);
  EXPECT_EQ(GetPixel(c.dc, 12, 12), kBlack);
  EXPECT_EQ(GetPixel(c.dc, 16, 16), CLR_INVALID);  // outside the clip
  RegionHandle got = CreateRectRgn(0, 0, 0, 0);
  // GetClipRgn returns 1 when the context has a clip region and copies it into the region passed
  // in.
  EXPECT_EQ(GetClipRgn(c.dc, got), 1);
  EXPECT_TRUE(PtInRegion(got, 0, 0));  // device coordinates
  DeleteObject(got);
}

}  // namespace
}  // namespace krt::test
