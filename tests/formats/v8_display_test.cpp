// V8 records drawn through the display engine, as its recording sink logs them: symbology and
// its clamping, level symbology, the levels records show as, run breaks, fills, texts, the 3D
// layout in a 2D design, complex shapes, chains, the display-list marks and the handlers that
// have no V8 form yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/not_built.h"
#include "engine/display/display_list.h"
#include "engine/display/element_renderer.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_chain.h"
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

TEST_F(V8Display, OnlyAShapeWithAFillLinkageIsFilled) {
  V8RecordBuilder filled = test::Vertices2d(6, {{10, 10}, {40, 10}, {40, 40}, {10, 10}});
  filled.Raw(test::FillLinkage(5));
  V8RecordBuilder out_of_range = test::Vertices2d(6, {{10, 50}, {40, 50}, {40, 80}, {10, 50}});
  out_of_range.Raw(test::FillLinkage(300));
  const V8RecordBuilder plain = test::Vertices2d(6, {{50, 10}, {80, 10}, {80, 40}, {50, 10}});
  ASSERT_TRUE(OpenRecords({filled.Bytes(), plain.Bytes(), out_of_range.Bytes()}));
  view_->Flags1 |= view_flag::kAreaFill;
  const std::vector<TracedPrimitive> log = Draw();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].kind, 'F');
  const std::string kinds = Kinds(log);
  EXPECT_EQ(kinds.substr(kinds.size() - 2), "PP") << kinds << ": the shapes after it draw their outlines only";
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'F'), 1) << kinds;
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

TEST_F(V8Display, HandlersWithoutAV8FormDrawNothingAndSaySoOncePerDrawing) {
  const std::vector<std::string> records = {
      test::GraphicRecord(35, 304).Bytes(), test::GraphicRecord(36, 296).Bytes(),
      test::GraphicRecord(37, 324).Bytes(), test::GraphicRecord(36, 296).Bytes(),
      test::GraphicRecord(33, 400).Bytes()};
  ASSERT_TRUE(OpenRecords(records));
  ClearNotBuilt();
  for (int drawing = 0; drawing < 2; ++drawing) {
    host_.Clear();
    EXPECT_TRUE(Draw().empty());
    // The tag's record holds an empty value: its handler draws nothing and has nothing to say.
    const std::vector<std::string> expected = {"SharedCellElement::LoadInstanceFromMemory is not built yet",
                                               "V8 multi-line record is not built yet"};
    EXPECT_EQ(host_.Texts("message"), expected);
    EXPECT_TRUE(NotBuiltService().empty()) << "the member that drew is not failed for it";
  }
  Reopen();
  // A 3D design's tag is not drawn: it does not reach its handler.
  ASSERT_TRUE(OpenRecords({test::GraphicRecord(37, 324).Bytes()}, 1));
  host_.Clear();
  EXPECT_TRUE(Draw().empty());
  EXPECT_TRUE(host_.Texts("message").empty());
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

}  // namespace
}  // namespace krt
