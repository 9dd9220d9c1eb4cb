// Attaching references: by name, from a text of keys, and the look-ups by number and name.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/attachments/attached_file_lookup.h"
#include "engine/attachments/file_probe.h"
#include "engine/attachments/reference_attach.h"
#include "engine/attachments/fitted_names.h"
#include "engine/core/attached_files.h"
#include "engine/core/cell_placement.h"
#include "engine/core/design_writer.h"
#include "engine/core/directories.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/stream_store.h"
#include "engine/core/string_table.h"
#include "engine/core/text_util.h"
#include "engine/core/url_download.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/format_documents.h"
#include "engine/formats/v8_file.h"
#include "engine/geometry/element_words.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/reference_transform.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/redline_gate.h"
#include "platform/system/temp_files.h"

namespace krt {
namespace {

// Items beyond the 24th are dropped, and each item is cut to 259 characters before its blanks are
// trimmed.
constexpr int kTextItems = 24;
constexpr size_t kTextItemChars = 259;
constexpr int kHeaderLevelMaskWord = 24;
constexpr uint16_t kAllLevels[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
// Levels run from 1 to 63 in the loops that use this as their bound; entry 0 is no level taken
// from a mask.
constexpr int kDesignLevels = 64;

// Cuts the text to the smaller of the limit and the field size less one, so the field is always
// terminated.
void Copy(char* field, size_t size, const std::string& text, size_t limit) {
  std::snprintf(field, size, "%.*s", static_cast<int>(std::min(limit, size - 1)), text.c_str());
}

// Replaces the display flags of levels 1 to 63 only. Entry 0 and the levels above 63 keep what
// they had.
void ApplyLevelWords(ReferenceAttachment* a, const uint16_t words[4]) {
  uint8_t flags[kLevelFlagCount];
  ExpandLevelMask(words, flags);
  for (int level = 1; level < kDesignLevels; ++level) a->LevelDisplay[static_cast<size_t>(level)] = flags[level];
}

// Compares without regard to case and skips deleted nodes and nodes that hold no reference, so a
// raster of the same name does not count as a duplicate.
AttachedFileNode* FindReferenceNode(InstanceRecord* r, const std::string& name) {
  for (AttachedFileNode* n = r->AttachedFiles; n; n = n->Next)
    if (!n->Deleted && n->Reference && strcasecmp(n->Name, name.c_str()) == 0) return n;
  return nullptr;
}

// Step 6: the reference file's own level display mask, from the four words at word 24 of its
// header; false when the file does not open read-only.
bool ReadOwnLevelMask(int instance, const char* path, uint16_t mask[4]) {
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", path);
  // Opening the reference can change the current file block, so the caller's block is kept and put
  // back whether or not the mask is read.
  FileBlock* kept = GetCurrentFileBlock();
  FileBlock* file = nullptr;
  const int opened = OpenFileAndGetRecord(instance, name, kFileModeReadOnly, 0, 0, &file);
  bool read = false;
  if (opened <= kOpenNew && file) {
    int status = 0;
    const uint16_t* header = ReadElementAtWord(0, file, &status);
    // The mask takes words 24 to 27, so a header element shorter than 28 words has none to give.
    if (header && ElementLength(header) >= kHeaderLevelMaskWord + 4) {
      std::copy(header + kHeaderLevelMaskWord, header + kHeaderLevelMaskWord + 4, mask);
      read = true;
    }
  }
  SetCurrentFileBlock(kept);
  return read;
}

// Takes the item after the current one and leaves the index on it. When the items run out the
// result is 0 and the index stays where it is; text that is no number also gives 0.
double Number(const std::vector<std::string>& items, size_t* i) {
  return *i + 1 < items.size() ? std::atof(items[++*i].c_str()) : 0.0;
}

}  // namespace

// A drawing attached to a drawing master: an external reference of the master, placed at the
// placement's offset at full scale and handed to the kit with the flag 1.
static int AttachXrefToMaster(InstanceRecord* r, const std::string& path, const ReferenceTransformRecord* placement) {
  // Only the offset of the placement is used here. Without a given offset the origin keeps its
  // default.
  DwgXrefPlacement p;
  if (placement && placement->OffsetGiven)
    p.origin = {placement->Offset[0], placement->Offset[1], placement->Offset[2]};
  p.scale_x = p.scale_y = p.scale_z = 1.0;
  p.overlay = 1;
  return DwgAttachXref(r->AttachedFiles ? r->AttachedFiles->Dwg : nullptr, path.c_str(), p);
}

// Resolves the name, probes the kind, adds a node to the instance's list, fills the attachment
// record, writes the design element when asked and finally has the attached files opened and
// scanned. The checks that can refuse the name or the kind come before the node is added, so those
// refusals leave the list unchanged. The out pointer is cleared first and is set only once the
// record is complete.
int AttachReferenceFile(InstanceRecord* r, const char* name, const char* logical,
                        const char* description, const uint16_t* level_words,
                        ReferenceAttachment** out, int write, const ReferenceTransformRecord* placement,
                        const uint8_t* file_buffer, int32_t file_buffer_size) {
  if (out) *out = nullptr;
  if (!r || !name || !*name) return kReferenceCannotRead;
  const int instance = r->Index;
  // 1. The name as given stays for the record; the path keeps its spelling.
  const std::string given = name;
  // The path is expanded through the name list and, if it then has no directory, takes the
  // master's. Probing, the duplicate check and opening use this path, while the given spelling is
  // what the element prefers to store.
  std::string path = given;
  ExpandLogicalName(Engine().dialogs.options.NameList, path);
  if (GetDirectoryPart(path).empty()) PrefixDirectory(GetDirectoryPart(r->MasterFileName), path);

  // 2.
  FileTypeInfo info{};
  // With a buffer the kind comes from its bytes, and the path serves only as the name of the
  // attachment.
  const int kind = file_buffer ? ProbeFileBuffer(instance, file_buffer, &info, file_buffer_size)
                               : ProbeFileType(instance, path.c_str(), &info);
  if (kind <= 0) {
    HostShowMessage(instance, "cannot open reference file " + given);
    return kReferenceCannotRead;
  }
  // 3.
  if (kind == kKindDwg && r->MasterKind == kKindDwg) return AttachXrefToMaster(r, path, placement);

  // An attachment that is written keeps a name that fits its element whole (the name as given,
  // else relative to the master); one that fits in neither form is not attached.
  const bool writes_element = IsDgnKind(r->MasterKind);
  if (write && !file_buffer && writes_element &&
      FitStoredName(given, path, r->MasterFileName, kStoredNameChars).empty()) {
    ReportNameTooLong(instance, given);
    return kReferenceNoName;
  }

  // 4.
  if (FindReferenceNode(r, path)) {
    HostShowMessage(instance, LoadResourceString(kStrReferenceAlreadyAttached));
    return kReferenceAlreadyAttached;
  }
  AttachedFileNode* node = AddAttachedFileNode(kind, r, path.c_str(), kFileModeReadOnly);
  if (!node) return kReferenceNoMemory;
  // This is the name later duplicate checks compare with, so it must be the resolved path and not
  // the name as given.
  std::snprintf(node->Name, sizeof node->Name, "%s", path.c_str());

  // 5.
  auto* a = new (std::nothrow) ReferenceAttachment;
  if (!a) {
    // The node is already in the list, so it is marked deleted instead of being taken out; the
    // look-ups skip such nodes.
    node->Deleted = 1;
    return kReferenceNoMemory;
  }
  node->Reference = a;
  a->Node = node;
  Copy(a->FileName, sizeof a->FileName, path, kMaxPath);
  Copy(a->GivenName, sizeof a->GivenName, given, kMaxPath);
  a->IdentityFlag = 1;
  a->Kind = kind;
  if (r->MasterKind == kKindDgn2d) a->Rotation.m[8] = 0;
  a->StoredScale = 1.0;
  // Points into the record itself, so a copy of the record would still read the scale of the
  // original until this pointer is set again.
  a->ScaleSource = &a->StoredScale;
  // The offset is cut toward zero to whole units: 12.9 becomes 12 and -12.9 becomes -12.
  if (placement && placement->OffsetGiven)
    for (int k = 0; k < 3; ++k) a->StoredMasterOrigin[k] = static_cast<int32_t>(std::trunc(placement->Offset[k]));
  if (logical) Copy(a->LogicalName, sizeof a->LogicalName, logical, kLogicalNameChars);
  if (description) Copy(a->Description, sizeof a->Description, description, kDescriptionChars);
  a->DisplayFlag = 1;
  a->LocateFlag = 1;
  std::fill(a->LevelDisplay.begin(), a->LevelDisplay.begin() + kDesignLevels, uint8_t{1});
  std::fill(a->LevelDefined.begin(), a->LevelDefined.begin() + kDesignLevels, uint8_t{1});
  // A starting choice only: the mask read from the reference's own header replaces levels 1 to 63
  // further down, and a V8 design turns its levels on again.
  if (level_words) ApplyLevelWords(a, level_words);

  // 7 (before 6, so that a written element and the record agree on the clip).
  a->ClipVertexCount = a->ClipBoundaryCount = 0;
  a->FoundStatus = 1;
  a->Found = 1;
  a->NoClip = a->NoBoundary = 1;

  const bool v8 = kind == kKindV8_2d || kind == kKindV8_3d;
  // A V8 design's levels run past the older format's 63 (its default level is 64) and it has no
  // header mask to narrow them: all of them start on.
  if (v8) std::fill(a->LevelDisplay.begin() + 1, a->LevelDisplay.begin() + kV8MaskLevels + 1, uint8_t{1});

  // 6. (A V8 design has no older-format header to read a mask from: its element shows all.)
  if (v8 && write && !file_buffer) WriteReferenceAttachmentElement(instance, kAllLevels, a);
  // The mask is read by opening the path, which a buffer attachment cannot rely on. The element is
  // written inside this branch because it stores the mask just read, so the record and the element
  // show the same levels.
  if (kind != kKindDwg && !v8 && !file_buffer) {
    uint16_t mask[4];
    if (ReadOwnLevelMask(instance, path.c_str(), mask)) {
      ApplyLevelWords(a, mask);
      if (write) WriteReferenceAttachmentElement(instance, mask, a);
    }
  }
  // 8.
  if (kind == kKindDwg) {
    // The node is marked as owner only when a document was really made, so the flag never stands
    // beside a null pointer.
    node->Dwg = CreateDwgDocument(instance, path.c_str(), kFileModeReadOnly, node);
    node->OwnsDwg = node->Dwg ? 1 : 0;
  }
  // A V8 reference gets a document of its own, which follows none of its own attachments.
  if (v8 && !node->V8) node->V8 = new (std::nothrow) V8File(instance, path.c_str(), node, 0);
  // Set before the scan below, once the record and its documents are in place.
  if (out) *out = a;
  // 9.
  OpenAndScanAttachedFiles(instance);
  return kReferenceAttached;
}

// Returns 0 on every path, so the result does not tell whether an element was written. A
// successful append shows in the record's ElementPosition and ElementFile, which change only after
// it.
int WriteReferenceAttachmentElement(int instance, const uint16_t level_words[4], ReferenceAttachment* a) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !a) return 0;
  if (!ContentIsTrusted()) {
    RefuseOutsideContent(instance, "writing a reference attachment element");
    return 0;
  }
  // 1.
  FileBlock* file = nullptr;
  // The redline step decides which file is written, and the node that holds that file is then
  // looked up because the append takes a node. Without a live node for the file nothing is
  // written.
  if (PrepareRedlineWriteFile(instance, &file) != 0 || !file) return 0;
  AttachedFileNode* node = nullptr;
  for (AttachedFileNode* n = r->AttachedFiles; n && !node; n = n->Next)
    if (!n->Deleted && n->File == file) node = n;
  if (!node) return 0;
  // 2.
  a->FileNumber = ++r->HighestFileNumber;
  // 3. The name as the caller gave it: the load pass finds a bare name beside the master again.
  const std::string fitted = FitStoredName(a->GivenName, a->FileName, r->MasterFileName, kStoredNameChars);
  // The file number was already taken from the instance's counter, so a name refused here leaves a
  // gap in the numbers and no duplicate.
  if (fitted.empty()) {
    ReportNameTooLong(instance, a->GivenName);
    return 0;
  }
  // Points into the fitted string, which therefore has to stay alive until the element is built.
  const char* stored = fitted.c_str();
  uint16_t e[reference_word::kElementWords];
  // Null level words stand for all levels on.
  BuildReferenceAttachmentElement(e, stored, a->LogicalName, a->Description, nullptr,
                                  level_words ? level_words : kAllLevels, nullptr, 0, a->FileNumber,
                                  a->Rotation, r->MasterKind, a->StoredMasterOrigin);
  // 4.
  ArmElementAppend();
  const int32_t position = AppendElement(instance, node, e, 1);
  if (position < 0) return 0;
  a->ElementPosition = position;
  a->ElementFile = node->File;
  // The record now holds the element's whole-plane boundary.
  a->ClipVertexCount = a->ClipBoundaryCount = kDefaultClipVertices;
  // A vertex is two longs of two words each, so vertices lie 4 words apart: vertex 1 has its x at
  // word 4 and its y at word 6 from the start of the list. Reading them back from the element
  // keeps the record equal to what was written.
  for (int i = 0; i < kDefaultClipVertices; ++i)
    a->ClipVertices[i] = {GetElementLong(e, reference_word::kVertices + 4 * i),
                          GetElementLong(e, reference_word::kVertices + 4 * i + 2)};
  return 0;
}

// Splits the text into items at commas and equals signs, then walks them as keys followed by their
// values. "FILE=a.dgn,XYZ=1,2,3" becomes six items and gives the file a.dgn with the offset 1, 2,
// 3. Keys match in any case, unknown items are skipped, and a repeated key overwrites the earlier
// value.
ReferenceText ParseReferenceText(const char* text) {
  ReferenceText t;
  if (!text) return t;
  // 1.
  std::string s = text;
  // With one separator left, KEY=value and KEY,value read the same. It also means that a value
  // cannot itself contain a comma or an equals sign.
  std::replace(s.begin(), s.end(), '=', ',');
  std::vector<std::string> items;
  // Even an empty text yields one empty item, so the single-item case below then returns an empty
  // file name.
  for (size_t start = 0; static_cast<int>(items.size()) < kTextItems;) {
    const size_t comma = s.find(',', start);
    std::string item = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item.size() > kTextItemChars) item.resize(kTextItemChars);
    TrimBlanks(item);
    items.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // 2.
  ReferenceTransformRecord& placement = t.placement;
  // A text without any separator is the file name itself, with no key needed.
  if (items.size() == 1) {
    t.file = items[0];
    return t;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const char* key = items[i].c_str();
    // Moves the index onto the value, so the loop does not look at it again as a key. A key at the
    // very end gets an empty string.
    auto value = [&] { return i + 1 < items.size() ? items[++i] : std::string(); };
    auto three = [&](double out[3]) {
      for (int k = 0; k < 3; ++k) out[k] = Number(items, &i);
    };
    if (strcasecmp(key, "FILE") == 0) {
      t.file = value();
    } else if (strcasecmp(key, "XREF") == 0) {
      t.xref = value();
    } else if (strcasecmp(key, "DESCRIPTION") == 0) {
      t.description = value();
    } else if (strcasecmp(key, "LOGICAL") == 0) {
      t.logical = value();
    } else if (strcasecmp(key, "OVERLAID") == 0) {
      placement.Overlay = 1;
    } else if (strcasecmp(key, "XYZOFFSET") == 0 || strcasecmp(key, "XYZ") == 0) {
      three(placement.Offset);
      placement.OffsetGiven = 1;
    } else if (strcasecmp(key, "XYZSCALE") == 0) {
      three(placement.Scale);
    } else if (strcasecmp(key, "ANGLE") == 0) {
      placement.Angle = Number(items, &i);
    } else if (strcasecmp(key, "XYZMAP") == 0) {
      // Takes six numbers, the first three as the offset and the next three as its target:
      // "XYZMAP=0,0,0,10,20,0" maps the origin to 10, 20, 0.
      three(placement.Offset);
      three(placement.MapTarget);
      placement.OffsetGiven = 1;
    } else if (strcasecmp(key, "XYZMAP2") == 0) {
      // The second pair of points has a flag of its own and does not mark the offset as given.
      three(placement.SecondMapOrigin);
      three(placement.SecondMapTarget);
      placement.SecondMapGiven = 1;
    }
  }
  return t;
}

bool IsReferenceUrl(const std::string& name) {
  return strncasecmp(name.c_str(), "http://", 7) == 0 || strncasecmp(name.c_str(), "https://", 8) == 0;
}

// An XREF key is handled first and ends the call, so a FILE key beside it is ignored. Otherwise a
// web address starts a download and any other name is attached at once.
int AttachReferenceFromText(int instance, const char* text, int write) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !text) return kReferenceNoName;
  ReferenceText t = ParseReferenceText(text);
  // These names refer into the parsed text record, so the write flag set through placement further
  // down reaches the same record that is passed on.
  const std::string& file = t.file;
  const std::string& xref = t.xref;
  const std::string& logical = t.logical;
  const std::string& description = t.description;
  ReferenceTransformRecord& placement = t.placement;
  // 3.
  if (!xref.empty()) {
    if (r->MasterKind != kKindDwg) return kXrefNeedsDwgMaster;
    std::string path = xref;
    ExpandLogicalName(Engine().dialogs.options.NameList, path);
    if (GetDirectoryPart(path).empty()) PrefixDirectory(GetDirectoryPart(r->MasterFileName), path);
    return AttachXrefToMaster(r, path, &placement);
  }
  // 4, 5.
  if (file.empty()) {
    HostReportError(instance, kErrorNoReferenceName, kNoReferenceNameText);
    return kReferenceNoName;
  }
  // 6. Only a web address goes to the server; a local path that merely contains "http" does not.
  if (IsReferenceUrl(file)) {
    // The request is noted in the instance before it goes out, because AttachReferenceFromMemory
    // refuses an answer without it and takes the logical name and description from here.
    r->RequestsReferences = 1;
    r->RequestedReference = file;
    r->RequestedLogical = logical;
    r->RequestedDescription = description;
    const std::string request = file + kReferenceRequestSuffix;
    // The plug-in asks its browser, whose answer arrives as a stream of its own.
    if (CurrentEngineHost().runs_in_plugin) return HostRequestUrl(instance, request);
    return StreamReferenceUrl(instance, request.c_str());
  }
  // 7.
  placement.WriteElement = write;
  const int result = AttachReferenceFile(r, file.c_str(), logical.c_str(), description.c_str(), kAllLevels,
                                         nullptr, write, &placement);
  if (result != kReferenceAttached) HostReportError(instance, kErrorReferenceNotAttached, kReferenceNotAttachedText);
  return result;
}

// Completes a request noted by AttachReferenceFromText: the bytes are saved as a file in the work
// folder, and that file is attached like a local one. Without a pending request nothing is done.
int AttachReferenceFromMemory(int instance, const uint8_t* data, size_t size) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->RequestsReferences || r->RequestedReference.empty()) return kReferenceNoName;
  // The size is passed on as a 32-bit signed count below, so anything larger is refused first.
  if (!data || size == 0 || size > static_cast<size_t>(INT32_MAX)) return kReferenceCannotRead;
  // A package server answers with a package: its first entry is the reference.
  StreamStore answer;
  // The store is used to find out whether the bytes are a package. If any of these steps fails,
  // the bytes are taken as the reference file itself.
  if (answer.BeginReceive("refattach", static_cast<int32_t>(size)) == 0 &&
      answer.AppendData(data, static_cast<int32_t>(size)) == 0 && answer.IsPackage()) {
    const std::vector<StreamStore::EntryListing> entries = answer.ListEntries();
    if (entries.empty() || !entries.front().data || entries.front().size <= 0) return kReferenceCannotRead;
    // The data now points into the store, which must live until the file below has been written.
    data = entries.front().data;
    size = static_cast<size_t>(entries.front().size);
  }
  // The answer becomes a file of the engine's own work folder; its name keeps only the
  // requested file's extension, so nothing the server or the page chose names a path.
  std::string wanted = r->RequestedReference.substr(0, r->RequestedReference.find('?'));
  // The query was cut off first, so a dot inside it cannot be taken for the start of the
  // extension.
  wanted = ExtractFileName(wanted);
  std::string extension;
  if (const size_t dot = wanted.rfind('.'); dot != std::string::npos) {
    extension = wanted.substr(dot);
    // The length counts the dot, so at most four letters or digits follow it: ".dgn" is kept,
    // while ".dgn1x" is dropped and the file gets no extension.
    const bool plain = extension.size() <= 5 && std::all_of(extension.begin() + 1, extension.end(), [](char c) {
                         return std::isalnum(static_cast<unsigned char>(c)) != 0;
                       });
    if (!plain) extension.clear();
  }
  const std::string path = platform::WriteUniqueFile(GetWorkDirectory(), kReceivedReferencePrefix, extension, data, size);
  if (path.empty()) return kReferenceCannotRead;
  ReferenceAttachment* attached = nullptr;
  // The write flag is 0, so the name of the work file is not stored in a design element, and null
  // level words leave the levels on until the file's own mask is read.
  const int result = AttachReferenceFile(r, path.c_str(), r->RequestedLogical.c_str(),
                                         r->RequestedDescription.c_str(), nullptr, &attached, 0, nullptr);
  r = GetInstanceRecord(instance);
  if (result != kReferenceAttached || !attached) {
    // The work file was made only for this attachment, so a failed attach removes it; after
    // success it stays, since the attachment refers to it by path.
    std::remove(path.c_str());
    if (r) HostReportError(instance, kErrorReferenceNotAttached, kReferenceNotAttachedText);
    return result;
  }
  // The reference is known by the name it was asked for.
  Copy(attached->GivenName, sizeof attached->GivenName, r->RequestedReference, kMaxPath);
  // Cleared only after success: a second answer is then refused, while after a failure the request
  // stays open for another one.
  r->RequestsReferences = 0;
  return result;
}

int StreamReferenceUrl(int instance, const char* url) {
  std::string body, error;
  // The whole body is downloaded before anything is attached, so a broken transfer leaves the list
  // of references as it was.
  if (!FetchDownloadBody(url, &body, &error, nullptr, nullptr, instance)) {
    HostShowMessage(instance, "cannot download reference " + std::string(url ? url : "") + ": " + error);
    return kStreamUrlFailed;
  }
  const int result =
      AttachReferenceFromMemory(instance, reinterpret_cast<const uint8_t*>(body.data()), body.size());
  // Callers of this function get 0 for success in place of kReferenceAttached; the other results
  // pass through unchanged.
  return result == kReferenceAttached ? 0 : result;
}

// Numbers start at 1 and count only live nodes of the wanted sort, in list order. With a raster, a
// reference and another reference in the list, reference 2 is the third node. Deleting an entry
// moves the numbers after it down, so a number should not be kept across changes.
AttachedFileNode* GetAttachedFileNode(int instance, int number, int mode) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || number < 1) return nullptr;
  for (AttachedFileNode* n = r->AttachedFiles; n; n = n->Next) {
    if (n->Deleted) continue;
    // Any mode other than kLookupRasters looks up references.
    const bool match = mode == kLookupRasters ? n->Raster != nullptr : n->Reference != nullptr;
    if (match && --number == 0) return n;
  }
  return nullptr;
}

// Accepts "index=" with a number, a bare file name or a name with a directory, and returns the
// reference's number, or 0 for none.
int FindReferenceIndex(int instance, const char* text) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !text) return 0;
  int count = 0;
  while (GetAttachedFileNode(instance, count + 1, kLookupReferences)) ++count;
  if (strncasecmp(text, "index=", 6) == 0) {
    char* end = nullptr;
    // Digits are read up to the first other character, so "index=2" gives 2. A number outside 1 to
    // the count falls through, and the whole text is then tried as a name.
    const long n = std::strtol(text + 6, &end, 10);
    if (end != text + 6 && n >= 1 && n <= count) return static_cast<int>(n);
  }
  const std::string wanted = text;
  const bool bare = GetDirectoryPart(wanted).empty();
  for (int n = 1; n <= count; ++n) {
    // The node cannot be null here, because n stays within the count just taken from the same
    // list.
    const ReferenceAttachment* a = GetAttachedFileNode(instance, n, kLookupReferences)->Reference;
    // A bare name is compared with the file part alone, so of two references with the same file
    // name in different directories the first in the list is found.
    const bool match = bare ? strcasecmp(ExtractFileName(a->FileName).c_str(), wanted.c_str()) == 0
                            : strcasecmp(a->FileName, text) == 0 || strcasecmp(a->GivenName, text) == 0;
    if (match) return n;
  }
  return 0;
}

// Walks up to reference n and overwrites the outputs at each step, so they end with the last one
// reached. Asking for 5 when there are 3 returns 3 with the details of the third; a large n
// therefore gives the count. For n below 1 the outputs stay untouched and the result is 0. Null
// outputs are skipped.
int GetReferenceFileInfo(int instance, std::string* name, std::string* logical, std::string* description,
                         int n, int* found_status) {
  int walked = 0;
  for (int k = 1; k <= n; ++k) {
    AttachedFileNode* node = GetAttachedFileNode(instance, k, kLookupReferences);
    if (!node) break;
    walked = k;
    const ReferenceAttachment& a = *node->Reference;
    if (name) *name = a.GivenName;
    if (logical) *logical = a.LogicalName;
    if (description) *description = a.Description;
    if (found_status) *found_status = a.FoundStatus;
  }
  return walked;
}

// Returns the reference number on success and 0 for an unknown reference or level, not the level's
// state. With set at 0 nothing changes and the call only checks the two numbers.
int AccessReferenceLevel(int instance, int n, int level, int set, int value) {
  AttachedFileNode* node = GetAttachedFileNode(instance, n, kLookupReferences);
  if (!node || level < 0 || level >= kReferenceLevelEntries) return 0;
  if (set) node->Reference->LevelDisplay[static_cast<size_t>(level)] = value ? 1 : 0;
  return n;
}

void PrepareReferenceTransform(int instance, ReferenceAttachment* a) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !a) return;
  // Stands in for the view rotation when the instance has no current view.
  static const RotationMatrix identity;
  // The index is tested before the array is read, and the slot itself may still be empty, so the
  // pointer is tested again below.
  const ViewRecord* view = r->CurrentView >= 0 && r->CurrentView < kViewsPerInstance
                               ? r->Views[static_cast<size_t>(r->CurrentView)].get()
                               : nullptr;
  BuildReferenceTransform(a->Kind, a, view ? view->Rotation : identity);
  // The instance keeps only a pointer to the attachment whose transform was built last, so the
  // attachment must outlive its use there.
  r->ReferenceTransform = a;
}

// An index out of range gives 0, which a caller cannot tell from an option whose value is 0.
int GetReferenceOption(int instance, int n) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || n < 0 || n >= static_cast<int>(r->ReferenceOptions.size())) return 0;
  return r->ReferenceOptions[static_cast<size_t>(n)];
}

}  // namespace krt
