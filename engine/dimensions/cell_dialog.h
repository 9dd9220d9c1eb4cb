// The cell dialog's requests and the font compiler, run by the control window for the engine.
// The dialog leaves its window in the instance's dialog window field and the library name in
// its first dialog text before it asks.
#pragma once

namespace krt {

// Fills the cell list: a DWG drawing's blocks, else the cells of the instance's library
// attached again. 0.
int ListCellsForDialog(int instance);
// 0 shows the selected cell or block, 1 starts placing it in the current view.
int CellDialogAction(int action, int instance);
// Attaches the library named in the instance's first dialog text, lists its cells and draws
// the preview of the first. 0.
int AttachCellLibraryForDialog(int instance);
// Compiles the fonts of the default instance's cell library.
int RunFontCompiler(int instance);

}  // namespace krt
