// The replacing write of the element-changing tools.
#include <cstdint>

#include "engine/core/appended_bytes.h"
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
namespace {

int32_t Append(int instance, AttachedFileNode* node, ElementChain* chain) {
  const int32_t at = AppendChainToAttachedFile(instance, node, chain, 0);
  if (at > 0) chain->WordPosition = at;
  return at > 0 ? at : at < 0 ? at : kChainNoHandle;
}

// Takes an append back: the bytes it overwrote return and the file ends where it did.
void TakeBack(int instance, AttachedFileNode* node, int32_t position) {
  AppendedBytes kept;
  if (TakeAppendedBytes(node->File, position, &kept)) RestoreAppendedBytes(instance, node, kept);
}

// A failed append may have written part of itself past the end: what it overwrote was kept at
// the end it started from, and goes back.
void TakeBackFailed(int instance, AttachedFileNode* node) {
  FileBlock* f = node->File;
  if (!f->RecentAppends.empty() && f->RecentAppends.back().Position == f->EndWord)
    TakeBack(instance, node, f->EndWord);
}

}  // namespace

int ReplaceToolElement(int instance, FileBlock* file, int32_t position, AttachedFileNode* node,
                       ElementChain* old_image, ElementChain* replacement, ElementChain* second) {
  if (!file || !old_image || !replacement) return kNoValidCurrentElement;
  if (int refused = PrepareRedlineWriteFor(instance, file); refused != 0) return refused;
  if (!node || node->File != file) node = FindAttachedFileNode(instance, file->Name);
  if (!node) return kNoValidCurrentElement;
  // The old element must still be where it was read before anything is written for it.
  if (int rc = CheckFileUnchanged(instance, file, node, position); rc != 0) return rc;
  const int32_t first_at = Append(instance, node, replacement);
  if (first_at < 0) {
    TakeBackFailed(instance, node);
    return first_at;
  }
  int32_t second_at = -1;
  if (second) {
    second_at = Append(instance, node, second);
    if (second_at < 0) {
      TakeBackFailed(instance, node);
      TakeBack(instance, node, first_at);
      return second_at;
    }
  }
  // Only now may the old element go: a failed append has left it where it was.
  if (int rc = DeleteElement(instance, position, file, old_image); rc != 0) {
    if (second) TakeBack(instance, node, second_at);
    TakeBack(instance, node, first_at);
    return rc;
  }
  AddUndoRecord(instance, node, position, old_image, first_at, replacement, second_at, second,
                second ? kUndoReplaceByTwo : kUndoReplace);
  return 0;
}

}  // namespace krt
