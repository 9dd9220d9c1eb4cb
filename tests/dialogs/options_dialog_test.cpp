// The "User Options" dialog answered through the window layer as a user would: the pages laid
// onto one area, the weight tables with their sample drawn by the renderer, the environment
// variables, the highlight colour and what OK and Cancel leave behind.
#include "engine/dialogs/options_dialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/text_util.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/dialog_services.h"
#include "engine/dialogs/options_file.h"
#include "engine/display/display_state.h"
#include "engine/display/view_record.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/text_edit_answers.h"

namespace krt {
namespace {

namespace p = platform;
using test::ClickAt;
using test::ClickMiddle;
using test::TypeInto;

// The control the weight sample is drawn in; ReadSample reads its pixels back.
constexpr int kSampleItem = 350;
// The groups' ids as the dialog moves them, page by page (the weights' group once).
constexpr int kGroupBoxes[] = {2070, 2000, 2030, 2040, 2060, 2050, 2010, 349, 346, 2020, 160};

// Asks the list for its count and then copies row by row. LB_GETTEXT is given no buffer size, so a
// row must fit in 399 characters and its terminator. An empty list gives an empty vector.
std::vector<std::string> Rows(p::Window dialog, int id) {
  std::vector<std::string> rows;
  const auto n = p::SendDlgItemMessage(dialog, id, p::LB_GETCOUNT, 0, 0);
  for (int i = 0; i < n; ++i) {
    char text[400] = {};
    p::SendDlgItemMessage(dialog, id, p::LB_GETTEXT, static_cast<p::WPARAM>(i), reinterpret_cast<p::LPARAM>(text));
    rows.push_back(text);
  }
  return rows;
}
int Selected(p::Window dialog, int id) {
  return static_cast<int>(p::SendDlgItemMessage(dialog, id, p::LB_GETCURSEL, 0, 0));
}
// Clicks the middle of the row instead of setting the selection by message, so the dialog gets the
// same notifications as from a user. The ASSERT leaves only this helper: a missing row is recorded
// as a failure and the calling step goes on.
void ClickRow(p::Window dialog, int id, int row) {
  const p::Window list = p::GetDlgItem(dialog, id);
  p::Rect r;
  ASSERT_TRUE(p::GetControlRowRect(list, row, &r)) << "row " << row << " of " << id;
  ClickAt(list, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}
bool Shown(p::Window dialog, int id) { return p::IsWindowVisible(p::GetDlgItem(dialog, id)); }
bool Enabled(p::Window dialog, int id) { return p::IsWindowEnabled(p::GetDlgItem(dialog, id)); }
bool Checked(p::Window dialog, int id) { return p::IsDlgButtonChecked(dialog, id) == p::BST_CHECKED; }
// Names no control, so the key goes wherever the keyboard focus is: type into the field first.
// Down, character and up are pumped here, so the dialog has already reacted when this returns.
void PressEnter() {
  p::InjectKey(p::VK_RETURN, true);
  p::InjectChar('\r');
  p::PumpMessages();
  p::InjectKey(p::VK_RETURN, false);
  p::PumpMessages();
}

// The pixels of the sample box that are lighter than mid grey, as the box shows them.
struct Sample {
  // A client rectangle, so left and top are 0 and right and bottom are the width and height.
  p::Rect box;
  std::vector<std::vector<bool>> light;  // [y][x] inside the box
};
// Reads the pixels from the control's own DC, so it has to run inside the step, while the dialog
// is still open.
Sample ReadSample(p::Window dialog) {
  Sample s;
  const p::Window item = p::GetDlgItem(dialog, kSampleItem);
  p::GetClientRect(item, &s.box);
  const p::DcHandle dc = p::GetDC(item);
  for (int y = 0; y < s.box.bottom; ++y) {
    std::vector<bool> row;
    for (int x = 0; x < s.box.right; ++x) {
      const p::ColorRef c = p::GetPixel(dc, x, y);
      // Compares the sum of the three channels with 384: a grey of 128, 128, 128 sums to exactly
      // 384 and counts as dark, while white with 765 counts as light.
      row.push_back(p::RedOf(c) + p::GreenOf(c) + p::BlueOf(c) > 3 * 128);
    }
    s.light.push_back(std::move(row));
  }
  p::ReleaseDC(item, dc);
  return s;
}

// Gives each test a view window that answers the sample request, and a small options file on disk.
// Run opens the real dialog modally and plays the test's step inside it, so whatever a step wants
// to check after closing must be copied out before it clicks OK or Cancel.
class OptionsDialog : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    p::WindowClass c;
    c.className = "krt.optionsview";
    // The control's answer to the sample request, as the control and the plug-in give it.
    c.proc = [](p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) -> p::LRESULT {
      // The request carries no data that is used here: which dialog to draw in and which weight to
      // draw are read from instance 0's record, so the dialog must have filled both in before it
      // sends the message.
      if (m == kMsgDrawWeightSample) {
        // The window procedure captures nothing, so the count lives in a static function and not
        // in a member of the fixture.
        ++Requests();
        const InstanceRecord* first = GetInstanceTable()[kDefaultInstance].get();
        DrawLineWeightPreview(first->ActiveDialogWindow, first->PreviewWeight);
        return 0;
      }
      return p::DefWindowProc(w, m, wp, lp);
    };
    p::RegisterWindowClass(c);
    view_ = p::CreateWindowEx(0, "krt.optionsview", "view", p::WS_OVERLAPPED, 0, 0, 400, 300, p::Window(), p::Menu());
    InstanceRecord* first = GetInstanceRecord(kDefaultInstance);
    ASSERT_NE(first, nullptr);
    first->Views[0]->Window = view_;
    options_ = &Engine().dialogs.options;
    // The tests lean on this text: METRIC=NO against a change in memory, three SET lines for the
    // environment list, and no PRINTPIXELS line, so that finding one would prove the file was
    // written.
    file_ = test::WriteScratchFile("morvane.ctr", "RASFILEDEFAULT=YES\nRASTERFILEPATH=/rasters\n"
                                                  "METRIC=NO\nSET ONE=1\nSET TWO=2\nSET THREE=3\n");
    // Only the path is set here; the values reach the options when the dialog opens and reads the
    // file.
    options_->OptionsFilePath = file_;
    // The counter is static and would otherwise carry over from the test before.
    Requests() = 0;
  }
  void TearDown() override {
    p::SetDialogShownObserver(nullptr);
    p::SetChooseColorResponder(nullptr);
    // Takes the window out of the view record before it is destroyed, so that the record does not
    // keep a dead handle.
    if (InstanceRecord* first = GetInstanceTable()[kDefaultInstance].get()) first->Views[0]->Window = p::Window();
    p::DestroyWindow(view_);
    test::EngineTest::TearDown();
  }
  static int& Requests() {
    static int n = 0;
    return n;
  }
  // Runs the dialog with the step answering it once it shows; the dialog's result.
  int Run(std::function<void(p::Window)> step) {
    // Static because the observer stays installed after Run returns, until TearDown clears it, and
    // its lambda captures nothing.
    static std::function<void(p::Window)> answer;
    answer = std::move(step);
    p::SetDialogShownObserver([](p::Window d) { answer(d); });
    // A local is enough although only its address is passed: the dialog is modal, so the call
    // below returns only after it has closed.
    const DialogRequest request{kDefaultInstance, &GetInstanceTable(), view_};
    const p::DialogTemplate* t = FindDialogTemplate("OptionsDlgBox");
    // EXPECT with a return of its own, since ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_NE(t, nullptr);
    if (!t) return -1;
    // The krt:: is needed: inside this class the bare name OptionsDialog means the fixture, not
    // the dialog procedure.
    return p::DialogBoxIndirectParam(view_, *t, krt::OptionsDialog, reinterpret_cast<p::LPARAM>(&request));
  }

  p::Window view_;
  // Points into the engine's own state and is not owned; it shows what the dialog left in memory.
  UserOptions* options_ = nullptr;
  std::string file_;
};

TEST_F(OptionsDialog, OpeningStartsFromTheFileAndLaysEveryPageOntoTheArea) {
  // A change made in memory (through a member) is not what the dialog shows.
  options_->Metric = true;
  options_->BitmapDisplay = true;
  struct Seen {
    // Several defaults are the opposite of what is expected, such as metric true and
    // raster_path_enabled false, so those checks fail if the step never runs.
    bool metric = true, progress_enabled = true, raster_path_enabled = false, reference_path_enabled = true,
         seed_path_enabled = true;
    std::string raster_path;
    std::vector<std::string> pages, weights, variables;
    int page = -1, weight = -1;
    std::vector<p::Rect> corners;
    p::Rect area{};
    std::vector<bool> shown;
  };
  static Seen seen;
  seen = Seen{};
  // IDOK is the expected result although the step clicks Cancel, so the return value does not tell
  // whether the user accepted the changes.
  EXPECT_EQ(Run([](p::Window d) {
              seen.metric = Checked(d, 161);
              seen.progress_enabled = Enabled(d, 2033);
              seen.raster_path_enabled = Enabled(d, 2045);
              seen.reference_path_enabled = Enabled(d, 2051);
              seen.seed_path_enabled = Enabled(d, 2012);
              seen.raster_path = p::GetDlgItemText(d, 2045);
              seen.pages = Rows(d, kOptionsCategoryList);
              seen.page = Selected(d, kOptionsCategoryList);
              seen.weights = Rows(d, kWeightList);
              seen.weight = Selected(d, kWeightList);
              seen.variables = Rows(d, kEnvironmentList);
              GetDlgItemOrigin(d, kOptionsArea, &seen.area);
              for (int id : kGroupBoxes) {
                p::Rect r{};
                GetDlgItemOrigin(d, id, &r);
                seen.corners.push_back(r);
                seen.shown.push_back(Shown(d, id));
              }
              ClickMiddle(p::GetDlgItem(d, p::IDCANCEL));
            }),
            p::IDOK);
  EXPECT_FALSE(seen.metric) << "the file's METRIC=NO, not the member's change";
  // The file cannot turn the back buffer off: Enable Backing Store is checked, its dependent enabled.
  EXPECT_TRUE(seen.progress_enabled);
  // The file has RASFILEDEFAULT=YES, and the raster path field is open for typing; it has no line
  // for the reference or seed path, and those two fields start disabled.
  EXPECT_TRUE(seen.raster_path_enabled);
  EXPECT_FALSE(seen.reference_path_enabled);
  EXPECT_FALSE(seen.seed_path_enabled);
  EXPECT_EQ(seen.raster_path, "/rasters");
  ASSERT_EQ(seen.pages.size(), 12u);
  // Page n takes its title from string 30000 + n, so row 7 is string 30007, "Set Up Weights".
  for (int n = 0; n < 12; ++n) EXPECT_EQ(seen.pages[static_cast<size_t>(n)], ResourceText(30000 + n));
  EXPECT_EQ(seen.pages[7], "Set Up Weights");
  EXPECT_EQ(seen.page, 0);
  // Only the upper left corners must agree, as the groups may differ in size. Page 0 is selected,
  // so its box, the first in kGroupBoxes, is the one that may be visible.
  for (size_t n = 0; n < seen.corners.size(); ++n) {
    EXPECT_EQ(seen.corners[n].left, seen.area.left) << kGroupBoxes[n];
    EXPECT_EQ(seen.corners[n].top, seen.area.top) << kGroupBoxes[n];
    EXPECT_EQ(seen.shown[n], n == 0) << kGroupBoxes[n];
  }
  ASSERT_EQ(seen.weights.size(), 32u);
  EXPECT_EQ(seen.weights[0], "0    0");
  EXPECT_EQ(seen.weights[31], "31    15");
  EXPECT_EQ(seen.weight, 0);
  EXPECT_EQ(seen.variables, (std::vector<std::string>{"ONE = 1", "TWO = 2", "THREE = 3"}));
  // Cancel wrote nothing; the in-memory change is gone all the same.
  EXPECT_EQ(test::ReadWholeFile(file_).rfind("RASFILEDEFAULT=YES\n", 0), 0u);
  EXPECT_FALSE(options_->Metric);
}

TEST_F(OptionsDialog, EnterOnThePrinterPageStoresTheWeightAtOnceAndCancelKeepsItInMemory) {
  struct Seen {
    bool open_after_enter = false;
    std::string row5, edit;
    int requests_before = 0, requests_after = 0;
    int weight_in_first = -1;
    int screen_during = -1;
    Sample sample;
  };
  static Seen seen;
  seen = Seen{};
  static UserOptions* options;
  options = options_;
  Run([](p::Window d) {
    ClickRow(d, kOptionsCategoryList, 10);
    ClickRow(d, kWeightList, 5);
    seen.edit = p::GetDlgItemText(d, kWeightPixelsEdit);
    // Counted after the row click, so that a draw caused by the selection is not taken for the one
    // Enter asks for.
    seen.requests_before = Requests();
    TypeInto(d, kWeightPixelsEdit, "3");
    PressEnter();
    // Enter in the pixel field must store the value and not act as the dialog's default button,
    // which would close it.
    seen.open_after_enter = p::IsWindow(d) && p::IsWindowVisible(d);
    seen.requests_after = Requests();
    seen.row5 = Rows(d, kWeightList)[5];
    seen.weight_in_first = GetInstanceTable()[kDefaultInstance]->PreviewWeight;
    // Read after the draw has finished: weight 5 must be back at its screen value of 2, not the
    // printer's 3.
    seen.screen_during = options->WeightPixels[5];
    seen.sample = ReadSample(d);
    ClickMiddle(p::GetDlgItem(d, p::IDCANCEL));
  });
  EXPECT_EQ(seen.edit, "5") << "the print table's entry for weight 5";
  EXPECT_TRUE(seen.open_after_enter);
  EXPECT_GT(seen.requests_after, seen.requests_before);
  EXPECT_EQ(seen.row5, "5    3");
  EXPECT_EQ(seen.weight_in_first, 5);
  EXPECT_EQ(seen.screen_during, 2) << "the screen table lends its entry only for the draw";
  // The sample line, 3 printer pixels wide, crosses the middle of the box.
  const Sample& s = seen.sample;
  const int h = s.box.bottom - s.box.top, w = s.box.right - s.box.left;
  ASSERT_GT(w, 20);
  const int mid = w / 2;
  int run = 0;
  // Counts the light pixels down the middle column, leaving out two rows at the top and bottom so
  // that the box's edge is not counted.
  for (int y = 2; y < h - 2; ++y) run += s.light[static_cast<size_t>(y)][static_cast<size_t>(mid)] ? 1 : 0;
  // A pen of 3 pixels across a slope of h / w is 3 / cos(atan(h / w)) pixels high.
  const double expected = 3 * std::hypot(w, h) / w;
  EXPECT_NEAR(run, expected, 1.5) << "column " << mid;
  // Cancel: the print table keeps the edit in memory; the file was not written.
  EXPECT_EQ(options_->PrintPixels[5], 3);
  EXPECT_EQ(options_->WeightPixels[5], 2);
  EXPECT_EQ(test::ReadWholeFile(file_).find("PRINTPIXELS"), std::string::npos);
}

TEST_F(OptionsDialog, BoxesThatGoTogetherAndTheEnvironmentList) {
  struct Seen {
    bool invert_after_uncheck = false, view_enabled_after_uncheck = true, view_checked_after_uncheck = true;
    std::vector<std::string> after_adds, after_delete;
    int selected_after_delete = -1;
    std::string name, value;
    bool progress_after_unchecking = true, progress_after_checking = false;
  };
  static Seen seen;
  seen = Seen{};
  Run([](p::Window d) {
    ClickRow(d, kOptionsCategoryList, 3);
    ASSERT_TRUE(Checked(d, 2041) && Checked(d, 2042));
    // Box 2042 is still checked, so this click must not leave 2041 unchecked.
    ClickMiddle(p::GetDlgItem(d, 2041));
    seen.invert_after_uncheck = Checked(d, 2041);

    ClickRow(d, kOptionsCategoryList, 2);
    ClickMiddle(p::GetDlgItem(d, 2032));
    seen.progress_after_unchecking = Enabled(d, 2033);
    ClickMiddle(p::GetDlgItem(d, 2032));
    seen.progress_after_checking = Enabled(d, 2033);

    ClickRow(d, kOptionsCategoryList, 4);
    // Checked beforehand so that finding it unchecked later proves that the click on 2066 cleared
    // it and did not merely disable it.
    p::CheckDlgButton(d, 2067, p::BST_CHECKED);
    ClickMiddle(p::GetDlgItem(d, 2066));  // checked by default: this unchecks it
    seen.view_enabled_after_uncheck = Enabled(d, 2067);
    seen.view_checked_after_uncheck = Checked(d, 2067);

    ClickRow(d, kOptionsCategoryList, 1);
    // The same pair is added twice; the list must show it once, so the second Add replaces or
    // ignores and does not append.
    for (int twice = 0; twice < 2; ++twice) {
      TypeInto(d, 2002, "A");
      TypeInto(d, 2003, "1");
      ClickMiddle(p::GetDlgItem(d, 2004));
    }
    seen.after_adds = Rows(d, kEnvironmentList);
    // Row 2 is "THREE = 3". Selecting it must copy its two halves into the name and value fields,
    // and Delete then removes it.
    ClickRow(d, kEnvironmentList, 2);
    seen.name = p::GetDlgItemText(d, 2002);
    seen.value = p::GetDlgItemText(d, 2003);
    ClickMiddle(p::GetDlgItem(d, 2005));
    seen.after_delete = Rows(d, kEnvironmentList);
    seen.selected_after_delete = Selected(d, kEnvironmentList);
    ClickMiddle(p::GetDlgItem(d, p::IDCANCEL));
  });
  EXPECT_TRUE(seen.invert_after_uncheck) << "a white background needs inverted raster colours";
  EXPECT_FALSE(seen.progress_after_unchecking) << "Show Update Progress waits for Enable Backing Store";
  EXPECT_TRUE(seen.progress_after_checking);
  EXPECT_FALSE(seen.view_enabled_after_uncheck);
  EXPECT_FALSE(seen.view_checked_after_uncheck);
  EXPECT_EQ(seen.after_adds, (std::vector<std::string>{"ONE = 1", "TWO = 2", "THREE = 3", "A = 1"}));
  EXPECT_EQ(seen.name, "THREE");
  EXPECT_EQ(seen.value, "3");
  EXPECT_EQ(seen.after_delete, (std::vector<std::string>{"ONE = 1", "TWO = 2", "A = 1"}));
  // Row 2 was deleted, and the selection moves to the row before it, not to "A = 1", which has
  // moved up into its place.
  EXPECT_EQ(seen.selected_after_delete, 1);
  // The list changes in memory at once: Cancel keeps it.
  std::string value;
  EXPECT_EQ(FindNameValue(options_->NameList, "A", &value, 0), 1);
  EXPECT_EQ(GetNameValue(options_->NameList, "THREE", value), 0);
}

TEST_F(OptionsDialog, OkStoresEveryFieldCutToItsLimitWritesTheFileAndSetsTheBackBuffers) {
  // Both start at 1, so the zeros checked after OK can only come from the dialog.
  Engine().display.DoubleBufferDraw = 1;
  Engine().display.DoubleBufferKeep = 1;
  struct Field {
    int id;
    size_t length;  // typed
    std::string UserOptions::*text;
    // The length left after OK: 300 typed characters are cut to 258 in the path fields, and 9 to 5
    // in the redline level.
    size_t kept;
  };
  static const Field fields[] = {
      {2062, 300, &UserOptions::RedlinePath, 258},      {2045, 300, &UserOptions::RasterFilePath, 258},
      {2012, 300, &UserOptions::SeedFilePath, 258},     {2025, 300, &UserOptions::InitialDirectory, 258},
      {2051, 2100, &UserOptions::ReferenceSearchPath, 1999}, {2065, 9, &UserOptions::RedlineLevel, 5},
      {2022, 20, &UserOptions::ViewToOpen, 15},         {347, 12, &UserOptions::UndoCount, 7},
  };
  Run([](p::Window d) {
    // Fills fields on pages that are not showing, since OK must gather every page and not just the
    // visible one. Digits are used so that the undo count stays a number: 12 sevens are cut to 7
    // and written as UNDONUM=7777777.
    for (const Field& f : fields) p::SetDlgItemText(d, f.id, std::string(f.length, '7'));
    p::CheckDlgButton(d, 161, p::BST_CHECKED);
    p::CheckDlgButton(d, 2072, p::BST_UNCHECKED);
    // Setting the state directly sends no click notification, so OK has to read the box itself.
    p::CheckDlgButton(d, 2032, p::BST_UNCHECKED);
    ClickMiddle(p::GetDlgItem(d, kOptionsOk));
  });
  for (const Field& f : fields) EXPECT_EQ((options_->*f.text).size(), f.kept) << f.id;
  EXPECT_TRUE(options_->Metric);
  EXPECT_FALSE(options_->ScrollBars);
  EXPECT_FALSE(options_->BitmapDisplay);
  EXPECT_EQ(Engine().display.DoubleBufferDraw, 0);
  EXPECT_EQ(Engine().display.DoubleBufferKeep, 0);
  const std::string written = test::ReadWholeFile(file_);
  EXPECT_NE(written.find("METRIC=YES\n"), std::string::npos) << written;
  EXPECT_NE(written.find("UNDONUM=7777777\n"), std::string::npos);
  EXPECT_NE(written.find("BITMAP=NO\n"), std::string::npos);
}

TEST_F(OptionsDialog, HighlightColourComesFromTheChooserAtOnce) {
  static p::ChooseColorRequest asked;
  p::SetChooseColorResponder([](p::ChooseColorRequest* r) {
    // Copied before the colour is changed, so the checks below see what the dialog offered: black
    // as the current colour and white in every custom slot.
    asked = *r;
    r->color = p::RgbColor(10, 20, 30);
    return true;
  });
  static uint32_t during = 0;
  Run([](p::Window d) {
    ClickMiddle(p::GetDlgItem(d, kOptionsHighlight));
    // Read while the dialog is still open, to show that the colour is stored without waiting for
    // OK.
    during = Engine().dialogs.options.HighlightColor;
    ClickMiddle(p::GetDlgItem(d, p::IDCANCEL));
  });
  EXPECT_EQ(asked.color, p::RgbColor(0, 0, 0));
  for (p::ColorRef c : asked.custom) EXPECT_EQ(c, p::RgbColor(255, 255, 255));
  EXPECT_EQ(during, p::RgbColor(10, 20, 30));
  EXPECT_EQ(options_->HighlightColor, p::RgbColor(10, 20, 30)) << "Cancel keeps it in memory";
}

TEST_F(OptionsDialog, OkWithoutAnOptionsFileWritesNothingAndSaysNothing) {
  // With no path there is nowhere to write: OK must still close the dialog, report no error, and
  // leave the file from SetUp as it was.
  options_->OptionsFilePath.clear();
  Run([](p::Window d) { ClickMiddle(p::GetDlgItem(d, kOptionsOk)); });
  EXPECT_TRUE(host_.Texts("error").empty());
  EXPECT_EQ(test::ReadWholeFile(file_).rfind("RASFILEDEFAULT=YES\n", 0), 0u);
}

TEST_F(OptionsDialog, TheLauncherOpensTheDialog) {
  static std::string caption;
  p::SetDialogShownObserver([](p::Window d) {
    caption = p::GetWindowText(d);
    ClickMiddle(p::GetDlgItem(d, p::IDCANCEL));
  });
  // The launcher gives 0 here, whereas the dialog run directly gives IDOK on Cancel, so it does
  // not hand on the dialog's result.
  EXPECT_EQ(ShowOptionsDlgBox(DialogRequest{kDefaultInstance, &GetInstanceTable(), view_}), 0);
  EXPECT_EQ(caption, "User Options");
}

TEST(OptionsLists, IntegersSplitAtCommasAndBlanksUpToTheRoomGiven) {
  struct Case {
    const char* text;
    int capacity;
    std::vector<int32_t> values;
  };
  // Runs of separators count as one, a tab is a blank, and text without a number still takes a
  // slot as 0, as "x" does. "12abc" gives 12 and the rest of the word is dropped; with room for
  // two, "1,2,3,4" stops after 2.
  const Case cases[] = {
      {"1,2 3", 32, {1, 2, 3}},   {"x,-4,+5", 32, {0, -4, 5}}, {",, 7\t8", 32, {7, 8}},
      {"1,2,3,4", 2, {1, 2}},     {"", 32, {}},                {"12abc 9", 32, {12, 9}},
  };
  for (const Case& c : cases) {
    int32_t values[32] = {};
    // Starts at -1 so that the parser must set it even for empty text, where the expected count is
    // 0.
    int count = -1;
    ParseIntegerList(c.text, values, &count, c.capacity);
    EXPECT_EQ(std::vector<int32_t>(values, values + count), c.values) << c.text;
  }
}

}  // namespace
}  // namespace krt
