// The text and link search dialogs over real designs, and the analyze dialog filled by the
// engine's analyze steps, answered through the window layer as a user would.
#include "engine/dialogs/search_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/design_header.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/view_record.h"
#include "tests/dialogs/request_window.h"
#include "tests/support/design_builder.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/text_edit_answers.h"
#include "tests/tools/tools_fixture.h"

namespace krt {
namespace {

namespace p = platform;
using test::ChooseComboRow;
using test::ClickMiddle;
using test::RequestWindow;
using test::TypeInto;

// Searches designs through the text, link and analyze dialogs and checks the outcome in three
// places: the dialog's texts, the search settings kept in the engine, and the requests heard by a
// RequestWindow. OpenDesign has to come first in a test, because it creates that window and loads
// the design header before Request can be used. The hit number lives in the engine's state and not
// in the dialog, so repeated searches continue from it even after the dialog was closed and opened
// again.
class SearchDialogs : public test::ToolsTest {
 protected:
  // Dialogs close first, since they may still use the instance and the request window; the window
  // goes before the base class cleans up. The check on instance_ covers a test that ended before a
  // design was open.
  void TearDown() override {
    DestroyModelessDialogs();
    if (instance_) CloseInstance(instance_);
    requests_.reset();
    test::ToolsTest::TearDown();
  }
  bool OpenDesign(const std::string& path) {
    requests_ = std::make_unique<RequestWindow>();
    InstanceRecord* r = Open(path, kFileModeReadOnly);
    if (!r || !r->Settings) return false;
    // The header is loaded only if the open has not done so; a failure is recorded by EXPECT and
    // also returned as false.
    if (!r->Settings->HeaderLoaded) EXPECT_EQ(LoadDesignHeader(r, path.c_str(), kFileModeReadOnly, 0), 0);
    return r->Settings->HeaderLoaded != 0;
  }
  DialogRequest Request() const { return DialogRequest{instance_, &GetInstanceTable(), requests_->window()}; }
  SettingsDialogsState& State() { return Engine().dialogs.settings; }
  // Copies the six numbers of the view's area, so that a copy taken earlier can be compared after
  // the view moved. Without a view the result is empty.
  std::vector<double> ViewArea() {
    const ViewRecord* v = Record()->Views[static_cast<size_t>(Record()->CurrentView)].get();
    return v ? std::vector<double>(v->WindowArea, v->WindowArea + 6) : std::vector<double>{};
  }

  std::unique_ptr<RequestWindow> requests_;
};

TEST_F(SearchDialogs, TextIsFoundInsideLongerTextsAndTheOccurrenceStepsAsThePartSays) {
  KRT_REQUIRE_TESTDATA(tag, "dgn-v7/tag.dgn");
  ASSERT_TRUE(OpenDesign(tag));
  p::Window dialog;
  ASSERT_EQ(ShowTextSearchDlgBox(Request(), &dialog), 0);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(p::IsDlgButtonChecked(dialog, kSearchFit), p::BST_CHECKED);
  EXPECT_EQ(test::ComboRows(dialog, kSearchZoomList), (std::vector<std::string>{"2", "4", "8", "16", "Minimum"}));
  // The count is never reset here, so the tests compare against this starting value.
  const uint64_t beeps = p::MessageBeepCount();
  // A 100-pixel view over a corner of the design where no text lies.
  ViewRecord* v = Record()->Views[static_cast<size_t>(Record()->CurrentView)].get();
  ASSERT_NE(v, nullptr);
  // Low corner, then high corner, as x, y, z. The area is 1000 units wide and shown on 100 pixels,
  // which gives the scale of 0.1 set below.
  const double corner[6] = {-100000, -100000, 0, -99000, -99000, 0};
  std::copy(corner, corner + 6, v->WindowArea);
  v->PixelRect[0] = v->PixelRect[1] = 0;
  v->PixelRect[2] = v->PixelRect[3] = 100;
  v->PixelWidth = v->PixelHeight = 100;
  v->XScale = v->YScale = 0.1;
  // Taken after the view was set by hand, so a later difference can come only from the search.
  const std::vector<double> area = ViewArea();

  // "86M" lies inside the design's text "286M*": searched as "*86M*", found, brought into view.
  TypeInto(dialog, kSearchTextEdit, "86M");
  ClickMiddle(p::GetDlgItem(dialog, kSearchButton));
  EXPECT_EQ(State().text_criteria.Pattern, "*86M*");
  EXPECT_EQ(State().text_criteria.Wildcard, 1);
  EXPECT_EQ(p::GetDlgItemText(dialog, kSearchResult), "Text Found");
  EXPECT_EQ(State().text_options.HitNumber, 1);
  EXPECT_NE(ViewArea(), area) << "the view moved to the text";
  EXPECT_EQ(p::MessageBeepCount(), beeps);
  // It is there once: Search Again finds nothing, beeps and steps back.
  ClickMiddle(p::GetDlgItem(dialog, kSearchAgainButton));
  EXPECT_EQ(p::GetDlgItemText(dialog, kSearchResult), "Text NOT Found");
  // Search Again tried hit 2, found none and went back to 1, so the number still names a hit that
  // exists.
  EXPECT_EQ(State().text_options.HitNumber, 1);
  EXPECT_EQ(p::MessageBeepCount(), beeps + 1);
  // Search Previous at 1 searches 1 again.
  ClickMiddle(p::GetDlgItem(dialog, kSearchPreviousButton));
  // The number does not fall to 0: hits are counted from 1.
  EXPECT_EQ(State().text_options.HitNumber, 1);
  EXPECT_EQ(p::GetDlgItemText(dialog, kSearchResult), "Text Found");

  // A leading star is searched as typed, without wildcards: no text reads "*86M" itself.
  TypeInto(dialog, kSearchTextEdit, "*86M");
  ClickMiddle(p::GetDlgItem(dialog, kSearchButton));
  EXPECT_EQ(State().text_criteria.Pattern, "*86M");
  EXPECT_EQ(State().text_criteria.Wildcard, 0);
  EXPECT_EQ(p::GetDlgItemText(dialog, kSearchResult), "Text NOT Found");

  // "a5" is the text of 14 elements: Search Again walks on, and the count outlives the dialog.
  TypeInto(dialog, kSearchTextEdit, "a5");
  ClickMiddle(p::GetDlgItem(dialog, kSearchButton));
  // Search starts at hit 1 whatever number was left before, and Search Again moves to 2.
  ClickMiddle(p::GetDlgItem(dialog, kSearchAgainButton));
  EXPECT_EQ(State().text_options.HitNumber, 2);
  EXPECT_EQ(p::GetDlgItemText(dialog, kSearchResult), "Text Found");
  ClickMiddle(p::GetDlgItem(dialog, kSearchOk));
  EXPECT_FALSE(p::IsWindow(dialog));
  EXPECT_FALSE(ModelessSlotWindow(kSlotTextSearch));
  // The new dialog needs its text typed again, but Search Again still goes from 2 to 3, because
  // the number was kept outside the dialog.
  ASSERT_EQ(ShowTextSearchDlgBox(Request(), &dialog), 0);
  TypeInto(dialog, kSearchTextEdit, "a5");
  ClickMiddle(p::GetDlgItem(dialog, kSearchAgainButton));
  EXPECT_EQ(State().text_options.HitNumber, 3);
  EXPECT_EQ(p::GetDlgItemText(dialog, kSearchResult), "Text Found");

  // The zoom list's rows and their factors.
  for (int row = 0; row < 5; ++row) {
    ASSERT_TRUE(ChooseComboRow(dialog, kSearchZoomList, test::ComboRows(dialog, kSearchZoomList)[static_cast<size_t>(row)]));
    // The factor array runs parallel to the rows of the list, so a row added or moved needs the
    // same change in the array.
    EXPECT_DOUBLE_EQ(State().text_options.ZoomFactor, kSearchZoomFactors[row]) << row;
  }
  EXPECT_DOUBLE_EQ(kSearchZoomFactors[4], 2.0);
  // Fit starts checked, so a single click turns zooming to the hit off.
  ClickMiddle(p::GetDlgItem(dialog, kSearchFit));
  EXPECT_EQ(State().text_options.ZoomToHit, 0);
}

// Three lines: two with a DBASE linkage (MSLINK 500 and 501), one without.
std::string LinkedDesign() {
  test::DesignBuilder b;
  for (uint16_t mslink : {500, 501}) {
    // Gives the two lines separate places: 1000 * 500 = 500000 and 1000 * 501 = 501000, each 500
    // units long.
    const int32_t x = 1000 * mslink;
    test::ElementSpec line;
    line.range = {x, 0, 0, x + 500, 0, 0};
    line.body.assign(8, 0);
    test::DesignBuilder::PutLong(line.body, 0, x);
    test::DesignBuilder::PutLong(line.body, 4, x + 500);
    // 0x1971 is the number the dialog shows for DBASE, and mslink is the value searched by later.
    // The lines differ in that value alone, so a search by type finds both and one by MSLINK finds
    // one.
    line.linkages = {0x1007, 0x1971, 0, 12, mslink, 0, 0, 0};
    b.Element(line);
  }
  // Carries no linkage, so a search that stopped at any element would be caught by the hit count.
  b.Line2d(0, 0, 100, 0);
  b.EndWord();
  return b.WriteTo("linked.dgn");
}

TEST_F(SearchDialogs, LinkTypesFillTheEditAndALinkageIsFoundByItsValues) {
  ASSERT_TRUE(OpenDesign(LinkedDesign()));
  p::Window dialog;
  ASSERT_EQ(ShowLinkSearchDlgBox(Request(), &dialog), 0);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(test::ComboRows(dialog, kLinkTypeList),
            (std::vector<std::string>{"DBASE", "XBASE", "ORACLE", "IMFORMIX", "RIS", "INGRES", "CUSTOM", "DMRS"}));
  EXPECT_EQ(p::GetDlgItemText(dialog, kLinkTypeEdit), "1971");
  EXPECT_FALSE(p::IsWindowEnabled(p::GetDlgItem(dialog, kLinkTypeEdit)));
  EXPECT_EQ(p::IsDlgButtonChecked(dialog, kLinkHexBox), p::BST_CHECKED);
  ClickMiddle(p::GetDlgItem(dialog, kLinkHexBox));
  // The same value in the other base: 0x1971 = 4096 + 2304 + 112 + 1 = 6513.
  EXPECT_EQ(p::GetDlgItemText(dialog, kLinkTypeEdit), "6513") << "Hex off: decimal";
  // The order of the cases matters. DMRS leaves the edit as it was and shows 0 only because CUSTOM
  // has just put 0 there; after RIS it would show 29179. CUSTOM alone opens the edit for typing.
  struct Case {
    const char* name;
    const char* text;
    bool enabled;
  } const cases[] = {{"ORACLE", "24721", false}, {"RIS", "29179", false}, {"CUSTOM", "0", true},
                     {"DMRS", "0", false},  // the edit as it was
                     {"INGRES", "14967", false}};
  for (const Case& c : cases) {
    ASSERT_TRUE(ChooseComboRow(dialog, kLinkTypeList, c.name));
    EXPECT_EQ(p::GetDlgItemText(dialog, kLinkTypeEdit), c.text) << c.name;
    EXPECT_EQ(p::IsWindowEnabled(p::GetDlgItem(dialog, kLinkTypeEdit)), c.enabled) << c.name;
  }
  ClickMiddle(p::GetDlgItem(dialog, kLinkHexBox));
  // 14967 written in base 16, with lower-case digits.
  EXPECT_EQ(p::GetDlgItemText(dialog, kLinkTypeEdit), "3a77");
  // The search takes its user id from the chosen type, so DBASE has to be set again to match the
  // linkages in the design.
  ASSERT_TRUE(ChooseComboRow(dialog, kLinkTypeList, "DBASE"));

  const uint64_t beeps = p::MessageBeepCount();
  ClickMiddle(p::GetDlgItem(dialog, kLinkSearchButton));
  EXPECT_EQ(p::GetDlgItemText(dialog, kSearchResult), "Linkage Found");
  EXPECT_EQ(State().link_criteria.UserId, 0x1971);
  EXPECT_EQ(State().link_criteria.CompareMslink, 0) << "an empty field is no criterion";
  ClickMiddle(p::GetDlgItem(dialog, kLinkSearchAgainButton));
  EXPECT_EQ(p::GetDlgItemText(dialog, kSearchResult), "Linkage Found");
  EXPECT_EQ(State().link_options.HitNumber, 2);
  ClickMiddle(p::GetDlgItem(dialog, kLinkSearchAgainButton));
  EXPECT_EQ(p::GetDlgItemText(dialog, kSearchResult), "Linkage NOT Found");
  // The failed third try goes back to 1 and not to 2, the last hit.
  EXPECT_EQ(State().link_options.HitNumber, 1) << "not found: back to the first";
  EXPECT_EQ(p::MessageBeepCount(), beeps + 1);
  // MSLINK 501 is the second line's: found at once; 502 is nobody's.
  TypeInto(dialog, kMslinkEdit, "501");
  ClickMiddle(p::GetDlgItem(dialog, kLinkSearchButton));
  EXPECT_EQ(p::GetDlgItemText(dialog, kSearchResult), "Linkage Found");
  // A position above 0 shows that the search left the found element in the instance's settings.
  EXPECT_EQ(Record()->Settings->LocatedElement.ElementPosition > 0, true);
  ClickMiddle(p::GetDlgItem(dialog, kLinkSearchAgainButton));
  EXPECT_EQ(p::GetDlgItemText(dialog, kSearchResult), "Linkage NOT Found");
  TypeInto(dialog, kEntityEdit, "13");
  // The MSLINK field is emptied so that the entity number is the only value left to fail on.
  TypeInto(dialog, kMslinkEdit, "");
  ClickMiddle(p::GetDlgItem(dialog, kLinkSearchButton));
  EXPECT_EQ(p::GetDlgItemText(dialog, kSearchResult), "Linkage NOT Found") << "entity 13 is nobody's";
  ClickMiddle(p::GetDlgItem(dialog, p::IDCANCEL));
  EXPECT_FALSE(p::IsWindow(dialog));
  EXPECT_FALSE(ModelessSlotWindow(kSlotLinkSearch));
}

// Opening the dialog already sends step 0; Next sends 1 and Previous 2. The request window runs
// the engine's analyze step for each, with the instance in lParam.
TEST_F(SearchDialogs, AnalyzeRegistersItselfAndAsksForTheFirstNextAndPreviousComponents) {
  ASSERT_TRUE(OpenDesign(LinkedDesign()));
  p::Window dialog;
  ASSERT_EQ(ShowAnalyzeDlgBox(Request(), &dialog), 0);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(p::GetWindowText(dialog), "Analyze");
  EXPECT_EQ(Record()->DialogWindow, dialog);
  ClickMiddle(p::GetDlgItem(dialog, kAnalyzeNext));
  ClickMiddle(p::GetDlgItem(dialog, kAnalyzePrevious));
  std::vector<p::WPARAM> steps;
  for (const test::HeardRequest& h : RequestWindow::Of(kAnalyzeStep)) {
    steps.push_back(h.wParam);
    EXPECT_EQ(h.lParam, instance_);
  }
  EXPECT_EQ(steps, (std::vector<p::WPARAM>{0, 1, 2}));
  ClickMiddle(p::GetDlgItem(dialog, p::IDOK));
  EXPECT_FALSE(p::IsWindow(dialog));
  EXPECT_FALSE(ModelessSlotWindow(kSlotAnalyze));
  // The record must forget the dialog when it closes, as it named it on opening.
  EXPECT_FALSE(Record()->DialogWindow);
}

}  // namespace
}  // namespace krt
