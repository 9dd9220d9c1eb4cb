// Drawings drawn: the callbacks' pens and pixels, locate by drawing, the display's failures and
// screen size, and the view operations on the drawing's view block.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/format_documents.h"
#include "platform/dwgkit/regenerator.h"
#include "tests/support/canvas.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace dk = platform::dwgkit;

std::string LineGroups(double x1, double y1, double x2, double y2, int colour = 256) {
  return "0\nLINE\n8\n0\n62\n" + std::to_string(colour) + "\n10\n" + std::to_string(x1) + "\n20\n" +
         std::to_string(y1) + "\n11\n" + std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}

// A drawing of the entities with a 100 x 100 active view around (50, 50).
std::string Drawing(const std::string& entities, const std::string& tables = "") {
  return "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nVPORT\n0\nVPORT\n2\n*ACTIVE\n12\n50\n22\n50\n40\n100\n41\n1\n"
         "0\nENDTAB\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n0\n70\n0\n62\n7\n0\nENDTAB\n" +
         tables + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

class DwgDisplayTest : public test::EngineTest {
 protected:
  void TearDown() override {
    if (view_) view_->Dc = {};
    test::EngineTest::TearDown();
  }
  // The drawing as instance 1's master, loaded, its view a w x h window.
  DwgDocument* Loaded(const std::string& text, int w = 100, int h = 100) {
    const std::string path = test::WriteScratchFile("drawn.dxf", text);
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), 1);
    record_ = GetInstanceRecord(1);
    if (!record_ || !record_->AttachedFiles || !record_->AttachedFiles->Dwg) return nullptr;
    view_ = record_->Views[static_cast<size_t>(record_->CurrentView)].get();
    view_->PixelRect[2] = view_->PixelWidth = w;
    view_->PixelRect[3] = view_->PixelHeight = h;
    DwgDocument* d = record_->AttachedFiles->Dwg;
    EXPECT_EQ(d->Prepare(), 0);
    EXPECT_EQ(d->Load(), 0);
    EXPECT_EQ(d->RefreshScreenSize(), 0);
    return d;
  }
  InstanceRecord* record_ = nullptr;
  ViewRecord* view_ = nullptr;
  test::Canvas canvas_;
};

using DwgDisplay = DwgDisplayTest;
using DwgViewOps = DwgDisplayTest;

TEST_F(DwgDisplay, ADirectDrawingInksTheLinesInTheirPaletteColours) {
  DwgDocument* d = Loaded(Drawing(LineGroups(10, 50, 90, 50, 1) + LineGroups(30, 30, 30, 30, 40)));
  ASSERT_NE(d, nullptr);
  view_->Dc = canvas_.dc();
  view_->Display = nullptr;
  ASSERT_EQ(d->Display(record_->AttachedFiles), 0);
  // y = 50 up is row 50 down; the palette's 1 is red, and a zero-length line sets one pixel in
  // colour 40's own colour, above the eight fixed pens.
  EXPECT_EQ(canvas_.At(50, 50), platform::RgbColor(255, 0, 0));
  const uint32_t c40 = DwgPaletteEntry(40);
  EXPECT_EQ(canvas_.At(30, 70), platform::RgbColor(c40 >> 16, (c40 >> 8) & 0xFF, c40 & 0xFF));
  EXPECT_FALSE(canvas_.IsInked(50, 20));
  EXPECT_EQ(d->regenerations, 1);
}

TEST_F(DwgDisplay, TextsAreStrokedWithTheKitsFontAtTheirAlignment) {
  // "HI" 20 units high: left at (10, 10), and centred on (50, 80) (72 = 1 with its 11 point).
  const std::string left = "0\nTEXT\n8\n0\n62\n1\n10\n10\n20\n10\n40\n20\n1\nHI\n";
  const std::string centred = "0\nTEXT\n8\n0\n62\n1\n10\n0\n20\n0\n11\n50\n21\n80\n40\n20\n1\nHI\n72\n1\n";
  DwgDocument* d = Loaded(Drawing(left + centred));
  ASSERT_NE(d, nullptr);
  view_->Dc = canvas_.dc();
  view_->Display = nullptr;
  ASSERT_EQ(d->Display(record_->AttachedFiles), 0);
  int low_x = 100, high_x = -1, top = 100, bottom = -1, centred_low = 100, centred_high = -1;
  for (auto [x, y] : canvas_.Inked()) {
    if (y > 50) {  // the left text, rows 70..90
      low_x = std::min(low_x, x), high_x = std::max(high_x, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    } else {
      centred_low = std::min(centred_low, x), centred_high = std::max(centred_high, x);
    }
  }
  EXPECT_EQ(low_x, 10);
  EXPECT_GT(high_x, 20);
  EXPECT_EQ(bottom, 90);
  EXPECT_NEAR(top, 70, 1);  // a line leaves out its last pixel
  EXPECT_NEAR((centred_low + centred_high) / 2.0, 50, 1.0);
}

TEST_F(DwgDisplay, SharedPensAreReusedInTurnAndHeavyFixedColoursStayThin) {
  DwgDocument* d = Loaded(Drawing(""));
  ASSERT_NE(d, nullptr);
  view_->Dc = canvas_.dc();
  view_->Display = nullptr;
  d->pen_width = 2;
  for (int c = 16; c < 24; ++c) d->SelectPenByColour(c);
  EXPECT_EQ(d->pens.slots[8].colour, 16);
  d->SelectPenByColour(24);  // the ninth takes the first's slot
  EXPECT_EQ(d->pens.selected, 8);
  EXPECT_EQ(d->pens.slots[8].colour, 24);
  d->SelectPenByColour(17);  // still made for 17 at this width
  EXPECT_EQ(d->pens.selected, 9);
  d->pen_width = 9;
  d->SelectPenByColour(3);
  EXPECT_EQ(d->pens.selected, 3);
  EXPECT_EQ(d->pens.slots[3].width, 0);
  d->ReleasePens();
}

TEST_F(DwgDisplay, LocateHitsWithinFivePixelsAndTheNextPassFindsTheNext) {
  // Two lines under the point (50, 50): rows 50 and 46 of the window.
  DwgDocument* d = Loaded(Drawing(LineGroups(0, 50, 100, 50) + LineGroups(0, 54, 100, 54)));
  ASSERT_NE(d, nullptr);
  d->EnableAllLocateTypes();
  record_->Settings->DwgLocate.pass = 0;
  ASSERT_EQ(d->LocateInDrawing(50, 50, {}, 0, record_->AttachedFiles), 0);
  const KitHandle first = d->found_handle;
  EXPECT_EQ(d->entity_space, 0);
  ASSERT_EQ(d->LocateInDrawing(50, 50, {}, 0, record_->AttachedFiles), 0);
  EXPECT_NE(d->found_handle, first);
  EXPECT_EQ(d->hit_count, 2);

  // A segment 4.909 pixels away hits, one 5.0 away does not.
  d->locate_point = {50, 50};
  d->hit_count = 0;
  d->pen_position = {0, 38};
  d->TestLocateSegment(71, 48);
  EXPECT_EQ(d->hit_count, 1);
  d->pen_position = {0, 45};
  d->TestLocateSegment(100, 45);
  EXPECT_EQ(d->hit_count, 1);
  EXPECT_EQ(DwgHitTestSegment(d, 0, 38, 71, 48), 0);
  EXPECT_EQ(DwgHitTestSegment(d, 0, 45, 100, 45), -1);
}

TEST_F(DwgDisplay, FailuresAndTheScreenSize) {
  // A document whose file is no drawing: "Bad Dwg File", the last error kept, -124.
  const std::string path = test::WriteScratchFile("broken.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nabc\n");
  ASSERT_EQ(AllocateInstance(), 1);
  OpenInstance(1, path.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr);
  InstanceRecord* r = GetInstanceRecord(1);
  ASSERT_TRUE(r && r->AttachedFiles && r->AttachedFiles->Dwg);
  DwgDocument* broken = r->AttachedFiles->Dwg;
  EXPECT_EQ(broken->SetScreenSize(0, 0, 10, 10), -1);
  Point3d p{1, 1, 1};
  EXPECT_EQ(broken->ScreenToDrawing(1, 1, &p), -1);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(broken->Display(r->AttachedFiles), kDwgNoDrawingToLocate);
  EXPECT_EQ(host_.Texts("error").back(), "Bad Dwg File");
  EXPECT_NE(r->LastError, 0);
}

TEST_F(DwgDisplay, AWideWindowWidensTheViewAndPixelsMapBothWays) {
  DwgDocument* d = Loaded(Drawing(LineGroups(0, 0, 1, 1)), 800, 400);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->view.width, 200);
  EXPECT_EQ(d->view.height, 100);
  double x = 0, y = 0;
  ASSERT_EQ(d->DrawingToScreen({50, 50, 0}, &x, &y), 0);
  EXPECT_DOUBLE_EQ(x, 400);
  EXPECT_DOUBLE_EQ(y, 200);
  ASSERT_EQ(d->DrawingToScreen({75, 25, 0}, &x, &y), 0);
  EXPECT_DOUBLE_EQ(x, 500);  // 4 pixels a unit
  EXPECT_DOUBLE_EQ(y, 300);  // y from the top
  Point3d p;
  ASSERT_EQ(d->ScreenToDrawing(500, 300, &p), 0);
  EXPECT_DOUBLE_EQ(p.x, 75);
  EXPECT_DOUBLE_EQ(p.y, 25);
}

TEST_F(DwgViewOps, PixelBoxesCentreAndZoomAsTheWholeNumbersSay) {
  DwgViewBlock b;
  b.width = b.height = 200;
  const int p1[2] = {101, 50}, p2[2] = {102, 50};
  CentreOnPixelBox(p1, p2, 200, 200, &b);
  EXPECT_DOUBLE_EQ(b.centre.x, 1.0);  // mx = 101, one pixel of a unit each
  EXPECT_DOUBLE_EQ(b.centre.y, -50.0);
  DwgViewBlock z;
  z.width = z.height = 100;
  const int a[2] = {0, 0}, c[2] = {40, 20};
  ZoomToPixelBox(a, c, 100, 100, &z);
  EXPECT_DOUBLE_EQ(z.width, 40);
  EXPECT_DOUBLE_EQ(z.height, 40);
}

TEST_F(DwgViewOps, FitShowsTheExtentsAndTheRecordedPictureStaysWhileInside) {
  DwgDocument* d = Loaded(Drawing(LineGroups(1000, 2000, 1100, 2050)), 200, 100);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(FitDwgDocument(d), 0);
  double range[6];
  ASSERT_EQ(GetDwgViewRange(d, range), 0);
  EXPECT_NEAR((range[0] + range[3]) / 2, 1050, 1e-9);
  EXPECT_NEAR((range[1] + range[4]) / 2, 2025, 1e-9);
  EXPECT_GE(range[3] - range[0], 100);
  EXPECT_NEAR((range[3] - range[0]) / (range[4] - range[1]), 2.0, 1e-9);

  // The picture was recorded with this view; a window inside keeps it, 1/50 of it does not.
  d->saved_view = d->replay_view = d->view;
  const double inside[6] = {1040, 2020, 0, 1060, 2030, 0};
  ASSERT_EQ(SetDwgViewRange(d, inside, 0), 0);
  EXPECT_EQ(d->UpdateDisplayListValidity(), 0);
  const double w = d->saved_view.width / 50;
  const double tiny[6] = {1050, 2025, 0, 1050 + w, 2025 + w / 2, 0};
  ASSERT_EQ(SetDwgViewRange(d, tiny, 0), 0);
  EXPECT_EQ(d->UpdateDisplayListValidity(), 1);
}

TEST_F(DwgViewOps, AReplayOfAnUnchangedViewMapsTheRecordingBack) {
  DwgDocument* d = Loaded(Drawing(LineGroups(0, 0, 1, 1)), 100, 100);
  ASSERT_NE(d, nullptr);
  d->saved_view = d->view;
  d->saved_window_rect = {0, 0, 3200, 3200};
  double sx = 0, sy = 0, ox = 0, oy = 0;
  ASSERT_EQ(DwgReplayTransform(d, 100, 100, &sx, &sy, &ox, &oy), 0);
  EXPECT_DOUBLE_EQ(sx, 1.0 / 32);
  EXPECT_DOUBLE_EQ(sy, 1.0 / 32);
  EXPECT_NEAR(ox, 0, 1e-9);
  EXPECT_NEAR(oy, 0, 1e-9);
  // A pan of 10 pixels right moves the picture with it.
  ASSERT_EQ(PanDwgView(d, 10, 0), 0);
  ASSERT_EQ(DwgReplayTransform(d, 100, 100, &sx, &sy, &ox, &oy), 0);
  EXPECT_NEAR(ox, 10, 1e-9);
}

}  // namespace
}  // namespace krt
