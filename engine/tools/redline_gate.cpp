/*
 * Resolves an instance's write file by name, opens it read-write and leaves it as the file layer's
 * current file. The other entry points all build on PrepareRedlineWrite: one adds the record, one
 * compares that record with an element's file, one refreshes the views first. Call the gate
 * directly before writing, because the current file is shared state that a later open can change.
 */
#include "engine/tools/redline_gate.h"

#include "engine/core/design_writer.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_block.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/core/string_table.h"
#include "engine/display/display_services.h"
#include "engine/tools/tool_engine.h"

namespace krt {
namespace {
constexpr char kElementNotInWriteFile[] = "Element is not in the file being written";
}  // namespace

int PrepareRedlineWrite(int instance) {
  char name[kMaxPath];
  if (!GetInstanceRecord(instance) || GetWriteFileName(instance, name, sizeof name) != 0) {
    HostShowMessage(instance, LoadResourceString(kStrRedliningDisabled));
    return kRedlineNoWriteFile;
  }
  if (OpenFileByName(instance, name, kFileModeReadWrite, 0, 0) > kOpenNew) {
    ShowInformationBox(instance, name, "cannot open file");
    return kRedlineCannotOpen;
  }
  return 0;
}

int PrepareRedlineWriteFile(int instance, FileBlock** out) {
  int rc = PrepareRedlineWrite(instance);
  // Read straight after the open, while the current file is still the write file.
  if (out) *out = rc == 0 ? GetCurrentFileBlock() : nullptr;
  return rc;
}

int PrepareRedlineWriteFor(int instance, const FileBlock* element_file) {
  FileBlock* write_file = nullptr;
  if (int rc = PrepareRedlineWriteFile(instance, &write_file); rc != 0) return rc;
  // Records are compared by address, and a null element file is refused too. The write file stays
  // open and current even then.
  if (!element_file || element_file != write_file) {
    HostShowMessage(instance, kElementNotInWriteFile);
    return kRedlineNotWriteFile;
  }
  return 0;
}

int SelectRedlineFile(int instance) {
  InvalidateFileViews(instance);
  return PrepareRedlineWrite(instance);
}

}  // namespace krt
