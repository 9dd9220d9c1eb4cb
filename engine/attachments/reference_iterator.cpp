/*
 * Works on the reference files attached to one instance's master file: finds and selects one, then
 * reads, changes, draws or detaches it. Select caches the node and its attachment for the calls
 * that follow, and without a selection those calls change no reference. Setters change the
 * attachment in memory first, and those that also save it go through RewriteAttachment, which
 * patches a copy of the stored element and writes it back, or appends a longer one. The outer clip
 * boundary and its masks share one flat vertex array, split by separator vertices, and edits to it
 * pass through StoreClipVertices. Detach frees the attachment and drops the selection, so Select
 * must come again before further work.
 */
#include "engine/attachments/reference_iterator.h"
#include "engine/attachments/fitted_names.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/attachments/attached_file_lookup.h"
#include "engine/attachments/attachment_requests.h"
#include "engine/attachments/reference_attach.h"
#include "engine/core/attached_files.h"
#include "engine/core/cell_placement.h"
#include "engine/core/design_writer.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/text_util.h"
#include "engine/display/display_services.h"
#include "engine/display/paint_view.h"
#include "engine/display/redraw.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/elements/element_index.h"
#include "engine/formats/format_documents.h"
#include "engine/formats/v8_file.h"
#include "engine/geometry/field_codecs.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/redline_gate.h"
#include "engine/tools/settings_services.h"
#include "engine/tools/undo_journal.h"
#include "engine/tools/view_operations.h"

namespace krt {
namespace {

namespace w = reference_word;

constexpr int kShownLevels = 64;  // levels 0-63 answer; 1-63 are listed and stored
constexpr uint16_t kAttachmentHeader = 0x0509;
// Drops the top bit of each byte before an element's first word is compared with
// kAttachmentHeader, so 0x0509, 0x8509 and 0x0589 all count as attachment headers.
constexpr uint16_t kTypeLevelMask = 0x7F7F;

// Both coordinates must hold the marker. A vertex with the marker in only one of them is an
// ordinary point.
bool IsSeparator(const IntPoint2d& v) {
  return v.x == kClipBreakMarker && v.y == kClipBreakMarker;
}

bool IsSeparatorPoint(const Point3d& p) {
  return p.x == static_cast<double>(kClipBreakMarker) && p.y == static_cast<double>(kClipBreakMarker);
}

bool IsV8(int kind) { return kind == kKindV8_2d || kind == kKindV8_3d; }

// Drops the fraction toward zero, so 2.7 gives 2 and -2.7 gives -2. The clamp comes before the
// cast because casting a double outside the 32-bit range is undefined in C++.
int32_t Truncate(double v) {
  return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// Lays the vertices out as the element holds them: two 32-bit values of two words each, so four
// words per vertex. Vertex 2 has its x at word 8 and its y at word 10.
std::vector<uint16_t> Words(const IntPoint2d* v, int n) {
  std::vector<uint16_t> words(4 * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    SetElementLong(words.data(), 4 * i, v[i].x);
    SetElementLong(words.data(), 4 * i + 2, v[i].y);
  }
  return words;
}

// The runs of the stored vertices: the outer boundary, then each mask after its separator.
std::vector<std::vector<IntPoint2d>> Runs(const ReferenceAttachment& a) {
  // Starts with one empty run, so runs[0] is the outer boundary even when no vertex is stored, and
  // callers may index it without a check. Vertices A B C, separator, D E F give two runs, which
  // means one mask.
  std::vector<std::vector<IntPoint2d>> runs(1);
  // The count is clamped before use, so a negative or oversized stored value can't take the loop
  // outside the array.
  const int total = std::clamp<int>(a.ClipVertexCount, 0, kMaxClipVertices);
  for (int i = 0; i < total; ++i) {
    if (IsSeparator(a.ClipVertices[i])) {
      runs.emplace_back();
    } else {
      runs.back().push_back(a.ClipVertices[i]);
    }
  }
  return runs;
}

// Clip vertices are stored relative to the master origin. The sum is made in 64 bits because two
// 32-bit values can overflow 32. Vertices carry no z, so the origin's z is used for every point.
Point3d ToMaster(const ReferenceAttachment& a, const IntPoint2d& v) {
  return {static_cast<double>(int64_t{v.x} + a.StoredMasterOrigin[0]),
          static_cast<double>(int64_t{v.y} + a.StoredMasterOrigin[1]),
          static_cast<double>(a.StoredMasterOrigin[2])};
}

// Either side is enough to block writing: the mode the master was opened with, or the access
// recorded in its file block.
bool MasterIsReadOnly(const AttachedFileNode& master, const FileBlock& file) {
  return master.OpenMode == kFileModeReadOnly || master.OpenMode == kFileModeReadOnlyAlias || file.Access == 2;
}

// The V8 document of a V8 reference, made when the master's attachments were read.
V8File* V8Of(const ReferenceAttachment* a) {
  // Gives null for an empty selection, a reference of another kind or a missing node, so callers
  // need only this one test before they ask for V8 levels.
  return a && IsV8(a->Kind) && a->Node ? a->Node->V8 : nullptr;
}

}  // namespace

ReferenceFileIterator::ReferenceFileIterator(int instance) : instance_(instance) {
  record_ = GetInstanceRecord(instance);
  // The plug-in's setters take the 64 levels a DGN reference has, no more.
  if (CurrentEngineHost().runs_in_plugin) level_bound_ = kShownLevels - 1;
  GetCount();
}

// Takes a zero-based index, while the lookup counts from one: Select(0) asks for reference 1. A
// failed call clears any earlier selection rather than keeping it.
int ReferenceFileIterator::Select(int n) {
  node_ = n >= 0 ? GetAttachedFileNode(instance_, n + 1, kLookupReferences) : nullptr;
  attachment_ = node_ ? node_->Reference : nullptr;
  selected_ = node_ ? n : -1;
  return node_ ? 0 : kRefNothingSelected;
}

// Counts by asking for references 1, 2, 3 and so on until the lookup finds none, so the result
// follows the attachment list as it is now.
int ReferenceFileIterator::GetCount() {
  count_ = 0;
  while (GetAttachedFileNode(instance_, count_ + 1, kLookupReferences)) ++count_;
  return count_;
}

// Ignores case and returns the zero-based index that Select takes, or -1. The selection isn't
// changed. GetCount runs again on every pass, so the list is walked repeatedly.
int ReferenceFileIterator::FindByLogical(const std::string& name) {
  for (int n = 0; n < GetCount(); ++n) {
    const ReferenceAttachment* a = GetAttachedFileNode(instance_, n + 1, kLookupReferences)->Reference;
    if (strcasecmp(a->LogicalName, name.c_str()) == 0) return n;
  }
  return -1;
}

int ReferenceFileIterator::FindByName(const std::string& name) {
  // A name without a directory is matched against the file part alone, so "plan.dgn" finds
  // "refs/Plan.dgn". A name with a directory must equal the whole stored name, apart from case.
  // With duplicates the first match wins.
  const bool bare = GetDirectoryPart(name).empty();
  for (int n = 0; n < GetCount(); ++n) {
    const ReferenceAttachment* a = GetAttachedFileNode(instance_, n + 1, kLookupReferences)->Reference;
    const bool match = bare ? strcasecmp(ExtractFileName(a->FileName).c_str(), name.c_str()) == 0
                            : strcasecmp(a->FileName, name.c_str()) == 0;
    if (match) return n;
  }
  return -1;
}

int ReferenceFileIterator::GetFileName(std::string* dst) const {
  if (dst) *dst = Selected() ? attachment_->FileName : "";
  return Selected() ? selected_ : 0;
}
int ReferenceFileIterator::GetLogical(std::string* dst) const {
  if (dst) *dst = Selected() ? attachment_->LogicalName : "";
  return Selected() ? selected_ : 0;
}
int ReferenceFileIterator::GetDescription(std::string* dst) const {
  if (dst) *dst = Selected() ? attachment_->Description : "";
  return Selected() ? selected_ : 0;
}
int ReferenceFileIterator::GetXrefType() const { return Selected() ? attachment_->XrefType : kRefNothingSelected; }
int ReferenceFileIterator::GetFoundStatus() const { return Selected() ? attachment_->FoundStatus : kRefNothingSelected; }
int ReferenceFileIterator::GetErrorText(std::string* dst) const {
  if (dst) *dst = Selected() ? attachment_->LocatorText : "";
  return Selected() ? 0 : kRefNothingSelected;
}
int ReferenceFileIterator::GetNestDepth() const { return Selected() ? attachment_->NestDepth : kRefNothingSelected; }
int ReferenceFileIterator::GetNoClipFlag() const { return Selected() ? attachment_->NoClip : kRefNothingSelected; }
int ReferenceFileIterator::GetOnOffStatus() const { return Selected() ? attachment_->DisplayFlag : kRefNothingSelected; }
int ReferenceFileIterator::GetLocateOnOffStatus() const {
  return Selected() ? attachment_->LocateFlag : kRefNothingSelected;
}

// A reference attached only for the session has no element: its change stays in memory.
int ReferenceFileIterator::RewriteIfStored(const int32_t* origin, const double* scale, const IntPoint2d* clip,
                                           int count, int rebuild) {
  // Positions of stored elements are above zero. Zero or less means there is nothing to rewrite,
  // which counts as success.
  if (attachment_->ElementPosition <= 0) return 0;
  return RewriteAttachment(nullptr, nullptr, nullptr, origin, scale, clip, count, 0, 0, rebuild);
}

int ReferenceFileIterator::SetOnOff(int v) {
  if (!Selected()) return kRefNothingSelected;
  changed_ = 1;
  // Must be set before the rewrite, which takes the element's display bit from this field and not
  // from an argument.
  attachment_->DisplayFlag = v ? 1 : 0;
  InvalidateFileViews(instance_);
  // Rebuild is 0 because the views have just been invalidated above.
  return RewriteIfStored(nullptr, nullptr, nullptr, 0, 0);
}

// Changes memory only: the element isn't rewritten and the views aren't invalidated, so the flag
// lasts as long as the attachment does.
int ReferenceFileIterator::SetLocateOnOff(int v) {
  if (!Selected()) return kRefNothingSelected;
  attachment_->LocateFlag = v ? 1 : 0;
  return 0;
}

int ReferenceFileIterator::GetReferenceFilesOn() const { return GetReferenceOption(instance_, 1); }
// An option of the instance and not of one reference, so it needs the instance record but no
// selection.
int ReferenceFileIterator::SetReferenceFilesOn(int v) {
  if (!record_) return kRefNothingSelected;
  changed_ = 1;
  record_->ReferenceOptions[1] = v ? 1 : 0;
  InvalidateFileViews(instance_);
  return 0;
}
int ReferenceFileIterator::GetDisplayReferenceFilesFirst() const { return GetReferenceOption(instance_, 2); }
int ReferenceFileIterator::SetDisplayReferenceFilesFirst(int v) {
  if (!record_) return kRefNothingSelected;
  record_->ReferenceOptions[2] = v ? 1 : 0;
  InvalidateFileViews(instance_);
  return 0;
}

// A V8 design's levels run to 320 (its default level is 64); an older-format design has 0-63.
int ReferenceFileIterator::LevelLimit() const {
  // This is the first level out of range, not the last one allowed: loops and checks compare with
  // "<" and ">=".
  return attachment_ && IsV8(attachment_->Kind) ? kV8MaskLevels + 1 : kShownLevels;
}

int ReferenceFileIterator::GetLevelOnOff(int level) const {
  if (!Selected()) return kRefNothingSelected;
  // A level out of range gives -1, while a missing selection gives kRefNothingSelected.
  if (level < 0 || level >= LevelLimit()) return -1;
  return attachment_->LevelDisplay[static_cast<size_t>(level)];
}

// Stores one level's flag and rewrites the element without touching the views, for callers that
// change several levels and refresh once.
int ReferenceFileIterator::SetLevelOnOffQuiet(int level, int v) {
  if (!Selected()) return kRefNothingSelected;
  // The bound is inclusive here, unlike LevelLimit. In the plug-in level_bound_ is 63, so the V8
  // range isn't opened and even a V8 reference stops at level 63.
  const int bound = IsV8(attachment_->Kind) && level_bound_ >= kShownLevels ? kV8MaskLevels : level_bound_;
  if (level < 0 || level > bound || level >= kReferenceLevelEntries) return kRefNothingSelected;
  attachment_->LevelDisplay[static_cast<size_t>(level)] = v ? 1 : 0;
  return RewriteIfStored(nullptr, nullptr, nullptr, 0, 0);
}

int ReferenceFileIterator::SetLevelOnOff(int level, int v) {
  if (!Selected()) return kRefNothingSelected;
  InvalidateFileViews(instance_);
  return SetLevelOnOffQuiet(level, v);
}

// Builds a comma-separated list of the displayed levels in rising order, for example "1,3,10".
// Level 0 is never listed, and a null dst only checks the selection.
int ReferenceFileIterator::GetLevels(std::string* dst) const {
  if (dst) dst->clear();
  if (!Selected()) return kRefNothingSelected;
  // Past the older format's levels, only those the V8 reference defines are listed.
  const V8File* v8 = V8Of(attachment_);
  for (int level = 1; level < LevelLimit(); ++level) {
    if (!attachment_->LevelDisplay[static_cast<size_t>(level)] || !dst) continue;
    if (level >= kShownLevels && !(v8 && v8->GetLevel(level, nullptr) == 0)) continue;
    if (!dst->empty()) dst->push_back(',');
    *dst += std::to_string(level);
  }
  return 0;
}

// Replaces the displayed levels with those in the text, in memory only. SaveAttachment afterwards
// puts them in the element. Level 0 keeps its flag because the clearing starts at 1.
int ReferenceFileIterator::SetLevels(const std::string& text) {
  if (!Selected()) return kRefNothingSelected;
  const int limit = LevelLimit();
  for (int level = 1; level < limit; ++level) attachment_->LevelDisplay[static_cast<size_t>(level)] = 0;
  // Each piece counts up to its first non-digit, so "10-12" is level 10 alone.
  for (size_t at = 0; at < text.size();) {
    // Pieces end at a comma or a space. In "1, 5" the comma and space leave an empty piece between
    // them, which has no digits and is skipped.
    const size_t end = std::min(text.find_first_of(", ", at), text.size());
    int value = 0;
    bool digits = false;
    // Reading stops once the value reaches 1000, so a long run of digits can't overflow: "12345"
    // stops at 1234, which is beyond the limit and is ignored.
    for (size_t i = at; i < end && text[i] >= '0' && text[i] <= '9' && value < 1000; ++i)
      value = value * 10 + (text[i] - '0'), digits = true;
    if (digits && value >= 1 && value < limit) attachment_->LevelDisplay[static_cast<size_t>(value)] = 1;
    at = end + 1;
  }
  return 0;
}

// Fails on the first level that is switched on but not defined. Defined levels that are off don't
// matter.
int ReferenceFileIterator::CheckLevelsDefined() const {
  if (!Selected()) return kRefNothingSelected;
  for (size_t i = 0; i < attachment_->LevelDisplay.size(); ++i)
    if (attachment_->LevelDisplay[i] && !attachment_->LevelDefined[i]) return kRefLevelsUndefined;
  return 0;
}

// Only V8 references can answer. Other kinds give 0, which isn't an error.
int ReferenceFileIterator::GetLevelCount() const {
  if (!Selected()) return kRefNothingSelected;
  V8File* v8 = V8Of(attachment_);
  return v8 ? v8->CountLevels() : 0;
}

int ReferenceFileIterator::FindLevelByName(const std::string& name) const {
  if (!Selected()) return kRefNothingSelected;
  V8File* v8 = V8Of(attachment_);
  return v8 ? v8->FindLevelByName(name.c_str()) : 0;
}

// The n-th defined level's name; the display flag is the reference's own, by level number.
int ReferenceFileIterator::GetLevelInfo(int n, std::string* out) const {
  if (!Selected()) return kRefNothingSelected;
  V8File* v8 = V8Of(attachment_);
  if (!v8) return -1;
  V8LevelInfo info;
  // n is a place in the V8 file's level list, not a level number. It is turned into the number
  // first, because both the level data and the display flags are looked up by number.
  const int number = v8->GetLevelNumber(n);
  if (v8->GetLevel(number, &info) != 0) return -1;
  if (out) *out = info.Name;
  return number < kReferenceLevelEntries ? attachment_->LevelDisplay[static_cast<size_t>(number)] : 0;
}

int ReferenceFileIterator::GetV8Level(int n, V8ReferenceLevel* out) const {
  if (!Selected()) return kRefNothingSelected;
  V8File* v8 = V8Of(attachment_);
  if (!v8) return -1;
  V8LevelInfo info;
  const int number = v8->GetLevelNumber(n);
  if (v8->GetLevel(number, &info) != 0) return -1;
  if (out) {
    out->name = info.Name;
    out->position = number;
    // A level number outside the flag table is reported as not displayed, so the table is never
    // read past its ends.
    out->display = number >= 0 && number < kReferenceLevelEntries ? attachment_->LevelDisplay[static_cast<size_t>(number)] : 0;
  }
  return 0;
}

int ReferenceFileIterator::FindV8Level(const std::string& name) const {
  if (!Selected()) return kRefNothingSelected;
  V8File* v8 = V8Of(attachment_);
  return v8 ? v8->FindLevelByName(name.c_str()) : 0;
}

int ReferenceFileIterator::SetV8LevelDisplay(int position, int on) {
  if (!Selected()) return kRefNothingSelected;
  if (position < 0 || position >= kReferenceLevelEntries) return -1;
  // The caller decides between a rebuild and a redraw (HasUnloadedDisplayedLevel).
  attachment_->LevelDisplay[static_cast<size_t>(position)] = on ? 1 : 0;
  return RewriteIfStored(nullptr, nullptr, nullptr, 0, 0);
}

// Gives -2 when a level is on now but was off in RecordedLevelDisplay. Levels switched off since
// then don't count.
int ReferenceFileIterator::HasUnloadedDisplayedLevel() const {
  if (!Selected()) return kRefNothingSelected;
  for (size_t i = 0; i < attachment_->LevelDisplay.size(); ++i)
    if (attachment_->LevelDisplay[i] && !attachment_->RecordedLevelDisplay[i]) return -2;
  return 0;
}

int ReferenceFileIterator::GetClipBoundary(std::vector<Point3d>* points) const {
  if (points) points->clear();
  if (!Selected()) return kRefNothingSelected;
  // ClipBoundaryCount ends before the first separator, so masks and markers are left out of the
  // points returned.
  const int boundary = std::clamp<int>(attachment_->ClipBoundaryCount, 0, kMaxClipVertices);
  for (int i = 0; i < boundary && points; ++i) points->push_back(ToMaster(*attachment_, attachment_->ClipVertices[i]));
  return 0;
}

int ReferenceFileIterator::GetClipMaskCount() const {
  if (!Selected()) return kRefNothingSelected;
  return static_cast<int>(Runs(*attachment_).size()) - 1;
}

int ReferenceFileIterator::GetClipMask(std::vector<Point3d>* points, int n) const {
  if (points) points->clear();
  if (!Selected()) return kRefNothingSelected;
  const auto runs = Runs(*attachment_);
  // Run 0 is the outer boundary, so mask n is run n + 1. With three runs the valid masks are 0 and
  // 1.
  if (n < 0 || n + 1 >= static_cast<int>(runs.size())) return kRefBadMaskIndex;
  for (const IntPoint2d& v : runs[static_cast<size_t>(n) + 1])
    if (points) points->push_back(ToMaster(*attachment_, v));
  return 0;
}

int ReferenceFileIterator::AddClipMask(const Point3d* points, int count) {
  if (!Selected()) return kRefNothingSelected;
  if (count < 1 || !points) return kRefNoMaskPoints;
  const int stored = std::clamp<int>(attachment_->ClipVertexCount, 0, kMaxClipVertices);
  // The separator takes a vertex too: the table never holds more than it has room for.
  if (stored + count + 1 > kMaxClipVertices) return kRefTooManyVertices;
  // Works on a copy, so the attachment stays as it was until StoreClipVertices takes the whole
  // list. With no boundary stored the list begins with the separator, which leaves an empty outer
  // boundary before the mask.
  std::vector<IntPoint2d> all(attachment_->ClipVertices, attachment_->ClipVertices + stored);
  all.push_back({kClipBreakMarker, kClipBreakMarker});
  for (int i = 0; i < count; ++i)
    all.push_back({Truncate(points[i].x - attachment_->StoredMasterOrigin[0]),
                   Truncate(points[i].y - attachment_->StoredMasterOrigin[1])});
  return StoreClipVertices(all.data(), static_cast<int>(all.size()));
}

int ReferenceFileIterator::DeleteClipMask(int n) {
  if (!Selected()) return kRefNothingSelected;
  auto runs = Runs(*attachment_);
  if (n < 0 || n + 1 >= static_cast<int>(runs.size())) return kRefBadMaskIndex;
  runs.erase(runs.begin() + n + 1);
  // Joins the remaining runs again with one separator before each mask and none before the outer
  // boundary, the layout that Runs reads back.
  std::vector<IntPoint2d> all = runs[0];
  for (size_t r = 1; r < runs.size(); ++r) {
    all.push_back({kClipBreakMarker, kClipBreakMarker});
    all.insert(all.end(), runs[r].begin(), runs[r].end());
  }
  return StoreClipVertices(all.data(), static_cast<int>(all.size()));
}

// Replaces the whole clip, masks included. Separator points in the input start new masks. A
// negative count or missing points is treated as zero, which removes the clip.
int ReferenceFileIterator::SetClipBoundary(const Point3d* points, int count) {
  if (!Selected()) return kRefNothingSelected;
  if (count < 0 || (count > 0 && !points)) count = 0;
  if (count > kMaxClipVertices) return kRefTooManyVertices;
  // Stored relative to the master origin; a separator stays the separator.
  std::vector<IntPoint2d> stored;
  // The separator test uses the raw coordinates, before the origin is taken off, as a shifted
  // marker would no longer be recognized. With the origin at 1000, a point at 1250.7 is stored as
  // 250.
  for (int i = 0; i < count; ++i)
    stored.push_back(IsSeparatorPoint(points[i])
                         ? IntPoint2d{kClipBreakMarker, kClipBreakMarker}
                         : IntPoint2d{Truncate(points[i].x - attachment_->StoredMasterOrigin[0]),
                                      Truncate(points[i].y - attachment_->StoredMasterOrigin[1])});
  return StoreClipVertices(stored.data(), count);
}

// Takes the complete vertex list, already relative to the master origin. Memory is changed before
// the element is rewritten, and it stays changed whatever the rewrite returns.
int ReferenceFileIterator::StoreClipVertices(const IntPoint2d* v, int count) {
  if (count > kMaxClipVertices) return kRefTooManyVertices;
  ReferenceAttachment& a = *attachment_;
  std::copy(v, v + count, a.ClipVertices);
  a.ClipVertexCount = static_cast<int16_t>(count);
  // Assumes no masks until a separator turns up. Four corners, a separator and three mask points
  // give a vertex count of 8 and a boundary count of 4.
  a.ClipBoundaryCount = static_cast<int16_t>(count);
  for (int i = 0; i < count; ++i)
    if (IsSeparator(v[i])) {
      a.ClipBoundaryCount = static_cast<int16_t>(i);
      break;
    }
  // Both flags follow from the count, so an empty list means no clip and the two can't disagree.
  a.NoClip = a.NoBoundary = count == 0 ? 1 : 0;
  const int result = RewriteIfStored(nullptr, nullptr, v, count, 1);
  PrepareReferenceTransform(instance_, attachment_);
  if (node_->PositionIndex) node_->PositionIndex->Reset();
  return result;
}

int ReferenceFileIterator::Fit() {
  if (!Selected()) return kRefNothingSelected;
  double range[6];
  ComputeFileExtents(instance_, 1, range, 0, node_);
  RedrawCurrentView(instance_);
  return 0;
}

// Sets the scale to s, not to s times the old one, and keeps point p fixed in the master.
int ReferenceFileIterator::Scale(const Point3d& p, double s) {
  if (!Selected()) return kRefNothingSelected;
  ReferenceAttachment& a = *attachment_;
  // A stored scale of zero counts as 1, since it is used as a divisor below.
  const double old = a.StoredScale != 0 ? a.StoredScale : 1.0;
  const double at[3] = {p.x, p.y, p.z};
  // The origin's distance from p is brought back to scale 1 and then multiplied by s. With p at
  // 100, the origin at 300, an old scale of 2 and s of 1, the new origin is 100 + 200 / 2 * 1 =
  // 200.
  for (int k = 0; k < 3; ++k) a.StoredMasterOrigin[k] = Truncate(at[k] + (a.StoredMasterOrigin[k] - at[k]) / old * s);
  a.StoredScale = s;
  // Points into the attachment itself, so it is valid only as long as the attachment lives.
  a.ScaleSource = &a.StoredScale;
  PrepareReferenceTransform(instance_, attachment_);
  if (node_->PositionIndex) node_->PositionIndex->Reset();
  return RewriteIfStored(a.StoredMasterOrigin, &a.StoredScale, nullptr, 0, 0);
}

int ReferenceFileIterator::Move(const Point3d& from, const Point3d& to) {
  if (!Selected()) return kRefNothingSelected;
  ReferenceAttachment& a = *attachment_;
  const double delta[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
  // The sum is truncated to whole units, so an origin of 10 moved by 2.6 becomes 12, and several
  // small moves can differ from one large one.
  for (int k = 0; k < 3; ++k) a.StoredMasterOrigin[k] = Truncate(a.StoredMasterOrigin[k] + delta[k]);
  if (node_->PositionIndex) node_->PositionIndex->Reset();
  return RewriteIfStored(a.StoredMasterOrigin, nullptr, nullptr, 0, 0);
}

int ReferenceFileIterator::DrawNode(int mode) {
  if (!Selected() || !record_) return kRefNothingSelected;
  // The device context is held only around the drawing call. An early return added between these
  // lines would have to release it too.
  AcquireViewDC(record_);
  DrawAttachedFile(node_, record_, mode);
  ReleaseViewDC(record_);
  return 0;
}
int ReferenceFileIterator::Redraw() { return DrawNode(kDrawFile); }
int ReferenceFileIterator::Erase() { return DrawNode(kEraseFile); }

int ReferenceFileIterator::Reload() {
  if (!Selected()) return kRefNothingSelected;
  // The file is read again from the disk on its next use.
  ReleaseNamedFile(instance_, node_->Name);
  if (node_->PositionIndex) node_->PositionIndex->Reset();
  return 0;
}

// Removes the reference from memory but leaves its element in the master file. The position and
// file block are handed out so that the caller can delete the element, because the attachment that
// held the position is freed here.
int ReferenceFileIterator::Detach(int32_t* element_position, FileBlock** file) {
  // The outputs are cleared first, so a caller sees zero and null if the call fails or the master
  // can't be opened.
  if (element_position) *element_position = 0;
  if (file) *file = nullptr;
  if (!Selected() || !record_) return kRefNothingSelected;
  if (element_position) *element_position = attachment_->ElementPosition;
  if (file && record_->AttachedFiles) {
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", record_->AttachedFiles->Name);
    FileBlock* master = nullptr;
    if (OpenFileAndGetRecord(instance_, name, record_->AttachedFiles->OpenMode, 0, 1, &master) <= kOpenNew)
      *file = master;
  }
  // An external reference of a drawing master leaves the drawing with its insertions.
  if (attachment_->XrefBlockHandle && record_->MasterKind == kKindDwg && record_->AttachedFiles)
    DwgDetachXref(record_->AttachedFiles->Dwg, *attachment_);
  delete node_->PositionIndex;
  node_->PositionIndex = nullptr;
  ReleaseNamedFile(instance_, node_->Name);
  // The instance record may still point at this attachment. It has to be cleared before the
  // delete, or it would be left dangling.
  if (record_->ReferenceTransform == attachment_) record_->ReferenceTransform = nullptr;
  delete attachment_;
  // The node itself isn't freed, only marked as deleted and stripped of its attachment. Pointers
  // to the attachment kept elsewhere are no longer valid.
  node_->Reference = nullptr;
  node_->Deleted = 1;
  node_ = nullptr;
  attachment_ = nullptr;
  selected_ = -1;
  InvalidateFileViews(instance_);
  GetCount();
  return 0;
}

// With no new values passed, the rewrite takes only the level flags and the display flag from
// memory. This is how changes made by SetLevels reach the element.
int ReferenceFileIterator::SaveAttachment() {
  if (!Selected()) return kRefNothingSelected;
  return RewriteAttachment(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 1);
}

// Null arguments leave the matching element fields as stored, while the level mask and display bit
// are always taken from memory. The unnamed argument is ignored.
int ReferenceFileIterator::RewriteAttachment(const char* name, const char* logical, const char* description,
                                             const int32_t* master_origin, const double* scale,
                                             const IntPoint2d* clip, int clip_count, int refresh, int,
                                             int rebuild) {
  // 1.
  if (!record_ || !record_->AttachedFiles || record_->DisableWrite) return kRefWriteRefused;
  if (!ContentIsTrusted()) {
    RefuseOutsideContent(instance_, "rewriting a reference attachment element");
    return kRefWriteRefused;
  }
  AttachedFileNode* master = record_->AttachedFiles;
  char master_name[kMaxPath];
  std::snprintf(master_name, sizeof master_name, "%s", master->Name);
  FileBlock* file = nullptr;
  // The current file block is noted before the open and put back after it, so opening the master
  // doesn't change it for the caller.
  FileBlock* kept = GetCurrentFileBlock();
  if (OpenFileAndGetRecord(instance_, master_name, master->OpenMode, 0, 1, &file) > kOpenNew || !file)
    return kRefMasterCannotOpen;
  SetCurrentFileBlock(kept);
  if (MasterIsReadOnly(*master, *file)) return kRefWriteRefused;
  // 2.
  // In the plug-in the caller rebuilds the view list itself.
  if (rebuild == 1 && !CurrentEngineHost().runs_in_plugin) InvalidateFileViews(instance_);
  // 3.
  if (!Selected()) return kRefWriteRefused;
  ReferenceAttachment& a = *attachment_;
  // A position has meaning only within its own file. Using it on another file would read or
  // overwrite an unrelated element.
  if (a.ElementFile && a.ElementFile != file) return kRefElementElsewhere;
  if (a.ElementPosition <= 0) return kRefWriteRefused;
  if (!master->File) master->File = file;

  // 4.
  int status = 0;
  const uint16_t* stored = ReadElementAtWord(a.ElementPosition, file, &status);
  // Checks that the position still holds an attachment element, long enough for its fixed part,
  // before any field offset is used.
  if (!stored || (stored[0] & kTypeLevelMask) != kAttachmentHeader || ElementLength(stored) < w::kVertices)
    return kRefWriteRefused;
  // The edits go into a copy, so a refusal further down leaves the stored words as they were.
  std::vector<uint16_t> e(stored, stored + ElementLength(stored));
  // The mask is cleared and built anew, so levels switched off lose their bits. It holds levels 1
  // to 63: the flag of a V8 level such as 100 isn't carried by this mask.
  std::fill(e.begin() + w::kLevelMasks, e.begin() + w::kLevelMasks + 4, uint16_t{0});
  for (int level = 1; level < kShownLevels; ++level)
    if (a.LevelDisplay[static_cast<size_t>(level)]) SetLevelMaskBit(level, e.data() + w::kLevelMasks);
  auto display_bit = [&] {
    e[w::kDisplay] = static_cast<uint16_t>((e[w::kDisplay] & ~w::kDisplayBit) | (a.DisplayFlag ? w::kDisplayBit : 0));
  };
  display_bit();
  if (master_origin)
    for (int k = 0; k < 3; ++k) SetElementLong(e.data(), w::kMasterOrigin + 2 * k, master_origin[k]);
  if (scale) SetElementDouble(e.data(), w::kScale, *scale);
  // A file name that is too long is refused, since a cut path would name another file. The check
  // comes before the name is copied to the element or the attachment.
  if (name && std::strlen(name) > static_cast<size_t>(kStoredNameChars)) {
    ReportNameTooLong(instance_, name);
    return kRefWriteRefused;
  }
  if (name) {
    const std::string text = name;
    PutAttachmentText(e.data(), w::kStoredName, kStoredNameChars, text);
    e[w::kStoredNameLength] = static_cast<uint16_t>(text.size());
    std::snprintf(a.FileName, sizeof a.FileName, "%s", name);
    std::snprintf(a.GivenName, sizeof a.GivenName, "%s", name);
  }
  if (logical) {
    // Unlike the file name, a long logical name is cut to fit, and the same cut text goes to the
    // element and to memory. The description below is handled likewise.
    const std::string text = std::string(logical).substr(0, kLogicalNameChars);
    PutAttachmentText(e.data(), w::kLogical, kLogicalNameChars, text);
    e[w::kLogicalLength] = static_cast<uint16_t>(text.size());
    std::snprintf(a.LogicalName, sizeof a.LogicalName, "%s", text.c_str());
  }
  if (description) {
    const std::string text = std::string(description).substr(0, kDescriptionChars);
    PutAttachmentText(e.data(), w::kDescription, kDescriptionChars, text);
    e[w::kDescriptionLength] = static_cast<uint16_t>(text.size());
    std::snprintf(a.Description, sizeof a.Description, "%s", text.c_str());
  }
  bool replace = false;
  if (clip && clip_count >= 0) {
    clip_count = std::min(clip_count, kMaxClipVertices);
    // The vertices never run over the element that follows: a longer boundary takes a new
    // element of the length it needs.
    const int room = (static_cast<int>(e.size()) - w::kVertices) / 4;
    // Room is counted in vertices of four words: 20 words after the fixed part hold 5 vertices, so
    // a sixth needs a new element.
    if (clip_count > room) {
      e.resize(static_cast<size_t>(ReferenceElementWords(clip_count)), 0);
      // Word 1 holds the number of words after the first two, so a 100-word element stores 98. It
      // must follow the resize.
      e[1] = static_cast<uint16_t>(e.size() - 2);
      replace = true;
    }
    const std::vector<uint16_t> words = Words(clip, clip_count);
    // A shorter list doesn't shrink the element. Words of former vertices may remain at the end,
    // and the vertex count is what rules them out.
    std::copy(words.begin(), words.end(), e.begin() + w::kVertices);
    e[w::kVertexCount] = static_cast<uint16_t>(clip_count);
  }
  if (refresh == 1) display_bit();

  // 5.
  ElementChain chain;
  if (LoadElementIntoChain(e.data(), &chain) < 0) return kRefWriteRefused;
  // An element of unchanged length is rewritten at its own position, so ElementPosition stays
  // valid.
  if (!replace) return RewriteElementChain(instance_, a.ElementPosition, master, &chain, kRewriteWithUndo, 0);
  ElementChain old;
  // The old element is read before anything is written, because both the deletion and the undo
  // record need its contents.
  if (ReadElementChain(file, a.ElementPosition, &old) < 0) return kRefWriteRefused;
  // The new element goes in first: a failed append leaves the old one where it was.
  const int32_t moved_to = AppendChainToAttachedFile(instance_, master, &chain, 0);
  if (moved_to <= 0) return kRefWriteRefused;
  DeleteElement(instance_, a.ElementPosition, file, &old);
  // One record ties the old element to the new one, so that undo treats the replacement as a
  // single change. It needs the old position, so ElementPosition is updated only afterwards.
  AddUndoRecord(instance_, master, a.ElementPosition, &old, moved_to, &chain, -1, nullptr, kUndoReplace);
  a.ElementPosition = moved_to;
  return 0;
}

// Takes a one-based index, so index 1 selects reference 0. Once the reference is selected the
// result is 0, even if its element was kept or couldn't be deleted.
int DetachReferenceByIndex(int index, int instance, int delete_element) {
  ReferenceFileIterator references(instance);
  if (references.Select(index - 1) != 0) return kReferenceIndexOutOfRange;
  int32_t position = 0;
  FileBlock* file = nullptr;
  references.Detach(&position, &file);
  // By now the reference is already detached in memory. A refusal here only keeps its element in
  // the file.
  if (delete_element && position > 0 && file && !ContentIsTrusted()) {
    RefuseOutsideContent(instance, "deleting a reference attachment element");
  } else if (delete_element && position > 0 && file && PrepareRedlineWriteFor(instance, file) == 0) {
    ElementChain chain;
    // The element is read before it is deleted so that the undo record can hold its contents. The
    // record is added only if both steps succeed, with -1 and null in place of a new element.
    if (ReadElementChain(file, position, &chain) >= 0 && DeleteElement(instance, position, file, &chain) >= 0) {
      InstanceRecord* r = GetInstanceRecord(instance);
      AddUndoRecord(instance, r ? r->AttachedFiles : nullptr, position, &chain, -1, nullptr, -1, nullptr,
                    kUndoDelete);
    }
  }
  return 0;
}

}  // namespace krt
