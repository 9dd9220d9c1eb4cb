// A drawing attached to a design as its reference: drawn where its placement puts it, counted
// in the fit, and gone while its display is switched off.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/control_core/attachment_fixture.h"

namespace krt::control {
namespace {

using platform::Variant;

constexpr int kWidth = 200, kHeight = 100;  // the fixture's embed

class DrawingReference : public AttachmentFixture {
 protected:
  DrawingReference() : AttachmentFixture("drawing_reference") {}

  std::vector<double> Range() {
    std::vector<double> r;
    for (int i = 0; i < 6; ++i) r.push_back(Get(c_, "ViewGetRange", {Variant::I4(i)}).value.r8().value_or(-1));
    return r;
  }
  // The pixels that differ from the upper-left one, the background.
  std::vector<bool> Ink() {
    const std::vector<platform::ColorRef> p = Pixels(c_, kWidth, kHeight);
    std::vector<bool> ink;
    for (platform::ColorRef c : p) ink.push_back(c != p[0]);
    return ink;
  }
  static int Count(const std::vector<bool>& ink) {
    int n = 0;
    for (bool on : ink) n += on;
    return n;
  }
};

TEST_F(DrawingReference, TheDrawingStandsWhereItsPlacementPutsItAndGoesWithItsDisplay) {
  if (!OpenSeedWith({"dwg/line_r2000.dwg"})) GTEST_SKIP() << "shared test data absent: dwg/line_r2000.dwg";
  // The drawing's one line runs from (50, 50) to (100, 100); placed 1000, 2000 further.
  ASSERT_EQ(Call("ReferenceFileAttachSession", {Variant::Str("FILE=" + Path("line_r2000.dwg") + ",XYZOFFSET=1000,2000,0")}),
            0);
  Put(c_, "Zoom", Variant::I2(7));
  const std::vector<double> r = Range();
  EXPECT_LE(r[0], 1050);
  EXPECT_GE(r[3], 1100);
  EXPECT_LE(r[1], 2050);
  EXPECT_GE(r[4], 2100);
  // The fit is the line's, not the seed's whole plane.
  EXPECT_LT(r[4] - r[1], 200);
  const std::vector<bool> shown = Ink();
  ASSERT_GT(Count(shown), 20);
  // Every inked pixel lies on the line as the view's window maps it.
  int off = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (!shown[static_cast<size_t>(y) * kWidth + x]) continue;
      const double dx = r[0] + (x + 0.5) / kWidth * (r[3] - r[0]), dy = r[4] - (y + 0.5) / kHeight * (r[4] - r[1]);
      const double pixel = (r[3] - r[0]) / kWidth;
      const bool on_line = std::fabs((dx - 1000) - (dy - 2000)) / std::sqrt(2.0) <= 2 * pixel &&
                           dx >= 1050 - 2 * pixel && dx <= 1100 + 2 * pixel;
      off += !on_line;
    }
  EXPECT_EQ(off, 0);

  // Switched off, the drawing is not drawn: the seed alone shows nothing.
  ASSERT_EQ(Call("ReferenceFileOff", {Variant::I4(1)}), 0);
  ASSERT_EQ(Call("UpdateFile"), 0);
  EXPECT_EQ(Count(Ink()), 0);
  ASSERT_EQ(Call("ReferenceFileOn", {Variant::I4(1)}), 0);
  ASSERT_EQ(Call("UpdateFile"), 0);
  EXPECT_EQ(Ink(), shown);
}

}  // namespace
}  // namespace krt::control
