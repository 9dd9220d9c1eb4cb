/*
 * Finds or creates an instance's redline file, opens it as the file that edits are written to, and
 * closes it again. OpenOrCloseRedlineFile picks the path, FindOrCreateRedlineFile makes sure a
 * usable file is there, and OpenRedlineFile opens it, adds it to the attached files and points
 * WriteNode at it. A new file is built from the master's leading elements, as an empty drawing, or
 * from a seed file, depending on the master's kind. RedlineFileName ties the steps together: it is
 * set once the file is found or created, and an empty name means there is nothing to close.
 */
#include "engine/tools/redline_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/attachments/file_probe.h"
#include "engine/core/attached_files.h"
#include "engine/core/design_header.h"
#include "engine/core/dgn_format.h"
#include "engine/core/directories.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_format.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/core/string_table.h"
#include "engine/core/system_layer.h"
#include "engine/core/text_util.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/tools/content_trust.h"
#include "engine/display/display_services.h"
#include "engine/elements/current_element.h"
#include "engine/formats/dwg_document.h"
#include "engine/tools/redline_gate.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/undo_journal.h"
#include "platform/system/files.h"

namespace krt {
namespace {

constexpr int32_t kCopyBlockBytes = 65536;

bool IsElementFileKind(int kind) {
  return kind == kKindDgn2d || kind == kKindDgn3d || kind == kKindDwg;
}

// A design that came by URL gets its redline file in the temporary directory: it is created
// only when the name is free, so no file or link put there by someone else is written through.
bool CreatesExclusively(const InstanceRecord* r) { return r->SourceUrl[0] != 0; }

// Without an instance record, as when CopyFileBytes calls through CopyBytes, the target is created
// the ordinary way.
FileHandle CreateRedlineTarget(const InstanceRecord* r, const char* path) {
  return r && CreatesExclusively(r) ? CreateExclusiveFile(path) : CreateNewFile(path);
}

// The master's first bytes: its memory copy when it has one, else read from its file.
std::vector<uint8_t> MasterHead(FileBlock* master, int32_t count) {
  // The result may be shorter than count when the master is shorter, and is empty when its file
  // cannot be opened.
  std::vector<uint8_t> head;
  if (master->MemoryMode()) {
    EnsureCopyLoaded(master);
    std::span<const uint16_t> words = master->MemoryWords();
    const size_t n = std::min<size_t>(words.size() * 2, static_cast<size_t>(count));
    const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
    head.assign(bytes, bytes + n);
    return head;
  }
  FileHandle h = OpenFileForRead(master->Name);
  if (h == kInvalidHandle) return head;
  head.resize(static_cast<size_t>(count));
  int32_t n = ReadFileBytes(h, head.data(), count);
  CloseFileHandle(h);
  // A failed read may return a negative count, which is clamped to zero before the vector is cut
  // to what was read.
  head.resize(static_cast<size_t>(std::max(n, 0)));
  return head;
}

// The bytes of the whole elements that lie within the head: never half an element.
int32_t WholeElementBytes(const std::vector<uint8_t>& head) {
  // The second word of an element counts the words after the first two, hence the + 2. In a head
  // of 10 words, a first element with 4 there takes 6 words; a second with 8 would need 10 more,
  // so the walk stops and 12 bytes are returned.
  const int32_t words = static_cast<int32_t>(head.size() / 2);
  auto word = [&](int32_t i) {
    uint16_t w;
    std::memcpy(&w, head.data() + 2 * i, 2);
    return w;
  };
  int32_t at = 0;
  // The bound keeps both leading words inside the head before they are read; the end word stops
  // the walk even when more bytes follow.
  while (at + 2 <= words && word(at) != kEndWord) {
    const int32_t length = word(at + 1) + 2;
    if (at + length > words) break;
    at += length;
  }
  return at * 2;
}

void ShowFailureBox(int instance, const char* caption) {
  std::string reason;
  GetSystemErrorText(0, reason);
  HostMessageBox(instance, caption, reason, kBoxOk | kBoxIconInformation);
}

// When the master is neither a design nor a drawing (a raster shown alone), the redline file's
// header becomes the instance's and the view looks straight down.
void AdoptRedlineHeader(InstanceRecord* r, const char* path, int kind) {
  LoadDesignHeader(r, path, kFileModeReadWrite, 0);
  // The header is already loaded at this point; without a valid current view only the view reset
  // is left out.
  if (r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return;
  ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  if (!v) return;
  v->Rotation = RotationMatrix{};
  // Entry 8 is the z-to-z term of the 3x3 matrix: 0 drops depth for a 2D file, 1 keeps it for the
  // other kinds.
  v->Rotation.m[8] = kind == kKindDgn2d ? 0.0 : 1.0;
  v->StandardViewKind = 1;
}

void RecordRedlinePath(InstanceRecord* r, const std::string& path) {
  // A path longer than the field is cut to fit and still ends with a zero byte.
  std::snprintf(r->RedlineFileName, sizeof r->RedlineFileName, "%s", path.c_str());
}

int CopyBytes(const InstanceRecord* r, const char* source, const char* target, int32_t count) {
  // The source is opened before the target is created, so an unreadable source leaves no empty
  // target behind.
  FileHandle in = OpenFileForRead(source);
  if (in == kInvalidHandle) return kCopySourceUnreadable;
  FileHandle out = CreateRedlineTarget(r, target);
  if (out == kInvalidHandle) {
    CloseFileHandle(in);
    return kCopyTargetFailed;
  }
  std::vector<uint8_t> block(kCopyBlockBytes);
  // A negative count means the whole file. A count of 70000 is copied as one block of 65536 and
  // one of 4464 bytes.
  int64_t left = count < 0 ? INT64_MAX : count;
  bool short_write = false;
  while (left > 0) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(left, kCopyBlockBytes));
    const int32_t got = ReadFileBytes(in, block.data(), want);
    // The end of the source ends the copy without an error, so a source shorter than count still
    // counts as success.
    if (got <= 0) break;
    if (WriteFileBytes(out, block.data(), got) != got) {
      short_write = true;
      break;
    }
    left -= got;
  }
  CloseFileHandle(in);
  // Closing can fail too, so its result is checked like a short write. The partial target is then
  // removed; left in place, it could be taken for an existing file on the next attempt.
  const bool closed = CloseFileHandle(out) == 1;
  if (short_write || !closed) {
    platform::RemoveFile(target);
    return kCopyTargetFailed;
  }
  return 0;
}

}  // namespace

// In the same directory only the extension changes: plan.dgn gets plan.rdl beside it. Otherwise
// the base name is joined to the directory from the options.
std::string DefaultRedlinePath(const UserOptions& options, const std::string& design_path) {
  std::string path;
  if (options.RedlineSameDirectory) {
    path = design_path;
    StripExtension(path);
  } else {
    path = options.RedlinePath;
    AppendBackslash(path);
    path += ExtractBaseName(design_path);
  }
  return path + ".rdl";
}

int CopyFileBytes(const char* source, const char* target, int32_t count) {
  if (!source || !target) return kCopySourceUnreadable;
  return CopyBytes(nullptr, source, target, count);
}

int WriteRedlineFromMaster(int instance, FileBlock* master, const char* path) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!master || !path) return kRedlineWriteFailed;
  // The file has a fixed size and starts zero-filled, so whatever follows the copied elements and
  // the end mark is zero.
  std::vector<uint8_t> file(kRedlineFileBytes, 0);
  const std::vector<uint8_t> head = MasterHead(master, kRedlineHeaderBytes);
  const int32_t whole = WholeElementBytes(head);
  std::copy_n(head.begin(), whole, file.begin());
  // Two 0xFF bytes right after the last whole element form the end word at which readers stop, as
  // WholeElementBytes does.
  file[static_cast<size_t>(whole)] = 0xFF;
  file[static_cast<size_t>(whole) + 1] = 0xFF;
  FileHandle h = CreateRedlineTarget(r, path);
  if (h == kInvalidHandle) {
    ShowFailureBox(instance, path);
    return kRedlineWriteFailed;
  }
  const bool written = WriteFileBytes(h, file.data(), kRedlineFileBytes) == kRedlineFileBytes;
  const bool closed = CloseFileHandle(h) == 1;
  if (!written || !closed) {
    // A file written only in part is removed, because FindOrCreateRedlineFile would otherwise
    // probe it as an existing redline file next time.
    platform::RemoveFile(path);
    return kRedlineWriteFailed;
  }
  return 0;
}

int FindOrCreateRedlineFile(int instance, const UserOptions& options, const char* given,
                            int* kind) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kRedlineNotReady;
  const std::string path =
      given && *given ? std::string(given) : DefaultRedlinePath(options, r->MasterFileName);
  const int master_kind = r->MasterKind;
  // Cleared before anything can fail, so each error return leaves no redline name behind.
  r->RedlineFileName[0] = 0;
  FileTypeInfo info;
  const int probed = ProbeFileType(instance, path.c_str(), &info);
  // A name in the temporary directory that is a link was put there by someone else.
  const bool planted = probed >= 0 && CreatesExclusively(r) && platform::IsSymbolicLink(path);
  if (probed >= 0) {
    if (!IsElementFileKind(probed) || planted) {
      char text[kMaxPath + 32];
      std::snprintf(text, sizeof text, "Redline file Corrupted %s", path.c_str());
      HostShowMessage(instance, text);
      return kRedlineNotReady;
    }
    // The caller may pass null when it does not need the kind.
    if (kind) *kind = probed;
    RecordRedlinePath(r, path);
    if (!IsElementFileKind(master_kind)) AdoptRedlineHeader(r, path.c_str(), probed);
    return 0;
  }

  // Work that may not create the file is told so before the user is asked to create it.
  if (!MayWriteFile(instance, path, "creating")) return kRefusedFromOutside;
  // With asking switched off the answer stays OK and the file is created without a question.
  int answer = kAnswerOk;
  if (options.AskRedline)
    answer = HostMessageBox(instance, "Redline file does not exist", "Create " + path + " ?",
                            kBoxOkCancel | kBoxIconInformation);
  int new_kind = master_kind;
  std::string seed;
  if (master_kind == kKindDwg) {
    seed = GetModuleDirectory() + "redseed.dwg";
  } else if (!IsDgnKind(master_kind)) {
    seed = GetModuleDirectory() + "redseed.dgn";
    FileTypeInfo seed_info;
    // A master that is neither a design nor a drawing has no elements to copy, so the kind comes
    // from the seed file, which must be readable.
    new_kind = ProbeFileType(instance, seed.c_str(), &seed_info);
    if (new_kind < 0) {
      char text[kMaxPath + 64];
      std::snprintf(text, sizeof text, "no seed file %s present\n cannot create redline file",
                    seed.c_str());
      HostShowMessage(instance, text);
      if (options.AskRedline)
        HostMessageBox(instance, "NO REDSEED Seed File", text, kBoxOkCancel);
      return kRedlineNotReady;
    }
  }
  // The answer is acted on only after the seed check, so a missing seed file is reported even when
  // the user has declined.
  if (answer != kAnswerOk) return kRedlineNotReady;

  // The master is opened before its block is fetched from the first attached node, since
  // WriteRedlineFromMaster reads the leading elements through that block.
  OpenFileByName(instance, r->MasterFileName, r->AttachedFiles ? r->AttachedFiles->OpenMode : 0,
                 0, 0);
  FileBlock* master = r->AttachedFiles ? r->AttachedFiles->File : nullptr;
  int rc;
  if (master_kind == kKindDwg) {
    DwgDocument* drawing = MasterDrawing(instance);
    rc = drawing ? drawing->CreateEmptyDrawing(path.c_str()) : -1;
  } else if (IsDgnKind(master_kind)) {
    rc = WriteRedlineFromMaster(instance, master, path.c_str());
  } else {
    // The count of -1 copies the whole seed file.
    rc = CopyBytes(r, seed.c_str(), path.c_str(), -1);
  }
  char text[kMaxPath + 32];
  if (rc == 0) {
    RecordRedlinePath(r, path);
    if (!IsElementFileKind(master_kind)) {
      FileTypeInfo again;
      // The kind is read back from the file just created; anything that does not probe as a 3D
      // design is treated as 2D.
      new_kind = ProbeFileType(instance, path.c_str(), &again) == kKindDgn3d ? kKindDgn3d
                                                                              : kKindDgn2d;
      AdoptRedlineHeader(r, path.c_str(), new_kind);
    }
    if (kind) *kind = new_kind;
    std::snprintf(text, sizeof text, "Redline file %s created", path.c_str());
  } else {
    std::snprintf(text, sizeof text, "Redline file %s FAILED", path.c_str());
  }
  HostShowMessage(instance, text);
  // Every creation error becomes kRedlineNotReady; the details of rc do not reach the caller.
  return rc == 0 ? 0 : kRedlineNotReady;
}

int OpenRedlineFile(int instance, const UserOptions& options, const char* path) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoFileOpen;
  InvalidateFileViews(instance);
  int kind = kKindDgn2d;
  if (const int rc = FindOrCreateRedlineFile(instance, options, path, &kind); rc != 0) {
    // A refusal already named the file and why; no path was recorded to name here.
    if (rc != kRefusedFromOutside)
      HostShowError(instance, LoadResourceString(kStrCannotOpenRedline) + std::string(r->RedlineFileName));
    return kRedlineOpenFailed;
  }
  // A local copy of the name is used from here on, so the messages and the node lookup do not
  // depend on the record's field.
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", r->RedlineFileName);
  int mode = kFileModeReadWrite;
  // Results above kOpenNew are failures. A file that cannot be opened for writing is tried again
  // read-only, and mode remembers which attempt worked for the attached node.
  if (OpenFileByName(instance, name, kFileModeReadWrite, 0, 0) > kOpenNew) {
    // The reason is fetched before the second attempt, so both message boxes tell why opening for
    // read/write failed.
    std::string reason;
    GetSystemErrorText(0, reason);
    mode = kFileModeReadOnly;
    if (OpenFileByName(instance, name, kFileModeReadOnly, 0, 0) > kOpenNew) {
      HostMessageBox(instance, name,
                     std::string("Cannot open redline file ") + name + "\nReason: " + reason,
                     kBoxOk | kBoxIconInformation);
      // The name was recorded when the file was found; clearing it makes a later CloseRedlineFile
      // see that nothing is open.
      r->RedlineFileName[0] = 0;
      return kRedlineOpenFailed;
    }
    HostMessageBox(instance, name,
                   std::string("Cannot open redline file ") + name +
                       "\nfor Read/Write, Opened Read Only instead\nReason: " + reason,
                   kBoxOk | kBoxIconInformation);
  }
  FileBlock* block = GetCurrentFileBlock();
  // Marking the memory copy as not loaded makes the next access load it afresh instead of relying
  // on an earlier one.
  if (block) block->storage.SetCopyLoaded(false);
  AttachedFileNode* node = FindAttachedFileNode(instance, name);
  // A file that already has a node in the attached list is not added a second time; a new node is
  // tied to the block just opened.
  if (!node) {
    node = AddAttachedFileNode(kind, r, name, mode);
    if (!node) return kRedlineOpenFailed;
    node->File = block;
    node->OpenState = 1;
    node->SecondFileLink = 1;
    if (!node->Redline) node->Redline = new RedlineRecord{kind};
  }
  // From here on writes go to the redline file instead of the master, and all levels are switched
  // on.
  r->WriteNode = node;
  r->LevelDisplay.fill(1);
  return 0;
}

// Undo records and current elements that refer to the block are dropped before its handle is
// released. All instances are searched, since another one may have its current element in the same
// block. The block itself is not deleted.
void ReleaseFileBlock(FileBlock* record) {
  if (!record) return;
  ForgetUndoRecordsOfFile(record);
  for (const auto& slot : GetInstanceTable()) {
    if (!slot || !slot->Settings) continue;
    CurrentElement* current = FileCurrentElement(slot.get());
    if (current && current->GetFileBlock() == record) current->Clear();
  }
  ReleaseFileHandle(record);
  record->RecentAppends.clear();
}

int CloseRedlineFile(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kRedlineCloseNoInstance;
  // Without a redline file the write file is the master, which a close must leave open.
  if (!r->RedlineFileName[0]) return kRedlineClosed;
  // Selecting makes the redline file's block the current one, which the next line releases. If
  // that fails, the write node and the recorded name stay unchanged.
  if (SelectRedlineFile(instance) != 0) return kRedlineClosed;
  ReleaseFileBlock(GetCurrentFileBlock());
  // The write node returns to the first attached file, the master, before the redline node is
  // marked deleted. The name is cleared last because that marking still needs it.
  r->WriteNode = r->AttachedFiles;
  MarkAttachedFileDeleted(r, r->RedlineFileName);
  ClearUndoJournal(instance);
  r->RedlineFileName[0] = 0;
  return kRedlineClosed;
}

// Mode 1 opens and every other mode closes, returning 0 whatever the close reports. The view is
// redrawn in both cases, also after a failed open.
int OpenOrCloseRedlineFile(int instance, int mode, const char* path) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoFileOpen;
  int rc = 0;
  if (mode == 1) {
    std::string chosen = path ? path : "";
    // A design from a URL other than a file URL gets a path in the temporary directory, which
    // replaces a path given by the caller.
    if (r->SourceUrl[0] && !r->SourceIsFileUrl) {
      std::string temporary = GetTempDirectory();
      AppendBackslash(temporary);
      chosen = temporary + ExtractBaseName(r->SourceUrl) + ".rdl";
    }
    // An empty path is passed on as null, which makes FindOrCreateRedlineFile fall back to the
    // default path from the options.
    rc = OpenRedlineFile(instance, Engine().dialogs.options,
                         chosen.empty() ? nullptr : chosen.c_str());
  } else {
    CloseRedlineFile(instance);
  }
  RedrawCurrentView(instance);
  return rc;
}

}  // namespace krt
