/*
 * Keeps each instance's linked list of attached files: adds nodes, finds them by name, live index
 * or handle, opens and scans their files, and keeps the element indexes in step with writes.
 * Detaching only flags a node Deleted; it stays linked with its objects until AddAttachedFileNode
 * takes it again or FreeAttachedFileNodes empties the list, so lookups must skip flagged nodes.
 * The index the host passes counts live nodes only, while Number counts every node, and the two
 * part ways once a node before the one in question is deleted.
 */
#include "engine/core/attached_files.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/reference_attachment.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/result_codes.h"
#include "engine/core/text_util.h"
#include "engine/display/display_services.h"
#include "engine/elements/element_index.h"
#include "engine/formats/format_documents.h"
#include "engine/tools/tool_services.h"

namespace krt {
namespace {

// ScanStatus while a fence pass walks the file: the indexes are rebuilt after it.
constexpr int kFencePassStatus = 88;

// Expansion comes before lower-casing so that the expanded text is lower-cased too. Adding and
// deleting both pass names through here, which is why MarkAttachedFileDeleted can compare exactly.
std::string ExpandedLowerName(const char* name) {
  std::string path = name ? name : "";
  ExpandLogicalName(Engine().dialogs.options.NameList, path);
  MakeLowerCase(path);
  return path;
}

int32_t NextNodeHandle() {
  // The counter belongs to the engine, not to an instance. It restarts at 1 instead of stepping to
  // INT32_MAX, so the addition cannot overflow.
  int32_t& last = Engine().core.last_attached_file_handle;
  last = last >= INT32_MAX - 1 ? 1 : last + 1;
  return last;
}

// Leaves the node's pointers dangling, so a caller must overwrite or delete the node straight
// away. File is not freed here: the node only points to its block.
void FreeNodeObjects(AttachedFileNode* node) {
  delete node->Reference;
  delete node->Raster;
  delete node->Redline;
  FreePluginRasterFile(node->PluginFile);
  FreeDwgDocument(node->Dwg);
  FreeV8File(node->V8);
  FreeLineStyleManager(node->LineStyles);
  delete node->PositionIndex;
}

// A node taken for a file, new or reused, starts from nothing but its place in the list.
void ClearNode(AttachedFileNode* node) {
  // Assigning a fresh node also wipes Next, so the link is saved first; otherwise the rest of the
  // list would be lost.
  AttachedFileNode* next = node->Next;
  FreeNodeObjects(node);
  *node = AttachedFileNode{};
  node->Next = next;
}

// Running out of memory gives null instead of an exception, and AddAttachedFileNode passes that
// null on.
AttachedFileNode* NewNode() {
  auto* node = new (std::nothrow) AttachedFileNode{};
  return node;
}

InstanceRecord* OpenRecord(int instance) { return GetInstanceRecord(instance); }

AttachedFileNode* NthLiveNode(InstanceRecord* r, int n) {
  // The countdown moves on live nodes only: with a master, a deleted reference and a raster in the
  // list, n = 1 gives the raster.
  if (n < 0) return nullptr;
  for (AttachedFileNode* node = r->AttachedFiles; node; node = node->Next) {
    if (node->Deleted) continue;
    if (n-- == 0) return node;
  }
  return nullptr;
}

// The n-th live node, or the code saying why there is none.
int LookUp(int instance, int n, AttachedFileNode** out) {
  *out = nullptr;
  InstanceRecord* r = OpenRecord(instance);
  if (!r) return kNoInstance;
  *out = NthLiveNode(r, n);
  return *out ? 0 : kNoSuchAttachedFile;
}

// The raster of the n-th live node, or the code saying why there is none.
int LookUpRaster(int instance, int n, RasterAttachment** out) {
  AttachedFileNode* node = nullptr;
  int result = LookUp(instance, n, &node);
  *out = node ? node->Raster : nullptr;
  if (result != 0) return result;
  return *out ? 0 : kNoRasterAttachment;
}

void OpenAndScan(int instance, InstanceRecord* r, AttachedFileNode* node) {
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", node->Name);
  // A result above kOpenNew counts as a failed open: the node keeps its File and its reference is
  // not marked Loaded.
  if (OpenFileByName(instance, name, node->OpenMode, 0, 1) > kOpenNew) return;
  // The opened block is picked up as the current one, so opening changes the current block;
  // WalkAndOpen puts the caller's back.
  FileBlock* record = GetCurrentFileBlock();
  if (!record) return;
  r->LastError = ScanDesignFile(instance, record, node);
  node->File = record;
  record->ScanLimit = record->EndWord;
  // Locates and searches visit a reference only once its file is open and scanned.
  if (node->Reference) node->Reference->Loaded = 1;
}

// Opens and scans the nodes in list order. Rasters are passed over, and the predicate is asked
// only about references, so a node without one, such as a plain master, is opened whatever the
// predicate says.
template <typename Wanted>
void WalkAndOpen(int instance, Wanted wanted) {
  InstanceRecord* r = OpenRecord(instance);
  if (!r) return;
  FileBlock* kept = GetCurrentFileBlock();
  int number = 0;
  for (AttachedFileNode* node = r->AttachedFiles; node; node = node->Next) {
    // Numbered before the skips, so deleted nodes and rasters take a number as well.
    node->Number = number++;
    if (node->Deleted || node->Raster) continue;
    if (node->Reference && !wanted(*node->Reference)) continue;
    OpenAndScan(instance, r, node);
  }
  SetCurrentFileBlock(kept);
}

void Renumber(InstanceRecord* r) {
  int number = 0;
  for (AttachedFileNode* node = r->AttachedFiles; node; node = node->Next) node->Number = number++;
}

// The instance outside a fence pass, renumbered; null when the upkeep must wait.
InstanceRecord* ForIndexUpkeep(int instance) {
  InstanceRecord* r = OpenRecord(instance);
  if (!r || r->ScanStatus == kFencePassStatus) return nullptr;
  Renumber(r);
  return r;
}

}  // namespace

// Only records the file; nothing is opened here. A new node and a reused one both end up last, so
// the list stays in order of attachment: with master, deleted A and B, adding C reuses A's node
// and leaves master, B, C.
AttachedFileNode* AddAttachedFileNode(int kind, InstanceRecord* record, const char* name,
                                      int open_mode) {
  if (!record) return nullptr;
  AttachedFileNode* node = nullptr;
  if (!record->AttachedFiles) {
    node = NewNode();
    if (!node) return nullptr;
    record->AttachedFiles = record->WriteNode = record->ActiveNode = node;
  } else {
    // The head is the master and is never reused.
    AttachedFileNode* before_reused = nullptr;
    AttachedFileNode* tail = record->AttachedFiles;
    // Stops at the last node and remembers the one before the first deleted node, because
    // unlinking from a singly linked list needs the predecessor.
    for (; tail->Next; tail = tail->Next) {
      if (!before_reused && tail->Next->Deleted) before_reused = tail;
    }
    if (before_reused) {
      node = before_reused->Next;
      // A node already at the tail must stay put: the relinking would first set
      // before_reused->Next to null and then link the node to itself, dropping it from the list.
      if (node != tail) {
        before_reused->Next = node->Next;
        tail->Next = node;
        node->Next = nullptr;
      }
      // The instance must not keep drawing through the attachment about to be freed.
      if (node->Reference && record->ReferenceTransform == node->Reference)
        record->ReferenceTransform = nullptr;
      ClearNode(node);
    } else {
      node = NewNode();
      if (!node) return nullptr;
      tail->Next = node;
    }
  }
  // Filled in after ClearNode, which resets these fields.
  node->OpenMode = open_mode;
  std::snprintf(node->Name, sizeof node->Name, "%s", ExpandedLowerName(name).c_str());
  node->Kind = kind;
  // A reused node gets a new handle too, so one the host kept from its former file no longer finds
  // it.
  node->Handle = NextNodeHandle();
  return node;
}

void FreeAttachedFileNodes(InstanceRecord* record) {
  if (!record) return;
  for (AttachedFileNode* node = record->AttachedFiles; node;) {
    AttachedFileNode* next = node->Next;
    FreeNodeObjects(node);
    delete node;
    node = next;
  }
  // These point into the nodes just freed, so they are reset together with the list.
  record->AttachedFiles = record->WriteNode = record->ActiveNode = nullptr;
  record->ReferenceTransform = nullptr;
}

AttachedFileNode* FindAttachedFileNode(int instance, const char* name) {
  InstanceRecord* r = OpenRecord(instance);
  if (!r || !name) return nullptr;
  for (AttachedFileNode* node = r->AttachedFiles; node; node = node->Next)
    if (!node->Deleted && strcasecmp(node->Name, name) == 0) return node;
  return nullptr;
}

AttachedFileNode* FindPackagedFileNode(int instance, const char* name, const char* package_name) {
  InstanceRecord* r = OpenRecord(instance);
  if (!r || !name) return nullptr;
  for (AttachedFileNode* node = r->AttachedFiles; node; node = node->Next) {
    if (node->Deleted || !node->Reference || strcasecmp(node->Name, name) != 0) continue;
    // The same file name in another package is another attachment, so the search goes on.
    if (package_name && std::strcmp(node->Reference->PackageName, package_name) != 0) continue;
    return node;
  }
  return nullptr;
}

// Frees nothing: the node's File, Reference and other objects stay valid until the node is reused
// or the list is freed.
void MarkAttachedFileDeleted(InstanceRecord* record, const char* name) {
  if (!record || !name) return;
  std::string wanted = ExpandedLowerName(name);
  // A node deleted before keeps its name: the live one of that name is meant.
  for (AttachedFileNode* node = record->AttachedFiles; node; node = node->Next) {
    if (!node->Deleted && wanted == node->Name) {
      node->Deleted = 1;
      // Instances must not draw from the definitions of a file that is no longer attached.
      if (node->File && record->Settings && record->Settings->SharedCells)
        record->Settings->SharedCells->InvalidateFile(node->File);
      return;
    }
  }
}

void OpenAndScanAttachedFiles(int instance) {
  WalkAndOpen(instance, [](const ReferenceAttachment& ref) { return ref.Found != 0; });
}

void OpenAttachedFilesForSearch(int instance) {
  // OpenAndScan sets Loaded, so a reference an earlier pass has opened is included.
  WalkAndOpen(instance, [](const ReferenceAttachment& ref) { return ref.Loaded != 0; });
}

int GetAttachedFileCount(int instance) {
  InstanceRecord* r = OpenRecord(instance);
  if (!r) return kNoInstance;
  int count = 0;
  for (AttachedFileNode* node = r->AttachedFiles; node; node = node->Next)
    if (!node->Deleted) ++count;
  return count;
}

int GetNthAttachedFile(int instance, int n, AttachedFileNode** node) {
  AttachedFileNode* found = nullptr;
  int result = LookUp(instance, n, &found);
  // Null after a failed lookup, so the caller's pointer never keeps an old node.
  if (node) *node = found;
  return result;
}

int GetAttachedFileIndex(int instance, const AttachedFileNode* wanted) {
  InstanceRecord* r = OpenRecord(instance);
  if (!r) return kNoInstance;
  int index = 0;
  for (AttachedFileNode* node = r->AttachedFiles; node; node = node->Next) {
    if (node->Deleted) continue;
    if (node == wanted) return index;
    ++index;
  }
  return kNoSuchAttachedFile;
}

// Before the file is open there is no block to ask, so writable and last_processed both come out
// as 0. A name longer than the buffer is cut and still terminated.
int GetAttachedFileInfo(int instance, int n, char* name, int name_size, int* writable,
                        int32_t* last_processed) {
  AttachedFileNode* node = nullptr;
  int result = LookUp(instance, n, &node);
  if (result != 0) return result;
  if (name && name_size > 0) std::snprintf(name, static_cast<size_t>(name_size), "%s", node->Name);
  if (writable) *writable = node->File && node->File->Access == kFileModeReadWrite ? 1 : 0;
  if (last_processed) *last_processed = node->File ? node->File->ScanPosition : 0;
  return node->Handle;
}

AttachedFileNode* AttachedFileFromHandle(int instance, int handle) {
  InstanceRecord* r = OpenRecord(instance);
  // Handles are given out from 1 up, so zero and negative values are turned away without a walk.
  if (!r || handle <= 0) return nullptr;
  for (AttachedFileNode* node = r->AttachedFiles; node; node = node->Next)
    if (!node->Deleted && node->Handle == handle) return node;
  return nullptr;
}

int SetAttachedImageNumber(int instance, int n, int value) {
  RasterAttachment* raster = nullptr;
  int result = LookUpRaster(instance, n, &raster);
  if (result != 0) return result;
  raster->ImageNumber = value;
  return 0;
}

int GetAttachedImageNumber(int instance, int n) {
  RasterAttachment* raster = nullptr;
  int result = LookUpRaster(instance, n, &raster);
  // Reads CurrentImage, not the ImageNumber that SetAttachedImageNumber stores, so setting a
  // number does not by itself change what is returned here.
  return result != 0 ? result : raster->CurrentImage;
}

int GetAttachedImageCount(int instance, int n) {
  RasterAttachment* raster = nullptr;
  int result = LookUpRaster(instance, n, &raster);
  return result != 0 ? result : raster->ImageCount;
}

int SetAttachedUpdateSequence(int instance, int n, int value) {
  AttachedFileNode* node = nullptr;
  int result = LookUp(instance, n, &node);
  if (result != 0) return result;
  node->UpdateSequence = value;
  // The record cannot be null here, since LookUp has just found the node through it.
  GetInstanceRecord(instance)->UpdateSequenceChanged = 1;
  return 0;
}

int GetAttachedUpdateSequence(int instance, int n) {
  AttachedFileNode* node = nullptr;
  int result = LookUp(instance, n, &node);
  return result != 0 ? result : node->UpdateSequence;
}

void NotifyElementRewritten(int instance, const FileBlock* record, int position) {
  InstanceRecord* r = ForIndexUpkeep(instance);
  if (!r) return;
  // The walk does not stop at the first match, because several nodes may show the same file, each
  // with its own index.
  for (AttachedFileNode* node = r->AttachedFiles; node; node = node->Next)
    if (!node->Deleted && node->PositionIndex && node->File == record)
      node->PositionIndex->UpdateEntry(position);
}

void ResetElementIndexes(int instance) {
  InstanceRecord* r = ForIndexUpkeep(instance);
  if (!r) return;
  for (AttachedFileNode* node = r->AttachedFiles; node; node = node->Next)
    if (!node->Deleted && node->PositionIndex) node->PositionIndex->Reset();
}

void ExtendElementIndexes(int instance) {
  InstanceRecord* r = ForIndexUpkeep(instance);
  if (!r) return;
  for (AttachedFileNode* node = r->AttachedFiles; node; node = node->Next)
    if (!node->Deleted && node->PositionIndex) node->PositionIndex->Build();
}

}  // namespace krt
