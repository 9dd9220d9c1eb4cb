#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/design_preparation.h"
#include "engine/core/engine_state.h"
#include "engine/core/result_codes.h"
#include "engine/core/view_switches.h"
#include "engine/display/design_viewing.h"
#include "engine/display/device_points.h"
#include "engine/display/display_services.h"
#include "engine/display/display_list.h"
#include "engine/display/paint_view.h"
#include "engine/display/primitive_sink.h"
#include "engine/display/redraw.h"
#include "engine/display/view_record.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/view_operations.h"
#include "engine/geometry/field_codecs.h"
#include "platform/system/files.h"
#include "platform/window/window.h"
#include "tests/display/render_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::DesignBuilder;
using test::ElementSpec;
using test::HorizontalLine;
using test::LineString;
using Picture = std::vector<platform::ColorRef>;
constexpr int32_t kF = 256;  // the recording factor of a design file

class DisplayListReplay : public test::RenderTest {
 protected:
  void TearDown() override {
    Engine().display.replay_clock = nullptr;
    SetPrimitiveObserver(nullptr);
    test::RenderTest::TearDown();
  }

  // Lines, line strings, arcs, a filled shape, an ellipse, wide and styled pens.
  void OpenMixedDesign() {
    DesignBuilder b;
    b.Element(HorizontalLine(5, 95, 90));
    ElementSpec wide = HorizontalLine(10, 80, 80);
    wide.weight = 6;
    wide.colour = 2;
    b.Element(wide);
    for (int style = 1; style <= 7; ++style) {
      ElementSpec dashed = HorizontalLine(3, 97, 75 - 4 * style);
      dashed.style = style;
      dashed.weight = style % 3;
      b.Element(dashed);
    }
    b.Element(LineString({{10, 10}, {40, 30}, {20, 45}, {45, 5}}));
    b.Element(test::CurveAt(16, 20, 12, 70, 25, 10, 250));
    b.Element(test::CurveAt(15, 9, 5, 25, 60));
    ElementSpec shape = LineString({{55, 35}, {90, 35}, {90, 48}, {55, 48}, {55, 35}}, 6);
    shape.colour = 3;
    shape.linkages = {0x1007, 0x0041, 0x0802, 0x0001, 4, 0, 0, 0};
    b.Element(shape);
    b.EndWord();
    OpenPrepared(b, "replay_mixed.dgn");
    view_->Flags1 |= view_flag::kWeights | view_flag::kAreaFill;
    auto& colours = record_->Settings->ColorTables[kDrawingColors];
    colours[2] = {200, 0, 0};
    colours[3] = {0, 120, 0};
    colours[4] = {0, 0, 220};
  }

  // Opened and prepared as the first update would, then shown in the unit window.
  void OpenPrepared(const DesignBuilder& b, const std::string& name) {
    Open(b, name);
    ASSERT_EQ(PrepareActiveDesign(kInstance), 0);
    ShowUnitWindow(view_);
    // The file's colour 0 draws black on the white canvas.
    record_->Settings->ColorTables[kMasterColors][0] = {0, 0, 0};
  }

  Picture Snapshot() const {
    Picture p;
    for (int y = 0; y < test::Canvas::kSize; ++y)
      for (int x = 0; x < test::Canvas::kSize; ++x) p.push_back(canvas_.At(x, y));
    return p;
  }

  int Update(int request = kUpdateFullRedraw) {
    canvas_.Clear();
    RequestViewUpdate(kInstance, request);
    const int result = UpdateView(kInstance, nullptr);
    RequestViewUpdate(kInstance, kUpdateNone);
    return result;
  }

  // The picture drawn straight from the file, the list left alone.
  Picture Direct() {
    record_->NoDisplayList = 1;
    Update();
    record_->NoDisplayList = 0;
    return Snapshot();
  }

  // A list of the view's own, recorded by hand through `record` at the window as it is.
  DisplayList& RecordByHand(const std::function<void(DisplayList&)>& record) {
    delete view_->Display;
    view_->Display = new DisplayList(kInstance);
    DisplayList& list = *view_->Display;
    list.BeginRecording(view_, false);
    record(list);
    list.EndRecording(view_);
    canvas_.Clear();
    return list;
  }

  int Ink() const { return static_cast<int>(canvas_.Inked().size()); }
};

TEST_F(DisplayListReplay, TheFirstUpdateRecordsAndTheNextReplaysTheSamePicture) {
  OpenMixedDesign();
  const Picture direct = Direct();
  ASSERT_NE(view_->Display, nullptr);
  EXPECT_EQ(view_->Display->Count(), 0) << "a view that draws directly records nothing";
  ASSERT_GT(Ink(), 300);

  EXPECT_LE(Update(), kOpenNew);
  ASSERT_NE(view_->Display, nullptr);
  EXPECT_EQ(view_->GetDisplayListMode(), display_list_mode::kRecord | display_list_mode::kRecordingPass);
  EXPECT_EQ(view_->PictureValid, 1);
  EXPECT_EQ(view_->DisplayListState, 2);
  EXPECT_EQ(view_->Display->Items()[0], display_op::kFileStart);
  EXPECT_EQ(view_->Display->Items()[1], Master()->Handle);
  EXPECT_EQ(Snapshot(), direct) << "the recording shows what the direct drawing shows";

  // The replay reads no element: without the renderer nothing could be scanned.
  const int32_t items = view_->Display->Count();
  std::unique_ptr<ElementRenderer> renderer = std::move(record_->Renderer);
  EXPECT_LE(Update(), kOpenNew);
  record_->Renderer = std::move(renderer);
  EXPECT_EQ(view_->GetDisplayListMode(), display_list_mode::kDrawToDevice);
  EXPECT_EQ(view_->DisplayListState, 2);
  EXPECT_EQ(view_->Display->Count(), items);
  EXPECT_EQ(Snapshot(), direct) << "the replay shows what the direct drawing shows";
}

TEST_F(DisplayListReplay, PrintingAndTheNoListFlagDrawDirectlyAndLeaveTheList) {
  OpenMixedDesign();
  Update();
  const std::vector<int32_t> recorded = view_->Display->Items();
  const Picture picture = Snapshot();
  record_->NoDisplayList = 1;
  std::unique_ptr<ElementRenderer> renderer = std::move(record_->Renderer);
  Update();
  EXPECT_EQ(Ink(), 0) << "drawn directly, which needs the renderer";
  record_->Renderer = std::move(renderer);
  record_->NoDisplayList = 0;
  EXPECT_EQ(view_->Display->Items(), recorded);
  EXPECT_EQ(view_->PictureValid, 1);
  SetOutputMode(kOutputPrint);
  Update();
  SetOutputMode(kOutputScreen);
  EXPECT_EQ(view_->Display->Items(), recorded);
  Update();
  EXPECT_EQ(Snapshot(), picture);
}

TEST_F(DisplayListReplay, AClearedOrInvalidatedListIsRecordedAnew) {
  OpenMixedDesign();
  Update();
  const std::vector<int32_t> recorded = view_->Display->Items();
  for (int invalidate = 0; invalidate < 2; ++invalidate) {
    SCOPED_TRACE(invalidate);
    if (invalidate) {
      InvalidateFileViews(kInstance);
    } else {
      view_->ClearDisplayList();
    }
    EXPECT_EQ(view_->PictureValid, 0);
    SetPrimitiveObserver(nullptr);
    Update();
    EXPECT_EQ(view_->PictureValid, 1);
    EXPECT_EQ(view_->Display->Items(), recorded) << "recorded from an empty list, not appended";
  }
}

TEST_F(DisplayListReplay, RightAfterARecordingTheTransformIsTheFactorAndAZoomScalesAndCulls) {
  DesignBuilder b;
  b.Element(HorizontalLine(0, 10, 90));   // outside once zoomed
  b.Element(HorizontalLine(25, 75, 50));  // 50 pixels
  b.Element(HorizontalLine(0, 10, 85));   // outside once zoomed
  b.Element(HorizontalLine(40, 60, 40));
  b.EndWord();
  OpenPrepared(b, "replay_zoom.dgn");
  Update();
  const ReplayTransform& t = view_->Display->Transform();
  EXPECT_EQ(t.matrix[0], 1.0 / kF);
  EXPECT_EQ(t.matrix[4], 1.0 / kF);
  EXPECT_EQ(t.offset_x, 0.0);
  EXPECT_EQ(t.offset_y, 0.0);

  // Twice as close about the centre: design 25-75 fills the window.
  view_->WindowArea[0] = view_->WindowArea[1] = 25;
  view_->WindowArea[3] = view_->WindowArea[4] = 75;
  view_->XScale = view_->YScale = 2;
  static int polylines = 0;
  polylines = 0;
  static constexpr PrimitiveSink counting{
      nullptr, nullptr, [](const Primitive& p) { ++polylines, DrawingSinkFor(*p.record, *p.view).polyline(p); },
      nullptr, nullptr, true};
  SetPrimitiveObserver(&counting);
  Update(kUpdateReplay);
  SetPrimitiveObserver(nullptr);
  EXPECT_EQ(view_->Display->Transform().matrix[0], 2.0 / kF);
  EXPECT_EQ(canvas_.Row(0).size(), 0u);
  EXPECT_EQ(canvas_.Row(50), [] {
    std::vector<int> xs;
    for (int x = 0; x < 100; ++x) xs.push_back(x);
    return xs;
  }()) << "the 50-pixel line is 100 pixels long";
  EXPECT_EQ(canvas_.Row(70).size(), 40u);
  EXPECT_EQ(polylines, 2) << "the marks outside the window are skipped";
}

// An arc's chords are as many as the scale asks for: a zoomed replay strokes the recorded arc
// again and draws what a fresh draw of the zoomed view draws, pixel for pixel, at every zoom
// (the recorded chords alone, stretched, land pixels apart at 4 times).
TEST_F(DisplayListReplay, AZoomedReplayStrokesRecordedArcsAsAFreshDraw) {
  DesignBuilder b;
  b.Element(test::CurveAt(16, 20, 20, 50, 50, 10, 300));
  b.Element(test::CurveAt(16, 13.3, 7.1, 47.2, 52.9, -40, 190));
  b.Element(test::CurveAt(16, 31, 31, 30, 60, 280, 75));
  ElementSpec turned = test::CurveAt(16, 9, 4, 55, 43, 0, 270);
  SetElementLong(turned.body.data(), 30 - 18, 33 * 360000);  // rotation 33 degrees
  b.Element(turned);
  b.EndWord();
  OpenPrepared(b, "replay_arcs.dgn");
  Update();
  ASSERT_EQ(view_->PictureValid, 1);
  struct Case {
    double zoom, centre_x, centre_y;
  } cases[] = {{4, 50, 50}, {3, 41.7, 57.3}, {0.5, 50, 50}, {1, 50, 50}, {7.5, 61, 44}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    const double half = test::Canvas::kSize / 2 / c.zoom;
    view_->WindowArea[0] = c.centre_x - half;
    view_->WindowArea[1] = c.centre_y - half;
    view_->WindowArea[3] = c.centre_x + half;
    view_->WindowArea[4] = c.centre_y + half;
    view_->XScale = view_->YScale = c.zoom;
    Update(kUpdateReplay);
    ASSERT_EQ(view_->PictureValid, 1) << "still the recording";
    const Picture replayed = Snapshot();
    EXPECT_GT(Ink(), 0);
    EXPECT_EQ(replayed, Direct());
  }
}

// No face's glyphs are recorded: a face text too small to read is its one line in the list,
// and a zoom at which it is read draws the picture afresh, the text in its face, as a fresh draw.
TEST_F(DisplayListReplay, AZoomThatMakesASmallFaceTextReadableDrawsItAfresh) {
  DesignBuilder b;
  b.Element(HorizontalLine(20, 80, 60));
  std::vector<uint16_t> w(33, 0);
  w[18] = 3;                        // font 3, mapped to a face below
  SetElementLong(w.data(), 19, 250);  // 1.5 units wide
  SetElementLong(w.data(), 21, 250);  // and high: under the 2 readable pixels
  SetElementLong(w.data(), 25, 42);
  SetElementLong(w.data(), 27, 48);
  w[29] = 5;
  const char chars[] = "Hello";
  for (int i = 0; i < 5; ++i) w[30 + i / 2] |= static_cast<uint16_t>(static_cast<uint8_t>(chars[i]) << 8 * (i % 2));
  ElementSpec text;
  text.type = 17;
  text.body.assign(w.begin() + 18, w.end());
  b.Element(text);
  b.EndWord();
  OpenPrepared(b, "replay_face_text.dgn");
  platform::LogFont face;
  face.weight = platform::FW_NORMAL;
  std::strncpy(face.faceName, "DejaVu Sans", sizeof face.faceName - 1);
  Engine().display.fonts->SetMapping(3, "DejaVu Sans", face, 1.0);
  Update();
  ASSERT_EQ(view_->PictureValid, 1) << "the text was its line";
  struct Case {
    double zoom;
    bool replayed;
  } cases[] = {{1.25, true}, {4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    const double half = test::Canvas::kSize / 2 / c.zoom;
    view_->WindowArea[0] = view_->WindowArea[1] = 50 - half;
    view_->WindowArea[3] = view_->WindowArea[4] = 50 + half;
    view_->XScale = view_->YScale = c.zoom;
    Update(kUpdateReplay);
    const Picture shown = Snapshot();
    EXPECT_EQ(record_->NoDisplayList, c.replayed ? 0 : 1) << "a face text read ends the recording";
    EXPECT_EQ(shown, Direct());
    record_->NoDisplayList = 0;
  }
}

TEST_F(DisplayListReplay, AScaleBeyond128TimesTheRecordedOneRecordsAnew) {
  DesignBuilder b;
  b.Element(HorizontalLine(0, 100, 50));
  b.EndWord();
  OpenPrepared(b, "replay_drift.dgn");
  Update();
  DisplayList& list = *view_->Display;
  struct Case {
    double zoom;
    bool drifts;
  } cases[] = {{128, false}, {129, true}, {1.0 / 128, false}, {1.0 / 129, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    ShowUnitWindow(view_);
    view_->Flags1 = 0;
    Update();
    ASSERT_EQ(view_->PictureValid, 1);
    view_->WindowArea[3] = view_->WindowArea[4] = 100 / c.zoom;
    view_->XScale = view_->YScale = c.zoom;
    view_->SetDisplayListMode(display_list_mode::kRecord);
    EXPECT_EQ(list.CheckScaleDrift(view_), c.drifts);
    EXPECT_EQ(view_->PictureValid, c.drifts ? 0 : 1);
    EXPECT_EQ(view_->GetDisplayListMode(), c.drifts ? display_list_mode::kDrawToDevice : display_list_mode::kRecord);
    if (c.drifts) EXPECT_EQ(list.Count(), 0);
  }
  // Through the update: the drifted view is recorded at its own scale.
  ShowUnitWindow(view_);
  Update();
  view_->WindowArea[3] = view_->WindowArea[4] = 100.0 / 129;
  view_->XScale = view_->YScale = 129;
  Update(kUpdateReplay);
  EXPECT_EQ(view_->PictureValid, 1);
  EXPECT_EQ(view_->GetDisplayListMode(), display_list_mode::kRecord | display_list_mode::kRecordingPass);
  EXPECT_EQ(list.Transform().offset_x, 0.0);
}

class ReplayPan : public DisplayListReplay {
 protected:
  // A paint through the view's back buffer into the canvas, as the control paints.
  void Paint(int request) {
    RequestViewUpdate(kInstance, request);
    PaintView(kInstance, canvas_.dc(), platform::Rect{0, 0, test::Canvas::kSize, test::Canvas::kSize}, nullptr);
  }
  void TearDown() override {
    FreeBackBuffer(kInstance);
    DisplayListReplay::TearDown();
  }
};

TEST_F(ReplayPan, APanScrollsAndReplaysOnlyTheStripWhichEqualsAWholeReplay) {
  OpenMixedDesign();
  view_->Dc = {};
  Paint(kUpdateFullRedraw);
  ASSERT_EQ(view_->PictureValid, 1);
  const double low_x = view_->WindowArea[0], low_y = view_->WindowArea[1];
  struct Case {
    int dx, dy;
  } cases[] = {{13, 0}, {0, -7}, {-21, 9}, {6, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    const double before_x = view_->WindowArea[0], before_y = view_->WindowArea[1];
    record_->PendingPanX = c.dx;
    record_->PendingPanY = c.dy;
    Paint(kUpdateRepaint);
    EXPECT_EQ(record_->PendingPanX, 0);
    EXPECT_DOUBLE_EQ(view_->WindowArea[0], before_x + c.dx / view_->XScale);
    EXPECT_DOUBLE_EQ(view_->WindowArea[1], before_y - c.dy / view_->YScale);
    const Picture panned = Snapshot();
    canvas_.Clear();
    Paint(kUpdateReplay);
    EXPECT_EQ(Snapshot(), panned);
  }
  int32_t x = 0, y = 0;
  view_->Display->GetCounters(&x, &y);
  EXPECT_EQ(x, 13 + 0 - 21 + 6);
  EXPECT_EQ(y, 0 - 7 + 9 + 11);
  EXPECT_DOUBLE_EQ(view_->WindowArea[0], low_x + x);
  EXPECT_DOUBLE_EQ(view_->WindowArea[1], low_y - y);
}

TEST_F(ReplayPan, AfterASlowReplayAPanOnlyScrollsAndMarksTheView) {
  OpenMixedDesign();
  view_->Dc = {};
  static int32_t now = 0;
  now = 0;
  Engine().display.replay_clock = [] { return now += 301; };
  Paint(kUpdateFullRedraw);
  Paint(kUpdateReplay);
  ASSERT_GT(view_->Display->ReplayTime(), kSlowReplayMilliseconds);
  const Picture before = Snapshot();
  view_->Panned = 0;
  record_->PendingPanX = 20;
  Paint(kUpdateRepaint);
  EXPECT_EQ(view_->Panned, 1);
  const Picture after = Snapshot();
  // The picture moved left by 20; the uncovered strip still holds what the scroll left there.
  for (int y = 0; y < test::Canvas::kSize; ++y)
    for (int x = 0; x + 20 < test::Canvas::kSize; ++x)
      ASSERT_EQ(after[y * 100 + x], before[y * 100 + x + 20]) << x << "," << y;
}

// A recording strokes and keeps only what its window shows: an element whose range misses the
// window adds nothing to the list, a zoom inside the window still replays it, and a pan past it
// draws afresh what a direct draw of the moved window draws.
class RecordVisible : public ReplayPan {
 protected:
  // Lines on the left and on the right of the unit window, shown zoomed by 2 on the left half:
  // the right ones lie past the recording's margin of 32 pixels (16 units) too.
  void OpenHalves(bool right_too) {
    DesignBuilder b;
    b.Element(HorizontalLine(5, 45, 20));
    ElementSpec slanted = LineString({{10, 30}, {30, 45}, {40, 35}});
    b.Element(slanted);
    if (right_too) {
      b.Element(HorizontalLine(75, 95, 20));
      b.Element(LineString({{80, 30}, {90, 45}, {95, 35}}));
    }
    b.EndWord();
    OpenPrepared(b, right_too ? "record_visible.dgn" : "record_visible_left.dgn");
    view_->Dc = {};
    ShowArea(0, 0, 2);
  }
  void ShowArea(double low_x, double low_y, double scale) {
    const double side = test::Canvas::kSize / scale;
    view_->WindowArea[0] = low_x, view_->WindowArea[1] = low_y;
    view_->WindowArea[3] = low_x + side, view_->WindowArea[4] = low_y + side;
    view_->XScale = view_->YScale = scale;
    // The window is culled by its corner pixels, as a view opened on a stored range is.
    std::copy(view_->WindowArea, view_->WindowArea + 6, view_->ViewRange);
    view_->PixelRect[2] = view_->PixelRect[3] = test::Canvas::kSize;
  }
  // The window as it is, drawn straight from the file through the back buffer.
  Picture DirectPaint() {
    record_->NoDisplayList = 1;
    canvas_.Clear();
    Paint(kUpdateFullRedraw);
    record_->NoDisplayList = 0;
    return Snapshot();
  }
};

TEST_F(RecordVisible, ElementsOutsideTheWindowAreNeitherStrokedNorRecorded) {
  OpenHalves(false);
  Paint(kUpdateFullRedraw);
  const int32_t left_only = view_->Display->Count();
  EXPECT_FALSE(view_->Display->LeftOut());
  FreeBackBuffer(kInstance);
  Close();
  OpenHalves(true);
  Paint(kUpdateFullRedraw);
  ASSERT_EQ(view_->PictureValid, 1);
  EXPECT_EQ(view_->Display->Count(), left_only) << "the right half's elements are not in the list";
  EXPECT_TRUE(view_->Display->LeftOut());
}

TEST_F(RecordVisible, AZoomInsideTheRecordedWindowReplaysAndAPanPastItDrawsAfresh) {
  OpenHalves(true);
  Paint(kUpdateFullRedraw);
  ASSERT_EQ(view_->PictureValid, 1);
  const int32_t recorded = view_->Display->Count();
  // Zoomed by 2 again inside the recorded window: the same list replayed.
  ShowArea(10, 15, 4);
  canvas_.Clear();
  Paint(kUpdateReplay);
  EXPECT_EQ(view_->PictureValid, 1);
  EXPECT_EQ(view_->Display->Count(), recorded);
  const Picture zoomed = Snapshot();
  EXPECT_EQ(zoomed, DirectPaint());
  // Back to the recorded window, then panned right by 60 pixels: the right half's lines come
  // into view, which the list never held.
  ShowArea(0, 0, 2);
  Paint(kUpdateFullRedraw);
  struct Case {
    int dx, dy;
  } cases[] = {{60, 0}, {-20, 14}, {0, -30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    const double before_x = view_->WindowArea[0], before_y = view_->WindowArea[1];
    record_->PendingPanX = c.dx;
    record_->PendingPanY = c.dy;
    canvas_.Clear();
    Paint(kUpdateRepaint);
    EXPECT_EQ(record_->PendingPanX, 0);
    EXPECT_EQ(record_->PendingPanY, 0);
    EXPECT_DOUBLE_EQ(view_->WindowArea[0], before_x + c.dx / view_->XScale);
    EXPECT_DOUBLE_EQ(view_->WindowArea[1], before_y - c.dy / view_->YScale);
    EXPECT_EQ(view_->PictureValid, 1) << "recorded anew at the moved window";
    const Picture panned = Snapshot();
    EXPECT_EQ(panned, DirectPaint());
  }
}

// The display benches' mix, small: lines, 4-vertex line strings, 270-degree arcs and texts in
// cells of 5 x 4 units, 25 to a row, shown at a quarter of a pixel a unit, each recorded with
// its runs packed and once with them plain.
class CompactList : public RecordVisible {
 protected:
  static constexpr int kElements = 400;
  static ElementSpec Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    ElementSpec s = HorizontalLine(x1, x2, y1);
    s.range = {std::min(x1, x2), std::min(y1, y2), 0, std::max(x1, x2), std::max(y1, y2), 0};
    DesignBuilder::PutLong(s.body, 6, y2);
    return s;
  }
  static ElementSpec Text(int32_t x, int32_t y) {
    const char chars[] = "DESIGN";
    std::vector<uint16_t> e(18 + 12 + 3, 0);
    SetElementLong(e.data(), 19, 2);  // length and height multipliers
    SetElementLong(e.data(), 21, 2);
    SetElementLong(e.data(), 25, x);
    SetElementLong(e.data(), 27, y);
    e[29] = 6;
    for (int i = 0; i < 6; ++i) e[30 + i / 2] |= static_cast<uint16_t>(static_cast<uint8_t>(chars[i]) << (8 * (i % 2)));
    ElementSpec s;
    s.type = 17;
    s.range = {x, y, 0, x + 4, y + 1, 0};
    s.body.assign(e.begin() + 18, e.end());
    return s;
  }
  void OpenSmallMix(double scale = 0.25) {
    DesignBuilder b;
    for (int i = 0; i < kElements; ++i) {
      const int32_t x = (i % 25) * 5 + 3, y = (i / 25) * 4 + 1;
      switch (i % 4) {
        case 0: b.Element(Line(x, y, x + 3, y + 2)); break;
        case 1: b.Element(LineString({{x, y}, {x + 1, y + 2}, {x + 2, y}, {x + 3, y + 2}})); break;
        case 2: b.Element(test::CurveAt(16, 1.2, 1.2, x + 1.5, y + 1.5, 15, 270)); break;
        default: b.Element(Text(x, y)); break;
      }
    }
    // Away from the mix, a line string whose first steps pass 16 bits at the recording's scale.
    b.Element(LineString({{200, 300}, {900, 320}, {210, 200}, {211, 201}, {212, 203}, {215, 204}, {390, 150}}));
    b.EndWord();
    OpenPrepared(b, "compact_list.dgn");
    view_->Dc = {};
    scale_ = scale;
    ShowArea(0, 0, scale_);
  }
  void TearDown() override {
    DisplayList::SetCompaction(true);
    RecordVisible::TearDown();
  }
  // The first paint at the opened window, recorded packed or plain: its picture.
  Picture FirstPaint(bool packed) {
    DisplayList::SetCompaction(packed);
    ShowArea(0, 0, scale_);
    view_->ClearDisplayList();
    canvas_.Clear();
    Paint(kUpdateFullRedraw);
    EXPECT_EQ(view_->PictureValid, 1);
    DisplayList::SetCompaction(true);
    return Snapshot();
  }
  Picture PaintAgain(int request) {
    canvas_.Clear();
    Paint(request);
    return Snapshot();
  }
  double scale_ = 0.25;
};

TEST_F(CompactList, PackedRunsCutTheListOfTheMixAndDrawTheSamePicture) {
  OpenSmallMix();
  const Picture plain = FirstPaint(false);
  const double plain_bytes = view_->Display->Count() * 4.0 / (kElements + 1);
  const Picture replayed_plain = PaintAgain(kUpdateReplay);
  const Picture packed = FirstPaint(true);
  const double bytes = view_->Display->Count() * 4.0 / (kElements + 1);
  EXPECT_DOUBLE_EQ(bytes, 184.80798004987531) << "plain: " << plain_bytes;
  EXPECT_DOUBLE_EQ(plain_bytes, 396.28927680798006);
  EXPECT_GT(static_cast<int>(canvas_.Inked().size()), 300);
  EXPECT_EQ(packed, plain) << "the first paint";
  const int32_t recorded = view_->Display->Count();
  EXPECT_EQ(PaintAgain(kUpdateReplay), replayed_plain) << "a replay";
  EXPECT_EQ(view_->Display->Count(), recorded) << "replayed, not recorded anew";
}

TEST_F(CompactList, PansAndZoomsReplayThePlainListsPicture) {
  OpenSmallMix();
  struct Step {
    const char* name;
    int dx, dy;
    double low_x, zoom;  // the window's left edge in units, and its zoom on the recorded scale
  };
  const Step steps[] = {
      {"a pan of whole pixels", 13, -7, 0, 1},
      {"zoomed in by 2", 0, 0, 0, 2},
      {"zoomed in by 16", 0, 0, 30, 16},
      {"zoomed out by 2", 0, 0, 0, 0.5},
      {"a window moved by half a pixel", 0, 0, 2, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    Picture pictures[2];
    for (const bool packed : {false, true}) {
      FirstPaint(packed);
      const int32_t recorded = view_->Display->Count();
      if (s.dx || s.dy) {
        record_->PendingPanX = s.dx;
        record_->PendingPanY = s.dy;
        pictures[packed] = PaintAgain(kUpdateRepaint);
      } else {
        ShowArea(s.low_x, 0, 0.25 * s.zoom);
        pictures[packed] = PaintAgain(kUpdateReplay);
      }
      EXPECT_EQ(view_->Display->Count(), recorded) << "replayed, not recorded anew";
    }
    EXPECT_EQ(pictures[1], pictures[0]);
  }
  // A locate replay finds the packed run: the far line string at its last vertex.
  FirstPaint(true);
  view_->Display->SetLocatePoint(static_cast<int32_t>(390 * 0.25), 100 - static_cast<int32_t>(150 * 0.25));
  ReplayRange range{0, view_->Display->Count()};
  record_->ActiveKind = kKindV8_2d;
  EXPECT_EQ(view_->Display->Replay(kReplayLocate, &range), 0);
  record_->ActiveKind = kKindDgn2d;
  ASSERT_GE(range.hit_index, 3);
  EXPECT_EQ(view_->Display->Items()[static_cast<size_t>(range.hit_index) - 3], display_op::kPackedRun);
}

// Texts whose glyphs are far smaller than a pixel of the recording, among the mix: each picture
// and each recorded list is the same with the glyphs' runs stored on their one pixel as with
// every point carried to it.
class SubPixelShortcut : public CompactList {
 protected:
  struct Look {
    const char* name;
    double scale;  // pixels a unit
    int multiplier, weight, style;
    double angle;  // of the texts, degrees
    bool fill;
    int view_kind;  // 0 plain, 1 a top view (turned by the unit matrix), 2 turned by half a radian
    int runs;  // glyph runs stored on their pixels at least, or -1: none at all
  };
  void OpenTexts(const Look& look) {
    DesignBuilder b;
    for (int i = 0; i < kElements; ++i) {
      const int32_t x = (i % 25) * 5 + 3, y = (i / 25) * 4 + 1;
      switch (i % 4) {
        case 0: b.Element(Line(x, y, x + 3, y + 2)); break;
        case 1: b.Element(LineString({{x, y}, {x + 1, y + 2}, {x + 2, y}, {x + 3, y + 2}})); break;
        case 2: b.Element(test::CurveAt(16, 1.2, 1.2, x + 1.5, y + 1.5, 15, 270)); break;
        default: {
          // Multipliers from tiny to a few pixels a glyph: some glyph boxes straddle a pixel.
          ElementSpec text = Text(x, y);
          const int32_t m = look.multiplier * (1 + (i / 4) % 3 * 7);
          DesignBuilder::PutLong(text.body, 1, m);
          DesignBuilder::PutLong(text.body, 3, m);
          DesignBuilder::PutLong(text.body, 5, static_cast<int32_t>(look.angle * (i % 3) * 360000));
          text.weight = look.weight;
          text.style = look.style;
          text.colour = i % 5;
          b.Element(text);
        }
      }
    }
    b.EndWord();
    OpenPrepared(b, "sub_pixel_texts.dgn");
    view_->Dc = {};
    if (look.fill) view_->Flags1 |= view_flag::kAreaFill;
    if (look.weight) view_->Flags1 |= view_flag::kWeights;
    view_->StandardViewKind = look.view_kind;
    if (look.view_kind == 2) {
      const double c = std::cos(0.5), sn = std::sin(0.5);
      view_->Rotation = RotationMatrix{{c, -sn, 0, sn, c, 0, 0, 0, 1}};
    }
    scale_ = look.scale;
    ShowArea(0, 0, scale_);
  }
  void TearDown() override {
    SetSubPixelShortcut(true);
    CompactList::TearDown();
  }
  struct Drawn {
    Picture recorded, direct;
    std::vector<int32_t> items;
    int64_t runs = 0;
  };
  Drawn Draw(bool shortcut) {
    SetSubPixelShortcut(shortcut);
    Drawn d;
    const int64_t before = RunsStoredOnOnePixel();
    d.recorded = FirstPaint(true);
    const DisplayItems& items = view_->Display->Items();
    d.items.assign(items.data(), items.data() + items.size());
    d.direct = DirectPaint();
    d.runs = RunsStoredOnOnePixel() - before;
    SetSubPixelShortcut(true);
    return d;
  }
};

TEST_F(SubPixelShortcut, GlyphsOnOnePixelDrawAndRecordAsTheirStrokedPoints) {
  const Look looks[] = {
      {"the mix at a fifth of a pixel a unit", 0.2, 2, 0, 0, 0, false, 0, 20},
      {"everything far below a window pixel", 0.02, 2, 0, 0, 0, false, 0, 100},
      // Baselines on the edge of a recording pixel: glyphs reach into the row above.
      {"a quarter pixel a unit", 0.25, 2, 0, 0, 0, false, 0, 0},
      {"glyphs of a few recording pixels", 0.2, 20, 0, 0, 0, false, 0, 0},
      {"turned texts", 0.2, 2, 0, 0, 33.3, false, 0, 20},
      {"wide styled pens", 0.2, 2, 5, 3, 0, false, 0, 20},
      {"area fill", 0.2, 2, 0, 0, 90, true, 0, 20},
      {"a top view", 0.2, 2, 0, 0, 10, false, 1, 20},
      // A turned view mixes x and y: its glyphs take the whole road.
      {"a turned view", 0.2, 2, 2, 0, 15, false, 2, -1},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    OpenTexts(look);
    const Drawn stroked = Draw(false);
    const Drawn shortcut = Draw(true);
    EXPECT_EQ(stroked.runs, 0);
    if (look.runs >= 0) {
      EXPECT_GE(shortcut.runs, look.runs) << "the glyphs' runs were stored on their pixel";
    } else {
      EXPECT_EQ(shortcut.runs, 0);
    }
    EXPECT_EQ(shortcut.items, stroked.items) << "the recorded list, item for item";
    EXPECT_EQ(shortcut.recorded, stroked.recorded);
    EXPECT_EQ(shortcut.direct, stroked.direct);
    EXPECT_TRUE(std::any_of(shortcut.direct.begin(), shortcut.direct.end(),
                            [&](platform::ColorRef c) { return c != shortcut.direct[0]; }))
        << "something is drawn";
    FreeBackBuffer(kInstance);
    Close();
  }
}

TEST_F(SubPixelShortcut, RepeatedLinesToOnePointRecordAsLinesOneByOne) {
  OpenTexts({"", 0.2, 2, 0, 0, 0, false, 0, 0});
  // Past the list's first growths, from a run not packed yet and from a packed one.
  for (const int n : {1, 2, 3, 70000}) {
    SCOPED_TRACE(n);
    std::vector<int32_t> lists[2];
    for (const bool repeated : {false, true}) {
      const DisplayList& list = RecordByHand([&](DisplayList& l) {
        const auto lines = [&](int32_t x, int32_t y) {
          if (repeated) {
            l.RepeatLineTo(x, y, n);
          } else {
            for (int i = 0; i < n; ++i) l.LineTo(x, y);
          }
        };
        l.MoveTo(5, 5);
        l.LineTo(9, 7);
        lines(9, 7);
        l.LineTo(12, 7);
        lines(12, 7);
        l.MoveTo(20, 20);
        lines(20, 20);
      });
      lists[repeated] = list.Items();
    }
    EXPECT_EQ(lists[1], lists[0]);
  }
}

// A view bound to a window of its own, which the tests resize.
class ReplayResize : public DisplayListReplay {
 protected:
  void SetUp() override {
    DisplayListReplay::SetUp();
    platform::WindowClass c;
    c.className = "replayresize";
    c.proc = platform::DefWindowProc;
    ASSERT_NE(platform::RegisterWindowClass(c), 0);
    window_ = platform::CreateWindowEx(0, "replayresize", "", platform::WS_POPUP, 0, 0, test::Canvas::kSize,
                                       test::Canvas::kSize, platform::Window(), platform::Menu());
    ASSERT_TRUE(window_);
  }
  void TearDown() override {
    platform::DestroyWindow(window_);
    platform::UnregisterWindowClass("replayresize");
    DisplayListReplay::TearDown();
  }
  // Lines across the unit window, recorded by a first update.
  void OpenRecorded() {
    DesignBuilder b;
    b.Element(HorizontalLine(20, 80, 60));
    b.Element(HorizontalLine(4, 96, 10));
    b.Element(LineString({{10, 90}, {50, 70}, {90, 90}}));
    b.EndWord();
    OpenPrepared(b, "replay_resize.dgn");
    view_->PixelRect[2] = view_->PixelRect[3] = test::Canvas::kSize;
    Update();
    ASSERT_EQ(view_->PictureValid, 1);
  }
  platform::Window window_;
};

TEST_F(ReplayResize, AResizedWindowReplaysTheRecordingAtItsNewSize) {
  OpenRecorded();
  const std::vector<int32_t> recorded = view_->Display->Items();
  platform::MoveWindow(window_, 0, 0, 50, 40, false);
  EXPECT_EQ(HandleWindowResize(kInstance, window_), 0);
  EXPECT_EQ(GetViewUpdateRequest(kInstance), kUpdateReplay);
  EXPECT_EQ(view_->PixelWidth, 50);
  EXPECT_EQ(view_->PixelHeight, 40);
  EXPECT_EQ(view_->PictureValid, 1);

  // Replayed without reading an element: there is no renderer to scan with.
  std::unique_ptr<ElementRenderer> renderer = std::move(record_->Renderer);
  Update(kUpdateReplay);
  record_->Renderer = std::move(renderer);
  EXPECT_EQ(view_->Display->Items(), recorded) << "replayed, not recorded again";
  const Picture replayed = Snapshot();
  EXPECT_GT(Ink(), 60);
  EXPECT_EQ(replayed, Direct()) << "the replay shows what a drawing at the new size shows";
}

TEST_F(ReplayResize, AViewWithoutAListIsDrawnAgainAfterAResize) {
  OpenRecorded();
  view_->SetDisplayListMode(0);  // as a view that has never drawn through its list
  platform::MoveWindow(window_, 0, 0, 40, 30, false);
  HandleWindowResize(kInstance, window_);
  EXPECT_EQ(GetViewUpdateRequest(kInstance), kUpdateFullRedraw);
  EXPECT_EQ(view_->PixelWidth, 40);
}

TEST_F(ReplayResize, AFitToAnAreaReplaysAFitThatMeasuresRecordsAnew) {
  OpenRecorded();
  const std::vector<int32_t> recorded = view_->Display->Items();
  const double area[4] = {0, 0, 200, 200};
  FitDesignToWindow(kInstance, 100, 100, area);
  EXPECT_EQ(GetViewUpdateRequest(kInstance), kUpdateReplay);
  EXPECT_EQ(view_->PictureValid, 1);
  Update(kUpdateReplay);
  EXPECT_EQ(view_->Display->Items(), recorded);
  EXPECT_EQ(canvas_.Row(70), [] {
    std::vector<int> xs;
    for (int x = 10; x < 40; ++x) xs.push_back(x);
    return xs;
  }()) << "the line of 60 units is 30 pixels long at half the scale";

  FitDesignToWindow(kInstance, 100, 100);
  EXPECT_EQ(GetViewUpdateRequest(kInstance), kUpdateFullRedraw);
  EXPECT_EQ(view_->PictureValid, 0);
}

TEST_F(DisplayListReplay, RunsPolygonsAndPensAsRecorded) {
  DesignBuilder b;
  b.EndWord();
  Open(b, "replay_ops.dgn");
  const platform::ColorRef red = platform::RgbColor(255, 0, 0);
  DisplayList& list = RecordByHand([&](DisplayList& l) {
    l.RecordPen(red, 0, 0);
    // A run that comes down to one pixel is that pixel, in the pen's colour.
    l.MoveTo(50 * kF, 50 * kF);
    l.LineTo(50 * kF + 9, 50 * kF + 9);
    // The fill pass's runs are never drawn.
    view_->FillPass = 1;
    l.MoveTo(0, 10 * kF);
    l.LineTo(99 * kF, 10 * kF);
    view_->FillPass = 0;
  });
  EXPECT_EQ(list.Replay(kReplayDraw), 0);
  EXPECT_EQ(canvas_.Inked(), (std::vector<test::Pixel>{{50, 50}}));
  EXPECT_EQ(canvas_.At(50, 50), red);
  canvas_.Clear();
  list.Replay(kReplayDraw, nullptr, true);
  EXPECT_EQ(canvas_.At(50, 50), platform::RgbColor(0, 0, 0)) << "black when highlighting";

  // A colour index pen 0-7 of weight 0 is made for its own slot when the slot is empty.
  record_->Settings->ColorTables[kDrawingColors][3] = {0, 200, 0};
  DisplayList& indexed = RecordByHand([&](DisplayList& l) {
    l.RecordColor(3);
    l.MoveTo(10 * kF, 20 * kF);
    l.LineTo(30 * kF, 20 * kF);
  });
  indexed.Replay(kReplayDraw);
  EXPECT_EQ(canvas_.Row(20).size(), 20u);
  EXPECT_EQ(canvas_.At(15, 20), platform::RgbColor(0, 200, 0));
  EXPECT_TRUE(indexed.PenSlot(3).indexed);

  // A colour table loaded since shows in the next replay: the slot is made again.
  record_->Settings->ColorTables[kDrawingColors][3] = {0, 0, 200};
  canvas_.Clear();
  indexed.Replay(kReplayDraw);
  EXPECT_EQ(canvas_.At(15, 20), platform::RgbColor(0, 0, 200));
}

// Two strokes of one element that meet, as a glyph's strokes do: the replay draws what the two
// polylines drew, for thin and wide pens, solid and dashed.
TEST_F(DisplayListReplay, StrokesThatMeetReplayAsTheTwoPolylinesTheyWere) {
  DesignBuilder b;
  b.EndWord();
  Open(b, "replay_meeting.dgn");
  const platform::ColorRef red = platform::RgbColor(255, 0, 0);
  const platform::Point a{10, 10}, corner{10, 40}, c{45, 41};
  for (const auto& pen_kind : {std::pair{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 2}, {2, 2}}) {
    const int weight = pen_kind.first, style = pen_kind.second;
    SCOPED_TRACE(testing::Message() << "weight " << weight << " style " << style);
    DisplayList& list = RecordByHand([&](DisplayList& l) {
      l.RecordPen(red, weight, style);
      l.MoveTo(a.x * kF, a.y * kF);
      l.LineTo(corner.x * kF, corner.y * kF);
      l.MoveTo(corner.x * kF, corner.y * kF);
      l.LineTo(c.x * kF, c.y * kF);
    });
    list.Replay(kReplayDraw);
    const Picture replayed = Snapshot();
    canvas_.Clear();
    platform::PenHandle pen = list.CreateStyledPen(red, weight, style);
    platform::PenHandle old = platform::SelectObject(view_->Dc, pen);
    const platform::Point first[2] = {a, corner}, second[2] = {corner, c};
    platform::Polyline(view_->Dc, first, 2);
    platform::Polyline(view_->Dc, second, 2);
    platform::SelectObject(view_->Dc, old);
    platform::DeleteObject(pen);
    EXPECT_EQ(replayed, Snapshot());
  }
}

TEST_F(DisplayListReplay, TheRgbPenCacheRotatesThroughItsSixteenSlots) {
  DesignBuilder b;
  b.EndWord();
  Open(b, "replay_pens.dgn");
  DisplayList& list = RecordByHand([&](DisplayList& l) {
    for (int k = 0; k < 18; ++k) {
      l.RecordPen(platform::RgbColor(k, 0, 0), k % 2, 0);
      l.MoveTo(k * kF, 5 * kF);
      l.LineTo(k * kF, 9 * kF);
    }
  });
  // The recording's own replay put pens 0-15 in slots 0-15, then 16 and 17 in 0 and 1.
  EXPECT_EQ(list.PenSlot(0).color, static_cast<int32_t>(platform::RgbColor(16, 0, 0)));
  EXPECT_EQ(list.PenSlot(1).color, static_cast<int32_t>(platform::RgbColor(17, 0, 0)));
  EXPECT_EQ(list.PenSlot(1).weight, 1);
  EXPECT_EQ(list.PenSlot(2).color, static_cast<int32_t>(platform::RgbColor(2, 0, 0)));
  const size_t objects = platform::LiveGdiObjectCount();
  list.Replay(kReplayDraw);
  EXPECT_EQ(platform::LiveGdiObjectCount(), objects) << "each replaced slot frees its pen and brush";
  EXPECT_EQ(canvas_.At(17, 6), platform::RgbColor(17, 0, 0));
}

TEST_F(DisplayListReplay, NodeMarkersAreSquaresAgainstTheBackground) {
  DesignBuilder b;
  b.EndWord();
  Open(b, "replay_nodes.dgn");
  DisplayList& list = RecordByHand([&](DisplayList& l) { l.RecordNodeMarker(50 * kF, 50 * kF); });
  struct Case {
    uint32_t background;
    int32_t size;
    int inked;
    platform::ColorRef colour;
  } cases[] = {
      {platform::RgbColor(255, 255, 255), 3, 36, platform::RgbColor(0, 0, 0)},
      {platform::RgbColor(255, 200, 255), 3, 0, 0},  // white on the white canvas
      {platform::RgbColor(255, 255, 255), 1, 4, platform::RgbColor(0, 0, 0)},
      {platform::RgbColor(255, 255, 255), 0, 0, 0},
      {platform::RgbColor(255, 255, 255), 10000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    canvas_.Clear();
    record_->BackgroundColor = c.background;
    Engine().display.node_size = c.size;
    list.Replay(kReplayDraw);
    EXPECT_EQ(Ink(), c.inked);
    if (c.inked) EXPECT_EQ(canvas_.At(50 - c.size, 50 - c.size), c.colour);
  }
  Engine().display.node_size = 3;
}

TEST_F(DisplayListReplay, ANodeSizeSetForTheProcessIsWhatTheReplayDraws) {
  DesignBuilder b;
  b.Element(HorizontalLine(20, 80, 60));
  b.EndWord();
  OpenPrepared(b, "replay_node_size.dgn");
  // Without a file (instance 0) the size is only kept.
  EXPECT_EQ(SetPointStringNodeSize(0, 0), 3) << "3 at first";
  EXPECT_EQ(SetPointStringNodeSize(0, 2), 0);
  Update();
  ASSERT_EQ(view_->PictureValid, 1);
  // With the file open its views are drawn afresh.
  EXPECT_EQ(SetPointStringNodeSize(kInstance, 1), 2);
  EXPECT_EQ(view_->PictureValid, 0);
  DisplayList& list = RecordByHand([&](DisplayList& l) { l.RecordNodeMarker(50 * kF, 50 * kF); });
  record_->BackgroundColor = platform::RgbColor(255, 255, 255);
  list.Replay(kReplayDraw);
  EXPECT_EQ(Ink(), 4) << "a square of half size 1";
  SetPointStringNodeSize(0, 3);
}

TEST_F(DisplayListReplay, AFileStartTakesTheNodesRangeFlagAndKeepsItsLevelSwitches) {
  DesignBuilder b;
  b.EndWord();
  Open(b, "replay_file_start.dgn");
  AttachedFileNode& master = *Master();
  record_->LevelDisplay.fill(1);
  record_->LevelDisplay[5] = 0;
  master.RangeFlag = 0;
  DisplayList& list = RecordByHand([&](DisplayList& l) {
    l.RecordFileStart(master);
    const uint8_t bytes[8] = {};
    l.BeginDgnElement(bytes);
    l.MoveTo(10 * kF, 10 * kF);
    l.LineTo(20 * kF, 10 * kF);
  });
  EXPECT_EQ(list.Items()[0], display_op::kFileStart);
  EXPECT_EQ(list.Items()[1], master.Handle);
  EXPECT_EQ(record_->RecordedLevelDisplay, record_->LevelDisplay);
  double range[6];
  EXPECT_EQ(list.GetRecordedRange(1, range), -1) << "a file that does not count for the range";
  EXPECT_EQ(list.GetRecordedRange(2, range), 0);
  record_->LevelDisplay[5] = 1;
  EXPECT_EQ(record_->RecordedLevelDisplay[5], 0) << "kept as recorded";

  // A reference keeps the switches of its own attachment.
  ReferenceAttachment reference;
  reference.LevelDisplay.fill(1);
  reference.LevelDisplay[7] = 0;
  AttachedFileNode node;
  node.Handle = 77;
  node.Reference = &reference;
  const std::array<uint8_t, 64> master_recorded = record_->RecordedLevelDisplay;
  RecordByHand([&](DisplayList& l) { l.RecordFileStart(node); });
  EXPECT_EQ(reference.RecordedLevelDisplay, reference.LevelDisplay);
  EXPECT_EQ(record_->RecordedLevelDisplay, master_recorded);
  master.RangeFlag = 1;
}

TEST_F(DisplayListReplay, RegionsAreRebuiltCombinedFilledAndClipped) {
  DesignBuilder b;
  b.EndWord();
  Open(b, "replay_regions.dgn");
  auto square = [](int32_t lo, int32_t hi) {
    return std::vector<int32_t>{lo * kF, lo * kF, hi * kF, lo * kF, hi * kF, hi * kF, lo * kF, hi * kF};
  };
  const std::vector<int32_t> outer = square(10, 90), inner = square(30, 70);
  DisplayList& list = RecordByHand([&](DisplayList& l) {
    const int a = l.RecordCreateRegion(outer.data(), 4);
    const int c = l.RecordCreateRegion(inner.data(), 4);
    l.RecordCombineRegions(a, a, c, platform::RGN_XOR);
    l.RecordFillRegion(a, platform::RgbColor(0, 0, 255));
    l.RecordSelectClip(c);
    l.RecordPen(platform::RgbColor(255, 0, 0), 0, 0);
    l.MoveTo(0, 50 * kF);
    l.LineTo(100 * kF, 50 * kF);
    l.RecordSelectClip(0);
    l.MoveTo(0, 95 * kF);
    l.LineTo(100 * kF, 95 * kF);
    l.RecordDeleteRegion(a);
  });
  list.Replay(kReplayDraw);
  EXPECT_EQ(canvas_.At(20, 20), platform::RgbColor(0, 0, 255));
  EXPECT_EQ(canvas_.At(40, 40), test::Canvas::kWhite) << "the hole the XOR cut";
  EXPECT_EQ(canvas_.Row(50), [] {
    std::vector<int> xs;
    for (int x = 10; x < 30; ++x) xs.push_back(x);
    for (int x = 30; x < 70; ++x) xs.push_back(x);
    for (int x = 70; x < 90; ++x) xs.push_back(x);
    return xs;
  }()) << "the ring's fill and the clipped line";
  EXPECT_EQ(canvas_.At(35, 50), platform::RgbColor(255, 0, 0));
  EXPECT_EQ(canvas_.Row(95).size(), 100u) << "slot 0 removes the clip";
  EXPECT_FALSE(list.ReplayRegion(1));

  // With an outer clip the selected region is cut to it first, the slot's own region left
  // whole for the next replay; slot 0 removes the clip, the outer one with it. A cut that
  // leaves nothing selects nothing: the clip stays as it was (none here).
  struct OuterCase {
    int right;
    platform::ColorRef at_35, at_45, at_5;
  };
  const platform::ColorRef red = platform::RgbColor(255, 0, 0);
  for (const OuterCase& c : {OuterCase{40, red, test::Canvas::kWhite, test::Canvas::kWhite},
                             OuterCase{40, red, test::Canvas::kWhite, test::Canvas::kWhite},
                             OuterCase{20, red, red, red}}) {
    SCOPED_TRACE(c.right);
    canvas_.Clear();
    record_->OuterClipRegion = platform::CreateRectRgn(0, 0, c.right, 100);
    list.Replay(kReplayDraw);
    platform::DeleteObject(record_->OuterClipRegion);
    record_->OuterClipRegion = {};
    EXPECT_EQ(canvas_.At(35, 50), c.at_35);
    EXPECT_EQ(canvas_.At(45, 50), c.at_45);
    EXPECT_EQ(canvas_.At(5, 50), c.at_5);
    EXPECT_EQ(canvas_.Row(95).size(), 100u) << "slot 0 removes the outer clip too";
  }
}

TEST_F(DisplayListReplay, AV8LevelSwitchedOffHidesItsElementsUntilItIsOnAgain) {
  DesignBuilder b;
  b.EndWord();
  Open(b, "replay_v8.dgn");
  DisplayList& list = RecordByHand([&](DisplayList& l) {
    l.RecordFileStart(*Master());
    l.BeginV8Element(41, 5);
    l.MoveTo(0, 30 * kF);
    l.LineTo(100 * kF, 30 * kF);
    l.BeginV8Element(42, 6);
    l.MoveTo(0, 60 * kF);
    l.LineTo(100 * kF, 60 * kF);
  });
  record_->LevelDisplay[5] = 0;
  record_->LevelDisplay[6] = 1;
  ReplayRange range{0, list.Count()};
  list.Replay(kReplayDraw, &range);
  EXPECT_TRUE(canvas_.Row(30).empty());
  EXPECT_EQ(canvas_.Row(60).size(), 100u);
  EXPECT_EQ(range.last_v8_element, 42);
  EXPECT_EQ(range.last_file_node, Master()->Handle);
  record_->LevelDisplay[5] = 1;
  list.Replay(kReplayDraw);
  EXPECT_EQ(canvas_.Row(30).size(), 100u);
}

TEST_F(DisplayListReplay, EmptyListsAndLocatesOfV8Lists) {
  DesignBuilder b;
  b.EndWord();
  Open(b, "replay_locate.dgn");
  DisplayList& empty = RecordByHand([](DisplayList&) {});
  EXPECT_EQ(empty.Replay(kReplayDraw), 0);
  EXPECT_EQ(empty.Replay(kReplayLocate), -1);
  EXPECT_EQ(Ink(), 0);

  DisplayList& list = RecordByHand([&](DisplayList& l) {
    l.MoveTo(0, 10 * kF);
    l.LineTo(100 * kF, 10 * kF);
    l.MoveTo(10 * kF, 50 * kF);
    l.LineTo(90 * kF, 50 * kF);
  });
  const int32_t second_run = 6;  // opcode 1, 2, two points; then opcode, count
  ASSERT_EQ(list.Items()[second_run], display_op::kRun);
  struct Case {
    int kind;
    int32_t x, y;
    int result;
    int32_t hit;
  } cases[] = {
      {kKindV8_2d, 50, 54, 0, second_run + 2},
      {kKindV8_3d, 50, 46, 0, second_run + 2},
      {kKindV8_2d, 50, 55, -1, -1},
      {kKindV8_2d, 50, 30, -1, -1},
      {kKindDgn2d, 50, 50, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.x << "," << c.y);
    record_->ActiveKind = c.kind;
    list.SetLocatePoint(c.x, c.y);
    ReplayRange range{0, list.Count()};
    EXPECT_EQ(list.Replay(kReplayLocate, &range), c.result);
    EXPECT_EQ(range.hit_index, c.hit);
  }
  EXPECT_EQ(Ink(), 0) << "a locate draws nothing";
  record_->ActiveKind = kKindDgn2d;
}

TEST_F(DisplayListReplay, ARunLongerThanThePointBuffersGrowsThemOrIsLeftOut) {
  DesignBuilder b;
  b.EndWord();
  Open(b, "replay_long.dgn");
  const int32_t points = 3 * kInitialReplayPoints;
  view_->Display = new DisplayList(kInstance);
  DisplayList& list = *view_->Display;
  list.BeginRecording(view_, false);
  list.MoveTo(0, 0);
  for (int32_t k = 1; k < points; ++k) list.LineTo(k * 99 * kF / points, (k % 2) * 2 * kF + 20 * kF);
  // The recording's closing replay is the first to need the room.
  platform::FailNthCall(platform::FaultKind::kAllocate, 1);
  EXPECT_TRUE(list.EndRecording(view_));
  EXPECT_EQ(Ink(), 0) << "the run the buffers cannot hold is left out";
  platform::ClearInjectedFaults();
  list.Replay(kReplayDraw);
  EXPECT_GT(Ink(), 99);
}

}  // namespace
}  // namespace krt

namespace krt {
namespace {

// Every real design drawn directly and through its recording, in a 1024 x 768 window.
class ReplayRealFile : public test::EngineTest {
 protected:
  static constexpr int kW = 1024, kH = 768;
  void SetUp() override {
    test::EngineTest::SetUp();
    surface_ = platform::CreateBitmap(kW, kH, 1, 32);
    dc_ = platform::CreateDeviceContext(surface_, {});
  }
  void TearDown() override {
    platform::DeleteDC(dc_);
    platform::DeleteObject(surface_);
    test::EngineTest::TearDown();
  }
  std::vector<platform::ColorRef> Draw(int instance) {
    platform::PatBlt(dc_, 0, 0, kW, kH, platform::BLACKNESS);
    RequestViewUpdate(instance, kUpdateFullRedraw);
    UpdateView(instance, nullptr);
    RequestViewUpdate(instance, kUpdateNone);
    std::vector<platform::ColorRef> p;
    p.reserve(static_cast<size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) p.push_back(platform::GetPixel(dc_, x, y));
    return p;
  }

  // Where recording and drawing may differ, grown by a pixel: elements whose shortcuts are
  // judged at the recording's scale (smaller than 2 pixels across, or thinner than 2 pixels
  // and of several strokes, as a small text is) and runs that come down to one pixel.
  static std::vector<platform::Rect> Exempt(const DisplayList& list) {
    std::vector<platform::Rect> boxes;
    const std::vector<int32_t>& it = list.Items();
    const double s = list.Transform().matrix[0];
    auto box = [&](double x0, double y0, double x1, double y1, int grow) {
      boxes.push_back({static_cast<int>(x0 * s) - grow, static_cast<int>(y0 * s) - grow,
                       static_cast<int>(x1 * s) + 1 + grow, static_cast<int>(y1 * s) + 1 + grow});
    };
    const int32_t* mark = nullptr;
    int runs = 0, most_points = 0;
    auto close_mark = [&] {
      if (!mark || mark[0] > mark[2]) return;
      const double w = (mark[2] - mark[0]) * s, h = (mark[3] - mark[1]) * s;
      // Drawn directly, a curve of a radius under 2 pixels is the chord from its 0 to its 90
      // degree point, up to 2 pixels from what the recording kept.
      if (w < 2 && h < 2) box(mark[0], mark[1], mark[2], mark[3], 2);
      else if (std::max(w, h) < 4 && most_points > 2) box(mark[0], mark[1], mark[2], mark[3], 1);
      else if (std::min(w, h) < 2 && runs >= 2) box(mark[0], mark[1], mark[2], mark[3], 1);
    };
    std::vector<int32_t> unpacked;
    for (size_t i = 0; i < it.size();) {
      const int32_t op = it[i];
      const bool packed = IsPackedRun(op);
      if (packed || op == display_op::kRun || op == display_op::kFillRun || op == display_op::kPolygon ||
          op == display_op::kFilledPolygon) {
        const int32_t n = it[i + 1];
        const int32_t* xy = &it[i + 2];
        if (packed) {
          unpacked.resize(2 * static_cast<size_t>(n));
          EXPECT_TRUE(UnpackRun(&it[i], unpacked.data()));
          xy = unpacked.data();
        }
        ++runs;
        most_points = std::max(most_points, static_cast<int>(n));
        int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
        for (int32_t k = 0; k < n; ++k) {
          const int32_t x = static_cast<int32_t>(xy[2 * k] * s), y = static_cast<int32_t>(xy[2 * k + 1] * s);
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
        if (n > 0 && x0 == x1 && y0 == y1) boxes.push_back({x0 - 1, y0 - 1, x0 + 2, y0 + 2});
        i += packed ? 5 + static_cast<size_t>(it[i + 2]) : 2 + 2 * static_cast<size_t>(n);
        continue;
      }
      switch (op) {
        case display_op::kDgnMark:
          close_mark();
          mark = &it[i + 2];
          runs = most_points = 0;
          i += 6;
          break;
        case display_op::kDwgMark: i += 11; break;
        case display_op::kPen: i += 4; break;
        case display_op::kNodeMarker: i += 3; break;
        case display_op::kV8Mark: i += 4; break;
        case display_op::kCombineRegions: i += 5; break;
        case display_op::kFillRegion: i += 3; break;
        case display_op::kCreateRegion: i += 3 + 2 * static_cast<size_t>(it[i + 2]); break;
        case display_op::kPolygonOutline: i += 1; break;
        case display_op::kTextChoice: i += 4; break;
        case display_op::kCurve: i += 1 + kCurveOperands; break;
        default: i += 2; break;  // one operand: 4, 5, 6, 10, 13, 38, 39
      }
    }
    close_mark();
    return boxes;
  }

  platform::BitmapHandle surface_;
  platform::DcHandle dc_;
};

TEST_F(ReplayRealFile, EveryDesignDrawnThroughItsRecordingIsTheDirectPicture) {
  KRT_REQUIRE_TESTDATA(dir, "dgn-v7");
  for (const char* name : {"canada", "knot_oob", "out", "samp15", "samp27", "samp4", "samp7",
                           "seed3d_omni", "seed_2d", "seed_3d", "smalltest", "tag", "x"}) {
    SCOPED_TRACE(name);
    std::string why;
    const int instance = OpenDesignForViewing(dir + "/" + name + ".dgn", -1, &why);
    ASSERT_NE(instance, 0) << why;
    FitDesignToWindow(instance, kW, kH);
    InstanceRecord* r = GetInstanceRecord(instance);
    ViewRecord* view = r->Views[r->CurrentView].get();
    view->Dc = dc_;
    r->NoDisplayList = 1;
    const std::vector<platform::ColorRef> direct = Draw(instance);
    r->NoDisplayList = 0;
    const std::vector<platform::ColorRef> recorded = Draw(instance);
    ASSERT_EQ(view->PictureValid, 1);
    const std::vector<platform::ColorRef> replayed = Draw(instance);
    const std::vector<platform::Rect> exempt = Exempt(*view->Display);
    auto exempted = [&](int x, int y) {
      for (const platform::Rect& b : exempt)
        if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) return true;
      return false;
    };
    int differ = 0, exempt_differ = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const size_t at = static_cast<size_t>(y) * kW + x;
        if (direct[at] == recorded[at] && direct[at] == replayed[at]) continue;
        if (exempted(x, y)) {
          ++exempt_differ;
          continue;
        }
        if (++differ <= 5) ADD_FAILURE() << "pixel " << x << "," << y << " direct " << std::hex << direct[at]
                                         << " recorded " << recorded[at] << " replayed " << replayed[at];
      }
    EXPECT_EQ(differ, 0) << exempt_differ << " differing pixels were exempt";
    view->Dc = {};
    CloseAllInstances();
  }
}

// Real designs recorded with their runs packed and plain: the same first paint, and replays
// zoomed in by 4 and then out by 8 about points off the middle; never a longer list.
class CompactListRealFiles : public ReplayRealFile {
 protected:
  void TearDown() override {
    DisplayList::SetCompaction(true);
    ReplayRealFile::TearDown();
  }
  std::vector<platform::ColorRef> Replay(int instance) {
    platform::PatBlt(dc_, 0, 0, kW, kH, platform::BLACKNESS);
    RequestViewUpdate(instance, kUpdateReplay);
    UpdateView(instance, nullptr);
    RequestViewUpdate(instance, kUpdateNone);
    std::vector<platform::ColorRef> p;
    p.reserve(static_cast<size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) p.push_back(platform::GetPixel(dc_, x, y));
    return p;
  }
};

TEST_F(CompactListRealFiles, EveryDesignDrawsTheSamePicturePackedAndPlain) {
  KRT_REQUIRE_TESTDATA(dir, "dgn-v7");
  for (const char* name : {"canada", "out", "samp7", "seed3d_omni", "smalltest"}) {
    SCOPED_TRACE(name);
    std::vector<platform::ColorRef> pictures[2][3];
    int32_t counts[2] = {};
    for (const bool packed : {false, true}) {
      DisplayList::SetCompaction(packed);
      std::string why;
      const int instance = OpenDesignForViewing(dir + "/" + name + ".dgn", -1, &why);
      ASSERT_NE(instance, 0) << why;
      FitDesignToWindow(instance, kW, kH);
      InstanceRecord* r = GetInstanceRecord(instance);
      ViewRecord* view = r->Views[r->CurrentView].get();
      view->Dc = dc_;
      pictures[packed][0] = Draw(instance);
      counts[packed] = view->Display ? view->Display->Count() : 0;
      ZoomAboutPixel(instance, kW / 3.0, kH / 3.0, 4);
      pictures[packed][1] = Replay(instance);
      ZoomAboutPixel(instance, kW * 0.6, kH * 0.7, 1.0 / 8);
      pictures[packed][2] = Replay(instance);
      view->Dc = {};
      CloseAllInstances();
    }
    DisplayList::SetCompaction(true);
    EXPECT_LE(counts[1], counts[0]);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(pictures[1][k] == pictures[0][k]) << "picture " << k;
  }
}

}  // namespace
}  // namespace krt
