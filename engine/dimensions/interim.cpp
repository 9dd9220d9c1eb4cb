// Services of cells that later work fills in.
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/dimensions/cell_dialog.h"

namespace krt {

// The cell dialog is not built yet: each of its requests marks its road.
int LoadCellListDialog(int) { return NotBuiltResult("LoadCellListDialog"); }
int CellDialogAction(int, int) { return NotBuiltResult("CellDialogAction"); }
int SelectCellInListDialog(int) { return NotBuiltResult("SelectCellInListDialog"); }
int AttachCellLibraryForDialog(int) { return NotBuiltResult("AttachCellLibraryForDialog"); }

}  // namespace krt
