#include "engine/tools/undo_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <utility>

#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/core/string_table.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "platform/system/files.h"

namespace krt {
namespace {

UndoJournal& Journal() { return Engine().tools.Undo; }

size_t VectorBytes(const std::vector<uint16_t>& v) { return v.capacity() * sizeof(uint16_t); }

void ImageFromChain(const ElementChain* chain, UndoImage* image) {
  image->Words.clear();
  image->Count = 0;
  image->Flags = 0;
  if (!chain) return;
  image->Flags = chain->Flags;
  const ElementChain* link = chain;
  for (int n = 0; n < chain->Count && link; ++n, link = link->Next) {
    const uint16_t* e = LinkElement(link);
    if (!e) break;
    image->Words.insert(image->Words.end(), e, e + ElementLength(e));
    ++image->Count;
  }
  image->Words.shrink_to_fit();
}

void ClearSlot(UndoRecord& slot) {
  for (UndoImage* image : {&slot.OldImage, &slot.NewImage, &slot.SecondNewImage}) *image = {};
  slot.NewAppend = {};
  slot.SecondAppend = {};
}

// Drops the oldest whole group (or the oldest ungrouped record) to make room; its slots move to
// the top, emptied, for reuse. The number dropped.
int DropOldestRecords() {
  UndoJournal& j = Journal();
  const int held = j.UndoCount + j.RedoCount;
  if (held == 0) return 0;
  const int32_t group = j.Records[0].Group;
  int n = 1;
  if (group != 0)
    while (n < j.UndoCount && j.Records[static_cast<size_t>(n)].Group == group) ++n;
  n = std::min(n, std::max(j.UndoCount, 1));
  for (int i = 0; i < n; ++i) {
    UndoRecord& slot = j.Records[static_cast<size_t>(i)];
    j.ImageBytes -= std::min(j.ImageBytes, slot.HeldBytes());
    ClearSlot(slot);
  }
  std::rotate(j.Records.begin(), j.Records.begin() + n, j.Records.begin() + held);
  const int from_undo = std::min(n, j.UndoCount);
  j.UndoCount -= from_undo;
  j.RedoCount -= n - from_undo;
  j.Dropped += n;
  return n;
}

// Room for one more record: the array triples while the images stay within the budget and the
// memory is there; otherwise the oldest records go.
bool MakeRoom() {
  UndoJournal& j = Journal();
  if (j.UndoCount < j.Capacity) return true;
  if (j.ImageBytes < j.Budget && platform::InjectedFault(platform::FaultKind::kAllocate) == 0) {
    try {
      j.Records.resize(static_cast<size_t>(j.Capacity) * 3);
      j.Capacity *= 3;
      return true;
    } catch (const std::bad_alloc&) {
    }
  }
  DropOldestRecords();
  return j.UndoCount < j.Capacity;
}

// The record's node by its id, found without making its instance current.
AttachedFileNode* RecordNode(const UndoRecord& record) {
  if (record.Instance < 0 || record.Instance >= kInstanceSlots) return nullptr;
  InstanceRecord* r = GetInstanceTable()[static_cast<size_t>(record.Instance)].get();
  for (AttachedFileNode* node = r ? r->AttachedFiles : nullptr; node; node = node->Next)
    if (!node->Deleted && node->Handle == record.FileId) return node->File ? node : nullptr;
  return nullptr;
}

bool WritesDrawing(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r && r->WriteNode && r->WriteNode->Kind == kKindDwg;
}

// The record's node, with the views of the file listed for the erase and draw of one step; null
// and the reason when the step cannot be taken (a drawing's document is not built yet).
AttachedFileNode* BeginStep(int instance, const UndoRecord& record, const char* drawing_service,
                            int* rc) {
  if (WritesDrawing(instance)) {
    *rc = NotBuiltResult(drawing_service);
    return nullptr;
  }
  AttachedFileNode* node = RecordNode(record);
  if (!node) {
    *rc = kNoFileBlock;
    return nullptr;
  }
  CollectFileViews(instance);
  return node;
}

// The three images as chains of the record's file, ready to be drawn and written.
struct RecordChains {
  ElementChain old_image, new_image, second_image;
  RecordChains(const UndoRecord& record, AttachedFileNode* node) {
    const std::pair<const UndoImage*, ElementChain*> all[] = {
        {&record.OldImage, &old_image}, {&record.NewImage, &new_image},
        {&record.SecondNewImage, &second_image}};
    for (auto [image, chain] : all) {
      ImageToChain(*image, chain);
      for (ElementChain* link = chain; link; link = link->Next) {
        link->File = node->File;
        link->Node = node;
      }
    }
  }
};

int Rewrite(const UndoRecord& record, AttachedFileNode* node, int32_t position,
            const ElementChain& chain, int mode) {
  if (chain.Count < 1 || position < 0) return kNoValidCurrentElement;
  return RewriteElementChain(record.Instance, position, node, &chain, mode, 1);
}

// Every element of the image at its place marked deleted: the undo of an append whose file
// has grown past it since.
int MarkImageDeleted(const UndoRecord& record, AttachedFileNode* node, int32_t position,
                     const UndoImage& image) {
  size_t at = 0;
  for (int n = 0; n < image.Count && at + 2 <= image.Words.size(); ++n) {
    const uint16_t* e = image.Words.data() + at;
    ElementChain one;
    if (LoadElementIntoChain(e, &one) < 0) return kNoValidCurrentElement;
    if (int rc = DeleteElement(record.Instance, position, node->File, &one); rc < 0) return rc;
    position += ElementLength(e);
    at += static_cast<size_t>(ElementLength(e));
  }
  return 0;
}

// Takes back the append of the new image (and of the second, for kind 5): the overwritten bytes
// go back and the file is cut where it ended, when nothing was appended after them; else the
// appended elements are marked deleted and what came after stays.
int UndoAppend(UndoRecord& record, AttachedFileNode* node) {
  FileBlock* f = node->File;
  const bool two = record.Kind == kUndoReplaceByTwo;
  int32_t end = record.NewPosition + static_cast<int32_t>(record.NewImage.Words.size());
  if (two) end = record.SecondNewPosition + static_cast<int32_t>(record.SecondNewImage.Words.size());
  if (f->EndWord != end) {
    int rc = MarkImageDeleted(record, node, record.NewPosition, record.NewImage);
    if (rc == 0 && two)
      rc = MarkImageDeleted(record, node, record.SecondNewPosition, record.SecondNewImage);
    if (rc == 0) record.UndoneAsDelete = 1;
    return rc;
  }
  if (two && record.SecondAppend.Position == record.SecondNewPosition)
    if (int rc = RestoreAppendedBytes(record.Instance, node, record.SecondAppend); rc != 0)
      return rc;
  if (record.NewAppend.Position == record.NewPosition)
    return RestoreAppendedBytes(record.Instance, node, record.NewAppend);
  TruncateFileAtWord(record.Instance, node, record.NewPosition);
  return 0;
}

// Puts the appended image back: in place when its undo only marked it deleted, else at the end
// the append left.
int RedoAppend(UndoRecord& record, AttachedFileNode* node, int32_t position,
               const ElementChain& chain) {
  if (record.UndoneAsDelete) return Rewrite(record, node, position, chain, kRewriteInPlace);
  if (node->File->EndWord != position) return kChainNoEnd;
  return Rewrite(record, node, position, chain, kRewriteAtEnd);
}

int DeleteOld(const UndoRecord& record, AttachedFileNode* node, ElementChain& old_image) {
  int rc = DeleteElement(record.Instance, record.OldPosition, node->File, &old_image);
  return rc < 0 ? rc : 0;
}

void RefreshAfterSteps(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (r && r->CurrentView >= 0 && r->CurrentView < kViewsPerInstance)
    if (ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get())
      v->InvalidateDisplayList();
}

bool UndoOff(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r && r->UndoOff;
}

template <class Keep>
void KeepRecords(Keep keep) {
  UndoJournal& j = Journal();
  int undo = 0, redo = 0;
  size_t to = 0;
  const int held = j.UndoCount + j.RedoCount;
  for (int i = 0; i < held; ++i) {
    UndoRecord& record = j.Records[static_cast<size_t>(i)];
    if (!keep(record)) {
      j.ImageBytes -= std::min(j.ImageBytes, record.HeldBytes());
      ClearSlot(record);
      continue;
    }
    (i < j.UndoCount ? undo : redo)++;
    if (to != static_cast<size_t>(i)) std::swap(j.Records[to], record);
    ++to;
  }
  j.UndoCount = undo;
  j.RedoCount = redo;
}

}  // namespace

size_t UndoRecord::HeldBytes() const {
  return VectorBytes(OldImage.Words) + VectorBytes(NewImage.Words) +
         VectorBytes(SecondNewImage.Words) + NewAppend.Bytes.capacity() +
         SecondAppend.Bytes.capacity();
}

int ImageToChain(const UndoImage& image, ElementChain* chain) {
  if (!chain) return kNoValidCurrentElement;
  chain->Count = 0;
  if (image.Words.empty()) return 0;
  int rc = ReadElementsFromBuffer(image.Words.data(),
                                  static_cast<int32_t>(image.Words.size() * 2), chain);
  chain->Flags = image.Flags;
  return rc;
}

void AllocateUndoJournal(const std::string& capacity_text) {
  UndoJournal& j = Journal();
  if (j.Allocated) return;
  errno = 0;
  long n = std::strtol(capacity_text.c_str(), nullptr, 10);
  if (errno == ERANGE) n = n < 0 ? -1 : kMaxUndoSlots;
  if (n < 0) n = kDefaultUndoSlots;
  if (n > kMaxUndoSlots) n = kMaxUndoSlots;
  j.Records.assign(static_cast<size_t>(n), UndoRecord{});
  j.Capacity = static_cast<int32_t>(n);
  j.Allocated = true;
}

void FreeUndoJournal() {
  const size_t budget = Journal().Budget;
  Journal() = UndoJournal{};
  Journal().Budget = budget;
}

void AddUndoRecord(int instance, AttachedFileNode* node, int32_t old_position,
                   const ElementChain* old_image, int32_t new_position,
                   const ElementChain* new_image, int32_t second_position,
                   const ElementChain* second_image, int kind) {
  UndoJournal& j = Journal();
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->UndoOff || j.Capacity == 0 || !node || kind < 1 || kind > 6) return;
  if (!MakeRoom()) return;
  UndoRecord& slot = j.Records[static_cast<size_t>(j.UndoCount)];
  j.ImageBytes -= std::min(j.ImageBytes, slot.HeldBytes());
  ClearSlot(slot);
  slot.Kind = kind;
  slot.Instance = instance;
  slot.FileId = node->Handle;
  slot.Group = j.GroupOpen ? j.GroupCounter : 0;
  slot.UndoneAsDelete = 0;
  j.RedoCount = 0;
  const bool has_old = kind != kUndoNewElements;
  const bool has_new = kind != kUndoDelete;
  slot.OldPosition = has_old ? old_position : -1;
  slot.NewPosition = has_new ? new_position : -1;
  slot.SecondNewPosition = kind == kUndoReplaceByTwo ? second_position : -1;
  if (has_old) ImageFromChain(old_image, &slot.OldImage);
  if (has_new) ImageFromChain(new_image, &slot.NewImage);
  if (kind == kUndoReplaceByTwo) ImageFromChain(second_image, &slot.SecondNewImage);
  // What the appends overwrote comes from the file layer, which kept it before writing.
  if (kind == kUndoNewElements || kind == kUndoReplace || kind == kUndoReplaceByTwo)
    TakeAppendedBytes(node->File, slot.NewPosition, &slot.NewAppend);
  if (kind == kUndoReplaceByTwo)
    TakeAppendedBytes(node->File, slot.SecondNewPosition, &slot.SecondAppend);
  j.ImageBytes += slot.HeldBytes();
  if (kind == kUndoDrop) ResetElementIndexes(instance);
  ++j.UndoCount;
}

int ApplyUndoRecord(int instance, UndoRecord& record) {
  int rc = 0;
  AttachedFileNode* node = BeginStep(instance, record, "DwgDocument::EraseEntities", &rc);
  if (!node) return rc;
  RecordChains c(record, node);
  switch (record.Kind) {
    case kUndoNewElements:
      EraseElementInViews(&c.new_image);
      rc = UndoAppend(record, node);
      break;
    case kUndoModify:
    case kUndoDrop:
      EraseElementInViews(&c.new_image);
      DrawElementNormal(&c.old_image);
      rc = Rewrite(record, node, record.OldPosition, c.old_image, kRewriteInPlace);
      break;
    case kUndoReplace:
    case kUndoReplaceByTwo:
      EraseElementInViews(&c.new_image);
      if (record.Kind == kUndoReplaceByTwo) EraseElementInViews(&c.second_image);
      DrawElementNormal(&c.old_image);
      rc = Rewrite(record, node, record.OldPosition, c.old_image, kRewriteInPlace);
      if (rc == 0) rc = UndoAppend(record, node);
      break;
    case kUndoDelete:
      DrawElementNormal(&c.old_image);
      rc = Rewrite(record, node, record.OldPosition, c.old_image, kRewriteInPlace);
      break;
    default:
      return kNoValidCurrentElement;
  }
  ResetElementIndexes(instance);
  return rc;
}

int ReapplyUndoRecord(int instance, UndoRecord& record) {
  int rc = 0;
  AttachedFileNode* node = BeginStep(instance, record, "DwgDocument::UnEraseEntities", &rc);
  if (!node) return rc;
  RecordChains c(record, node);
  switch (record.Kind) {
    case kUndoNewElements:
      DrawElementNormal(&c.new_image);
      rc = RedoAppend(record, node, record.NewPosition, c.new_image);
      break;
    case kUndoModify:
    case kUndoDrop:
      EraseElementInViews(&c.old_image);
      DrawElementNormal(&c.new_image);
      rc = Rewrite(record, node, record.NewPosition, c.new_image, kRewriteInPlace);
      break;
    case kUndoReplace:
    case kUndoReplaceByTwo:
      EraseElementInViews(&c.old_image);
      DrawElementNormal(&c.new_image);
      if (record.Kind == kUndoReplaceByTwo) DrawElementNormal(&c.second_image);
      rc = RedoAppend(record, node, record.NewPosition, c.new_image);
      if (rc == 0 && record.Kind == kUndoReplaceByTwo)
        rc = RedoAppend(record, node, record.SecondNewPosition, c.second_image);
      if (rc == 0) rc = DeleteOld(record, node, c.old_image);
      break;
    case kUndoDelete:
      EraseElementInViews(&c.old_image);
      rc = DeleteOld(record, node, c.old_image);
      break;
    default:
      return kNoValidCurrentElement;
  }
  if (rc == 0) record.UndoneAsDelete = 0;
  ResetElementIndexes(instance);
  return rc;
}

void UndoLastChange(int instance) {
  if (UndoOff(instance)) return;
  UndoJournal& j = Journal();
  if (j.UndoCount == 0) {
    HostShowMessage(instance, LoadResourceString(kStrNothingToUndo));
    return;
  }
  for (;;) {
    --j.UndoCount;
    ++j.RedoCount;
    UndoRecord& record = j.Records[static_cast<size_t>(j.UndoCount)];
    const int32_t group = record.Group;
    // A write that failed leaves the record where it was: the counts go back.
    if (ApplyUndoRecord(instance, record) != 0) {
      ++j.UndoCount;
      --j.RedoCount;
      break;
    }
    if (group == 0 || j.UndoCount == 0 ||
        j.Records[static_cast<size_t>(j.UndoCount - 1)].Group != group)
      break;
  }
  RefreshAfterSteps(instance);
  ResetElementIndexes(instance);
}

void RedoLastChange(int instance) {
  if (UndoOff(instance)) return;
  RefreshAfterSteps(instance);
  UndoJournal& j = Journal();
  if (j.RedoCount == 0) {
    HostShowMessage(instance, LoadResourceString(kStrNothingToRedo));
    return;
  }
  for (;;) {
    UndoRecord& record = j.Records[static_cast<size_t>(j.UndoCount)];
    const int32_t group = record.Group;
    if (ReapplyUndoRecord(instance, record) != 0) break;
    ++j.UndoCount;
    --j.RedoCount;
    if (group == 0 || j.RedoCount == 0 ||
        j.Records[static_cast<size_t>(j.UndoCount)].Group != group)
      break;
  }
}

void ClearUndoJournal(int) {
  UndoJournal& j = Journal();
  j.UndoCount = j.RedoCount = j.GroupOpen = j.GroupCounter = 0;
  j.Dropped = 0;
}

int GetUndoCount() { return Journal().Dropped + Journal().UndoCount; }

int UndoBackToCount(int instance, int mark) {
  const UndoJournal& j = Journal();
  const int count = GetUndoCount();
  if (mark == count) return 0;
  if (mark < 0 || mark >= count || mark < j.Dropped) return kUndoBadMark;
  // Each step takes a whole group back, so the journal may end below the mark; it stops once it
  // is there, and when a step could not be taken.
  while (GetUndoCount() > mark) {
    const int before = j.UndoCount;
    UndoLastChange(instance);
    if (j.UndoCount == before) break;
  }
  return 0;
}

void BeginUndoGroup() {
  UndoJournal& j = Journal();
  ++j.GroupCounter;
  j.GroupOpen = 1;
}

void EndUndoGroup() { Journal().GroupOpen = 0; }

void ForgetUndoRecordsOfInstance(int instance) {
  KeepRecords([&](const UndoRecord& r) { return r.Instance != instance; });
}

void ForgetUndoRecordsOfFile(const FileBlock* file) {
  if (!file) return;
  KeepRecords([&](const UndoRecord& r) {
    const AttachedFileNode* node = RecordNode(r);
    return node && node->File != file;
  });
}

const UndoJournal& GetUndoJournal() { return Journal(); }
void SetUndoBudget(size_t bytes) { Journal().Budget = bytes; }

}  // namespace krt
