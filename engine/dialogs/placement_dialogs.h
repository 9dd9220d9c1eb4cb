// The placement settings dialogs: hatch spacing and angle, the cell library and active cell (a
// drawing's active block), the lines of a text or text node, and the fence operations.
#pragma once

#include <cstdint>

#include "platform/dialogs/dialogs.h"
#include "platform/window/window.h"

namespace krt {

// The subclass groups of the dialogs' keys (the cell and block dialogs share one).
inline constexpr int kHatchKeyGroup = 5, kCellKeyGroup = 6, kFenceKeyGroup = 8;

// "HatchDlgBox": 101 the angle, 102 the spacing in working units; every edit is stored at once.
platform::LRESULT HatchDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                              platform::LPARAM lParam);

// "CellDlgBox": 101 the library, 102 its cells, 103 FileAssist, 2381 the library's text, 2382 the
// active cell, 12345 the preview, 10234 OK, 2 Cancel (which attaches the first library again).
platform::LRESULT CellDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                             platform::LPARAM lParam);
// "BlockDlgBox": the same list, preview and texts over a drawing's blocks.
platform::LRESULT BlockDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                              platform::LPARAM lParam);
inline constexpr int kCellLibraryEdit = 101, kCellFileAssist = 103, kActiveCellText = 2382;
// The longest library name the edit hands on.
inline constexpr int kCellLibraryChars = 259;

// "TnodeDlgBox" (modal): 101 the lines, 10234 OK (the lines stored), 2 Cancel (-1). The instance's
// dialog mode 17 asks for a text, anything else for a text node.
platform::LRESULT TextNodeDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam);
inline constexpr int kTextNodeLines = 101;

// "FenceDlgBox": operations 10240-10250, locks 20001-20005, the fence buttons and Perform.
platform::LRESULT FenceDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                              platform::LPARAM lParam);
inline constexpr int kFenceOperationNone = 10240, kFenceLastOperation = 10250;
inline constexpr int kFenceLockInside = 20001, kFenceLockEntireFile = 20005;
inline constexpr int kFencePerform = 13249, kCircleFenceButton = 13250, kBlockFenceButton = 13251,
                     kMultiSideFenceButton = 13252;
inline constexpr char kNoFenceDefined[] = "no fence defined";

// The control's window rectangle with its corners in the dialog's client coordinates.
bool GetDlgItemClientRect(platform::Window dialog, int id, platform::Rect* out);

}  // namespace krt
