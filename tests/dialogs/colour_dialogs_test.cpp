// The colour palette and the two pickers, worked headless through the window layer's input as a
// user works them: the table's inversions, the background chosen, the picker's capture and what
// each picker tells the window that asked for it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/colour_dialogs.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/grid_pickers.h"
#include "tests/support/design_builder.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

namespace p = platform;

// Holds each message with its lParam, which is the instance number from the active picker but the
// colour index from the second one. SetUp empties it.
std::vector<std::pair<uint32_t, p::LPARAM>>& Heard() {
  static std::vector<std::pair<uint32_t, p::LPARAM>> log;
  return log;
}
p::LRESULT NotifyProc(p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) {
  // Records just the picked-colour message, so that a size of 1 means the window was told once.
  if (m == kMsgColorPicked) Heard().emplace_back(m, lp);
  return p::DefWindowProc(w, m, wp, lp);
}

// A table no two entries of which are alike, nor any entry its own complement.
ColorTable TestTable() {
  // Entry n is {n, 255 - n, n / 3}, so entry 37 is {37, 218, 12}. A component equal to its
  // complement would need 2 * v = 255, which no whole number gives, so an inversion always shows.
  ColorTable t{};
  for (int n = 0; n < kColorEntries; ++n)
    t[static_cast<size_t>(n)] = {static_cast<uint8_t>(n), static_cast<uint8_t>(255 - n), static_cast<uint8_t>(n / 3)};
  return t;
}

// Opens one design for each test and gives it a known table and background. The parent window
// doubles as the window the pickers notify.
class ColorDialogs : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    Heard().clear();
    p::WindowClass c;
    c.className = "krt.colourparent";
    c.proc = NotifyProc;
    p::RegisterWindowClass(c);
    parent_ = p::CreateWindowEx(0, "krt.colourparent", "view", p::WS_OVERLAPPED, 0, 0, 500, 400, p::Window(), p::Menu());
    test::DesignBuilder b;
    b.Line2d(0, 0, 10, 0);
    b.EndWord();
    const std::string file = b.WriteTo("colours.dgn");
    instance_ = AllocateInstance();
    ASSERT_EQ(OpenInstance(instance_, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance_);
    // The table lives in the settings reached through the instance record, so it is filled in
    // after the file is open.
    Settings().ColorTables[kDrawingColors] = TestTable();
    // This colour matches no entry of the table, so a background taken from the table can be told
    // from one left alone.
    Record().BackgroundColor = p::RgbColor(1, 2, 3);
  }
  void TearDown() override {
    p::SetDialogShownObserver(nullptr);
    // A test may have closed its picker already, so the handle is checked first. The slot and the
    // notify window are then cleared, as they are kept outside the fixture and would carry over to
    // the next test.
    if (p::IsWindow(ModelessSlotWindow(kSlotColorPicker))) p::DestroyWindow(ModelessSlotWindow(kSlotColorPicker));
    ModelessSlotWindow(kSlotColorPicker) = p::Window();
    ColorPickerNotifyWindow(instance_) = p::Window();
    CloseInstance(instance_);
    p::DestroyWindow(parent_);
    test::EngineTest::TearDown();
  }
  InstanceRecord& Record() { return *GetInstanceRecord(instance_); }
  // The reference is fetched anew at each use and holds only while the instance is open.
  FileSettings& Settings() { return *Record().Settings; }
  const ColorTable& Table() { return Settings().ColorTables[kDrawingColors]; }

  // Runs the palette, pressing the buttons in order as it shows; what it showed is kept.
  void RunPalette(std::vector<int> buttons, std::function<void(p::Window)> look = nullptr) {
    // Both are static because the observer captures nothing. They are replaced on each call, so an
    // earlier look function does not run again.
    static std::vector<int> pending;
    static std::function<void(p::Window)> seen;
    pending = std::move(buttons);
    seen = std::move(look);
    p::SetDialogShownObserver([](p::Window d) {
      // The look function runs before the buttons, while the dialog is still in its opening state.
      // The button list has to end with one that closes the palette, as each list here does with
      // OK or Cancel.
      if (seen) seen(d);
      for (int id : pending) test::ClickMiddle(p::GetDlgItem(d, id));
    });
    EXPECT_EQ(ShowColorPaletteDlgBox(DialogRequest{instance_, &GetInstanceTable(), parent_}), 0);
    p::SetDialogShownObserver(nullptr);
  }
  static p::ColorRef Rgb(const std::array<uint8_t, 3>& e) { return p::RgbColor(e[0], e[1], e[2]); }
  static p::ColorRef Complement(const std::array<uint8_t, 3>& e) {
    return p::RgbColor(static_cast<uint8_t>(255 - e[0]), static_cast<uint8_t>(255 - e[1]), static_cast<uint8_t>(255 - e[2]));
  }
  // The middle of colour cell n of the dialog's grid, in its client coordinates.
  static p::Point CellMiddle(p::Window d, int n) {
    // The cell size is kept as a double and cut to whole pixels at the end, so that fractions do
    // not add up across the columns. Cell 37 is column 37 % 16 = 5, row 37 / 16 = 2.
    double w = 0, h = 0;
    int left = 0, top = 0;
    GetDlgItemPlacement(d, &w, &h, &left, &top, nullptr, nullptr, 16, kColorGridItem);
    return {static_cast<int>(left + (n % 16) * w + w / 2), static_cast<int>(top + (n / 16) * h + h / 2)};
  }
  // Reads one pixel from a captured picture of the dialog. The picture's client offset has to be
  // added because the point is in client coordinates.
  static p::ColorRef Shown(p::Window dialog, p::Point at) {
    p::Point client;
    const p::BitmapHandle shot = p::CaptureDialogPicture(dialog, &client);
    const p::DcHandle dc = p::CreateCompatibleDC(p::DcHandle());
    const p::BitmapHandle old = p::SelectObject(dc, shot);
    const p::ColorRef c = p::GetPixel(dc, client.x + at.x, client.y + at.y) & 0xFFFFFF;
    // A bitmap cannot be deleted while it is selected into a device context, so the old one is put
    // back first.
    p::SelectObject(dc, old);
    p::DeleteDC(dc);
    p::DeleteObject(shot);
    return c;
  }

  p::Window parent_;
  int instance_ = 0;
};

TEST_F(ColorDialogs, InvertingAndCancellingPutsTheTableBackAndOkKeepsIt) {
  const ColorTable original = TestTable();
  struct Case {
    std::vector<int> buttons;
    bool inverted;
    bool background_set;
  };
  // Two inversions cancel out by themselves, so the single inversion followed by Cancel is the
  // case that proves the table is restored.
  const Case cases[] = {
      {{kPaletteInvert, kPaletteInvert, p::IDCANCEL}, false, false},
      {{kPaletteInvert, p::IDCANCEL}, false, false},
      {{kPaletteInvert, p::IDOK}, true, true},
      {{p::IDOK}, false, true},
  };
  for (const Case& k : cases) {
    // The case that ends in OK leaves the table inverted, so each case starts from the original
    // again.
    Settings().ColorTables[kDrawingColors] = original;
    Record().BackgroundColor = p::RgbColor(1, 2, 3);
    RunPalette(k.buttons);
    EXPECT_EQ(Table() == original, !k.inverted) << k.buttons.size();
    if (k.inverted) EXPECT_EQ(Rgb(Table()[0]), Complement(original[0]));
    // Entry 255 is read after the run. When the inversion is kept, the background is the
    // complement of {255, 0, 85}, which is {0, 255, 170}.
    const p::ColorRef want = k.background_set ? Rgb(Table()[255]) : p::RgbColor(1, 2, 3);
    EXPECT_EQ(Record().BackgroundColor, want) << k.buttons.size();
  }
  EXPECT_EQ(Record().BackgroundColor, Rgb(original[255])) << "OK without a click takes entry 255";
}

TEST_F(ColorDialogs, WhiteThenCancelKeepsAWhiteBackgroundWithoutARedraw) {
  const int before = GetViewUpdateRequest(instance_);
  // The white button sets the background at once and Cancel does not take it back; the unchanged
  // update request shows that no view was asked for.
  RunPalette({kPaletteWhite, p::IDCANCEL});
  EXPECT_EQ(Record().BackgroundColor, p::RgbColor(255, 255, 255));
  EXPECT_EQ(GetViewUpdateRequest(instance_), before);
  RunPalette({kPaletteBlack, p::IDOK});
  EXPECT_EQ(Record().BackgroundColor, p::RgbColor(0, 0, 0));
  EXPECT_NE(GetViewUpdateRequest(instance_), before) << "OK asks for the view again";
}

TEST_F(ColorDialogs, TheGridShowsTheTableAndAClickChoosesACell) {
  Settings().ColorTableLoaded = 1;
  // A user table in force is what the dialog starts from.
  ColorTable user = TestTable();
  // This differs from the drawing table's entry 37, so the colour read from the cell tells which
  // table the dialog used.
  user[37] = {9, 99, 199};
  Settings().AlternateColorTable = user;
  Settings().UseAlternateColors = 1;
  std::string note, sample;
  p::ColorRef cell0 = 0, cell37 = 0, cell255 = 0;
  RunPalette({p::IDOK}, [&](p::Window d) {
    note = p::GetWindowText(p::GetDlgItem(d, kPaletteTableNote));
    cell0 = Shown(d, CellMiddle(d, 0));
    cell37 = Shown(d, CellMiddle(d, 37));
    cell255 = Shown(d, CellMiddle(d, 255));
    const p::Point at = CellMiddle(d, 37);
    // The click comes after the pixels are read, and the sample text is read before OK closes the
    // dialog.
    test::ClickAt(d, at.x, at.y);
    sample = p::GetWindowText(p::GetDlgItem(d, kColorSampleText));
  });
  EXPECT_EQ(note, "Color Table Attached");
  EXPECT_EQ(cell0, Rgb(user[0]));
  EXPECT_EQ(cell37, p::RgbColor(9, 99, 199));
  EXPECT_EQ(cell255, Rgb(user[255]));
  EXPECT_EQ(sample, "Red=9,Green=99,Blue=199");
  // The clicked cell wins over entry 255, which OK takes when nothing was clicked.
  EXPECT_EQ(Record().BackgroundColor, p::RgbColor(9, 99, 199));
}

TEST_F(ColorDialogs, TheActivePickerOnADesignTakesByBlockThenClosesWithoutAColour) {
  // Colour 4 must still be there at the end, although cell 37 is clicked.
  Settings().ActiveColor = 4;
  ColorPickerNotifyWindow(instance_) = parent_;
  p::Window picker;
  ASSERT_EQ(ShowActiveColorPicker(instance_, &picker, parent_), 0);
  ASSERT_TRUE(picker);
  EXPECT_EQ(ModelessSlotWindow(kSlotColorPicker), picker);
  EXPECT_TRUE(p::IsWindowVisible(picker));
  EXPECT_NE(p::GetActiveWindow(), picker) << "shown without activation";
  // On a design both boxes are disabled, while the drawing in the next test has By Layer enabled.
  EXPECT_FALSE(p::IsWindowEnabled(p::GetDlgItem(picker, kPickerByLayer)));
  EXPECT_FALSE(p::IsWindowEnabled(p::GetDlgItem(picker, kPickerByBlock)));
  // The caller gives the picker the capture: the click on the disabled box reaches the picker.
  p::SetCapture(picker);
  test::ClickAt(picker, 130, 170);
  ASSERT_TRUE(p::IsWindow(picker));
  EXPECT_EQ(p::IsDlgButtonChecked(picker, kPickerByBlock), p::BST_CHECKED);
  EXPECT_EQ(Settings().DwgColorByBlock, 1);
  const p::Point cell = CellMiddle(picker, 37);
  // On a design the cell click closes the picker and notifies the window, but sets no colour.
  test::ClickAt(picker, cell.x, cell.y);
  EXPECT_FALSE(p::IsWindow(picker));
  EXPECT_FALSE(ModelessSlotWindow(kSlotColorPicker));
  EXPECT_EQ(Settings().ActiveColor, 4);
  ASSERT_EQ(Heard().size(), 1u);
  EXPECT_EQ(Heard()[0].second, instance_);
}

TEST_F(ColorDialogs, TheActivePickerOnADrawingSetsTheActiveColour) {
  // The kind is changed before the launch, since the picker reads it when it sets up its boxes.
  Record().MasterKind = kKindDwg;
  ColorPickerNotifyWindow(instance_) = parent_;
  p::Window picker;
  ShowActiveColorPicker(instance_, &picker, parent_);
  ASSERT_TRUE(picker);
  EXPECT_TRUE(p::IsWindowEnabled(p::GetDlgItem(picker, kPickerByLayer)));
  p::SetCapture(picker);
  const p::Point cell = CellMiddle(picker, 37);
  test::ClickAt(picker, cell.x, cell.y);
  EXPECT_FALSE(p::IsWindow(picker));
  EXPECT_EQ(Settings().ActiveColor, 37);
  ASSERT_EQ(Heard().size(), 1u);
  EXPECT_EQ(Heard()[0].second, instance_);
}

TEST_F(ColorDialogs, TheSecondPickerSendsTheColourOnceAndAMissSendsNothing) {
  // A starting value other than 200 makes the pick visible.
  PickedColor(instance_) = 5;
  ColorPickerNotifyWindow(instance_) = parent_;
  p::Window first, picker;
  ShowActiveColorPicker(instance_, &first, parent_);
  ShowColorPicker2DlgBox(instance_, &picker, parent_);
  ASSERT_TRUE(picker);
  EXPECT_EQ(ModelessSlotWindow(kSlotColorPicker), picker) << "one slot for both pickers";
  // The slot now names the second picker, so TearDown would not find the first one; it is
  // destroyed here.
  p::DestroyWindow(first);
  p::SetCapture(picker);
  const p::Point cell = CellMiddle(picker, 200);
  test::ClickAt(picker, cell.x, cell.y);
  EXPECT_FALSE(p::IsWindow(picker));
  EXPECT_EQ(PickedColor(instance_), 200);
  ASSERT_EQ(Heard().size(), 1u);
  // This picker sends the colour itself, where the active picker sends the instance number.
  EXPECT_EQ(Heard()[0].second, 200);
  EXPECT_FALSE(ColorPickerNotifyWindow(instance_)) << "cleared once told";

  // The notify window was cleared by the pick and has to be set again; otherwise the silence below
  // would prove nothing.
  ColorPickerNotifyWindow(instance_) = parent_;
  ShowColorPicker2DlgBox(instance_, &picker, parent_);
  p::SetCapture(picker);
  p::Rect client;
  p::GetClientRect(picker, &client);
  // Two pixels in from the bottom right corner is inside the window but off the grid.
  test::ClickAt(picker, client.right - 2, client.bottom - 2);
  EXPECT_FALSE(p::IsWindow(picker));
  EXPECT_EQ(Heard().size(), 1u) << "a click outside the grid says nothing";
  EXPECT_EQ(PickedColor(instance_), 200);
}

}  // namespace
}  // namespace krt
