// The options file: KEY=VALUE lines read into the process-wide options record.
#pragma once

#include "engine/dialogs/dialogs_state.h"

namespace krt {

// Sets the record's defaults and reads the file its OptionsFileName names; 0 on success.
int ReadOptionsFile(int instance, OptionsRecord& options);

}  // namespace krt
