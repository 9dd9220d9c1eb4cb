// The "Settings" dialog answered through the window layer: each typed value and each grid click
// reaches the file's settings at once and is announced to the view's window; OK keeps the level
// grid, Cancel puts back what the dialog found.
#include "engine/dialogs/settings_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/design_header.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/grid_pickers.h"
#include "engine/display/view_record.h"
#include "engine/tools/active_settings.h"
#include "tests/support/design_builder.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/text_edit_answers.h"

namespace krt {
namespace {

namespace p = platform;
using test::ClickMiddle;
using test::TypeInto;

// Runs the Settings dialog under injected mouse and keyboard input and compares three things: the
// FileSettings of an opened design, the texts the dialog shows, and the announcements a view
// window records. The fixture opens a one-line design read-only and hooks its own window into the
// current view; a test then sets starting values, calls Open() and acts on the controls. Values
// the dialog is to find must be set before Open(), because it reads them while opening. The record
// of announcements is static and outlives a test, so it is cleared in SetUp and again wherever a
// test needs a fresh count.
std::vector<p::LPARAM>& Announced() {
  static std::vector<p::LPARAM> seen;
  return seen;
}

class SettingsDialog : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    p::WindowClass c;
    c.className = "krt.settingsview";
    // The procedure captures nothing, so it reaches the record through Announced() and not through
    // a fixture member. It keeps lParam, which the tests compare with the instance number.
    c.proc = [](p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) -> p::LRESULT {
      if (m == kMsgSettingsChanged && wp == 0) Announced().push_back(lp);
      return p::DefWindowProc(w, m, wp, lp);
    };
    p::RegisterWindowClass(c);
    view_ = p::CreateWindowEx(0, "krt.settingsview", "view", p::WS_OVERLAPPED, 0, 0, 400, 300, p::Window(), p::Menu());
    test::DesignBuilder b;
    b.Line2d(0, 0, 10, 0);
    b.EndWord();
    const std::string file = b.WriteTo("settings.dgn");
    instance_ = AllocateInstance();
    ASSERT_EQ(OpenInstance(instance_, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance_);
    InstanceRecord* r = GetInstanceRecord(instance_);
    settings_ = r->Settings;
    // With one sub-unit per master unit and one unit per sub-unit, a typed number is stored
    // unchanged: "40" in the height field gives ActiveHeight 40.
    settings_->SubUnitsPerMaster = 1;
    settings_->UorsPerSubUnit = 1;
    // Without this the current view would not carry the recording window, and the announcements
    // could not be checked.
    r->Views[static_cast<size_t>(r->CurrentView)]->Window = view_;
    // Every level starts shown, so grid cells open as kCellSelected except the active level, which
    // is kCellMarked.
    r->LevelDisplay.fill(1);
    Announced().clear();
  }
  // The dialogs go first, while the instance they were opened for and the view window they report
  // to still exist.
  void TearDown() override {
    DestroyModelessDialogs();
    if (instance_) CloseInstance(instance_);
    p::DestroyWindow(view_);
    test::EngineTest::TearDown();
  }
  // Failures are reported with EXPECT because ASSERT macros cannot be used in a function that
  // returns a value. Callers therefore may get a null window after a failure.
  p::Window Open() {
    p::Window d;
    EXPECT_EQ(ShowSettingDlgBox(DialogRequest{instance_, &GetInstanceTable(), view_}, &d), 0);
    EXPECT_TRUE(d);
    if (d) {
      p::UpdateWindow(d);
      p::PumpMessages();
    }
    return d;
  }
  // The client point of a grid cell's middle.
  static p::Point CellMiddle(p::Window d, int placeholder, int divisions, int cell) {
    double cw = 0, ch = 0;
    int left = 0, top = 0;
    GetDlgItemPlacement(d, &cw, &ch, &left, &top, nullptr, nullptr, divisions, placeholder);
    // Cells are numbered row by row from 0. Colour 37 in 16 columns is column 5, row 2, so its
    // middle lies 5.5 cell widths and 2.5 cell heights from the grid's corner. The division is on
    // integers and must stay so, or the row would become a fraction.
    return {static_cast<int>(left + (cell % divisions) * cw + cw / 2),
            static_cast<int>(top + (cell / divisions) * ch + ch / 2)};
  }
  static p::Point Screen(p::Window d, p::Point at) {
    p::ClientToScreen(d, &at);
    return at;
  }
  // The press is pumped before the release is injected, so the dialog handles them as two steps.
  // Two calls in a row on one cell act as a double click, which the level tests rely on.
  static void Click(p::Window d, p::Point at) {
    const p::Point s = Screen(d, at);
    p::InjectMouseMove(s);
    p::InjectMouseButton(1, true, s);
    p::PumpMessages();
    p::InjectMouseButton(1, false, s);
    p::PumpMessages();
  }
  std::string Text(p::Window d, int id) { return p::GetDlgItemText(d, id); }

  p::Window view_;
  int instance_ = 0;
  // Belongs to the record of instance_; after an instance is closed and another opened it has to
  // be fetched again.
  FileSettings* settings_ = nullptr;
};

TEST_F(SettingsDialog, AColourTextIsClampedAndEveryChangeIsAnnouncedToTheView) {
  const p::Window d = Open();
  TypeInto(d, kSettingsColor, "300");
  EXPECT_EQ(settings_->ActiveColor, 255);
  EXPECT_EQ(Text(d, kSettingsColorNumber), "Color # 255");
  // The loop below would pass on an empty list, so the list must be shown to hold something first.
  ASSERT_FALSE(Announced().empty());
  for (p::LPARAM l : Announced()) EXPECT_EQ(l, instance_);
  // A grid click has to travel the other way too: into the settings and back into the text field
  // and the label.
  Click(d, CellMiddle(d, kColorGridItem, 16, 37));
  EXPECT_EQ(settings_->ActiveColor, 37);
  EXPECT_EQ(Text(d, kSettingsColor), "37");
  EXPECT_EQ(Text(d, kSettingsColorNumber), "Color # 37");
  // Drops the colour's announcements, which would otherwise satisfy the font check by themselves.
  Announced().clear();
  TypeInto(d, kSettingsFont, "12");
  EXPECT_EQ(settings_->ActiveFont, 12);
  EXPECT_FALSE(Announced().empty());
  // Style and weight are taken without an announcement.
  Announced().clear();
  ASSERT_TRUE(test::ChooseComboRow(d, kSettingsWeight, "9"));
  EXPECT_EQ(settings_->ActiveWeight, 9);
  EXPECT_TRUE(Announced().empty());
}

TEST_F(SettingsDialog, WidthEqualsHeightTakesTheHeightUnlessItIsTooLarge) {
  // Unequal height and width make the box open unchecked, so checking it has a visible effect: the
  // width goes from 3 to 2.
  settings_->ActiveHeight = 2;
  settings_->ActiveWidth = 3;
  const p::Window d = Open();
  EXPECT_FALSE(p::IsDlgButtonChecked(d, kSettingsWidthEqualsHeight));
  ClickMiddle(p::GetDlgItem(d, kSettingsWidthEqualsHeight));
  EXPECT_FALSE(p::IsWindowEnabled(p::GetDlgItem(d, kSettingsWidth)));
  EXPECT_EQ(settings_->ActiveWidth, 2);
  TypeInto(d, kSettingsHeight, "0.5");
  EXPECT_EQ(settings_->ActiveHeight, 0.5);
  EXPECT_EQ(settings_->ActiveWidth, 0.5);
  EXPECT_EQ(Text(d, kSettingsMessage), "");
  // 12884902 x 166.666666666 reaches 2^31 - 1: the height is kept, the width is not.
  TypeInto(d, kSettingsHeight, "1288490");
  // Stopping one digit short fixes the last accepted width at 1288490, the value that must survive
  // when the next digit is refused.
  EXPECT_EQ(settings_->ActiveWidth, 1288490);
  // End puts the caret behind the last digit, so the 2 is appended and the field reads 12884902.
  p::InjectKey(p::VK_END, true);
  p::InjectKey(p::VK_END, false);
  p::InjectChar('2');
  p::PumpMessages();
  ASSERT_EQ(Text(d, kSettingsHeight), "12884902");
  EXPECT_EQ(settings_->ActiveHeight, 12884902);
  EXPECT_EQ(settings_->ActiveWidth, 1288490);
  EXPECT_EQ(Text(d, kSettingsMessage), "Invalid Text Height");
  // 12884901 x 166.666666666 is about 2147483500, just below 2147483647, so the width follows
  // again and the message is emptied.
  TypeInto(d, kSettingsHeight, "12884901");
  EXPECT_EQ(settings_->ActiveWidth, 12884901);
  EXPECT_EQ(Text(d, kSettingsMessage), "");
}

TEST_F(SettingsDialog, TheThreeLinkedBoxesDisableTheirFields) {
  // None of the three relations holds at the start: 30 is not 20, a third of 30 is not 0, and 2 is
  // not 3. Each box therefore opens unchecked with its field enabled.
  settings_->ActiveHeight = 30;
  settings_->ActiveWidth = 20;
  settings_->ActiveSpacing = 0;
  settings_->ActiveXScale = 2;
  settings_->ActiveYScale = 3;
  const p::Window d = Open();
  struct Case {
    int box, field;
  };
  for (const Case& c : {Case{kSettingsWidthEqualsHeight, kSettingsWidth}, Case{kSettingsThirdHeight, kSettingsSpacing},
                        Case{kSettingsXEqualsY, kSettingsYScale}}) {
    SCOPED_TRACE(c.box);
    EXPECT_TRUE(p::IsWindowEnabled(p::GetDlgItem(d, c.field)));
    ClickMiddle(p::GetDlgItem(d, c.box));
    EXPECT_FALSE(p::IsWindowEnabled(p::GetDlgItem(d, c.field)));
  }
  EXPECT_EQ(settings_->ActiveWidth, 30);
  // A third of the height: 30 / 3.
  EXPECT_EQ(settings_->ActiveSpacing, 10);
  EXPECT_EQ(settings_->ActiveYScale, 2);
  EXPECT_EQ(Text(d, kSettingsYScale), "2.0000");
  // Typing the x scale with X=Y checked carries it over.
  TypeInto(d, kSettingsXScale, "1.5");
  EXPECT_EQ(settings_->ActiveYScale, 1.5);
  // The typed text is carried over as it stands, whereas checking the box wrote the number with
  // four decimals.
  EXPECT_EQ(Text(d, kSettingsYScale), "1.5");
}

TEST_F(SettingsDialog, ALockedRedlineLevelIsOneAndTheLevelGridTakesNoClicks) {
  UserOptions& o = Engine().dialogs.options;
  // With these options the dialog must open on level 1, replacing the 5 set below.
  o.RedlineSameLevel = false;
  o.RedlineLevel = "70";
  settings_->ActiveLevel = 5;
  const p::Window d = Open();
  EXPECT_EQ(settings_->ActiveLevel, 1);
  EXPECT_EQ(Text(d, kSettingsLevel), "1");
  EXPECT_FALSE(p::IsWindowEnabled(p::GetDlgItem(d, kSettingsLevel)));
  // Held by value, so the comparison after the clicks is against the earlier state and not the
  // live grid.
  const LevelGridStates before = LevelGridState();
  EXPECT_EQ(before[1], kCellMarked);
  Click(d, CellMiddle(d, kLevelGridItem, 8, 9));
  Click(d, CellMiddle(d, kLevelGridItem, 8, 9));
  EXPECT_EQ(LevelGridState(), before);
  EXPECT_EQ(settings_->ActiveLevel, 1);
}

TEST_F(SettingsDialog, ADragTogglesEachCellOnceAndADoubleClickMakesTheActiveLevelWhichOkKeeps) {
  // One hidden level in the drag's path shows that each cell is inverted on its own: 12 comes on
  // while 10, 11 and 13 go off.
  GetInstanceRecord(instance_)->LevelDisplay[12] = 0;
  settings_->ActiveLevel = 1;
  const p::Window d = Open();
  const LevelGridStates before = LevelGridState();
  ASSERT_EQ(before[10], kCellSelected);
  ASSERT_EQ(before[12], kCellNormal);
  // Down on level 10, across 11, 12 and 13, about inside 13, off the grid and back onto 13.
  p::InjectMouseMove(Screen(d, CellMiddle(d, kLevelGridItem, 8, 10)));
  p::InjectMouseButton(1, true, Screen(d, CellMiddle(d, kLevelGridItem, 8, 10)));
  p::PumpMessages();
  for (int level : {11, 12, 13}) {
    p::InjectMouseMove(Screen(d, CellMiddle(d, kLevelGridItem, 8, level)));
    p::PumpMessages();
  }
  p::Point inside = CellMiddle(d, kLevelGridItem, 8, 13);
  // Still the same cell, so this move must not toggle 13 again.
  inside.x += 2;
  p::InjectMouseMove(Screen(d, inside));
  p::InjectMouseMove(Screen(d, p::Point{2, 2}));
  p::InjectMouseMove(Screen(d, CellMiddle(d, kLevelGridItem, 8, 13)));
  p::PumpMessages();
  p::InjectMouseButton(1, false, Screen(d, CellMiddle(d, kLevelGridItem, 8, 13)));
  p::PumpMessages();
  const LevelGridStates& after = LevelGridState();
  EXPECT_EQ(after[10], kCellNormal);
  EXPECT_EQ(after[11], kCellNormal);
  EXPECT_EQ(after[12], kCellSelected);
  EXPECT_EQ(after[13], kCellNormal);
  EXPECT_EQ(after[14], kCellSelected);
  // A double click on level 20: the first click toggles it, the second makes it the active one.
  Click(d, CellMiddle(d, kLevelGridItem, 8, 20));
  Click(d, CellMiddle(d, kLevelGridItem, 8, 20));
  EXPECT_EQ(LevelGridState()[20], kCellMarked);
  // The former active level loses its mark but stays shown.
  EXPECT_EQ(LevelGridState()[1], kCellSelected);
  EXPECT_EQ(settings_->ActiveLevel, 20);
  EXPECT_EQ(Text(d, kSettingsLevel), "20");
  // The display bytes wait for OK.
  InstanceRecord* r = GetInstanceRecord(instance_);
  EXPECT_EQ(r->LevelDisplay[10], 1);
  // Changed behind the dialog's back, so the 20 expected after OK can only come from the marked
  // cell.
  settings_->ActiveLevel = 3;
  ClickMiddle(p::GetDlgItem(d, kSettingsOk));
  EXPECT_FALSE(p::IsWindow(d));
  EXPECT_FALSE(ModelessSlotWindow(kSlotSettings));
  EXPECT_EQ(r->LevelDisplay[10], 0);
  EXPECT_EQ(r->LevelDisplay[12], 1);
  EXPECT_EQ(r->LevelDisplay[20], kCellMarked);
  EXPECT_EQ(settings_->ActiveLevel, 20) << "the state-2 level is the active one after OK";
}

TEST_F(SettingsDialog, JustificationCellsGiveTheirCodes) {
  const p::Window d = Open();
  // Cells run row by row but codes run down the columns: code = 6 x column + row. Cell 5 is column
  // 2, row 1, which gives 13.
  const int codes[9] = {0, 6, 12, 1, 7, 13, 2, 8, 14};
  // Cell 0 follows cell 7, so its code 0 is a real change from 8 and not a value left from the
  // start.
  for (int cell : {7, 0, 5}) {
    Click(d, CellMiddle(d, kJustificationGridItem, 3, cell));
    EXPECT_EQ(settings_->ActiveJustification, codes[cell]) << cell;
  }
}

TEST_F(SettingsDialog, RefreshMessagesShowTheSettingsAsTheyNowAre) {
  const p::Window d = Open();
  settings_->ActiveColor = 44;
  settings_->ActiveFont = 3;
  settings_->ActiveHeight = 7;
  p::SendMessage(d, kMsgRefreshSettings, 0, 0);
  EXPECT_EQ(Text(d, kSettingsColor), "44");
  EXPECT_EQ(Text(d, kSettingsColorNumber), "Color # 44");
  EXPECT_EQ(Text(d, kSettingsFont), "3");
  settings_->ActiveHeight = 9;
  settings_->ActiveFont = 5;
  settings_->ActiveAngle = 12.5;
  p::SendMessage(d, kMsgRefreshTextSettings, 0, 0);
  EXPECT_EQ(Text(d, kSettingsHeight), FormatDistance(WorkingUnitsOfFile(*settings_, kKindDgn2d), 9, kDistanceColon));
  EXPECT_EQ(Text(d, kSettingsAngle), "12.5000");
  EXPECT_EQ(Text(d, kSettingsFont), "3") << "the font is not a text size";
  // The dialog's own filling is not typing: nothing was stored back or announced.
  EXPECT_EQ(settings_->ActiveFont, 5);
  // Nothing has cleared the list since SetUp, so this covers the filling done at opening as well.
  EXPECT_TRUE(Announced().empty());
}

TEST_F(SettingsDialog, CancelPutsBackExactlyWhatItFound) {
  settings_->ActiveColor = 4;
  settings_->ActiveHeight = 12.7;
  settings_->ActiveWidth = 8.25;
  settings_->ActiveSpacing = 3.5;
  settings_->ActiveAngle = 30;
  settings_->ActiveXScale = 1.25;
  settings_->ActiveYScale = 2.5;
  settings_->ActiveJustification = 7;
  settings_->ActiveLevel = 6;
  const p::Window d = Open();
  TypeInto(d, kSettingsColor, "99");
  TypeInto(d, kSettingsHeight, "40");
  TypeInto(d, kSettingsWidth, "41");
  TypeInto(d, kSettingsSpacing, "5");
  TypeInto(d, kSettingsAngle, "45");
  TypeInto(d, kSettingsXScale, "9");
  TypeInto(d, kSettingsYScale, "8");
  TypeInto(d, kSettingsLevel, "33");
  Click(d, CellMiddle(d, kJustificationGridItem, 3, 0));
  // Proves that the typing reached the settings; otherwise Cancel would have nothing to undo and
  // the checks below would mean little.
  ASSERT_EQ(settings_->ActiveHeight, 40);
  ClickMiddle(p::GetDlgItem(d, p::IDCANCEL));
  EXPECT_FALSE(p::IsWindow(d));
  EXPECT_EQ(settings_->ActiveColor, 4);
  // The doubles are compared exactly, so a value rebuilt from rounded field text would not do.
  EXPECT_EQ(settings_->ActiveHeight, 12.7);
  EXPECT_EQ(settings_->ActiveWidth, 8.25);
  EXPECT_EQ(settings_->ActiveSpacing, 3.5);
  EXPECT_EQ(settings_->ActiveAngle, 30);
  EXPECT_EQ(settings_->ActiveXScale, 1.25);
  EXPECT_EQ(settings_->ActiveYScale, 2.5);
  EXPECT_EQ(settings_->ActiveJustification, 7);
  EXPECT_EQ(settings_->ActiveLevel, 6);
  EXPECT_TRUE(GetDialogKeySubclassTable()[0].inUse == 0);
}

// OK files the settings into the header of a design of the older generation open for writing,
// and into nothing else.
TEST_F(SettingsDialog, OkFilesTheHeaderOnlyOfADesignOpenForWriting) {
  for (const int mode : {kFileModeReadOnly, kFileModeReadWrite}) {
    SCOPED_TRACE(mode);
    CloseInstance(instance_);
    test::DesignBuilder b;
    b.Line2d(0, 0, 10, 0);
    b.EndWord();
    const std::string file = b.WriteTo("settings-filed.dgn");
    instance_ = AllocateInstance();
    ASSERT_EQ(OpenInstance(instance_, file.c_str(), kKindDgn2d, 0, mode, nullptr), instance_);
    ASSERT_GE(LoadDesignHeader(GetInstanceRecord(instance_), file.c_str(), mode, 0), 0);
    // The pointer taken in SetUp belonged to the instance closed above.
    settings_ = GetInstanceRecord(instance_)->Settings;
    // Messages from opening the file are dropped, so "Design Filed" can only come from the
    // dialog's run.
    host_.Clear();
    const p::Window d = Open();
    TypeInto(d, kSettingsColor, "5");
    ClickMiddle(p::GetDlgItem(d, kSettingsOk));
    const std::vector<std::string> messages = host_.Texts("message");
    const bool filed = std::find(messages.begin(), messages.end(), "Design Filed") != messages.end();
    EXPECT_EQ(filed, mode == kFileModeReadWrite);
    // Closed before the check, so that the colour has to come from the file and not from settings
    // in memory.
    CloseInstance(instance_);
    if (mode == kFileModeReadWrite) {
      // A fresh open reads the colour filed.
      instance_ = AllocateInstance();
      ASSERT_EQ(OpenInstance(instance_, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance_);
      ASSERT_GE(LoadDesignHeader(GetInstanceRecord(instance_), file.c_str(), kFileModeReadOnly, 0), 0);
      EXPECT_EQ(GetInstanceRecord(instance_)->Settings->ActiveColor, 5);
    } else {
      // Nothing is checked in this pass; the next pass and TearDown need an open instance to
      // close.
      instance_ = AllocateInstance();
      ASSERT_EQ(OpenInstance(instance_, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance_);
    }
  }
}

}  // namespace
}  // namespace krt
