// The view commands through their handler slots: the interrupt and resume of a placement, window
// area with one and two views, fit with the fit factor, the rubber band's XOR, the dynamic
// zoom and pan, the container's view rectangle, the clipboard copy and the fence-only update.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/design_extents.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/display/element_display.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_record.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/view_operations.h"
#include "engine/tools/view_tools.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"
#include "tests/tools/view_window.h"

namespace krt {
namespace {

// The views here show as many design units as they have pixels, so one pixel is one unit and pixel
// row y is design y = 300 - y until a test changes the area.
constexpr int kWidth = 400, kHeight = 300;

// A stand-in placement tool started by the command protocol: its first point makes it a tool in
// progress whose restart slot runs its rubber band from that point.
int g_rubber_bands = 0;
// The first data point as the latest rubber band run saw it. Comparing it after a resume shows
// that the suspended tool got its own points back.
Point3d g_rubber_from{};
// Counts its runs so a test can tell that the band was started again. The point is copied only if
// there is one, as the buffer may be empty.
int LineRubberBand(ToolEvent&) {
  ++g_rubber_bands;
  const DataPointBuffer& d = Engine().tools.DataPoints;
  if (d.Count > 0) g_rubber_from = d.Points[0];
  return 0;
}
// Puts the same handler in the motion and restart slots, so a resume can start the band without
// any mouse movement. The state, prompt and slots set here are what an interrupting view command
// has to save and bring back.
int LineFirstPoint(ToolEvent& e) {
  AddCursorPointToDataPoints(e.Instance, e.X, e.Y);
  Engine().tools.ToolInProgress = kToolHasFirstPoint;
  HostShowPrompt(e.Instance, "Give End Point");
  ToolHandlerSlots* s = GetToolHandlerSlots(e.Instance);
  s->Motion = LineRubberBand;
  s->Restart = LineRubberBand;
  return 0;
}
// Shows the command text that the resume tests expect to see again after a reset.
void StartStandInLine(const ToolEvent& e) {
  ResetTool(e.Instance);
  HostShowCommand(e.Instance, "Place Line");
  HostShowPrompt(e.Instance, "Give Start Point");
  GetToolHandlerSlots(e.Instance)->DataPoint = LineFirstPoint;
}

// Sends view commands and mouse events through the handler slots and reads the outcome from the
// view record, the host's calls and real window pixels. SetUp opens no design because the tests
// choose their own; each calls Open first.
class ViewTools : public test::EngineTest {
 protected:
  // The counter is a global and would otherwise carry over from the previous test.
  void SetUp() override {
    EngineTest::SetUp();
    g_rubber_bands = 0;
  }
  // The clipboard, the menu responder and the mouse button belong to the platform layer and
  // outlast a test, so they are put back here. The responder in particular refers to locals of the
  // test that set it.
  void TearDown() override {
    // The clipboard is closed only if it could be opened.
    if (platform::OpenClipboard(platform::Window())) {
      platform::EmptyClipboard();
      platform::CloseClipboard();
    }
    platform::SetMenuResponder(nullptr);
    platform::InjectMouseButton(1, false, {1, 1});
    for (platform::Window w : windows_) platform::DestroyWindow(w);
    EngineTest::TearDown();
  }

  // A design of a few lines, or a copy of a shared file, in one view of 400 x 300 pixels
  // showing (0, 0)-(400, 300) with its own window.
  bool Open(const std::string& shared = "") {
    std::string path;
    if (shared.empty()) {
      test::DesignBuilder b;
      b.Line2d(0, 0, 400, 300);
      b.Line2d(50, 250, 350, 20);
      b.EndWord();
      path = b.WriteTo("view-tools.dgn");
    } else {
      const std::string from = test::TestDataFile(shared);
      // Reports an absent shared file to the caller, which can then skip the test.
      if (from.empty()) return false;
      // The engine opens a scratch copy, so the shared file itself is not touched.
      path = test::WriteScratchFile("view-tools-copy.dgn", test::ReadWholeFile(from));
    }
    instance_ = AllocateInstance();
    // A function that returns a value cannot use ASSERT, so a failed open is recorded here and the
    // null check below ends the setup.
    EXPECT_EQ(OpenInstance(instance_, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance_);
    r_ = GetInstanceRecord(instance_);
    if (!r_) return false;
    // Turns every level on, so no element is missing from the picture because of its level.
    r_->LevelDisplay.fill(1);
    v_ = r_->Views[static_cast<size_t>(r_->CurrentView)].get();
    Place(v_);
    event_.Instance = instance_;
    event_.Window = v_->Window.raw();
    // Drops what opening the file reported, so the tests see only the calls they cause.
    host_.Clear();
    return true;
  }
  // Writes area, scales and pixel size together, consistent with each other, so no recalculation
  // is needed. The window is also listed for TearDown, which destroys it.
  void Place(ViewRecord* v) {
    v->PixelRect[0] = v->PixelRect[1] = 0;
    v->PixelRect[2] = kWidth;
    v->PixelRect[3] = kHeight;
    v->WindowArea[0] = v->WindowArea[1] = 0;
    v->WindowArea[3] = kWidth;
    v->WindowArea[4] = kHeight;
    v->XScale = v->YScale = 1;
    v->PixelWidth = kWidth;
    v->PixelHeight = kHeight;
    v->Window = test::MakeViewWindow(kWidth, kHeight);
    windows_.push_back(v->Window);
  }
  ViewRecord* AddSecondView() {
    // Takes whichever of the slots 0 and 1 is not current, so the first view and v_ stay valid.
    const int slot = r_->CurrentView == 0 ? 1 : 0;
    r_->Views[static_cast<size_t>(slot)] = std::make_unique<ViewRecord>(instance_, slot);
    ViewRecord* v = r_->Views[static_cast<size_t>(slot)].get();
    Place(v);
    return v;
  }

  // Delivers one mouse event at a pixel of the chosen view, or of the first view if none is given.
  // The shared event keeps its values from call to call, so position, window and button are all
  // set anew each time.
  int Point(int x, int y, ToolSlot slot = ToolSlot::DataPoint, const ViewRecord* in = nullptr) {
    event_.X = event_.LocateX = x;
    event_.Y = event_.LocateY = y;
    event_.Window = (in ? in : v_)->Window.raw();
    event_.Button = slot == ToolSlot::Reset ? kButtonReset : kButtonDataPoint;
    return CallToolHandler(instance_, slot, event_);
  }
  // Lists the commands reported as finished, in order and including repeats, since the last clear.
  std::vector<int> Done() const {
    std::vector<int> codes;
    for (const auto& c : host_.calls())
      if (c.op == "done") codes.push_back(c.code);
    return codes;
  }
  // Without an argument these helpers measure the first view, even after another view has become
  // the current one.
  double Width(const ViewRecord* v = nullptr) const {
    v = v ? v : v_;
    return v->WindowArea[3] - v->WindowArea[0];
  }
  double CentreX(const ViewRecord* v = nullptr) const {
    v = v ? v : v_;
    return (v->WindowArea[0] + v->WindowArea[3]) / 2;
  }
  double CentreY(const ViewRecord* v = nullptr) const {
    v = v ? v : v_;
    return (v->WindowArea[1] + v->WindowArea[4]) / 2;
  }
  // Fills the window with stripes of three colours, as a picture to copy and to draw over.
  void PaintStripes() {
    const platform::DcHandle dc = platform::GetDC(v_->Window);
    const uint32_t colours[3] = {platform::RgbColor(200, 30, 30), platform::RgbColor(20, 160, 40),
                                 platform::RgbColor(250, 250, 250)};
    // Each stripe starts 7 pixels further right than the one before, wrapping at 50, so stripe 3
    // starts at 21. A copy shifted sideways or up and down therefore differs from the original.
    for (int band = 0; band < kHeight / 10; ++band) {
      const platform::BrushHandle brush = platform::CreateSolidBrush(colours[band % 3]);
      const platform::Rect row{band * 7 % 50, band * 10, kWidth, band * 10 + 10};
      platform::FillRect(dc, row, brush);
      platform::DeleteObject(brush);
    }
    platform::ReleaseDC(v_->Window, dc);
  }
  // Reads row by row, so pixel (x, y) of a full window is found at y * kWidth + x.
  std::vector<uint32_t> WindowPixels(int x0, int y0, int w, int h) const {
    std::vector<uint32_t> out;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) out.push_back(platform::GetWindowPixel(v_->Window, x, y));
    return out;
  }
  // The view painted anew into its window, as the host's paint does it.
  std::vector<uint32_t> Render() {
    const platform::DcHandle dc = platform::GetDC(v_->Window);
    // Asks for a full redraw first, so the result does not depend on what an earlier paint left
    // pending.
    RequestViewUpdate(instance_, kUpdateFullRedraw);
    const platform::Rect all{0, 0, kWidth, kHeight};
    PaintView(instance_, dc, all, &all);
    platform::ReleaseDC(v_->Window, dc);
    return WindowPixels(0, 0, kWidth, kHeight);
  }
  // The clipboard's bitmap as pixels, with its size; empty without one.
  std::vector<uint32_t> ClipboardPixels(int* w, int* h) const {
    std::vector<uint32_t> out;
    *w = *h = 0;
    if (!platform::OpenClipboard(platform::Window())) return out;
    const platform::BitmapHandle bitmap = platform::GetClipboardBitmap();
    platform::BitmapDescription d{};
    if (bitmap && platform::GetBitmapDescription(bitmap, &d)) {
      *w = d.width, *h = d.height;
      // A bitmap's pixels can be read only while it is selected into a device context, so a memory
      // one is made for it.
      const platform::DcHandle dc = platform::CreateCompatibleDC(platform::DcHandle());
      const platform::BitmapHandle before = platform::SelectObject(dc, bitmap);
      for (int y = 0; y < *h; ++y)
        for (int x = 0; x < *w; ++x) out.push_back(platform::GetPixel(dc, x, y));
      // The earlier bitmap goes back in before the context is deleted, which releases the
      // clipboard's bitmap. That bitmap belongs to the clipboard and is not deleted here.
      platform::SelectObject(dc, before);
      platform::DeleteDC(dc);
    }
    platform::CloseClipboard();
    return out;
  }

  int instance_ = 0;
  InstanceRecord* r_ = nullptr;
  ViewRecord* v_ = nullptr;
  // Reused for all events of a test, so a command started with it gets the position of the latest
  // one.
  ToolEvent event_;
  std::vector<platform::Window> windows_;
};

TEST_F(ViewTools, ZoomInInterruptsAPlacementAndItsResetResumesIt) {
  if (!Open("dgn-v7/smalltest.dgn")) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
  // With two views open, zoom in still needs no extra question, since the point itself tells which
  // window is meant.
  AddSecondView();
  StartStandInLine(event_);
  Point(120, 80);
  ASSERT_EQ(Engine().tools.ToolInProgress, kToolHasFirstPoint);
  // A copy, because the interrupting command may use the same point buffer.
  const Point3d first = Engine().tools.DataPoints.Points[0];

  StartZoomIn(event_);
  EXPECT_EQ(Engine().tools.ToolInProgress, kToolSuspended);
  EXPECT_EQ(r_->ToolStatusSaved, 1);
  EXPECT_EQ(host_.Texts("command").back(), "Zoom in");
  EXPECT_EQ(host_.Texts("prompt").back(), "give point to zoom about");
  EXPECT_EQ(r_->Pending.Id, kCommandZoomIn);
  host_.Clear();
  // A point handed in by the container would take the place of the clicked pixel.
  r_->Settings->GivenPointFlag = 0;
  const double width = Width();
  Point(100, 100);
  // Factor 4 about pixel (100, 100): design (100, 200) in the middle of an area half as wide.
  EXPECT_NEAR(Width(), width / 2, 1);
  EXPECT_NEAR(CentreX(), 100, 1);
  EXPECT_NEAR(CentreY(), 200, 1);
  EXPECT_EQ(GetViewUpdateRequest(instance_), kUpdateFullRedraw);
  EXPECT_EQ(Done(), std::vector<int>{kCommandZoomIn});
  EXPECT_TRUE(HasToolHandler(instance_, ToolSlot::DataPoint)) << "zoom in repeats";

  host_.Clear();
  Point(0, 0, ToolSlot::Reset);
  EXPECT_EQ(Engine().tools.ToolInProgress, kToolHasFirstPoint);
  EXPECT_EQ(host_.Texts("command").back(), "Place Line");
  EXPECT_EQ(host_.Texts("prompt").back(), "Give End Point");
  // No motion event was sent, so this single run can only come from the restart slot.
  EXPECT_EQ(g_rubber_bands, 1) << "the rubber band runs again";
  EXPECT_EQ(g_rubber_from.x, first.x);
  EXPECT_EQ(g_rubber_from.y, first.y);
  EXPECT_TRUE(HasToolHandler(instance_, ToolSlot::Motion));
}

TEST_F(ViewTools, FitHandsAnInterruptedPlacementBackAndSavesNothingWhenIdle) {
  ASSERT_TRUE(Open());
  // No placement is in progress, so there is nothing to save and the status flag stays 0.
  StartFitAll(event_);
  EXPECT_EQ(r_->ToolStatusSaved, 0);
  EXPECT_EQ(Done(), std::vector<int>{kCommandFitAll});
  StartStandInLine(event_);
  Point(120, 80);
  // With one view the fit finishes at once, but the placement comes back only with the reset that
  // follows.
  StartFitView(event_);
  EXPECT_EQ(Done(), (std::vector<int>{kCommandFitAll, kCommandFit}));
  host_.Clear();
  Point(0, 0, ToolSlot::Reset);
  EXPECT_EQ(host_.Texts("command").back(), "Place Line");
  EXPECT_EQ(host_.Texts("prompt").back(), "Give End Point");
  EXPECT_EQ(Engine().tools.ToolInProgress, kToolHasFirstPoint);
  EXPECT_EQ(g_rubber_bands, 1);
}

TEST_F(ViewTools, WindowAreaRefusesAFlatBoxAndWaitsForTheViewWhenTwoAreOpen) {
  ASSERT_TRUE(Open());
  StartWindowArea(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Window Area"});
  EXPECT_EQ(r_->Pending.Id, kPendingWindowArea);
  Point(50, 80);
  EXPECT_EQ(host_.Texts("prompt").back(), "Select Window Corner");
  host_.Clear();
  // Both corners lie on row 80, so the box is 150 pixels wide and has no height. The tool goes
  // back to asking for the first corner and does not end.
  Point(200, 80);
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"box too small"});
  EXPECT_EQ(host_.Texts("prompt").back(), "Select Window Origin");
  EXPECT_TRUE(HasToolHandler(instance_, ToolSlot::DataPoint)) << "the tool is still active";
  EXPECT_TRUE(Done().empty());

  // The second view appears while the tool is already running, so the number of views has to be
  // looked at later than the start of the command.
  ViewRecord* second = AddSecondView();
  const double first_width = Width();
  host_.Clear();
  Point(100, 60);
  Point(300, 210);
  EXPECT_EQ(host_.Texts("prompt").back(), "Select View");
  EXPECT_TRUE(Done().empty());
  // This point only picks the view; its position has no part in the new area.
  Point(10, 10, ToolSlot::DataPoint, second);
  EXPECT_EQ(r_->Views[static_cast<size_t>(r_->CurrentView)].get(), second);
  // Pixels (100, 60)-(300, 210) are design (100, 90)-(300, 240).
  EXPECT_NEAR(Width(second), 200, 1);
  EXPECT_NEAR(CentreX(second), 200, 1);
  // The middle of 90 and 240. The 200 x 150 box already has the window's shape, so the width stays
  // 200 as well.
  EXPECT_NEAR(CentreY(second), 165, 1);
  EXPECT_EQ(Width(v_), first_width) << "the first view stays";
  EXPECT_EQ(Done(), std::vector<int>{kCommandWindowArea});
}

TEST_F(ViewTools, FitShowsTheDesignAndAFactorZoomsAboutTheCentre) {
  ASSERT_TRUE(Open());
  ASSERT_EQ(FitAll(instance_, 0), 0);
  const std::array<double, 4> fitted = {v_->WindowArea[0], v_->WindowArea[1], v_->WindowArea[3], v_->WindowArea[4]};
  // Moves the view away from the design, so the next fit has to restore the recorded area and
  // cannot pass by doing nothing.
  v_->WindowArea[0] = 1000, v_->WindowArea[3] = 1100;
  UpdateViewScale(r_);
  StartFitView(event_);
  EXPECT_EQ((std::array<double, 4>{v_->WindowArea[0], v_->WindowArea[1], v_->WindowArea[3], v_->WindowArea[4]}), fitted);
  EXPECT_EQ(Done(), std::vector<int>{kCommandFit});
  EXPECT_EQ(host_.Texts("prompt").back(), " ");

  Engine().tools.FitZoomFactor = 2.5;
  StartFitView(event_);
  // The factor follows the zoom rule in which 2 keeps the size: 2 / 2.5 shows 0.8 of the fitted
  // width about the same centre.
  EXPECT_NEAR(Width(), (fitted[2] - fitted[0]) * 2 / 2.5, 1);
  EXPECT_NEAR(CentreX(), (fitted[0] + fitted[2]) / 2, 1);
  EXPECT_NEAR(CentreY(), (fitted[1] + fitted[3]) / 2, 1);

  // With two views the fit waits for the view to fit.
  AddSecondView();
  host_.Clear();
  StartFitAll(event_);
  EXPECT_EQ(host_.Texts("prompt").back(), "Select View");
  EXPECT_TRUE(Done().empty());
}

TEST_F(ViewTools, TheRubberBandIsAnXorInTheDynamicsColourThatLeavesNoTrace) {
  ASSERT_TRUE(Open());
  PaintStripes();
  // The band is drawn with XOR, so drawing it a second time restores the pixels. This copy of the
  // window proves it at the end.
  const std::vector<uint32_t> before = WindowPixels(0, 0, kWidth, kHeight);
  const uint32_t dynamics = platform::RgbColor(0, 255, 255);
  r_->Dynamics = {1, dynamics, {}};
  StartWindowArea(event_);
  Point(20, 30);
  Point(120, 90, ToolSlot::Motion);
  // The block's top edge runs along row 30 from x = 20 to x = 120.
  const uint32_t background = before[static_cast<size_t>(30 * kWidth + 70)];
  EXPECT_EQ(platform::GetWindowPixel(v_->Window, 70, 30), background ^ dynamics);
  Point(150, 100, ToolSlot::Motion);
  // Column 130 lies outside the first band, which ended at 120, so its colour shows that the band
  // was redrawn at the new size.
  EXPECT_EQ(platform::GetWindowPixel(v_->Window, 130, 30), before[static_cast<size_t>(30 * kWidth + 130)] ^ dynamics);
  Point(150, 100);
  // Comparing the whole window also finds remains of the first, smaller band.
  EXPECT_EQ(WindowPixels(0, 0, kWidth, kHeight), before);
}

TEST_F(ViewTools, DynamicZoomStepsByTheDragAndItsMenuEndsIt) {
  ASSERT_TRUE(Open());
  StartDynamicZoom(event_);
  EXPECT_EQ(r_->DynamicViewFlag, 1);
  EXPECT_EQ(r_->CurrentCommand, kCommandDynamicView);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Pan\nDynamic"});
  Point(200, 150);
  // The drag counts only while the left button is down, and the button is read separately from the
  // motion event.
  platform::InjectMouseButton(1, true, {5, 5});
  const double width = Width();
  Point(260, 150, ToolSlot::Motion);
  EXPECT_EQ(Width(), width) << "a horizontal drag changes nothing";
  Point(260, 140, ToolSlot::Motion);
  // Ten pixels up raise the size-keeping factor 2 to 2.1, so 400 units become about 381.
  EXPECT_NEAR(Width(), width * 2 / 2.1, 1);
  // The zoom is about the view's centre, not about the cursor at column 260.
  EXPECT_NEAR(CentreX(), 200, 1);
  const double in = Width();
  Point(260, 150, ToolSlot::Motion);
  // The step is measured from the previous motion and not from the first point: ten pixels down
  // give 1.9 and bring the width to about 401.
  EXPECT_NEAR(Width(), in * 2 / 1.9, 1);
  platform::InjectMouseButton(1, false, {5, 5});
  const double out = Width();
  Point(260, 100, ToolSlot::Motion);
  EXPECT_EQ(Width(), out) << "nothing without the left button";

  Point(260, 100, ToolSlot::Reset);
  // The reset only asks for the menu; the test shows it itself further down.
  EXPECT_EQ(r_->PopupRequest, 1);
  EXPECT_EQ(r_->CurrentCommand, 0);
  std::vector<std::string> items;
  uint32_t answer = kCommandDynamicPan;
  // Answers in place of a user and notes the entries offered. It reads the answer by reference, so
  // the same responder serves both menus; the empty entry in the list is the separator.
  platform::SetMenuResponder([&](platform::Menu menu, platform::Point, platform::Window) {
    items.clear();
    for (int k = 0; k < platform::GetMenuItemCount(menu); ++k)
      items.push_back(platform::GetMenuString(menu, static_cast<uint32_t>(k), platform::MF_BYPOSITION));
    return answer;
  });
  EXPECT_EQ(ShowDynamicViewMenu(event_, 0), kCommandDynamicPan);
  EXPECT_EQ(items, (std::vector<std::string>{"Exit", "", "Pan", "Zoom"}));
  EXPECT_EQ(r_->DynamicViewFlag, 1);
  EXPECT_EQ(platform::GetClassCursor(v_->Window), LoadModuleCursor(kCursorDynamicPan));
  answer = kCommandDynamicExit;
  EXPECT_EQ(ShowDynamicViewMenu(event_, 0), kCommandDynamicExit);
  EXPECT_EQ(r_->DynamicViewFlag, 0);
  EXPECT_FALSE(HasToolHandler(instance_, ToolSlot::DataPoint));
  EXPECT_EQ(platform::GetClassCursor(v_->Window), platform::LoadCursor(platform::IDC_ARROW));
}

TEST_F(ViewTools, DynamicPanMovesThePictureWithTheDrag) {
  ASSERT_TRUE(Open());
  r_->NoDisplayList = 1;  // a view drawn directly: the pan moves its area
  Render();  // the first paint prepares the design and fits the view to it
  // The first paint has changed the area, so it is set back to one unit a pixel before the
  // reference picture is taken.
  v_->WindowArea[0] = v_->WindowArea[1] = 0;
  v_->WindowArea[3] = kWidth, v_->WindowArea[4] = kHeight;
  UpdateViewScale(r_);
  // Black lines on white make inked pixels easy to tell from the background.
  r_->Settings->ColorTables[kDrawingColors][0] = {0, 0, 0};
  r_->BackgroundColor = platform::RgbColor(255, 255, 255);
  const std::vector<uint32_t> before = Render();
  ASSERT_EQ(before.size(), static_cast<size_t>(kWidth * kHeight));
  StartDynamicPan(event_);
  Point(100, 100);
  platform::InjectMouseButton(1, true, {5, 5});
  // Design (100, 200) lies under pixel (100, 100); after the drag it lies under (130, 80).
  for (const auto& step : {std::array<int, 2>{110, 95}, std::array<int, 2>{130, 80}}) Point(step[0], step[1], ToolSlot::Motion);
  // Two motions lead to (130, 80); the view must follow their sum, 30 right and 20 up, and not
  // just the last step.
  EXPECT_NEAR((100 - v_->WindowArea[0]) * v_->XScale, 130, 1);
  EXPECT_NEAR(kHeight - (200 - v_->WindowArea[1]) * v_->YScale, 80, 1);
  EXPECT_EQ(GetViewUpdateRequest(instance_), kUpdateFullRedraw);
  EXPECT_EQ(v_->Panned, 1);
  // The picture drawn now is the one before, 30 pixels right and 20 up.
  const std::vector<uint32_t> after = Render();
  int inked = 0, moved = 0;
  // Only pixels that still lie inside the window after the move are compared, so rows start at 20
  // and columns end 30 before the edge.
  for (int y = 20; y < kHeight; ++y)
    for (int x = 0; x + 30 < kWidth; ++x) {
      const uint32_t was = before[static_cast<size_t>(y * kWidth + x)];
      // The top left pixel, which neither line touches, serves as the background colour.
      if (was == before[0]) continue;
      ++inked;
      moved += after[static_cast<size_t>((y - 20) * kWidth + x + 30)] == was;
    }
  // Without this an empty picture would pass, as no ink would equal no moved ink.
  EXPECT_GT(inked, 300) << std::hex << before[0];
  EXPECT_EQ(moved, inked);
}

TEST_F(ViewTools, TheViewRectangleHandsItsTwoPointsToTheContainer) {
  ASSERT_TRUE(Open());
  r_->FixedRatio = 2;
  StartViewRectangle(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"View Rectangle"});
  EXPECT_EQ(host_.Texts("prompt"), std::vector<std::string>{"Select Window Origin"});
  Point(100, 200);
  // The clicked row 50 would be design y 250; the fixed ratio must replace it, so only the column
  // of this point counts.
  Point(300, 50);
  // Fatal, because the checks below read the corners stored in this very call.
  ASSERT_EQ(host_.calls().back().op, "rectangle");
  const test::HostCall& done = host_.calls().back();
  EXPECT_EQ(done.code, 2);
  EXPECT_EQ(done.corners[0].x, 100);
  EXPECT_EQ(done.corners[0].y, 100);
  // The ratio 2 puts the second point's row at 200 - (300 - 100) / 2 = 100: design y 200.
  EXPECT_EQ(done.corners[1].x, 300);
  EXPECT_EQ(done.corners[1].y, 200);
  EXPECT_FALSE(HasToolHandler(instance_, ToolSlot::DataPoint)) << "the tool ends";
  EXPECT_FALSE(HasToolHandler(instance_, ToolSlot::Motion));
}

TEST_F(ViewTools, CopyToClipboardTakesTheWindowPixelsOfTheBoxEitherWay) {
  ASSERT_TRUE(Open());
  PaintStripes();
  std::vector<uint32_t> copies[2];
  int sizes[2][2] = {};
  // The same box dragged from its lower right corner and from its upper left one, which must give
  // equal copies.
  const int corners[2][4] = {{150, 120, 40, 30}, {40, 30, 150, 120}};
  for (int k = 0; k < 2; ++k) {
    StartCopyToClipboard(event_);
    EXPECT_EQ(host_.Texts("command").back(), "Copy to Clipboard");
    EXPECT_EQ(host_.Texts("prompt").back(), "Give Corner Point");
    Point(corners[k][0], corners[k][1]);
    EXPECT_EQ(host_.Texts("prompt").back(), "Give Other Corner Point");
    Point(corners[k][2], corners[k][3]);
    copies[k] = ClipboardPixels(&sizes[k][0], &sizes[k][1]);
  }
  EXPECT_EQ(Done(), (std::vector<int>{kCommandCopyToClipboard, kCommandCopyToClipboard}));
  // 150 - 40 columns and 120 - 30 rows: the right and bottom edges are not part of the copy.
  EXPECT_EQ(sizes[0][0], 110);
  EXPECT_EQ(sizes[0][1], 90);
  EXPECT_EQ(sizes[1][0], sizes[0][0]);
  EXPECT_EQ(sizes[1][1], sizes[0][1]);
  EXPECT_EQ(copies[0], copies[1]);
  EXPECT_EQ(copies[0], WindowPixels(40, 30, 110, 90));
  EXPECT_FALSE(HasToolHandler(instance_, ToolSlot::DataPoint));

  // A box without width, or one wholly beyond the window, makes no bitmap but a beep.
  const int empty[2][4] = {{50, 30, 50, 120}, {500, 400, 610, 450}};
  for (const auto& c : empty) {
    // Removes the bitmap of the earlier copies, which would otherwise be read back as the result.
    ASSERT_TRUE(platform::OpenClipboard(platform::Window()));
    platform::EmptyClipboard();
    platform::CloseClipboard();
    // The counter also holds earlier beeps, so only its increase is checked.
    const uint64_t beeps = platform::MessageBeepCount();
    StartCopyToClipboard(event_);
    Point(c[0], c[1]);
    Point(c[2], c[3]);
    EXPECT_EQ(platform::MessageBeepCount(), beeps + 1) << c[0];
    int w = 0, h = 0;
    EXPECT_TRUE(ClipboardPixels(&w, &h).empty()) << c[0];
  }
}

TEST_F(ViewTools, FenceOnlyUpdateWithoutAFenceIsAnErrorAndStillRedraws) {
  ASSERT_TRUE(Open());
  // Cleared so that the redraw request found below must come from this update.
  v_->UpdateRequest = kUpdateNone;
  UpdateFenceOnly(instance_);
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"No Fence Active"});
  // The clip stays off, so the redraw that follows is not limited to a fence that does not exist.
  EXPECT_EQ(r_->ClipToFence, 0);
  EXPECT_EQ(GetViewUpdateRequest(instance_), kUpdateFullRedraw);
}

}  // namespace
}  // namespace krt
