// The replacement write of the tools that change one element's geometry.
#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/file_block.h"
#include "engine/core/result_codes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/tools/redline_gate.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/undo_journal.h"

namespace krt {

int ReplaceToolElement(int instance, FileBlock* file, int32_t position, ElementChain* old_image,
                       ElementChain* replacement) {
  if (!file || !old_image || !replacement) return kNoValidCurrentElement;
  if (int refused = PrepareRedlineWriteFor(instance, file); refused != 0) return refused;
  AttachedFileNode* node = FindAttachedFileNode(instance, file->Name);
  if (!node) return kNoValidCurrentElement;
  const int32_t at = AppendChainToAttachedFile(instance, node, replacement, 0);
  if (at <= 0) return at < 0 ? at : kChainNoHandle;
  if (int rc = DeleteElement(instance, position, file, old_image); rc != 0) {
    // The old element stays; the replacement must not stand beside it.
    AppendedBytes kept;
    if (TakeAppendedBytes(file, at, &kept)) RestoreAppendedBytes(instance, node, kept);
    return rc;
  }
  replacement->WordPosition = at;
  AddUndoRecord(instance, node, position, old_image, at, replacement, -1, nullptr, kUndoReplace);
  return 0;
}

}  // namespace krt
