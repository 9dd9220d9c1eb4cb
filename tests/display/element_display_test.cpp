/*
 * Draws single elements, markers, fences and pens through the engine into in-memory canvases and
 * judges the result by the pixels left there. The first fixture opens one file in two instances
 * with three views in all, so a single call can be checked for reaching each of them and for
 * putting the current view and instance back. The second works on one canvas and follows a pen
 * from colour and dash choice to the drawn row. The last test paints a real design through the
 * full paint path. Output mode and user options belong to the engine, not to a fixture, so tests
 * that change the mode set it back.
 */
#include "engine/display/element_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/device_points.h"
#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_chain.h"
#include "engine/tools/data_points.h"
#include "tests/display/render_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::Canvas;
using test::DesignBuilder;
using test::HorizontalLine;

constexpr uint32_t kWhite = platform::RgbColor(255, 255, 255);

// A chain holding one horizontal line at row 100 - y.
struct LineChain {
  // The line runs from x = 10 to 90, and a GDI line leaves out its end pixel, so a full draw inks
  // columns 10 to 89. That is the 80 the tests expect. With y = 50 it falls on row 50, with y = 30
  // on row 70.
  explicit LineChain(int y = 50, int colour = 0) {
    test::ElementSpec spec = HorizontalLine(10, 90, y);
    spec.colour = colour;
    DesignBuilder b;
    int at = b.Element(spec);
    // Element returns the word offset at which the element starts. Nothing is added after it, so
    // everything from that offset to the end is this one element.
    std::vector<uint16_t> w(b.Words().begin() + at, b.Words().end());
    LoadElementIntoChain(w.data(), &chain);
  }
  ElementChain chain;
};

// Instance 1 on a design with a second view and a second instance on the same file: each view
// draws into a window canvas of its own and keeps a back buffer canvas.
class ElementDisplay : public test::RenderTest {
 protected:
  // The order matters: both views of instance 1 and the view of the second instance must exist and
  // be bound before the views of the file are collected at the end. The design itself holds only
  // an end word, so any ink on a canvas comes from the call under test.
  void SetUp() override {
    test::RenderTest::SetUp();
    DesignBuilder b;
    b.EndWord();
    Open(b, "shown.dgn");
    record_->BackgroundColor = kWhite;
    Bind(view_, 0);
    record_->Views[1] = std::make_unique<ViewRecord>(kInstance, 1);
    Bind(record_->Views[1].get(), 1);
    second_ = AllocateInstance();
    ASSERT_EQ(OpenInstance(second_, path_.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), second_);
    InstanceRecord* other = GetInstanceRecord(second_);
    other->BackgroundColor = kWhite;
    // Colour 0 is the default of LineChain. It is made black here so that the line stands out from
    // the white background in the second instance too.
    if (other->Settings) other->Settings->ColorTables[kDrawingColors][0] = {0, 0, 0};
    other->CurrentView = 0;
    Bind(other->Views[0].get(), 2);
    // Looking up a record also makes its instance the current one, which the tests below rely on.
    // This call has no other purpose than to return to instance 1 after the work on the second.
    GetInstanceRecord(kInstance);
    CollectFileViews(kInstance);
  }
  // Pens are released and back buffers detached before the base class tears down, while the views
  // and the canvases they draw on still exist. A test may have closed an instance or a view, hence
  // the checks on the record and on the view.
  void TearDown() override {
    for (int i : {kInstance, second_})
      if (InstanceRecord* r = GetInstanceRecord(i))
        for (auto& v : r->Views) {
          ReleasePenOfView(v.get());
          // The back buffers are the test's canvases: the engine must not free them.
          if (v) v->BackBufferContext = {};
        }
    test::RenderTest::TearDown();
  }
  // The view draws into window canvas n and back buffer canvas n.
  void Bind(ViewRecord* v, int n) {
    ShowUnitWindow(v);
    v->Dc = windows_[n].dc();
    v->BackBufferContext = backs_[n].dc();
    v->FixedContext = 1;
  }
  int second_ = 0;
  // Index 0 is view 0 of instance 1, index 1 is view 1 of instance 1, and index 2 is view 0 of the
  // second instance. Both arrays use the same numbering.
  Canvas windows_[3], backs_[3];
};

// Drawing has to walk through views of both instances, which moves the current view and the
// current instance. The test gives instance 1 the current view 1 and makes the second instance
// current, so a walk that forgets to restore either one is noticed.
TEST_F(ElementDisplay, EveryViewOfTheFileGetsTheElementAndEachInstanceItsViewBack) {
  record_->CurrentView = 1;
  GetInstanceRecord(second_)->CurrentView = 0;
  GetInstanceRecord(second_);  // the current instance before the call
  LineChain line;
  DrawElementNormal(&line.chain);
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(windows_[n].Row(50).size(), 80u);
    EXPECT_EQ(backs_[n].Row(50).size(), 80u);
  }
  EXPECT_EQ(record_->CurrentView, 1);
  EXPECT_EQ(GetInstanceRecord(second_)->CurrentView, 0);
  EXPECT_EQ(CurrentInstanceIndex(), second_);

  // Set by hand, as if the line were on show as a dynamic. The erase must clear the flag together
  // with the pixels, or the chain would still count as shown with nothing on the screen.
  line.chain.Flags |= chain_flag::kShownDynamic;
  EraseElementInViews(&line.chain);
  EXPECT_FALSE(line.chain.Flags & chain_flag::kShownDynamic);
  for (int n = 0; n < 3; ++n) {
    EXPECT_TRUE(windows_[n].Inked().empty()) << n;
    EXPECT_TRUE(backs_[n].Inked().empty()) << n;
  }
}

// Three sources of colour compete for the same line: its own colour 0 (black), the level's colour
// 3 (red) and the highlight (green). The pixel at (50, 50) tells which one won, and the canvas is
// cleared between draws so that a call that draws nothing cannot pass on old ink.
TEST_F(ElementDisplay, LevelSymbologyOffAndHighlightForOneCallOnly) {
  FileSettings& s = *record_->Settings;
  s.ColorTables[kDrawingColors][3] = {255, 0, 0};
  s.LevelSymbology[0] = 3 << 8;  // level 1: colour 3
  s.LevelSymbologySwitches = 4;  // colour
  for (int i : {kInstance, second_})
    for (auto& v : GetInstanceRecord(i)->Views)
      if (v) v->Flags1 |= view_flag::kLevelSymbology;
  LineChain line;
  DrawElementNormal(&line.chain);
  EXPECT_EQ(windows_[0].At(50, 50), platform::RgbColor(255, 0, 0)) << "level symbology in force";
  windows_[0].Clear();
  DrawElementIgnoringLevelSymbology(&line.chain);
  EXPECT_EQ(windows_[0].At(50, 50), platform::RgbColor(0, 0, 0)) << "the element's own colour";
  EXPECT_TRUE(view_->Flags1 & view_flag::kLevelSymbology) << "the bit is back after the call";

  Engine().dialogs.options.HighlightColor = platform::RgbColor(0, 200, 0);
  windows_[0].Clear();
  const DisplayParams highlight{display_flag::kHighlight};
  // The level symbology bit is on again at this point, so the green pixel also shows that the
  // highlight wins over the level's red.
  DrawElementInViews(&line.chain, &highlight);
  EXPECT_EQ(windows_[0].At(50, 50), platform::RgbColor(0, 200, 0));
}

// Dynamics are drawn with an exclusive-or pen: the same stroke applied twice gives back the pixels
// that were there before. Hiding is therefore a second draw, and showing a chain that is already
// shown must do nothing, because one more stroke would wipe it out.
TEST_F(ElementDisplay, DynamicsCancelOutAndNeverTouchTheBackBuffer) {
  LineChain line;
  ShowDynamicElement(&line.chain);
  EXPECT_EQ(windows_[1].Row(50).size(), 80u);
  ShowDynamicElement(&line.chain);  // already shown: nothing
  EXPECT_EQ(windows_[1].Row(50).size(), 80u);
  EXPECT_EQ(HideDynamicElement(&line.chain), 0);
  for (int n = 0; n < 3; ++n) {
    EXPECT_TRUE(windows_[n].Inked().empty()) << n;
    EXPECT_TRUE(backs_[n].Inked().empty()) << n;
  }
  EXPECT_EQ(HideDynamicElement(&line.chain), 0) << "not shown: nothing drawn";
  EXPECT_TRUE(windows_[0].Inked().empty());

  LineChain never;
  // A chain with this flag is refused both by the call that keeps track of the shown state and by
  // the plain exclusive-or draw.
  never.chain.Flags |= chain_flag::kNeverDynamic;
  ShowDynamicElement(&never.chain);
  XorDrawElementInViews(&never.chain);
  EXPECT_TRUE(windows_[0].Inked().empty());

  ElementChain empty;
  EXPECT_EQ(HideDynamicElement(&empty), 0);
  EXPECT_NE(BufferWords(&empty), nullptr) << "a chain without a buffer gets one";
  EXPECT_GE(empty.Buffer.Capacity, 2800);
}

// SetUp has already collected the views, so the list still names view 1 when it is destroyed here.
// The draw has to notice that the view is gone and carry on to the second instance, which canvas 2
// proves.
TEST_F(ElementDisplay, AViewClosedAfterTheListWasMadeIsSkipped) {
  record_->Views[1]->BackBufferContext = {};  // a canvas of the test's, not the view's to free
  record_->Views[1].reset();
  LineChain line;
  DrawElementNormal(&line.chain);
  EXPECT_EQ(windows_[0].Row(50).size(), 80u);
  EXPECT_TRUE(windows_[1].Inked().empty());
  EXPECT_EQ(windows_[2].Row(50).size(), 80u);
}

TEST_F(ElementDisplay, TheLocateMarkerIsACrossOf60PixelsThatASecondDrawTakesAway) {
  DrawLocateMarker(kInstance, 0, Point3d{50, 50, 0});
  EXPECT_TRUE(windows_[0].Inked().empty()) << "mode 0 with no marker shown draws nothing";
  DrawLocateMarker(kInstance, 1, Point3d{50, 50, 0});
  EXPECT_EQ(record_->Settings->LocateMarkerShown, 1);
  // The arms reach 30 pixels to either side of column 50, from 20 up to but not including 80,
  // which gives 79 as the last inked column. The ends are checked rather than a count, since
  // inverting strokes can cancel out where they cross.
  std::vector<int> row = windows_[0].Row(50);
  ASSERT_FALSE(row.empty());
  EXPECT_EQ(row.front(), 20);
  EXPECT_EQ(row.back(), 79);
  EXPECT_EQ(windows_[2].Row(50).size(), row.size()) << "every view of the file";
  DrawLocateMarker(kInstance, 1, Point3d{50, 50, 0});
  EXPECT_TRUE(windows_[0].Inked().empty()) << "the inverting pen takes it away";

  // The marker was just taken away, so the canvas is blank and any ink would come from the next
  // call.
  view_->XScale = 0;
  DrawLocateMarker(kInstance, 1, Point3d{50, 50, 0});
  EXPECT_TRUE(windows_[0].Inked().empty()) << "a view without a scale draws nothing";
}

// Tool points go in as pixels and can be read back in design units. Rows run downwards, so pixel
// (10, 90) reads back as design (10, 10). A full list refuses a further point with -1 and keeps
// its count.
TEST_F(ElementDisplay, ToolPointsHoldAHundredAndTheConstraintTakesTheLowerOnATie) {
  ClearToolPoints();
  for (int i = 0; i < kToolPoints; ++i) ASSERT_EQ(AddToolPoint(kInstance, i, i), 0);
  EXPECT_EQ(AddToolPoint(kInstance, 1, 1), -1);
  int count = 0;
  GetToolDesignPoints(nullptr, &count);
  EXPECT_EQ(count, kToolPoints);

  ClearToolPoints();
  // Dropping from an empty list must leave the count at 0, not take it below.
  DropLastToolPoint();
  EXPECT_EQ(GetToolPixelPoints(nullptr, nullptr), 0);
  ASSERT_EQ(AddToolPoint(kInstance, 10, 90), 0);  // design (10, 10)
  // The cursor at design (20, 10): d = 1 x 10, both 20 and 0 lie 10 away.
  ASSERT_EQ(AddConstrainedToolPoint(kInstance, 20, 90, 1.0, 0), 0);
  Point3d points[2];
  ASSERT_EQ(GetToolDesignPoints(points, &count), 2);
  EXPECT_DOUBLE_EQ(points[1].x, 20);
  EXPECT_DOUBLE_EQ(points[1].y, 0);
}

// The sign of the area depends on the direction in which the points run, so only its size is
// compared. The points (0, 0), (10, 0) and (10, 10) give half of 10 x 10 = 50, and the fourth
// corner makes it 100. The length is that of the open line, 10 + 10 + 10 = 30, without the closing
// side.
TEST_F(ElementDisplay, AreaAndLengthOfTheToolsDataPoints) {
  ClearDataPoints(kInstance);
  EXPECT_EQ(ComputeToolPointArea(), 0);
  AddDataPoint(kInstance, Point3d{0, 0, 0});
  AddDataPoint(kInstance, Point3d{10, 0, 0});
  EXPECT_EQ(ComputeToolPointArea(), 0) << "two vertices: no area";
  AddDataPoint(kInstance, Point3d{10, 10, 0});
  EXPECT_DOUBLE_EQ(std::fabs(ComputeToolPointArea()), 50);
  AddDataPoint(kInstance, Point3d{0, 10, 0});
  EXPECT_DOUBLE_EQ(std::fabs(ComputeToolPointArea()), 100);
  EXPECT_EQ(GetDataPoints(kInstance, nullptr, 0), 4) << "the closing copy is taken away again";
  EXPECT_DOUBLE_EQ(GetToolPolylineLength(), 30);
  AddCursorPointToDataPoints(kInstance, 50, 50);
  EXPECT_EQ(GetDataPoints(kInstance, nullptr, 0), 5);
  ClearDataPoints(kInstance);
}

// Whether a fence is erased depends on FenceShown, not on the pixels: the first call leaves the
// drawn line alone because the flag is 0. Both instances keep a flag of their own, and one call
// must clear both although only instance 1 holds the chain.
TEST_F(ElementDisplay, ARemovedFenceIsErasedEverywhereAndNoLongerShown) {
  LineChain fence(30);
  record_->FenceChain = &fence.chain;
  DrawElementNormal(&fence.chain);
  ASSERT_EQ(windows_[2].Row(70).size(), 80u);
  EraseFence(kInstance);
  EXPECT_EQ(windows_[2].Row(70).size(), 80u) << "a fence not shown is left alone";
  record_->FenceShown = GetInstanceRecord(second_)->FenceShown = 1;
  EraseFence(kInstance);
  EXPECT_TRUE(windows_[0].Inked().empty());
  EXPECT_TRUE(windows_[2].Inked().empty());
  EXPECT_EQ(record_->FenceShown, 0);
  EXPECT_EQ(GetInstanceRecord(second_)->FenceShown, 0);
  // The chain lives on this test's stack, so the record must let go of it before it is destroyed
  // and before the fixture tears down.
  record_->FenceChain = nullptr;
}

TEST_F(ElementDisplay, TheFenceIsDrawnAgainInEveryView) {
  LineChain fence(30);
  record_->FenceChain = &fence.chain;
  RedrawFence(kInstance);
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(windows_[n].Row(70).empty()) << "not shown: not drawn";
  // Only instance 1 is marked as showing the fence, yet the redraw also reaches the window of the
  // second instance.
  record_->FenceShown = 1;
  RedrawFence(kInstance);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(windows_[n].Row(70).size(), 80u) << n;
  record_->FenceShown = 0;
  record_->FenceChain = nullptr;
}

// ---- Pens ----------------------------------------------------------------------------------

class ElementPens : public test::RenderTest {
 protected:
  void SetUp() override {
    test::RenderTest::SetUp();
    DesignBuilder b;
    b.EndWord();
    Open(b, "pens.dgn");
    view_->FixedContext = 1;
  }
  // The Windows 9x switch is engine state that outlives a test, so it is put back here to keep the
  // old pens out of the next one.
  void TearDown() override {
    Engine().core.os.Windows9x = 0;
    test::RenderTest::TearDown();
  }
  // Draws a horizontal line of the pen across the canvas at row 50.
  std::vector<int> DrawnRow(int width, int style) {
    canvas_.Clear();
    const DisplayParams p{display_flag::kUseRgb};
    SelectElementPen(record_, &p, width, style);
    platform::MoveTo(view_->Dc, 0, 50);
    // The end pixel is not drawn, so a solid pen inks columns 0 to 98, which is 99 pixels.
    platform::LineTo(view_->Dc, 99, 50);
    ReleaseViewPen(kInstance);
    return canvas_.Row(50);
  }
};

TEST_F(ElementPens, ColoursByDeviceAndOptions) {
  struct Case {
    const char* name;
    int mode, rop;
    uint32_t background, rgb;
    bool monochrome, white_as_black, dark_yellow, grey;
    uint32_t expected;
  };
  const uint32_t red = platform::RgbColor(255, 0, 0), white = kWhite;
  // An exclusive-or pen must carry the background so that the wanted colour comes out: blue 30
  // over a background of 255 needs 30 xor 255 = 225. Colours close to white, such as 250 or 251,
  // count as white. Red prints as grey 76, about 30 % of 255, and dark yellow halves green from
  // 255 to 127.
  const Case cases[] = {
      {"xor carries the background", 0, platform::R2_XORPEN, platform::RgbColor(0, 0, 255),
       platform::RgbColor(10, 20, 30), false, false, false, false, platform::RgbColor(10, 20, 225)},
      {"white on white draws black", 0, platform::R2_COPYPEN, platform::RgbColor(251, 251, 251), white,
       false, false, false, false, platform::RgbColor(0, 0, 0)},
      {"white on black stays", 0, platform::R2_COPYPEN, 0, white, false, false, false, false, white},
      {"monochrome print", 2, platform::R2_COPYPEN, 0, red, true, false, false, false, 0},
      {"grey print", 2, platform::R2_COPYPEN, 0, red, false, false, false, true,
       platform::RgbColor(76, 76, 76)},
      {"white prints black", 2, platform::R2_COPYPEN, 0, platform::RgbColor(250, 250, 250), false,
       true, false, false, 0},
      {"dark yellow", 2, platform::R2_COPYPEN, 0, platform::RgbColor(255, 255, 0), false, false,
       true, false, platform::RgbColor(255, 127, 0)},
      {"printing ignores the screen rule", 2, platform::R2_COPYPEN, white, white, false, false,
       false, false, white},
  };
  UserOptions& options = Engine().dialogs.options;
  // Every option is assigned for every case, so nothing carries over from one row to the next, and
  // the last row leaves all four switches off.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetOutputMode(c.mode);
    record_->BackgroundColor = c.background;
    options.Monochrome = c.monochrome;
    options.PrintWhiteAsBlack = c.white_as_black;
    options.PrintDarkYellow = c.dark_yellow;
    record_->GreyPrint = c.grey;
    DisplayParams p{display_flag::kUseRgb};
    p.Rgb = c.rgb;
    EXPECT_EQ(ResolvePenColor(record_, &p, c.rop), c.expected);
  }
  SetOutputMode(kOutputScreen);
}

// The entries alternate between on and off lengths, and style 0 returns none, which means solid.
// Six entries, for style 6, is the longest pattern and sets the size of the buffer. At 600 dpi the
// scale is 600 / 96 = 6.25, so style 2 grows from 8 and 4 to 50 and 25.
TEST_F(ElementPens, DashArraysOnTheScreenAndOnA600DpiPrinter) {
  struct Case {
    int style;
    std::vector<uint32_t> dashes;
  };
  const Case screen[] = {{1, {1, 6}},        {2, {8, 4}},       {5, {8, 4}},
                         {3, {12, 8}},       {4, {12, 4, 4, 4}}, {7, {12, 4, 4, 4}},
                         {6, {12, 4, 4, 4, 4, 4}}, {0, {}}};
  for (const Case& c : screen) {
    uint32_t d[6];
    int n = PenDashArray(c.style, 1.0, 4.0, d);
    EXPECT_EQ(std::vector<uint32_t>(d, d + n), c.dashes) << c.style;
  }
  uint32_t d[6];
  ASSERT_EQ(PenDashArray(2, 600 / 96.0, 4 * 600 / 96.0, d), 2);
  EXPECT_EQ(d[0], 50u);
  EXPECT_EQ(d[1], 25u);
}

TEST_F(ElementPens, DrawnPensFollowTheirStyleAndWidth) {
  // Style 2 on the screen: 8 on, 4 off, from the start.
  std::vector<int> row = DrawnRow(0, 2);
  std::vector<int> expected;
  for (int x = 0; x < 99; ++x)
    if (x % 12 < 8) expected.push_back(x);
  EXPECT_EQ(row, expected);
  EXPECT_EQ(DrawnRow(0, 0).size(), 99u) << "width 0 style 0: a one-pixel solid pen";

  // Plain GDI pens dash only at a width of one pixel. The requested width 5 is given up here to
  // keep the dashes, so the row must have gaps but need not match an exact pattern.
  Engine().core.os.Windows9x = 1;
  std::vector<int> old = DrawnRow(5, 2);
  EXPECT_FALSE(old.empty());
  EXPECT_LT(old.size(), 99u) << "a plain dashed pen of one pixel";
  Engine().core.os.Windows9x = 0;
}

TEST_F(ElementPens, APrinterOf600DpiWidensWeightsAndTheDottedStyle) {
  platform::DeviceCapabilities caps;
  caps.technology = platform::DT_RASPRINTER;
  caps.dpiX = caps.dpiY = 600;
  platform::BitmapHandle page = platform::CreateBitmap(100, 100, 1, 32);
  platform::DcHandle printer = platform::CreateDeviceContext(page, caps);
  platform::PatBlt(printer, 0, 0, 100, 100, platform::WHITENESS);
  view_->Dc = printer;
  SetOutputMode(2);
  // Counts the inked rows in column 0, which is the thickness of the line. Column 0 also works for
  // the dotted style because a pattern begins with its on part. The page is wiped first so that
  // the strokes do not add up.
  auto rows_at_column = [&](int width, int style) {
    platform::PatBlt(printer, 0, 0, 100, 100, platform::WHITENESS);
    const DisplayParams p{display_flag::kUseRgb};
    SelectElementPen(record_, &p, width, style);
    platform::MoveTo(printer, 0, 50);
    platform::LineTo(printer, 99, 50);
    ReleaseViewPen(kInstance);
    int rows = 0;
    for (int y = 0; y < 100; ++y)
      if (platform::GetPixel(printer, 0, y) != kWhite) ++rows;
    return rows;
  };
  EXPECT_EQ(rows_at_column(4, 0), 12) << "4 x 6.25 / 2, truncated";
  EXPECT_EQ(rows_at_column(0, 1), 3) << "the dotted style is at least 3 wide";
  SetOutputMode(kOutputScreen);
  // The view gets its canvas back before the printer context is deleted, so teardown does not meet
  // a dead handle. The bitmap goes last, because GDI does not delete a bitmap that is still
  // selected into a context.
  view_->Dc = canvas_.dc();
  platform::DeleteDC(printer);
  platform::DeleteObject(page);
}

// While a view records, the pen exists only as colour, width and style in the instance record. The
// device context keeps the pen it had, and the view owns none.
TEST_F(ElementPens, ARecordingViewKeepsThePenAndSelectsNothing) {
  view_->Display = new DisplayList;
  view_->DisplayListState = 1;
  platform::GdiObject before = platform::GetCurrentObject(view_->Dc, platform::GdiKind::kPen);
  DisplayParams p{display_flag::kUseRgb};
  p.Rgb = platform::RgbColor(1, 2, 3);
  SelectElementPen(record_, &p, 2, 3);
  EXPECT_EQ(platform::GetCurrentObject(view_->Dc, platform::GdiKind::kPen), before);
  EXPECT_FALSE(view_->Pen);
  EXPECT_EQ(record_->CurrentRgb, platform::RgbColor(1, 2, 3));
  EXPECT_EQ(record_->CurrentPenWidth, 2);
  EXPECT_EQ(record_->CurrentPenStyle, 3);
  view_->DisplayListState = 0;
}

// The vector from the origin to (60, 60) passes design (30, 30), which is pixel (30, 70). For the
// pixel line, the inked rows in column 30 are counted to get its thickness.
TEST_F(ElementPens, DrawingAidsDrawFivePixelsWide) {
  record_->Settings->ColorTables[kDrawingColors][1] = {0, 0, 255};
  DrawVectorFromOrigin2d(kInstance, 60, 60);
  EXPECT_EQ(canvas_.At(30, 70), platform::RgbColor(0, 0, 255)) << "design (30, 30) on the way";
  ReleaseViewPen(kInstance);
  canvas_.Clear();
  DrawPixelLine(kInstance, 10, 20, 60, 20, 0);
  ReleaseViewPen(kInstance);
  int rows = 0;
  for (int y = 0; y < Canvas::kSize; ++y) rows += canvas_.IsInked(30, y);
  EXPECT_EQ(rows, 5);
}

// The dash-dot line of samp15.dgn at word 115426 (style 4, colour 2) shown through a window of
// exactly its neighbourhood: its row is dashed, not solid.
TEST(ElementPensRealFile, AStyledLineOfARealDesignDrawsDashed) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/samp15.dgn");
  test::RecordingHost host;
  InitializeEngine();
  constexpr int kW = 800, kH = 600;
  int instance = AllocateInstance();
  ASSERT_EQ(OpenInstance(instance, path.c_str(), kKindDgn2d, -1, kFileModeReadOnly, nullptr), instance);
  ASSERT_EQ(PrepareActiveDesign(instance), 0);
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* view = r->Views[static_cast<size_t>(r->CurrentView)].get();
  view->PixelRect[2] = view->PixelWidth = kW;
  view->PixelRect[3] = view->PixelHeight = kH;
  // The area is 95000 wide and 71250 high, which at 800 x 600 pixels gives 118.75 units per pixel
  // both ways. The pixel size has to be set on the view before this call.
  double area[6] = {-1950330100.5, -2000567942, 0, -1950235100.5, -2000496692, 0};
  ASSERT_EQ(SetViewArea(instance, area, 0), 0);
  platform::BitmapHandle surface = platform::CreateBitmap(kW, kH, 1, 32);
  platform::DcHandle dc = platform::CreateDeviceContext(surface, {});
  RequestViewUpdate(instance, kUpdateFullRedraw);
  ASSERT_EQ(PaintView(instance, dc, platform::Rect{0, 0, kW, kH}, nullptr), 0);
  const platform::ColorRef background = r->BackgroundColor & 0xFFFFFF;
  int lit = 0, runs = 0;
  bool in_run = false;
  for (int x = 80; x < 720; ++x) {
    const bool on = (platform::GetPixel(dc, x, 300) & 0xFFFFFF) != background;
    lit += on;
    if (on && !in_run) ++runs;
    in_run = on;
  }
  // Style 4 is 12 on, 4 off, 4 on, 4 off, so about 16 of 24 pixels are lit, or 427 of the 640
  // columns scanned. The bounds 288 and 544 leave some room, while a solid line would reach 640.
  // Two dashes per period give roughly 53 runs, well above 20.
  EXPECT_GE(lit, 640 * 45 / 100);
  EXPECT_LE(lit, 640 * 85 / 100);
  EXPECT_GE(runs, 20) << "dashes, not one solid line";
  CloseAllInstances();
  platform::DeleteDC(dc);
  platform::DeleteObject(surface);
  ShutdownEngine();
}

}  // namespace
}  // namespace krt
