// The dialog manager and the standard controls, headless: input through the window layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/window/dialog_layer_fixture.h"
#include "tests/window/window_fixture.h"

using namespace platform;
using krt::test::CountHeard;
using krt::test::DrawLog;
using krt::test::HeardLog;
using namespace krt::test;

namespace {

// Creates one modeless dialog for each test, drives it with injected input or control messages,
// and checks the controls' state and what the dialog's procedure logged. SetUp clears the logs
// before it creates the dialog, then shows it and pumps, so a test starts with the first focus
// settled and its counts at zero. The input helpers pump as they go, so their effects can be
// checked as soon as they return. Some tests end the dialog themselves or replace it, which is why
// TearDown asks whether it still exists.
class DialogLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    HeardLog().clear();
    DrawLog().clear();
    dialog_ = CreateDialogIndirectParam(Window(), EveryControlTemplate(), RecordingDialogProc, 0);
    ASSERT_TRUE(dialog_);
    ShowWindow(dialog_, SW_SHOW);
    PumpMessages();
  }
  void TearDown() override {
    if (IsWindow(dialog_)) DestroyWindow(dialog_);
    // The observer is kept outside the fixture, so one left behind would answer dialogs of a later
    // test.
    SetDialogShownObserver(nullptr);
  }
  // Looks the control up at each call, so it follows dialog_ when a test replaces the dialog.
  Window Item(int id) { return GetDlgItem(dialog_, id); }
  // Turns a point in the control's client area into the screen point that the injected mouse
  // needs.
  Point At(int id, int x, int y) {
    Point p{x, y};
    ClientToScreen(Item(id), &p);
    return p;
  }
  // Press and release are pumped separately, so the control has dealt with the press before the
  // release arrives. Two calls in a row at the same point count as a double click, which the list
  // and tree tests use.
  void Click(Point screen) {
    InjectMouseMove(screen);
    InjectMouseButton(1, true, screen);
    PumpMessages();
    InjectMouseButton(1, false, screen);
    PumpMessages();
  }
  // The character is injected apart from the key, and a ch of 0 sends none. Shift stays down
  // through the first pump, because the key is handled there and must be seen as shifted.
  void Key(int vk, uint32_t ch, bool shift = false) {
    if (shift) InjectKey(VK_SHIFT, true);
    InjectKey(vk, true);
    if (ch) InjectChar(ch);
    PumpMessages();
    InjectKey(vk, false);
    if (shift) InjectKey(VK_SHIFT, false);
    PumpMessages();
  }
  // LB_GETTEXT is given no buffer size, so a row must be shorter than 256 characters. The buffer
  // starts zeroed, so a call that writes nothing gives an empty string.
  std::string RowText(int id, int row) {
    char text[256] = {};
    SendDlgItemMessage(dialog_, id, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
    return text;
  }

  WindowLayer layer_;
  Window dialog_;
};

TEST_F(DialogLayer, TabStopsInTemplateOrderSkipDisabledAndHiddenControls) {
  // WM_INITDIALOG answered 1: the first tab stop has the focus.
  EXPECT_EQ(GetFocus(), Item(kIdEdit));
  // The order after the edit. The second and third radio buttons have no WS_TABSTOP and
  // kIdDisabled is disabled, so they are left out; the closing kIdEdit checks the wrap from the
  // last control to the first.
  const int forward[] = {kIdCheck, kIdRadio1, kIdList, kIdCombo, kIdMulti, kIdOwner, kIdTree, kIdOk, kIdCancel, kIdEdit};
  for (int id : forward) {
    // With lParam 0, a wParam of 0 moves to the next tab stop and 1 to the previous one.
    SendMessage(dialog_, WM_NEXTDLGCTL, 0, 0);
    EXPECT_EQ(GetFocus(), Item(id)) << id;
  }
  SendMessage(dialog_, WM_NEXTDLGCTL, 1, 0);
  EXPECT_EQ(GetFocus(), Item(kIdCancel));
  // Real keys: Tab and Shift+Tab from a control, which is none of the dialog's subclassed ones.
  Key(VK_TAB, '\t');
  EXPECT_EQ(GetFocus(), Item(kIdEdit));
  Key(VK_TAB, '\t', true);
  EXPECT_EQ(GetFocus(), Item(kIdCancel));
}

// A procedure that disables the first tab stop while it initialises.
LRESULT DisablesTheEdit(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_INITDIALOG) {
    EnableWindow(GetDlgItem(w, kIdEdit), false);
    // Still asks for the default focus, so the manager has to look past the edit it would have
    // taken.
    return 1;
  }
  return RecordingDialogProc(w, m, wp, lp);
}

TEST_F(DialogLayer, TheFocusGoesOnlyToEnabledControls) {
  // The first focus is chosen once WM_INITDIALOG has disabled what it wanted.
  const Window d = CreateDialogIndirectParam(Window(), EveryControlTemplate(), DisablesTheEdit, 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, kIdCheck));
  EXPECT_FALSE(SetFocus(GetDlgItem(d, kIdEdit))) << "a disabled window refuses the focus";
  EXPECT_EQ(GetFocus(), GetDlgItem(d, kIdCheck));
  // Disabling the control that has the focus moves it on to the next tab stop.
  EnableWindow(GetDlgItem(d, kIdCheck), false);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, kIdRadio1));
  // The fixture destroys dialog_ alone, so this second dialog is the test's own to remove.
  DestroyWindow(d);
}

TEST_F(DialogLayer, EnterPushesTheDefaultButtonAndEscapeCancels) {
  SetFocus(Item(kIdEdit));
  Key(VK_RETURN, '\r');
  EXPECT_EQ(CountHeard(WM_COMMAND, IDOK, BN_CLICKED), 1);
  EXPECT_FALSE(IsWindow(dialog_)) << "a modeless dialog ends by going";
  // Enter ended the first dialog, so Escape needs a new one. The log is not cleared in between,
  // but the two counts look for different ids.
  dialog_ = CreateDialogIndirectParam(Window(), EveryControlTemplate(), RecordingDialogProc, 0);
  ShowWindow(dialog_, SW_SHOW);
  SetFocus(Item(kIdList));
  Key(VK_ESCAPE, 0x1B);
  EXPECT_EQ(CountHeard(WM_COMMAND, IDCANCEL, BN_CLICKED), 1);
}

TEST_F(DialogLayer, CheckBoxesToggleAndRadioButtonsClearTheirGroup) {
  Click(At(kIdCheck, 5, 5));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kIdCheck), BST_CHECKED);
  Click(At(kIdCheck, 5, 5));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kIdCheck), BST_UNCHECKED);
  // The third button is marked beforehand, so that the next clicks would clear it if their group
  // reached that far.
  CheckDlgButton(dialog_, kIdRadio3, BST_CHECKED);
  Click(At(kIdRadio1, 5, 5));
  Click(At(kIdRadio2, 5, 5));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kIdRadio1), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kIdRadio2), BST_CHECKED);
  // Three starts a group of its own.
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kIdRadio3), BST_CHECKED);
  EXPECT_EQ(CountHeard(WM_COMMAND, kIdRadio2, BN_CLICKED), 1);
  // A disabled button hears nothing and clicks nothing.
  Click(At(kIdDisabled, 5, 5));
  EXPECT_EQ(CountHeard(WM_COMMAND, kIdDisabled, BN_CLICKED), 0);
  // The same click is repeated on the enabled button, which shows that the zero above came from
  // its state and not from a point that missed it.
  EnableWindow(Item(kIdDisabled), true);
  Click(At(kIdDisabled, 5, 5));
  EXPECT_EQ(CountHeard(WM_COMMAND, kIdDisabled, BN_CLICKED), 1);
}

TEST_F(DialogLayer, ListBoxRowsSelectionExtentDirectoryAndNotifications) {
  for (const char* row : {"alpha", "beta", "gamma"})
    SendDlgItemMessage(dialog_, kIdList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
  EXPECT_EQ(SendDlgItemMessage(dialog_, kIdList, LB_GETCOUNT, 0, 0), 3);
  // Adding rows selects none of them, and a list without a selection answers LB_ERR.
  EXPECT_EQ(SendDlgItemMessage(dialog_, kIdList, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(RowText(kIdList, 1), "beta");
  // The length of "gamma", without its terminating zero.
  EXPECT_EQ(SendDlgItemMessage(dialog_, kIdList, LB_GETTEXTLEN, 2, 0), 5);
  EXPECT_EQ(SendDlgItemMessage(dialog_, kIdList, LB_GETTEXT, 7, 0), LB_ERR);
  SendDlgItemMessage(dialog_, kIdList, LB_SETHORIZONTALEXTENT, 321, 0);
  EXPECT_EQ(SendDlgItemMessage(dialog_, kIdList, LB_GETHORIZONTALEXTENT, 0, 0), 321);
  // A program's selection tells nothing; the user's click says LBN_SELCHANGE (1), a double
  // click LBN_DBLCLK (2).
  SendDlgItemMessage(dialog_, kIdList, LB_SETCURSEL, 2, 0);
  EXPECT_EQ(SendDlgItemMessage(dialog_, kIdList, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(CountHeard(WM_COMMAND, kIdList, LBN_SELCHANGE), 0);
  Rect row;
  // The row's rectangle comes from the control in client coordinates, so the test does not depend
  // on a row height.
  ASSERT_TRUE(GetControlRowRect(Item(kIdList), 1, &row));
  Click(At(kIdList, row.left + 3, row.top + 2));
  EXPECT_EQ(SendDlgItemMessage(dialog_, kIdList, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(CountHeard(WM_COMMAND, kIdList, LBN_SELCHANGE), 1);
  // A second click at the same point makes a double click, so nothing that takes time or moves the
  // mouse should come between it and the first.
  Click(At(kIdList, row.left + 3, row.top + 2));
  EXPECT_EQ(CountHeard(WM_COMMAND, kIdList, LBN_DBLCLK), 1);
  EXPECT_EQ(LBN_SELCHANGE, 1);
  EXPECT_EQ(LBN_DBLCLK, 2);

  SendDlgItemMessage(dialog_, kIdList, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendDlgItemMessage(dialog_, kIdList, LB_GETCOUNT, 0, 0), 0);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "krt-lbdir";
  // The directory has a fixed name, so whatever an interrupted run left there must go before rows
  // are counted.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "sub");
  // Upper-case A.DGN must match *.dgn, and c.txt must not. Each stream is a temporary, so its file
  // is closed before the list reads the directory.
  for (const char* f : {"b.dgn", "A.DGN", "c.txt"}) std::ofstream(dir / f) << "x";
  const std::string spec = (dir / "*.dgn").string();
  SendDlgItemMessage(dialog_, kIdList, LB_DIR, 0, reinterpret_cast<LPARAM>(spec.c_str()));
  ASSERT_EQ(SendDlgItemMessage(dialog_, kIdList, LB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(RowText(kIdList, 0), "A.DGN");
  EXPECT_EQ(RowText(kIdList, 1), "b.dgn");
  SendDlgItemMessage(dialog_, kIdList, LB_RESETCONTENT, 0, 0);
  // Directories come in brackets ahead of the files. The pattern does not filter them: "sub" is
  // listed although it does not match *.dgn.
  SendDlgItemMessage(dialog_, kIdList, LB_DIR, DDL_DIRECTORY, reinterpret_cast<LPARAM>(spec.c_str()));
  EXPECT_EQ(RowText(kIdList, 0), "[..]");
  EXPECT_EQ(RowText(kIdList, 1), "[sub]");
  std::filesystem::remove_all(dir);
}

// An extended list (the open dialog's): a click selects one row, Ctrl+click toggles one,
// Shift+click takes the rows from the last click; each user change says LBN_SELCHANGE.
TEST_F(DialogLayer, ExtendedListTakesCtrlAndShiftClicks) {
  const Window list = Item(kIdList);
  // The style is added to this one control after creation, so the template keeps a
  // single-selection list for the other tests.
  SetWindowLong(list, GWL_STYLE, GetWindowLong(list, GWL_STYLE) | static_cast<LPARAM>(LBS_EXTENDEDSEL));
  for (const char* row : {"r0", "r1", "r2", "r3", "r4"})
    SendDlgItemMessage(dialog_, kIdList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
  // Returns the selected rows, with room for 8. An error is a negative count, so it is raised to 0
  // before the resize; cast to size_t as it was, it would ask for a huge vector. LB_GETSELCOUNT
  // must agree with the number of rows returned.
  auto selected = [&] {
    std::vector<int> rows(8);
    const auto n = SendDlgItemMessage(dialog_, kIdList, LB_GETSELITEMS, rows.size(), reinterpret_cast<LPARAM>(rows.data()));
    rows.resize(static_cast<size_t>(std::max<LRESULT>(n, 0)));
    EXPECT_EQ(SendDlgItemMessage(dialog_, kIdList, LB_GETSELCOUNT, 0, 0), n);
    return rows;
  };
  // The modifier is held until the click has been pumped, then released and pumped, so that the
  // next click starts without it.
  auto click = [&](int row, int modifier) {
    Rect r;
    ASSERT_TRUE(GetControlRowRect(list, row, &r));
    if (modifier) InjectKey(modifier, true);
    Click(At(kIdList, r.left + 3, r.top + 2));
    if (modifier) InjectKey(modifier, false);
    PumpMessages();
  };
  click(1, 0);
  EXPECT_EQ(selected(), (std::vector<int>{1}));
  click(3, VK_SHIFT);
  EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
  // Row 2 lies inside the range just taken, so the toggle removes it and leaves 1 and 3.
  click(2, VK_CONTROL);
  EXPECT_EQ(selected(), (std::vector<int>{1, 3}));
  click(4, VK_CONTROL);
  EXPECT_EQ(selected(), (std::vector<int>{1, 3, 4}));
  // The current row is the last one clicked, not the first one selected.
  EXPECT_EQ(SendDlgItemMessage(dialog_, kIdList, LB_GETCURSEL, 0, 0), 4) << "the caret row";
  EXPECT_EQ(SendDlgItemMessage(dialog_, kIdList, LB_GETSEL, 2, 0), 0);
  EXPECT_EQ(SendDlgItemMessage(dialog_, kIdList, LB_GETSEL, 3, 0), 1);
  click(0, 0);
  EXPECT_EQ(selected(), (std::vector<int>{0}));
  // One for each of the five clicks, including the Ctrl+click that deselected row 2.
  EXPECT_EQ(CountHeard(WM_COMMAND, kIdList, LBN_SELCHANGE), 5);
  SendDlgItemMessage(dialog_, kIdList, LB_SETSEL, 1, -1);
  EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2, 3, 4})) << "a program's selection of every row";
  EXPECT_EQ(CountHeard(WM_COMMAND, kIdList, LBN_SELCHANGE), 5) << "tells nothing";
}

TEST_F(DialogLayer, DropListComboShowsItsChoiceInAnEditChild) {
  const Window combo = Item(kIdCombo);
  // The field is a child of the combo box, not of the dialog, so it is looked up from there.
  const Window edit = GetDlgItem(combo, kComboEditId);
  ASSERT_TRUE(edit);
  EXPECT_EQ(GetClassName(edit), "Edit");
  for (const char* row : {"Letter", "A4"}) SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
  SendMessage(combo, CB_SETCURSEL, 1, 0);
  EXPECT_EQ(GetWindowText(edit), "A4");
  Rect row;
  // The row's place is asked for while the list is still closed, and it is given in the combo
  // box's own client coordinates.
  ASSERT_TRUE(GetControlRowRect(combo, 0, &row));
  // The first click drops the list; the click on the row depends on that, and it both chooses and
  // closes.
  Click(At(kIdCombo, 5, 5));
  EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 1);
  Click(At(kIdCombo, row.left + 5, row.top + 2));
  EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(GetWindowText(edit), "Letter");
  EXPECT_EQ(CountHeard(WM_COMMAND, kIdCombo, CBN_SELCHANGE), 1);
}

TEST_F(DialogLayer, MultiLineEditLinesAndTheLengthWordOfGetLine) {
  const Window multi = Item(kIdMulti);
  EXPECT_EQ(SendMessage(multi, EM_GETLINECOUNT, 0, 0), 3);
  // "one" and "two" take four characters each with their line breaks, so the third line starts at
  // 8.
  EXPECT_EQ(SendMessage(multi, EM_LINEINDEX, 2, 0), 8);
  // EM_LINELENGTH takes a character index, not a line number: 8 lies in "three", which has 5
  // characters.
  EXPECT_EQ(SendMessage(multi, EM_LINELENGTH, 8, 0), 5);
  char buffer[8] = {};
  const uint16_t room = 3;
  // EM_GETLINE reads the room from the first word of the buffer and then writes the text over it.
  // With room for 3, "three" comes back as "thr", and no terminator can be counted on, so the
  // result is compared by length.
  std::memcpy(buffer, &room, sizeof room);
  EXPECT_EQ(SendMessage(multi, EM_GETLINE, 2, reinterpret_cast<LPARAM>(buffer)), 3);
  EXPECT_EQ(std::string(buffer, 3), "thr");
  EXPECT_EQ(SendMessage(multi, EM_GETLINE, 9, reinterpret_cast<LPARAM>(buffer)), 0);
  // Enter in a multi-line edit that wants it breaks the line; the selection replaces.
  SendMessage(multi, EM_SETSEL, 3, 3);
  SetFocus(multi);
  // The caret stands after "one", so the break adds an empty line and the count goes from 3 to 4.
  // ES_WANTRETURN keeps the key from reaching the default button.
  Key(VK_RETURN, '\r');
  EXPECT_EQ(SendMessage(multi, EM_GETLINECOUNT, 0, 0), 4);
  EXPECT_EQ(CountHeard(WM_COMMAND, IDOK, BN_CLICKED), 0);
  // Selects "one", which the next message replaces with "1"; the empty line made by Enter stays.
  SendMessage(multi, EM_SETSEL, 0, 3);
  SendMessage(multi, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("1"));
  EXPECT_EQ(GetWindowText(multi), "1\n\ntwo\nthree");
}

TEST_F(DialogLayer, TreeViewItemsNotifyThroughWmNotify) {
  const Window tree = Item(kIdTree);
  TreeViewInsert insert;
  // The mask names the fields that count; a field without its bit is not taken from the structure.
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  insert.item.text = "Root";
  insert.item.iImage = 1;
  insert.item.iSelectedImage = 2;
  insert.item.lParam = 77;
  const auto root = static_cast<TreeItem>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert)));
  ASSERT_NE(root, 0u);
  // The structure is used again with the root as parent. The mask and both image numbers carry
  // over, so the child gets the same images.
  insert.hParent = root;
  insert.item.text = "Child";
  insert.item.lParam = 78;
  const auto child = static_cast<TreeItem>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert)));
  TreeViewItem got;
  got.hItem = root;
  got.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  ASSERT_EQ(SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&got)), 1);
  EXPECT_EQ(got.text, "Root");
  EXPECT_EQ(got.iImage, 1);
  EXPECT_EQ(got.iSelectedImage, 2);
  EXPECT_EQ(got.lParam, 77);
  TreeViewItem set;
  set.hItem = child;
  // With this one bit the new text is stored and the child's images and lParam stay as they were.
  set.mask = TVIF_TEXT;
  set.text = "Renamed";
  SendMessage(tree, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&set));
  // Collapsed, the child is no row; expanded, it is the second.
  Rect row;
  EXPECT_FALSE(GetControlRowRect(tree, 1, &row));
  // The child has a rectangle to click in only after this, so expanding must come before the row
  // is asked for.
  SendMessage(tree, TVM_EXPAND, TVE_EXPAND, static_cast<LPARAM>(root));
  ASSERT_TRUE(GetControlRowRect(tree, 1, &row));
  const Point at = At(kIdTree, row.left + 4, row.top + 2);
  Click(at);
  EXPECT_EQ(SendMessage(tree, TVM_GETNEXTITEM, TVGN_CARET, 0), static_cast<LRESULT>(child));
  EXPECT_EQ(CountHeard(WM_NOTIFY, kIdTree, TVN_SELCHANGED), 1);
  // The same point again makes a double click, and it reports NM_DBLCLK through the same
  // notification path.
  Click(at);
  EXPECT_EQ(CountHeard(WM_NOTIFY, kIdTree, NM_DBLCLK), 1);
  got.hItem = child;
  got.mask = TVIF_TEXT;
  SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got.text, "Renamed");
}

TEST_F(DialogLayer, ProgressBarOwnerDrawAndItemHelpers) {
  const Window bar = Item(kIdProgress);
  // The low word is the minimum and the high word the maximum, so a position of 100 is half of the
  // range.
  SendMessage(bar, PBM_SETRANGE, 0, MakeLParam(0, 200));
  SendMessage(bar, PBM_SETPOS, 100, 0);
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 100);
  // Paints the bar at once, because the pixels are read back below.
  UpdateWindow(bar);
  Rect r;
  GetClientRect(bar, &r);
  // One pixel on each side belongs to the border, so the fill runs over the width less 2.
  const int inner = r.right - 2, half = inner / 2;
  const int y = r.bottom / 2;
  // Looks one pixel to each side of where the fill ends and skips the pixel between, so rounding
  // does not matter. For a width of 102, inner is 100 and half is 50, and pixels 50 and 52 are
  // read.
  EXPECT_EQ(GetWindowPixel(bar, 1 + half - 1, y), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(GetWindowPixel(bar, 1 + half + 1, y), GetSysColor(COLOR_BTNFACE));

  // The owner paints: WM_DRAWITEM with the whole client area, selected while pressed.
  UpdateWindow(Item(kIdOwner));
  ASSERT_FALSE(DrawLog().empty());
  EXPECT_EQ(DrawLog().back().CtlID, static_cast<uint32_t>(kIdOwner));
  EXPECT_EQ(DrawLog().back().CtlType, ODT_BUTTON);
  GetClientRect(Item(kIdOwner), &r);
  EXPECT_EQ(DrawLog().back().rcItem.right, r.right);
  const Point press = At(kIdOwner, 3, 3);
  // Press and release are injected one by one here, since the pressed look has to be drawn and
  // checked between them.
  InjectMouseButton(1, true, press);
  PumpMessages();
  UpdateWindow(Item(kIdOwner));
  EXPECT_TRUE(DrawLog().back().itemState & ODS_SELECTED);
  InjectMouseButton(1, false, press);
  PumpMessages();

  EXPECT_TRUE(SetDlgItemText(dialog_, kIdLabel, "Changed"));
  EXPECT_EQ(GetDlgItemText(dialog_, kIdLabel), "Changed");
  // The limit of 4 includes the terminator, so three characters come back.
  EXPECT_EQ(GetDlgItemText(dialog_, kIdLabel, 4), "Cha");
  EXPECT_FALSE(IsWindowVisible(Item(kIdHidden)));
  EXPECT_EQ(GetClassName(Item(kIdTree)), "SysTreeView32");
  int children = 0;
  // Returning true keeps the enumeration going. It goes below the direct children too, so it meets
  // the combo box's field.
  EnumChildWindows(dialog_, [&](Window) {
    ++children;
    return true;
  });
  // Every template control and the combo box's field.
  EXPECT_EQ(children, static_cast<int>(EveryControlTemplate().items.size()) + 1);
  EXPECT_FALSE(IsWindowEnabled(Item(kIdDisabled)));
}

TEST_F(DialogLayer, ModalDialogsAreAnsweredByTheObserverOrCancelled) {
  // The fixture's own dialog goes first, so that the window count at the end speaks for the modal
  // calls alone.
  DestroyWindow(dialog_);
  HeardLog().clear();
  // Headless with nothing to answer: the procedure hears Cancel.
  EXPECT_EQ(DialogBoxIndirectParam(Window(), EveryControlTemplate(), RecordingDialogProc, 0), IDCANCEL);
  EXPECT_EQ(CountHeard(WM_COMMAND, IDCANCEL, BN_CLICKED), 1);
  // The observer runs inside the modal call with the dialog up, so its click on OK is what makes
  // the call return IDOK.
  SetDialogShownObserver([](Window d) {
    EXPECT_EQ(GetWindowText(d), "Every Control");
    ASSERT_TRUE(DialogTemplateOf(d));
    EXPECT_EQ(DialogTemplateOf(d)->name, "EveryControl");
    SendDlgItemMessage(d, IDOK, BM_CLICK, 0, 0);
  });
  EXPECT_EQ(DialogBoxIndirectParam(Window(), EveryControlTemplate(), RecordingDialogProc, 0), IDOK);
  // Both modal calls must have taken their windows with them, child controls included.
  EXPECT_EQ(LiveWindowCount(), 0u);
}

TEST_F(DialogLayer, TheColourChooserAsksItsResponder) {
  ChooseColorRequest request;
  request.color = RgbColor(1, 2, 3);
  EXPECT_FALSE(ChooseColor(&request)) << "headless, nobody answers";
  SetDialogShownObserver([](Window d) {
    // The red swatch, then OK.
    SendDlgItemMessage(d, 109, BM_CLICK, 0, 0);
    SendDlgItemMessage(d, IDOK, BM_CLICK, 0, 0);
  });
  EXPECT_TRUE(ChooseColor(&request));
  EXPECT_EQ(request.color, RgbColor(255, 0, 0));
  // With the observer gone, the next answer can come from the responder alone.
  SetDialogShownObserver(nullptr);
  // The responder stands in for the user: it writes the colour into the request, and returning
  // true means that one was chosen.
  SetChooseColorResponder([](ChooseColorRequest* r) {
    r->color = RgbColor(0, 0, 255);
    return true;
  });
  EXPECT_TRUE(ChooseColor(&request));
  EXPECT_EQ(request.color, RgbColor(0, 0, 255));
  // TearDown clears the observer but not the responder, so the test has to remove it or later
  // colour requests would still be answered.
  SetChooseColorResponder(nullptr);
}

}  // namespace
