// The dimension settings dialog answered through the window layer: its panels, its lists by the
// units chosen, the accuracy word and Cancel putting everything back.
#include "engine/dialogs/dimension_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/design_header.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "tests/support/design_builder.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/text_edit_answers.h"

namespace krt {
namespace {

namespace p = platform;
using test::ChooseComboRow;
using test::ClickMiddle;
using test::ComboRows;
using test::TypeInto;

// Opens the dimension settings dialog on a small 2D design, works it through clicks, typing and
// list choices, and compares the controls with the instance's live settings. The fixture opens a
// read-only design and loads its header; a test first sets the fields it needs and then calls
// Open, so the dialog starts from them. Edits reach the Dimensions record and accuracy word 0
// while the dialog is still up, which is why Cancel has something to restore. The rows below are
// the decimal accuracies, where the row number equals the number of decimals.
const std::vector<std::string> kDecimalRows = {"0",       "0.1",      "0.12",      "0.123",     "0.1234",
                                               "0.12345", "0.123456", "0.1234567", "0.12345678"};

// Holds one parent window and one open instance per test. The first two tests leave their dialog
// open and rely on TearDown to destroy it.
class DimensionDialog : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    p::WindowClass c;
    c.className = "krt.dimparent";
    c.proc = p::DefWindowProc;
    p::RegisterWindowClass(c);
    parent_ = p::CreateWindowEx(0, "krt.dimparent", "view", p::WS_OVERLAPPED, 0, 0, 400, 300, p::Window(), p::Menu());
    test::DesignBuilder b;
    b.Line2d(0, 0, 10, 0);
    b.EndWord();
    const std::string file = b.WriteTo("dimensions.dgn");
    instance_ = AllocateInstance();
    // Success is the instance number itself, not 0. If an ASSERT fails here gtest skips the test
    // body but still runs TearDown, so no test reaches Settings() on a design that did not open.
    ASSERT_EQ(OpenInstance(instance_, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance_);
    ASSERT_EQ(LoadDesignHeader(GetInstanceRecord(instance_), file.c_str(), kFileModeReadOnly, 0), 0);
  }
  void TearDown() override {
    // The dialogs go before the instance they were opened for, and the parent window goes after
    // both.
    DestroyModelessDialogs();
    CloseInstance(instance_);
    p::DestroyWindow(parent_);
    test::EngineTest::TearDown();
  }
  // Gives a reference into the instance record, not a copy, so a check made after a click reads
  // what the dialog has just stored.
  FileSettings& Settings() { return *GetInstanceRecord(instance_)->Settings; }
  DimensionSettingsRecord& Dim() { return Settings().Dimensions; }
  p::Window Open() {
    p::Window dialog;
    const DialogRequest request{instance_, &GetInstanceTable(), parent_};
    // EXPECT rather than ASSERT, because gtest's ASSERT can only be used in functions that return
    // void. Callers that depend on the window check the handle themselves.
    EXPECT_EQ(ShowDimensionSettingsDlgBox(request, &dialog), 0);
    p::PumpMessages();
    return dialog;
  }
  static bool Shown(p::Window dialog, int id) { return p::IsWindowVisible(p::GetDlgItem(dialog, id)); }
  static bool Enabled(p::Window dialog, int id) { return p::IsWindowEnabled(p::GetDlgItem(dialog, id)); }
  static int Selected(p::Window dialog, int id) {
    return static_cast<int>(p::SendDlgItemMessage(dialog, id, p::CB_GETCURSEL, 0, 0));
  }
  // Clicks the middle of a row's height, 4 pixels in from its left edge. A failed ASSERT leaves
  // only this helper; the calling test goes on with the old panel showing.
  void ClickCategory(p::Window dialog, int row) {
    const p::Window list = p::GetDlgItem(dialog, kDimCategoryList);
    p::Rect r;
    ASSERT_TRUE(p::GetControlRowRect(list, row, &r));
    test::ClickAt(list, r.left + 4, (r.top + r.bottom) / 2);
  }

  p::Window parent_;
  int instance_ = 0;
};

TEST_F(DimensionDialog, FivePanelsOnTheFrameOneShownAndTheDialogIs500By380) {
  // The list values are not 0, so a list simply left on its first row would fail: 2 has to select
  // "Filled" and 1 has to select "Center".
  Dim().DimExtensionOffset = 1.5;
  Dim().DimTerminatorsArrowHead = 2;
  Dim().DimTextJustification = 1;
  const p::Window dialog = Open();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(p::GetWindowText(dialog), "Dimension Settings");
  p::Rect frame;
  p::GetWindowRect(dialog, &frame);
  EXPECT_EQ(frame.right - frame.left, 500);
  EXPECT_EQ(frame.bottom - frame.top, 380);
  std::vector<std::string> categories;
  for (int i = 0; i < 5; ++i) {
    char text[64] = {};
    p::SendDlgItemMessage(dialog, kDimCategoryList, p::LB_GETTEXT, static_cast<p::WPARAM>(i), reinterpret_cast<p::LPARAM>(text));
    categories.push_back(text);
  }
  EXPECT_EQ(categories, (std::vector<std::string>{"Dimension lines", "Placement", "Terminators", "Text", "Units"}));
  p::Rect place;
  ASSERT_TRUE(GetDlgItemOrigin(dialog, kDimPanelFrame, &place));
  // Each panel's first control sits on the frame's top left corner. The panels lie on top of one
  // another, so showing two at once would overlap them.
  for (int i = 0; i < 5; ++i) {
    p::Rect at;
    ASSERT_TRUE(GetDlgItemOrigin(dialog, kDimPanelFirst[i], &at));
    EXPECT_EQ(at.left, place.left) << i;
    EXPECT_EQ(at.top, place.top) << i;
  }
  // One digit per panel in category order, so a single comparison proves both that the chosen
  // panel is shown and that the other four are hidden: row 4 gives "00001".
  auto shown_panels = [&] {
    std::string shown;
    for (int i = 0; i < 5; ++i) shown += Shown(dialog, kDimPanelFirst[i]) ? '1' : '0';
    return shown;
  };
  EXPECT_EQ(shown_panels(), "10000");
  EXPECT_TRUE(Shown(dialog, kDimOffset));
  EXPECT_FALSE(Shown(dialog, kDimFormat));
  ClickCategory(dialog, 4);
  EXPECT_EQ(shown_panels(), "00001");
  EXPECT_TRUE(Shown(dialog, kDimFormat));
  EXPECT_FALSE(Shown(dialog, kDimOffset));
  ClickCategory(dialog, 2);
  EXPECT_EQ(shown_panels(), "00100");

  // The offset's panel is hidden by now; the text of a hidden control can still be read. 1.5 is
  // written with six decimals.
  EXPECT_EQ(p::GetDlgItemText(dialog, kDimOffset), "1.500000");
  EXPECT_EQ(ComboRows(dialog, kDimAlignment), (std::vector<std::string>{"View", "Drawing", "True", "Arbritary"}));
  EXPECT_EQ(ComboRows(dialog, kDimLocation), (std::vector<std::string>{"Automatic", "Semi-Automatic", "Manual"}));
  EXPECT_EQ(ComboRows(dialog, kDimArrowhead), (std::vector<std::string>{"Open", "Closed", "Filled"}));
  EXPECT_EQ(Selected(dialog, kDimArrowhead), 2);
  EXPECT_EQ(ComboRows(dialog, kDimJustification), (std::vector<std::string>{"Left", "Center", "Right"}));
  EXPECT_EQ(Selected(dialog, kDimJustification), 1);
  EXPECT_EQ(ComboRows(dialog, kDimTextFrame), (std::vector<std::string>{"None", "Box", "Capsule"}));
  EXPECT_EQ(ComboRows(dialog, kDimLabel), (std::vector<std::string>{"x-x", "x'x\"", "x'-x\"", "x1/2", "x1/2'"}));

  // Each edit and list stores at once.
  TypeInto(dialog, kDimTermWidth, "2.25");
  EXPECT_DOUBLE_EQ(Dim().DimTerminatorsWidth, 2.25);
  ASSERT_TRUE(ChooseComboRow(dialog, kDimTerminators, "Reversed"));
  EXPECT_EQ(Dim().DimTerminatorsPlacement, 3);
}

TEST_F(DimensionDialog, TheUnitsDecideTheListsAndTheAccuracyWordsBytes) {
  Dim().DimMetricPrimary = 0;
  Dim().DimShowSecondaryUnits = 0;
  Dim().DimUnitsFormat = 0;
  Settings().DimensionWords[0] = 0x0004;  // English 1/8
  const p::Window dialog = Open();
  ClickCategory(dialog, 4);
  EXPECT_EQ(ComboRows(dialog, kDimPrimaryUnits), (std::vector<std::string>{"English", "Metric"}));
  // The nine decimal rows 0 to 8 come first and six fractions follow as rows 9 to 14.
  EXPECT_EQ(ComboRows(dialog, kDimPrimaryAccuracy).size(), 15u) << "English: the fractions too";
  EXPECT_EQ(ComboRows(dialog, kDimSecondaryUnits), (std::vector<std::string>{"Millimeters", "Centimeters", "Meters"}));
  EXPECT_FALSE(Enabled(dialog, kDimSecondaryUnits)) << "secondary units off";
  EXPECT_FALSE(Enabled(dialog, kDimSecondaryLabel));
  EXPECT_FALSE(Enabled(dialog, kDimLabel)) << "mechanical";

  // English to metric, secondary units off: decimal rows only, and inches or feet below.
  ASSERT_TRUE(ChooseComboRow(dialog, kDimPrimaryUnits, "Metric"));
  EXPECT_EQ(Dim().DimMetricPrimary, 1);
  EXPECT_EQ(ComboRows(dialog, kDimPrimaryAccuracy), kDecimalRows);
  EXPECT_EQ(ComboRows(dialog, kDimSecondaryUnits), (std::vector<std::string>{"Inches", "Feet"}));
  // The switch to metric leaves the word at 0x0004 but swaps the roles of its bytes: the low byte,
  // the primary accuracy under English, now supplies the secondary one. Its 0x04 is row 11.
  EXPECT_EQ(Dim().DimSecondaryAccuracy, 11) << "the low byte 0x04 is 1/8";
  // Row 3 of a metric primary writes its code 0x84 into the high byte.
  ASSERT_TRUE(ChooseComboRow(dialog, kDimPrimaryAccuracy, "0.123"));
  // Only the primary's byte is replaced: 0x0004 becomes 0x8404 and the low byte keeps 0x04.
  EXPECT_EQ(Settings().DimensionWords[0], 0x8404);
  ASSERT_TRUE(ChooseComboRow(dialog, kDimSecondaryAccuracy, "1/64"));
  EXPECT_EQ(Settings().DimensionWords[0], 0x8404) << "off while secondary units are";

  // Secondary units on: the primary list names units; feet sets "ft".
  ClickMiddle(p::GetDlgItem(dialog, kDimShowSecondary));
  EXPECT_EQ(Dim().DimShowSecondaryUnits, 1);
  EXPECT_EQ(ComboRows(dialog, kDimPrimaryUnits), (std::vector<std::string>{"Inches", "Millimeters"}));
  EXPECT_TRUE(Enabled(dialog, kDimSecondaryUnits));
  EXPECT_FALSE(Enabled(dialog, kDimSecondaryLabel)) << "mechanical keeps the label edit off";
  // The same choice that was ignored above now counts, since secondary units are on. 1/64 has the
  // code 0x20.
  ASSERT_TRUE(ChooseComboRow(dialog, kDimSecondaryAccuracy, "1/64"));
  EXPECT_EQ(Settings().DimensionWords[0], 0x8420) << "a metric primary's secondary is the low byte";
  ASSERT_TRUE(ChooseComboRow(dialog, kDimSecondaryUnits, "Feet"));
  EXPECT_EQ(p::GetDlgItemText(dialog, kDimSecondaryLabel), "ft");
  // The format picks the unit names: inches and millimeters for Mechanical, feet and meters for
  // AEC. It also enables both label controls.
  ASSERT_TRUE(ChooseComboRow(dialog, kDimFormat, "AEC"));
  EXPECT_EQ(ComboRows(dialog, kDimPrimaryUnits), (std::vector<std::string>{"Feet", "Meters"}));
  EXPECT_TRUE(Enabled(dialog, kDimLabel));
  EXPECT_TRUE(Enabled(dialog, kDimSecondaryLabel));
  ASSERT_TRUE(ChooseComboRow(dialog, kDimFormat, "Mechanical"));
  EXPECT_FALSE(Enabled(dialog, kDimLabel));

  // Back to English: the rows come from the word the other way round, the secondary row is 0.
  ASSERT_TRUE(ChooseComboRow(dialog, kDimPrimaryUnits, "Inches"));
  // The word is still 0x8420, read with the bytes' roles swapped back. 0x20 is three doublings
  // above 0x04, and its row 14 is three below row 11.
  EXPECT_EQ(Dim().DimPrimaryAccuracy, 14) << "the low byte 0x20 is 1/64";
  EXPECT_EQ(Dim().DimSecondaryAccuracy, 3) << "the high byte 0x84";
  EXPECT_EQ(Dim().DimSecondaryUnits, 0);
  ASSERT_TRUE(ChooseComboRow(dialog, kDimSecondaryUnits, "Centimeters"));
  EXPECT_EQ(p::GetDlgItemText(dialog, kDimSecondaryLabel), "cm");
  EXPECT_STREQ(Dim().DimSecondaryLabel, "cm");
}

TEST_F(DimensionDialog, CancelAfterSeveralChangesPutsTheWholeBlockBack) {
  Dim().DimExtensionOffset = 0.75;
  Dim().DimMetricPrimary = 0;
  Dim().DimShowSecondaryUnits = 1;
  std::memcpy(Dim().DimSecondaryLabel, "mm", 3);
  // With an English primary the low byte 0x02 is the primary accuracy, so choosing 1/64 below puts
  // 0x20 there and the word no longer equals 0x8102.
  Settings().DimensionWords[0] = 0x8102;
  const DimensionSettingsRecord before = Dim();
  p::Window dialog = Open();
  TypeInto(dialog, kDimOffset, "9");
  ClickCategory(dialog, 4);
  ASSERT_TRUE(ChooseComboRow(dialog, kDimSecondaryUnits, "Meters"));
  ASSERT_TRUE(ChooseComboRow(dialog, kDimPrimaryAccuracy, "1/64"));
  ASSERT_TRUE(ChooseComboRow(dialog, kDimFormat, "AEC"));
  ClickMiddle(p::GetDlgItem(dialog, kDimShowSecondary));
  EXPECT_DOUBLE_EQ(Dim().DimExtensionOffset, 9);
  EXPECT_NE(Settings().DimensionWords[0], 0x8102);
  ClickMiddle(p::GetDlgItem(dialog, p::IDCANCEL));
  EXPECT_FALSE(p::IsWindow(dialog));
  EXPECT_FALSE(ModelessSlotWindow(kSlotDimensionSettings));
  // Compares every byte of the record, so fields this test never names are covered too. The
  // accuracy word lies outside the record and needs its own check.
  EXPECT_EQ(std::memcmp(&Dim(), &before, sizeof before), 0);
  EXPECT_EQ(Settings().DimensionWords[0], 0x8102);
  EXPECT_STREQ(Dim().DimSecondaryLabel, "mm");
  EXPECT_DOUBLE_EQ(Dim().DimExtensionOffset, 0.75);

  // OK keeps what was changed.
  dialog = Open();
  TypeInto(dialog, kDimOffset, "3.5");
  ClickMiddle(p::GetDlgItem(dialog, 10234));
  EXPECT_FALSE(p::IsWindow(dialog));
  EXPECT_DOUBLE_EQ(Dim().DimExtensionOffset, 3.5);
}

}  // namespace
}  // namespace krt
