// What a paper space's viewports show: the view each gives of the model, its outline, its
// frozen layers, in both the R2000 groups and the R12 extended-data form; and the cut of
// segments and polygons by an outline.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/kit_errors.h"
#include "platform/dwgkit/regenerator_viewports.h"

namespace {

namespace dk = platform::dwgkit;

dk::Drawing Read(const std::string& entities, const std::string& layers = "") {
  std::string text = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n5\n10\n2\n0\n70\n0\n62\n7\n" + layers +
                     "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
  dk::Drawing d;
  dk::KitStatus status;
  EXPECT_TRUE(dk::ReadDxf(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &d, &status));
  return d;
}

// The paper view: units 0..200 x 0..150 onto 400 x 300 pixels.
dk::KitViewBlock Paper() {
  dk::KitViewBlock v;
  v.centre[0] = 100, v.centre[1] = 75;
  v.width = 200, v.height = 150;
  return v;
}
constexpr dk::KitRect kRect{0, 0, 400, 300};

// A viewport at (50, 50), 40 x 40 paper units, showing model height 80 about (10, 20).
std::string Viewport(const std::string& more, int id = 2, int status = 1) {
  return "0\nVIEWPORT\n5\n20\n67\n1\n8\n0\n10\n50\n20\n50\n30\n0\n40\n40\n41\n40\n68\n" + std::to_string(status) +
         "\n69\n" + std::to_string(id) + "\n" + more;
}
const std::string kView = "12\n10\n22\n20\n16\n0\n26\n0\n36\n1\n17\n0\n27\n0\n37\n0\n45\n80\n51\n0\n";

double PixelX(const dk::PaperViewport& v, double x, double y) {
  double px = 0, py = 0;
  dk::KitDrawingToPixel(v.model_view, kRect, {x, y, 0}, &px, &py);
  return px;
}
double PixelY(const dk::PaperViewport& v, double x, double y) {
  double px = 0, py = 0;
  dk::KitDrawingToPixel(v.model_view, kRect, {x, y, 0}, &px, &py);
  return py;
}

TEST(KitViewports, AViewportMapsItsViewOntoItsRectangle) {
  dk::Drawing d = Read(Viewport(kView) + Viewport(kView, 1) + Viewport(kView, 3, 0) + Viewport(kView + "90\n131072\n", 4));
  const std::vector<dk::PaperViewport> shown = dk::PaperViewports(d, Paper(), kRect);
  // Only the first: the others are the layout's own (id 1), off by status and off by flag.
  ASSERT_EQ(shown.size(), 1u);
  const dk::PaperViewport& v = shown[0];
  // The view's middle (10, 20) lands on the viewport's middle, paper (50, 50): pixel (100, 100);
  // the scale is 40 / 80, so 40 model units make 20 paper units, 40 pixels.
  EXPECT_NEAR(PixelX(v, 10, 20), 100, 1e-9);
  EXPECT_NEAR(PixelY(v, 10, 20), 100, 1e-9);
  EXPECT_NEAR(PixelX(v, 50, 20), 140, 1e-9);
  EXPECT_NEAR(PixelY(v, 10, 60), 140, 1e-9);
  ASSERT_EQ(v.outline.size(), 4u);
  EXPECT_NEAR(v.outline[0].first, 60, 1e-9);
  EXPECT_NEAR(v.outline[0].second, 60, 1e-9);
  EXPECT_NEAR(v.outline[2].first, 140, 1e-9);
  EXPECT_NEAR(v.outline[2].second, 140, 1e-9);
}

TEST(KitViewports, TwistTurnsThePictureCounterClockwise) {
  std::string view = kView;
  view.replace(view.find("51\n0\n"), 5, "51\n90\n");
  dk::Drawing d = Read(Viewport(view));
  const std::vector<dk::PaperViewport> shown = dk::PaperViewports(d, Paper(), kRect);
  ASSERT_EQ(shown.size(), 1u);
  // The model's x axis points up in the viewport (the view's middle is in the turned axes).
  EXPECT_NEAR(PixelX(shown[0], 50, 20) - PixelX(shown[0], 10, 20), 0, 1e-9);
  EXPECT_NEAR(PixelY(shown[0], 50, 20) - PixelY(shown[0], 10, 20), 40, 1e-9);
  EXPECT_NEAR(PixelX(shown[0], 10, 60) - PixelX(shown[0], 10, 20), -40, 1e-9);
}

TEST(KitViewports, FrozenLayersComeFromHandlesOrTheLegacyExtendedData) {
  const std::string layers = "0\nLAYER\n5\n11\n2\nNOTES\n70\n0\n62\n1\n0\nLAYER\n5\n12\n2\nWALLS\n70\n0\n62\n2\n";
  dk::Drawing d = Read(Viewport(kView + "331\n11\n"), layers);
  std::vector<dk::PaperViewport> shown = dk::PaperViewports(d, Paper(), kRect);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].frozen, std::vector<std::string>{"NOTES"});
  // R12: no view groups, the view and the frozen layers in the MVIEW data.
  const std::string mview =
      "1001\nACAD\n1000\nMVIEW\n1002\n{\n1070\n16\n1010\n0\n1020\n0\n1030\n0\n1010\n0\n1020\n0\n1030\n1\n"
      "1040\n0\n1040\n80\n1040\n10\n1040\n20\n1040\n50\n1040\n0\n1040\n0\n1002\n{\n1003\nWALLS\n1002\n}\n1002\n}\n";
  d = Read(Viewport(mview), layers);
  shown = dk::PaperViewports(d, Paper(), kRect);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].frozen, std::vector<std::string>{"WALLS"});
  EXPECT_NEAR(PixelX(shown[0], 10, 20), 100, 1e-9);
  EXPECT_NEAR(PixelX(shown[0], 50, 20), 140, 1e-9);
}

TEST(KitViewports, AClipBoundaryCutsInPlaceOfTheRectangle) {
  const std::string circle = "0\nCIRCLE\n5\n30\n67\n1\n8\n0\n10\n50\n20\n50\n30\n0\n40\n10\n";
  dk::Drawing d = Read(circle + Viewport(kView + "90\n65536\n340\n30\n"));
  const std::vector<dk::PaperViewport> shown = dk::PaperViewports(d, Paper(), kRect);
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_GT(shown[0].outline.size(), 16u);
  for (const dk::KitPixel& p : shown[0].outline) EXPECT_NEAR(std::hypot(p.first - 100, p.second - 100), 20, 1e-6);
}

TEST(KitViewports, SegmentsAndPolygonsAreCutByTheOutline) {
  const std::vector<dk::KitPixel> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  std::vector<std::array<double, 4>> pieces;
  dk::ClipSegmentToOutline(square, {-5, 5}, {15, 5}, &pieces);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], (std::array<double, 4>{0, 5, 10, 5}));
  pieces.clear();
  dk::ClipSegmentToOutline(square, {-5, 15}, {15, 15}, &pieces);
  EXPECT_TRUE(pieces.empty());
  // A concave outline (a U) cuts a line through both arms into two pieces.
  const std::vector<dk::KitPixel> u{{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}};
  pieces.clear();
  dk::ClipSegmentToOutline(u, {-5, 20}, {35, 20}, &pieces);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], (std::array<double, 4>{0, 20, 10, 20}));
  EXPECT_EQ(pieces[1], (std::array<double, 4>{20, 20, 30, 20}));
  // A polygon half outside keeps its inside half.
  const std::vector<dk::KitPixel> cut = dk::ClipPolygonToOutline(square, {{5, 2}, {15, 2}, {15, 8}, {5, 8}});
  double area = 0;
  for (size_t i = 0; i < cut.size(); ++i) {
    const dk::KitPixel& a = cut[i];
    const dk::KitPixel& b = cut[(i + 1) % cut.size()];
    area += a.first * b.second - b.first * a.second;
  }
  EXPECT_NEAR(std::fabs(area) / 2, 30, 1e-9);
}

}  // namespace
