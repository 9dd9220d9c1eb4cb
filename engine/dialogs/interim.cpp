// Services of the dialogs that later work fills in.
#include "engine/dialogs/print_job.h"

namespace krt {

// Remembers its instance only: nothing prints yet.
PrintJob::PrintJob(int instance) : instance_(instance) {}
// The version this engine is built against: the dialogs are part of the same library.
int GetDialogModuleVersion() { return kExpectedDialogModuleVersion; }

}  // namespace krt
