/*
 * Drives the line tool through its handler slots with simulated clicks, motions and resets, then
 * reads the new element back from the design by word position. Each new line is expected at
 * kSmallTestEnd, the word where the shared design's own elements stop, so a second one is found by
 * adding the length of the first. The tests cover single and chained placing, reset, snapping and
 * placing by given points, which must not disturb a waiting tool. The rest checks how points and
 * web links are parsed from text and how a text's link is followed.
 */
#include "engine/tools/place_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/stream_store.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/tools/data_points.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_state.h"
#include "engine/core/design_writer.h"
#include "engine/core/engine_host.h"
#include "engine/elements/current_element.h"
#include "engine/elements/text_builders.h"
#include "tests/support/package_writer.h"
#include "tests/support/canvas.h"
#include "tests/tools/placement_fixture.h"

namespace krt {
namespace {

using test::Canvas;
using test::kSmallTestEnd;

// Joins two 16-bit words into a signed coordinate, high word first: 0x0001 and 0x86A0 give 100000.
// The shift is done unsigned so that a high word with its top bit set gives a negative value
// without overflowing. In a line, words 18 and 20 hold the start x and y, 22 and 24 the end x and
// y.
int32_t LongAt(const uint16_t* e, int word) {
  return static_cast<int32_t>((uint32_t{e[word]} << 16) | e[word + 1]);
}

class PlaceLine : public test::PlacementTest {};

TEST_F(PlaceLine, TheRoadOfTwoClicks) {
  if (!OpenViews("road.dgn")) GTEST_SKIP() << "shared test data absent";
  Engine().tools.PlaceRepeatMode = 0;
  ASSERT_EQ(StartPlaceLine(event_), 0);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Place Line"});
  EXPECT_EQ(host_.Texts("prompt").back(), "Give First Data Point");
  EXPECT_EQ(Record()->Pending.Kind, 2);
  EXPECT_EQ(Record()->Pending.Id, 32808);
  EXPECT_EQ(Record()->Pending.Mode, 0);
  EXPECT_EQ(Record()->ToolCursor, kCursorPlacement);

  Click(20, 20);
  EXPECT_EQ(host_.Texts("prompt").back(), "Give End Point");
  EXPECT_EQ(Slots().Restart, &PlaceLineDynamics);
  EXPECT_EQ(Slots().DataPoint, &PlaceLineEndPoint);
  EXPECT_EQ(Record()->ToolCursor, kCursorDynamics);

  // Taken after the first click and before any motion, so that hiding the rubber band has to bring
  // back exactly this picture. Two motions follow, so a trace left by the first band would show up
  // as well.
  const std::vector<test::Pixel> window_before = windows_[0].Inked();
  const std::vector<test::Pixel> back_before = backs_[0].Inked();
  Move(60, 20);
  Move(80, 40);
  EXPECT_FALSE(windows_[0].Inked() == window_before) << "the rubber band shows";
  EXPECT_FALSE(windows_[1].Inked().empty()) << "in both views";
  EXPECT_TRUE(backs_[0].Inked() == back_before) << "never in the back buffer";
  HideDynamicElement(&Engine().tools.ToolElementA);
  EXPECT_TRUE(windows_[0].Inked() == window_before) << "the hide takes it all away";
  // Emptied so that ink found after the second click belongs to the finished line and not to the
  // rubber band.
  windows_[0].Clear();
  windows_[1].Clear();

  Click(80, 40);
  const uint16_t* e = ReadElementAtWord(kSmallTestEnd, File());
  ASSERT_NE(e, nullptr);
  // The first word packs the type into bits 8 to 14 and the level into the low six bits; the mask
  // 0x7F leaves the top bit out.
  EXPECT_EQ((e[0] >> 8) & 0x7F, 3);
  EXPECT_EQ(e[0] & 0x3F, Record()->Settings->ActiveLevel);
  EXPECT_EQ(e[17] >> 8, Record()->Settings->ActiveColor);
  // The view shows 4000 units across 100 pixels, 40 units a pixel, so pixel 20 becomes 25800 and
  // pixel 80 becomes 28200.
  EXPECT_EQ(LongAt(e, 18), 25000 + 20 * 40);
  EXPECT_EQ(LongAt(e, 22), 25000 + 80 * 40);
  EXPECT_EQ(File()->EndWord, kSmallTestEnd + ElementLength(e));
  EXPECT_FALSE(windows_[0].Inked().empty()) << "drawn in the first view";
  EXPECT_FALSE(windows_[1].Inked().empty()) << "and in the second";
  EXPECT_EQ(DoneCodes(), std::vector<int>{3});
  EXPECT_EQ(GetUndoJournal().UndoCount, 1);
  // Repeat mode 0: the tool ends without a rubber band.
  EXPECT_EQ(Slots().DataPoint, nullptr);
  EXPECT_EQ(Engine().tools.ToolElementA.Flags & chain_flag::kShownDynamic, 0);
}

TEST_F(PlaceLine, RepeatChainsLinesFromTheLastPoint) {
  if (!OpenViews("repeat.dgn")) GTEST_SKIP() << "shared test data absent";
  Engine().tools.PlaceRepeatMode = 1;
  ASSERT_EQ(StartPlaceLine(event_), 0);
  Click(10, 10);
  Click(50, 10);
  // Three clicks make two lines: the second click ends the first line and is also the start of the
  // next. At pixel 50 that shared x is 25000 + 50 * 40 = 27000.
  Click(50, 60);
  const uint16_t* first = ReadElementAtWord(kSmallTestEnd, File());
  ASSERT_NE(first, nullptr);
  // Positions and element lengths both count 16-bit words, so the sum is the word where the second
  // line begins.
  const int32_t second_at = kSmallTestEnd + ElementLength(first);
  const int32_t first_end_x = LongAt(first, 22), first_end_y = LongAt(first, 24);
  const uint16_t* second = ReadElementAtWord(second_at, File());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(LongAt(second, 18), first_end_x);
  EXPECT_EQ(LongAt(second, 20), first_end_y);
  EXPECT_EQ(DoneCodes(), (std::vector<int>{3, 3}));
  EXPECT_EQ(Slots().DataPoint, &PlaceLineEndPoint) << "still placing";
}

TEST_F(PlaceLine, AResetStartsOver) {
  if (!OpenViews("reset.dgn")) GTEST_SKIP() << "shared test data absent";
  ASSERT_EQ(StartPlaceLine(event_), 0);
  Click(10, 10);
  CallToolHandler(instance_, ToolSlot::Reset, event_);
  EXPECT_EQ(Slots().DataPoint, &PlaceLineFirstPoint);
  EXPECT_EQ(host_.Texts("prompt").back(), "Give First Data Point");
  EXPECT_EQ(GetDataPointCount(), 0) << "the first point dropped";
  const std::vector<uint8_t> disk = DiskBytes(path_);
  // The position counts words and the array bytes, hence the factor of two. The end mark 0xFFFF
  // still stands where a line would have started.
  EXPECT_EQ(disk[2 * kSmallTestEnd], 0xFF) << "nothing written";
  EXPECT_EQ(disk[2 * kSmallTestEnd + 1], 0xFF);
}

TEST_F(PlaceLine, ASnapEndsTheLineExactlyThere) {
  if (!OpenViews("snap.dgn")) GTEST_SKIP() << "shared test data absent";
  Engine().tools.PlaceRepeatMode = 0;
  ASSERT_EQ(StartPlaceLine(event_), 0);
  Click(20, 20);
  // The snap is sent before the click that accepts it. The click at pixel 90 alone would give x =
  // 28600, so finding 25242 shows that the snapped point won. Accepting also clears the tentative
  // state.
  SendSnapToTool(instance_, {25242, 60709, 0});
  Click(90, 90);
  const uint16_t* e = ReadElementAtWord(kSmallTestEnd, File());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(LongAt(e, 22), 25242);
  EXPECT_EQ(LongAt(e, 24), 60709);
  EXPECT_EQ(Record()->Settings->TentativeState, kTentativeNone);
}

TEST_F(PlaceLine, ByPointsLeavesTheWaitingToolWaiting) {
  if (!OpenViews("bypoints.dgn")) GTEST_SKIP() << "shared test data absent";
  ASSERT_EQ(StartPlaceLine(event_), 0);
  Click(10, 10);
  // Called between the tool's two clicks: it has to write its line without using up the stored
  // first point or changing the handler slots.
  ASSERT_EQ(PlaceLineByPoints(instance_, {25100, 57100, 0}, {25900, 57900, 0}), 0);
  const uint16_t* e = ReadElementAtWord(kSmallTestEnd, File());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(LongAt(e, 18), 25100);
  EXPECT_EQ(LongAt(e, 24), 57900);
  EXPECT_EQ(Slots().DataPoint, &PlaceLineEndPoint) << "the tool still waits";
  EXPECT_EQ(GetDataPointCount(), 1) << "with its first point";
  Click(30, 30);
  // The line given by points comes first, then the tool's own from pixel (10, 10) to (30, 30).
  // Both have the same length, so twice the length of one gives the new end.
  EXPECT_EQ(File()->EndWord, kSmallTestEnd + 2 * ElementLength(e));
}

TEST_F(PlaceLine, ByPointsOnAReadOnlyMasterIsRefused) {
  if (!OpenViews("refused.dgn", kFileModeReadOnly)) GTEST_SKIP() << "shared test data absent";
  const std::vector<uint8_t> before = DiskBytes(path_);
  // Forgets the calls made while opening, so the refusal has to be the only message.
  host_.Clear();
  EXPECT_EQ(PlaceLineByPoints(instance_, {25100, 57100, 0}, {25900, 57900, 0}), kPlaceLineRefused);
  EXPECT_EQ(host_.Texts("message"), std::vector<std::string>{"Redlining disabled in this file"});
  EXPECT_TRUE(DiskBytes(path_) == before);
  EXPECT_EQ(GetUndoJournal().UndoCount, 0);
}

TEST_F(PlaceLine, PointsFromText) {
  Point3d p[kMaxPointNumbers / 2];
  // Under the 3D kind four numbers are taken as two pairs with z = 0, while the six below are
  // taken as two triples, (1,2,3) and (4,5,6), and not as three pairs.
  ASSERT_EQ(ParsePointsText(kKindDgn3d, "1, 2, 3, 4", p), 2);
  EXPECT_EQ(p[0].x, 1);
  EXPECT_EQ(p[0].y, 2);
  EXPECT_EQ(p[0].z, 0);
  EXPECT_EQ(p[1].x, 3);
  EXPECT_EQ(p[1].y, 4);
  ASSERT_EQ(ParsePointsText(kKindDgn3d, "1, 2, 3, 4, 5, 6", p), 2);
  EXPECT_EQ(p[1].z, 6);
  // Under the 2D kind the numbers go in pairs, and the odd fifth one is dropped.
  ASSERT_EQ(ParsePointsText(kKindDgn2d, "1.5, -2, 3, 4, 5", p), 2);
  EXPECT_EQ(p[0].x, 1.5);
  EXPECT_EQ(p[0].y, -2);
  EXPECT_EQ(ParsePointsText(kKindDwg, "1, 2", p), 0);
  EXPECT_EQ(ParsePointsText(12, "1, 2, 3", p), 0);
  std::string many;
  // Builds 0 to 400, one number more than is read. The last point then holds 398 and 399, and the
  // number 400 is ignored instead of being written past the array.
  for (int n = 0; n < 401; ++n) many += (n ? ", " : "") + std::to_string(n);
  ASSERT_EQ(ParsePointsText(kKindDgn2d, many.c_str(), p), 200) << "400 numbers read";
  EXPECT_EQ(p[199].y, 399);
}

TEST_F(PlaceLine, OnlyWellFormedWebLinksAreCutOut) {
  // The link ends before a blank, a closing full stop or a bracket, but keeps its query. Other
  // schemes, and a prefix with no host right behind it, give an empty result.
  const struct {
    const char* text;
    const char* url;
  } cases[] = {
      {"see http://host/a.html now", "http://host/a.html"},
      {"see https://host/a.html.", "https://host/a.html"},
      {"(http://host/x?a=1)", "http://host/x?a=1"},
      {"javascript:alert(1) http:", ""},
      {"http:// nothing", ""},
      {"file://etc/passwd", ""},
      {"no link", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FindUrlInText(c.text), c.url) << c.text;
}

}  // namespace
}  // namespace krt

namespace krt {
namespace {

// Command 1777 on a text that holds a link: followed in the package's frame, and only in a
// package.
TEST_F(PlaceLine, TheUrlCommandFollowsATextsLinkInAPackageOnly) {
  if (!OpenViews("url.dgn")) GTEST_SKIP() << "shared test data absent";
  ElementChain text;
  ASSERT_EQ(CreateTextElement(instance_, 0, {25500, 58000, 0}, nullptr,
                              "see http://host/a.html now", &text),
            0);
  const int32_t at = AppendChainToAttachedFile(instance_, Master(), &text, 0);
  ASSERT_GT(at, 0);
  std::vector<std::pair<std::string, std::string>> followed;
  // Starts from a copy of the current table, so only the link callback is replaced and the other
  // host calls work as before.
  EngineHost table = CurrentEngineHost();
  table.follow_link = [&](int, const std::string& url, const std::string& frame) {
    followed.emplace_back(url, frame);
  };
  InstallEngineHost(table);
  // Makes the text the current element directly, in place of an identify click, and then calls the
  // accept handler.
  auto follow = [&] {
    FileCurrentElement(Record())->SetFromFilePosition(File(), at, Master());
    FollowUrlOfElement(event_);
  };
  ASSERT_EQ(StartIdentifyUrlElement(event_), 0);
  EXPECT_EQ(Slots().Accept, &FollowUrlOfElement);
  EXPECT_EQ(Record()->ToolCursor, kCursorIdentify);
  follow();
  EXPECT_TRUE(followed.empty()) << "no package, nothing followed";
  EXPECT_EQ(Slots().Accept, &FollowUrlOfElement) << "ready for the next element";

  std::string bytes = test::PackageWriter().Add(200, "url.dgn", "url.dgn", "x").Bytes();
  // Five bytes replace five, so nothing behind them moves. The explicit length keeps the closing
  // null in the string, which would otherwise stop at "main".
  bytes.replace(1264, 5, std::string("main\0", 5));
  auto* store = new StreamStore(instance_);
  ASSERT_EQ(store->LoadPackageFile(test::WriteScratchFile("url.qui", bytes).c_str()), 0);
  // From here on the instance has a package. The element and the handler are the same as before,
  // so this alone makes the second call follow the link.
  Record()->Streams = store;
  follow();
  ASSERT_EQ(followed.size(), 1u);
  EXPECT_EQ(followed[0].first, "http://host/a.html");
  EXPECT_EQ(followed[0].second, "main");
}

}  // namespace
}  // namespace krt
