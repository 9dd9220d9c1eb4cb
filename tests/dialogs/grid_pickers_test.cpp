// The colour, level and justification grids: hit tests at their edges, the justification codes,
// the cells' colours by state, the level toggle and the colour sample.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/grid_pickers.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

namespace p = platform;

// One table serves the three grids, since the hit functions share a signature: point, cell width
// and height, then the grid's left and top. A miss is expected as -1.
TEST(GridPickers, HitTestsAtTheEdgesOfEachGrid) {
  // Cells 10 x 8 pixels from (20, 30).
  constexpr double w = 10, h = 8;
  constexpr int l = 20, t = 30;
  struct Case {
    int (*hit)(int, int, double, double, int, int);
    int x, y, cell;
  };
  // Cells count row by row, and a grid's right and bottom edges lie outside it. In the colour grid
  // the point 159, 127 from the corner is column 159 / 10 = 15 and row 127 / 8 = 15, so cell 15 *
  // 16 + 15 = 255; one pixel further right would be column 16 and a miss.
  const Case cases[] = {
      {HitTestColorGrid, l, t, 0},                      // the left and top edges belong to cell 0
      {HitTestColorGrid, l - 1, t, -1},                 {HitTestColorGrid, l, t - 1, -1},
      {HitTestColorGrid, l + 15 * 10 + 9, t + 7, 15},   {HitTestColorGrid, l + 16 * 10, t, -1},
      {HitTestColorGrid, l + 5, t + 15 * 8 + 7, 240},   {HitTestColorGrid, l + 159, t + 127, 255},
      {HitTestColorGrid, l, t + 16 * 8, -1},
      {HitTestLevelGrid, l, t, -1},                     // level 0 never hits
      {HitTestLevelGrid, l + 10, t, 1},                 {HitTestLevelGrid, l + 79, t + 63, 63},
      {HitTestLevelGrid, l + 80, t, -1},
      {HitTestJustificationGrid, l, t, 0},              {HitTestJustificationGrid, l + 29, t + 23, 8},
      {HitTestJustificationGrid, l + 30, t, -1},        {HitTestJustificationGrid, l + 15, t + 10, 4},
  };
  for (const Case& k : cases) EXPECT_EQ(k.hit(k.x, k.y, w, h, l, t), k.cell) << k.x << "," << k.y;
}

TEST(GridPickers, JustificationCellsStandForTheirCodes) {
  // A code is 6 times the cell's column plus its row, while cells count along the rows. Cell 5 is
  // column 2 of row 1, so its code is 2 * 6 + 1 = 13.
  const int codes[9] = {0, 6, 12, 1, 7, 13, 2, 8, 14};
  for (int cell = 0; cell < 9; ++cell) {
    EXPECT_EQ(JustificationCodeOfCell(cell), codes[cell]);
    EXPECT_EQ(JustificationCellOfCode(codes[cell]), cell);
  }
  // Codes 3 to 5 and 9 to 11 fall in the gaps between the columns' codes, and -1 and 15 lie past
  // the ends; none may be taken for a cell.
  for (int code : {3, 4, 5, 9, 10, 11, -1, 15}) EXPECT_EQ(JustificationCellOfCode(code), -1) << code;
  EXPECT_EQ(JustificationCodeOfCell(9), -1);
}

p::LRESULT QuietProc(p::Window, uint32_t m, p::WPARAM, p::LPARAM) { return m == p::WM_INITDIALOG ? 1 : 0; }

// A dialog with a colour-grid placeholder and the sample's text, as the colour dialogs have.
p::DialogTemplate SampleTemplate() {
  p::DialogTemplate t;
  t.name = "Sample";
  t.caption = "Sample";
  t.cx = 200;
  t.cy = 150;
  // The tests use the grid item only for its place and size. Template positions are in dialog
  // units, so pixel sizes have to be measured on the created dialog.
  t.items = {p::MakeDialogItem(p::kStaticClass, 0, kColorGridItem, 10, 10, 96, 64),
             p::MakeDialogItem(p::kStaticClass, p::WS_VISIBLE, kColorSampleText, 120, 10, 70, 10)};
  return t;
}

class GridPickersDrawn : public test::EngineTest {
 protected:
  // The colour of a pixel of what the dialog shows, in its client coordinates.
  static p::ColorRef Shown(p::Window dialog, int x, int y) {
    p::Point client;
    const p::BitmapHandle shot = p::CaptureDialogPicture(dialog, &client);
    const p::DcHandle dc = p::CreateCompatibleDC(p::DcHandle());
    const p::BitmapHandle old = p::SelectObject(dc, shot);
    // The picture may hold more than the client area, so the client's origin within it is added to
    // the asked position.
    const p::ColorRef c = p::GetPixel(dc, client.x + x, client.y + y);
    // The old bitmap goes back first, because a bitmap still selected into a device context cannot
    // be deleted.
    p::SelectObject(dc, old);
    p::DeleteDC(dc);
    p::DeleteObject(shot);
    return c & 0xFFFFFF;
  }
  // Dark pixels inside a rectangle of a memory picture.
  static int DarkIn(p::DcHandle dc, const p::Rect& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        const p::ColorRef c = p::GetPixel(dc, x, y);
        // The three channels are summed, so black gives 0 and counts, while pure red gives 255 and
        // white 765 and do not. Marked cells therefore add nothing by their fill.
        n += p::RedOf(c) + p::GreenOf(c) + p::BlueOf(c) < 200;
      }
    return n;
  }
};

TEST_F(GridPickersDrawn, LevelCellsTakeTheirStatesColoursAndTheToggleSparesMarkedOnes) {
  const p::DcHandle dc = p::CreateCompatibleDC(p::DcHandle());
  p::BitmapInfoHeader info;
  info.width = 200;
  // A negative height makes the rows of the picture run from the top down.
  info.height = -200;
  info.bitCount = 32;
  void* bits = nullptr;
  const p::BitmapHandle bitmap = p::CreateDIBSection(p::DcHandle(), &info, p::DIB_RGB_COLORS, &bits);
  const p::BitmapHandle old = p::SelectObject(dc, bitmap);
  LevelGridStates states{};
  states[9] = kCellSelected;
  states[10] = kCellMarked;
  constexpr double w = 20, h = 16;
  DrawLevelGrid(dc, states, w, h, 10, 10);
  // Despite its name this reads near the cell's lower right corner, where the fill shows rather
  // than the number. Level 9 is column 1 of row 1, so x = 10 + 20 + 17 = 47 and y = 10 + 16 + 14 =
  // 40.
  auto middle = [&](int level) {
    const int x = static_cast<int>(10 + (level % 8) * w + w - 3), y = static_cast<int>(10 + (level / 8) * h + h - 2);
    return p::GetPixel(dc, x, y) & 0xFFFFFF;
  };
  EXPECT_EQ(middle(1), p::RgbColor(255, 255, 255));
  EXPECT_EQ(middle(9), p::RgbColor(0, 0, 0));
  EXPECT_EQ(middle(10), p::RgbColor(255, 0, 0));
  // Each drawn cell carries its number; cell 0 is left as the frame's white.
  EXPECT_EQ(DarkIn(dc, {11, 11, 10 + 20, 10 + 16}), 0) << "level 0 is never drawn";
  EXPECT_GT(DarkIn(dc, {10 + 20, 10, 10 + 40, 10 + 16}), 5) << "level 1's number";
  // The frame is outlined one pixel outside the cells.
  EXPECT_EQ(p::GetPixel(dc, 9, 50) & 0xFFFFFF, p::RgbColor(0, 0, 0));

  // The level grid ends at 10 + 8 * 16 = 138, so a top of 150 keeps the two drawings apart in the
  // same bitmap.
  DrawJustificationGrid(dc, w, h, 10, 150);
  EXPECT_GT(DarkIn(dc, {10, 150, 30, 166}), 5) << "\"LT\"";
  p::SelectObject(dc, old);
  p::DeleteObject(bitmap);
  p::DeleteDC(dc);

  // Toggling: normal and selected swap, a marked cell stays.
  const p::Window d = p::CreateDialogIndirectParam(p::Window(), SampleTemplate(), QuietProc, 0);
  ASSERT_TRUE(d);
  // This is a reference to state that outlives the dialog, so it is cleared before use and again
  // at the end, or later tests would start with these cells.
  LevelGridStates& shared = LevelGridState();
  shared = {};
  shared[5] = kCellMarked;
  // Level 4 comes twice and must return to normal, level 3 comes once and stays selected.
  for (int level : {3, 4, 4, 5}) ToggleLevelCell(d, level, w, h, 0, 0);
  EXPECT_EQ(shared[3], kCellSelected);
  EXPECT_EQ(shared[4], kCellNormal);
  EXPECT_EQ(shared[5], kCellMarked);
  shared = {};
  p::DestroyWindow(d);
}

TEST_F(GridPickersDrawn, TheSampleSitsUnderTheGridAndNamesItsColour) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 10, 0);
  b.EndWord();
  const std::string file = b.WriteTo("sample.dgn");
  const int i = AllocateInstance();
  ASSERT_EQ(OpenInstance(i, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), i);
  InstanceRecord* r = GetInstanceRecord(i);
  // The entry is set in the loaded settings, so the expected colour does not depend on what the
  // file's own table holds.
  r->Settings->ColorTables[kDrawingColors][37] = {10, 200, 30};

  const p::Window d = p::CreateDialogIndirectParam(p::Window(), SampleTemplate(), QuietProc, 0);
  ASSERT_TRUE(d);
  // The dialog is shown and its pending paints are worked off first; a paint arriving later could
  // cover the sample.
  p::ShowWindow(d, p::SW_SHOW);
  p::PumpMessages();
  p::UpdateWindow(d);
  double w = 0, h = 0;
  int left = 0, top = 0, sample_left = -1, sample_top = -1;
  ASSERT_TRUE(GetDlgItemPlacement(d, &w, &h, &left, &top, &sample_left, &sample_top, 16, kColorGridItem));
  p::Rect grid;
  p::GetClientRect(p::GetDlgItem(d, kColorGridItem), &grid);
  // The division is between whole numbers, so a cell is a whole count of pixels. The sample is
  // placed by the item's full height instead: with a height of 130 the cells would be 8 high and
  // end at 128, but the sample would start at 130.
  EXPECT_EQ(w, static_cast<double>(grid.right / 16));
  EXPECT_EQ(h, static_cast<double>(grid.bottom / 16));
  EXPECT_EQ(sample_left, left);
  EXPECT_EQ(sample_top, top + grid.bottom);

  ShowColorSample(kSampleWhite, d, r, sample_left, sample_top);
  EXPECT_EQ(p::GetWindowText(p::GetDlgItem(d, kColorSampleText)), "Red=255,Green=255,Blue=255");
  ShowColorSample(37, d, r, sample_left, sample_top);
  EXPECT_EQ(p::GetWindowText(p::GetDlgItem(d, kColorSampleText)), "Red=10,Green=200,Blue=30");
  // 60 x 20 pixels of the colour, and nothing past them.
  EXPECT_EQ(Shown(d, sample_left, sample_top), p::RgbColor(10, 200, 30));
  // Offsets 59 and 19 are the last column and row of the sample; 60 and 20 are the first ones
  // outside it.
  EXPECT_EQ(Shown(d, sample_left + 59, sample_top + 19), p::RgbColor(10, 200, 30));
  EXPECT_NE(Shown(d, sample_left + 60, sample_top + 10), p::RgbColor(10, 200, 30));
  EXPECT_NE(Shown(d, sample_left + 10, sample_top + 20), p::RgbColor(10, 200, 30));
  p::DestroyWindow(d);
  CloseInstance(i);
}

}  // namespace
}  // namespace krt
