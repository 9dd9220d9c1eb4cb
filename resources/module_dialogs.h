// The dialog templates of the module, found by name as a module's dialog resources are.
#pragma once

#include "platform/dialogs/dialog_template.h"

namespace krt {

// The template of that name (compared without regard to case); null when the module has none.
const platform::DialogTemplate* FindDialogResource(const char* name);

}  // namespace krt
