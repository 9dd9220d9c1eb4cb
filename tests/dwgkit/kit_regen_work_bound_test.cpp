// An array insert of millions of copies costs what its pixels hold: copies closer than a pixel
// are drawn one a pixel, extents come from the corner cells, and the abort poll ends the walk.
// Counted, never timed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/kit_errors.h"
#include "platform/dwgkit/regenerator.h"

namespace dk = platform::dwgkit;

namespace {

constexpr int kSide = 500;

struct Ink {
  std::vector<uint8_t> on = std::vector<uint8_t>(kSide * kSide);
  int polls = 0, stop_at = -1;
  int fine = 1;  // output pixels a picture pixel spans
  void Mark(int x, int y) {
    x /= fine, y /= fine;
    if (x >= 0 && y >= 0 && x < kSide && y < kSide) on[static_cast<size_t>(y) * kSide + x] = 1;
  }
  double Share() const {
    size_t n = 0;
    for (uint8_t v : on) n += v;
    return static_cast<double>(n) / on.size();
  }
};
Ink* g_ink = nullptr;

// A line of half a unit in a block, inserted as columns x rows one unit apart.
dk::Drawing ArrayDrawing(int columns, int rows) {
  const std::string text =
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nTICK\n70\n0\n10\n0\n20\n0\n30\n0\n"
      "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n0.5\n21\n0\n0\nENDBLK\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\n0\n2\nTICK\n10\n0\n20\n0\n70\n" +
      std::to_string(columns) + "\n71\n" + std::to_string(rows) + "\n44\n1\n45\n1\n0\nENDSEC\n0\nEOF\n";
  dk::Drawing d;
  dk::KitStatus status;
  EXPECT_TRUE(dk::ReadDxf(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &d, &status));
  return d;
}

class KitRegenWorkBound : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ink = &ink_;
    callbacks_.move_to = [](void*, int x, int y) { g_ink->Mark(x, y); };
    callbacks_.line_to = [](void*, int x, int y) { g_ink->Mark(x, y); };
    callbacks_.abort_poll = [](void*) { return ++g_ink->polls == g_ink->stop_at ? 1 : 0; };
    dk::RegisterKitCallbacks(&callbacks_);
  }
  void TearDown() override {
    dk::RegisterKitCallbacks(nullptr);
    g_ink = nullptr;
  }
  // The square 0..side drawn onto kSide x kSide pixels.
  static dk::KitViewBlock View(double side) {
    dk::KitViewBlock v;
    v.centre[0] = v.centre[1] = side / 2;
    v.width = v.height = side;
    return v;
  }
  Ink ink_;
  dk::KitCallbacks callbacks_;
};

TEST_F(KitRegenWorkBound, ArraysDrawACopyAPixelAndInkTheirSquare) {
  for (int n : {10000, 1000}) {
    SCOPED_TRACE(n);
    ink_ = Ink();
    const dk::Drawing d = ArrayDrawing(n, n);
    double range[6];
    ASSERT_TRUE(dk::KitSpaceExtents(d, dk::kRegenModel, range));
    EXPECT_DOUBLE_EQ(range[0], 0);
    EXPECT_DOUBLE_EQ(range[1], 0);
    EXPECT_DOUBLE_EQ(range[3], n - 1 + 0.5);
    EXPECT_DOUBLE_EQ(range[4], n - 1);
    dk::RegenStats stats;
    ASSERT_EQ(dk::Regenerate(d, View(n), {0, 0, kSide, kSide}, {}, &stats), 0);
    EXPECT_LE(stats.entities, 1'000'000);
    EXPECT_GE(ink_.Share(), 0.95);
  }
}

TEST_F(KitRegenWorkBound, ARecordingFinerThanThePictureStridesByThePicturesPixels) {
  // A host that records 40 times finer than the screen: the copies are still one a screen
  // pixel, not one a recorded pixel (that would be every one of the 10^8).
  const dk::Drawing d = ArrayDrawing(10000, 10000);
  ink_.fine = 40;
  dk::RegenRequest request;
  request.pixel_span = 40;
  dk::RegenStats stats;
  ASSERT_EQ(dk::Regenerate(d, View(10000), {0, 0, 40 * kSide, 40 * kSide}, request, &stats), 0);
  EXPECT_LE(stats.entities, 1'000'000);
  EXPECT_GE(ink_.Share(), 0.95);
}

TEST_F(KitRegenWorkBound, AViewOfAFewCellsWalksThoseCellsOnly) {
  // Cells 10 pixels apart: every copy is drawn, but only the ones round the view.
  const dk::Drawing d = ArrayDrawing(10000, 10000);
  dk::RegenStats stats;
  ASSERT_EQ(dk::Regenerate(d, View(50), {0, 0, kSide, kSide}, {}, &stats), 0);
  EXPECT_LE(stats.entities, 2 * 53 * 53);
  EXPECT_GE(stats.entities, 50 * 50);
  EXPECT_GT(ink_.Share(), 0.002);
}

TEST_F(KitRegenWorkBound, TheAbortPollEndsTheWalk) {
  const dk::Drawing d = ArrayDrawing(10000, 10000);
  ink_.stop_at = 3;
  dk::RegenStats stats;
  ASSERT_EQ(dk::Regenerate(d, View(10000), {0, 0, kSide, kSide}, {}, &stats), 0);
  EXPECT_EQ(stats.aborted, 1);
  EXPECT_LE(stats.entities, 3 * dk::kAbortPollEntities);
}

}  // namespace
