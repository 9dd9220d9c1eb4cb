// The hatch, cell, text node and fence dialogs answered through the window layer as a user
// would, their requests heard by a stand-in of the control's window.
#include "engine/dialogs/placement_dialogs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/design_header.h"
#include "engine/core/dgn_format.h"
#include "engine/core/working_units.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/dialogs/tool_dialogs.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/formats/dwg_document.h"
#include "engine/tools/fence_services.h"
#include "engine/tools/host_requests.h"
#include "tests/dialogs/request_window.h"
#include "tests/support/cell_library.h"
#include "tests/support/design_builder.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/text_edit_answers.h"
#include "tests/support/text_node_answers.h"
#include "tests/tools/placement_fixture.h"

namespace krt {
namespace {

namespace p = platform;
using test::ClickMiddle;
using test::RequestWindow;
using test::TypeInto;

// The rows of a list box; of the cell list, the cell names (a row is the name, six blanks and
// the description).
std::vector<std::string> ListRows(p::Window dialog, int id) {
  // The list box is asked for its count and then row by row. A count of zero or below gives an
  // empty vector.
  std::vector<std::string> rows;
  const auto n = p::SendDlgItemMessage(dialog, id, p::LB_GETCOUNT, 0, 0);
  for (int i = 0; i < n; ++i) {
    // LB_GETTEXT is given no buffer size, so a row must fit in 299 characters and its closing
    // zero.
    char text[300] = {};
    p::SendDlgItemMessage(dialog, id, p::LB_GETTEXT, static_cast<p::WPARAM>(i), reinterpret_cast<p::LPARAM>(text));
    rows.push_back(text);
  }
  return rows;
}
std::vector<std::string> CellNames(p::Window dialog) {
  std::vector<std::string> names = ListRows(dialog, kCellListControl);
  // Cuts at the first blank, so this works for names that contain none. A row without a blank
  // stays whole, because find then returns npos.
  for (std::string& n : names) n = n.substr(0, n.find(' '));
  return names;
}

// Clicks row `row` of a list box, twice for a double click.
void ClickRow(p::Window dialog, int id, int row, bool twice = false) {
  const p::Window list = p::GetDlgItem(dialog, id);
  p::Rect r;
  // A failed assertion leaves this helper but not the test that called it; the test runs on with
  // the row unclicked.
  ASSERT_TRUE(p::GetControlRowRect(list, row, &r));
  // A double click is made of two clicks at the same point, 4 pixels in from the left edge and
  // halfway down the row. The dialog therefore sees a single click first.
  for (int k = 0; k < (twice ? 2 : 1); ++k) test::ClickAt(list, r.left + 4, (r.top + r.bottom) / 2);
}

// Tests open an instance, show a dialog through Request and act on it with clicks and keys. What
// the dialog asks of the control arrives at requests_, and opened_ lists the instances to close at
// the end.
class PlacementDialogs : public test::PlacementTest {
 protected:
  // The order matters. The responder may hold references to locals of a finished test, so the
  // hooks go first; the dialogs go before the instances they work on, and the request window and
  // the base fixture go last.
  void TearDown() override {
    p::SetDialogShownObserver(nullptr);
    p::SetOpenFileResponder(nullptr);
    DestroyModelessDialogs();
    for (int i : opened_) CloseInstance(i);
    requests_.reset();
    test::PlacementTest::TearDown();
  }
  // A design of ft and in, 10 in a foot and 1000 positional units an inch.
  FileSettings& OpenDesign() {
    // Request dereferences requests_, so the window has to exist before a dialog is asked for.
    requests_ = std::make_unique<RequestWindow>();
    test::DesignBuilder b;
    b.Line2d(0, 0, 10, 0);
    b.EndWord();
    const std::string file = b.WriteTo("placement.dgn");
    instance_ = AllocateInstance();
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions cannot be used in a
    // function that returns a value.
    EXPECT_EQ(OpenInstance(instance_, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance_);
    opened_.push_back(instance_);
    EXPECT_EQ(LoadDesignHeader(GetInstanceRecord(instance_), file.c_str(), kFileModeReadOnly, 0), 0);
    FileSettings& s = *GetInstanceRecord(instance_)->Settings;
    // Three bytes take the closing zero along with the two letters. The units are set after the
    // header is loaded, so they replace whatever it brought.
    std::memcpy(s.MasterUnitName, "ft", 3);
    std::memcpy(s.SubUnitName, "in", 3);
    // One foot is thus 10 * 1000 = 10000 positional units, the factor behind the spacings the
    // hatch test expects.
    s.SubUnitsPerMaster = 10;
    s.UorsPerSubUnit = 1000;
    return s;
  }
  // Valid once instance_ and requests_ are set, by OpenDesign or by the test itself.
  DialogRequest Request() const { return DialogRequest{instance_, &GetInstanceTable(), requests_->window()}; }

  std::unique_ptr<RequestWindow> requests_;
  std::vector<int> opened_;
};

TEST_F(PlacementDialogs, HatchShowsWorkingUnitsAndStoresEveryEditAtOnce) {
  FileSettings& s = OpenDesign();
  // The header word is numbered from the start of the header, while HeaderBlock starts at the
  // settings block, hence the subtraction. The readout form stored there makes the spacing appear
  // as master:sub:positional.
  s.HeaderBlock[header_word::kCoordinateReadout - header_word::kSettingsBlock] = kReadoutMuSuPu << kReadoutFormShift;
  // 12345 is 1 * 10000 + 2 * 1000 + 345, shown as 1:2:345.
  s.ActiveHatchSpacing = 12345;
  s.ActiveHatchAngle = 30.5;
  p::Window dialog;
  ASSERT_EQ(ShowHatchDlgBox(Request(), &dialog), 0);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(p::GetWindowText(dialog), "Hatching Parameters");
  EXPECT_EQ(p::GetDlgItemText(dialog, 102), "1:2:345");
  EXPECT_EQ(p::GetDlgItemText(dialog, 101), "30.5000");

  // The rows build on one another: the angle and spacing expected in a row include what earlier
  // rows stored. For example 2:5 is 2 * 10000 + 5 * 1000 = 25000, and 0.5 is half a foot, 5000. In
  // the last row "1:2" and 36 blanks fill the 39 characters, leaving 12000.
  struct Case {
    int id;
    std::string typed;
    double angle;
    int32_t spacing;
  } const cases[] = {
      {102, "2:5", 30.5, 25000},
      {102, "1:0:500.7", 30.5, 10500},  // truncated to whole positional units
      {102, "0.5", 30.5, 5000},
      {101, "45", 45, 5000},
      {101, "abc", 0, 5000},  // not a number: 0
      // Only 39 characters are read: the positional units after the 39th are not.
      {102, "1:2" + std::string(36, ' ') + ":5", 0, 12000},
  };
  for (const Case& c : cases) {
    TypeInto(dialog, c.id, c.typed);
    // The field keeps the text as typed; storing the value does not reformat it under the user.
    ASSERT_EQ(p::GetDlgItemText(dialog, c.id), c.typed);
    EXPECT_DOUBLE_EQ(s.ActiveHatchAngle, c.angle) << c.typed;
    // The spacing is compared after spacing edits and the angle after every edit, so a spacing
    // edit that disturbed the angle would show.
    if (c.id == 102) EXPECT_EQ(s.ActiveHatchSpacing, c.spacing) << c.typed;
  }
  // Escape is Cancel: the dialog goes, and so do its keys' entries.
  p::SetFocus(p::GetDlgItem(dialog, 101));
  // Escape goes to the control with the focus, the angle field, and not to the dialog itself. It
  // reaches the dialog through the key handling whose table entries are checked below.
  p::InjectChar(0x1B);
  p::PumpMessages();
  EXPECT_FALSE(p::IsWindow(dialog));
  EXPECT_FALSE(ModelessSlotWindow(kSlotHatch));
  for (const DialogKeySubclassEntry& e : GetDialogKeySubclassTable()) EXPECT_FALSE(e.inUse && e.ownerTag == kHatchKeyGroup);
}

TEST_F(PlacementDialogs, CellLibraryTypedAttachesAtOnceAndCancelAttachesTheFirstAgain) {
  FileSettings& s = OpenDesign();
  const std::string first = test::WriteCellLibrary(instance_, "first.cel", {"ABC", "DEF"});
  const std::string second = test::WriteCellLibrary(instance_, "second.cel", {"XYZ"});
  s.Cells = std::make_unique<CellLibrary>(instance_);
  ASSERT_EQ(s.Cells->Attach(first), 0);
  // A value other than 0, so that the check after opening proves the dialog resets the active
  // angle.
  s.ActiveAngle = 12;
  p::Window dialog;
  ASSERT_EQ(ShowCellDlgBox(Request(), &dialog), 0);
  ASSERT_TRUE(dialog);
  // The first row's preview comes from painting, so the messages have to run before the active
  // cell text is checked.
  p::PumpMessages();
  EXPECT_EQ(Record()->DialogWindow, dialog);
  EXPECT_EQ(s.ActiveAngle, 0);
  EXPECT_EQ(p::GetFocus(), p::GetDlgItem(dialog, kCellLibraryEdit));
  EXPECT_EQ(CellNames(dialog), (std::vector<std::string>{"ABC", "DEF"})) << "the current library";
  EXPECT_EQ(p::GetDlgItemText(dialog, kActiveCellText), "Active Cell ABC") << "the paint previews row 0";

  ClickRow(dialog, kCellListControl, 1);
  EXPECT_EQ(s.Cells->ActiveCellName(), "DEF");
  EXPECT_EQ(p::GetDlgItemText(dialog, kActiveCellText), "Active Cell DEF");

  // Every keystroke names a library: the last names the second one.
  RequestWindow::Heard().clear();
  TypeInto(dialog, kCellLibraryEdit, second);
  // Each character typed sends an attach request for the path so far; the unfinished paths name no
  // library of this test, and the last request carries the full one.
  EXPECT_EQ(RequestWindow::Of(kAttachCellLibrary).size(), second.size()) << "one a keystroke";
  EXPECT_EQ(std::string(Record()->DialogTexts[0].data()), second);
  EXPECT_EQ(s.Cells->FileName(), second);
  EXPECT_EQ(CellNames(dialog), std::vector<std::string>{"XYZ"});
  // An empty field names the current library.
  TypeInto(dialog, kCellLibraryEdit, "");
  // The current library is by now the second one, so its path and not the first one's is put into
  // the exchange text.
  EXPECT_EQ(std::string(Record()->DialogTexts[0].data()), second);
  EXPECT_EQ(CellNames(dialog), std::vector<std::string>{"XYZ"});

  // A double click places the cell: the tools' view and instance are kept first.
  RequestWindow::Heard().clear();
  ClickRow(dialog, kCellListControl, 0, true);
  const std::vector<test::HeardRequest> place = RequestWindow::Of(kCellDialogAction);
  ASSERT_FALSE(place.empty());
  // The first of the two clicks can send requests of its own, so the placing request, with wParam
  // 1, is looked for at the end.
  EXPECT_EQ(place.back().wParam, 1u);
  EXPECT_EQ(place.back().lParam, instance_);
  EXPECT_EQ(Engine().dialogs.settings.placement_view, requests_->window());
  EXPECT_EQ(Engine().dialogs.settings.placement_instance, instance_);
  EXPECT_EQ(p::GetDlgItemText(dialog, kActiveCellText), "Active Cell XYZ");

  ClickMiddle(p::GetDlgItem(dialog, p::IDCANCEL));
  EXPECT_FALSE(p::IsWindow(dialog));
  EXPECT_FALSE(ModelessSlotWindow(kSlotCell));
  // The attachments made while typing took effect at once, so Cancel has to undo them by attaching
  // the starting library again.
  EXPECT_EQ(s.Cells->FileName(), first) << "Cancel attaches the library of the dialog's start";
  EXPECT_FALSE(Record()->DialogWindow);
}

TEST_F(PlacementDialogs, FileAssistAsksForACellFileAndAttachesIt) {
  FileSettings& s = OpenDesign();
  const std::string first = test::WriteCellLibrary(instance_, "fa-first.cel", {"ONE"});
  const std::string chosen = test::WriteCellLibrary(instance_, "fa-chosen.cel", {"TWO", "THREE"});
  s.Cells = std::make_unique<CellLibrary>(instance_);
  ASSERT_EQ(s.Cells->Attach(first), 0);
  std::string title, filter;
  // Takes the place of the system's file dialog: it notes what was asked for, puts in the chosen
  // path and returns true as if the user had pressed OK.
  p::SetOpenFileResponder([&](p::OpenFileRequest* r) {
    title = r->title;
    filter = r->filter;
    r->fileName = chosen;
    return true;
  });
  p::Window dialog;
  ASSERT_EQ(ShowCellDlgBox(Request(), &dialog), 0);
  p::PumpMessages();
  ClickMiddle(p::GetDlgItem(dialog, kCellFileAssist));
  EXPECT_EQ(title, "Attach Cell File");
  // rfind with position 0 tests for a prefix, so further entries after the cell files are allowed.
  EXPECT_EQ(filter.rfind("Cell Files(*.cel)|*.cel", 0), 0u) << filter;
  EXPECT_EQ(p::GetDlgItemText(dialog, kCellLibraryEdit), chosen);
  EXPECT_EQ(s.Cells->FileName(), chosen);
  EXPECT_EQ(CellNames(dialog), (std::vector<std::string>{"TWO", "THREE"}));
  // The new list starts with its first row selected.
  EXPECT_EQ(p::SendDlgItemMessage(dialog, kCellListControl, p::LB_GETCURSEL, 0, 0), 0);
  // Button 10234 closes the dialog and keeps the library, where Cancel in the test above went back
  // to the first.
  ClickMiddle(p::GetDlgItem(dialog, 10234));
  EXPECT_FALSE(p::IsWindow(dialog));
  EXPECT_EQ(s.Cells->FileName(), chosen) << "OK keeps it";
}

TEST_F(PlacementDialogs, TextNodeLinesCaptionCancelAndTheFocusComingBack) {
  OpenDesign();
  // A window of the test's own takes the focus, so that its return after the dialog can be
  // checked.
  const p::Window before = p::CreateWindowEx(0, "Edit", "", p::WS_OVERLAPPED, 0, 0, 50, 20, p::Window(), p::Menu());
  p::SetFocus(before);
  TextDialogRecord& d = Engine().dialogs.text_dialog;
  // Three answers for four dialogs: the first three calls take one each, and the fourth finds none
  // left, which counts as Cancel.
  test::TextNodeAnswers answers({"one\n\nthree\n", std::string(300, 'x') + "\n", "\n\n"});
  // The result is the number of lines kept. The empty line in the middle counts and is stored as a
  // single blank.
  EXPECT_EQ(ShowTextNodeDialog(Request()), 3);
  EXPECT_EQ(d.Lines, (std::vector<std::string>{"one", " ", "three"})) << "an empty last line is dropped";
  EXPECT_EQ(p::GetFocus(), before);
  EXPECT_EQ(ShowTextDialog(Request()), 1);
  EXPECT_EQ(d.Lines, std::vector<std::string>{std::string(256, 'x')}) << "a line holds 256 characters";
  EXPECT_EQ(ShowTextNodeDialog(Request()), 2) << "two blank lines, the third dropped";
  EXPECT_EQ(d.Lines, (std::vector<std::string>{" ", " "}));
  EXPECT_EQ(ShowTextNodeDialog(Request()), -1) << "Cancel";
  // Cancel clears the lines, so those of the previous dialog cannot be taken for its answer.
  EXPECT_TRUE(d.Lines.empty());
  EXPECT_EQ(p::GetFocus(), before);
  // One caption for every dialog shown, the cancelled one included; the second came from
  // ShowTextDialog.
  EXPECT_EQ(test::TextNodeAnswers::Captions(),
            (std::vector<std::string>{"Place TextNode", "Place Text", "Place TextNode", "Place TextNode"}));
  p::DestroyWindow(before);
}

TEST_F(PlacementDialogs, FenceButtonsCheckAloneAndPerformNeedsAFenceOrTheWholeFile) {
  OpenDesign();
  p::Window dialog;
  ASSERT_EQ(ShowFenceDlgBox(Request(), &dialog), 0);
  ASSERT_TRUE(dialog);
  // Gives the id of the checked button within a range, so the operations (10240 to 10250) and the
  // locks (20001 to 20005) can be asked about separately.
  auto checked = [&](int first, int last) { return FindCheckedButton(dialog, first, last); };
  EXPECT_EQ(checked(10240, 10250), 10240) << "None";
  EXPECT_EQ(checked(20001, 20005), 20001) << "Inside";
  // The choices jump forward, back and to the last button of the group, so a check left behind on
  // either side would be counted below.
  for (int id : {10246, 10241, 10250}) {
    ClickMiddle(p::GetDlgItem(dialog, id));
    EXPECT_EQ(checked(10240, 10250), id);
    // FindCheckedButton reports one id even if several are checked, so the buttons are counted as
    // well.
    int count = 0;
    for (int b = 10240; b <= 10250; ++b) count += p::IsDlgButtonChecked(dialog, b) == p::BST_CHECKED;
    EXPECT_EQ(count, 1);
  }
  for (int id : {20003, 20002}) {
    ClickMiddle(p::GetDlgItem(dialog, id));
    EXPECT_EQ(checked(20001, 20005), id);
  }
  EXPECT_EQ(checked(10240, 10250), 10250) << "the lock group leaves the operations alone";

  // No fence: only the error.
  ClickMiddle(p::GetDlgItem(dialog, 10241));
  // Both records are emptied after the operation is chosen, so what follows comes from Perform
  // alone.
  RequestWindow::Heard().clear();
  host_.Clear();
  ClickMiddle(p::GetDlgItem(dialog, kFencePerform));
  // Exactly one request, the error: no fence operation may be sent along with it.
  ASSERT_EQ(RequestWindow::Heard().size(), 1u);
  EXPECT_EQ(RequestWindow::Heard()[0].code, kShowError);
  EXPECT_EQ(RequestWindow::Heard()[0].text, "no fence defined");
  bool shown = false;
  // The same text must also reach the host, which shows that the control passed the request on.
  for (const auto& c : host_.calls()) shown = shown || (c.op == "error" && c.text == "no fence defined");
  EXPECT_TRUE(shown) << "the control shows it as an engine error";

  // The whole file needs no fence: the operation and the lock go into the exchange area.
  ClickMiddle(p::GetDlgItem(dialog, 20005));
  RequestWindow::Heard().clear();
  ClickMiddle(p::GetDlgItem(dialog, kFencePerform));
  ASSERT_EQ(RequestWindow::Heard().size(), 1u);
  EXPECT_EQ(RequestWindow::Heard()[0].code, kFenceOperation);
  // The exchange text holds two 16-bit words here, not characters: the operation as its button id,
  // 10241, and the lock counted from 1, so button 20005 gives 5.
  uint16_t words[2];
  std::memcpy(words, Record()->DialogTexts[0].data(), sizeof words);
  EXPECT_EQ(words[0], 10241);
  EXPECT_EQ(words[1], 5);

  RequestWindow::Heard().clear();
  for (int id : {kBlockFenceButton, kMultiSideFenceButton, kCircleFenceButton}) ClickMiddle(p::GetDlgItem(dialog, id));
  const std::vector<test::HeardRequest> place = RequestWindow::Of(kPlaceFence);
  ASSERT_EQ(place.size(), 3u);
  // The buttons were clicked in the order block, multi-side, circle, which gives the fence types
  // 1, 2 and 3.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(place[i].wParam, i + 1);
  EXPECT_FALSE(p::IsWindowVisible(p::GetDlgItem(dialog, 13266))) << "Move Fence is hidden";

  ClickMiddle(p::GetDlgItem(dialog, p::IDCANCEL));
  EXPECT_FALSE(p::IsWindow(dialog));
  EXPECT_FALSE(ModelessSlotWindow(kSlotFence));
}

TEST_F(PlacementDialogs, TheBlockDialogListsTheDrawingsBlocksAndPreviewsTheSelectedOne) {
  const std::string path = test::TestDataFile("dxf/gdal_block-insert-order.dxf");
  if (path.empty()) GTEST_SKIP() << "shared test data absent";
  requests_ = std::make_unique<RequestWindow>();
  instance_ = AllocateInstance();
  // Noted before the open is checked, so that TearDown closes the instance even if an assertion
  // ends the test early.
  opened_.push_back(instance_);
  ASSERT_EQ(OpenInstance(instance_, path.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), instance_);
  DwgDocument* drawing = Record()->AttachedFiles->Dwg;
  // The blocks come from the drawing itself, so it is prepared and loaded before the dialog lists
  // them.
  ASSERT_EQ(drawing->Prepare(), 0);
  ASSERT_EQ(drawing->Load(), 0);
  p::Window dialog;
  // The same call that opens the cell dialog for a design; for an instance of the drawing kind it
  // picks the block template.
  ASSERT_EQ(ShowCellDlgBox(Request(), &dialog), 0);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(p::DialogTemplateOf(dialog)->name, "BlockDlgBox");
  EXPECT_EQ(p::GetWindowText(dialog), "Blocks");
  EXPECT_FALSE(p::GetDlgItem(dialog, kCellFileAssist)) << "no FileAssist";
  p::PumpMessages();
  EXPECT_EQ(ListRows(dialog, kCellListControl), (std::vector<std::string>{"BLOCK1", "BLOCK2", "BLOCK3", "BLOCK4"}));
  EXPECT_EQ(p::GetDlgItemText(dialog, kActiveCellText), "Active Block BLOCK1");
  RequestWindow::Heard().clear();
  ClickRow(dialog, kCellListControl, 2);
  EXPECT_EQ(p::GetDlgItemText(dialog, kActiveCellText), "Active Block BLOCK3");
  ASSERT_FALSE(RequestWindow::Of(kCellDialogAction).empty());
  // A single click asks for a preview with wParam 0; the double click below ends with 1, the
  // request to place.
  EXPECT_EQ(RequestWindow::Of(kCellDialogAction).front().wParam, 0u) << "the preview";
  RequestWindow::Heard().clear();
  ClickRow(dialog, kCellListControl, 2, true);
  const std::vector<test::HeardRequest> place = RequestWindow::Of(kCellDialogAction);
  ASSERT_FALSE(place.empty());
  EXPECT_EQ(place.back().wParam, 1u) << "Place Block";
  ClickMiddle(p::GetDlgItem(dialog, 10234));
  EXPECT_FALSE(p::IsWindow(dialog));
  EXPECT_FALSE(ModelessSlotWindow(kSlotCell));
}

// What GDAL lists of the file; empty without ogrinfo.
std::string OgrListing(const std::string& path) {
  // The file is opened read-only, so listing it cannot alter the bytes compared later. The path
  // stands in single quotes and must not contain one itself. Error output is thrown away.
  FILE* pipe = popen(("ogrinfo -ro -al -q '" + path + "' 2>/dev/null").c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char chunk[4096];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  // A nonzero exit status, as when the shell finds no ogrinfo, discards the output; the caller
  // takes the empty string as a reason to skip.
  return pclose(pipe) == 0 ? out : "";
}

TEST_F(PlacementDialogs, PerformDeletesWhatTheFenceHoldsAndOneUndoGivesTheFileBack) {
  if (!OpenViews("fence-dialog.dgn")) GTEST_SKIP() << "shared test data absent";
  requests_ = std::make_unique<RequestWindow>();
  const std::vector<uint8_t> original = DiskBytes(path_);
  const std::string line = "LINESTRING (2.5562 5.7218,2.5242 6.0709)";
  const std::string before = OgrListing(path_);
  if (before.empty()) GTEST_SKIP() << "no ogrinfo";
  // The line must be listed at the start, or its absence afterwards would prove nothing.
  ASSERT_NE(before.find(line), std::string::npos);
  // A fence round the line alone.
  const Point3d square[5] = {{25000, 57000, 0}, {26000, 57000, 0}, {26000, 61000, 0}, {25000, 61000, 0},
                             {25000, 57000, 0}};
  // The fence is in positional units, 10000 to each unit listed, so the line runs from (25562,
  // 57218) to (25242, 60709) and lies wholly inside. The fifth point repeats the first to close
  // the outline.
  ASSERT_EQ(PlaceFenceFromPoints(instance_, square, 5), 0);
  p::Window dialog;
  ASSERT_EQ(ShowFenceDlgBox(Request(), &dialog), 0);
  ClickMiddle(p::GetDlgItem(dialog, 10241));
  ClickMiddle(p::GetDlgItem(dialog, kFencePerform));
  ASSERT_EQ(RequestWindow::Of(kFenceOperation).size(), 1u);
  // ogrinfo reads the file from disk, so the deletion has to be written there by the time the
  // click returns.
  const std::string after = OgrListing(path_);
  EXPECT_EQ(after.find(line), std::string::npos) << after;
  EXPECT_NE(after.find("Demo Text"), std::string::npos) << "the rest stays";
  UndoLastChange(instance_);
  // Compared as raw bytes, so the single undo must restore the file itself and not merely bring
  // the line back.
  EXPECT_EQ(DiskBytes(path_), original);
}

}  // namespace
}  // namespace krt
