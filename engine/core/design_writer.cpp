#include "engine/core/design_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/core_state.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/message_ids.h"
#include "engine/core/result_codes.h"
#include "engine/core/string_table.h"
#include "engine/core/system_layer.h"
#include "engine/display/display_services.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/v8_file.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/settings_services.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/undo_journal.h"
#include "platform/system/files.h"

namespace krt {
namespace {

constexpr int kStrCannotCreateTemporary = 46;
constexpr int kStrNotDesignFile = 80;
constexpr int kStrCannotWriteForDelete = 91;
constexpr int kStrCannotWriteDescriptor = 92;
constexpr int kStrCannotWriteToEnd = 93;

constexpr int kMaxElementLength = 768;
constexpr int32_t kCompressBufferBytes = 15360;
constexpr int32_t kCompressRereadWords = 6000;
constexpr int32_t kBlockBytes = 512;
constexpr int kMaxExtraBlocks = 16000;

// Gives the record a copy it owns with room for end bytes: a mapped view or a borrowed entry is
// copied out first, since neither may be written or grown in place.
bool PrepareCopy(FileBlock* r, int64_t end) {
  int64_t capacity = r->CopyCapacity();
  bool foreign = r->Mapped() || r->CopyBorrowed() || !r->Copy();
  if (!foreign && capacity - 8 >= end) return true;
  int64_t wanted = std::max<int64_t>(2 * capacity, kWindowBufferBytes);
  if (wanted - 8 < end) wanted = 2 * end;
  // The record counts its copy in 32 bits: a copy it could not count is refused like a failed
  // allocation.
  auto* grown = wanted <= INT32_MAX
                    ? static_cast<uint8_t*>(AllocateZeroedMemory(static_cast<size_t>(wanted), 1))
                    : nullptr;
  if (!grown) {
    char text[kMaxPath + 64];
    std::snprintf(text, sizeof text, "cannot reallocate %ld bytes for file %s",
                  static_cast<long>(wanted), r->Name);
    return false;
  }
  if (uint8_t* old = r->Copy())
    std::memcpy(grown, old, static_cast<size_t>(std::min<int64_t>(r->Length, wanted)));
  // Readers that went through the mapped or borrowed words now go through the copy.
  r->storage.AdoptBuffer({grown, static_cast<int32_t>(wanted)});
  return true;
}

// What the writer wrote becomes the file's current element, so the member or tool that asked
// for the write goes on with it. Instance 0 has no file of a user's to point into.
void MakeWrittenCurrent(int instance, FileBlock* r, int32_t position, AttachedFileNode* node,
                        bool decode = true) {
  if (instance == 0) return;
  CurrentElement* current = FileCurrentElement(GetInstanceRecord(instance));
  if (!current) return;
  if (decode) {
    current->SetFromFilePosition(r, position, node);
  } else {
    current->BindFilePosition(r, position, node);
  }
}

// The write layer's trust gate, asked once by each entry point before anything changes. Writes
// that stay in memory (work files, DisableWrite) write no file and are not asked about.
bool MayWrite(int instance, const FileBlock* r, const char* action) {
  if (!r || IsWorkFileName(r->Name)) return true;
  const InstanceRecord* owner = GetInstanceRecord(instance);
  if (owner && owner->DisableWrite) return true;
  return MayWriteFile(instance, r->Name, action);
}

bool OpenForWriting(FileBlock* r, const char* caption, const char* text) {
  EnsureFileHandle(r);
  if (r->Handle != kInvalidHandle) return true;
  ShowInformationBox(r->Owner, caption, text);
  return false;
}

bool OpenForWriting(FileBlock* r) { return OpenForWriting(r, "no file handles", "left"); }

// Finds the end word by a scan when the file was never scanned; false when none was found.
bool FindEnd(int instance, FileBlock* r, AttachedFileNode* node) {
  if (r->EndWord != 0) return true;
  if (r->Kind != kKindDgn2d && r->Kind != kKindDgn3d) return false;
  int rc = ScanDesignFile(instance, r, node);
  return rc == 0 && r->EndWord > 0;
}

int32_t ChainWords(const ElementChain* chain) {
  int32_t words = 0;
  const ElementChain* link = chain;
  for (int n = 0; n < chain->Count && link; ++n, link = link->Next)
    if (const uint16_t* e = LinkElement(link)) words += ElementLength(e);
  return words;
}

bool WriteWordsAt(int instance, FileBlock* r, int32_t position, const uint16_t* words, int count) {
  SeekOpenFileOnDisk(r, position * 2);
  int32_t bytes = count * 2;
  return WriteAtCurrentPosition(instance, r, words, bytes) == bytes;
}

// Writes the chain's elements from the position with the end word after the last one; the
// position past the last element, or -1 on a short write.
int32_t WriteChainAtEnd(int instance, FileBlock* r, int32_t position, const ElementChain* chain) {
  std::vector<std::pair<int32_t, const uint16_t*>> placed;
  const int32_t start = position;
  const ElementChain* link = chain;
  for (int n = 0; n < chain->Count && link; ++n, link = link->Next) {
    const uint16_t* e = LinkElement(link);
    if (!e) return -1;
    placed.emplace_back(position, e);
    position += ElementLength(e);
  }
  RememberAppendedBytes(r, start, position - start + 1);
  // The old end word is overwritten last, by the first element: until then the design ends
  // where it did, so a write that fails on the way leaves the design as it was.
  const uint16_t end = kEndWord;
  if (!WriteWordsAt(instance, r, position, &end, 1)) return -1;
  for (size_t i = placed.size(); i-- > 0;) {
    const uint16_t* e = placed[i].second;
    if (!WriteWordsAt(instance, r, placed[i].first, e, ElementLength(e))) return -1;
  }
  return position;
}

// The words of the element at the position as the record holds them now; empty when none.
std::vector<uint16_t> ElementWordsAt(FileBlock* r, int32_t position) {
  if (position < 0 || (r->EndWord > 0 && position >= r->EndWord)) return {};
  int status = 0;
  const uint16_t* e = ReadElementAtWord(position, r, &status);
  if (!e || e[0] == kEndWord) return {};
  return {e, e + std::min(ElementLength(e), kMaxElementLength)};
}

bool EndWordStillOnDisk(FileBlock* r, int64_t size) {
  if (r->EndWord <= 0) return true;
  if (int64_t{r->EndWord} * 2 + 2 > size) return false;
  uint16_t word = 0;
  SetFilePosition(r->Handle, r->EndWord * 2, 0);
  return ReadFileBytes(r->Handle, &word, 2) == 2 && word == kEndWord;
}

// After a write of this process's own: the stamp follows, so only another program's shows.
void StampOwnWrite(FileBlock* r) { r->Seen = platform::StampOfPath(r->Name); }

}  // namespace

int CheckFileUnchanged(int instance, FileBlock* r, AttachedFileNode* node, int32_t position) {
  if (!r || IsWorkFileName(r->Name) || r->MemoryOnly() || !IsDgnKind(r->Kind)) return 0;
  InstanceRecord* inst = GetInstanceRecord(instance);
  if (inst && inst->DisableWrite) return 0;
  const platform::FileStamp now = platform::StampOfPath(r->Name);
  if (now.size < 0) return 0;  // the write itself will fail and say so
  if (r->Seen.size < 0) {
    r->Seen = now;
    return 0;
  }
  EnsureFileHandle(r);
  if (r->Handle == 0 || r->Handle == kInvalidHandle) return 0;
  if (now == r->Seen && EndWordStillOnDisk(r, now.size)) return 0;

  // What the user worked on, before the file is read again.
  const std::vector<uint16_t> before = ElementWordsAt(r, position);
  CloseFileBlockHandle(r);
  r->storage.DropFileContent();
  r->EndWord = 0;
  r->LastAppended = 0;
  r->Length = static_cast<int32_t>(std::min<int64_t>(now.size, INT32_MAX));
  r->Seen = now;
  EnsureFileHandle(r);
  const bool ended = FindEnd(instance, r, node);
  ResetElementIndexes(instance);
  InvalidateFileViews(instance);
  const bool moved = position >= 0 && (before.empty() || ElementWordsAt(r, position) != before);
  if (!ended || moved) {
    char text[kMaxPath + 64];
    std::snprintf(text, sizeof text, "%s was changed by another program; reopen it", r->Name);
    HostShowError(instance, text);
    return kFileChangedElsewhere;
  }
  return 0;
}

int32_t WriteAtCurrentPosition(int instance, FileBlock* r, const void* data, int32_t count) {
  if (!r || !data || count < 0 || r->Position < 0) return 0;
  InstanceRecord* inst = GetInstanceRecord(instance);
  bool disabled = inst && inst->DisableWrite;
  bool work_file = IsWorkFileName(r->Name);
  // Refused before anything changes, so the copy never holds what the disk refused.
  if (!work_file && !disabled && r->Access == kFileModeReadOnly) {
    HostShowMessage(instance, LoadResourceString(kStrFileIsReadOnly));
    return 0;
  }
  if (!work_file && !disabled && !MayWriteFile(instance, r->Name, "writing")) return 0;
  int32_t position = r->Position;
  int64_t end = int64_t{position} + count;
  if (end > INT32_MAX / 4) return 0;
  if (r->MemoryMode()) {
    EnsureCopyLoaded(r);
    if (!PrepareCopy(r, end)) return 0;
    std::memcpy(r->Copy() + position, data, static_cast<size_t>(count));
    r->Position = static_cast<int32_t>(end);
  }
  r->Length = std::max<int32_t>(r->Length, static_cast<int32_t>(end));
  if (work_file) return count;
  InvalidateFileViews(instance);
  if (disabled) return count;
  if (r->Handle == 0 || r->Handle == kInvalidHandle) return 0;
  SetFilePosition(r->Handle, position, 0);
  int32_t written = WriteFileBytes(r->Handle, data, count);
  if (written > 0) StampOwnWrite(r);
  // The copy already holds what the disk refused: it is read again from the disk.
  if (r->MemoryMode() && written != count) r->storage.SetCopyLoaded(false);
  if (!r->MemoryMode() && written > 0) r->Position = position + written;
  return std::max(written, 0);
}

int RewriteElementHead(int instance, int position, FileBlock* r, const ElementChain* chain) {
  const uint16_t* e = chain ? LinkElement(chain) : nullptr;
  if (!r || !e || position < 0) return kNoValidCurrentElement;
  if (!MayWrite(instance, r, "deleting an element of")) return kRewriteNoHandle;
  if (!OpenForWriting(r, "no", "file handles left")) return kRewriteNoHandle;
  if (int rc = CheckFileUnchanged(instance, r, nullptr, position); rc != 0) return rc;
  if (!WriteWordsAt(instance, r, position, e, 4)) {
    HostShowMessage(instance, LoadResourceString(kStrCannotWriteForDelete));
    return kShortWrite;
  }
  return 0;
}

int RewriteElementAt(int instance, FileBlock* r, int position, const uint16_t* element) {
  if (!r || !element || position < 0) return kNoValidCurrentElement;
  if (!MayWrite(instance, r, "rewriting an element of")) return kRewriteNoHandle;
  if (!OpenForWriting(r)) return kRewriteNoHandle;
  if (int rc = CheckFileUnchanged(instance, r, nullptr, position); rc != 0) return rc;
  if (!WriteWordsAt(instance, r, position, element, ElementLength(element))) return kShortWrite;
  return position;
}

void ArmElementAppend() { Engine().core.element_append_armed = true; }

int32_t AppendElement(int instance, AttachedFileNode* node, const uint16_t* element, int undo) {
  CoreState& core = Engine().core;
  if (!core.element_append_armed) return kAppendRefused;
  core.element_append_armed = false;
  FileBlock* r = node ? node->File : nullptr;
  if (!r || !element) return kAppendRefused;
  if (!MayWrite(instance, r, "appending to")) return kAppendRefused;
  if (!OpenForWriting(r)) return kAppendRefused;
  if (CheckFileUnchanged(instance, r, node, -1) != 0) return kAppendNoEnd;
  if (!FindEnd(instance, r, node)) return kAppendNoEnd;
  int32_t position = r->EndWord;
  int words = ElementLength(element);
  RememberAppendedBytes(r, position, words + 1);
  // The end word goes to the file after the element, never into the caller's buffer; it goes
  // first, so that the old end word stands until the element replaces it whole.
  const uint16_t end = kEndWord;
  if (!WriteWordsAt(instance, r, position + words, &end, 1) ||
      !WriteWordsAt(instance, r, position, element, words)) {
    HostShowMessage(instance, LoadResourceString(kStrCannotWriteToEnd));
    return kAppendShortWrite;
  }
  r->EndWord = position + words;
  r->LastAppended = position;
  // Journaled once written: a failed append leaves nothing to undo.
  if (undo == 1) {
    ElementChain added;
    if (LoadElementIntoChain(element, &added) >= 0)
      AddUndoRecord(instance, node, -1, nullptr, position, &added, -1, nullptr, kUndoNewElements);
  }
  MakeWrittenCurrent(instance, r, position, node);
  return position;
}

void RememberAppendedBytes(FileBlock* r, int32_t position, int32_t words) {
  if (!r || position < 0 || words <= 0) return;
  AppendedBytes kept;
  kept.Position = position;
  kept.Words = words;
  kept.OldLength = r->Length;
  const int64_t from = int64_t{position} * 2;
  const int64_t count = std::min<int64_t>(int64_t{words} * 2, r->Length - from);
  if (count > 0) {
    kept.Bytes.resize(static_cast<size_t>(count));
    if (r->MemoryMode()) {
      EnsureCopyLoaded(r);
      const uint8_t* copy = r->Copy();
      if (copy && from + count <= r->CopyCapacity())
        std::memcpy(kept.Bytes.data(), copy + from, static_cast<size_t>(count));
    } else if (r->Handle != 0 && r->Handle != kInvalidHandle) {
      SetFilePosition(r->Handle, static_cast<int32_t>(from), 0);
      ReadFileBytes(r->Handle, kept.Bytes.data(), static_cast<int32_t>(count));
    }
  }
  std::erase_if(r->RecentAppends, [&](const AppendedBytes& a) { return a.Position == position; });
  if (r->RecentAppends.size() >= kRecentAppendsKept) r->RecentAppends.erase(r->RecentAppends.begin());
  r->RecentAppends.push_back(std::move(kept));
}

bool TakeAppendedBytes(FileBlock* r, int32_t position, AppendedBytes* out) {
  if (!r) return false;
  for (auto it = r->RecentAppends.begin(); it != r->RecentAppends.end(); ++it) {
    if (it->Position != position) continue;
    *out = std::move(*it);
    r->RecentAppends.erase(it);
    return true;
  }
  return false;
}

void TruncateFileAtWord(int instance, AttachedFileNode* node, int32_t position) {
  WriteEndWordAt(instance, node, position);
}

int RestoreAppendedBytes(int instance, AttachedFileNode* node, const AppendedBytes& kept) {
  FileBlock* r = node ? node->File : nullptr;
  if (!r || kept.Position < 0) return kNoFileBlock;
  if (!MayWrite(instance, r, "undoing an append to")) return kRewriteNoHandle;
  if (!OpenForWriting(r)) return kRewriteNoHandle;
  // Only the range this process appended is given back, and only while the file still ends
  // right after it: what another program wrote after it is never cut off.
  if (int rc = CheckFileUnchanged(instance, r, node, -1); rc != 0) return rc;
  // The file ends after the append, or where it started when the append failed on the way.
  if (r->EndWord != kept.Position + kept.Words - 1 && r->EndWord != kept.Position)
    return kFileChangedElsewhere;
  const int32_t count = static_cast<int32_t>(kept.Bytes.size());
  SeekOpenFileOnDisk(r, kept.Position * 2);
  if (count > 0 && WriteAtCurrentPosition(instance, r, kept.Bytes.data(), count) != count) {
    HostShowMessage(instance, LoadResourceString(kStrCannotWriteDescriptor));
    return kShortWrite;
  }
  InstanceRecord* inst = GetInstanceRecord(instance);
  const bool on_disk = !IsWorkFileName(r->Name) && !(inst && inst->DisableWrite);
  if (on_disk && TruncateFileHandle(r->Handle, kept.OldLength) != 0) {
    HostShowMessage(instance, LoadResourceString(kStrCannotWriteDescriptor));
    return kShortWrite;
  }
  if (on_disk) StampOwnWrite(r);
  // The memory copy ends where the file now ends; what lay past it is zero again.
  if (r->MemoryMode() && r->OwnsWords() && r->Length > kept.OldLength && r->Copy()) {
    const int64_t upto = std::min<int64_t>(r->Length, r->CopyCapacity());
    if (upto > kept.OldLength)
      std::memset(r->Copy() + kept.OldLength, 0, static_cast<size_t>(upto - kept.OldLength));
  }
  r->Length = kept.OldLength;
  r->EndWord = kept.Position;
  r->LastAppended = 0;
  MakeWrittenCurrent(instance, r, kept.Position, node, false);
  return 0;
}

int WriteEndWordAt(int instance, AttachedFileNode* node, int32_t position) {
  FileBlock* r = node ? node->File : nullptr;
  if (!r || position < 0) return kNoFileBlock;
  if (!MayWrite(instance, r, "cutting")) return kRewriteNoHandle;
  if (!OpenForWriting(r)) return kRewriteNoHandle;
  if (int rc = CheckFileUnchanged(instance, r, node, -1); rc != 0) return rc;
  const uint16_t end = kEndWord;
  if (!WriteWordsAt(instance, r, position, &end, 1)) return kShortWrite;
  r->EndWord = position;
  r->LastAppended = 0;
  MakeWrittenCurrent(instance, r, position, node, false);
  return 0;
}

int RewriteElementChain(int instance, int32_t position, AttachedFileNode* node,
                        const ElementChain* chain, int mode, int no_current) {
  InvalidateFileViews(instance);
  FileBlock* r = node ? node->File : nullptr;
  if (!r) return 0;
  if (!chain) return kNoValidCurrentElement;
  // Drawings are rewritten through their documents, by handle: their entities have no word
  // position.
  if (r->Kind == kKindDwg) {
    if (!MayWrite(instance, r, "rewriting an element of")) return kRewriteNoHandle;
    return node->Dwg ? node->Dwg->WriteEntities(node, const_cast<ElementChain*>(chain), mode == kRewriteWithUndo ? 1 : 0)
                     : kServiceNotBuilt;
  }
  if (position < 0) return kNoValidCurrentElement;
  if (!MayWrite(instance, r, "rewriting an element of")) return kRewriteNoHandle;
  if (!OpenForWriting(r, "no", "file handles left")) return kRewriteNoHandle;
  if (int rc = CheckFileUnchanged(instance, r, node, mode == kRewriteAtEnd ? -1 : position); rc != 0)
    return rc;
  // At the end means at the end the file has now.
  if (mode == kRewriteAtEnd && r->EndWord > 0 && r->EndWord != position) return kChainNoEnd;
  ElementChain old;
  bool journal = false;
  if (mode == kRewriteWithUndo) {
    journal = ReadElementChain(r, position, &old) >= 0;
    // In place, a longer element would overwrite the one after it.
    if (journal && ChainWords(chain) > ChainWords(&old)) {
      HostShowMessage(instance, LoadResourceString(kStrCannotWriteDescriptor));
      return kShortWrite;
    }
  }
  if (mode == kRewriteAtEnd) {
    RememberAppendedBytes(r, position, ChainWords(chain) + 1);
    r->EndWord = position;
  }
  int result = 0;
  int32_t at = position;
  const ElementChain* link = chain;
  for (int n = 0; n < chain->Count && link; ++n, link = link->Next) {
    const uint16_t* e = LinkElement(link);
    if (!e) break;
    // A short write is reported, and the links after it still go out.
    if (!WriteWordsAt(instance, r, at, e, ElementLength(e))) {
      HostShowMessage(instance, LoadResourceString(kStrCannotWriteDescriptor));
      result = kShortWrite;
    }
    at += ElementLength(e);
  }
  if (mode == kRewriteAtEnd) {
    const uint16_t end = kEndWord;
    if (!WriteWordsAt(instance, r, at, &end, 1)) {
      HostShowMessage(instance, LoadResourceString(kStrCannotWriteDescriptor));
      result = kShortWrite;
    }
    r->EndWord = at;
  }
  if (no_current != 1) MakeWrittenCurrent(instance, r, position, node);
  NotifyElementRewritten(instance, r, position);
  if (journal && result == 0)
    AddUndoRecord(instance, node, position, &old, position, chain, -1, nullptr, kUndoModify);
  return result;
}

int EmptyWorkFile(int instance) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%d", kWorkFilePrefix, instance);
  FileBlock* r = nullptr;
  int rc = OpenFileAndGetRecord(instance, name, kFileModeReadWrite, 0, 0, &r);
  if (!r || (rc != kOpenNew && rc != kOpenReused)) return rc != 0 ? rc : kNoFileBlock;
  int64_t end_bytes = int64_t{kWorkFileEndWord} * 2 + 2;
  if (!PrepareCopy(r, end_bytes)) return kNoMemoryForCopy;
  reinterpret_cast<uint16_t*>(r->Copy())[kWorkFileEndWord] = kEndWord;
  r->storage.SetCopyLoaded(true);
  r->Length = std::max<int32_t>(r->Length, static_cast<int32_t>(end_bytes));
  r->EndWord = kWorkFileEndWord;
  r->LastAppended = 0;
  return 0;
}

int CreateWorkFile(int instance) {
  const int rc = EmptyWorkFile(instance);
  if (rc == 0) ClearUndoJournal(instance);
  return rc;
}

int32_t AppendElementChain(int instance, FileBlock* r, const ElementChain* chain) {
  if (!r || !chain || chain->Count < 1) return kNoValidCurrentElement;
  if (!MayWrite(instance, r, "appending to")) return kChainNoHandle;
  if (!OpenForWriting(r)) return kChainNoHandle;
  if (CheckFileUnchanged(instance, r, nullptr, -1) != 0) return kChainNoEnd;
  if (!FindEnd(instance, r, nullptr)) return kChainNoEnd;
  int32_t position = r->EndWord;
  int32_t end = WriteChainAtEnd(instance, r, position, chain);
  if (end < 0) {
    HostShowMessage(instance, LoadResourceString(kStrCannotWriteToEnd));
    return kChainShortWrite;
  }
  r->EndWord = end;
  r->LastAppended = position;
  ExtendElementIndexes(instance);
  return position;
}

int32_t AppendChainToAttachedFile(int instance, AttachedFileNode* node, ElementChain* chain,
                                  int undo) {
  InstanceRecord* inst = GetInstanceRecord(instance);
  if (!inst || !node || !chain) return kNoValidCurrentElement;
  // A V8 design is never written: its document takes the chain and keeps nothing, both kinds
  // alike, so a 3D design's bytes never meet the design-file writer.
  // What it keeps in memory is made current, as a written element of an older-format design is.
  if (node->Kind == kKindV8_2d || node->Kind == kKindV8_3d) {
    if (!node->V8) return 0;
    const int rc = node->V8->AppendChain(chain);
    if (node->V8->KeptAt() >= 0)
      MakeWrittenCurrent(instance, node->File ? node->File : GetCurrentFileBlock(), node->V8->KeptAt(), node);
    return rc;
  }
  // Drawings take their appends through their documents: the entity enters the drawing and
  // its view, and the file is written when the drawing is saved.
  if (node->Kind == kKindDwg || inst->ActiveKind == kKindDwg)
    return node->Dwg ? node->Dwg->AppendEntitiesToView(node, chain) : kServiceNotBuilt;
  InvalidateFileViews(instance);
  FileBlock* r = node->File;
  if (!r) return kChainNoHandle;
  if (!MayWrite(instance, r, "appending to")) return kChainNoHandle;
  // Elements of the other dimension would be misread by every reader of the file.
  const int from = ChainFileKind(*chain);
  if (IsDgnKind(from) && IsDgnKind(r->Kind) && from != r->Kind) return kChainOtherDimension;
  if (!OpenForWriting(r)) return kChainNoHandle;
  if (CheckFileUnchanged(instance, r, node, -1) != 0) return kChainNoEnd;
  if (!FindEnd(instance, r, node)) return kChainNoEnd;
  int32_t position = AppendElementChain(instance, r, chain);
  if (position > 0) {
    MakeWrittenCurrent(instance, r, position, node);
    // Journaled once written: a failed append leaves nothing to undo.
    if (undo == 1)
      AddUndoRecord(instance, node, -1, nullptr, position, chain, -1, nullptr, kUndoNewElements);
  }
  return position;
}

bool ActiveFileKeepsChainsInMemory(int instance) {
  FileBlock* current = GetCurrentFileBlock();
  AttachedFileNode* node = current ? FindAttachedFileNode(instance, current->Name) : nullptr;
  // A drawing keeps what is placed in it in its model until it is saved.
  return node && (node->Kind == kKindV8_2d || node->Kind == kKindV8_3d || node->Kind == kKindDwg);
}

bool AppendedToActiveFile(int instance, ElementChain* chain) {
  const int32_t at = AppendChainToActiveFile(instance, chain, 1);
  return at > 0 || (at == 0 && ActiveFileKeepsChainsInMemory(instance));
}

int32_t AppendChainToActiveFile(int instance, ElementChain* chain, int undo) {
  if (PrepareRedlineWrite(instance) != 0) return 0;
  FileBlock* current = GetCurrentFileBlock();
  AttachedFileNode* node = current ? FindAttachedFileNode(instance, current->Name) : nullptr;
  if (!node) return 0;
  int32_t position = AppendChainToAttachedFile(instance, node, chain, undo);
  // A drawing keeps what it takes in memory (0); one it refuses is told apart from that.
  if (position < 0 && node->Kind == kKindDwg) return position;
  return position > 0 ? position : 0;
}

}  // namespace krt

namespace krt {
namespace {

std::string DirectoryOf(const char* path) {
  std::string p = platform::NormalizeSeparators(path);
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

// A new file beside the original, so the rename that replaces it stays on one volume; created
// exclusively, so no other file of that name is ever taken over.
FileHandle CreateTemporaryBeside(const char* path, std::string* name) {
  std::string directory = DirectoryOf(path);
  for (int n = 0; n < 10000; ++n) {
    std::string candidate = directory + "/krtcmp" + std::to_string(n) + ".tmp";
    FileHandle h = CreateExclusiveFile(candidate.c_str());
    if (h != kInvalidHandle) {
      // The compressed file replaces the original: it keeps the original's permissions.
      platform::CopyPermissions(path, candidate);
      *name = candidate;
      return h;
    }
    if (!platform::FileExists(candidate)) break;  // not a name clash: the directory refuses
  }
  name->clear();
  return kInvalidHandle;
}

struct CompressFiles {
  FileHandle in = kInvalidHandle;
  FileHandle out = kInvalidHandle;
  std::string temporary;
  // False when the copy's close failed: what it held may never have reached the disk.
  bool Close() {
    if (in != kInvalidHandle) CloseFileHandle(in);
    bool closed = out == kInvalidHandle || CloseFileHandle(out) == 1;
    in = out = kInvalidHandle;
    return closed;
  }
  void Discard() {
    Close();
    if (!temporary.empty()) platform::RemoveFile(temporary);
  }
};

// The end word, then padding to the next 512-byte block (a whole block when already on one),
// then the extra blocks; the bytes written, or -1 on a short write.
int64_t WriteTail(FileHandle out, int64_t written, int extra_blocks) {
  uint8_t block[kBlockBytes] = {};
  block[0] = block[1] = 0xFF;
  if (WriteFileBytes(out, block, 2) != 2) return -1;
  written += 2;
  int32_t pad = static_cast<int32_t>(kBlockBytes - written % kBlockBytes);
  // The pad starts with another end word, so a reader that overshoots still stops.
  if (WriteFileBytes(out, block, pad) != pad) return -1;
  written += pad;
  if (extra_blocks > 0 && extra_blocks < kMaxExtraBlocks) {
    for (int n = 0; n < extra_blocks; ++n) {
      if (WriteFileBytes(out, block, kBlockBytes) != kBlockBytes) return -1;
      written += kBlockBytes;
    }
  }
  return written;
}

bool IsDesignHeader(const uint16_t* w, int32_t words) {
  return words >= 2 && (w[0] >> 8) == 9 && w[1] == 766;
}

}  // namespace

int CompressFileInPlace(const char* path, int extra_blocks, int32_t* old_size, int32_t* new_size,
                        int32_t* deleted) {
  int32_t ignored_old, ignored_new, ignored_deleted;
  if (!old_size) old_size = &ignored_old;
  if (!new_size) new_size = &ignored_new;
  if (!deleted) deleted = &ignored_deleted;
  *old_size = *new_size = *deleted = 0;
  if (!path || !*path) return kCompressCannotOpen;

  CompressFiles files;
  files.in = OpenFileForRead(path);
  if (files.in == kInvalidHandle) return kCompressCannotOpen;
  int32_t length = 0;
  if (QueryFileLength(files.in, &length) != 0) {
    files.Close();
    return kCompressCannotOpen;
  }
  *old_size = length;

  std::vector<uint8_t>& buffer = Engine().core.compress_buffer;
  try {
    buffer.resize(kCompressBufferBytes);
  } catch (const std::bad_alloc&) {
    files.Close();
    return kCompressNoBuffer;
  }
  auto* w = reinterpret_cast<uint16_t*>(buffer.data());
  auto read_window = [&](int32_t base) {
    SetFilePosition(files.in, base * 2, 0);
    int32_t n = ReadFileBytes(files.in, buffer.data(), kCompressBufferBytes);
    return n > 0 ? n / 2 : 0;
  };
  int32_t loaded = read_window(0);
  if (!IsDesignHeader(w, loaded)) {
    HostShowError(CurrentInstanceIndex(), LoadResourceString(kStrNotDesignFile));
    files.Close();
    return kCompressNotDesign;
  }

  files.out = CreateTemporaryBeside(path, &files.temporary);
  if (files.out == kInvalidHandle) {
    HostShowError(CurrentInstanceIndex(), LoadResourceString(kStrCannotCreateTemporary));
    files.temporary.clear();
    files.Close();
    return kCompressTemporaryFailed;
  }

  int64_t written = 0;
  const int64_t file_words = length / 2;
  int32_t base = 0, at = 0;
  while (true) {
    // Re-reading from the element keeps every element that starts in the window wholly inside
    // it; a deleted complex element may skip past the window, and the window follows it.
    if (at > kCompressRereadWords) {
      base += at;
      at = 0;
      loaded = read_window(base);
    }
    // A file that ends without its end word is damaged: what it lost cannot be told from the
    // rest, so it is left as it is.
    if (at + 1 >= loaded) {
      if (at < loaded && w[at] == kEndWord) break;
      files.Discard();
      return kCompressBadElement;
    }
    if (w[at] == kEndWord) break;
    int32_t words = w[at + 1] + 2;
    if (w[at] & 0x8000) {
      // A deleted cell spans its components, far beyond one element's limit; one that runs
      // past the file's end is damage, not an end.
      if (base + int64_t{at} + words > file_words) {
        files.Discard();
        return kCompressBadElement;
      }
      ++*deleted;
      at += words;
      continue;
    }
    if (words > kMaxElementLength || at + words > loaded) {
      files.Discard();
      return kCompressBadElement;
    }
    int32_t bytes = words * 2;
    int32_t put = WriteFileBytes(files.out, w + at, bytes);
    written += std::max(put, 0);
    if (written > length || put != bytes) {
      files.Discard();
      return written > length ? kCompressGrew : kCompressShortWrite;
    }
    at += words;
  }

  written = WriteTail(files.out, written, extra_blocks);
  if (written < 0) {
    files.Discard();
    return kCompressShortWrite;
  }
  if (*deleted == 0) {
    files.Discard();
    *new_size = length;
    return 0;
  }
  *new_size = static_cast<int32_t>(written);
  if (!files.Close()) {
    files.Discard();
    return kCompressShortWrite;
  }
  // The temporary replaces the original in one step; until then the original stays whole.
  if (!platform::RenameFile(files.temporary, path)) {
    char text[2 * kMaxPath + 32];
    std::snprintf(text, sizeof text, "rename of %s to %s failed", files.temporary.c_str(), path);
    HostShowError(CurrentInstanceIndex(), text);
    platform::RemoveFile(files.temporary);
    return kCompressRenameFailed;
  }
  return 0;
}

namespace {

// Drops the deleted elements of the memory copy only; the disk is left alone.
int CompressMemoryCopy(int instance, const char* name, int32_t* old_size, int32_t* new_size,
                       int32_t* deleted) {
  AttachedFileNode* node = FindAttachedFileNode(instance, name);
  FileBlock* r = node ? node->File : nullptr;
  if (!r || !r->MemoryMode()) return kCompressCannotOpen;
  if (!FindEnd(instance, r, node)) return kCompressBadElement;
  if (!PrepareCopy(r, r->Length)) return kCompressNoBuffer;
  auto* w = reinterpret_cast<uint16_t*>(r->Copy());
  int32_t words = r->Length / 2;
  if (!IsDesignHeader(w, words)) {
    HostShowError(instance, LoadResourceString(kStrNotDesignFile));
    return kCompressNotDesign;
  }
  *old_size = r->Length;
  *deleted = 0;
  // A first walk only checks, so that a damaged copy is left whole.
  int32_t from = 0;
  while (true) {
    if (from >= words) return kCompressBadElement;
    if (w[from] == kEndWord) break;
    if (from + 1 >= words) return kCompressBadElement;
    int32_t length = w[from + 1] + 2;
    if (from + length > words) return kCompressBadElement;
    if (!(w[from] & 0x8000) && length > kMaxElementLength) return kCompressBadElement;
    from += length;
  }
  int32_t to = 0;
  from = 0;
  while (w[from] != kEndWord) {
    int32_t length = w[from + 1] + 2;
    if (w[from] & 0x8000) {
      ++*deleted;
      from += length;
      continue;
    }
    std::memmove(w + to, w + from, static_cast<size_t>(length) * 2);
    from += length;
    to += length;
  }
  if (*deleted == 0) {
    *new_size = *old_size;
    return 0;
  }
  w[to] = kEndWord;
  r->EndWord = to;
  r->LastAppended = 0;
  *new_size = (to + 1) * 2;
  ResetElementIndexes(instance);
  InvalidateFileViews(instance);
  return 0;
}

}  // namespace

int CompressDesign(int instance) {
  InstanceRecord* inst = GetInstanceRecord(instance);
  char name[kMaxPath];
  if (int rc = GetWriteFileName(instance, name, sizeof name); rc != 0) {
    // A design opened read-only is refused as every other write to it is.
    if (inst && inst->WriteNode && inst->WriteNode->OpenMode == kFileModeReadOnly)
      HostShowMessage(instance, LoadResourceString(kStrFileIsReadOnly));
    return rc;
  }
  int32_t old_size = 0, new_size = 0, deleted = 0;
  int rc;
  if (inst->DisableWrite) {
    rc = CompressMemoryCopy(instance, name, &old_size, &new_size, &deleted);
  } else {
    if (!MayWriteFile(instance, name, "compressing")) {
      inst->LastError = kCompressCannotOpen;
      return kCompressCannotOpen;
    }
    AttachedFileNode* node = FindAttachedFileNode(instance, name);
    if (node && node->File && node->File->Access == kFileModeReadOnly) {
      HostShowMessage(instance, LoadResourceString(kStrFileIsReadOnly));
      return kDesignReadOnly;
    }
    ReleaseNamedFile(instance, name);
    rc = CompressFileInPlace(name, 0, &old_size, &new_size, &deleted);
    // The record outlives the file it was opened on: its length is the new file's.
    if (node = FindAttachedFileNode(instance, name); node && node->File) {
      int64_t size = platform::FileSizeOfPath(node->File->Name);
      if (size >= 0 && size <= INT32_MAX) node->File->Length = static_cast<int32_t>(size);
    }
    OpenAndScanAttachedFiles(instance);
  }
  // The journal names element positions: they moved only when elements went. A failed
  // compress changed nothing, and its journal still holds.
  if (rc == 0 && deleted > 0) ClearUndoJournal(instance);
  char text[128];
  if (rc != 0) {
    inst->LastError = rc;
    std::snprintf(text, sizeof text, "Compress Failed, Reason %d", rc);
    HostShowError(instance, text);
    return rc;
  }
  std::snprintf(text, sizeof text, "%ld deleted elements removed %ld bytes recovered",
                static_cast<long>(deleted), static_cast<long>(old_size - new_size));
  HostShowMessage(instance, text);
  return 0;
}

}  // namespace krt
