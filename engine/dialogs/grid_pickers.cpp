/*
 * Draws square grids of cells straight onto a dialog and turns mouse points back into cell
 * numbers. GetDlgItemPlacement measures a placeholder control, and its corner and cell size are
 * then handed both to the drawing functions and to the hit tests, which must get the same values
 * to agree. Cells are numbered row by row from the top left, and that number is also the level or
 * the colour table index; justifications go through a table of codes. Level states and the label
 * font are static and shared by all callers, and the font has to be selected before labelled cells
 * are drawn and restored afterwards.
 */
#include "engine/dialogs/grid_pickers.h"

#include <cstdio>

#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "platform/dialogs/dialogs.h"

namespace krt {

namespace p = platform;

namespace {

struct CellLook {
  p::ColorRef background, text;
  int pen;
};

// Any unknown state gets the normal look. Its white pen on a white background leaves normal cells
// without a visible border.
CellLook LookOf(int state) {
  switch (state) {
    case kCellSelected: return {p::RgbColor(0, 0, 0), p::RgbColor(255, 255, 255), p::BLACK_PEN};
    case kCellMarked: return {p::RgbColor(255, 0, 0), p::RgbColor(255, 255, 255), p::BLACK_PEN};
    default: return {p::RgbColor(255, 255, 255), p::RgbColor(0, 0, 0), p::WHITE_PEN};
  }
}

struct Justification {
  const char* label;
  int code;
};
// Listed in cell order, row by row. A code is 6 times the column plus the row: "RC" is cell 5,
// column 2 and row 1, so 13.
constexpr Justification kJustifications[9] = {{"LT", 0}, {"CT", 6},  {"RT", 12}, {"LC", 1}, {"CC", 7},
                                              {"RC", 13}, {"LB", 2}, {"CB", 8},  {"RB", 14}};

// The grid font made by SelectGridFont and the font it replaced; one grid is drawn at a time.
struct GridFont {
  // A null made font means that nothing is selected and there is nothing to restore.
  p::FontHandle made, previous;
};
GridFont& TheGridFont() {
  static GridFont font;
  return font;
}

// With 20 pixel cells at (10, 10) and size 8, the point (75, 35) falls in column 3 and row 1,
// which is cell 11.
int HitTest(int x, int y, double cell_width, double cell_height, int left, int top, int size, int first, int last) {
  // Points left of or above the grid are refused before the division, since the cast cuts towards
  // zero and would put a point just outside into column or row 0.
  if (x < left || y < top || cell_width <= 0 || cell_height <= 0) return -1;
  const int column = static_cast<int>((x - left) / cell_width);
  const int row = static_cast<int>((y - top) / cell_height);
  // Without the column limit, a point right of the grid would count as a cell of the next row.
  if (column < 0 || column >= size || row < 0 || row >= size) return -1;
  const int cell = column + size * row;
  return cell >= first && cell <= last ? cell : -1;
}

// The inverse of HitTest: cell 11 of an 8-wide grid with 20 pixel cells at (10, 10) spans 70 to 90
// across and 30 to 50 down.
p::Rect CellRect(int n, int size, double cell_width, double cell_height, int left, int top) {
  const int column = n % size, row = n / size;
  const int x = static_cast<int>(left + column * cell_width);
  const int y = static_cast<int>(top + row * cell_height);
  return {x, y, static_cast<int>(x + cell_width), static_cast<int>(y + cell_height)};
}

// A level or justification cell: its rectangle in the state's colours, the label at its top left
// two pixels down.
void DrawLabelledCell(p::DcHandle dc, const p::Rect& r, int state, const char* label) {
  const CellLook look = LookOf(state);
  const p::BrushHandle brush = p::CreateSolidBrush(look.background);
  const p::BrushHandle old_brush = p::SelectObject(dc, brush);
  const p::PenHandle old_pen = p::SelectObject(dc, p::PenHandle::From(p::GetStockObject(look.pen)));
  p::Rectangle(dc, r.left, r.top, r.right, r.bottom);
  // The old objects go back before the brush is deleted, because GDI must not delete an object
  // still selected into a device context. The pen is a stock object and needs no deletion.
  p::SelectObject(dc, old_pen);
  p::SelectObject(dc, old_brush);
  p::DeleteObject(brush);
  // TextOut fills behind the characters with the background colour in the default opaque mode, so
  // it has to match the cell. Both colours stay set in the device context afterwards.
  p::SetBkColor(dc, look.background);
  p::SetTextColor(dc, look.text);
  p::TextOut(dc, r.left, r.top + 2, label);
}

const ColorTable* TableOf(const InstanceRecord* record) {
  if (!record || !record->Settings) return nullptr;
  return &record->Settings->ColorTables[kDrawingColors];
}

}  // namespace

// One array serves all level grids and starts out as kCellNormal. It outlives a dialog, so states
// left by one are still there for the next.
LevelGridStates& LevelGridState() {
  static LevelGridStates states{};
  return states;
}

bool GetDlgItemPlacement(p::Window dialog, double* cell_width, double* cell_height, int* left, int* top,
                         int* sample_left, int* sample_top, int divisions, int control_id) {
  const p::Window item = p::GetDlgItem(dialog, control_id);
  if (!item || divisions <= 0) return false;
  p::Rect window, client;
  p::GetWindowRect(item, &window);
  p::GetClientRect(item, &client);
  p::Point corner{window.left, window.top};
  // GetWindowRect gives screen coordinates, while drawing and mouse points use the dialog's client
  // area.
  p::ScreenToClient(dialog, &corner);
  if (left) *left = corner.x;
  if (top) *top = corner.y;
  // The division is between integers, before the cast: a width of 165 over 8 gives 20, and the 5
  // pixels left over stay outside the grid.
  if (cell_width) *cell_width = static_cast<double>(client.right / divisions);
  if (cell_height) *cell_height = static_cast<double>(client.bottom / divisions);
  // The sample position is written only when both pointers are given; for other controls the two
  // values stay untouched.
  if (control_id == kColorGridItem && sample_left && sample_top) {
    *sample_left = corner.x;
    *sample_top = corner.y + client.bottom;
  }
  return true;
}

int HitTestColorGrid(int x, int y, double cw, double ch, int left, int top) {
  return HitTest(x, y, cw, ch, left, top, 16, 0, 255);
}
// The cell number is the level itself, so starting at 1 leaves the top left cell dead.
int HitTestLevelGrid(int x, int y, double cw, double ch, int left, int top) {
  return HitTest(x, y, cw, ch, left, top, 8, 1, 63);
}
int HitTestJustificationGrid(int x, int y, double cw, double ch, int left, int top) {
  return HitTest(x, y, cw, ch, left, top, 3, 0, 8);
}

int JustificationCodeOfCell(int cell) { return cell >= 0 && cell < 9 ? kJustifications[cell].code : -1; }
int JustificationCellOfCode(int code) {
  for (int cell = 0; cell < 9; ++cell)
    if (kJustifications[cell].code == code) return cell;
  return -1;
}

// The rectangle is filled with white as well as outlined, so it wipes the cells inside and has to
// be drawn before them.
void DrawGridFrame(p::DcHandle dc, int left, int top, int right, int bottom) {
  const p::BrushHandle old_brush = p::SelectObject(dc, p::BrushHandle::From(p::GetStockObject(p::WHITE_BRUSH)));
  const p::PenHandle old_pen = p::SelectObject(dc, p::PenHandle::From(p::GetStockObject(p::BLACK_PEN)));
  p::Rectangle(dc, left, top, right, bottom);
  p::SelectObject(dc, old_pen);
  p::SelectObject(dc, old_brush);
}

void DrawLevelCell(p::DcHandle dc, int level, int state, double cw, double ch, int left, int top) {
  if (level < 1 || level > 63) return;
  char label[8];
  // The width of 2 lines up the digits in a fixed-pitch font: level 7 becomes " 7".
  std::snprintf(label, sizeof label, "%2d", level);
  DrawLabelledCell(dc, CellRect(level, 8, cw, ch, left, top), state, label);
}

void DrawLevelGrid(p::DcHandle dc, const LevelGridStates& states, double cw, double ch, int left, int top) {
  // The frame lies one pixel outside the cells. With left 10 and 20 pixel cells it runs from 9 to
  // 171, and as Rectangle leaves out the right edge, its line falls on pixel 170, just past the
  // last cell.
  DrawGridFrame(dc, left - 1, top - 1, static_cast<int>(left + 8 * cw + 1), static_cast<int>(top + 8 * ch + 1));
  SelectGridFont(dc);
  for (int level = 1; level < 64; ++level) DrawLevelCell(dc, level, states[static_cast<size_t>(level)], cw, ch, left, top);
  RestoreGridFont(dc);
}

void ToggleLevelCell(p::Window dialog, int level, double cw, double ch, int left, int top) {
  if (level < 1 || level > 63) return;
  int32_t& state = LevelGridState()[static_cast<size_t>(level)];
  if (state == kCellMarked) return;
  // The state changes before the device context is requested, so the toggle holds even if it
  // cannot be drawn now and shows at the next full draw.
  state = state == kCellNormal ? kCellSelected : kCellNormal;
  const p::DcHandle dc = p::GetDC(dialog);
  if (!dc) return;
  SelectGridFont(dc);
  DrawLevelCell(dc, level, state, cw, ch, left, top);
  RestoreGridFont(dc);
  p::ReleaseDC(dialog, dc);
}

void DrawJustificationCell(p::DcHandle dc, int cell, int state, double cw, double ch, int left, int top) {
  if (cell < 0 || cell > 8) return;
  DrawLabelledCell(dc, CellRect(cell, 3, cw, ch, left, top), state, kJustifications[cell].label);
}

void DrawJustificationGrid(p::DcHandle dc, double cw, double ch, int left, int top) {
  DrawGridFrame(dc, left - 1, top - 1, static_cast<int>(left + 3 * cw + 1), static_cast<int>(top + 3 * ch + 1));
  SelectGridFont(dc);
  // All cells are drawn as normal, so a caller has to draw the selected one over them with
  // DrawJustificationCell.
  for (int cell = 0; cell < 9; ++cell) DrawJustificationCell(dc, cell, kCellNormal, cw, ch, left, top);
  RestoreGridFont(dc);
}

void SelectGridFont(p::DcHandle dc) {
  GridFont& font = TheGridFont();
  p::LogFont description;
  // If this fails no font is made; the labels use the font already in the device context, and
  // RestoreGridFont does nothing.
  if (!p::GetFontDescription(p::GetStockObject(p::ANSI_FIXED_FONT), &description)) return;
  // A width of 0 lets Windows choose the width that suits the height.
  description.width = 0;
  if (font.made) RestoreGridFont(dc);
  font.made = p::CreateFontIndirect(description);
  if (font.made) font.previous = p::SelectObject(dc, font.made);
}

void RestoreGridFont(p::DcHandle dc) {
  GridFont& font = TheGridFont();
  if (!font.made) return;
  p::SelectObject(dc, font.previous);
  p::DeleteObject(font.made);
  // Clearing the handles makes a second call harmless and keeps the deleted font from being
  // selected or deleted again.
  font = GridFont{};
}

// Only the brush is set here, so the cell's border is drawn with whatever pen the device context
// holds.
void DrawColorCell(p::DcHandle dc, int n, p::ColorRef colour, double cw, double ch, int left, int top) {
  if (n < 0 || n > 255) return;
  const p::Rect r = CellRect(n, 16, cw, ch, left, top);
  const p::BrushHandle brush = p::CreateSolidBrush(colour);
  const p::BrushHandle old = p::SelectObject(dc, brush);
  p::Rectangle(dc, r.left, r.top, r.right, r.bottom);
  p::SelectObject(dc, old);
  p::DeleteObject(brush);
}

void DrawColorTableGrid(p::DcHandle dc, const InstanceRecord* record, double cw, double ch, int left, int top) {
  const ColorTable* table = TableOf(record);
  if (!table) return;
  for (int n = 0; n < kColorEntries; ++n) {
    // The cell number is the table index, so the result of HitTestColorGrid can be used directly
    // as a colour.
    const auto& rgb = (*table)[static_cast<size_t>(n)];
    DrawColorCell(dc, n, p::PaletteRgb(rgb[0], rgb[1], rgb[2]), cw, ch, left, top);
  }
}

p::ColorRef SampleColor(int colour, const InstanceRecord* record) {
  // The two special values are tested before the range check, which would otherwise turn white
  // into the black fallback used for a missing table or a bad index.
  if (colour == kSampleWhite) return p::RgbColor(255, 255, 255);
  if (colour == kSampleBlack) return p::RgbColor(0, 0, 0);
  const ColorTable* table = TableOf(record);
  if (!table || colour < 0 || colour >= kColorEntries) return p::RgbColor(0, 0, 0);
  const auto& rgb = (*table)[static_cast<size_t>(colour)];
  return p::PaletteRgb(rgb[0], rgb[1], rgb[2]);
}

// The position is the one GetDlgItemPlacement gives for the sample. The text is written even when
// no device context can be had for the fill.
void ShowColorSample(int colour, p::Window dialog, const InstanceRecord* record, int left, int top) {
  const p::ColorRef c = SampleColor(colour, record);
  if (const p::DcHandle dc = p::GetDC(dialog)) {
    const p::BrushHandle brush = p::CreateSolidBrush(c);
    p::FillRect(dc, p::Rect{left, top, left + kSampleWidth, top + kSampleHeight}, brush);
    p::DeleteObject(brush);
    p::ReleaseDC(dialog, dc);
  }
  char text[64];
  std::snprintf(text, sizeof text, "Red=%d,Green=%d,Blue=%d", p::RedOf(c), p::GreenOf(c), p::BlueOf(c));
  p::SetDlgItemText(dialog, kColorSampleText, text);
}

}  // namespace krt
