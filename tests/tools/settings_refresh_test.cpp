// An open "Settings" dialog shows what the commands set while it is open: a packed symbology
// word, an extracted symbology and the arrow keys' text size, and OK then keeps them.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/file_settings.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/grid_pickers.h"
#include "engine/dialogs/settings_dialog.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/fill_symbology_tools.h"
#include "engine/tools/menu_commands.h"
#include "engine/tools/text_placement.h"
#include "platform/dialogs/dialogs.h"
#include "tests/support/dialog_input.h"
#include "tests/support/text_edit_answers.h"
#include "tests/tools/placement_fixture.h"

namespace krt {
namespace {

namespace p = platform;

// Colour 37 and level 5, each with its enable bit, in a word of the symbology kind.
constexpr uint32_t kColour37Level5 = 105463813;

// Each test opens the dialog, runs a command while it stays open and reads the fields again, so
// the changed text must come from the dialog's own refresh.
class SettingsRefresh : public test::PlacementTest {
 protected:
  // Only the first test closes its dialog, through OK; those left open by the others are destroyed
  // here, before the base fixture tears down.
  void TearDown() override {
    DestroyModelessDialogs();
    test::PlacementTest::TearDown();
  }
  // A failure here doesn't stop the test by itself, so callers assert on the returned window. The
  // messages are pumped so that the fields are settled before they are read.
  p::Window OpenSettings() {
    p::Window d;
    EXPECT_EQ(ShowSettingDlgBox(DialogRequest{instance_, &GetInstanceTable(), p::Window()}, &d), 0);
    p::PumpMessages();
    return d;
  }
  std::string Text(p::Window d, int id) { return p::GetDlgItemText(d, id); }
};

TEST_F(SettingsRefresh, APackedSymbologyWordShowsAndOkKeepsItsLevel) {
  if (!OpenViews("refresh-word.dgn")) GTEST_SKIP() << "shared test data absent";
  FileSettings* s = Record()->Settings;
  // Starting at level 1 makes the change to 5 visible in the field and in the grid.
  s->ActiveLevel = 1;
  const p::Window d = OpenSettings();
  ASSERT_TRUE(d);
  EXPECT_EQ(Text(d, kSettingsLevel), "1");
  // The packed word is dispatched in the place of a command id.
  DispatchMenuCommand(instance_, kColour37Level5, 0);
  EXPECT_EQ(Text(d, kSettingsColor), "37");
  EXPECT_EQ(Text(d, kSettingsColorNumber), "Color # 37");
  EXPECT_EQ(Text(d, kSettingsLevel), "5");
  EXPECT_EQ(LevelGridState()[5], kCellMarked);
  EXPECT_NE(LevelGridState()[1], kCellMarked) << "one level is the active one";
  test::ClickMiddle(p::GetDlgItem(d, kSettingsOk));
  EXPECT_FALSE(p::IsWindow(d));
  EXPECT_EQ(s->ActiveLevel, 5);
  EXPECT_EQ(s->ActiveColor, 37);
}

TEST_F(SettingsRefresh, TheFieldBeingTypedInIsLeftAsItIs) {
  if (!OpenViews("refresh-focus.dgn")) GTEST_SKIP() << "shared test data absent";
  const p::Window d = OpenSettings();
  ASSERT_TRUE(d);
  // Typing leaves the focus in the colour field, which the next assertion confirms: the refresh
  // spares the focused field only, and the label and level beside it still change.
  test::TypeInto(d, kSettingsColor, "12");
  ASSERT_EQ(p::GetFocus(), p::GetDlgItem(d, kSettingsColor));
  DispatchMenuCommand(instance_, kColour37Level5, 0);
  EXPECT_EQ(Text(d, kSettingsColor), "12");
  EXPECT_EQ(Text(d, kSettingsColorNumber), "Color # 37");
  EXPECT_EQ(Text(d, kSettingsLevel), "5");
}

TEST_F(SettingsRefresh, ExtractSymbologyShowsTheLinesColour) {
  if (!OpenViews("refresh-extract.dgn")) GTEST_SKIP() << "shared test data absent";
  // Colour 0 at the start means that 83 can only come from the extracted line.
  Record()->Settings->ActiveColor = 0;
  const p::Window d = OpenSettings();
  ASSERT_TRUE(d);
  ASSERT_EQ(StartExtractSymbologyTool(event_), 0);
  // The shared design's line, coloured 83, crosses pixel (10, 51).
  IdentifyAndAccept(10, 51);
  ASSERT_EQ(Record()->Settings->ActiveColor, 83);
  EXPECT_EQ(Text(d, kSettingsColor), "83");
  EXPECT_EQ(Text(d, kSettingsColorNumber), "Color # 83");
}

TEST_F(SettingsRefresh, UpWhilePlacingTextShowsTheNewHeight) {
  if (!OpenViews("refresh-arrow.dgn")) GTEST_SKIP() << "shared test data absent";
  FileSettings* s = Record()->Settings;
  s->ActiveHeight = s->ActiveWidth = 200;
  const p::Window d = OpenSettings();
  ASSERT_TRUE(d);
  ASSERT_EQ(StartPlaceText(event_, "size"), 0);
  Move(20, 50);
  // 38 is the key code of the up arrow. One press takes the height from 200 to 220, and the width
  // follows.
  DispatchArrowKeyEvent(event_, 38, false);
  ASSERT_DOUBLE_EQ(s->ActiveHeight, 220);
  const WorkingUnits units = WorkingUnitsOfFile(*s, Record()->MasterKind);
  p::PumpMessages();
  // The expected text is built with the file's own working units, so it holds whatever units the
  // shared design has.
  EXPECT_EQ(Text(d, kSettingsHeight), FormatDistance(units, 220, kDistanceColon));
  EXPECT_EQ(Text(d, kSettingsWidth), FormatDistance(units, 220, kDistanceColon));
}

}  // namespace
}  // namespace krt
