// The cell dialog's requests and the font compiler, run by the control window for the engine.
#pragma once

namespace krt {

// Fills the cell list: a DWG drawing's blocks, else the cells of the instance's library.
int LoadCellListDialog(int instance);
// 0 shows the selected cell or block, 1 starts placing it.
int CellDialogAction(int action, int instance);
// Selects the instance's active cell in the list.
int SelectCellInListDialog(int instance);
// Attaches the library named in the instance's first dialog text, lists its cells and draws
// the preview of the first.
int AttachCellLibraryForDialog(int instance);
// Compiles the fonts of the default instance's cell library.
int RunFontCompiler(int instance);

}  // namespace krt
