// Services of cells and tags that later work fills in.
#include "engine/dimensions/cells_and_tags.h"
#include "engine/dimensions/dimension_accuracy.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/result_codes.h"
#include "engine/core/system_layer.h"
#include "engine/core/file_kind.h"
#include "engine/core/not_built.h"
#include "engine/core/radix50.h"
#include "engine/elements/element_attributes.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/rotations.h"

namespace krt {

// No accuracy lists yet: every word reads as the first row of each list.
int DimensionAccuracyToListIndex(uint16_t) { return 0; }
int DimensionDecimalAccuracyToListIndex(uint16_t) { return 0; }

}  // namespace krt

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
