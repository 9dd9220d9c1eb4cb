/*
 * Words a status as a message and keeps one last status for the whole process. Setting it
 * overwrites the previous one in place, so a reference from KitLastError shows later errors too;
 * copy it to keep one.
 */
#include "platform/dwgkit/kit_errors.h"

namespace platform::dwgkit {

namespace {
KitStatus& LastError() {
  static KitStatus last;
  return last;
}
}  // namespace

std::string KitErrorText(const KitStatus& status) {
  // The two damage cases read only where, so a status must fill the field its error prints.
  switch (status.error) {
    case kKitOk: return "No error";
    case kKitFileNotFound: return "Error opening file " + status.name;
    case kKitNotADrawing: return "Not a drawing: " + status.name;
    case kKitVersionNotSupported: return "Version not supported: " + status.name;
    case kKitDamagedAtLine: return "Drawing damaged at line " + std::to_string(status.where);
    case kKitDamagedAtOffset: return "Drawing damaged at offset " + std::to_string(status.where);
    case kKitOutOfMemory: return "Out of memory";
    case kKitNotStarted: return "Initialisation data missing";
    case kKitWriteFailed: return "Error writing file " + status.name;
    case kKitCannotEncode: return "Cannot write as DWG: " + status.name;
  }
  // Reached by a code with no case above.
  return "Unknown error " + std::to_string(status.error);
}

const KitStatus& KitLastError() { return LastError(); }
void SetKitLastError(const KitStatus& status) { LastError() = status; }

}  // namespace platform::dwgkit
