/*
 * Opens, shares and closes the engine's files, keeping a linked list of FileBlock records in the
 * core state. An open first looks for a block in use under the same name and joins the instance to
 * its Users; otherwise it resets a free block and fills it from memory or disk. Closing takes one
 * instance out of Users, and the block becomes free for reuse when the last one leaves. The
 * current block is shared state: a successful open moves it, while CloseInstanceFiles puts it
 * back.
 */
#include "engine/core/file_block.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/attachments/file_probe.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/result_codes.h"
#include "engine/core/string_table.h"
#include "engine/core/text_util.h"
#include "engine/formats/formats.h"
#include "engine/tools/undo_journal.h"

namespace krt {
namespace {

// The destination must hold kMaxPath bytes; a longer name is cut to kMaxPath - 1 characters and
// still terminated.
void CopyName(char* dest, const char* src) { std::snprintf(dest, kMaxPath, "%s", src); }

// Case is ignored, so "Plan.dgn" and "plan.dgn" count as the same open file.
bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// A leading logical name ("REFS:plan.dgn") expanded through the configuration name list.
std::string Expanded(const char* name) {
  std::string path = name;
  ExpandLogicalName(Engine().dialogs.options.NameList, path);
  return path;
}

bool IsReadOnlyMode(int mode) { return mode == kFileModeReadOnly || mode == kFileModeMapped; }

// A record taken for a new open: the fields of the previous file go, the copy buffer stays.
void ResetRecord(FileBlock* r) {
  r->Owner = r->Handle = r->EndWord = r->Kind = r->ScanLimit = 0;
  r->CloseAfterScan = 0;
  r->Position = r->ScanPosition = r->LastAppended = 0;
  r->ReferenceFile = 0;
  r->Seen = {};
  r->Dwg = nullptr;
  r->Users.reset();
  r->storage.KeepBufferOnly();
  r->KeyTree.reset();
  // CloseInstanceFiles leaves the stream on an unmapped block, so it is released here before the
  // pointer is dropped.
  ReleaseV8Stream(r->V8);
  r->V8 = nullptr;
}

// The first free record, or a new one at the tail; null when no memory.
FileBlock* TakeFreeRecord(int* failure) {
  CoreState& core = Engine().core;
  FileBlock* last = nullptr;
  for (FileBlock* r = core.open_files; r; r = r->Next) {
    if (!r->InUse) return r;
    last = r;
  }
  FileBlock* r = new (std::nothrow) FileBlock{};
  // last is null only when the list is empty, which picks between the two failure codes.
  if (!r) {
    *failure = last ? kOpenNoMemoryForRecord : kOpenNoMemoryForHead;
    return nullptr;
  }
  (last ? last->Next : core.open_files) = r;
  // The new record is linked but not yet in use: until MarkOpen runs, another call here would hand
  // out the same record.
  return r;
}

// The window stays with the record when an unmapped file closes, so a reused record usually has
// one already.
bool EnsureWindow(FileBlock* r) {
  if (!r->Window) r->Window = static_cast<uint8_t*>(AllocateZeroedMemory(kWindowBufferBytes, 1));
  return r->Window != nullptr;
}

// The bit in Users is what makes an instance hold the file. The instance must already be a valid
// slot, which OpenRecord ensures by turning others into 0.
void MarkOpen(FileBlock* r, int instance, const char* name) {
  r->InUse = 1;
  r->Owner = instance;
  r->Users.set(static_cast<size_t>(instance));
  CopyName(r->Name, name);
}

// The spelling that opens the file: the caller's, or the one on disk that differs only in case.
std::string DiskSpelling(const char* name) {
  // An exact match wins over one that differs in case. With neither, the name comes back unchanged
  // and the open that follows reports the failure.
  if (platform::FileExists(name)) return name;
  std::string found = platform::FindPathIgnoringCase(name);
  return found.empty() ? std::string(name) : found;
}

// Common path of the three public opens. A size of 0 means a file on disk; a positive size means
// memory, either the caller's data or, when data is null, a zeroed buffer to be filled. The name
// buffer must hold kMaxPath bytes, since the expanded name is written back into it. After a
// failure out may still point to a record, so callers must go by the return code.
int OpenRecord(int instance, char* name, int mode, int32_t size, int keep, const void* data,
               FileBlock** out) {
  CoreState& core = Engine().core;
  if (out) *out = nullptr;
  if (instance < 0 || instance >= kInstanceSlots) instance = 0;
  if (mode == kFileModeReadOnlyAlias) mode = kFileModeReadOnly;
  if (!name || size < 0) return kOpenFailed;
  // The caller's buffer is rewritten with the expanded name, keeping its spelling.
  CopyName(name, Expanded(name).c_str());

  for (FileBlock* r = core.open_files; r; r = r->Next) {
    if (r->InUse && SameName(r->Name, name)) {
      core.current_block = r;
      if (out) *out = r;
      // A find adds no user and opens no handle, but it does move the current block.
      if (mode == kFileModeFind) return kOpenReused;
      // Only the user is added: the block keeps the Access of its first open, whatever mode is
      // asked for now.
      r->Users.set(static_cast<size_t>(instance));
      EnsureFileHandle(r);
      return kOpenReused;
    }
  }
  if (mode == kFileModeFind) return kOpenFailed;

  int failure = 0;
  FileBlock* r = TakeFreeRecord(&failure);
  if (!r) return failure;
  ResetRecord(r);
  core.current_block = r;
  r->Owner = instance;
  if (out) *out = r;

  if (size != 0) {
    // ResetRecord kept the previous file's copy buffer; it goes before the new data takes its
    // place.
    r->storage.Release();
    if (data) {
      // The lender must keep the data alive while the block is open; CloseInstanceFiles merely
      // forgets it.
      r->storage.Borrow(data, size);
    } else {
      // A window's worth beyond the data keeps a full read at the last element inside.
      size_t bytes = static_cast<size_t>(size) + kWindowBufferBytes;
      auto* copy = static_cast<uint8_t*>(AllocateZeroedMemory(bytes, 1));
      if (!copy) return kOpenNoMemoryForData;
      // The data is the file: nothing to load.
      r->storage.UseMemoryCopy(true);
      r->storage.AdoptBuffer({copy, static_cast<int32_t>(bytes)});
      r->storage.SetCopyLoaded(true);
    }
    MarkOpen(r, instance, name);
    r->Access = kFileModeReadOnly;
    r->Length = size;
    r->Handle = 0;
    return kOpenNew;
  }

  std::string spelling = IsWorkFileName(name) ? std::string(name) : DiskSpelling(name);
  FileTypeInfo info;
  r->Kind = ProbeFileType(instance, spelling.c_str(), &info);
  r->Length = info.byte_size;

  // Work files are kept in a memory copy, so no handle is opened here and a missing disk file is
  // no failure.
  if (IsWorkFileName(name)) {
    MarkOpen(r, instance, name);
    r->Access = kFileModeReadWrite;
    r->storage.UseMemoryCopy(true);
    EnsureWindow(r);
    return kOpenNew;
  }

  FileHandle h = kInvalidHandle;
  // When the probe gives a Kind of 0 or less no open is tried; h stays invalid and the failure
  // branch below frees the record.
  if (r->Kind > 0) {
    h = IsReadOnlyMode(mode) ? OpenInstanceFileForRead(instance, spelling.c_str())
                             : OpenFileForUpdate(spelling.c_str());
  }
  if (h == kInvalidHandle) {
    CopyName(r->Name, "nothere");
    r->InUse = 0;
    r->Kind = 0;
    return kOpenFailed;
  }
  r->Seen = platform::StampOfPath(spelling);
  int32_t length = 0;
  // The length from the open handle replaces the probe's byte_size. If the query fails, the
  // probe's value stays and the open goes on after the message.
  if (QueryFileLength(h, &length) == 0) {
    r->Length = length;
  } else {
    char text[kMaxPath + 64];
    std::snprintf(text, sizeof text, "cannot get file size %s %d\n", spelling.c_str(), h);
    HostShowError(instance, text);
  }
  // This handle served only to prove that the file opens and to measure it. With Handle left at 0,
  // EnsureFileHandle opens another when one is needed.
  CloseFileHandle(h);

  // The block is stored under the spelling found on disk; later opens with the caller's spelling
  // still match because SameName ignores case.
  MarkOpen(r, instance, spelling.c_str());
  r->Handle = 0;
  r->Access = IsReadOnlyMode(mode) ? kFileModeReadOnly : kFileModeReadWrite;
  EnsureWindow(r);
  if (keep == 1 && !Engine().dialogs.options.ConserveMemory) r->storage.UseMemoryCopy();
  // MapFile finds the file through r->Name, so this must follow MarkOpen. If no view can be made,
  // the open still succeeds with a memory copy.
  if (mode == kFileModeMapped) MapFile(r);
  return kOpenNew;
}

}  // namespace

// sizeof counts the terminating zero, so subtracting 1 compares just the prefix characters. A null
// name is not a work file.
bool IsWorkFileName(const char* name) {
  return name && std::strncmp(name, kWorkFilePrefix, sizeof kWorkFilePrefix - 1) == 0;
}

int OpenFileByName(int instance, char* name, int mode, int32_t size, int keep) {
  return OpenRecord(instance, name, mode, size, keep, nullptr, nullptr);
}

int OpenFileAndGetRecord(int instance, char* name, int mode, int32_t size, int keep,
                         FileBlock** record) {
  return OpenRecord(instance, name, mode, size, keep, nullptr, record);
}

int OpenFileOverMemory(int instance, char* name, int mode, int32_t size, int keep,
                       FileBlock** record, const void* data) {
  return OpenRecord(instance, name, mode, size, keep, data, record);
}

int MapFile(FileBlock* r) {
  r->Access = kFileModeReadOnly;
  platform::MappedView view;
  if (!platform::MapFileReadOnly(r->Name, &view)) {
    // Without a view the file is read into a memory copy instead.
    r->storage.UseMemoryCopy();
    return kOpenNoMemoryForData;
  }
  r->storage.Map(view);
  r->Length = static_cast<int32_t>(view.size);
  return 0;
}

// A result of 0 does not promise a handle: memory-only and DWG blocks succeed without one.
int EnsureFileHandle(FileBlock* r) {
  if (!r) {
    HostShowError(CurrentInstanceIndex(), LoadResourceString(kStrNullFileBlock));
    return 1;
  }
  // Access is settled before the handle is opened, because it decides below between opening for
  // read and for update.
  if (r->Kind == kKindTiff || r->Kind == kKindJpeg) r->Access = kFileModeReadOnly;
  if (r->MemoryOnly()) return 0;
  if (r->Kind == kKindDwg) {
    r->Access = kFileModeReadOnly;
    return 0;
  }
  if (r->Handle != 0) return 0;
  r->Handle = r->Access == kFileModeReadOnly ? OpenInstanceFileForRead(r->Owner, r->Name)
                                             : OpenFileForUpdate(r->Name);
  return r->Handle == kInvalidHandle ? 1 : 0;
}

// Having nothing to close counts as success; -1 means that a real close failed.
int CloseFileBlockHandle(FileBlock* r) {
  if (!r || IsWorkFileName(r->Name) || r->Handle == 0 || r->Handle == kInvalidHandle) return 0;
  FileHandle h = r->Handle;
  // Cleared before closing, so that a failed close is not tried again on the same handle.
  r->Handle = 0;
  if (h == kNullDeviceHandle) return 0;
  int result = CloseFileHandle(h);
  // Stream entries answer 0 for a rewind; disk files non-zero when closed.
  bool closed = IsStreamHandle(h) ? result == 0 : result != 0;
  return closed ? 0 : -1;
}

// A name counts only with a mode of 0 or more: mode -1 with "a.dgn" closes all of the instance's
// files except KeepOpen ones, and -2 closes those as well.
void CloseInstanceFiles(int instance, const char* name, int mode) {
  CoreState& core = Engine().core;
  FileBlock* saved = core.current_block;
  bool by_name = mode >= 0 && name && *name;
  for (FileBlock* r = core.open_files; r; r = r->Next) {
    if (!r->InUse || instance < 0 || instance >= kInstanceSlots ||
        !r->Users.test(static_cast<size_t>(instance)))
      continue;
    if (by_name && !SameName(r->Name, Expanded(name).c_str())) continue;
    if (r->KeepOpen && mode != -2) continue;
    core.current_block = r;
    r->Users.reset(static_cast<size_t>(instance));
    if (r->Users.any()) {
      // Another instance still reads this file: it stays open, owned by one of them.
      if (r->Owner == instance) {
        // The lowest remaining slot takes over: with users 1, 3 and 5, closing for 1 makes 3 the
        // owner.
        for (int i = 0; i < kInstanceSlots; ++i)
          if (r->Users.test(static_cast<size_t>(i))) {
            r->Owner = i;
            break;
          }
      }
      continue;
    }
    // This gives up the view, the buffers and the handle at once, so the handle close below finds
    // nothing to do. The record itself stays linked, and the loop can still follow Next.
    if (r->Mapped()) ReleaseOpenFile(r);
    r->InUse = 0;
    // The data belongs to whoever lent it and may go away with its store.
    r->storage.ForgetBorrowed();
    if (CloseFileBlockHandle(r) != 0) {
      char text[kMaxPath + 32];
      std::snprintf(text, sizeof text, "cannot close %s\n", r->Name);
      FatalErrorHook(text, kFatalCannotClose);
    }
  }
  core.current_block = saved;
}

// Unlike CloseFileBlockHandle, this ignores the result of the close and also marks the block free,
// with its copy no longer counted as loaded.
void ReleaseFileHandle(FileBlock* r) {
  if (!r) return;
  if (!IsWorkFileName(r->Name) && r->Handle != 0 && r->Handle != kInvalidHandle &&
      r->Handle != kNullDeviceHandle)
    CloseFileHandle(r->Handle);
  r->Handle = 0;
  r->storage.SetCopyLoaded(false);
  r->EndWord = 0;
  r->InUse = 0;
}

// Frees what the block holds but not the block, which stays in the list for reuse until
// FreeOpenFileList deletes it.
void ReleaseOpenFile(FileBlock* r) {
  if (!r) return;
  ForgetUndoRecordsOfFile(r);
  r->storage.Release();
  FreeMemory(r->Window);
  FreeMemory(r->SecondBuffer);
  r->Window = r->SecondBuffer = nullptr;
  ReleaseFileHandle(r);
  r->InUse = r->Length = r->CloseAfterScan = 0;
  r->Users.reset();
  r->KeyTree.reset();
  ReleaseV8Stream(r->V8);
  r->V8 = nullptr;
}

void CloseScanHandle(FileBlock* r) {
  if (r && r->CloseAfterScan == 1 && !r->MemoryOnly()) CloseFileBlockHandle(r);
}

// The block's own buffer comes first. Otherwise the pointer comes from const bytes with the const
// cast away, so callers must not write through it.
uint8_t* FileBlock::Copy() const {
  if (const CopyBuffer* own = storage.OwnBuffer()) return own->bytes;
  int64_t count = 0;
  return const_cast<uint8_t*>(storage.HeldBytes(&count));
}

// Makes the same choice as Copy, so that pointer and capacity describe the same bytes.
int32_t FileBlock::CopyCapacity() const {
  if (const CopyBuffer* own = storage.OwnBuffer()) return own->capacity;
  int64_t count = 0;
  storage.HeldBytes(&count);
  return static_cast<int32_t>(count);
}

void FreeOpenFileList() {
  CoreState& core = Engine().core;
  for (FileBlock* r = core.open_files; r;) {
    // Next has to be read before the record is deleted.
    FileBlock* next = r->Next;
    ReleaseOpenFile(r);
    delete r;
    r = next;
  }
  // Both pointers would otherwise lead to deleted records.
  core.open_files = nullptr;
  core.current_block = nullptr;
}

FileBlock* GetCurrentFileBlock() { return Engine().core.current_block; }
void SetCurrentFileBlock(FileBlock* r) { Engine().core.current_block = r; }
FileBlock* FirstFileBlock() { return Engine().core.open_files; }

}  // namespace krt
