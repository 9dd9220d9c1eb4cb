// The view operations: zooms and their refusals, the placing of ranges, the window rectangle,
// the pixel-to-design conversion with grid lock, and the end of a live scroll pan on the window
// layer's clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_list.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/view_operations.h"
#include "platform/window/window.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"
#include "tests/tools/view_window.h"

namespace krt {
namespace {

// The 4:3 shape matters: areas of that shape, such as 8 x 6 or 800 x 600, get the same scale on
// both axes, so a result can be worked out by hand.
constexpr int kWidth = 400, kHeight = 300;

class ViewOperations : public test::EngineTest {
 protected:
  // The base class sets up first because the design is opened through the engine. A fatal failure
  // in here keeps the test body from running, so the bodies can use r_ and v_ without checking
  // them.
  void SetUp() override {
    EngineTest::SetUp();
    test::DesignBuilder b;
    b.Line2d(0, 0, 100, 0);
    b.EndWord();
    Open(b.WriteTo("view-operations.dgn"), kKindDgn2d);
  }
  // The live pan test installs a clock that reads one of its local variables. Removing it here,
  // and not at the end of that test, also covers a test that an ASSERT ends early.
  void TearDown() override {
    platform::SetMessageClock(nullptr);
    EngineTest::TearDown();
  }

  // Opens a design in a fresh instance and points instance_, r_ and v_ at it, so a second call
  // moves the whole fixture to another design. The return type must be void because ASSERT macros
  // return without a value.
  void Open(const std::string& path, int kind) {
    instance_ = AllocateInstance();
    ASSERT_GT(instance_, 0);
    ASSERT_EQ(OpenInstance(instance_, path.c_str(), kind, 0, kFileModeReadOnly, nullptr), instance_);
    r_ = GetInstanceRecord(instance_);
    // The record keeps owning the view; v_ is only borrowed and must be fetched again when the
    // current view may have changed.
    v_ = r_->Views[static_cast<size_t>(r_->CurrentView)].get();
    ASSERT_NE(v_, nullptr);
    v_->PixelRect[0] = v_->PixelRect[1] = 0;
    v_->PixelRect[2] = kWidth;
    v_->PixelRect[3] = kHeight;
  }
  // The view shows (x0, y0)-(x1, y1) in its 400 x 300 window.
  void Show(double x0, double y0, double x1, double y1) {
    // The area holds the low corner in elements 0 to 2 and the high corner in 3 to 5; both z
    // values stay as they are. The scales depend on the area, so they are brought up to date at
    // once: 800 units across 400 pixels give 0.5 pixels a unit.
    v_->WindowArea[0] = x0, v_->WindowArea[1] = y0, v_->WindowArea[3] = x1, v_->WindowArea[4] = y1;
    UpdateViewScale(r_);
  }
  double Width() const { return v_->WindowArea[3] - v_->WindowArea[0]; }
  double Height() const { return v_->WindowArea[4] - v_->WindowArea[1]; }
  // The pixel of a point in an unrotated 2D view.
  void PixelOf(double x, double y, double* px, double* py) const {
    *px = (x - v_->WindowArea[0]) * v_->XScale;
    *py = v_->PixelHeight - (y - v_->WindowArea[1]) * v_->YScale;
  }
  // Returns a copy, so an area taken before an operation can be compared with the one after it.
  std::array<double, 6> Area() const {
    return {v_->WindowArea[0], v_->WindowArea[1], v_->WindowArea[2],
            v_->WindowArea[3], v_->WindowArea[4], v_->WindowArea[5]};
  }

  // Stays 0 until Open has allocated an instance; real instances are greater than 0.
  int instance_ = 0;
  InstanceRecord* r_ = nullptr;
  ViewRecord* v_ = nullptr;
};

TEST_F(ViewOperations, ZoomAboutPointRefusesTooSmallAndTooLargeWindows) {
  // The new width is 2 x width / factor, so 2 keeps the size. Factor 4 would make this view 2 x 8
  // / 4 = 4 units wide, which is refused with the area untouched, while factor 1 doubles it to 16.
  Show(0, 0, 8, 6);
  ZoomAboutPoint(instance_, 4, 3, 0, 4);
  EXPECT_EQ(host_.Texts("prompt"), std::vector<std::string>{"Minimum Window"});
  EXPECT_EQ(Area(), (std::array<double, 6>{0, 0, 0, 8, 6, 0}));
  ZoomAboutPoint(instance_, 4, 3, 0, 1);
  EXPECT_DOUBLE_EQ(Width(), 16);

  // 2 x width / factor of 2^32 + 1 is refused; 2^32 itself is shown.
  host_.Clear();
  // The width is 2147483648.5, and doubling it by factor 1 gives 4294967297, one more than 2^32.
  Show(-1073741824.25, 0, 1073741824.25, 1000);
  const auto wide = Area();
  ZoomAboutPoint(instance_, 0, 500, 0, 1);
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"Maximum Window"});
  EXPECT_EQ(Area(), wide);
  // Half a unit narrower, the width is 2^31 and doubles to 2^32 exactly, the largest width still
  // accepted.
  Show(-1073741824, 0, 1073741824, 1000);
  host_.Clear();
  ZoomAboutPoint(instance_, 0, 500, 0, 1);
  EXPECT_TRUE(host_.Texts("error").empty());
  EXPECT_NE(Area(), wide);
}

TEST_F(ViewOperations, ZoomNearTheDesignCubeMovesTheCornerAlongTheDiagonal) {
  Show(-200000, -150000, 200000, 150000);
  // Factor 2 keeps the 400000 x 300000 size, so the low corner would lie 200000 left of the chosen
  // point, 199353 units beyond the limit.
  ZoomAboutPoint(instance_, -2147483000, 0, 0, 2);
  // The low corner (-2147683000, -150000) comes back to x = -2147483647 and rises by 199353.
  EXPECT_NEAR(v_->WindowArea[0], -2147483647.0, 1e-3);
  // The low y becomes -150000 + 199353 = 49353 while the high y stays 150000, so the centre is
  // 99676.5. Comparing the centre leaves open how high the area is made about it.
  EXPECT_NEAR((v_->WindowArea[1] + v_->WindowArea[4]) / 2, (-150000 + 199353 + 150000) / 2.0, 1e-3);
}

TEST_F(ViewOperations, ADrawingIsNeverRefusedAMinimumWindow) {
  // Changing only the kind after opening repeats the zoom that a 2D design refuses, to 2 x 8 / 4 =
  // 4 units, with nothing else different.
  r_->MasterKind = kKindDwg;
  Show(0, 0, 8, 6);
  ZoomAboutPoint(instance_, 4, 3, 0, 4);
  EXPECT_TRUE(host_.Texts("prompt").empty());
  EXPECT_NEAR(Width(), 4, 1e-9);
}

TEST_F(ViewOperations, FactorsThatAreNoPositiveNumberChangeNothing) {
  Show(1000, 2000, 1400, 2300);
  host_.Clear();
  const auto before = Area();
  // The factor is a divisor: zero has no quotient, a negative one would turn the area inside out
  // and infinity would shrink it to nothing. NaN fails every ordered comparison, so a check
  // written as factor <= 0 would let it through.
  for (double factor : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()}) {
    ZoomAboutPoint(instance_, 1200, 2150, 0, factor);
    ZoomAboutPixel(instance_, 200, 150, factor);
    EXPECT_EQ(Area(), before) << factor;
  }
  // These factors are dropped silently, unlike a window that is too small or too large, which is
  // reported to the host.
  EXPECT_TRUE(host_.calls().empty());
}

TEST_F(ViewOperations, ZoomAboutPixelKeepsOrScalesTheArea) {
  Show(1000, 2000, 1400, 2300);
  // The window's middle pixel with factor 2 is the case that should change nothing. The tolerance
  // of one unit, here one pixel, leaves room for a centre rounded to whole units.
  ZoomAboutPixel(instance_, kWidth / 2.0, kHeight / 2.0, 2);
  EXPECT_NEAR(v_->WindowArea[0], 1000, 1);
  EXPECT_NEAR(v_->WindowArea[1], 2000, 1);
  EXPECT_NEAR(v_->WindowArea[3], 1400, 1);
  EXPECT_NEAR(v_->WindowArea[4], 2300, 1);
  // The previous range uses the same element order as the area and already holds the new area once
  // the zoom returns.
  EXPECT_EQ(v_->PreviousRange[0], v_->WindowArea[0]);
  EXPECT_EQ(v_->PreviousRange[4], v_->WindowArea[4]);
  // Factor 4 about pixel (100, 100) halves the area about the design point there.
  ZoomAboutPixel(instance_, 100, 100, 4);
  EXPECT_NEAR(Width(), 200, 1);
  // At one pixel a unit, pixel 100 lies at 1000 + 100 = 1100, which becomes the new centre.
  EXPECT_NEAR((v_->WindowArea[0] + v_->WindowArea[3]) / 2, 1100, 1);
}

TEST_F(ViewOperations, ShowRangeInViewCentresOrKeepsTheTopLeftOf2dRanges) {
  Show(0, 0, 4000, 3000);
  // The high corner comes first on purpose, so the result must not depend on the order of the two
  // points.
  const Point3d range[2] = {{300, 500, 0}, {100, 200, 0}};
  double px = 0, py = 0;
  ShowRangeInView(instance_, range, 0);
  PixelOf(200, 350, &px, &py);
  EXPECT_NEAR(px, kWidth / 2.0, 1);
  EXPECT_NEAR(py, kHeight / 2.0, 1);
  ShowRangeInView(instance_, range, 1);
  // The top left corner combines the lowest x with the highest y, since pixel rows count downwards
  // while design y counts upwards.
  PixelOf(100, 500, &px, &py);
  EXPECT_NEAR(px, 0, 1);
  EXPECT_NEAR(py, 0, 1);
  EXPECT_EQ(v_->PreviousRange[0], v_->WindowArea[0]);
}

TEST_F(ViewOperations, ShowRangeInViewOnA3dDesign) {
  const std::string path = test::TestDataFile("dgn-v7/out.dgn");
  if (path.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/out.dgn";
  // Replaces the 2D design that SetUp opened; from here the fixture's pointers belong to the 3D
  // one.
  Open(path, kKindDgn3d);
  ASSERT_EQ(OpenView(instance_, -1, 0, 0), 0);
  // Opening the view can change which record is current, so the pointer is taken again and its
  // pixel size set before the scales are computed.
  v_ = r_->Views[static_cast<size_t>(r_->CurrentView)].get();
  v_->PixelRect[2] = kWidth;
  v_->PixelRect[3] = kHeight;
  UpdateViewScale(r_);
  ASSERT_NE(v_->XScale, 0) << v_->WindowArea[0] << " " << v_->WindowArea[1] << " " << v_->WindowArea[3] << " " << v_->WindowArea[4] << " " << r_->CurrentView << " area set " << v_->AreaSet;
  const RotationMatrix& m = v_->Rotation;
  // The first two rows of the rotation give a point's view x and y; subtracting the area's low
  // corner and scaling gives pixels, with the row counted from the bottom. Both the rotation and
  // the area are read at each call, so it follows every later change.
  auto pixel = [&](const Point3d& p, double* px, double* py) {
    *px = (m.at(0, 0) * p.x + m.at(0, 1) * p.y + m.at(0, 2) * p.z - v_->WindowArea[0]) * v_->XScale;
    *py = v_->PixelHeight - (m.at(1, 0) * p.x + m.at(1, 1) * p.y + m.at(1, 2) * p.z - v_->WindowArea[1]) * v_->YScale;
  };
  const double cx = (v_->WindowArea[0] + v_->WindowArea[3]) / 2, cy = (v_->WindowArea[1] + v_->WindowArea[4]) / 2;
  const double w = Width() / 8, h = Height() / 8;
  // A box in view orientation, taken back to design coordinates.
  auto design = [&](double vx, double vy) {
    // The inverse of a rotation is its transpose, so columns are used here where the projection
    // above uses rows. The depth in the view is taken as zero.
    return Point3d{m.at(0, 0) * vx + m.at(1, 0) * vy, m.at(0, 1) * vx + m.at(1, 1) * vy,
                   m.at(0, 2) * vx + m.at(1, 2) * vy};
  };
  // The box reaches from w left to w / 2 right of the centre and h to either side. Being off
  // centre, it has to be moved as well as enlarged.
  const Point3d range[2] = {design(cx - w, cy - h), design(cx + w / 2, cy + h)};
  ShowRangeInView(instance_, range, 0);
  const Point3d mid = {(range[0].x + range[1].x) / 2, (range[0].y + range[1].y) / 2, (range[0].z + range[1].z) / 2};
  double px = 0, py = 0;
  pixel(mid, &px, &py);
  EXPECT_NEAR(px, kWidth / 2.0, 1);
  EXPECT_NEAR(py, kHeight / 2.0, 1);
  // The box fills the window's height: it is the taller side for the window's shape.
  double ax, ay, bx, by;
  pixel(range[0], &ax, &ay);
  pixel(range[1], &bx, &by);
  // The sign is dropped because the higher corner has the smaller pixel row.
  EXPECT_NEAR(std::fabs(by - ay), kHeight, 1);

  ShowRangeInView(instance_, range, 1);
  // The top left is meant as seen in the view, so it is built from the view's low x and high y and
  // not from design coordinates.
  pixel(design(cx - w, cy + h), &px, &py);
  EXPECT_NEAR(px, 0, 1);
  EXPECT_NEAR(py, 0, 1);

  // A range that projects to a point keeps the scale and is centred.
  const double scale = v_->XScale;
  const Point3d point[2] = {mid, mid};
  // Both extents are zero, so a scale computed from them would divide by zero; the old one must
  // survive exactly.
  ShowRangeInView(instance_, point, 0);
  EXPECT_EQ(v_->XScale, scale);
  pixel(mid, &px, &py);
  EXPECT_NEAR(px, kWidth / 2.0, 1);
  EXPECT_NEAR(py, kHeight / 2.0, 1);
}

TEST_F(ViewOperations, WindowRectangleGrowsTheAreaAtTheSameScale) {
  Show(0, 0, 800, 600);
  // The first full rectangle is only stored: there was no full width to compare with.
  SetViewWindowRectangle(instance_, 0, 0, kWidth, kHeight, 1);
  EXPECT_EQ(Area(), (std::array<double, 6>{0, 0, 0, 800, 600, 0}));
  // 400 pixels show 800 units, a scale of 0.5. The 100 pixels added next are therefore worth 200
  // units and move the right side from 800 to 1000.
  const double scale = v_->XScale;
  SetViewWindowRectangle(instance_, 0, 0, kWidth + 100, kHeight, 1);
  EXPECT_DOUBLE_EQ(v_->WindowArea[3], 800 + 100 / scale);
  EXPECT_DOUBLE_EQ(v_->WindowArea[0], 0);
  EXPECT_DOUBLE_EQ(v_->XScale, scale);
  // Only the side that moved is reported; the left side keeps its place.
  EXPECT_EQ(v_->ChangedSides, changed_side::kRight);
  EXPECT_EQ(v_->PixelWidth, kWidth + 100);
  // Without the full flag the area stays and the scales follow the rectangle.
  SetViewWindowRectangle(instance_, 0, 0, kWidth, kHeight, 0);
  // The rectangle is back to 400 pixels, yet the area keeps its right side at 1000 and no side
  // counts as changed.
  EXPECT_DOUBLE_EQ(v_->WindowArea[3], 800 + 100 / scale);
  EXPECT_EQ(v_->ChangedSides, 0);
}

TEST_F(ViewOperations, AWindowThatHadNoHeightKeepsTheYExtent) {
  Show(0, 0, 800, 600);
  // The old width equals the new one, so nothing is due in x and only the missing height is
  // tested. Growing in y from a height of zero would need a division by it.
  v_->FullPixelRect[2] = kWidth;  // the full rectangle was 400 x 0
  SetViewWindowRectangle(instance_, 0, 0, kWidth, kHeight, 1);
  EXPECT_DOUBLE_EQ(v_->WindowArea[1], 0);
  EXPECT_DOUBLE_EQ(v_->WindowArea[4], 600);
  EXPECT_EQ(v_->ChangedSides, 0);
  EXPECT_TRUE(std::isfinite(v_->YScale));
  EXPECT_DOUBLE_EQ(v_->PixelSizes[1], 1);
}

TEST_F(ViewOperations, PixelsBecomeWholeDesignUnitsOnTheGrid) {
  // 10 pixels a unit from x = -100: pixel 851 is x = -14.9, pixel 1149 is x = 14.9.
  Show(-100, -100, -60, -70);
  struct Case {
    // One conversion: the pixel column, the grid lock and its spacing, and the design x expected.
    // Columns such as 1149 lie outside the 400-pixel window, which the conversion does not clip.
    double px;
    int grid_lock, grid;
    double x;
  } cases[] = {{1149, 0, 0, 14}, {851, 0, 0, -15}, {1149, 1, 10, 10}, {850, 1, 10, -20},
               {1149, 1, 0, 14}};
  // Rounding goes down and not towards zero: -14.9 becomes -15, and -15 on a grid of 10 becomes
  // -20. A locked grid with spacing 0 falls back to whole units.
  for (const Case& c : cases) {
    r_->Settings->GridLock = c.grid_lock;
    r_->Settings->GridMasterUnits = c.grid;
    ASSERT_EQ(SetCursorPointFromPixel(r_, c.px, 295), 0);
    EXPECT_EQ(r_->CursorPoint[0], c.x) << c.px << " grid " << c.grid;
    EXPECT_EQ(r_->CurrentPoint[0], c.x);
    EXPECT_EQ(r_->CurrentPoint[2], 0);
  }
  EXPECT_EQ(r_->CursorPoint[1], -100) << "pixel row 295 is y = -99.5, rounded down";

  // The point the container handed in wins once.
  r_->Settings->GridLock = 0;
  // The flag is cleared by the first conversion that uses the point, so the next one reads its
  // pixel again: -100 + 10 / 10 = -99.
  r_->Settings->GivenPointFlag = 1;
  r_->Settings->GivenPoint = {7, 8, 9};
  SetCursorPointFromPixel(r_, 10, 10);
  EXPECT_EQ(r_->CursorPoint, (std::array<double, 3>{7, 8, 9}));
  EXPECT_EQ(r_->Settings->GivenPointFlag, 0);
  SetCursorPointFromPixel(r_, 10, 10);
  EXPECT_EQ(r_->CursorPoint[0], -99);
}

TEST_F(ViewOperations, ARotated2dViewIsTurnedBackIntoTheDesign) {
  Show(0, 0, 400, 300);
  ASSERT_EQ(RotateViewByAngle(instance_, 90), 0);
  UpdateViewScale(r_);
  Point3d design = {130, 40, 0};
  Point3d turned = design;
  // Turns the design point into view coordinates, which is what the pixel formula expects; the
  // conversion under test has to undo both steps.
  ApplyViewRotation(r_, &turned);
  double px = 0, py = 0;
  PixelOf(turned.x, turned.y, &px, &py);
  Point3d got;
  // Half a pixel to the right and up moves the point off the exact unit boundary, where a tiny
  // rounding error could push the result down by a whole unit.
  PixelToDesignPoint(instance_, px + 0.5, py - 0.5, &got);
  EXPECT_NEAR(got.x, design.x, 1);
  EXPECT_NEAR(got.y, design.y, 1);
  EXPECT_EQ(got.x, std::floor(got.x));
}

TEST_F(ViewOperations, ALivePanEndsFourHundredMillisecondsAfterItsLastStep) {
  uint64_t now = 5000;
  // The clock reads now by reference, so adding to the variable lets time pass without waiting.
  platform::SetMessageClock([&] { return now; });
  Show(0, 0, 400, 300);
  v_->SetDisplayListMode(display_list_mode::kRecord);
  v_->Window = test::MakeViewWindow(kWidth, kHeight);
  ASSERT_TRUE(v_->Window);
  // A new window may already have an area to repaint. Clearing it makes the later update rectangle
  // a sign of the pan's end alone.
  platform::ValidateRect(v_->Window, nullptr);
  PanViewByPixels(instance_, 12, -3);
  EXPECT_EQ(r_->PendingPanX, 12);
  EXPECT_EQ(r_->PendingPanY, -3);
  EXPECT_EQ(Area(), (std::array<double, 6>{0, 0, 0, 400, 300, 0})) << "a list view is shifted by the host";
  AccumulateScrollPan(instance_, 12, -3);
  EXPECT_EQ(GetLivePanInstance(), instance_);
  ASSERT_EQ(v_->Panned, 1);
  // Cleared so that a request found later can only come from the end of the pan.
  v_->UpdateRequest = kUpdateNone;

  // At 399 ms the pan must go on without any request or repaint; one more millisecond makes
  // exactly 400, which already ends it.
  now += 399;
  FinishScrollPan(instance_);
  EXPECT_EQ(v_->Panned, 1);
  EXPECT_EQ(GetViewUpdateRequest(instance_), 0);
  platform::Rect dirty{};
  EXPECT_FALSE(platform::GetUpdateRect(v_->Window, &dirty));
  now += 1;
  FinishScrollPan(instance_);
  EXPECT_EQ(v_->Panned, 0);
  EXPECT_EQ(GetViewUpdateRequest(instance_), kUpdateReplay);
  EXPECT_TRUE(platform::GetUpdateRect(v_->Window, &dirty));
  EXPECT_EQ(GetLivePanInstance(), 0);

  // In the plug-in the pan stamps no time and the first call ends it.
  host_.SetRunsInPlugin(true);
  // An arbitrary mark that would be overwritten if the pan stamped a time.
  v_->LastPanTime = 1;
  PanViewByPixels(instance_, 5, 5);
  EXPECT_EQ(v_->LastPanTime, 1);
  EXPECT_EQ(GetLivePanInstance(), 0);
  v_->Panned = 1;
  FinishScrollPan(instance_);
  EXPECT_EQ(v_->Panned, 0);
  platform::DestroyWindow(v_->Window);
  // The record must not keep the handle of a destroyed window when the instance is torn down.
  v_->Window = platform::Window();
}

TEST_F(ViewOperations, APanOfADirectViewRecentresItOnTheMovedCentre) {
  Show(0, 0, 400, 300);
  // The pan moves the centre from (200, 150) to (230, 170). With a grid of 50 that point would
  // drop back to (200, 150) and the view would not move, so the lock has to be off during the pan
  // and restored afterwards.
  r_->Settings->GridLock = 1;
  r_->Settings->GridMasterUnits = 50;
  PanViewByPixels(instance_, 30, -20);
  EXPECT_NEAR(v_->WindowArea[0], 30, 1);
  EXPECT_NEAR(v_->WindowArea[1], 20, 1);
  EXPECT_EQ(r_->Settings->GridLock, 1) << "the grid lock is back";
}

TEST_F(ViewOperations, TheReadoutNeedsCOORREADOUT) {
  Show(0, 0, 400, 300);
  ToolEvent e;
  e.Instance = instance_;
  e.X = 40, e.Y = 100;
  Point3d at{-1, -1, -1};
  std::string text = "old";
  // With the option off the old text is emptied but the point is left alone, hence the -1 that
  // must still be there.
  Engine().dialogs.options.CoordinateReadout = false;
  GetCursorWorldPosition(e, &at, &text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(at.x, -1);
  Engine().dialogs.options.CoordinateReadout = true;
  GetCursorWorldPosition(e, &at, &text);
  EXPECT_EQ(at.x, 40);
  EXPECT_EQ(at.y, 200);
  std::string expected;
  // The text is compared with the formatter's own output for (40, 300 - 100), so the test does not
  // depend on how coordinates are written.
  FormatPointText(instance_, 40, 200, 0, &expected);
  EXPECT_EQ(text, expected);
  e.Instance = 0;
  GetCursorWorldPosition(e, &at, &text);
  EXPECT_EQ(text, "");
}

TEST_F(ViewOperations, SmallHelpersOrderSolveAndCut) {
  // Each equation's two coefficients are followed by its right side: 2u + v = 5 and u + 3v = 10
  // give u = 1, v = 3. The second system starts with a zero coefficient, so dividing by it blindly
  // would fail.
  struct Solve {
    double a00, a01, b0, a10, a11, b1;
    int result;
    double u, v;
  } solves[] = {{2, 1, 5, 1, 3, 10, 0, 1, 3},
                {0, 2, 4, 3, 0, 6, 0, 2, 2},
                {1, 2, 3, 2, 4, 6, kSolveSingular, 0, 0},
                {0, 0, 1, 1, 1, 1, kSolveDegenerate, 0, 0}};
  for (const Solve& s : solves) {
    // The starting 9s show that a failed solve sets both results to 0 and does not leave them as
    // they were.
    double u = 9, v = 9;
    EXPECT_EQ(SolveLinear2x2(s.a00, s.a01, s.b0, s.a10, s.a11, s.b1, &u, &v), s.result);
    EXPECT_DOUBLE_EQ(u, s.u);
    EXPECT_DOUBLE_EQ(v, s.v);
  }
  // Each axis is ordered by itself: x 5 and 2 change places, while y -1 and 7 stay.
  int32_t x1 = 5, y1 = -1, x2 = 2, y2 = 7;
  OrderRectangleCorners(&x1, &y1, &x2, &y2);
  EXPECT_EQ((std::array<int32_t, 4>{x1, y1, x2, y2}), (std::array<int32_t, 4>{2, -1, 5, 7}));
  double range[6] = {5, 1, 9, 2, 3, -1};
  NormalizeRange(range);
  EXPECT_EQ((std::array<double, 6>{range[0], range[1], range[2], range[3], range[4], range[5]}),
            (std::array<double, 6>{2, 1, -1, 5, 3, 9}));

  DataPointBuffer& points = Engine().tools.DataPoints;
  points.Points = {{10.7, -3.9, 2.5}, {-4.2, 8.8, -1.5}};
  points.Count = 2;
  // The 77s sit in the z elements, which the 2D version must not write.
  double fence[6] = {0, 0, 77, 0, 0, 77};
  GetFenceRangeFromDataPoints2d(fence);
  EXPECT_EQ((std::array<double, 6>{fence[0], fence[1], fence[2], fence[3], fence[4], fence[5]}),
            (std::array<double, 6>{-4, -3, 77, 10, 8, 77}));
  // The 3D version keeps the points in the order given, so x runs from 10 to -4, where the 2D
  // version sorted it. Both cut towards zero: -3.9 becomes -3 and not -4.
  GetFenceRangeFromDataPoints3d(fence);
  EXPECT_EQ((std::array<double, 6>{fence[0], fence[1], fence[2], fence[3], fence[4], fence[5]}),
            (std::array<double, 6>{10, -3, 2, -4, 8, -1}));
}

}  // namespace
}  // namespace krt
