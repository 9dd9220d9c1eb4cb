// The reference attachment element: built word by word for a new attachment, and read by the
// load pass into the reference's attachment record.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/attachments/reference_attach.h"
#include "engine/core/file_access_policy.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/ref_locator.h"
#include "engine/core/stream_store.h"
#include "engine/core/string_table.h"
#include "engine/formats/v8_file.h"
#include "engine/geometry/element_words.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/standard_views.h"

namespace krt {
namespace {

namespace w = reference_word;

// The high byte 5 is the element type and the low byte 9 the level.
constexpr uint16_t kAttachmentWord0 = 0x0509;
constexpr uint16_t kAttributeIndex = 251;
constexpr uint16_t kProperties = 0x0200;
constexpr uint16_t kWord52 = 254;
// The largest 32-bit value. Its negative is one above INT32_MIN, so a corner of the whole plane
// can never be mistaken for a separator vertex.
constexpr int32_t kPlaneLimit = 2147483647;
constexpr int kMatrixDoubles = 9;
constexpr int kViews = 8;
constexpr int kDesignLevels = 64;

// Unpacks characters stored two to a word, low byte first: the word 0x4241 gives "AB". A zero byte
// ends the text early, so the result may be shorter than length, even empty. Nothing here checks
// the element's size; the caller must have bounded length to the field.
std::string GetText(const uint16_t* e, int word, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    const uint16_t v = e[word + i / 2];
    const char c = static_cast<char>(i % 2 ? v >> 8 : v & 0xFF);
    if (!c) break;
    text.push_back(c);
  }
  return text;
}

// A closed polygon: the fifth vertex repeats the first. Its centre is 0,0, so the vertices are
// stored unshifted and SetClip recognises them as the whole plane when the element is read back.
const IntPoint2d kWholePlane[kDefaultClipVertices] = {{-kPlaneLimit, -kPlaneLimit},
                                                      {kPlaneLimit, -kPlaneLimit},
                                                      {kPlaneLimit, kPlaneLimit},
                                                      {-kPlaneLimit, kPlaneLimit},
                                                      {-kPlaneLimit, -kPlaneLimit}};

// Both axes must hold the marker. A vertex with INT32_MIN on one axis only is an ordinary vertex.
bool IsSeparator(const IntPoint2d& v) {
  return v.x == kClipBreakMarker && v.y == kClipBreakMarker;
}

// The truncated mean of the lowest and highest value of the outer boundary's vertices.
void PolygonCentre(const IntPoint2d* v, int count, int32_t centre[2]) {
  // 64-bit values keep the sum of two extreme coordinates from overflowing. The inverted start
  // values also mark an empty boundary, for which the centre is 0. For x from 10 to 25 the result
  // is 35 / 2 = 17; division truncates toward zero, so -25 to -10 gives -17.
  int64_t lo[2] = {INT64_MAX, INT64_MAX}, hi[2] = {INT64_MIN, INT64_MIN};
  for (int i = 0; i < count && !IsSeparator(v[i]); ++i) {
    lo[0] = std::min<int64_t>(lo[0], v[i].x), hi[0] = std::max<int64_t>(hi[0], v[i].x);
    lo[1] = std::min<int64_t>(lo[1], v[i].y), hi[1] = std::max<int64_t>(hi[1], v[i].y);
  }
  for (int a = 0; a < 2; ++a) centre[a] = lo[a] > hi[a] ? 0 : static_cast<int32_t>((lo[a] + hi[a]) / 2);
}

// The comparison is exact, without tolerance. The last entry may be 0 as well as 1, so a planar
// matrix with no z term still counts as identity.
bool IsIdentity(const RotationMatrix& m) {
  const double* v = m.m;
  return v[0] == 1 && v[1] == 0 && v[2] == 0 && v[3] == 0 && v[4] == 1 && v[5] == 0 && v[6] == 0 &&
         v[7] == 0 && (v[8] == 0 || v[8] == 1);
}

// Flags bit 0: the low three bits are not all set; bit 1: bits 3-7 are; bit 2: the high byte is 255.
int32_t AttachmentFlagsOf(uint16_t word) {
  // Bit 0 is inverted against the other two: a word of 0, as a newly built element has, gives 1,
  // while 0xFFFF gives 2 + 4 = 6.
  int32_t flags = 0;
  if ((word & 0x7) != 0x7) flags |= 1;
  if ((word & 0xF8) == 0xF8) flags |= 2;
  if ((word >> 8) == 0xFF) flags |= 4;
  return flags;
}

// The live reference attached under the name and logical name, compared without case.
AttachedFileNode* FindSameReference(InstanceRecord* r, const char* name, const char* logical) {
  // Nodes marked Deleted and nodes that carry no reference are passed over. Both names must match,
  // so one file may be attached several times under different logical names.
  for (AttachedFileNode* n = r->AttachedFiles; n; n = n->Next) {
    if (n->Deleted || !n->Reference) continue;
    if (strcasecmp(n->Name, name) == 0 && strcasecmp(n->Reference->LogicalName, logical) == 0) return n;
  }
  return nullptr;
}

bool HasPackageStore(const InstanceRecord& r) { return r.Streams && r.Streams->IsPackage(); }

// The clip vertices, their counts and whether they clip at all.
void SetClip(ReferenceAttachment* a, const std::vector<IntPoint2d>& vertices) {
  // Vertices beyond the fixed array's 101 are dropped. The boundary count starts as the full
  // count, which stands when there is no separator.
  const int count = std::min<int>(static_cast<int>(vertices.size()), kMaxClipVertices);
  a->ClipVertexCount = static_cast<int16_t>(count);
  a->ClipBoundaryCount = static_cast<int16_t>(count);
  for (int i = 0; i < count; ++i) {
    a->ClipVertices[i] = vertices[static_cast<size_t>(i)];
    // The comparison with count lets only the first separator set the boundary count. With 11
    // vertices and a separator at index 5, the boundary has 5 vertices and the rest are masks; a
    // later separator finds 5 instead of 11 and changes nothing.
    if (IsSeparator(a->ClipVertices[i]) && a->ClipBoundaryCount == count)
      a->ClipBoundaryCount = static_cast<int16_t>(i);
  }
  int64_t lo[2] = {INT64_MAX, INT64_MAX}, hi[2] = {INT64_MIN, INT64_MIN};
  for (int i = 0; i < a->ClipBoundaryCount; ++i) {
    const IntPoint2d& v = a->ClipVertices[i];
    lo[0] = std::min<int64_t>(lo[0], v.x), hi[0] = std::max<int64_t>(hi[0], v.x);
    lo[1] = std::min<int64_t>(lo[1], v.y), hi[1] = std::max<int64_t>(hi[1], v.y);
  }
  // An empty boundary, as when the first vertex is a separator, counts as the whole plane. The low
  // limits are tested with <= because a stored coordinate may be INT32_MIN, one below
  // -kPlaneLimit.
  const bool whole = a->ClipBoundaryCount == 0 ||
                     (lo[0] <= -kPlaneLimit && hi[0] == kPlaneLimit && lo[1] <= -kPlaneLimit && hi[1] == kPlaneLimit);
  a->NoClip = whole ? 1 : 0;
  // The display then clips by the masks alone.
  a->NoBoundary = a->NoClip;
}

// Steps 2, 4 and 5 of reading an attachment, for the element reader and the V8 reader alike:
// the file found, the attachment already made under that name and logical name, or a new one.
ReferenceAttachment* MakeReference(InstanceRecord* r, const ReferenceValues& v) {
  const int instance = r->Index;
  const UserOptions& options = Engine().dialogs.options;
  std::string resolved, reason;
  int kind = 0;
  FileTypeInfo probe{};
  // Only a null list falls back to the options; an empty string is passed on as it is.
  const std::string search = v.search_list ? v.search_list : options.ReferenceSearchPath;
  const bool found = FindReferenceFile(instance, r->MasterFileName, v.name, &resolved, search, &probe,
                                       options.NameList, reason, nullptr, &kind) == kFileFound;
  int status = found ? 1 : 0;
  // Served by the package: found there, never opened from the disk by a name it could not find.
  if (found && HasPackageStore(*r)) status = 2;
  // A name the access policy refused is not attached at all: a node would open it when drawn.
  if (!found && reason.rfind(kAccessDeniedText, 0) == 0) return nullptr;
  // A file that was not found is still attached, under the name as given and with Found 0, after
  // the user has been told.
  if (!found) {
    resolved = v.name;
    HostShowError(instance, std::string(LoadResourceString(kStrCannotOpenReferenceFile)) + " " + v.name);
  }
  if (kind <= 0) kind = v.kind_hint;
  // The lookup has to follow the search because nodes carry the resolved path: two spellings that
  // resolve to one path are then the same reference. The existing attachment is returned as it
  // stands, and the values in v are not applied to it.
  if (AttachedFileNode* same = FindSameReference(r, resolved.c_str(), v.logical.c_str())) return same->Reference;

  AttachedFileNode* node = AddAttachedFileNode(kind, r, resolved.c_str(), kFileModeReadOnly);
  if (!node) return nullptr;
  auto* a = new (std::nothrow) ReferenceAttachment;
  // The node has already been added by now, so it is marked Deleted, which makes FindSameReference
  // pass over it.
  if (!a) {
    node->Deleted = 1;
    return nullptr;
  }
  // The node opens the file with the spelling it was found under.
  std::snprintf(node->Name, sizeof node->Name, "%s", resolved.c_str());
  node->Reference = a;
  a->Node = node;
  a->LocatorText = reason;
  a->FileNumber = v.file_number;
  r->HighestFileNumber = std::max(r->HighestFileNumber, a->FileNumber);
  a->Kind = kind;
  a->FoundStatus = status;
  a->Found = status != 0;
  a->AttachmentId = v.attachment_id;
  a->ElementPosition = v.position;
  a->ElementFile = v.file;
  std::snprintf(a->FileName, sizeof a->FileName, "%s", resolved.c_str());
  std::snprintf(a->GivenName, sizeof a->GivenName, "%s", v.name.c_str());
  if (v.package_name) std::snprintf(a->PackageName, sizeof a->PackageName, "%s", v.package_name);
  std::snprintf(a->Description, sizeof a->Description, "%s", v.description.c_str());
  std::snprintf(a->LogicalName, sizeof a->LogicalName, "%s", v.logical.c_str());
  a->Rotation = v.matrix;
  a->IdentityFlag = IsIdentity(a->Rotation) ? 1 : 0;
  a->StoredScale = v.scale;
  // The pointer leads into the attachment itself. A copy of the struct would still point at the
  // original's scale and must have ScaleSource set again.
  a->ScaleSource = &a->StoredScale;
  std::copy(v.reference_origin, v.reference_origin + 3, a->StoredReferenceOrigin);
  std::copy(v.master_origin, v.master_origin + 3, a->StoredMasterOrigin);
  a->AttachmentFlags = AttachmentFlagsOf(v.flags_word);
  a->DisplayFlag = v.display ? 1 : 0;
  a->NestDepth = static_cast<int16_t>(v.nest_depth);
  a->LocateFlag = v.locate ? 1 : 0;
  a->ZDepth = v.z_depth;
  // Only entries 0-63 are filled; the higher ones keep their initial 0, and the element reader
  // switches some of them on for V8 references.
  std::copy(v.levels.begin(), v.levels.end(), a->LevelDisplay.begin());
  std::fill(a->LevelDefined.begin(), a->LevelDefined.begin() + kDesignLevels, uint8_t{1});
  SetClip(a, v.vertices);
  // The sums are made in double because they can leave the 32-bit range: an origin z of 1000 with
  // the depth 2147483647 gives 2147484647.
  a->ClipDepthHigh = static_cast<double>(a->StoredMasterOrigin[2]) + a->ZDepth;
  a->ClipDepthLow = static_cast<double>(a->StoredMasterOrigin[2]) - a->ZDepth;
  return a;
}

}  // namespace

void PutAttachmentText(uint16_t* e, int word, int chars, const std::string& text) {
  // An odd count is rounded up to whole words, so 5 characters clear 3 words. No terminator is
  // added when the text fills the field; the builder stores the length in a word of its own.
  std::fill(e + word, e + word + (chars + 1) / 2, uint16_t{0});
  for (size_t i = 0; i < text.size() && i < static_cast<size_t>(chars); ++i) {
    const uint16_t byte = static_cast<uint8_t>(text[i]);
    uint16_t& target = e[word + static_cast<int>(i / 2)];
    // An even character sets the whole word and the odd one after it is merged into the high byte:
    // "ABC" becomes 0x4241, 0x0043. The cast to uint8_t above keeps characters from 0x80 up from
    // sign-extending into the neighbour's byte.
    target = i % 2 ? static_cast<uint16_t>(target | byte << 8) : byte;
  }
}

int BuildReferenceAttachmentElement(uint16_t* e, const std::string& stored_name,
                                    const std::string& logical, const std::string& description,
                                    const uint16_t* level_mask_record, const uint16_t level_words[4],
                                    const IntPoint2d* clip, int clip_count, int file_number,
                                    const RotationMatrix& matrix, int master_kind,
                                    const int32_t* master_origin) {
  if (!clip || clip_count <= 0) clip = kWholePlane, clip_count = kDefaultClipVertices;
  clip_count = std::min(clip_count, kMaxClipVertices);
  // The default five vertices give 247 + 20 = 267 words, the limit of 101 gives 651. The caller's
  // buffer must hold them, as the fill below clears them all; fields not set afterwards stay 0.
  const int words = ReferenceElementWords(clip_count);
  std::fill(e, e + words, uint16_t{0});
  e[0] = kAttachmentWord0;
  // The length word counts the words after the first two: 265 for an element of 267.
  e[1] = static_cast<uint16_t>(words - 2);
  std::fill(e + 8, e + 14, uint16_t{0xFFFF});
  e[15] = kAttributeIndex;
  e[16] = kProperties;
  // Longer names are cut to the field's 64 characters. An empty name is stored with length 0, and
  // the reader refuses such an element.
  const size_t stored = std::min<size_t>(stored_name.size(), kStoredNameChars);
  e[w::kStoredNameLength] = static_cast<uint16_t>(stored);
  PutAttachmentText(e, w::kStoredName, static_cast<int>(stored), stored_name);
  // Only the low 8 bits fit, in the word's high byte: file number 300 is stored as 44.
  e[w::kFileNumber] = static_cast<uint16_t>((file_number & 0xFF) << 8);
  e[52] = kWord52;
  e[w::kDisplay] = w::kDisplayBit;
  if (level_mask_record && level_mask_record[0] != 0)
    std::copy(level_mask_record, level_mask_record + 8, e + w::kLevelMaskRecord);
  // The eight views get the same mask. Without level_words every bit is set, which turns all
  // levels on in each view.
  for (int view = 0; view < kViews; ++view)
    for (int k = 0; k < 4; ++k) e[w::kLevelMasks + 4 * view + k] = level_words ? level_words[k] : 0xFFFF;

  int32_t centre[2];
  PolygonCentre(clip, clip_count, centre);
  SetElementLong(e, w::kReferenceOrigin, centre[0]);
  SetElementLong(e, w::kReferenceOrigin + 2, centre[1]);
  const double* m = matrix.m;
  // A 2D master stores just the upper left 2 x 2 part, in four doubles of four words. Otherwise
  // nine doubles fill words 100-135, right up to the scale.
  if (master_kind == kKindDgn2d) {
    const double plane[4] = {m[0], m[1], m[3], m[4]};
    for (int i = 0; i < 4; ++i) SetElementDouble(e, w::kMatrix + 4 * i, plane[i]);
  } else {
    for (int i = 0; i < kMatrixDoubles; ++i) SetElementDouble(e, w::kMatrix + 4 * i, m[i]);
  }
  SetElementDouble(e, w::kScale, 1.0);
  for (int a = 0; a < 3; ++a) {
    // By default both origins are the same point, the centre in x and y and 0 in z, so the
    // reference is placed without a shift.
    const int32_t value = master_origin ? master_origin[a] : a < 2 ? centre[a] : 0;
    SetElementLong(e, w::kMasterOrigin + 2 * a, value);
  }
  const size_t logical_chars = std::min<size_t>(logical.size(), kLogicalNameChars);
  e[w::kLogicalLength] = static_cast<uint16_t>(logical_chars);
  PutAttachmentText(e, w::kLogical, static_cast<int>(logical_chars), logical);
  const size_t description_chars = std::min<size_t>(description.size(), kDescriptionChars);
  e[w::kDescriptionLength] = static_cast<uint16_t>(description_chars);
  PutAttachmentText(e, w::kDescription, static_cast<int>(description_chars), description);
  SetElementLong(e, w::kZDepth, kPlaneLimit);
  e[w::kVertexCount] = static_cast<uint16_t>(clip_count);
  for (int i = 0; i < clip_count; ++i) {
    const bool separator = IsSeparator(clip[i]);
    // Vertices are stored relative to the boundary's centre: x values 100 and 300 become -100 and
    // 100. A separator is copied unshifted, since subtracting the centre would destroy the marker.
    // Mask vertices are shifted by the same centre as the boundary.
    SetElementLong(e, w::kVertices + 4 * i, separator ? clip[i].x : static_cast<int32_t>(int64_t{clip[i].x} - centre[0]));
    SetElementLong(e, w::kVertices + 4 * i + 2, separator ? clip[i].y : static_cast<int32_t>(int64_t{clip[i].y} - centre[1]));
  }
  return 0;
}

ReferenceAttachment* ReadReferenceAttachmentElement(InstanceRecord* r, const uint16_t* e, int words,
                                                    int attachment_id, int32_t position,
                                                    FileBlock* file, const char* package_name,
                                                    const char* search_list) {
  // Everything before the vertices must be present, both in the buffer and by the element's own
  // length. The fixed fields below can then be read without further checks; only the vertices need
  // one.
  if (!r || !e || words < w::kVertices || ElementLength(e) < w::kVertices) return nullptr;
  words = std::min(words, ElementLength(e));
  // 1.
  const int stored = e[w::kStoredNameLength];
  // 64 characters fill words 19-50, up to the file number. A length outside 1-64 rejects the
  // element, as does a name whose first byte is 0.
  if (stored < 1 || stored > kStoredNameChars) return nullptr;
  ReferenceValues v;
  v.name = GetText(e, w::kStoredName, stored);
  if (v.name.empty()) return nullptr;
  v.kind_hint = e[w::kFileKind];
  // 3.
  const int logical = e[w::kLogicalLength];
  // A length out of range makes the text count as absent; it is not cut, and the attachment is
  // still read. The same goes for the description.
  if (logical >= 1 && logical <= kLogicalNameChars) v.logical = GetText(e, w::kLogical, logical);
  const int description = e[w::kDescriptionLength];
  if (description >= 1 && description <= kDescriptionChars) v.description = GetText(e, w::kDescription, description);
  v.file_number = e[w::kFileNumber] >> 8;
  v.attachment_id = attachment_id;
  v.position = position;
  v.file = file;
  v.package_name = package_name;
  v.search_list = search_list;
  // The builder chose between four and nine doubles by the master's kind, so the same kind must be
  // given here to decode them.
  DecodeViewRotation(r->MasterKind, &v.matrix, e + w::kMatrix, nullptr);
  v.scale = GetElementDouble(e, w::kScale);
  for (int k = 0; k < 3; ++k) {
    v.reference_origin[k] = GetElementLong(e, w::kReferenceOrigin + 2 * k);
    v.master_origin[k] = GetElementLong(e, w::kMasterOrigin + 2 * k);
  }
  v.flags_word = e[w::kFlags];
  v.display = (e[w::kDisplay] & w::kDisplayBit) ? 1 : 0;
  // The display word holds two fields: 0x0302 means displayed, at nest depth 3.
  v.nest_depth = e[w::kDisplay] >> 8;
  v.z_depth = GetElementLong(e, w::kZDepth);
  uint8_t levels[kLevelFlagCount];
  // The pointer is to the first view's mask; the reference keeps a single set of level flags, not
  // one for each view.
  ExpandLevelMask(e + w::kLevelMasks, levels);
  std::copy(levels, levels + kDesignLevels, v.levels.begin());
  // The vertices are read within the element's own words, whatever the count says.
  int count = std::clamp<int>(static_cast<int16_t>(e[w::kVertexCount]), 0, kMaxClipVertices);
  // A count word of 0xFFFF reads as -1 and becomes 0 above. Here the room is taken into account:
  // 267 words leave (267 - 247) / 4 = 5 vertices, even if the count says 101.
  count = std::min(count, std::max(0, (words - w::kVertices) / 4));
  for (int i = 0; i < count; ++i)
    v.vertices.push_back({GetElementLong(e, w::kVertices + 4 * i), GetElementLong(e, w::kVertices + 4 * i + 2)});
  // 4, 5.
  ReferenceAttachment* a = MakeReference(r, v);
  // MakeReference may return an attachment made earlier from another element. The position test
  // keeps that one's raw words from being overwritten with this element's.
  if (a && a->ElementPosition == position)
    std::copy(e + w::kRawWords, e + w::kRawWords + kRawAttachmentWords, a->RawWords.begin());
  AttachedFileNode* node = a ? a->Node : nullptr;
  if (node && (a->Kind == kKindV8_2d || a->Kind == kKindV8_3d) && !node->V8) {
    // The element's masks name levels 1-63 only; a V8 design's own levels past them (its
    // default level is 64) start on. It gets its own document, which follows no attachments.
    std::fill(a->LevelDisplay.begin() + kDesignLevels, a->LevelDisplay.begin() + kV8MaskLevels + 1, uint8_t{1});
    // The path is the resolved one, so this has to follow MakeReference. The test of node->V8
    // above prevents a second document when the same reference is read again. If the allocation
    // fails, V8 stays null and the attachment is returned all the same.
    node->V8 = new (std::nothrow) V8File(r->Index, a->FileName, node, 0);
  }
  return a;
}

AttachedFileNode* AttachReferenceFromV8(int instance, const ReferenceValues& given, const Point3d* clip,
                                        int clip_count) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || given.name.empty() || given.name.size() > kV8NameChars) return nullptr;
  ReferenceValues v = given;
  // An overlong logical name or description is dropped entirely, not shortened, whereas an
  // overlong file name has already refused the attach.
  if (v.logical.size() > kLogicalNameChars) v.logical.clear();
  if (v.description.size() > kDescriptionChars) v.description.clear();
  v.levels.fill(1);
  // The outer boundary only: the vertices up to the first separator.
  v.vertices.clear();
  for (int i = 0; clip && i < clip_count && i < kMaxClipVertices; ++i) {
    // Fractions go toward zero, so -1.9 becomes -1, and the clamp brings values into range before
    // the conversion to 32 bits: 1e12 becomes 2147483647. A point at or below -2147483648 on both
    // axes thus turns into a separator and ends the boundary.
    const IntPoint2d p{static_cast<int32_t>(std::clamp(std::trunc(clip[i].x), -2147483648.0, 2147483647.0)),
                       static_cast<int32_t>(std::clamp(std::trunc(clip[i].y), -2147483648.0, 2147483647.0))};
    if (IsSeparator(p)) break;
    v.vertices.push_back(p);
  }
  // With no vertices, as for a null clip, SetClip marks the reference as unclipped.
  ReferenceAttachment* a = MakeReference(r, v);
  return a ? a->Node : nullptr;
}

}  // namespace krt
