// The tool's own grid: one column of editable text cells, one row or more, with grid lines and a
// scroll bar of its own once the rows outgrow it (arrows, track and a thumb to drag).
//
// A click selects a row; a click on the selected row, Enter or F2 edit its cell in place with the
// caret at the end, and any typed character edits it with the old text replaced. While editing,
// the cell follows every change; Enter, Up, Down or leaving the editor keep the text, Escape puts
// the old text back. Up and Down move the selection; with Shift, or by dragging, a range of rows
// is selected.
#pragma once

#include <string>
#include <string_view>

#include "platform/window/window.h"

namespace quilla {

inline constexpr const char* kStringGridClass = "QuillaStringGrid";
inline constexpr int kGridRowHeight = 24;  // a row's height, its grid line below not counted

// Registers the grid's class (and the controls it edits with); true when they are registered.
bool RegisterStringGrid();

int GridRowCount(platform::Window grid);  // 0 for a window that is not a grid
// At least one row: new rows are empty, rows beyond the count are dropped.
bool SetGridRowCount(platform::Window grid, int rows);
std::string GridCell(platform::Window grid, int row);  // "" outside the rows
bool SetGridCell(platform::Window grid, int row, std::string_view text);
// Ends any editing, selects the row and scrolls it into view.
bool SelectGridRow(platform::Window grid, int row);
int GridSelectedRow(platform::Window grid);
// The range of rows selected: from where it began (a click or a move without Shift) to the current
// row; Shift with a click or a move, or dragging over the rows, extends it.
bool GridSelectedRange(platform::Window grid, int* first, int* last);
// The rectangle of a row's cell in the grid's client coordinates (empty when it is scrolled out).
platform::Rect GridCellRect(platform::Window grid, int row);

}  // namespace quilla
