// The placement members, driven by name on a writable copy of a design: what each writes is read
// back from the file, and what it reports comes through the control's events.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "engine/display/redraw.h"
#include "platform/automation/converters.h"
#include "tests/control_core/control_fixture.h"
#include "tests/control_core/design_elements.h"
#include "tests/support/design_builder.h"
#include "tests/support/test_files.h"

namespace krt::control {
namespace {

using platform::SafeArray;
using platform::Variant;

// n plane points (i * 10, (i % 7) * 10).
std::vector<double> Zigzag(int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.insert(v.end(), {i * 10.0, (i % 7) * 10.0});
  return v;
}

// The vertices of a 2D line string, shape or curve.
std::vector<std::pair<int32_t, int32_t>> Vertices(const FileElement& e) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int i = 0; i < e.words[18]; ++i) out.emplace_back(e.Long(19 + 4 * i), e.Long(21 + 4 * i));
  return out;
}

class PlacementMembers : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    site_.roots = {test::ScratchDir()};
    test::DesignBuilder b;
    b.Line2d(-5000, -5000, -4000, -4000);
    b.EndWord();
    path_ = b.WriteTo("placement.dgn");
    c_ = Embed(200, 100);
    Open(c_, path_, kVerbOpenForWrite);
    ASSERT_TRUE(IsOpen(c_));
    before_ = ReadDesign(path_);
  }

  int32_t Call(const std::string& name, std::vector<Variant> args) {
    const platform::InvokeResult r = Get(c_, name, std::move(args));
    EXPECT_EQ(r.hr, platform::S_OK) << name;
    return r.value.i4().value_or(-9999);
  }
  // The elements written since the design was opened.
  std::vector<FileElement> Written() {
    const DesignContents now = ReadDesign(path_);
    return {now.elements.begin() + static_cast<long>(before_.elements.size()), now.elements.end()};
  }
  // The commands reported done, but for the redraws' own "update complete".
  std::vector<int32_t> CompletionCodes() {
    platform::PumpMessages();
    std::vector<int32_t> codes;
    for (const FiredEvent& e : EventsOf(c_, kKrtCommandDone))
      if (e.number != kUpdateCompleteCode) codes.push_back(e.number.value_or(0));
    return codes;
  }

  std::string path_;
  KrtcustomCtrl* c_ = nullptr;
  DesignContents before_;
};

TEST_F(PlacementMembers, ALineTakesTheActiveLevelAndColourAndIsDrawn) {
  Put(c_, "ActiveLevel", Variant::I4(5));
  Put(c_, "ActiveColor", Variant::I4(3));
  Get(c_, "WindowAreaByUors", {Values({0, 0, 1000, 1000})});
  const std::vector<platform::ColorRef> shown = Pixels(c_, 200, 100);
  EventsOf(c_).clear();
  ASSERT_EQ(Call("PlaceLineByUors", {Values({0, 0, 1000, 1000})}), 0);
  const std::vector<FileElement> written = Written();
  ASSERT_EQ(written.size(), 1u);
  const FileElement& line = written[0];
  EXPECT_EQ(line.type(), 3);
  EXPECT_EQ(line.level(), 5);
  EXPECT_EQ(line.words[17] >> 8, 3);
  EXPECT_EQ(std::vector<int32_t>({line.Long(18), line.Long(20), line.Long(22), line.Long(24)}),
            std::vector<int32_t>({0, 0, 1000, 1000}));
  // The line shows across the window's middle, all in one colour that was not there before.
  const std::vector<platform::ColorRef> drawn = Pixels(c_, 200, 100);
  int changed = 0;
  platform::ColorRef ink = 0;
  for (size_t i = 0; i < drawn.size(); ++i) {
    if (drawn[i] == shown[i]) continue;
    if (changed++ == 0) ink = drawn[i];
    EXPECT_EQ(drawn[i], ink);
  }
  EXPECT_GE(changed, 90);
  EXPECT_TRUE(CompletionCodes().empty());
}

TEST_F(PlacementMembers, AllThreeDTakesThreeValuesAPointInAPlaneDesign) {
  Put(c_, "All3D", Variant::Bool(true));
  ASSERT_EQ(Call("PlaceLineByUors", {Values({100, 200, 7, 300, 400, 9})}), 0);
  const std::vector<FileElement> written = Written();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(std::vector<int32_t>({written[0].Long(18), written[0].Long(20), written[0].Long(22), written[0].Long(24)}),
            std::vector<int32_t>({100, 200, 300, 400}));
}

TEST_F(PlacementMembers, ATextOfPointsIsReadAsTheFilesPoints) {
  ASSERT_EQ(Call("PlaceLineByUors", {Variant::Str("10, 20, 30, 40")}), 0);
  const std::vector<FileElement> written = Written();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].Long(22), 30);
  // Too few numbers for two points: nothing is placed.
  EXPECT_EQ(Call("PlaceLineByUors", {Variant::Str("10, 20, 30")}), platform::kConvertArrayTooSmall);
  EXPECT_EQ(Written().size(), 1u);
}

TEST_F(PlacementMembers, ALongLineStringBecomesStringsThatShareTheirEnds) {
  const std::vector<double> points = Zigzag(150);
  ASSERT_EQ(Call("PlaceLineStringByUors", {Values(points), Variant::I4(150)}), 0);
  const std::vector<FileElement> written = Written();
  ASSERT_EQ(written.size(), 2u);
  const auto first = Vertices(written[0]), second = Vertices(written[1]);
  ASSERT_EQ(first.size(), 101u);
  ASSERT_EQ(second.size(), 50u);
  EXPECT_EQ(written[0].type(), 4);
  EXPECT_EQ(second.front(), first.back());
  EXPECT_EQ(second.back(), std::make_pair(1490, (149 % 7) * 10));
}

TEST_F(PlacementMembers, AMultiShapeInADesignGoesThroughItsFirstHundredPoints) {
  std::vector<double> points = Zigzag(150);
  ASSERT_EQ(Call("PlaceMultiShapeByUors", {Values(points), Variant::I4(150)}), 0);
  const std::vector<FileElement> written = Written();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].type(), 6);
  const auto v = Vertices(written[0]);
  ASSERT_EQ(v.size(), 101u);
  EXPECT_EQ(v[99], std::make_pair(990, (99 % 7) * 10));
  EXPECT_EQ(v[100], v[0]);
}

TEST_F(PlacementMembers, AComplexShapeMustCloseAndIsMadeOfLineStrings) {
  std::vector<double> open = Zigzag(250);
  EXPECT_EQ(Call("PlaceComplexShapeByUors", {Values(open), Variant::I4(250)}), -43);
  EXPECT_TRUE(Written().empty());
  open.insert(open.end(), {0, 0});
  ASSERT_EQ(Call("PlaceComplexShapeByUors", {Values(open), Variant::I4(251)}), 0);
  const std::vector<FileElement> written = Written();
  ASSERT_GE(written.size(), 4u);
  EXPECT_EQ(written[0].type(), 14);
  size_t vertices = 0;
  for (size_t i = 1; i < written.size(); ++i) {
    EXPECT_EQ(written[i].type(), 4);
    EXPECT_TRUE(written[i].component());
    EXPECT_LE(written[i].words[18], 101);
    vertices += written[i].words[18];
  }
  // Consecutive components share a vertex.
  EXPECT_EQ(vertices, 251 + written.size() - 2);
  ASSERT_EQ(Call("PlaceComplexStringByUors", {Values(Zigzag(5)), Variant::I4(5)}), 0);
  EXPECT_EQ(Written()[written.size()].type(), 12);
}

TEST_F(PlacementMembers, CirclesAndEllipsesReportCompletionAndTheOthersDoNot) {
  struct Case {
    const char* member;
    std::vector<Variant> args;
    int type;
    std::vector<int32_t> codes;
  };
  const Case cases[] = {
      {"PlaceCircleByUors", {Values({0, 0, 500, 0})}, 15, {13}},
      // The plane builder takes the first two points as the ends of the primary axis.
      {"PlaceEllipseByUors", {Values({-800, 0, 800, 0, 0, 300})}, 15, {15}},
      {"PlaceArcByUors", {Values({0, 0, 500, 500, 1000, 0})}, 16, {}},
      {"PlaceBlockShapeByUors", {Values({0, 0, 400, 300})}, 6, {}},
      {"PlaceCurveByUors", {Values(Zigzag(6)), Variant::I4(6)}, 11, {}},
      {"PlaceTextByUors", {Values({50, 60}), Variant::Str("abc")}, 17, {}},
  };
  for (const Case& c : cases) {
    EventsOf(c_).clear();
    const size_t before = Written().size();
    ASSERT_EQ(Call(c.member, c.args), 0) << c.member;
    const std::vector<FileElement> written = Written();
    ASSERT_GT(written.size(), before) << c.member;
    EXPECT_EQ(written[before].type(), c.type) << c.member;
    EXPECT_EQ(CompletionCodes(), c.codes) << c.member;
  }
}

TEST_F(PlacementMembers, ATextNodeHoldsOneTextALine) {
  ASSERT_EQ(Call("PlaceTextNodeByUors", {Values({100, 100}), Variant::Str("a\nb")}), 0);
  const std::vector<FileElement> written = Written();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0].type(), 7);
  for (int i : {1, 2}) {
    EXPECT_EQ(written[i].type(), 17);
    EXPECT_TRUE(written[i].component());
  }
}

// A coordinate the design's 32 bits cannot hold is an argument the member cannot take.
TEST_F(PlacementMembers, PointsOffTheDesignPlaneAreRefusedAsInvalidArguments) {
  EXPECT_EQ(Call("PlaceLineByUors", {Values({0, 0, 1e308, 1000})}), platform::kConvertNotHandled);
  EXPECT_EQ(Call("PlaceLineByUors", {Variant::Str("0, 0, 3000000000, 5")}), platform::kConvertNotHandled);
  EXPECT_EQ(Call("PlaceLineStringByUors", {Values({0, 0, 10, 10, -2147483648.0, 0}), Variant::I4(3)}),
            platform::kConvertNotHandled);
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(Call("PlaceLineByUors", {Values({0, 0, 2147483647.0, -2147483647.0})}), 0);
  EXPECT_EQ(Written().size(), 1u);
}

TEST_F(PlacementMembers, CountsAboveTheConversionArrayAreRefusedBeforeAnythingIsPlaced) {
  const struct {
    const char* member;
    int count;
  } cases[] = {{"PlaceLineStringByUors", 8001}, {"PlaceComplexStringByUors", 8001},
               {"PlaceComplexShapeByUors", 8001}, {"PlaceMultiShapeByUors", 601},
               {"PlaceCurveByUors", 201},
               // Within the limit, but more points than the array holds.
               {"PlaceLineStringByUors", 20}};
  for (const auto& c : cases)
    EXPECT_EQ(Call(c.member, {Values(Zigzag(10)), Variant::I4(c.count)}), platform::kConvertArrayTooSmall)
        << c.member << " " << c.count;
  EXPECT_TRUE(Written().empty());
}

TEST_F(PlacementMembers, WithoutAFileEveryMemberAnswersMinusEleven) {
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  EXPECT_EQ(Call("PlaceLineByUors", {Values({0, 0, 1, 1})}), kNoFileOpen);
  EXPECT_EQ(Call("PlaceLineStringByUors", {Values({0, 0, 1, 1}), Variant::I4(2)}), kNoFileOpen);
  EXPECT_TRUE(Get(c_, "WindowAreaByUors", {Values({0, 0, 1, 1})}).value.is_empty());
}

TEST_F(PlacementMembers, AReadOnlyDesignRefusesEveryPlacement) {
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  Open(c_, path_, kVerbOpen);
  ASSERT_TRUE(IsOpen(c_));
  EventsOf(c_).clear();
  const struct {
    const char* member;
    std::vector<Variant> args;
  } cases[] = {
      {"PlaceLineByUors", {Values({0, 0, 1, 1})}},
      {"PlaceLineStringByUors", {Values(Zigzag(3)), Variant::I4(3)}},
      {"PlaceBlockShapeByUors", {Values({0, 0, 1, 1})}},
      {"PlaceMultiShapeByUors", {Values(Zigzag(4)), Variant::I4(4)}},
      {"PlaceArcByUors", {Values({0, 0, 5, 5, 10, 0})}},
      {"PlaceCircleByUors", {Values({0, 0, 5, 0})}},
      {"PlaceEllipseByUors", {Values({0, 0, 8, 0, 0, 3})}},
      {"PlaceTextByUors", {Values({0, 0}), Variant::Str("t")}},
      {"PlaceTextNodeByUors", {Values({0, 0}), Variant::Str("t\nu")}},
      {"PlaceComplexStringByUors", {Values(Zigzag(3)), Variant::I4(3)}},
      {"PlaceComplexShapeByUors", {Values({0, 0, 5, 0, 5, 5, 0, 0}), Variant::I4(4)}},
      {"PlaceCurveByUors", {Values(Zigzag(5)), Variant::I4(5)}},
      {"PlaceCellByUors", {Values({0, 0})}},
      {"PlacePointCellByUors", {Values({0, 0})}},
  };
  for (const auto& c : cases) EXPECT_EQ(Call(c.member, c.args), -32) << c.member;
  EXPECT_TRUE(Written().empty());
  platform::PumpMessages();
  const std::vector<FiredEvent> messages = EventsOf(c_, kKrtMessage);
  ASSERT_EQ(messages.size(), std::size(cases));
  for (const FiredEvent& m : messages) EXPECT_EQ(m.text, "Redlining disabled in this file");
  EXPECT_TRUE(CompletionCodes().empty());
}

TEST_F(PlacementMembers, TheCellPlacementsWithoutALibraryWriteNothing) {
  for (const char* member : {"PlaceCellByUors", "PlacePointCellByUors"}) {
    EventsOf(c_).clear();
    EXPECT_EQ(Call(member, {Values({0, 0})}), -32) << member;
    platform::PumpMessages();
    const std::vector<FiredEvent> errors = EventsOf(c_, kKrtError);
    ASSERT_FALSE(errors.empty()) << member;
    EXPECT_EQ(errors.back().text, "No Cell Library Attached");
  }
  EXPECT_TRUE(Written().empty());
}

TEST_F(PlacementMembers, WindowAreaShowsTheBoxCentredAndWidenedToTheWindow) {
  Get(c_, "WindowAreaByUors", {Values({0, 0, 1000, 1000})});
  double range[6];
  for (int i = 0; i < 6; ++i) range[i] = Get(c_, "ViewGetRange", {Variant::I4(i)}).value.r8().value_or(-1);
  EXPECT_LE(range[0], 0);
  EXPECT_LE(range[1], 0);
  EXPECT_GE(range[3], 1000);
  EXPECT_GE(range[4], 1000);
  EXPECT_NEAR((range[0] + range[3]) / 2, 500, 1);
  EXPECT_NEAR((range[1] + range[4]) / 2, 500, 1);
  // The window is twice as wide as high.
  EXPECT_NEAR((range[3] - range[0]) / (range[4] - range[1]), 2.0, 0.05);
}

}  // namespace
}  // namespace krt::control
