// V8 records drawn through the display engine, as its recording sink logs them: symbology and
// its clamping, level symbology, the levels records show as, run breaks, fills, texts, the 3D
// layout in a 2D design, complex shapes, chains, the display-list marks and the handlers that
// have no V8 form yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/element_access.h"
#include "engine/core/locate_pass.h"
#include "engine/core/not_built.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/element_renderer.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_chain.h"
#include "engine/geometry/bspline_renderer.h"
#include "engine/tools/place_line.h"
#include "engine/tools/placement_services.h"
#include "tests/formats/v8_element_fixtures.h"
#include "tests/support/primitive_trace.h"

namespace krt {
namespace {

using test::TracedPrimitive;
using test::V8RecordBuilder;

class V8Display : public test::V8ElementTest {
 protected:
  std::vector<TracedPrimitive> Draw() {
    test::PrimitiveTrace trace;
    record_->AttachedFiles->V8->DrawAll(record_->AttachedFiles);
    return trace.Log();
  }
  // The kinds of the primitives, in order.
  static std::string Kinds(const std::vector<TracedPrimitive>& log) {
    std::string out;
    for (const TracedPrimitive& p : log) out += p.kind;
    return out;
  }
  void Reopen() {
    ReleaseViewPen(kInstance);
    CloseInstance(kInstance);
    record_ = nullptr;
  }
};

TEST_F(V8Display, SymbologyIsClampedAndTakesOnlyTheLevelsOverrides) {
  struct Case {
    int colour, weight, style;
    uint32_t level, overrides;  // of level 2: colour 1, style 2, weight 4
    bool level_symbology;
    int drawn_colour, drawn_weight, drawn_style;
  };
  const Case cases[] = {
      {300, 40, 7, 1, 0, false, 0, 0, 0},  {5, 3, 2, 1, 0, false, 5, 3, 2},
      {-1, -1, -1, 1, 0, false, 0, 0, 0},  {256, 32, 6, 1, 0, false, 0, 0, 6},
      {5, 3, 2, 2, 1, true, 9, 3, 2},      {5, 3, 2, 2, 1, false, 5, 3, 2},
      {5, 3, 2, 2, 7, true, 9, 7, 4},      {5, 3, 2, 2, 2, true, 5, 3, 4},
  };
  for (const Case& c : cases) {
    V8RecordBuilder line = test::GraphicRecord(3, 136, c.level, c.colour, c.weight, c.style);
    line.F64s(104, {10, 10, 90, 10});
    ASSERT_TRUE(OpenRecords({line.Bytes()}, 0, {test::LevelDefinition(2, "Two", c.overrides, 9, 7, 4)}));
    if (c.level_symbology) view_->Flags1 |= view_flag::kLevelSymbology;
    const std::vector<TracedPrimitive> log = Draw();
    const V8File& v8 = *record_->AttachedFiles->V8;
    EXPECT_EQ(v8.LastColour(), c.drawn_colour) << c.colour << " level " << c.level << " " << c.overrides;
    EXPECT_EQ(v8.LastWeight(), c.drawn_weight) << c.weight << " level " << c.level << " " << c.overrides;
    EXPECT_EQ(v8.LastStyle(), c.drawn_style) << c.style << " level " << c.level << " " << c.overrides;
    EXPECT_EQ(record_->CurrentColorIndex, c.drawn_colour) << "the pen takes the colour drawn";
    EXPECT_EQ(record_->CurrentPenStyle, c.drawn_style);
    EXPECT_EQ(log.size(), 1u);
    Reopen();
  }
}

TEST_F(V8Display, EachDrawnRecordIsMarkedWithItsOffsetAndTheLevelItShowsAs) {
  // Level 0 and a level beyond the table (72 slots) show as level 1; level 3 is off in the
  // design's first view and is neither drawn nor marked.
  const std::string view = V8RecordBuilder(98, 268).Variant(1).U32(264, 0).U32(248, 0x80)
      .F64s(40, {1, 0, 0, 0, 1, 0, 0, 0, 1}).F64s(168, {100, 100, 10}).Bytes();
  ASSERT_TRUE(OpenRecords({test::Line2d(10, 10, 20, 10, 0).Bytes(), test::Line2d(10, 20, 20, 20, 1000).Bytes(),
                           test::Line2d(10, 30, 20, 30, 64).Bytes(), test::Line2d(10, 40, 20, 40, 3).Bytes()},
                          0, {test::LevelDefinition(3, "Three"), view}));
  V8File& v8 = *record_->AttachedFiles->V8;
  ASSERT_EQ(v8.SetLevelDisplay(3, 0), 0);
  const std::vector<int32_t> at = Offsets(v8);
  view_->Display = new DisplayList(kInstance);
  view_->Display->BeginRecording(view_, false);
  view_->DisplayListState = 1;
  const std::vector<TracedPrimitive> log = Draw();
  view_->DisplayListState = 2;
  view_->Display->EndRecording(view_);
  std::vector<std::pair<int32_t, int32_t>> marks;
  const DisplayItems& items = view_->Display->Items();
  for (size_t i = 0; i + 3 < items.size(); ++i)
    if (items[i] == display_op::kV8Mark && std::count(at.begin(), at.end(), items[i + 2]))
      marks.emplace_back(items[i + 2], items[i + 3]);
  const std::vector<std::pair<int32_t, int32_t>> expected = {{at[0], 1}, {at[1], 1}, {at[2], 64}};
  EXPECT_EQ(marks, expected);
  EXPECT_EQ(v8.LastLevel(), 64);
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(V8Display, ARunBreakVertexSplitsALineStringIntoTwoPolylines) {
  ASSERT_TRUE(OpenRecords({test::Vertices2d(4, {{10, 10}, {30, 10}, {kV8RunBreak, kV8RunBreak}, {50, 50}, {70, 50}}).Bytes()}));
  const std::vector<TracedPrimitive> log = Draw();
  ASSERT_EQ(Kinds(log), "PP");
  EXPECT_EQ(log[0].points, 2);
  EXPECT_EQ((std::array<int32_t, 4>{log[0].first_x, log[0].first_y, log[0].last_x, log[0].last_y}),
            (std::array<int32_t, 4>{10, 90, 30, 90}));
  EXPECT_EQ((std::array<int32_t, 4>{log[1].first_x, log[1].first_y, log[1].last_x, log[1].last_y}),
            (std::array<int32_t, 4>{50, 50, 70, 50}));
}

TEST_F(V8Display, OnlyAShapeWithAFillLinkageIsFilledAndAColourOutsideTheTableFillsWithColourZero) {
  V8RecordBuilder filled = test::Vertices2d(6, {{10, 10}, {40, 10}, {40, 40}, {10, 10}});
  filled.Raw(test::FillLinkage(5));
  const V8RecordBuilder plain = test::Vertices2d(6, {{50, 10}, {80, 10}, {80, 40}, {50, 10}});
  V8RecordBuilder out_of_range = test::Vertices2d(6, {{10, 50}, {40, 50}, {40, 80}, {10, 50}});
  out_of_range.Raw(test::FillLinkage(300));
  ASSERT_TRUE(OpenRecords({filled.Bytes(), plain.Bytes(), out_of_range.Bytes()}));
  view_->Flags1 |= view_flag::kAreaFill;
  const std::vector<TracedPrimitive> log = Draw();
  std::vector<TracedPrimitive> fills, outlines;
  for (const TracedPrimitive& p : log) (p.kind == 'F' ? fills : outlines).push_back(p);
  ASSERT_EQ(fills.size(), 2u) << Kinds(log) << ": the plain shape draws its outline only";
  EXPECT_EQ(fills[0].first_y, 90);
  EXPECT_EQ(fills[1].first_y, 50);
  // The plain shape's outline has the element's colour 0: the out-of-table fill takes it.
  ASSERT_FALSE(outlines.empty());
  EXPECT_EQ(fills[1].colour, outlines.back().colour);
  EXPECT_NE(fills[0].colour, fills[1].colour);
}

TEST_F(V8Display, TextsArePlacedFromTheirOriginWhateverTheirJustification) {
  std::vector<TracedPrimitive> logs[4];
  const V8RecordBuilder texts[4] = {test::Text2d("AB", 20, 30, 20, 2), test::Text2d("AB", 20, 30, 20, 5),
                                    test::Text2d(std::string("\xFF\xFE\x01\x00", 4) + "AB", 20, 30, 20, 2),
                                    test::Text2d("AB", 20, 30, 20, 2, 1024)};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(OpenRecords({texts[i].Bytes()}));
    logs[i] = Draw();
    Reopen();
  }
  ASSERT_FALSE(logs[0].empty());
  EXPECT_EQ(logs[1], logs[0]) << "justification 5 draws as 2";
  EXPECT_EQ(logs[2], logs[0]) << "the FF FE 01 00 prefix is not drawn";
  EXPECT_EQ(logs[3], logs[0]) << "font 1024 takes font 0";
  EXPECT_EQ(logs[0].front().first_x, 20);

  // One message for the file, not one for each text; a length past the record draws nothing.
  V8RecordBuilder too_long = test::Text2d("AB", 20, 30, 20, 2);
  too_long.U16(110, 40);
  ASSERT_TRUE(OpenRecords({texts[3].Bytes(), texts[3].Bytes(), too_long.Bytes()}));
  host_.Clear();
  EXPECT_EQ(Draw().size(), 2 * logs[0].size());
  Draw();
  std::vector<std::string> fonts;
  for (const std::string& m : host_.Texts("message"))
    if (m.find("1024") != std::string::npos) fonts.push_back(m);
  EXPECT_EQ(fonts, std::vector<std::string>{"Font 1024 is outside 0-255: its texts are drawn in font 0"});
}

TEST_F(V8Display, ThreeDLayoutRecordsOfA2dDesignDropTheirZ) {
  ASSERT_TRUE(OpenRecords({test::Line3d(10, 20, 30, 40, 50, 60).Bytes(), test::Line2d(10, 20, 40, 50).Bytes()}));
  const std::vector<TracedPrimitive> log = Draw();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], log[1]);
  EXPECT_EQ((std::array<int32_t, 4>{log[0].first_x, log[0].first_y, log[0].last_x, log[0].last_y}),
            (std::array<int32_t, 4>{10, 80, 40, 50}));
}

TEST_F(V8Display, AComplexShapeDrawsItsComponentsWhenAllAreThere) {
  auto shape = [](uint32_t count) {
    V8RecordBuilder header = test::GraphicRecord(14, 112);
    header.U16(2, 0x3000).U32(104, count);
    V8RecordBuilder a = test::Line2d(10, 10, 50, 10), b = test::Line2d(50, 10, 10, 50);
    return std::vector<std::string>{header.Bytes(), test::Component(a).Bytes(), test::Component(b).Bytes()};
  };
  ASSERT_TRUE(OpenRecords(shape(2)));
  std::vector<TracedPrimitive> log = Draw();
  // The collected outline, then each component as a record of its own.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].kind, 'P');
  EXPECT_EQ(log[0].points, 3) << "the components' shared end is one pixel";
  EXPECT_EQ(log.size(), 3u);
  Reopen();
  ASSERT_TRUE(OpenRecords(shape(3)));
  log = Draw();
  EXPECT_EQ(log.size(), 2u) << "a count past the buffer's records collects nothing";
}

TEST_F(V8Display, AChainOfRecordsDrawsThroughItsV8File) {
  ASSERT_TRUE(OpenRecords({}));
  const std::string bytes = test::Line2d(10, 10, 90, 90).Bytes();
  ElementChain chain;
  chain.Buffer.Capacity = static_cast<int32_t>(bytes.size() + 2);
  chain.Buffer.Bytes = std::make_unique<uint8_t[]>(bytes.size() + 2);
  std::memcpy(chain.Buffer.Bytes.get() + 2, bytes.data(), bytes.size());
  chain.Count = 1;
  chain.V8 = record_->AttachedFiles->V8;
  SetChainFileKind(chain, kKindV8_2d);
  DisplayParams params;
  test::PrimitiveTrace trace;
  EXPECT_EQ(chain.V8->DrawChain(&chain, &params), -3);
  DrawElementInCurrentView(kInstance, &chain, &params);
  ASSERT_EQ(trace.Log().size(), 2u);
  EXPECT_EQ(trace.Log()[0], trace.Log()[1]);
  EXPECT_EQ(trace.Log()[0].first_x, 10);
}

TEST_F(V8Display, HandledRecordsThatHoldNothingToDrawDrawNothingAndSayNothing) {
  const std::vector<std::string> records = {
      test::GraphicRecord(35, 304).Bytes(), test::GraphicRecord(36, 296).Bytes(),
      test::GraphicRecord(37, 324).Bytes(), test::GraphicRecord(36, 296).Bytes(),
      test::GraphicRecord(33, 400).Bytes()};
  ASSERT_TRUE(OpenRecords(records));
  ClearNotBuilt();
  for (int drawing = 0; drawing < 2; ++drawing) {
    host_.Clear();
    EXPECT_TRUE(Draw().empty());
    // The instance names no definition, the multi-lines hold no point and the tag an empty
    // value: nothing is drawn, and nothing has to be said of it.
    EXPECT_TRUE(host_.Texts("message").empty()) << host_.Texts("message").front();
    EXPECT_TRUE(NotBuiltService().empty()) << "the member that drew is not failed for it";
  }
  Reopen();
  // A 3D design's tag is not drawn: it does not reach its handler.
  ASSERT_TRUE(OpenRecords({test::GraphicRecord(37, 324).Bytes()}, 1));
  host_.Clear();
  EXPECT_TRUE(Draw().empty());
  EXPECT_TRUE(host_.Texts("message").empty());
}

// B-spline records: a header (curve 27, surface 24) and the components after it. The renderer
// is handed a knot or weight record from byte 32 on and reads its values there as it reads an
// older-format element's, longs of 2^31 - 1 from the element's word 18: from byte 68 on.
V8RecordBuilder BsplineValues(uint16_t type, const std::vector<double>& values) {
  V8RecordBuilder b = test::GraphicRecord(type, std::max<size_t>(kV8RecordHeader, 68 + 4 * values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(std::lround(values[i] * 2147483647.0)));
    b.U16(68 + 4 * i, static_cast<uint16_t>(v >> 16)).U16(70 + 4 * i, static_cast<uint16_t>(v & 0xFFFF));
  }
  return b;
}

V8RecordBuilder CurveHeader(uint32_t poles, uint32_t knots, uint32_t order, bool rational) {
  V8RecordBuilder b = test::GraphicRecord(27, 120);
  return b.U32(108, (order - 2) | (rational ? 0x80 : 0)).U32(112, poles).U32(116, knots);
}

// The start of each chord drawn, in pixels.
std::vector<std::pair<int, int>> ChordStarts(const std::vector<TracedPrimitive>& log) {
  std::vector<std::pair<int, int>> out;
  for (const TracedPrimitive& p : log)
    if (p.kind == 'S') out.emplace_back(p.first_x, p.first_y);
  return out;
}

TEST_F(V8Display, ACurvesKnotsAndWeightsShapeItsChords) {
  // Order 2 through (10, 10), (60, 10), (60, 60): the interior knot says how much of the
  // parameter the first leg takes, so the 41st chord starts on the second leg for knot 0.25.
  const std::string poles = test::Vertices2d(21, {{10, 10}, {60, 10}, {60, 60}}).Bytes();
  ASSERT_TRUE(OpenRecords({CurveHeader(3, 1, 2, false).Bytes(), BsplineValues(26, {0.25}).Bytes(), poles}));
  std::vector<std::pair<int, int>> chords = ChordStarts(Draw());
  ASSERT_EQ(chords.size(), 80u);
  EXPECT_EQ(chords[0], std::make_pair(10, 90));
  // Pixels are whole: a point lands within a pixel of where it lies.
  EXPECT_NEAR(chords[20].first, 60, 1) << "u 0.25 is the knot, the corner";
  EXPECT_NEAR(chords[20].second, 90, 1);
  EXPECT_NEAR(chords[40].first, 60, 1);
  EXPECT_NEAR(chords[40].second, 100 - (10 + 50 * 0.25 / 0.75), 1);
  Reopen();

  // Order 3 with the middle weight cos 45: a quarter of the circle of radius 50 about (10, 60).
  const std::string weights = BsplineValues(28, {1, std::sqrt(0.5), 1}).Bytes();
  for (bool weighted : {true, false}) {
    std::vector<std::string> records = {CurveHeader(3, 0, 3, weighted).Bytes(), poles};
    if (weighted) records.push_back(weights);
    ASSERT_TRUE(OpenRecords(records));
    chords = ChordStarts(Draw());
    ASSERT_EQ(chords.size(), 80u);
    double worst = 0;
    for (const auto& [x, y] : chords) worst = std::max(worst, std::fabs(std::hypot(x - 10.0, (100 - y) - 60.0) - 50));
    if (weighted) {
      EXPECT_LT(worst, 1.5) << "every chord starts on the circle";
    } else {
      EXPECT_GT(worst, 2.0) << "without weights the curve is a parabola inside the circle";
    }
    Reopen();
  }
}

TEST_F(V8Display, A3dSurfaceDrawsItsMeshTrimmedByItsBoundaryAndA2dOneNothing) {
  // Bilinear over (10, 10)-(90, 90) at z 5, two pole rows of two; the boundary keeps the
  // triangle s + t < 1 of the trimming space.
  auto surface = [](uint32_t boundaries) {
    V8RecordBuilder header = test::GraphicRecord(24, 144);
    header.U32(108, 0).U32(112, 2).U32(116, 0).U32(120, 4).U32(124, 0).U32(128, 2).U32(132, 0);
    header.U32(136, 4).U32(140, boundaries);
    V8RecordBuilder low = test::GraphicRecord(21, 112 + 48), high = test::GraphicRecord(21, 112 + 48);
    low.U32(104, 2).F64s(112, {10, 10, 5, 90, 10, 5});
    high.U32(104, 2).F64s(112, {10, 90, 5, 90, 90, 5});
    V8RecordBuilder boundary = test::GraphicRecord(25, 40 + 4 * 16);
    boundary.U32(32, 1).U32(36, 4).F64s(40, {0, 0, 1, 0, 0, 1, 0, 0});
    std::vector<std::string> records = {header.Bytes()};
    if (boundaries) records.push_back(boundary.Bytes());
    records.push_back(low.Bytes());
    records.push_back(high.Bytes());
    return records;
  };
  for (uint32_t boundaries : {0u, 1u}) {
    ASSERT_TRUE(OpenRecords(surface(boundaries), 1));
    const std::vector<TracedPrimitive> log = Draw();
    const BsplineRenderer* renderer = record_->Settings->Bsplines.get();
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->MeshesDrawn(), 1) << boundaries;
    EXPECT_FALSE(log.empty());
    int rows = 0, cols = 0;
    const std::vector<BsplineMeshSample>& mesh = renderer->LastMesh(&rows, &cols);
    ASSERT_GT(rows * cols, 4);
    int outside = 0;
    for (int i = 0; i < rows * cols; ++i) {
      const BsplineMeshSample& m = mesh[static_cast<size_t>(i)];
      EXPECT_NEAR(m.point.z, 5, 1e-9);
      const double st = (m.point.x - 10) / 80 + (m.point.y - 10) / 80;
      const bool marked = m.mark == kBsplineOutsideMark;
      outside += marked;
      if (!boundaries) EXPECT_FALSE(marked);
      if (boundaries && st < 0.9) EXPECT_FALSE(marked) << m.point.x << " " << m.point.y;
      if (boundaries && st > 1.1) EXPECT_TRUE(marked) << m.point.x << " " << m.point.y;
    }
    if (boundaries) EXPECT_GT(outside, 0);
    Reopen();
  }
  // A 2D design draws no surface and makes no renderer for one.
  ASSERT_TRUE(OpenRecords(surface(0)));
  EXPECT_TRUE(Draw().empty());
  EXPECT_FALSE(record_->Settings->Bsplines);
}

TEST_F(V8Display, TheSampleDrawsItsGeometryInItsSavedView) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v8/test_dgnv8.dgn");
  ASSERT_TRUE(OpenDesign(path));
  // Design (-30000, -30000)-(70000, 70000) on the 100 x 100 canvas.
  view_->WindowArea[0] = view_->WindowArea[1] = -30000;
  view_->WindowArea[3] = view_->WindowArea[4] = 70000;
  view_->XScale = view_->YScale = 0.001;
  const std::vector<TracedPrimitive> log = Draw();
  const std::string kinds = Kinds(log);
  // The 17 lines and the two B-spline curves' 80 chords each draw as segments; the curves,
  // arcs, ellipses, shapes and texts as polylines.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'S'), 17 + 2 * 80) << kinds;
  EXPECT_GT(std::count(kinds.begin(), kinds.end(), 'P'), 20) << kinds;
  // The circle of radius 10,000 about (0, 10000) reaches from pixel x 20 to 40.
  int low = 100, high = 0;
  for (const TracedPrimitive& p : log)
    if (p.kind == 'P') low = std::min({low, p.first_x, p.last_x}), high = std::max({high, p.first_x, p.last_x});
  EXPECT_LE(low, 20);
  EXPECT_GE(high, 40);
}

// A design without saved views, as a user paints it: fitted, drawn into the view's display
// list, repainted from it and clicked.
class V8PaintedDesign : public test::V8ElementTest {
 protected:
  void TearDown() override {
    if (record_) FreeBackBuffer(kInstance);
    V8ElementTest::TearDown();
  }
  void Paint(int request) {
    canvas_.Clear();
    RequestViewUpdate(kInstance, request);
    PaintView(kInstance, canvas_.dc(), platform::Rect{0, 0, test::Canvas::kSize, test::Canvas::kSize}, nullptr);
  }
  void OpenAndPaint(const std::vector<std::string>& records, int mode = kFileModeReadOnly) {
    ASSERT_TRUE(OpenRecords(records, 0, {}, mode));
    record_->NoDisplayList = 0;
    record_->BackgroundColor = platform::RgbColor(255, 255, 255);
    view_->PixelRect[2] = view_->PixelRect[3] = test::Canvas::kSize;
    double range[6];
    ComputeFileExtents(kInstance, 0, range, 0, nullptr);
    FitViewToRange(kInstance, range);
    Paint(kUpdateFullRedraw);
    ASSERT_TRUE(view_->Display);
    ASSERT_EQ(view_->Display->MarkCount(), static_cast<int>(records.size()));
  }
};

TEST_F(V8PaintedDesign, AClickOnADrawnRecordMakesItTheCurrentElement) {
  // The fit puts (10, 10)-(90, 90) on the whole canvas: the second line lies on row 50.
  OpenAndPaint({test::Line2d(10, 10, 90, 10).Bytes(), test::Line2d(10, 50, 90, 50, 7).Bytes(),
                [] {
                  V8RecordBuilder arc = test::Arc2d(0, 90, 20, 20, 60, 70);
                  return test::Range(arc, 60, 70, 80, 90).Bytes();
                }()});
  V8File& v8 = *record_->AttachedFiles->V8;
  const std::vector<int32_t> at = Offsets(v8);
  SetAllLocateTypes(kInstance, kLocateInMaster);
  ASSERT_EQ(LocateNearestElement(kInstance, 1, 50, 52, 0), kLocateFound);
  EXPECT_EQ(v8.FoundRecord(), at[1]);
  CurrentElement* current = FileCurrentElement(record_);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->Attributes().Type, 3);
  EXPECT_EQ(current->Attributes().Level, 7);

  // Far from every record nothing is found and the current element stays.
  EXPECT_EQ(LocateNearestElement(kInstance, 1, 20, 80, 0), kLocateEnded);
  EXPECT_EQ(v8.FoundRecord(), at[1]);
}

TEST_F(V8PaintedDesign, ARepaintFromTheListShowsWhatTheDrawingShowed) {
  OpenAndPaint({test::Line2d(10, 10, 90, 10).Bytes(), test::Vertices2d(4, {{10, 50}, {50, 90}, {90, 50}}).Bytes()});
  const auto drawn = canvas_.Inked();
  ASSERT_GT(drawn.size(), 150u);
  Paint(kUpdateReplay);
  EXPECT_EQ(canvas_.Inked(), drawn);
}

TEST_F(V8PaintedDesign, APlacedElementIsKeptForRedrawsAndLocatesButNeverWritten) {
  OpenAndPaint({test::Line2d(10, 10, 90, 10).Bytes(), test::Line2d(10, 90, 90, 90).Bytes()}, kFileModeReadWrite);
  V8File& v8 = *record_->AttachedFiles->V8;
  const size_t own = v8.Graphics().Used;
  SetAllLocateTypes(kInstance, kLocateInMaster);
  EXPECT_EQ(LocateNearestElement(kInstance, 1, 50, 52, 0), kLocateEnded) << "nothing lies on row 50 yet";

  view_->Dc = canvas_.dc();
  ASSERT_EQ(PlaceLineByPoints(kInstance, {10, 50, 0}, {90, 50, 0}), 0);
  const std::vector<int32_t> at = Offsets(v8);
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(static_cast<size_t>(at[2]), own);
  double range[6];
  ASSERT_TRUE(v8.MeasureRecords(range));
  EXPECT_EQ(range[1], 10);
  EXPECT_EQ(range[4], 90);

  // A full redraw walks the kept record with the file's own, and a click still finds it.
  Paint(kUpdateFullRedraw);
  EXPECT_EQ(MarkedOffsets(*view_->Display), at);
  EXPECT_TRUE(canvas_.IsInked(50, 50)) << "the placed line is drawn again";
  ASSERT_EQ(LocateNearestElement(kInstance, 1, 50, 52, 0), kLocateFound);
  EXPECT_EQ(v8.FoundRecord(), at[2]);
  CurrentElement* current = FileCurrentElement(record_);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->Attributes().Type, 3);

  FreeBackBuffer(kInstance);
  ReleaseViewPen(kInstance);
  CloseInstance(kInstance);
  record_ = nullptr;
  EXPECT_EQ(test::ReadWholeFile(design_path_), design_bytes_) << "the V8 file changed";
}

}  // namespace
}  // namespace krt
