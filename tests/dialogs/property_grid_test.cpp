// The property grid headless: its cell model and record, its own window and message contract,
// what it draws (read back from the window's back buffer), its scroll bars and its input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/colour_dialogs.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/grid_pickers.h"
#include "engine/dialogs/property_grid.h"
#include "engine/tools/analyze_state.h"
#include "platform/dialogs/dialogs.h"
#include "platform/window/cursors.h"
#include "resources/module_resources.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace p = platform;

// The numbers the test hands to the grid for its two notifications. They differ so that the log
// can tell a changed current cell from a changed value.
constexpr uint32_t kCurrentMsg = p::WM_USER + 3, kValueMsg = p::WM_USER + 5;

struct Heard {
  uint32_t message;
  int row, column;
};
// A static behind a function, because the window procedure is a plain function and has no way to
// the fixture.
std::vector<Heard>& HeardLog() {
  static std::vector<Heard> log;
  return log;
}
// Logs the two notifications, which carry the row in the first parameter and the column in the
// second; the rest gets the default handling.
p::LRESULT Listener(p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) {
  if (m == kCurrentMsg || m == kValueMsg) {
    HeardLog().push_back(Heard{m, static_cast<int>(wp), static_cast<int>(lp)});
    return 0;
  }
  return p::DefWindowProc(w, m, wp, lp);
}
int Count(uint32_t message) {
  int n = 0;
  for (const Heard& h : HeardLog()) n += h.message == message;
  return n;
}

// Gives each test a clock it moves itself, a window that logs the grid's notifications, and
// helpers that send input to a grid and let it paint before anything is read back.
class GridTest : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    // Time stands still until a test adds to clock_, so double clicks and the scroll bar's repeat
    // depend on the test and not on the machine's speed.
    p::SetMessageClock([this] { return clock_; });
    HeardLog().clear();
    p::WindowClass c;
    c.className = "krt.gridlistener";
    c.proc = Listener;
    p::RegisterWindowClass(c);
    listener_ = p::CreateWindowEx(0, "krt.gridlistener", "listener", p::WS_OVERLAPPED, 0, 0, 50, 50, p::Window(),
                                  p::Menu());
  }
  // Windows go before grids, since a grid's window holds the address of its grid. The IsWindow
  // checks allow for windows the test has closed itself.
  void TearDown() override {
    for (p::Window w : windows_)
      if (p::IsWindow(w)) p::DestroyWindow(w);
    grids_.clear();
    if (p::IsWindow(listener_)) p::DestroyWindow(listener_);
    if (p::IsWindow(ModelessSlotWindow(kSlotColorPicker))) p::DestroyWindow(ModelessSlotWindow(kSlotColorPicker));
    // The slot is handed out by reference, so this empties the engine's own entry and the next
    // test does not meet a dead handle.
    ModelessSlotWindow(kSlotColorPicker) = p::Window();
    if (p::IsWindow(ModelessSlotWindow(kSlotPropertyWindow))) p::DestroyWindow(ModelessSlotWindow(kSlotPropertyWindow));
    ModelessSlotWindow(kSlotPropertyWindow) = p::Window();
    p::PumpMessages();
    // The clock function captures this fixture and must be gone before the fixture is.
    p::SetMessageClock(nullptr);
    test::EngineTest::TearDown();
  }

  // A grid in its own window, filled by the caller first, painted once.
  PropWindow& Make(int rows, int columns, int header = 1, int labels = 0) {
    // Each grid is allocated on its own, so the reference returned stays good when the vector
    // grows for a later grid.
    grids_.push_back(std::make_unique<PropWindow>(0, rows, columns));
    PropWindow& g = *grids_.back();
    g.SetCurrentCellNotify(listener_, kCurrentMsg);
    g.SetValueNotify(listener_, kValueMsg);
    g.SetFixedArea(header, labels);
    return g;
  }
  // The grid must be filled before this call, as the column widths are taken from its texts. It
  // must also outlive the window opened here.
  p::Window Open(PropWindow& g, int width = 300, int height = 200) {
    const p::Window w = g.CreateOwnWindow(kEngineResourceModule, "Grid", PropPlacement{40, 40, width, height}, p::Window());
    windows_.push_back(w);
    Settle(w);
    return w;
  }
  // Delivers waiting messages, paints what is invalid, then delivers what the painting brought up.
  // Cell rectangles and pixels are read only after this.
  void Settle(p::Window w) {
    p::PumpMessages();
    p::UpdateWindow(w);
    p::PumpMessages();
  }
  p::Point Screen(p::Window w, int x, int y) {
    p::Point at{x, y};
    p::ClientToScreen(w, &at);
    return at;
  }
  void Move(p::Window w, int x, int y) {
    p::InjectMouseMove(Screen(w, x, y));
    p::PumpMessages();
  }
  void Press(p::Window w, int x, int y, bool down) {
    p::InjectMouseButton(1, down, Screen(w, x, y));
    p::PumpMessages();
  }
  void Click(p::Window w, int x, int y) {
    Move(w, x, y);
    Press(w, x, y, true);
    Press(w, x, y, false);
    clock_ += 1000;  // the next click is no double click
    Settle(w);
  }
  // Ten milliseconds between the two clicks make them one double click; the second added
  // afterwards keeps the following click apart from them.
  void DoubleClick(p::Window w, int x, int y) {
    Move(w, x, y);
    Press(w, x, y, true);
    Press(w, x, y, false);
    clock_ += 10;
    Press(w, x, y, true);
    Press(w, x, y, false);
    clock_ += 1000;
    Settle(w);
  }
  // A click in the middle of the cell of that row and column (its rectangle as drawn).
  void ClickCell(PropWindow& g, int row, int column) {
    p::Rect r;
    // Needs a painted grid with the cell on screen. A failure here leaves this helper only, and
    // the test goes on.
    ASSERT_TRUE(g.CellRectOf(row, column, &r)) << row << "," << column;
    Click(g.GetWindow(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // Sent straight to the window, so neither the focus nor the translation of key presses plays a
  // part.
  void Char(p::Window w, int c) {
    p::SendMessage(w, p::WM_CHAR, static_cast<p::WPARAM>(c), 0);
    Settle(w);
  }
  // The message says nothing about Shift, so a test that needs it injects the Shift key before and
  // after.
  void Key(p::Window w, int vk) {
    p::SendMessage(w, p::WM_KEYDOWN, static_cast<p::WPARAM>(vk), 0);
    Settle(w);
  }
  // The buffer starts as "untouched", which a refused cell leaves as it is. An empty cell of a row
  // in use gives "" instead.
  static std::string Text(const PropWindow& g, int row, int column) {
    char text[600] = "untouched";
    g.GetCellText(row, column, text, sizeof text);
    return text;
  }
  // Drops the top byte, leaving blue, green, red from high to low: 0xFF0000 is blue and 0x0000FF
  // is red in the checks below.
  static p::ColorRef Pixel(p::Window w, int x, int y) { return p::GetWindowPixel(w, x, y) & 0xFFFFFF; }
  // KRT_TEST_PICTURES names a folder to keep the window's picture in, to look at it.
  static void KeepPicture(p::Window w, const std::string& name) {
    const char* keep = std::getenv("KRT_TEST_PICTURES");
    EXPECT_TRUE(p::WritePngFile(p::GetWindowSurface(w), (keep ? std::string(keep) : test::ScratchDir()) + "/" + name));
  }

  uint64_t clock_ = 100000;
  p::Window listener_;
  std::vector<std::unique_ptr<PropWindow>> grids_;
  std::vector<p::Window> windows_;
};

// ---- PropertyGrid: the cell model, the record and the window ---------------------------------

using PropertyGrid = GridTest;

TEST_F(PropertyGrid, CellKindsAndTheirTexts) {
  PropCell fresh;
  EXPECT_EQ(fresh.kind, kPropCellEmpty);
  EXPECT_EQ(fresh.GetStoredText(), "");
  EXPECT_EQ(fresh.GetDisplayText(), "");

  PropCell choice;
  // Empty pieces are dropped, so the doubled and the trailing bar add nothing and two choices
  // remain.
  choice.SetChoices("On||Off|");
  EXPECT_EQ(choice.kind, kPropCellChoice);
  EXPECT_EQ(choice.choice_count, 2);
  EXPECT_EQ(choice.GetStoredText(), "On");
  EXPECT_EQ(choice.SelectChoice(1), 0);
  EXPECT_EQ(choice.GetStoredText(), "Off");
  EXPECT_EQ(choice.GetDisplayText(), "Off");
  // An index outside the choices is never selected.
  EXPECT_EQ(choice.SelectChoice(2), -1);
  EXPECT_EQ(choice.SelectChoice(-1), -1);
  EXPECT_EQ(choice.GetStoredText(), "Off");
  // New choices keep the current index, and the text is the first piece.
  choice.SetChoices("Frozen|Thawed|x");
  // Index 1 now belongs to "Thawed" while the text is "Frozen": SetChoices sets the text afresh
  // and leaves the index alone, so a caller who wants them in step selects a choice afterwards.
  EXPECT_EQ(choice.current_choice, 1);
  EXPECT_EQ(choice.GetStoredText(), "Frozen");

  PropCell none;
  // Nothing but separators gives a text of one blank, not an empty one.
  none.SetChoices("||");
  EXPECT_EQ(none.GetStoredText(), " ");
  EXPECT_EQ(none.GetDisplayText(), " ");

  PropCell number;
  number.SetNumber(-17);
  EXPECT_EQ(number.kind, kPropCellColor);
  EXPECT_EQ(number.GetStoredText(), "-17");
  number.SetText("5");  // a kind once set stays
  EXPECT_EQ(number.kind, kPropCellColor);
  PropCell text;
  text.SetText("abc");
  EXPECT_EQ(text.kind, kPropCellText);
  // Three characters and the terminating zero.
  EXPECT_EQ(text.capacity, 4);
  text.SetText("a");
  EXPECT_EQ(text.capacity, 4) << "the capacity never shrinks";
}

TEST_F(PropertyGrid, RowsCellsAndTheirReadBack) {
  PropWindow& g = Make(10, 3);
  EXPECT_EQ(g.GetCurrentRow(), -1);
  EXPECT_EQ(g.GetRowCount(), 1);
  // The answer tells what is wrong: 1 for the row, 2 for the column, 0 for a cell that exists.
  EXPECT_EQ(g.CheckCell(10, 0), 1);
  EXPECT_EQ(g.CheckCell(-1, 0), 1);
  EXPECT_EQ(g.CheckCell(0, 3), 2);
  EXPECT_EQ(g.CheckCell(9, 2), 0);
  g.SetTextCell(10, 0, "x");
  g.SetTextCell(0, 3, "x");
  g.SetChoiceCell(12, 1, "On|Off", 0);
  EXPECT_EQ(g.GetRowCount(), 1) << "bad cells are ignored";
  g.SetTextCell(2, 0, "two");
  // The count is the highest row set plus one: row 2 makes it 3, and row 7 below makes it 8, with
  // the rows between counted though they were not set.
  EXPECT_EQ(g.GetRowCount(), 3);
  g.SetChoiceCell(7, 1, "On|Off", 1);
  EXPECT_EQ(g.GetRowCount(), 8);
  EXPECT_EQ(Text(g, 7, 1), "Off");
  EXPECT_EQ(Text(g, 5, 2), "") << "a never-set cell of a row in use";
  EXPECT_EQ(Text(g, 8, 0), "untouched") << "a row beyond those in use";
  EXPECT_EQ(Text(g, 2, 9), "untouched");
  // A long text copies what the caller's buffer holds, and no more.
  g.SetReadOnlyCell(3, 0, std::string(600, 'L'), 0, 0);
  // Filled with a visible character, so that a copy that is too short or too long would show.
  // Twenty bytes hold 19 characters and the zero.
  char slot[20];
  std::memset(slot, '#', sizeof slot);
  g.GetCellText(3, 0, slot, sizeof slot);
  EXPECT_EQ(std::string(slot), std::string(19, 'L'));
  char big[600] = {};
  g.GetCellText(3, 0, big, sizeof big);
  EXPECT_EQ(std::strlen(big), static_cast<size_t>(kPropCellTextChars));
  g.SetColorCell(4, 2, 12);
  EXPECT_EQ(Text(g, 4, 2), "12");
  EXPECT_EQ(g.Cell(4, 2)->kind, kPropCellColor);

  // The current cell is forgotten when the grid is initialized.
  g.SetCurrentCell(2, 0);
  EXPECT_EQ(g.GetCurrentRow(), 2);
  // Opening the window initializes the grid, and the current cell set just before is lost. Code
  // that wants a current cell sets it after opening.
  Open(g);
  EXPECT_EQ(g.GetCurrentRow(), -1);

  // Columns past the tables' 100 are cut off.
  PropWindow wide(0, 2, 150);
  // Of the 150 columns asked for, kPropMaxColumns remain; column 120 is refused, so the row count
  // stays at 1.
  EXPECT_EQ(wide.GetColumnCount(), kPropMaxColumns);
  wide.SetTextCell(1, 120, "beyond");
  EXPECT_EQ(wide.GetRowCount(), 1);
  // A grid without rows is invalid but can still be called: the cell is ignored.
  PropWindow none(0, 0, 3);
  EXPECT_FALSE(none.IsValid());
  none.SetTextCell(0, 0, "x");
  EXPECT_EQ(none.GetRowCount(), 1);
}

TEST_F(PropertyGrid, ResetRowsShowsOnlyTheRowsFilledAgain) {
  PropWindow& g = Make(20, 2);
  g.SetTextCell(0, 0, "Name");
  for (int r = 1; r <= 8; ++r) g.SetTextCell(r, 0, "row" + std::to_string(r));
  const p::Window w = Open(g);
  p::Rect r8;
  EXPECT_TRUE(g.CellRectOf(8, 0, &r8));
  g.ResetRows();
  // Row 0 is not set again, yet the count is 4, because it follows from the highest row filled,
  // here 3.
  for (int r = 1; r <= 3; ++r) g.SetTextCell(r, 0, "new" + std::to_string(r));
  Settle(w);
  EXPECT_EQ(g.GetRowCount(), 4);
  p::Rect r3, r4;
  EXPECT_TRUE(g.CellRectOf(3, 0, &r3));
  EXPECT_FALSE(g.CellRectOf(4, 0, &r4)) << "stale rows stay hidden";
  EXPECT_EQ(Text(g, 5, 0), "untouched");
  // Nothing is drawn below the last row: the background shows there.
  const int y = r3.bottom + g.RowHeight() / 2;
  // The strip runs through the middle of where row 4 would be, starting at the offset where a
  // cell's text begins, so a stale "row4" would leave ink in it.
  for (int x = r3.left + 5; x < r3.left + 40; ++x) EXPECT_EQ(Pixel(w, x, y), 0xC0C0C0u) << x;
}

TEST_F(PropertyGrid, OwnWindowClassAndMessageResults) {
  PropWindow& a = Make(5, 2);
  a.SetTextCell(1, 0, "a");
  const p::Window first = Open(a);
  ASSERT_TRUE(first);
  p::WindowClass info;
  ASSERT_TRUE(p::GetWindowClassInfo(kPropWindowClass, &info));
  EXPECT_EQ(info.style, p::CS_GLOBALCLASS | p::CS_DBLCLKS);
  EXPECT_EQ(info.windowExtraBytes, 4);
  EXPECT_EQ(info.proc, PropWindowProc);
  EXPECT_FALSE(info.cursor);
  // A second window of the class finds it registered and is made all the same.
  PropWindow& b = Make(5, 2);
  const p::Window second = Open(b);
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  EXPECT_EQ(p::GetClassName(second), "PropWindow");
  // The first extra slot of the window leads back to its grid, which is why a grid has to stay
  // alive as long as its window.
  EXPECT_EQ(p::GetWindowLong(second, 0), reinterpret_cast<p::LPARAM>(&b));
  const uint32_t style = static_cast<uint32_t>(p::GetWindowLong(second, p::GWL_STYLE));
  EXPECT_EQ(style & p::WS_OVERLAPPEDWINDOW, p::WS_OVERLAPPEDWINDOW);
  EXPECT_TRUE(p::IsWindowVisible(second));

  struct Case {
    uint32_t message;
    p::LRESULT result;
  };
  const Case cases[] = {{p::WM_ERASEBKGND, 1}, {p::WM_SIZE, 0},  {p::WM_DESTROY, 0},      {p::WM_KILLFOCUS, 3},
                        {p::WM_NCLBUTTONDOWN, 3}, {p::WM_TIMER, 3}, {p::WM_USER + 9, 3}};
  // Calls the grid directly, so the results are its own and not what a window procedure makes of
  // them.
  for (const Case& c : cases) EXPECT_EQ(b.HandleMessage(second, c.message, 0, 0), c.result) << c.message;
  p::InvalidateRect(second, nullptr, false);
  EXPECT_EQ(b.HandleMessage(second, p::WM_PAINT, 0, 0), 3);
  p::MinMaxInfo limits{};
  EXPECT_EQ(b.HandleMessage(second, p::WM_GETMINMAXINFO, 0, reinterpret_cast<p::LPARAM>(&limits)), 0);
  EXPECT_EQ(limits.minTrackSize, (p::Point{75, 100}));

  // The colour picker's answer shows as the number, without a notification.
  b.SetColorCell(2, 1, 3);
  b.SetCurrentCell(2, 1);
  EXPECT_EQ(b.HandleMessage(second, kMsgPropColorPicked, 0, 44), 0);
  EXPECT_EQ(Text(b, 2, 1), "44");
  EXPECT_EQ(b.Caret(), 2);
  EXPECT_TRUE(HeardLog().empty());
  // A closed grid window no longer reaches its grid.
  p::DestroyWindow(second);
  EXPECT_FALSE(p::IsWindow(second));
}

// Who hears what: (current cell changed, value changed) for each way of committing.
TEST_F(PropertyGrid, NotificationsByTheWayAValueIsCommitted) {
  // Goes through the same steps for both hosts. The notice of a changed current cell comes in
  // either case, while a changed value is announced by the control and not in the plug-in.
  for (const bool plugin : {false, true}) {
    SCOPED_TRACE(plugin ? "plug-in" : "control");
    EngineHost h;
    h.runs_in_plugin = plugin;
    InstallEngineHost(h);
    PropWindow& g = Make(6, 3);
    g.SetTextCell(0, 0, "Name");
    g.SetTextCell(1, 0, "text");
    g.SetChoiceCell(1, 1, "On|Off", 0);
    g.SetChoiceCell(2, 1, "Red|Green|Blue", 0);
    const p::Window w = Open(g);
    HeardLog().clear();

    ClickCell(g, 1, 1);  // another cell becomes current
    EXPECT_EQ(Count(kCurrentMsg), 1);
    ASSERT_FALSE(HeardLog().empty());
    EXPECT_EQ(HeardLog().back().row, 1);
    EXPECT_EQ(HeardLog().back().column, 1);
    // The expected number for one commit; the steps that commit twice multiply it by two.
    const int values = plugin ? 0 : 1;
    HeardLog().clear();
    Char(w, '\r');  // Enter on the choice cell
    EXPECT_EQ(Count(kValueMsg), values);
    HeardLog().clear();
    // Goes from row 1 to row 2 of the choice column, which commits the cell left behind although
    // its choice did not change.
    Key(w, p::VK_DOWN);  // leaving a choice cell commits it
    EXPECT_EQ(Count(kValueMsg), values);
    EXPECT_EQ(g.GetCurrentRow(), 2);
    HeardLog().clear();
    g.SetCurrentCell(1, 1);  // no notification
    EXPECT_TRUE(HeardLog().empty());
    Settle(w);
    // Enter in the open list: once by the commit, once after the list closed.
    Click(w, g.DropButtonRect().left + 5, g.DropButtonRect().top + 5);
    ASSERT_TRUE(g.ChoiceListOpen());
    Char(w, '\r');
    EXPECT_FALSE(g.ChoiceListOpen());
    EXPECT_EQ(Count(kValueMsg), 2 * values);
    HeardLog().clear();
    // A double click on a two-choice cell toggles it: twice.
    p::Rect cell;
    ASSERT_TRUE(g.CellRectOf(1, 1, &cell));
    // Ten pixels from the left edge, so that the clicks land on the text and not on the drop
    // button at the right end.
    DoubleClick(w, cell.left + 10, (cell.top + cell.bottom) / 2);
    EXPECT_EQ(Text(g, 1, 1), "Off");
    EXPECT_EQ(Count(kValueMsg), 2 * values);
    // The cell was already current, so no change of cell is reported.
    EXPECT_EQ(Count(kCurrentMsg), 0);
    HeardLog().clear();
    // Editing a text cell tells nobody.
    ClickCell(g, 1, 0);
    // The click on another cell has just reported the new current cell; clearing the log leaves
    // what typing and Enter send, which is nothing.
    HeardLog().clear();
    Char(w, 'z');
    Char(w, '\r');
    EXPECT_TRUE(HeardLog().empty());
    // The next pass opens new grids under another host, so this pass's windows are closed first
    // and their grids freed after them.
    for (p::Window x : windows_)
      if (p::IsWindow(x)) p::DestroyWindow(x);
    windows_.clear();
    grids_.clear();
  }
  // Puts the default host back, as the installed one outlasts this test.
  InstallEngineHost(EngineHost{});
}

TEST_F(PropertyGrid, ThePropertiesWindowShowsTheReviewTable) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 10, 0);
  b.EndWord();
  const std::string file = b.WriteTo("propwindow.dgn");
  const int instance = AllocateInstance();
  ASSERT_EQ(OpenInstance(instance, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance);
  InstanceRecord* r = GetInstanceRecord(instance);
  r->Settings->HeaderLoaded = 1;  // as the design's first drawing leaves it
  // The properties window takes its rows from this table: names into the label column, values
  // beside them.
  r->Review = std::make_unique<ReviewTable>();
  const char* names[] = {"Level", "Color", "Weight", "Style", "Flash", "Throb"};
  const char* values[] = {"3", "7", "1", "0", "False", "True"};
  for (int i = 0; i < 6; ++i) {
    std::strcpy(r->Review->Names[static_cast<size_t>(i)].data(), names[i]);
    std::strcpy(r->Review->Values[static_cast<size_t>(i)].data(), values[i]);
  }
  r->Review->RowCount = 6;
  const p::Window parent = listener_;
  DialogRequest q{instance, &GetInstanceTable(), parent};

  // Without a loaded design nothing opens.
  DialogRequest none{0, &GetInstanceTable(), parent};
  p::Window out;
  EXPECT_EQ(ShowPropertyWindow(none, &out), 0);
  EXPECT_FALSE(out);
  EXPECT_FALSE(p::FindWindow("PropWindow", "Properties"));

  EXPECT_EQ(ShowPropertyWindow(q, &out), 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(p::FindWindow("PropWindow", "Properties"), out);
  EXPECT_EQ(p::GetWindowText(out), "Properties");
  EXPECT_EQ(p::GetParent(out), parent) << "owned by the request's parent";
  p::Rect place;
  p::GetWindowRect(out, &place);
  EXPECT_EQ(place, (p::Rect{0, 200, 200, 500}));
  PropWindow* grid = PropertyWindowGrid();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->HeaderRows(), 0);
  EXPECT_EQ(grid->LabelColumns(), 1);
  EXPECT_EQ(grid->GetRowCount(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Text(*grid, i, 0), names[i]);
    EXPECT_EQ(Text(*grid, i, 1), values[i]);
  }
  // The script's reading of the window is the same.
  std::vector<p::GridCellText> cells;
  ASSERT_TRUE(p::ReadGridCells(out, &cells));
  // Six rows of two columns, read row by row, so cell 10 is the name in row 5.
  ASSERT_EQ(cells.size(), 12u);
  EXPECT_EQ(cells[10].text, "Throb");
  // A second call finds the window and makes no other.
  p::Window again;
  EXPECT_EQ(ShowPropertyWindow(q, &again), 0);
  EXPECT_EQ(again, out);
  EXPECT_EQ(PropertyWindowGrid(), grid);
  // Closing the instance leaves it open, as the other modeless dialogs are not.
  EXPECT_EQ(DestroyModelessDialogs(), 0);
  EXPECT_TRUE(p::IsWindow(out));
  // Once closed, the next call makes a new one.
  p::SendMessage(out, p::WM_CLOSE, 0, 0);
  EXPECT_FALSE(p::IsWindow(out));
  // Closing the window also gives up its grid, so the pointer fetched earlier must not be used
  // from here on.
  EXPECT_EQ(PropertyWindowGrid(), nullptr);
  EXPECT_EQ(ShowPropertyWindow(q, &again), 0);
  EXPECT_TRUE(p::IsWindow(again));
  EXPECT_NE(again, out);
  p::DestroyWindow(again);
  CloseInstance(instance);
}


// A dialog's list control hosts a grid: its messages go to the grid first, then to the control.
p::WindowProc g_previous = nullptr;
// Global because a window procedure is given no grid. While it is null the messages go to the
// control alone.
PropWindow* g_hosted = nullptr;
// The grid's own result is dropped and the sender gets the control's answer, so a hosted grid
// draws and reacts but does not decide what a message returns.
p::LRESULT HostedProc(p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) {
  if (g_hosted) g_hosted->HandleMessage(w, m, wp, lp);
  return p::CallWindowProc(g_previous, w, m, wp, lp);
}

TEST_F(PropertyGrid, HostedInAListControl) {
  // The list box class has to be registered before a list can be created outside a dialog.
  p::RegisterDialogControls();
  p::WindowClass c;
  c.className = "krt.gridhost";
  c.proc = p::DefWindowProc;
  p::RegisterWindowClass(c);
  const p::Window host = p::CreateWindowEx(0, "krt.gridhost", "host", p::WS_OVERLAPPED | p::WS_VISIBLE, 10, 10, 520, 240,
                                           p::Window(), p::Menu());
  windows_.push_back(host);
  const p::Window list = p::CreateWindowEx(0, p::kListBoxClass, "", p::WS_CHILD | p::WS_VISIBLE, 10, 10, 480, 160, host,
                                           p::Menu(), nullptr, 1031);
  ASSERT_TRUE(list);
  PropWindow& g = Make(50, 5);
  const char* headers[] = {"Reference File Name", "Description", "Logical", "Display", "Locate"};
  for (int i = 0; i < 5; ++i) g.SetTextCell(0, i, headers[i]);
  // The last two arguments switch on an ink of its own for the cell: 255 is 0x0000FF, red, which
  // the pixel count further down looks for.
  g.SetReadOnlyCell(1, 0, "ref.dgn", 1, 255);
  g.SetReadOnlyCell(1, 1, "", 1, 255);
  g.SetReadOnlyCell(1, 2, "A", 1, 255);
  g.SetChoiceCell(1, 3, "On|Off", 0);
  g.SetChoiceCell(1, 4, "On|Off", 1);
  g.SetResourceModule(kEngineResourceModule);
  // The control already exists, so the grid is told its window and module one by one instead of
  // creating a window.
  g.SetHostWindow(list);
  g_hosted = &g;
  g_previous = p::SetWindowProc(list, HostedProc);
  p::Rect client;
  p::GetClientRect(list, &client);
  const p::DcHandle dc = p::GetDC(list);
  // Done by hand for a hosted grid. Initialize comes before the first paint and, as with an own
  // window, leaves no current cell.
  g.Initialize(dc, client);
  g.Paint(dc, client, client);
  p::ReleaseDC(list, dc);
  Settle(host);
  EXPECT_EQ(g.GetCurrentRow(), -1);
  g.SetCurrentCell(1, 0);
  Settle(host);
  EXPECT_EQ(g.Cell(1, 0)->selected, 0) << "a read-only text is not selected";
  ClickCell(g, 1, 3);
  EXPECT_EQ(g.GetCurrentRow(), 1);
  EXPECT_EQ(g.GetCurrentColumn(), 3);
  ASSERT_EQ(Count(kCurrentMsg), 1);
  // Twenty pixels left of the drop button, still inside the cell. Both clicks go through
  // HostedProc, and the value is announced twice, as in a window of the grid's own.
  DoubleClick(list, g.DropButtonRect().left - 20, g.DropButtonRect().top + 5);
  EXPECT_EQ(Text(g, 1, 3), "Off");
  EXPECT_EQ(Count(kValueMsg), 2);
  // The grid drew into the control: the header's blue ink and the read-only cells' red.
  p::Rect header, name;
  ASSERT_TRUE(g.CellRectOf(0, 0, &header));
  ASSERT_TRUE(g.CellRectOf(1, 0, &name));
  // Counts over the header row and row 1 of the first column. Ten pixels of each ink are enough to
  // prove that text was drawn without tying the test to the shapes of the letters.
  int blue = 0, red = 0;
  for (int y = header.top; y < name.bottom; ++y)
    for (int x = header.left; x < header.right; ++x) {
      blue += Pixel(list, x, y) == 0xFF0000u;
      red += Pixel(list, x, y) == 0x0000FFu;
    }
  EXPECT_GT(blue, 10);
  EXPECT_GT(red, 10);
  for (int r = 2; r < 40; ++r) g.SetTextCell(r, 0, "reference number " + std::to_string(r) + " with a long name.dgn");
  g.SetCurrentCell(3, 0);
  p::UpdateWindow(list);
  EXPECT_EQ(Pixel(list, 5, 5), 0xC0C0C0u) << "the control's own paint comes after the grid's and adds nothing";
  KeepPicture(list, "property-grid-hosted.png");
  // The control gets its own procedure back before the grid is let go, so later messages to the
  // list no longer reach it.
  p::SetWindowProc(list, g_previous);
  g_hosted = nullptr;
  // In the plug-in the read-only text is selected all the same.
  EngineHost plugin;
  // Same cell and same call as above, where the control host left the read-only text unselected.
  plugin.runs_in_plugin = true;
  InstallEngineHost(plugin);
  g.SetCurrentCell(1, 0);
  EXPECT_EQ(g.Cell(1, 0)->selected, 1);
  InstallEngineHost(EngineHost{});
}

// A host with a standard vertical bar scrolls it, and the grid's own position stays.
TEST_F(PropertyGrid, AStandardVerticalBarOfTheHost) {
  PropWindow& g = Make(30, 2);
  for (int r = 0; r < 30; ++r) g.SetTextCell(r, 0, "r");
  const p::Window w = Open(g, 200, 120);
  p::ScrollInfo info;
  // The standard bar belongs to the window and not to the grid, so its range and position are set
  // from outside.
  info.mask = p::SIF_RANGE | p::SIF_POS;
  info.min = 0;
  info.max = 40;
  info.pos = 0;
  p::SetScrollInfo(w, p::SB_VERT, info, false);
  struct Case {
    int request, position;
  };
  // Each step starts where the last one ended: 0 + 1 = 1, a page of 4 more is 5, one line up is 4,
  // a page up is 0, and a line up from there stays at 0. SB_BOTTOM leaves the position alone.
  const Case cases[] = {{p::SB_LINEDOWN, 1}, {p::SB_PAGEDOWN, 5}, {p::SB_LINEUP, 4}, {p::SB_PAGEUP, 0},
                        {p::SB_LINEUP, 0},   {p::SB_BOTTOM, 0}};
  for (const Case& c : cases) {
    g.HandleVScroll(w, static_cast<p::WPARAM>(c.request));
    EXPECT_EQ(p::GetScrollPos(w, p::SB_VERT), c.position) << c.request;
  }
  // The low half carries the request and the high half the position of the thumb.
  g.HandleVScroll(w, p::MakeWParam(p::SB_THUMBTRACK, 12));
  EXPECT_EQ(p::GetScrollPos(w, p::SB_VERT), 12);
  // Past the rows in use nothing moves.
  g.HandleVScroll(w, p::MakeWParam(p::SB_THUMBTRACK, 29));
  EXPECT_EQ(p::GetScrollPos(w, p::SB_VERT), 12);
  EXPECT_EQ(g.VerticalBar().GetFirst(), 0);
}

// ---- What it draws ---------------------------------------------------------------------------

class PropertyGridDrawing : public GridTest {};

TEST_F(PropertyGridDrawing, ColumnsRowsAndColours) {
  PropWindow& g = Make(8, 4, 1, 1);
  g.SetTextCell(0, 0, "Name");
  g.SetTextCell(0, 1, "Value");
  g.SetTextCell(0, 2, "Colour");
  g.SetTextCell(0, 3, "Last");
  g.SetTextCell(1, 0, "Level");
  g.SetTextCell(1, 1, "text");
  g.SetReadOnlyCell(2, 1, "red", 1, 0x0000FF);
  g.SetChoiceCell(3, 1, "On|Off", 0);
  g.SetColorCell(1, 2, 3);
  const p::Window w = Open(g, 360, 200);
  // Widths from the widest text: column 0 w + 22, later ones w + 13, the last the rest.
  const p::DcHandle dc = p::CreateCompatibleDC(p::DcHandle());
  // The same font as the grid's, set up here a second time, so that the expected widths are
  // measured apart from the grid's own code.
  p::LogFont f;
  f.height = 12;
  f.width = 6;
  f.pitchAndFamily = 1;
  std::strcpy(f.faceName, "MS Sans Serif");
  const p::FontHandle font = p::CreateFontIndirect(f);
  p::SelectObject(dc, font);
  auto width = [&](const char* t) {
    p::Size s;
    p::GetTextExtentPoint(dc, t, &s);
    return s.cx;
  };
  p::TextMetrics tm;
  p::GetTextMetrics(dc, &tm);
  EXPECT_EQ(g.RowHeight(), tm.height + 2);
  EXPECT_EQ(g.ColumnEdge(0), 0);
  // Two texts compete for the width of column 0, the header and the label; the wider one counts.
  EXPECT_EQ(g.ColumnEdge(1), std::max(width("Name"), width("Level")) + 22);
  EXPECT_EQ(g.ColumnEdge(2), g.ColumnEdge(1) + width("Value") + 13);
  EXPECT_EQ(g.ColumnEdge(3), g.ColumnEdge(2) + width("Colour") + 13);
  p::Rect client;
  p::GetClientRect(w, &client);
  // The last column takes what is left, so its right edge is that of the client area whatever its
  // text.
  EXPECT_EQ(g.ColumnEdge(4), client.right);
  const int text_width = width("text");
  // The font is still selected into the device context, which therefore goes first.
  p::DeleteDC(dc);
  p::DeleteObject(font);

  // Text cells at (left + 5, row y); header and label ink blue, data black, own colour red.
  auto has_ink = [&](const p::Rect& r, p::ColorRef ink) {
    // Stops at the first pixel of exactly that colour, so a rectangle passes with a single one.
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (Pixel(w, x, y) == ink) return true;
    return false;
  };
  p::Rect header, label, data, own;
  ASSERT_TRUE(g.CellRectOf(0, 1, &header));
  ASSERT_TRUE(g.CellRectOf(1, 0, &label));
  ASSERT_TRUE(g.CellRectOf(1, 1, &data));
  ASSERT_TRUE(g.CellRectOf(2, 1, &own));
  EXPECT_EQ(header.top, 1);
  EXPECT_EQ(data.top, 1 + g.RowHeight());
  // The cell rectangle begins three pixels inside the column edge, past the two lines of the
  // separator.
  EXPECT_EQ(data.left, g.ColumnEdge(1) + 3);
  EXPECT_TRUE(has_ink(header, 0xFF0000));
  EXPECT_TRUE(has_ink(label, 0xFF0000));
  EXPECT_FALSE(has_ink(data, 0xFF0000));
  EXPECT_TRUE(has_ink(data, 0x000000));
  EXPECT_TRUE(has_ink(own, 0x0000FF));
  // The background, the separators (grey, then white) and the row lines.
  EXPECT_EQ(Pixel(w, g.ColumnEdge(3) - 6, 150), 0xC0C0C0u);
  EXPECT_EQ(Pixel(w, g.ColumnEdge(2), 100), 0x808080u);
  EXPECT_EQ(Pixel(w, g.ColumnEdge(2) + 1, 100), 0xFFFFFFu);
  EXPECT_EQ(Pixel(w, g.ColumnEdge(2), 1), 0x808080u) << "separators reach the frame";
  EXPECT_EQ(Pixel(w, data.left + 2, data.bottom - 1), 0x808080u);
  EXPECT_EQ(Pixel(w, 0, 50), 0xFFFFFFu) << "the frame's light edge";
  // The swatch of colour 3 from the file's colour table.
  const p::Rect swatch{g.ColumnEdge(2) + 3 + 40, data.top + 3, g.ColumnEdge(3) - 3 - 4, data.bottom - 3};
  // The two corners carry the colour and the pixel just past the right side does not, which fixes
  // the extent of the swatch and not only its colour.
  EXPECT_EQ(Pixel(w, swatch.left, swatch.top), SampleColor(3, GetInstanceRecord(0)) & 0xFFFFFF);
  EXPECT_EQ(Pixel(w, swatch.right - 1, swatch.bottom - 1), SampleColor(3, GetInstanceRecord(0)) & 0xFFFFFF);
  EXPECT_NE(Pixel(w, swatch.right, swatch.top), SampleColor(3, GetInstanceRecord(0)) & 0xFFFFFF);

  // The current text cell: white, its text selected on a blue band with white text.
  ClickCell(g, 1, 1);
  // The band ends with the text, so the right end of the cell is plain white while its left end is
  // blue.
  EXPECT_EQ(Pixel(w, data.right - 1, data.top + 2), 0xFFFFFFu);
  EXPECT_EQ(Pixel(w, data.left, data.top + 2), 0xFF0000u);
  EXPECT_TRUE(has_ink(p::Rect{data.left, data.top, data.left + 5 + text_width, data.bottom}, 0xFFFFFF));
  // The current choice cell has its drop button at (right - 12, top), pressed 13 x 13.
  ClickCell(g, 3, 1);
  p::Rect choice;
  ASSERT_TRUE(g.CellRectOf(3, 1, &choice));
  EXPECT_EQ(g.DropButtonRect(), (p::Rect{choice.right - 12, choice.top, choice.right + 2, choice.top + 14}));
  const BitmapResource* button = FindBitmapResource(kPropDropButtonBitmap);
  ASSERT_NE(button, nullptr);
  auto bitmap_pixel = [&](int x, int y) {
    // Three bytes to a pixel, red first, and rows without padding: in a bitmap 14 wide the pixel
    // (1, 2) starts at byte (2 x 14 + 1) x 3 = 87.
    const uint8_t* px = button->pixels + (y * button->width + x) * 3;
    return p::RgbColor(px[0], px[1], px[2]);
  };
  EXPECT_EQ(Pixel(w, choice.right - 12, choice.top), bitmap_pixel(0, 0));
  EXPECT_EQ(Pixel(w, choice.right + 1, choice.top + 12), bitmap_pixel(13, 12));
  Move(w, choice.right - 6, choice.top + 6);
  Press(w, choice.right - 6, choice.top + 6, true);
  Settle(w);
  EXPECT_EQ(Pixel(w, choice.right - 11, choice.top + 2), bitmap_pixel(0, 0)) << "pressed: a pixel in";
  Press(w, choice.right - 6, choice.top + 6, false);
  Settle(w);
  // Looked at after the release; while the button was held the check was on its pressed picture.
  EXPECT_TRUE(g.ChoiceListOpen());
  // The open list: white with a black frame below the cell, the current choice on blue.
  const p::Rect list = g.ChoiceListRect();
  EXPECT_EQ(list.left, choice.left - 2);
  EXPECT_EQ(list.top, choice.top + g.FontHeight());
  EXPECT_EQ(Pixel(w, list.left, list.bottom - 2), 0x000000u);
  EXPECT_EQ(Pixel(w, list.right - 3, list.bottom - 1), 0x000000u);
  ASSERT_EQ(g.ChoiceItemRects().size(), 2u);
  const p::Rect on = g.ChoiceItemRects()[0], off = g.ChoiceItemRects()[1];
  EXPECT_EQ(on.top, list.top + 2);
  EXPECT_EQ(Pixel(w, on.right - 3, on.top + 1), 0xFF0000u);
  EXPECT_EQ(Pixel(w, off.right - 3, off.top + 1), 0xFFFFFFu);
  KeepPicture(w, "property-grid.png");
}

TEST_F(PropertyGridDrawing, CaretKeepsInsideAWideTextAndAHeaderWithOneRowHasNone) {
  PropWindow& g = Make(6, 2);
  g.SetTextCell(0, 0, "N");
  g.SetTextCell(0, 1, "V");
  g.SetTextCell(1, 0, "a");
  g.SetTextCell(2, 0, "b");
  g.SetTextCell(1, 1, "a rather long text that does not fit");
  const p::Window w = Open(g, 200, 160);
  ClickCell(g, 1, 1);
  p::Rect cell;
  ASSERT_TRUE(g.CellRectOf(1, 1, &cell));
  // The caret starts behind the last character, so the beginning of the long text has to be
  // scrolled out of the narrow cell to keep the caret in view.
  EXPECT_GT(g.FirstVisibleCharacter(), 0);
  EXPECT_GT(g.CaretX(), cell.left);
  EXPECT_LT(g.CaretX(), cell.right + 3) << "within the column's edges";
  // The system caret is compared with the grid's own figures, as the two are kept separately and
  // could drift apart.
  p::CaretState caret;
  ASSERT_TRUE(p::GetCaretState(&caret));
  EXPECT_TRUE(caret.shown);
  EXPECT_EQ(caret.window, w);
  EXPECT_EQ(caret.rect.left, g.CaretX());
  EXPECT_EQ(caret.rect.top, cell.top);
  EXPECT_EQ(caret.rect.bottom - caret.rect.top, g.FontHeight());
  // The caret goes with the focus.
  p::SendMessage(w, p::WM_KILLFOCUS, 0, 0);
  EXPECT_FALSE(p::GetCaretState(&caret));

  PropWindow& one = Make(4, 2);
  one.SetTextCell(0, 0, "N");
  one.SetTextCell(1, 0, "only");
  const p::Window w1 = Open(one, 200, 160);
  ClickCell(one, 1, 1);
  EXPECT_EQ(one.GetCurrentRow(), 1);
  // Passes when there is no caret, when it is hidden, or when it belongs to another window.
  EXPECT_FALSE(p::GetCaretState(&caret) && caret.shown && caret.window == w1);
}

TEST_F(PropertyGridDrawing, TheBackBufferIsMadeAgainOnlyForANewSize) {
  PropWindow& g = Make(6, 2);
  g.SetTextCell(1, 0, "x");
  const p::Window w = Open(g);
  // Opening may make more than one buffer, so the checks go by the difference from here: no new
  // one for three repaints of the same size, exactly one after the window has grown.
  const int made = g.BackBufferCreations();
  EXPECT_GE(made, 1);
  for (int i = 0; i < 3; ++i) {
    p::InvalidateRect(w, nullptr, false);
    Settle(w);
  }
  EXPECT_EQ(g.BackBufferCreations(), made);
  p::MoveWindow(w, 40, 40, 320, 220, true);
  Settle(w);
  EXPECT_EQ(g.BackBufferCreations(), made + 1);
  // Erasing is left to the paint: the background message is swallowed.
  EXPECT_EQ(p::SendMessage(w, p::WM_ERASEBKGND, 0, 0), 1);
}


TEST_F(PropertyGridDrawing, NoMoreThanEightyScreenRowsInATallWindow) {
  PropWindow& g = Make(200, 2, 1, 0);
  // Asks for more header rows than the screen table holds and gets the table's size; the next call
  // sets the one header row the rest of the test needs.
  g.SetFixedArea(120, 0);
  EXPECT_EQ(g.HeaderRows(), kPropMaxScreenRows) << "header rows beyond the table are cut";
  g.SetFixedArea(1, 0);
  for (int r = 0; r < 200; ++r) g.SetTextCell(r, 0, "row " + std::to_string(r));
  const p::Window w = Open(g, 240, 1400);
  EXPECT_EQ(g.HeaderRows() + g.VisibleRows(), kPropMaxScreenRows);
  p::Rect last, beyond;
  EXPECT_TRUE(g.CellRectOf(kPropMaxScreenRows - 1, 0, &last));
  EXPECT_FALSE(g.CellRectOf(kPropMaxScreenRows, 0, &beyond));
  // Nothing is scrolled, so the last screen row shows the grid row of the same number and the
  // click must make kPropMaxScreenRows - 1 current.
  Click(w, last.left + 5, last.top + 3);
  EXPECT_EQ(g.GetCurrentRow(), kPropMaxScreenRows - 1);
  // Below the last screen row the grid shows only its background.
  EXPECT_EQ(Pixel(w, last.left + 5, last.bottom + g.RowHeight() / 2), 0xC0C0C0u);
}

// ---- PropertyGridScrollBar -------------------------------------------------------------------

using PropertyGridScrollBar = GridTest;

TEST_F(PropertyGridScrollBar, PositionsWithinTotalAndPage) {
  PropScrollBar bar;
  // A page of 4 out of 10 in all: the bar is needed because not everything fits.
  bar.Configure(4, 10, 0, 0, p::Window());
  EXPECT_TRUE(bar.needed);
  bar.EnsureVisible(9);
  // To show position 9 at the bottom of a page of 4 the first one is 9 - 4 + 1 = 6. A position
  // above the page, as 2 below, becomes the first itself.
  EXPECT_EQ(bar.GetFirst(), 6);
  EXPECT_EQ(bar.GetEnd(), 10);
  bar.EnsureVisible(2);
  EXPECT_EQ(bar.GetFirst(), 2);
  bar.ScrollBy(100);
  // The furthest first position is 10 - 4 = 6, however far the step would go.
  EXPECT_EQ(bar.GetFirst(), 6);
  bar.ScrollBy(-100);
  EXPECT_EQ(bar.GetFirst(), 0);
  PropScrollBar small;
  // The page of 8 is larger than the 5 positions, so the first stays 0 and the end stops at 5
  // instead of 8.
  small.Configure(8, 5, 0, 0, p::Window());
  EXPECT_FALSE(small.needed);
  small.ScrollBy(1);
  EXPECT_EQ(small.GetFirst(), 0);
  EXPECT_EQ(small.GetEnd(), 5);
  // Every picture of the bars is among the module's bitmaps, 16 x 16 (the track's pattern 8 x 8).
  for (int id : {204, 205, 206, 210, 211, 2005}) {
    const BitmapResource* b = FindBitmapResource(static_cast<uint32_t>(id));
    ASSERT_NE(b, nullptr) << id;
    EXPECT_EQ(b->width, 16);
    EXPECT_EQ(b->height, 16);
  }
  ASSERT_NE(FindBitmapResource(220), nullptr);
}

TEST_F(PropertyGridScrollBar, TrackClicksStepByTwoOnlyOnAVerticalBar) {
  PropWindow& g = Make(40, 2);
  g.SetTextCell(0, 0, "N");
  for (int r = 1; r < 40; ++r) g.SetTextCell(r, 0, "row " + std::to_string(r));
  const p::Window w = Open(g, 200, 200);
  PropScrollBar& v = g.VerticalBar();
  ASSERT_TRUE(v.needed);
  // Setting the position does not move the thumb's rectangle; the repaint does, and the clicks
  // below aim by that rectangle.
  v.SetFirst(10);
  p::InvalidateRect(w, nullptr, false);
  Settle(w);
  const p::Rect thumb = v.thumb;
  const int x = (v.bar.left + v.bar.right) / 2;
  EXPECT_EQ(v.ButtonDown(g, x, thumb.top - 3), 2);
  v.ButtonUp(x, thumb.top - 3);
  EXPECT_EQ(v.GetFirst(), 8);
  Settle(w);
  // The thumb is read again, since the repaint after the first click has moved it. The step down
  // by two leads from 8 back to 10.
  EXPECT_EQ(v.ButtonDown(g, x, v.thumb.bottom + 3), 2);
  v.ButtonUp(x, 0);
  EXPECT_EQ(v.GetFirst(), 10);
  // The same click beside a horizontal bar's thumb does nothing.
  PropScrollBar h;
  h.Configure(50, 200, 0, 0, p::Window());
  const p::DcHandle dc = p::CreateCompatibleDC(p::DcHandle());
  const p::BitmapHandle surface = p::CreateCompatibleBitmap(dc, 200, 100);
  const p::BitmapHandle old = p::SelectObject(dc, surface);
  // Drawn into a bitmap just to have the thumb's rectangle worked out, which the click below is
  // aimed by.
  h.DrawHorizontal(p::Rect{0, 0, 200, 100}, dc);
  p::SelectObject(dc, old);
  p::DeleteObject(surface);
  p::DeleteDC(dc);
  EXPECT_EQ(h.ButtonDown(g, h.thumb.right + 20, h.thumb.top + 5), 0);
  h.ButtonUp(0, 0);
  EXPECT_EQ(h.GetFirst(), 0);
}

TEST_F(PropertyGridScrollBar, AHeldArrowStepsEveryHundredMillisecondsUntilTheTop) {
  PropWindow& g = Make(40, 2);
  g.SetTextCell(0, 0, "N");
  for (int r = 1; r < 40; ++r) g.SetTextCell(r, 0, "row " + std::to_string(r));
  const p::Window w = Open(g, 200, 200);
  PropScrollBar& v = g.VerticalBar();
  v.SetFirst(3);
  p::InvalidateRect(w, nullptr, false);
  Settle(w);
  const p::Rect up = v.back_arrow;
  // The arrow's picture is 16 x 16, so an offset of 8 is its middle.
  Move(w, up.left + 8, up.top + 8);
  Press(w, up.left + 8, up.top + 8, true);
  EXPECT_EQ(v.GetFirst(), 2) << "one step at once";
  EXPECT_EQ(p::GetCapture(), w);
  // 60 milliseconds are too few for a step; the 50 added next make 110 and bring one. The press
  // itself had already taken the first step, from 3 to 2.
  clock_ += 60;
  Settle(w);
  EXPECT_EQ(v.GetFirst(), 2);
  clock_ += 50;
  Settle(w);
  EXPECT_EQ(v.GetFirst(), 1);
  clock_ += 110;
  Settle(w);
  EXPECT_EQ(v.GetFirst(), 0);
  clock_ += 110;
  Settle(w);
  EXPECT_EQ(v.GetFirst(), 0) << "it stops at the first position";
  Press(w, up.left + 8, up.top + 8, false);
  // The release must end both the repeat and the mouse capture, otherwise the bar would go on
  // scrolling or swallow the input meant for others.
  EXPECT_EQ(v.timer, 0u);
  EXPECT_FALSE(p::GetCapture());
  // After the release nothing steps any more.
  Press(w, v.forward_arrow.left + 8, v.forward_arrow.top + 8, true);
  // One quick click is one step, from 0 to 1, and the half second that follows adds none.
  Press(w, v.forward_arrow.left + 8, v.forward_arrow.top + 8, false);
  EXPECT_EQ(v.GetFirst(), 1);
  clock_ += 500;
  Settle(w);
  EXPECT_EQ(v.GetFirst(), 1);
}

// ---- PropertyGridInput -----------------------------------------------------------------------

using PropertyGridInput = GridTest;

// The line editor on one text cell: (keys typed, resulting text, caret). The cell starts "abc",
// freshly selected, caret at its end.
TEST_F(PropertyGridInput, TheLineEditorByKey) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    const char* text;
    int caret;
  };
  // While the text is marked a typed character replaces it, and Left, Right, Backspace or Delete
  // act on the caret once the mark is gone. Left from 3 leads to 2, so x gives "abxc" with the
  // caret at 3; End leaves the mark, so z replaces everything. Ten typed characters fill the cell,
  // and the X after them is refused.
  const Case cases[] = {
      {"the first key replaces", {'x'}, "x", 1},
      {"Left keeps the text", {kPropKeyLeft, 'x'}, "abxc", 3},
      {"Right keeps the text", {kPropKeyRight, 'x'}, "abcx", 4},
      {"Escape empties it", {27}, "", 0},
      {"End keeps the mark", {kPropKeyEnd, 'z'}, "z", 1},
      {"Backspace after Left", {kPropKeyLeft, 8}, "ac", 1},
      {"Delete at the caret", {kPropKeyLeft, kPropKeyLeft, kPropKeyDelete}, "ac", 1},
      {"an eleventh character changes nothing", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'X'}, "0123456789", 10},
      {"Backspace at the start", {kPropKeyLeft, kPropKeyLeft, kPropKeyLeft, 8}, "abc", 0},
      {"control characters", {kPropKeyLeft, 1, 127, 200}, "abc", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No window is opened: the editor works on the cells alone. A new grid for each case keeps one
    // case's text and caret out of the next.
    PropWindow g(0, 3, 2);
    g.SetTextCell(1, 1, "abc");
    g.SetCurrentCell(1, 1);
    ASSERT_EQ(g.Caret(), 3);
    for (int k : c.keys) g.ApplyKey(k);
    EXPECT_EQ(g.Cell(1, 1)->GetStoredText(), c.text);
    EXPECT_EQ(g.Caret(), c.caret);
  }
  // Choice and read-only cells are not edited.
  PropWindow g(0, 3, 2);
  // The choice and the read-only cell must take the key without changing; both can be current all
  // the same.
  g.SetChoiceCell(1, 0, "On|Off", 0);
  g.SetReadOnlyCell(1, 1, "fixed", 0, 0);
  g.SetCurrentCell(1, 0);
  g.ApplyKey('x');
  EXPECT_EQ(g.Cell(1, 0)->GetStoredText(), "On");
  g.SetCurrentCell(1, 1);
  EXPECT_EQ(g.Cell(1, 1)->selected, 0) << "a read-only text is not selected";
  g.ApplyKey('x');
  EXPECT_EQ(g.Cell(1, 1)->GetStoredText(), "fixed");
  // Typing into a cell never set makes it a text cell that keeps what was typed.
  PropWindow empty(0, 3, 2);
  empty.SetCurrentCell(1, 1);
  empty.ApplyKey('q');
  EXPECT_EQ(empty.Cell(1, 1)->kind, kPropCellText);
  EXPECT_EQ(empty.Cell(1, 1)->GetStoredText(), "q");
}

TEST_F(PropertyGridInput, KeysClipboardTabAndEnter) {
  PropWindow& g = Make(6, 3);
  g.SetTextCell(0, 0, "N");
  g.SetTextCell(1, 0, "ab");
  g.SetTextCell(1, 1, "cd");
  g.SetTextCell(1, 2, "ef");
  const p::Window w = Open(g);
  ClickCell(g, 1, 1);
  // Shift+Insert puts the clipboard's text in at the caret.
  ASSERT_TRUE(p::OpenClipboard(p::Window()));
  // The clipboard takes new text only after it has been opened and emptied.
  p::EmptyClipboard();
  p::SetClipboardText("12");
  p::CloseClipboard();
  g.ApplyKey(kPropKeyLeft);  // keeps the text, caret between c and d
  // Shift is held as a key state while Insert arrives as a message. With the caret at 1 in "cd"
  // the two characters go in between, and the caret moves on to 3.
  p::InjectKey(p::VK_SHIFT, true);
  Key(w, p::VK_INSERT);
  p::InjectKey(p::VK_SHIFT, false);
  p::PumpMessages();
  EXPECT_EQ(Text(g, 1, 1), "c12d");
  EXPECT_EQ(g.Caret(), 3);
  // Enter on a text whose text changed selects it; on an unchanged one it leaves the selection.
  Char(w, '\r');
  EXPECT_EQ(g.Cell(1, 1)->selected, 1);
  // The saved text is what Enter compares with to see a change. It is now the committed text, so
  // the second Enter finds nothing new and leaves the selection off.
  EXPECT_EQ(g.SavedText(), "c12d");
  g.ApplyKey(kPropKeyLeft);
  EXPECT_EQ(g.Cell(1, 1)->selected, 0);
  Char(w, '\r');
  EXPECT_EQ(g.Cell(1, 1)->selected, 0) << "Enter on an unchanged text changes nothing";
  // The one entry comes from the click that made the cell current; pasting and both Enters added
  // none.
  EXPECT_TRUE(HeardLog().size() == 1 && HeardLog()[0].message == kCurrentMsg);
  // Tab moves right and stops at the last column; Shift+Tab stops at column 0.
  Key(w, p::VK_TAB);
  EXPECT_EQ(g.GetCurrentColumn(), 2);
  Key(w, p::VK_TAB);
  EXPECT_EQ(g.GetCurrentColumn(), 2);
  p::InjectKey(p::VK_SHIFT, true);
  // Three steps back from column 2 lead to 1, to 0, and stay at 0, without passing to the row
  // above.
  Key(w, p::VK_TAB);
  Key(w, p::VK_TAB);
  Key(w, p::VK_TAB);
  p::InjectKey(p::VK_SHIFT, false);
  p::PumpMessages();
  EXPECT_EQ(g.GetCurrentColumn(), 0);
  EXPECT_EQ(g.GetCurrentRow(), 1);
  // Up stops at the first data row, Down at the last row in use.
  Key(w, p::VK_UP);
  // Row 1 is the first data row and the last row in use at once, so neither Up nor Down can leave
  // it.
  EXPECT_EQ(g.GetCurrentRow(), 1);
  Key(w, p::VK_DOWN);
  EXPECT_EQ(g.GetCurrentRow(), 1);
}

TEST_F(PropertyGridInput, DoubleClicksFlipAndClearTheSelection) {
  PropWindow& g = Make(6, 2);
  g.SetTextCell(0, 0, "N");
  g.SetTextCell(1, 0, "text");
  g.SetChoiceCell(2, 0, "On|Off", 0);
  const p::Window w = Open(g);
  p::Rect text, choice;
  ClickCell(g, 1, 0);
  ASSERT_TRUE(g.CellRectOf(1, 0, &text));
  // The single click has selected the text, which is what the double click then turns off.
  ASSERT_EQ(g.Cell(1, 0)->selected, 1);
  DoubleClick(w, text.left + 8, (text.top + text.bottom) / 2);
  EXPECT_EQ(g.Cell(1, 0)->selected, 0);
  // With the selection off the letter goes in at the end; on a selected text it would have
  // replaced the whole.
  Char(w, 's');
  EXPECT_EQ(Text(g, 1, 0), "texts") << "typing now edits at the caret";
  HeardLog().clear();
  ASSERT_TRUE(g.CellRectOf(2, 0, &choice));
  DoubleClick(w, choice.left + 8, (choice.top + choice.bottom) / 2);
  EXPECT_EQ(Text(g, 2, 0), "Off");
  EXPECT_EQ(Count(kValueMsg), 2);
  DoubleClick(w, choice.left + 8, (choice.top + choice.bottom) / 2);
  EXPECT_EQ(Text(g, 2, 0), "On");
}

TEST_F(PropertyGridInput, TheChoiceListByLetterAndNearTheBottom) {
  PropWindow& g = Make(12, 2);
  g.SetTextCell(0, 0, "N");
  for (int r = 1; r < 12; ++r) g.SetChoiceCell(r, 1, "On|Off", 0);
  for (int r = 1; r < 12; ++r) g.SetTextCell(r, 0, "r");
  const p::Window w = Open(g, 220, 170);
  ClickCell(g, 1, 1);
  Click(w, g.DropButtonRect().left + 5, g.DropButtonRect().top + 5);
  ASSERT_TRUE(g.ChoiceListOpen());
  EXPECT_FALSE(g.ListOpensUpward());
  // The search starts behind the current choice: from On the letter finds Off, from Off it comes
  // round to On. A letter that no choice begins with leaves the choice as it is.
  Char(w, 'o');
  EXPECT_EQ(Text(g, 1, 1), "Off");
  Char(w, 'O');
  EXPECT_EQ(Text(g, 1, 1), "On") << "the search wraps round, whatever the case";
  Char(w, 'x');
  EXPECT_EQ(Text(g, 1, 1), "On");
  Key(w, p::VK_DOWN);
  EXPECT_EQ(Text(g, 1, 1), "Off");
  Key(w, p::VK_DOWN);
  EXPECT_EQ(Text(g, 1, 1), "Off");
  Key(w, p::VK_UP);
  EXPECT_EQ(Text(g, 1, 1), "On");
  // A click on an item picks it and closes the list.
  HeardLog().clear();
  // Copied before the click, which closes the list.
  const p::Rect off = g.ChoiceItemRects().at(1);
  Click(w, off.left + 6, (off.top + off.bottom) / 2);
  EXPECT_FALSE(g.ChoiceListOpen());
  EXPECT_EQ(Text(g, 1, 1), "Off");
  ASSERT_EQ(Count(kValueMsg), 1);
  EXPECT_EQ(HeardLog().back().row, 1);
  EXPECT_EQ(HeardLog().back().column, 1);
  // The last row on screen has more room above: its list opens upward.
  const int last = g.VisibleRows();
  // With one header row above them, the number of visible rows is also the index of the last row
  // on screen.
  ClickCell(g, last, 1);
  Click(w, g.DropButtonRect().left + 5, g.DropButtonRect().top + 5);
  ASSERT_TRUE(g.ChoiceListOpen());
  EXPECT_TRUE(g.ListOpensUpward());
  p::Rect cell;
  ASSERT_TRUE(g.CellRectOf(last, 1, &cell));
  EXPECT_EQ(g.ChoiceListRect().bottom, cell.top);
  // A click on the drop button closes it again.
  Click(w, g.DropButtonRect().left + 5, g.DropButtonRect().top + 5);
  EXPECT_FALSE(g.ChoiceListOpen());
}

TEST_F(PropertyGridInput, DraggingAColumnEdge) {
  PropWindow& g = Make(6, 4);
  g.SetTextCell(0, 0, "One");
  g.SetTextCell(0, 1, "Two");
  g.SetTextCell(0, 2, "Three");
  g.SetTextCell(0, 3, "Four");
  const p::Window w = Open(g, 400, 200);
  // The edges as they were opened; every later expectation is an offset from these four.
  const int e1 = g.ColumnEdge(1), e2 = g.ColumnEdge(2), e3 = g.ColumnEdge(3), e4 = g.ColumnEdge(4);
  const int y = g.RowHeight() / 2;
  Move(w, e2 + 2, y);
  // Two pixels beside the edge still count as being on it, and the cursor tells the user so.
  EXPECT_TRUE(g.OverEdge());
  EXPECT_EQ(p::GetClassCursor(w), p::Cursor(p::IDC_SIZEWE));
  Move(w, e2 + 2, g.RowHeight() * 3);
  EXPECT_FALSE(g.OverEdge()) << "edges are taken in the header only";
  EXPECT_EQ(p::GetClassCursor(w), p::Cursor(p::IDC_ARROW));
  // Right: the later edges follow.
  Move(w, e2, y);
  Press(w, e2, y, true);
  Move(w, e2 + 20, y);
  Press(w, e2 + 20, y, false);
  // A move after the release must no longer drag the edge along.
  Move(w, e2 + 20, y + 60);
  EXPECT_EQ(g.ColumnEdge(1), e1);
  EXPECT_EQ(g.ColumnEdge(2), e2 + 20);
  EXPECT_EQ(g.ColumnEdge(3), e3 + 20);
  EXPECT_EQ(g.ColumnEdge(4), e4 + 20);
  EXPECT_FALSE(g.Resizing());
  // Left: only that edge moves, the next column widens.
  Move(w, e3 + 20, y);
  // Edge 3 now stands at e3 + 20 and is pulled to e3 + 5. Edge 4 stays, so the 15 pixels go to the
  // column on its right.
  Press(w, e3 + 20, y, true);
  Move(w, e3 + 5, y);
  Press(w, e3 + 5, y, false);
  EXPECT_EQ(g.ColumnEdge(3), e3 + 5);
  EXPECT_EQ(g.ColumnEdge(4), e4 + 20);
  EXPECT_EQ(g.ColumnEdge(2), e2 + 20);
  // An edge never passes its neighbours.
  Move(w, e3 + 5, y);
  Press(w, e3 + 5, y, true);
  // Aims two pixels short of edge 2, which is too close: the whole move is refused and the edge
  // stays at e3 + 5.
  Move(w, e2 + 20 + 2, y);
  Press(w, e2 + 20 + 2, y, false);
  EXPECT_EQ(g.ColumnEdge(3), e3 + 5);
}

TEST_F(PropertyGridInput, AColourSwatchOpensThePickerAndTakesItsAnswer) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 10, 0);
  b.EndWord();
  const std::string file = b.WriteTo("grid-colour.dgn");
  const int instance = AllocateInstance();
  ASSERT_EQ(OpenInstance(instance, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance);
  // Made for the opened instance and not through Make, which builds its grids for instance 0. No
  // notification is set up here either.
  grids_.push_back(std::make_unique<PropWindow>(instance, 4, 2));
  PropWindow& g = *grids_.back();
  g.SetTextCell(0, 0, "Name");
  g.SetTextCell(1, 0, "Color");
  g.SetColorCell(1, 1, 300);
  const p::Window w = Open(g, 260, 160);
  ClickCell(g, 1, 1);
  p::Rect cell;
  ASSERT_TRUE(g.CellRectOf(1, 1, &cell));
  // The swatch begins 40 pixels into the cell, so 44 is on it, while a click further left would
  // fall on the number.
  Click(w, cell.left + 44, cell.top + 5);
  const p::Window picker = ModelessSlotWindow(kSlotColorPicker);
  ASSERT_TRUE(p::IsWindow(picker));
  const p::DialogTemplate* t = p::DialogTemplateOf(picker);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name, "ColorPicker2DlgBox");
  EXPECT_EQ(PickedColor(instance), 0) << "a number outside 0-255 counts as 0";
  // The picker sends its answer to the grid's window, which turns it into the text of the cell.
  EXPECT_EQ(ColorPickerNotifyWindow(instance), w);
  EXPECT_EQ(p::GetCapture(), picker);
  p::Point corner{cell.left, cell.top};
  p::ClientToScreen(w, &corner);
  p::Rect placed;
  p::GetWindowRect(picker, &placed);
  EXPECT_EQ(placed.left, corner.x);
  EXPECT_EQ(placed.top, corner.y);
  // A colour clicked in the picker is the cell's number.
  double cw = 0, ch = 0;
  int left = 0, top = 0;
  // Measures the colour field as 16 columns and gives the size of one cell and the corner where
  // they start.
  ASSERT_TRUE(GetDlgItemPlacement(picker, &cw, &ch, &left, &top, nullptr, nullptr, 16, kColorGridItem));
  // Colour 37 is in column 37 % 16 = 5 and row 37 / 16 = 2, both counted from 0; the added half
  // cell aims at its middle.
  p::Point pick{static_cast<int>(left + (37 % 16) * cw + cw / 2), static_cast<int>(top + (37 / 16) * ch + ch / 2)};
  p::ClientToScreen(picker, &pick);
  p::InjectMouseButton(1, true, pick);
  p::InjectMouseButton(1, false, pick);
  Settle(w);
  EXPECT_FALSE(p::IsWindow(picker));
  EXPECT_EQ(Text(g, 1, 1), "37");
  EXPECT_EQ(g.Caret(), 2);
  EXPECT_EQ(Count(kValueMsg), 0);
  // Done here and not left to TearDown, because the window and the grid belong to the instance
  // that is closed next.
  for (p::Window x : windows_)
    if (p::IsWindow(x)) p::DestroyWindow(x);
  windows_.clear();
  grids_.clear();
  CloseInstance(instance);
}

}  // namespace
}  // namespace krt
