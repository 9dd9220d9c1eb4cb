// The drawn controls, the open-file dialog's answers and the tool's form as it is drawn.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "platform/system/files.h"
#include "regtool/registry_ext.h"
#include "regtool/string_grid.h"
#include "tests/support/test_files.h"

namespace {

using namespace platform;

// One WM_COMMAND as the parent window heard it: the id is the low word of wParam, the notification
// code its high word, and the sender's window handle comes in lParam.
struct Command {
  int id;
  uint16_t code;
  Window from;
};
std::vector<Command>& Commands() {
  static std::vector<Command> log;
  return log;
}

// Keeps commands from going any further: each is logged and answered with 0, and every other
// message gets the default handling. Tests read the log to learn which control notified its
// parent, and how often.
LRESULT ParentProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_COMMAND) {
    Commands().push_back(Command{LowWord(wp), HighWord(wp), Window(static_cast<uint32_t>(lp))});
    return 0;
  }
  return DefWindowProc(w, m, wp, lp);
}

// A fresh headless layer per test; at the end no window, menu or drawing object is left.
class DialogControls : public ::testing::Test {
 protected:
  // The shutdown comes before the count, so windows and drawing objects left by an earlier test
  // are not taken into the baseline. TearDown counts after a shutdown too, which makes the two
  // numbers comparable. Fixtures built on this one call it first, since it also creates parent_.
  void SetUp() override {
    ShutdownWindowing();
    gdiBefore_ = LiveGdiObjectCount();
    Commands().clear();
    ASSERT_TRUE(RegisterDialogControls());
    WindowClass c;
    c.className = "parent";
    c.proc = ParentProc;
    c.background = COLOR_BTNFACE + 1;
    ASSERT_NE(RegisterWindowClass(c), 0);
    parent_ = CreateWindowEx(0, "parent", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 300, Window(), Menu());
  }
  void TearDown() override {
    SetOpenFileResponder(nullptr);
    ShutdownWindowing();
    EXPECT_EQ(LiveWindowCount(), 0u);
    EXPECT_EQ(LiveMenuCount(), 0u);
    EXPECT_EQ(LiveGdiObjectCount(), gdiBefore_);
  }
  // The parent is a bare popup at 100,100, so a child made here covers 110,110 to 190,130 on the
  // screen. Tests that inject the mouse rely on those numbers.
  Window Child(const char* cls, const char* text, uint32_t style, int id) {
    return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 80, 20, parent_, Menu(), nullptr, id);
  }
  // Takes screen coordinates. Pumping before the return means the press has been handled by the
  // time the caller looks at the log.
  static void Press(Point at, bool down) {
    InjectMouseButton(1, down, at);
    PumpMessages();
  }
  // Sends the key down and up, so it cannot serve for a key that has to stay held, such as Shift
  // during a range selection; tests inject that one directly.
  static void Key(int key) {
    InjectKey(key, true);
    InjectKey(key, false);
    PumpMessages();
  }
  static void Type(std::string_view text) {
    // Reading the text as unsigned char keeps a byte above 0x7F from turning into a negative
    // character code.
    for (unsigned char c : text) InjectChar(c);
    PumpMessages();
  }
  Window parent_;
  size_t gdiBefore_ = 0;
};

TEST_F(DialogControls, ButtonClicksOnlyWhenReleasedOverIt) {
  // The button spans 110 to 190 across and 110 to 130 down, so 145,115 lies in it. 250,250 is
  // outside the button but still inside the parent, which reaches to 400,400.
  const Point inside{145, 115}, outside{250, 250};
  struct Case {
    const char* name;
    uint32_t style;
    std::vector<std::pair<Point, bool>> presses;
    size_t clicks;
  } cases[] = {
      {"press and release over it", 0, {{inside, true}, {inside, false}}, 1},
      {"released elsewhere", 0, {{inside, true}, {outside, false}}, 0},
      {"pressed elsewhere", 0, {{outside, true}, {inside, false}}, 0},
      {"disabled", WS_DISABLED, {{inside, true}, {inside, false}}, 0},
  };
  for (const Case& c : cases) {
    Commands().clear();
    Window b = Child(kButtonClass, "Go", c.style, 7);
    for (const auto& [at, down] : c.presses) Press(at, down);
    ASSERT_EQ(Commands().size(), c.clicks) << c.name;
    if (c.clicks) {
      EXPECT_EQ(Commands()[0].id, 7);
      EXPECT_EQ(Commands()[0].code, BN_CLICKED);
      EXPECT_EQ(Commands()[0].from, b);
    }
    // The next case puts its button on the same spot with the same id, so this one must be gone
    // before the mouse is used again.
    DestroyWindow(b);
  }
}

TEST_F(DialogControls, ButtonClicksFromTheKeyboardAndBmClick) {
  Window b = Child(kButtonClass, "Go", 0, 7);
  SetFocus(b);
  Key(VK_SPACE);
  SendMessage(b, BM_CLICK, 0, 0);
  EXPECT_EQ(Commands().size(), 2u);
  Window off = Child(kButtonClass, "Off", WS_DISABLED, 8);
  SendMessage(off, BM_CLICK, 0, 0);
  EXPECT_EQ(Commands().size(), 2u);
}

TEST_F(DialogControls, EditTakesTypingKeysAndItsLimit) {
  Window e = Child(kEditClass, "", ES_AUTOHSCROLL, 9);
  SetFocus(e);
  auto changes = [] {
    size_t n = 0;
    for (const Command& c : Commands()) n += c.id == 9 && c.code == EN_CHANGE;
    return n;
  };
  // The steps share one edit control, so each starts from the text, caret and limit the step
  // before it left. Their order cannot be changed without working out the expected texts again.
  struct Step {
    std::function<void()> act;
    const char* text;
  } steps[] = {
      {[] { Type("abc"); }, "abc"},
      {[] { Key(VK_LEFT); Key(VK_LEFT); Type("X"); }, "aXbc"},
      {[] { Type("\b"); }, "abc"},
      {[] { Key(VK_HOME); Key(VK_DELETE); }, "bc"},
      {[] { Key(VK_END); Type("\t\r\x7F"); }, "bc"},  // controls are not typed
      {[] { Type("\x01z"); }, "z"},                    // Ctrl+A, then typing replaces
      {[e] { SendMessage(e, EM_LIMITTEXT, 3, 0); Type("1234"); }, "z12"},
      {[e] { SendMessage(e, EM_SETSEL, 1, 2); Type("Q"); }, "zQ2"},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(GetWindowText(e), s.text);
  }
  // One notification for each edit that changed the text: 3 for abc, then 1 each for X, the
  // backspace and Delete, none for the control characters, 1 for z over the selection, 2 for the
  // digits that fitted the limit, and 1 for Q.
  EXPECT_EQ(changes(), 10u);
  // Q replaced the selection from 1 to 2, which leaves the caret behind it at 2 with nothing
  // selected, so both words are 2.
  EXPECT_EQ(static_cast<uint32_t>(SendMessage(e, EM_GETSEL, 0, 0)), MakeWParam(2, 2));
  EXPECT_TRUE(SetEditText(e, "program's own"));
  EXPECT_EQ(GetWindowText(e), "pro");  // the limit holds here too
  // Text set through SetEditText raises no EN_CHANGE, so the count stays where typing left it.
  EXPECT_EQ(changes(), 10u);
  EXPECT_FALSE(SetEditText(parent_, "x"));  // not an edit
}

TEST_F(DialogControls, OpenFileDialogIsAnsweredByItsResponderOrCancelled) {
  OpenFileRequest request;
  request.filter = "Text files (*.txt)|*.TXT";
  EXPECT_FALSE(GetOpenFileName(&request));  // headless, nobody to answer
  std::string seenFilter;
  // The responder works on the caller's own request: the name it writes is the one the caller
  // reads afterwards, and its return value becomes the result of GetOpenFileName.
  SetOpenFileResponder([&](OpenFileRequest* r) {
    seenFilter = r->filter;
    r->fileName = "/data/list.txt";
    return true;
  });
  EXPECT_TRUE(GetOpenFileName(&request));
  EXPECT_EQ(request.fileName, "/data/list.txt");
  EXPECT_EQ(seenFilter, "Text files (*.txt)|*.TXT");
  // The responder is still set and would read through the pointer, so a null request has to be
  // refused before the responder is asked.
  EXPECT_FALSE(GetOpenFileName(nullptr));
}

TEST_F(DialogControls, FilePatternsMatchWithoutRegardToCase) {
  // The whole name has to match, so list.txt.bak fails *.TXT. Semicolons separate alternatives, a
  // question mark stands for exactly one character, and an empty pattern list matches nothing.
  struct Case {
    const char* name;
    const char* patterns;
    bool match;
  } cases[] = {
      {"list.txt", "*.TXT", true},     {"LIST.TXT", "*.txt", true},  {"list.txt.bak", "*.TXT", false},
      {"a.dgn", "*.txt;*.dgn", true},  {"a.dg", "*.dg?", false},     {"a.dgn", "*.dg?", true},
      {"readme", "*", true},           {"x.txt", "", false},         {"abab.c", "*ab*.c", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesFilePattern(c.name, c.patterns), c.match) << c.name << " " << c.patterns;
}

// The drawn box ends on the keys a dialog answers to; another thread presses them once the box
// has the focus, as a user would.
TEST_F(DialogControls, DrawnMessageBoxAnswersEnterAndEscape) {
  // Enter takes Yes, the first button. Escape gives No where the box has no Cancel button, and OK
  // where that is the only button.
  struct Case {
    uint32_t type;
    int key, answer;
  } cases[] = {{MB_YESNO, VK_RETURN, IDYES}, {MB_YESNO, VK_ESCAPE, IDNO}, {MB_OK, VK_ESCAPE, IDOK}};
  for (const Case& c : cases) {
    SetFocus(parent_);
    std::atomic<bool> stop{false};
    // ShowDrawnMessageBox does not return until it is answered, so the key must come from a second
    // thread. That thread waits until some window other than the parent has the focus; a key sent
    // earlier would go to the parent and the box would stay open.
    std::thread presser([&] {
      while (!stop && (GetFocus() == parent_ || !GetFocus())) std::this_thread::yield();
      if (!stop) InjectKey(c.key, true);
    });
    int answer = ShowDrawnMessageBox(MessageBoxRequest{parent_, "Extension Exists for abc,\ndelete it now?",
                                                       "Warning", c.type | MB_ICONWARNING});
    // Ends the wait of a thread that never saw the focus move. Without it the join would hang if
    // the box returned before taking the focus.
    stop = true;
    presser.join();
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(GetFocus(), parent_);  // the focus goes back where it was
  }
  EXPECT_EQ(ShowDrawnMessageBox(MessageBoxRequest{parent_, "x", "y", 0xE}), 0);  // no such buttons
  EXPECT_EQ(LiveWindowCount(), 1u);
}

std::vector<int>& HeardCommands() {
  static std::vector<int> heard;
  return heard;
}

// Puts "ready" in label 5 and ends with the id of any button it hears but 7.
LRESULT TemplateProc(Window dialog, uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_INITDIALOG) {
    // The template leaves label 5 empty, so reading "ready" there shows both that WM_INITDIALOG
    // ran and that the last argument of DialogBoxIndirect arrived as lParam.
    SetWindowText(GetDlgItem(dialog, 5), lp == 1 ? "ready" : "");
    return 1;
  }
  if (m != WM_COMMAND) return 0;
  HeardCommands().push_back(LowWord(wp));
  // Adding 100 tells a result passed through EndDialog from a bare button id: OK gives 101 and
  // Cancel 102. Button 7 leaves the dialog open, which the second case of the test needs.
  if (LowWord(wp) != 7) EndDialog(dialog, LowWord(wp) + 100);
  return 1;
}

TEST_F(DialogControls, TemplateDialogRunsItsProcedure) {
  DialogTemplate t;
  t.cx = 120;
  t.cy = 60;
  t.items = {{DialogItemKind::kLabel, 5, 4, 4, 100, 10, ""},
             {DialogItemKind::kEdit, 6, 4, 16, 100, 12, "typed"},
             {DialogItemKind::kPushButton, 7, 4, 40, 40, 14, "Stay"},
             {DialogItemKind::kPushButton, IDOK, 60, 40, 40, 14, "OK"}};
  struct Case {
    int click;  // 0: the responder clicks nothing; -1: no responder
    int result;
    std::vector<int> heard;
  } const cases[] = {{IDOK, IDOK + 100, {IDOK}},
                     // A dialog left open, and one no one answers, are cancelled.
                     {7, IDCANCEL + 100, {7, IDCANCEL}},
                     {-1, IDCANCEL + 100, {IDCANCEL}}};
  for (const Case& c : cases) {
    HeardCommands().clear();
    std::string label, edit;
    if (c.click >= 0)
      SetDialogResponder([&](Window dialog) {
        EXPECT_EQ(GetWindowText(dialog), "Caption");
        label = GetWindowText(GetDlgItem(dialog, 5));
        edit = GetWindowText(GetDlgItem(dialog, 6));
        if (c.click) SendMessage(GetDlgItem(dialog, c.click), BM_CLICK, 0, 0);
      });
    EXPECT_EQ(DialogBoxIndirect(parent_, t, "Caption", TemplateProc, 1), c.result) << c.click;
    // The responder holds references to label and edit, which end with this pass of the loop, so
    // it must not stay installed. The case without a responder depends on this as well.
    SetDialogResponder(nullptr);
    EXPECT_EQ(HeardCommands(), c.heard) << c.click;
    if (c.click >= 0) {
      EXPECT_EQ(label, "ready");
      EXPECT_EQ(edit, "typed");
    }
    EXPECT_EQ(LiveWindowCount(), 1u) << "the dialog goes with its end";
  }
  // A kind the template dialog does not draw refuses the dialog.
  t.items.push_back({DialogItemKind::kCheckBox, 9, 4, 30, 40, 10, "x"});
  EXPECT_EQ(DialogBoxIndirect(parent_, t, "Caption", TemplateProc, 1), 0);
  EXPECT_EQ(LiveWindowCount(), 1u);
}

// The form as drawn: the children's pictures put on the form's, checked at a few points and
// written out for a look.
TEST_F(DialogControls, TheFormIsDrawnAtItsPositions) {
  std::unique_ptr<quilla::TForm1> form = quilla::TForm1::Create(nullptr);
  ASSERT_TRUE(form);
  ShowWindow(form->Form1, SW_SHOW);
  quilla::SetGridCell(form->StringGrid1, 0, "dwg");
  // Raising the row count has to come before row 1 is filled, because a cell beyond the last row
  // is refused.
  quilla::SetGridRowCount(form->StringGrid1, 12);  // more than it shows: the bar appears
  quilla::SetGridCell(form->StringGrid1, 1, "dxf");
  quilla::SelectGridRow(form->StringGrid1, 1);
  SetEditText(form->Edit1, "abc");
  // Lets the pending paints run, since the window surfaces are read directly below.
  PumpMessages();

  Rect client;
  GetClientRect(form->Form1, &client);
  EXPECT_EQ(client.right, 254 - 8);           // a sizeable frame of 4 on each side
  EXPECT_EQ(client.bottom, 526 - 8 - 20 - 20);  // less the caption and the menu bar
  DcHandle picture = CreateCompatibleDC(DcHandle());
  BitmapHandle bits = CreateBitmap(client.right, client.bottom, 1, 32);
  BitmapHandle old = SelectObject(picture, bits);
  DcHandle source = CreateCompatibleDC(DcHandle());
  Point origin{0, 0};
  ClientToScreen(form->Form1, &origin);
  // The form comes first in the list: its picture covers the whole area, so copied later it would
  // wipe out the children already drawn.
  for (Window w : {form->Form1, form->StringGrid1, form->Button1, form->Button2, form->Button3, form->Button4,
                   form->Button5, form->Edit1}) {
    Rect r;
    GetClientRect(w, &r);
    Point at{0, 0};
    ClientToScreen(w, &at);
    BitmapHandle was = SelectObject(source, GetWindowSurface(w));
    BitBlt(picture, at.x - origin.x, at.y - origin.y, r.right, r.bottom, source, 0, 0, SRCCOPY);
    SelectObject(source, was);
  }
  EXPECT_EQ(GetPixel(picture, 20, 20), GetSysColor(COLOR_BTNFACE));
  // The grid's corner is at 40,56 with an edge of 2, and its rows are 25 apart. Row 1 therefore
  // starts at 56 + 2 + 25 = 83, and the point checked is 12 further down, at 95.
  EXPECT_EQ(GetPixel(picture, 40 + 100, 56 + 2 + 25 + 12), GetSysColor(COLOR_HIGHLIGHT));  // row 1 selected
  EXPECT_EQ(GetPixel(picture, 40 + 100, 56 + 2 + 50 + 12), GetSysColor(COLOR_WINDOW));     // row 2
  EXPECT_EQ(GetPixel(picture, 40, 288), RgbColor(255, 255, 255));                           // Add Row's edge
  bool labelInked = false;
  // Looks for at least one pixel in the text colour within the label's area, so the test does not
  // depend on the exact shape or place of the letters.
  for (int x = 48; x < 48 + 143 && !labelInked; ++x)
    for (int y = 32; y < 45; ++y) labelInked |= GetPixel(picture, x, y) == GetSysColor(COLOR_BTNTEXT);
  EXPECT_TRUE(labelInked);
  EXPECT_TRUE(WritePngFile(bits, krt::test::ScratchDir() + "/quilla_form.png"));

  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first. An object left over here would fail the count in TearDown.
  SelectObject(picture, old);
  DeleteObject(bits);
  DeleteDC(source);
  DeleteDC(picture);
}

}  // namespace

namespace {

using namespace platform;

// Adds a grid of 161 by 225 at the parent's top left corner. Parent and grid make two live
// windows, so a count of 2 in these tests means that no cell editor is open.
class StringGrid : public DialogControls {
 protected:
  void SetUp() override {
    DialogControls::SetUp();
    ASSERT_TRUE(quilla::RegisterStringGrid());
    grid_ = CreateWindowEx(0, quilla::kStringGridClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 161, 225, parent_, Menu(),
                           nullptr, 5);
    ASSERT_TRUE(grid_);
    PumpMessages();
  }
  // A click in the grid at client coordinates.
  void ClickAt(int x, int y) {
    // Injected mouse input takes screen coordinates, while the tests think in the grid's own.
    Point at{x, y};
    ClientToScreen(grid_, &at);
    InjectMouseButton(1, true, at);
    InjectMouseButton(1, false, at);
    PumpMessages();
  }
  void ClickRow(int row) {
    // A row that is not wholly in view gets an empty rectangle. The assertion then fails the test
    // and leaves only this helper; the test body goes on without the click.
    Rect cell = quilla::GridCellRect(grid_, row);
    ASSERT_LT(cell.left, cell.right) << "row " << row << " is not in view";
    ClickAt(cell.left + 10, cell.top + 5);
  }
  Window grid_;
};

TEST_F(StringGrid, EditsInPlaceAndPutsBackOnEscape) {
  quilla::SetGridRowCount(grid_, 3);
  quilla::SetGridCell(grid_, 1, "dwg");
  ClickRow(1);
  EXPECT_EQ(quilla::GridSelectedRow(grid_), 1);
  Type("x");  // typing replaces the cell
  EXPECT_EQ(quilla::GridCell(grid_, 1), "x");
  Key(VK_ESCAPE);
  EXPECT_EQ(quilla::GridCell(grid_, 1), "dwg");
  // Unlike the typing above, which replaced the cell, this adds to it: dwg becomes dwg2. The Down
  // key then keeps the new text and moves the selection to row 2.
  ClickRow(1);  // a click on the selected row edits with the caret at the end
  Type("2");
  Key(VK_DOWN);
  EXPECT_EQ(quilla::GridCell(grid_, 1), "dwg2");
  EXPECT_EQ(quilla::GridSelectedRow(grid_), 2);
  Key(VK_RETURN);
  Type("dxf");
  ClickRow(0);  // leaving the cell keeps what was typed
  EXPECT_EQ(quilla::GridCell(grid_, 2), "dxf");
  EXPECT_EQ(quilla::GridSelectedRow(grid_), 0);
  EXPECT_EQ(LiveWindowCount(), 2u);  // the editor is gone
}

TEST_F(StringGrid, SelectsARangeByShiftAndByDragging) {
  quilla::SetGridRowCount(grid_, 5);
  auto range = [this] {
    int first = -1, last = -1;
    quilla::GridSelectedRange(grid_, &first, &last);
    return std::to_string(first) + ".." + std::to_string(last);
  };
  ClickRow(1);
  // Shift is injected without its release, so it is still down for the click and for the Up key.
  // Row 1 stays the fixed end: the click extends the range to row 3 and Up draws it back to row 2.
  InjectKey(VK_SHIFT, true);
  ClickRow(3);
  EXPECT_EQ(range(), "1..3");
  Key(VK_UP);  // Shift is still down
  EXPECT_EQ(range(), "1..2");
  InjectKey(VK_SHIFT, false);
  // With Shift released, the move starts from the moving end at row 2 and collapses the range to
  // the single row 3.
  Key(VK_DOWN);
  EXPECT_EQ(range(), "3..3");

  Rect from = quilla::GridCellRect(grid_, 0), to = quilla::GridCellRect(grid_, 2);
  Point a{from.left + 5, from.top + 5}, b{to.left + 5, to.top + 5};
  ClientToScreen(grid_, &a);
  ClientToScreen(grid_, &b);
  InjectMouseButton(1, true, a);
  InjectMouseMove(b);
  InjectMouseButton(1, false, b);
  PumpMessages();
  EXPECT_EQ(range(), "0..2");
  EXPECT_EQ(LiveWindowCount(), 2u);  // a range is selected, not edited
}

TEST_F(StringGrid, ScrollsByItsBarAndWithTheSelection) {
  quilla::SetGridRowCount(grid_, 20);
  for (int i = 0; i < 20; ++i) quilla::SetGridCell(grid_, i, std::to_string(i));
  // With rows 25 apart, 221 / 25 gives 8: rows 0 to 7 are in view. Row 8 shows only in part and so
  // already counts as out of view, which makes it the first row to need scrolling.
  int visible = (225 - 4) / (quilla::kGridRowHeight + 1);  // rows wholly in view, inside the edge
  EXPECT_LT(quilla::GridCellRect(grid_, 0).left, quilla::GridCellRect(grid_, 0).right);
  EXPECT_EQ(quilla::GridCellRect(grid_, visible).right, 0);  // below the view
  // One click scrolls by one row: row 0 leaves at the top and row 8 comes wholly into view, so it
  // can be clicked next.
  ClickAt(161 - 10, 225 - 10);  // the down arrow
  EXPECT_EQ(quilla::GridCellRect(grid_, 0).right, 0);
  ClickRow(visible);
  EXPECT_EQ(quilla::GridSelectedRow(grid_), visible);
  Key(VK_END);
  EXPECT_EQ(quilla::GridSelectedRow(grid_), 19);
  EXPECT_LT(quilla::GridCellRect(grid_, 19).left, quilla::GridCellRect(grid_, 19).right);
  ClickAt(161 - 10, 10);  // the up arrow
  EXPECT_EQ(quilla::GridCellRect(grid_, 19).right, 0);
  // Both the scroll position and the selection were near row 19, which no longer exists. The view
  // returns to the top and the selection falls to the new last row, 1.
  quilla::SetGridRowCount(grid_, 2);  // shrinking brings the rows back into view
  EXPECT_LT(quilla::GridCellRect(grid_, 0).left, quilla::GridCellRect(grid_, 0).right);
  EXPECT_EQ(quilla::GridSelectedRow(grid_), 1);
  EXPECT_FALSE(quilla::SetGridRowCount(grid_, 0));
  EXPECT_FALSE(quilla::SetGridCell(grid_, 2, "x"));
  EXPECT_EQ(quilla::GridRowCount(parent_), 0);  // not a grid
}

}  // namespace

namespace {

using namespace platform;

// The drawn open-file dialog needs a real display (the test command gives it Xvfb).
class DrawnOpenDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ShutdownWindowing();
    std::string error;
    // Skipping in SetUp keeps the test body from running, but TearDown still runs, so it must cope
    // with a window layer that never started.
    if (!InitializeWindowing(Backend::kX11, &error)) GTEST_SKIP() << "no X display: " << error;
    folder_ = krt::test::ScratchDir() + "/pick/";
    std::filesystem::create_directories(folder_ + "sub");
    for (const char* name : {"a.txt", "B.TXT", "c.dgn", "sub/x.txt"}) krt::test::WriteScratchFile(std::string("pick/") + name, "");
  }
  void TearDown() override { ShutdownWindowing(); }

  // Types the keys into whatever has the focus once the dialog's name field has it.
  bool Run(const std::string& typed, OpenFileRequest* request) {
    // The focus before the dialog opens is what the typing thread compares against.
    // GetOpenFileName holds this thread until the dialog closes, so the keys have to come from
    // another one.
    Window before = GetFocus();
    std::atomic<bool> stop{false};
    std::thread typist([&] {
      while (!stop && GetFocus() == before) std::this_thread::yield();
      // Enter and Escape as a keyboard gives them: the key, then its character.
      for (char c : typed) {
        if (c == '\n') InjectKey(VK_RETURN, true);
        else if (c == '\x1b') InjectKey(VK_ESCAPE, true);
        InjectChar(c == '\n' ? '\r' : static_cast<unsigned char>(c));
      }
    });
    bool chosen = GetOpenFileName(request);
    stop = true;
    typist.join();
    return chosen;
  }
  std::string folder_;
};

TEST_F(DrawnOpenDialog, ChoosesATypedNameAndEntersAFolder) {
  OpenFileRequest request;
  request.filter = "Text files (*.txt)|*.TXT";
  request.initialDir = folder_;
  // The first Enter names a folder, so the dialog goes into it and stays open; the second chooses
  // the file there. The result carries the full path.
  ASSERT_TRUE(Run("sub\nx.txt\n", &request));
  EXPECT_EQ(request.fileName, folder_ + "sub/x.txt");
  OpenFileRequest cancelled;
  cancelled.initialDir = folder_;
  cancelled.fileName = "kept";
  // Escape after a typed name still cancels, and the request keeps the name it came with.
  EXPECT_FALSE(Run("a.txt\x1b", &cancelled));
  EXPECT_EQ(cancelled.fileName, "kept");
  EXPECT_EQ(LiveWindowCount(), 0u);
}

}  // namespace

namespace {

using namespace platform;

// The form in this process: the system layer can fail its reads, and its keys can be handed to it.
class FormInProcess : public DialogControls {
 protected:
  void SetUp() override {
    DialogControls::SetUp();
    // Answers every message box at once with OK and keeps its text, so tests can check what the
    // user would have been told.
    SetMessageBoxResponder([this](const MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return IDOK;
    });
    form_ = quilla::TForm1::Create(nullptr);
    ASSERT_TRUE(form_);
  }
  // The form has to go before the base class shuts the window layer down and counts what is left.
  // Faults are cleared first so that none carries over into closing the form or into the next
  // test.
  void TearDown() override {
    ClearInjectedFaults();
    form_.reset();
    DialogControls::TearDown();
  }
  // A key press as the message loop would hand it to the form first.
  static platform::Message Key(int key) {
    // Builds the message without queueing it, so a test can pass it straight to FormKey and see
    // whether the form took it. It is addressed to whichever window has the focus at that moment.
    platform::Message msg;
    msg.window = platform::GetFocus();
    msg.message = platform::WM_KEYDOWN;
    msg.wParam = static_cast<platform::WPARAM>(key);
    return msg;
  }
  void Load(const std::string& path) {
    // The path is captured by value because the responder stays installed after this method
    // returns.
    SetOpenFileResponder([path](OpenFileRequest* r) {
      r->fileName = path;
      return true;
    });
    form_->Button4Click();
  }
  std::vector<std::string> boxes_;
  std::unique_ptr<quilla::TForm1> form_;
};

TEST_F(FormInProcess, AReadErrorEndsTheLoadWithWhatWasRead) {
  // Two reads' worth: 10,000 lines of 9 characters and LF.
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "ext" + std::to_string(100000 + i) + "\n";
  std::string path = krt::test::WriteScratchFile("many.txt", text);
  FailNthCall(FaultKind::kRead, 2);
  Load(path);
  ASSERT_EQ(boxes_, std::vector<std::string>{"Read error, extension batch load terminated"});
  int rows = quilla::GridRowCount(form_->StringGrid1);
  // The first read of 65536 bytes holds 6553 whole lines of 10 bytes and 6 bytes of the next,
  // which are dropped. With the empty row at the end that makes 6554 rows, and the last line
  // loaded, in row 6552, is ext106552.
  EXPECT_EQ(rows, 1 + 65536 / 10);  // the whole lines of the first read
  EXPECT_EQ(quilla::GridCell(form_->StringGrid1, rows - 2), "ext" + std::to_string(100000 + rows - 2));

  boxes_.clear();
  form_->Button3Click();
  // A file that cannot be opened gives the same message as a failed read, and the grid keeps just
  // its one empty row.
  FailNthCall(FaultKind::kOpen, 1);
  Load(path);
  EXPECT_EQ(boxes_, std::vector<std::string>{"Read error, extension batch load terminated"});
  EXPECT_EQ(quilla::GridRowCount(form_->StringGrid1), 1);
}

}  // namespace

namespace {

TEST_F(FormInProcess, TabFollowsTheTabOrder) {
  using platform::Window;
  SetFocus(form_->StringGrid1);
  std::vector<std::string> visited;
  // Each press starts from the window the previous one moved to, so seven presses go once round
  // and end on the grid again. Grid and edit are told by their handles, the buttons by their
  // captions.
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(form_->FormKey(Key(platform::VK_TAB)));
    Window at = GetFocus();
    visited.push_back(at == form_->StringGrid1 ? "grid" : at == form_->Edit1 ? "edit" : GetWindowText(at));
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"Add Row", "Register Extensions", "Clear List", "Load From File",
                                               "Unregister Extension", "edit", "grid"}));
  // False means the form did not take the key and leaves it to the normal handling.
  EXPECT_FALSE(form_->FormKey(Key(platform::VK_RETURN)));
}

TEST_F(FormInProcess, TheOpenDialogProposesTheFileChosenLast) {
  std::string path = krt::test::WriteScratchFile("one.txt", "abc\n");
  Load(path);
  std::string proposed;
  // This responder only notes the proposed name and then cancels, so the row count below still
  // shows the first load alone: one line and the empty row after it.
  SetOpenFileResponder([&](platform::OpenFileRequest* r) {
    proposed = r->fileName;
    return false;
  });
  form_->Button4Click();
  EXPECT_EQ(proposed, path);
  EXPECT_EQ(quilla::GridRowCount(form_->StringGrid1), 2);
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
