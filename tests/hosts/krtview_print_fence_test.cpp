// The fenced area is what a print, a plot and a TIFF export take, by every vertex of the fence:
// a shape fence given with its first edge horizontal, the same with its first edge vertical, and
// a block fence by two data points over the same corners all give one area.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/hosts/krtview_printing.h"

namespace {

using krt::test::KrtviewPrinting;
using krt::test::PostPrint;

// The fenced corner of samp15.dgn: 405,804 by 266,100 units.
constexpr long kLowX = -1950412548, kHighX = -1950006744, kLowY = -2000417899, kHighY = -2000151799;

// A point of the 2D design as the members take it: x and y.
std::string Point(long x, long y) { return std::to_string(x) + "," + std::to_string(y); }

struct Fence {
  const char* name;
  std::string script;
};

Fence ShapeFence(const char* name, bool first_edge_vertical) {
  const std::string a = Point(kLowX, kLowY), b = Point(kHighX, kLowY), c = Point(kHighX, kHighY), d = Point(kLowX, kHighY);
  const std::string points = first_edge_vertical ? a + "," + d + "," + c + "," + b : a + "," + b + "," + c + "," + d;
  // The interface reads three values on from a point's first, so the last point needs a tail.
  return {name, "FenceByUors [" + points + ",0,0,0] 4\n"};
}

class PrintFenceRange : public KrtviewPrinting {};

TEST_F(PrintFenceRange, PrintPlotAndTiffTakeTheAreaOfEveryVertex) {
  const std::string design = Copy("dgn-v7/samp15.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/samp15.dgn";
  const Fence fences[] = {
      ShapeFence("horizontal", false),
      ShapeFence("vertical", true),
      {"block", "Fence = 1\nSendDataPoint \"" + Point(kLowX, kLowY) + ",0\"\nSendDataPoint \"" +
                    Point(kHighX, kHighY) + ",0\"\n"},
  };
  std::string plots[3];
  for (size_t i = 0; i < 3; ++i) {
    const Fence& fence = fences[i];
    SCOPED_TRACE(fence.name);
    const std::string plot = std::string(fence.name) + ".000", tiff = std::string(fence.name) + ".tif";
    const size_t before = server_->SpooledDocuments().size();
    const Outcome o = Krtview(design,
                              fence.script +
                                  "FenceIsActive\nPrintGetInfoByWidth 100\nPrintSetDefaultPrinter \"KrtColor\"\n"
                                  "PrintWidth = 100\nPrintView\nHpglCreatePlotFile \"" + plot + "\"\nKrtDialogs = 33\n",
                              "--save-as '" + tiff + "'", "dialog \"Tiff Create\"\ntype 1000 \"800\"\nclick 1095\n");
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_TRUE(HasLine(o.out, "FenceIsActive -> 1")) << o.out;
    const size_t at = o.out.find("PrintGetInfoByWidth -> ");
    ASSERT_NE(at, std::string::npos) << o.out;
    EXPECT_NEAR(std::atof(o.out.c_str() + at + 23), 100 * 266100.0 / 405804.0, 0.01) << o.out;

    // One sheet holding the fenced drawing at 100 mm (1181 pixels at 300 dpi).
    const auto sheets = SpooledSince(before);
    ASSERT_EQ(sheets.size(), 1u) << o.out;
    const std::vector<PostPrint> pictures = PostPrints(o.out);
    ASSERT_EQ(pictures.size(), 1u) << o.out;
    EXPECT_NEAR(pictures[0].right - pictures[0].left, 1180, 2);
    EXPECT_NEAR(pictures[0].bottom - pictures[0].top, 774, 2);
    EXPECT_GT(Raster(sheets[0], 100).CountBelow(215), 0u);

    EXPECT_TRUE(HasLine(o.out, "HpglCreatePlotFile -> 0")) << o.out;
    plots[i] = krt::test::ReadWholeFile((folder_ / plot).string());
    EXPECT_NE(plots[i].find("PD"), std::string::npos);

    TIFF* t = TIFFOpen((folder_ / tiff).c_str(), "r");
    ASSERT_NE(t, nullptr) << o.err;
    uint32_t width = 0, height = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    // The fenced drawing is the ink: set bits.
    size_t ink = 0;
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
    for (uint32_t y = 0; y < height; ++y)
      if (TIFFReadScanline(t, row.data(), y, 0) == 1)
        for (uint8_t byte : row) ink += static_cast<size_t>(__builtin_popcount(byte));
    TIFFClose(t);
    EXPECT_GT(ink, 1000u);
    EXPECT_EQ(width, 800u);
    EXPECT_NEAR(static_cast<double>(height), 525, 1);
  }
  EXPECT_TRUE(plots[0] == plots[1]) << "the vertex order changes nothing";
}

}  // namespace
