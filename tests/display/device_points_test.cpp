/*
 * Checks how design points become device pixels and how the collected pixels are drawn, plotted or
 * recorded. Add2d and Add3d put a point through the projection into the engine's shared point
 * list, Stored reads that list, and Flush turns it into output and empties it. What was drawn is
 * then compared pixel by pixel on an in-memory surface. The fill flag, pen width and output mode
 * live in engine-wide state and the clipping depths in the view, so a test sets them before it
 * adds or flushes points, and several put them back at their end.
 */
#include "engine/display/device_points.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/display/display_list.h"
#include "engine/display/element_display.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/geometry/line_output.h"
#include "engine/geometry/point_list.h"
#include "platform/gdi/gdi.h"
#include "tests/support/canvas.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::Pixel;
constexpr platform::ColorRef kWhite = platform::RgbColor(255, 255, 255);
constexpr platform::ColorRef kRed = platform::RgbColor(255, 0, 0);

using Surface = test::Canvas;

// The run is half open: x2 itself is left out, because a GDI polyline does not paint its last
// pixel. A line from 10 to 13 is therefore HorizontalRun(10, 13, y), three pixels. The row y
// counts down from the top of the surface.
std::vector<Pixel> HorizontalRun(int x1, int x2, int y) {
  std::vector<Pixel> run;
  for (int x = x1; x < x2; ++x) run.emplace_back(x, y);
  return run;
}

// View 0 of the default instance shows design (0, 0)-(100, 100) one pixel a unit on a surface.
class DevicePoints : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    record_ = GetInstanceRecord(kDefaultInstance);
    record_->CurrentView = 0;
    record_->ActiveKind = kKindDgn2d;
    view_ = record_->Views[0].get();
    ASSERT_NE(view_, nullptr);
    // With the window as large as the surface and a scale of 1, a design x is its own pixel
    // column, and a design y lands on row 100 - y. Every expected row below follows from that.
    view_->WindowArea[3] = view_->WindowArea[4] = Surface::kSize;
    view_->PixelWidth = view_->PixelHeight = Surface::kSize;
    view_->XScale = view_->YScale = 1;
    view_->Dc = surface_.dc();
  }
  // Some tests point SecondTarget or Display at objects local to their body, which are gone by the
  // time this runs. Those pointers and the surface's Dc are cleared before the base class tears
  // the engine down.
  void TearDown() override {
    SetOutputMode(kOutputScreen);
    ReleaseViewPen(kDefaultInstance);
    view_->Dc = {};
    view_->SecondTarget = {};
    view_->Display = nullptr;
    test::EngineTest::TearDown();
  }

  // The projection takes no coordinates: it reads the start of the current segment, so the point
  // has to be written there first. x and y are design units, not pixels.
  void Add2d(double x, double y) {
    GetCurrentSegment().Start = {x, y, 0};
    AddDevicePoint2D(record_);
  }
  void Add3d(double x, double y, double z) {
    GetCurrentSegment().Start = {x, y, z};
    AddDevicePoint3D(record_);
  }
  // Count counts integers, not points: x and y alternate, so two points give four entries. The
  // result is a copy and stays valid when a later call grows or empties the list.
  std::vector<int32_t> Stored() const {
    const DevicePointList& list = Engine().display.device_points;
    return std::vector<int32_t>(list.Points.get(), list.Points.get() + list.Count);
  }
  int Flush(int weight = 0, int style = 0, const DisplayParams* params = nullptr) {
    return FlushDevicePoints(kDefaultInstance, weight, style, params);
  }
  // Sets up every condition for dropping points by depth: a 3D file, a top view, and clipping
  // switched on. Points with back <= z <= front are kept. The settings stay on for the rest of the
  // test.
  void TopViewClippingDepth(double front, double back) {
    record_->ActiveKind = kKindDgn3d;
    view_->StandardViewKind = 1;
    view_->DisplayDepthClip = 1;
    view_->DepthFront = front;
    view_->DepthBack = back;
  }

  Surface surface_;
  InstanceRecord* record_ = nullptr;
  ViewRecord* view_ = nullptr;
};

// Left of and above the window a point takes the pixel below it, as inside: pixel 0 is one
// pixel wide, so a line coming in from outside keeps its slope whatever scale it was drawn at.
TEST_F(DevicePoints, PixelsAreTheWholeNumbersBelowAndRepeatsOfAPixelAreStoredOnce) {
  Add2d(10.7, 20.6);   // y: 100 - 20.6 = 79.4
  Add2d(10.2, 20.9);   // the same pixel again
  Add2d(-0.5, 100.5);  // -0.5 is pixel -1, not 0
  // Both values are rounded down: x -1.5 gives -2, and y gives 100 - 101.5 = -1.5, also -2.
  // Cutting off the fraction would give -1 twice, and the point would be lost as a repeat of the
  // one before.
  Add2d(-1.5, 101.5);
  Add2d(-3, 103);      // a whole value is its own pixel
  Add2d(10.7, 20.6);   // not consecutive with its twin: kept
  EXPECT_EQ(Stored(), (std::vector<int32_t>{10, 79, -1, -1, -2, -2, -3, -3, 10, 79}));
}

TEST_F(DevicePoints, AViewMarkedRotatedTurns2dPointsAboutItsRangesLowCorner) {
  view_->ViewRange[0] = view_->ViewRange[1] = 10;
  // From the corner (10, 10) the point (20, 10) lies at (10, 0). The matrix turns that into (0,
  // 10), which is design (10, 20) and so pixel (10, 80). With the switch off the same point stays
  // at (20, 90).
  view_->Rotation.m[0] = 0, view_->Rotation.m[1] = -1;  // a quarter turn counter-clockwise
  view_->Rotation.m[3] = 1, view_->Rotation.m[4] = 0;
  Add2d(20, 10);
  SetViewRotationSwitch(1);
  Add2d(20, 10);
  SetViewRotationSwitch(0);
  EXPECT_EQ(Stored(), (std::vector<int32_t>{20, 90, 10, 80}));
  // Empties the list without drawing it.
  Engine().display.device_points.Count = 0;
}

TEST_F(DevicePoints, TheBuffersGrowBeforeThe2017thPointAndKeepWhatTheyHeld) {
  const DevicePointList& list = Engine().display.device_points;
  // x alternates between 0 and 1 so that no two neighbours share a pixel; a repeat would not be
  // stored and the counts would fall short. 2016 points make 4032 integers, still inside the first
  // 4096.
  for (int i = 0; i < 2016; ++i) Add2d(i % 2 ? 1 : 0, i / 2);
  EXPECT_EQ(list.Count, 4032);
  EXPECT_EQ(list.Capacity, 4096);
  Add2d(5, 5);
  EXPECT_EQ(list.Capacity, 8192);
  for (int i = 2017; i < 2048; ++i) Add2d(i % 2 ? 7 : 6, i);
  EXPECT_EQ(list.Count, 4096);
  EXPECT_EQ(list.Points[0], 0);
  EXPECT_EQ(list.Points[1], 100);
  // The last point before the growth is number 2015, at design (1, 1007), so its y is stored as
  // -907. It and the first point show that the old contents were carried over, and entry 4032 that
  // the new point follows them directly.
  EXPECT_EQ(list.Points[4031], 100 - 1007);
  EXPECT_EQ(list.Points[4032], 5);
  Flush();
  EXPECT_EQ(list.Count, 0);
}

TEST_F(DevicePoints, AFlushDrawsOnePolylineIntoTheViewAndItsSecondTarget) {
  Surface second;
  view_->SecondTarget = second.dc();
  Add2d(10, 50);
  Add2d(14, 50);
  Add2d(14, 48);
  EXPECT_EQ(Flush(), 0);
  std::vector<Pixel> expected = HorizontalRun(10, 15, 50);
  // Design y 48 is row 52. The vertical part covers rows 50 and 51 and stops short of its end
  // point, so only (14, 51) is added to the horizontal run.
  expected.emplace_back(14, 51);
  EXPECT_EQ(surface_.Inked(), expected);
  EXPECT_EQ(second.Inked(), expected);
  EXPECT_TRUE(Stored().empty());
}

TEST_F(DevicePoints, PrintAndHostModesAddTheOutputOffsetAndTheScreenDoesNot) {
  struct Case {
    int mode;
    int y;
  };
  record_->PlotOffsetX = 5;
  record_->PlotOffsetY = 3;
  for (const Case& c : {Case{kOutputPrint, 53}, Case{kOutputHostDc, 53}, Case{kOutputScreen, 50}}) {
    // The surface is wiped for each mode, since Inked returns everything drawn so far.
    platform::PatBlt(surface_.dc(), 0, 0, Surface::kSize, Surface::kSize, platform::WHITENESS);
    SetOutputMode(c.mode);
    Add2d(10, 50);
    Add2d(13, 50);
    Flush();
    const int x = c.mode == kOutputScreen ? 10 : 15;
    EXPECT_EQ(surface_.Inked(), HorizontalRun(x, x + 3, c.y)) << "mode " << c.mode;
  }
}

TEST_F(DevicePoints, PlotModeWritesEachSegmentThickenedAndNothingReachesTheView) {
  const std::string path = test::ScratchDir() + "/points.plt";
  ASSERT_EQ(BeginPlotOutput(kOutputPlotFile, path.c_str()), 0);
  // Thickness 2 gives three strokes a segment, at offsets of -1, 0 and 1.
  SetPlotLineThickness(2);
  Add2d(0, 100);
  Add2d(100, 90);
  Add2d(100, 0);
  Flush(3, 1);
  SetPlotLineThickness(0);
  ASSERT_EQ(EndPlotOutput(), 0);
  const std::string plot = test::ReadWholeFile(path);
  // Plot y is the pixel row negated. The first segment runs from row 0 to row 10 and is flat, so
  // its strokes are shifted in y: the one starting at 0,1 ends at 100,-9. The second is upright,
  // so its strokes are shifted in x, from 99 to 101.
  EXPECT_NE(plot.find("PU0,1PD100,-9PU0,0PD100,-10PU0,-1PD100,-11"), std::string::npos) << plot;
  EXPECT_NE(plot.find("PU99,-10PD99,-100PU100,-10PD100,-100PU101,-10PD101,-100"),
            std::string::npos)
      << plot;
  EXPECT_TRUE(surface_.Inked().empty());
  EXPECT_TRUE(Stored().empty());
}

TEST_F(DevicePoints, ATopViewWithDepthClippingDropsPointsOutsideItsDepths) {
  TopViewClippingDepth(10, -10);
  Add3d(10, 50, 0);
  Add3d(20, 50, 11);   // behind the front depth
  Add3d(30, 50, -11);  // past the back depth
  Add3d(40, 50, 10);   // on a depth plane: kept
  EXPECT_EQ(Stored(), (std::vector<int32_t>{10, 50, 40, 50}));
  Flush();

  // A line whose points all fall outside draws nothing.
  Add3d(10, 20, 20);
  Add3d(60, 20, 20);
  EXPECT_TRUE(Stored().empty());
  Flush();
  // Only the first line is on the surface. Its two dropped points leave no gap: the kept points at
  // x 10 and x 40 are joined directly.
  EXPECT_EQ(surface_.Inked(), HorizontalRun(10, 40, 50));

  // Outside a TOP view the depths do not drop anything.
  view_->StandardViewKind = 0;
  Add3d(10, 20, 20);
  EXPECT_EQ(Stored(), (std::vector<int32_t>{10, 80}));
  Flush();
}

TEST_F(DevicePoints, AReferenceMovesItsPointsAndItsClipDepthDropsThemInATopView) {
  ReferenceAttachment reference;
  reference.Kind2d = reference.Kind3d = 2;  // a plain move by the offset
  // The offset is subtracted: x is 10 + 5 = 15 and y is 50 + 3 = 53, which is row 47.
  reference.Offset = {-5, -3, 0};
  record_->ReferenceTransform = &reference;
  Add2d(10, 50);
  EXPECT_EQ(Stored(), (std::vector<int32_t>{15, 47}));
  double xy[2] = {};
  ProjectDesignPoint(kDefaultInstance, {10, 50, 0}, xy, 0, 0);
  EXPECT_DOUBLE_EQ(xy[0], 10.0) << "the reference counts only when asked for";
  ProjectDesignPoint(kDefaultInstance, {10, 50, 0}, xy, 0, 1);
  EXPECT_DOUBLE_EQ(xy[0], 15.0);

  TopViewClippingDepth(10, -10);
  reference.HasClipDepth = 1;
  reference.ClipDepthLow = -1;
  reference.ClipDepthHigh = 1;
  Add3d(20, 50, 5);  // inside the view's depths, outside the reference's
  Add3d(30, 50, 1);
  // Only the second 3D point is expected: the {15, 47} stored earlier is no longer in the list by
  // now. A z of 1 lies exactly on the reference's high limit and is kept.
  EXPECT_EQ(Stored(), (std::vector<int32_t>{35, 47}));
  Engine().display.device_points.Count = 0;
  // The reference is a local object, so the record must let go of it before the test returns.
  record_->ReferenceTransform = nullptr;
}

TEST_F(DevicePoints, ACircleFarSmallerThanAPixelStoresOnePixelAndDrawsNothing) {
  DisplayList list;
  view_->Display = &list;
  view_->DisplayListState = 1;
  for (int i = 0; i < 36; ++i) Add2d(20.5 + 0.01 * (i % 5), 30.4 + 0.01 * (i % 7));
  EXPECT_EQ(Stored(), (std::vector<int32_t>{20, 69}));
  // The recording takes every projected point: one run of 36 points, all on that pixel.
  ASSERT_GE(list.Items().size(), 4u);
  // A run is its code, the number of points, then the pixel pairs. The 36 shows that recording
  // happens before repeats are dropped, while the point list above holds a single pixel.
  EXPECT_EQ(std::vector<int32_t>(list.Items().begin(), list.Items().begin() + 4),
            (std::vector<int32_t>{display_op::kRun, 36, 20, 69}));

  // Recording is switched off so that the flushes below work on the surface alone. One stored
  // pixel makes a polyline without length, which paints nothing.
  view_->DisplayListState = 0;
  Flush();
  Add2d(20.5, 30.4);
  Add2d(20.6, 30.5);
  Flush();
  EXPECT_TRUE(surface_.Inked().empty());
}

TEST_F(DevicePoints, ProjectingAPointReportsADropAndKeepsThePreviousPixel) {
  double xy[2] = {};
  EXPECT_EQ(ProjectDesignPoint(kDefaultInstance, {12.9, 30.25, 0}, xy, 0, 0), kPointProjected);
  // The projected position keeps its fraction; only the stored device points are rounded down to
  // whole pixels.
  EXPECT_DOUBLE_EQ(xy[0], 12.9);
  EXPECT_DOUBLE_EQ(xy[1], 69.75);
  EXPECT_EQ(ProjectDesignPoint(kDefaultInstance, {12.9, 30.25, 0}, xy, 1, 0), kPointProjected);
  EXPECT_DOUBLE_EQ(xy[1], 30.25) << "flipped: measured from the bottom";

  TopViewClippingDepth(10, -10);
  EXPECT_EQ(ProjectDesignPointDirect(kDefaultInstance, {50, 50, 99}, xy, 0, 0), kPointDropped);
  EXPECT_DOUBLE_EQ(xy[0], 12.9);
  // The output is written even for a dropped point. xy[1] held the flipped 30.25 before this call
  // and now holds 69.75, the last projected position measured from the top again.
  EXPECT_DOUBLE_EQ(xy[1], 69.75);
  EXPECT_TRUE(Stored().empty()) << "a projection leaves no point behind";
  EXPECT_EQ(ProjectDesignPoint(77, {0, 0, 0}, xy, 0, 0), kNoInstance);
}

TEST_F(DevicePoints, AFilledPrimitiveIsPaintedWithTheBrushOnlyWhenTheViewFillsAreas) {
  Engine().display.fill_flag = 1;
  // With a fill colour of -1 the area takes the element's own colour, here the red from params.
  Engine().display.fill_color = -1;
  DisplayParams params;
  params.Flags = display_flag::kUseRgb;
  params.Rgb = kRed;
  auto square = [&] {
    Add2d(10, 90);
    Add2d(20, 90);
    Add2d(20, 80);
    Add2d(10, 80);
    Flush(0, 0, &params);
  };
  // The corners are pixels (10, 10), (20, 10), (20, 20) and (10, 20), so (15, 15) lies inside and
  // (25, 15) outside. The fill flag stays set for both squares; only the view's flag changes
  // between them.
  square();
  EXPECT_EQ(surface_.At(15, 15), kWhite) << "area fill off: an outline only";
  EXPECT_NE(surface_.At(10, 10), kWhite);

  view_->Flags1 |= view_flag::kAreaFill;
  square();
  EXPECT_EQ(surface_.At(15, 15), kRed);
  EXPECT_EQ(surface_.At(25, 15), kWhite);
  Engine().display.fill_flag = 0;
}

TEST_F(DevicePoints, AFillOfItsOwnColourGetsAnOutlineInTheElementsColour) {
  ASSERT_NE(record_->Settings, nullptr);
  auto& colors = record_->Settings->ColorTables[kDrawingColors];
  colors[3] = {255, 0, 0};
  colors[1] = {0, 0, 255};
  Engine().display.fill_flag = 1;
  // Entry 3 of the colour table is the fill and entry 1, named by ColorUsed, the outline. Since
  // the two differ, the outline shows up as blue on the top edge at (15, 10).
  Engine().display.fill_color = 3;
  view_->Flags1 |= view_flag::kAreaFill;
  DisplayParams params;
  params.ColorUsed = 1;
  Add2d(10, 90);
  Add2d(20, 90);
  Add2d(20, 80);
  Add2d(10, 80);
  Flush(0, 0, &params);
  EXPECT_EQ(surface_.At(15, 15), kRed);
  EXPECT_EQ(surface_.At(15, 10), platform::RgbColor(0, 0, 255)) << "the outline";
  Engine().display.fill_flag = 0;
  Engine().display.fill_color = -1;
}

TEST_F(DevicePoints, AComplexHeaderInADrawingEmptiesTheListAndDrawsNothing) {
  record_->ActiveKind = kKindDwg;
  Add3d(10, 10, 0);  // a drawing maps its points itself; none is ever made here
  // The count is set by hand to stand for one leftover point, because the projection adds none for
  // this kind of file.
  Engine().display.device_points.Count = 2;
  std::vector<uint16_t> header(20, 0);
  header[0] = 14 << 8;
  // The 18 words to follow and the two before them make exactly the 20 words handed in. The 40
  // used further down claims 42, so that element is refused and the leftover count stays at 2.
  header[1] = 18;
  DrawElementInDrawing(kDefaultInstance, header.data(), static_cast<int>(header.size()), nullptr);
  EXPECT_TRUE(Stored().empty());
  EXPECT_TRUE(surface_.Inked().empty());

  // An element longer than the words handed in is not read.
  header[1] = 40;
  Engine().display.device_points.Count = 2;
  DrawElementInDrawing(kDefaultInstance, header.data(), static_cast<int>(header.size()), nullptr);
  EXPECT_EQ(Engine().display.device_points.Count, 2);
  Engine().display.device_points.Count = 0;
}

TEST_F(DevicePoints, WeightsMapThroughTheScreenOrThePrintTable) {
  struct Case {
    int mode;
    bool weights_shown;
    int weight;
    int pixels;
  };
  // On the screen a weight counts only while the view shows weights, and 40 gives the same 15
  // pixels as 31. In print and host modes the two weights tried come out unchanged, and weight 7
  // does so even with weights switched off in the view.
  const Case cases[] = {
      {kOutputScreen, false, 7, 0}, {kOutputScreen, true, 7, 3}, {kOutputScreen, true, 31, 15},
      {kOutputPrint, false, 7, 7},  {kOutputHostDc, true, 4, 4}, {kOutputScreen, true, 40, 15},
  };
  for (const Case& c : cases) {
    SetOutputMode(c.mode);
    view_->Flags1 = c.weights_shown ? view_flag::kWeights : 0;
    EXPECT_EQ(GetWeightPixels(kDefaultInstance, c.weight), c.pixels)
        << "mode " << c.mode << " weight " << c.weight;
  }
}

TEST_F(DevicePoints, BackBufferHandlesAreStoredAndReadPerView) {
  // The handles are arbitrary numbers that are only stored and compared, never drawn with. They
  // are cleared again at the end of the test.
  const platform::DcHandle shown(11), back(12);
  const platform::BitmapHandle bitmap(13), previous(14);
  SetViewBackBuffer(kDefaultInstance, shown, back, bitmap, previous);
  platform::DcHandle s, b;
  platform::BitmapHandle m;
  // Any output may be null when the caller does not want it. With an instance that does not exist,
  // the outputs keep what they held.
  GetViewBackBuffer(kDefaultInstance, &s, &b, &m, nullptr);
  EXPECT_EQ(s, shown);
  EXPECT_EQ(b, back);
  EXPECT_EQ(m, bitmap);
  platform::BitmapHandle untouched(99);
  GetViewBackBuffer(77, nullptr, nullptr, nullptr, &untouched);
  EXPECT_EQ(untouched, platform::BitmapHandle(99));
  SetViewBackBuffer(kDefaultInstance, {}, {}, {}, {});
}

TEST_F(DevicePoints, ThickLinesAreWidthPlusOneCopiesAcrossTheirDirection) {
  Engine().display.pen_width = 2;
  DrawThickLine(surface_.dc(), 10, 50, 14, 50);
  std::vector<Pixel> expected = HorizontalRun(10, 14, 49);
  for (const Pixel& p : HorizontalRun(10, 14, 50)) expected.push_back(p);
  // The rows are appended from top to bottom because Inked lists pixels row by row, and the
  // comparison depends on that order.
  for (const Pixel& p : HorizontalRun(10, 14, 51)) expected.push_back(p);
  EXPECT_EQ(surface_.Inked(), expected);

  // A steep segment is copied along x.
  platform::PatBlt(surface_.dc(), 0, 0, Surface::kSize, Surface::kSize, platform::WHITENESS);
  const int32_t xy[] = {50, 10, 50, 12};
  // The 4 is the number of integers in the array, not of points.
  DrawThickPolyline(surface_.dc(), xy, 4);
  EXPECT_EQ(surface_.Inked(), (std::vector<Pixel>{{49, 10}, {50, 10}, {51, 10}, {49, 11}, {50, 11},
                                                  {51, 11}}));
  Engine().display.pen_width = 0;
}

TEST_F(DevicePoints, StyledWideLinesAreSimulatedOnlyUnderTheOldPlatformFlag) {
  auto draw = [&] {
    platform::PatBlt(surface_.dc(), 0, 0, Surface::kSize, Surface::kSize, platform::WHITENESS);
    Add2d(10, 50);
    Add2d(30, 50);
    Flush(2, 1);
  };
  draw();
  EXPECT_EQ(surface_.Inked(), HorizontalRun(10, 30, 50)) << "our pens draw their own width";

  Engine().core.os.Windows9x = 98;
  // The same flush now gives three one-pixel lines, on rows 49 to 51: weight 2 plus one copies,
  // centred on the line.
  draw();
  std::vector<Pixel> expected = HorizontalRun(10, 30, 49);
  for (const Pixel& p : HorizontalRun(10, 30, 50)) expected.push_back(p);
  for (const Pixel& p : HorizontalRun(10, 30, 51)) expected.push_back(p);
  EXPECT_EQ(surface_.Inked(), expected);

  // Points within six pixels of the last kept one are thinned out and a straight run is one
  // segment; each direction is moved across itself: the horizontal run in y, the vertical in x.
  platform::PatBlt(surface_.dc(), 0, 0, Surface::kSize, Surface::kSize, platform::WHITENESS);
  // The pairs are design coordinates here, although their type is Pixel. (12, 50) is too close to
  // (10, 50) and goes, (20, 50) lies on the straight run to (30, 50), and (30, 30) is row 70.
  for (const Pixel& p : std::vector<Pixel>{{10, 50}, {12, 50}, {20, 50}, {30, 50}, {30, 30}}) {
    Add2d(p.first, p.second);
  }
  // Weight 1 gives two copies, the line itself and one a pixel further on: rows 50 and 51 for the
  // horizontal part, columns 30 and 31 for the vertical one.
  Flush(1, 1);
  expected.clear();
  for (int y = 50; y < 70; ++y) {
    if (y == 50) {
      // Row 50 joins the horizontal part, columns 10 to 29, with the two vertical copies at 30 and
      // 31, hence the end at 32.
      for (const Pixel& p : HorizontalRun(10, 32, 50)) expected.push_back(p);
    } else if (y == 51) {
      for (const Pixel& p : HorizontalRun(10, 30, 51)) expected.push_back(p);
      expected.emplace_back(30, 51);
      expected.emplace_back(31, 51);
    } else {
      expected.emplace_back(30, y);
      expected.emplace_back(31, y);
    }
  }
  EXPECT_EQ(surface_.Inked(), expected);
  Engine().core.os.Windows9x = 0;
}

TEST_F(DevicePoints, APointBufferIsDrawnAsOnePolyline) {
  PointList points(4);
  // The third coordinate plays no part in the result, as the active file is 2D.
  points.AppendXYZ(10, 50, 7).AppendXYZ(13, 50, 7);
  EXPECT_EQ(DrawPointBuffer(kDefaultInstance, points, 0), 0);
  EXPECT_EQ(surface_.Inked(), HorizontalRun(10, 13, 50));
}

}  // namespace
}  // namespace krt
