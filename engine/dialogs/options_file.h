// The options file: KEY=VALUE lines read into the process-wide user options, and written back.
#pragma once

#include "engine/dialogs/dialogs_state.h"

namespace krt {

// Sets the record's defaults and overlays what the file its OptionsFilePath names says (a
// stream of that name in the instance's package first); 0 always.
int ReadOptionsFile(int instance, UserOptions& options);

// Writes the record to its OptionsFilePath in the fixed order of the keys: through a temporary
// renamed over the file, so the old file stays whole when the new one cannot be written, which
// is said through the host.
void WriteOptionsFile(UserOptions& options);

}  // namespace krt
