// Services of cells and tags that later work fills in.
#include "engine/dimensions/cells_and_tags.h"

namespace krt {

// Remembers its instance only: no library is attached yet.
CellLibrary::CellLibrary(int instance) : instance_(instance) {}
// No library can be attached yet, so there is nothing to forget.
void CellLibrary::Reset() {}
// Starts empty: the load pass does not read tag sets yet.
TagSetTable::TagSetTable(int) {}

}  // namespace krt
