/*
 * Feeds typed command text to an opened design and checks the return code, the error text, the
 * active settings and the bytes on disk. The fixture sends the text through ProcessKeyin for its
 * own instance and decodes a placed line from the raw words behind the design's last element. A
 * command name starts a tool and the point forms then feed that tool, so the order of key-ins
 * within a test matters. Text that is neither a command nor a known form goes on to the macro
 * interpreter. The last two tests also open an OutsideContentScope, under which settings still
 * change but writing is refused.
 */
#include "engine/tools/keyins.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/place_line.h"
#include "engine/tools/tool_state.h"
#include "tests/tools/command_fixture.h"

namespace krt {
namespace {

// A 32-bit value lies in two words, high word first: 90000 is stored as 0x0001, 0x5F90. The high
// word is widened to unsigned before the shift, because shifting a set top bit into the sign of an
// int is not something to rely on; the final cast gives negative coordinates back.
int32_t LongAt(const uint16_t* e, int word) {
  return static_cast<int32_t>((uint32_t{e[word]} << 16) | e[word + 1]);
}

class Keyins : public test::CommandTest {
 protected:
  // Repeat mode 0 makes a tool end after its element instead of starting again, so a test sees
  // just the elements it asked for.
  bool Ready(const std::string& name) {
    if (!OpenDesign(name)) return false;
    Engine().tools.PlaceRepeatMode = 0;
    return true;
  }
  int Keyin(const char* text) { return ProcessKeyin(instance_, text); }
  bool PlaceLineRuns() { return Record()->Pending.Id == kPlaceLineCommand; }
  // The placed line's end points, from the element after the design's last one.
  std::array<int32_t, 4> PlacedLine() {
    const uint16_t* e = ReadElementAtWord(test::kSmallTestEnd, File());
    // The type is in the low seven bits of the high byte; the top bit is masked off, so 0x0305 and
    // 0x8305 both give 3. For another type, or when nothing can be read, four zeros come back,
    // which match none of the expected lines.
    if (!e || ((e[0] >> 8) & 0x7F) != 3) return {};
    return {LongAt(e, 18), LongAt(e, 20), LongAt(e, 22), LongAt(e, 24)};
  }
};

TEST_F(Keyins, OnlyTheFirstFieldNamesTheCommandInAnyCaseAndBlanks) {
  if (!Ready("words.dgn")) GTEST_SKIP() << "shared test data absent";
  EXPECT_EQ(Keyin(" Place LINE "), 0);
  EXPECT_TRUE(PlaceLineRuns());
  ResetTool(instance_);
  // The pending command of the first key-in is wiped, so the second check can pass only if the
  // second key-in started the tool itself.
  Record()->Pending = {};
  EXPECT_EQ(Keyin("place line,x"), 0);
  EXPECT_TRUE(PlaceLineRuns());
  EXPECT_EQ(host_.Texts("error").front(), " ") << "each key-in clears the error text first";
}

TEST_F(Keyins, PointKeyinsInWorkingUnitsPlaceTheLine) {
  if (!Ready("points.dgn")) GTEST_SKIP() << "shared test data absent";
  ASSERT_EQ(Keyin("place line"), 0);
  Keyin("xy=1,1");
  Keyin("xy=9,6");
  // One working unit is 10000 stored units in this design, so 9,6 becomes 90000, 60000.
  EXPECT_EQ(PlacedLine(), (std::array<int32_t, 4>{10000, 10000, 90000, 60000}));
  EXPECT_EQ(GetUndoJournal().UndoCount, 1);

  // Undo and redo run the journal: the file's bytes go back and forth.
  const std::vector<uint8_t> placed = DiskBytes(path_);
  Keyin("undo");
  EXPECT_EQ(DiskBytes(path_), DiskBytes(test::TestDataFile(test::kSmallTest)));
  Keyin("redo");
  EXPECT_EQ(DiskBytes(path_), placed);
}

TEST_F(Keyins, DistanceAndDeltaStartFromTheLastPoint) {
  if (!Ready("delta.dgn")) GTEST_SKIP() << "shared test data absent";
  ClearDataPoints();
  // No point to add a delta to: the text is no key-in form, so it runs as a macro statement.
  Keyin("dl=1,2");
  EXPECT_EQ(LastError(), " ");
  ASSERT_EQ(Keyin("place line"), 0);
  Keyin("xy=1,1");
  // A distance and a direction in degrees from the point 1,1: two units at 90 degrees lead to y =
  // 10000 + 2 * 10000 = 30000. The x value passes through a cosine, hence the tolerance of one
  // unit below.
  Keyin("di=2,90");
  const std::array<int32_t, 4> line = PlacedLine();
  EXPECT_EQ(line[0], 10000);
  EXPECT_EQ(line[1], 10000);
  EXPECT_NEAR(line[2], 10000, 1);
  EXPECT_EQ(line[3], 30000) << "2 master units above the last point";

  ResetTool(instance_);
  Keyin("place line");
  Keyin("xy=1,1");
  Keyin("dl=1,2");
  const uint16_t* e = ReadElementAtWord(test::kSmallTestEnd, File());
  ASSERT_NE(e, nullptr);
  // The second line lies directly behind the first, so its position is the first one's start plus
  // its length in words. The delta 1,2 added to the point 1,1 gives 2,3, stored as 20000 and
  // 30000.
  const uint16_t* second = ReadElementAtWord(test::kSmallTestEnd + ElementLength(e), File());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(LongAt(second, 22), 20000);
  EXPECT_EQ(LongAt(second, 24), 30000);
}

TEST_F(Keyins, SettingFormsTellTheHostAndNameTheirFailure) {
  if (!Ready("settings.dgn")) GTEST_SKIP() << "shared test data absent";
  EXPECT_EQ(Keyin("lv=5"), 0);
  EXPECT_EQ(Record()->Settings->ActiveLevel, 5);
  // The name is stored as "Roads" and typed as "roads" below: level names are found in any case.
  AddLevelName(Record(), "Roads", "", 9);
  EXPECT_EQ(Keyin("lv=roads"), 0);
  EXPECT_EQ(Record()->Settings->ActiveLevel, 9);
  EXPECT_EQ(Keyin("lv=rivers"), kLevelNotFound);
  EXPECT_EQ(LastError(), "Level not found");

  host_.Clear();
  EXPECT_NE(Keyin("lc=nosuch"), 0);
  const auto& calls = host_.calls();
  // At least three calls are expected: the clearing of the error text, the settings call and the
  // failure. The last two are looked up from the end, so calls before them do not matter.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 2].op, "settings") << "the host hears of it before the failure";
  EXPECT_EQ(calls.back().op, "error");
  EXPECT_EQ(calls.back().text, "Line style not found");
  EXPECT_EQ(Keyin("lc=3"), 0);
  EXPECT_EQ(Record()->Settings->ActiveStyle, 3);

  // Forms a setting does not take reach the macro interpreter, which assigns as programs do.
  Keyin("ft=x");
  EXPECT_EQ(LastError(), " ") << "a font key-in is for drawings only";
  Keyin("lv=1,2");
  EXPECT_EQ(LastError(), " ");
  EXPECT_EQ(Record()->Settings->ActiveLevel, 2) << "the last value of a list";
}

TEST_F(Keyins, KeyinsNoCommandKnowsRunAsMacroStatements) {
  if (!Ready("macro.dgn")) GTEST_SKIP() << "shared test data absent";
  // Neither number is the instance the fixture opened, yet the result is 0, the same as for a
  // key-in that ran. The return code alone therefore does not tell that a command was started.
  EXPECT_EQ(ProcessKeyin(0, "place line"), 0);
  EXPECT_EQ(ProcessKeyin(999, "place line"), 0);
  ASSERT_TRUE(Engine().macro.interpreter) << "the engine keeps one from start-up";
  EXPECT_EQ(Keyin("ActiveLevel = 2 + 3"), 0);
  EXPECT_EQ(Record()->Settings->ActiveLevel, 5);
  {
    // Assignments only change settings: outside content runs them; a file delete it does not.
    OutsideContentScope scope;
    EXPECT_EQ(Keyin("ActiveLevel = 7"), 0);
    EXPECT_EQ(Record()->Settings->ActiveLevel, 7);
    // The refusal names the statement with its evaluated argument, so the quotes of the typed text
    // are gone from the message.
    Keyin("unlink \"macro.dgn\"");
    EXPECT_EQ(LastError(), "Not allowed from outside content: unlink macro.dgn");
  }
}

TEST_F(Keyins, OutsideContentMayViewAndSetButNotWrite) {
  if (!Ready("outside.dgn")) GTEST_SKIP() << "shared test data absent";
  // The tool is started before the scope opens, so the point forms in the list below have a
  // running tool they could feed and still must be refused.
  ASSERT_EQ(Keyin("place line"), 0);
  SetSingleDataPoint(10000, 10000);  // so the delta forms apply
  // The scope lasts to the end of the test, so the settings, the zoom and the fence further down
  // are tried under the same restriction.
  OutsideContentScope scope;
  for (const char* text : {"place line", "Place Shape", "copy", "move", "rotate", "extend",
                           "delete", "edit text", "fence move", "file design", "compress", "undo",
                           "redo", "xy=1,1", "dl=1,1", "di=1"}) {
    EXPECT_EQ(Keyin(text), kRefusedFromOutside) << text;
    // The message repeats the key-in exactly as typed: "Place Shape" keeps its capitals although
    // commands are matched in any case.
    EXPECT_EQ(LastError(), std::string("Not allowed from outside content: ") + text);
  }
  EXPECT_EQ(DiskBytes(path_), DiskBytes(test::TestDataFile(test::kSmallTest))) << "nothing written";
  EXPECT_EQ(Keyin("lv=7"), 0);
  EXPECT_EQ(Record()->Settings->ActiveLevel, 7);
  EXPECT_EQ(Keyin("zoom in"), 0);
  EXPECT_EQ(Keyin("place fence"), 0) << "a fence writes nothing: not refused";
  EXPECT_NE(Record()->ToolStatus.Slots.DataPoint, nullptr) << "the block fence waits for its corner";
}

}  // namespace
}  // namespace krt
