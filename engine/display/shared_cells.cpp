// Shared-cell definitions by name and the drawing, measuring, hit-testing and moving of their
// instances.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>

#include "engine/core/attached_files.h"
#include "engine/core/cell_placement.h"
#include "engine/core/design_writer.h"
#include "engine/core/engine_state.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/locate_hit.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/display/device_points.h"
#include "engine/display/display_services.h"
#include "engine/display/display_state.h"
#include "engine/display/element_display.h"
#include "engine/display/element_renderer.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/display/shared_cell_element.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/elements/chain_transforms.h"
#include "engine/elements/element_transforms.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/rotations.h"
#include "engine/geometry/standard_views.h"
#include "engine/tools/cell_tools.h"
#include "engine/tools/data_points.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/tool_state.h"

namespace krt {

namespace {

namespace word = shared_cell_word;

// A transform entry this large cannot be a rotation and scale of a design.
constexpr double kTransformLimit = 2147483647.0;
// High z that SetOrigin writes into a 2D instance's range, with a low z of 0. It is 2^32 - 1, the
// largest unsigned 32-bit value.
constexpr double kFlatZHigh = 4294967295.0;
// Tested in the properties word of a definition element; when set, the list's node gets Relative
// 1.
constexpr uint16_t kRelativeBit = 0x4000;
// Bit 0 of an instance's flags word. Draw then replaces the components' own symbology with the
// instance's, provided the caller asked for own colours.
constexpr uint16_t kUseInstanceSymbology = 0x1;
// With the two header words, a component is at most 768 words long.
constexpr int kMaxWordsToFollow = 766;
// Nothing of the instance layout is read past the name.
constexpr int kDefinitionWords = 90;

// Unpacks two characters from each word, low byte first: 0x4241 gives 'A' and then 'B'. It reads
// words 82 to 84 without a check, so the caller must have tested the length against kMinimumWords.
void CopyName(const uint16_t* element, char out[kSharedCellNameChars + 1]) {
  for (int i = 0; i < kSharedCellNameChars; ++i) {
    const uint16_t w = element[word::kName + i / 2];
    out[i] = static_cast<char>(i % 2 ? w >> 8 : w & 0xFF);
  }
  out[kSharedCellNameChars] = 0;
}

// The name as the index keys it: upper case, up to its first zero byte, with the file.
std::string IndexKey(const std::string& name, const FileBlock* file) {
  std::string key;
  for (size_t i = 0; i < name.size() && name[i]; ++i)
    key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(name[i]))));
  // The zero byte parts the name from the raw bytes of the file's address. The loop above stops at
  // a zero, so no name can run into the address part and match another key.
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(&file), sizeof file);
  return key;
}

// The bytes pass through unsigned char because toupper is undefined for the negative values that a
// signed char above 127 would give.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Types that WalkDefinition steps over when they stand as the definition's top-level element,
// since their drawing lies in the components that follow. A top-level element of another type is
// itself handled as a component.
bool IsDefinitionHeaderType(int type) {
  switch (type) {
    case element_type::kCellHeader: case element_type::kGroupData: case element_type::kTextNode:
    case element_type::kDesignHeader: case element_type::kChainHeader:
    case element_type::kComplexShape: case element_type::kSharedCellDefinition:
    case element_type::kApplication:
      return true;
    default:
      return false;
  }
}

// The origin's 32-bit values are stored low word first, unlike every other element value.
int32_t GetLowFirstLong(const uint16_t* e, int w) {
  // The high word is widened before the shift, so a value with its top bit set does not overflow
  // an int. Words 0x0001, 0x0002 give 0x00020001, which is 131073, and 0xFFFF twice gives -1.
  return static_cast<int32_t>(static_cast<uint32_t>(e[w]) | static_cast<uint32_t>(e[w + 1]) << 16);
}
// Counterpart of GetLowFirstLong. The conversion from double to 32 bits is left to
// DoubleToElementLong; only the word order is settled here.
void SetLowFirstLong(uint16_t* e, int w, double value) {
  int32_t v = 0;
  DoubleToElementLong(value, &v);
  const auto u = static_cast<uint32_t>(v);
  e[w] = static_cast<uint16_t>(u & 0xFFFF);
  e[w + 1] = static_cast<uint16_t>(u >> 16);
}

// Each entry takes four words, so entry i starts at word 38 + 4i and the last one ends at word 73,
// just before the origin.
void StoreTransform(uint16_t* e, const double m[9]) {
  for (int i = 0; i < 9; ++i) SetElementDouble(e, word::kTransform + 4 * i, m[i]);
}

// A 2D file keeps its 2x2 in the first four entries.
void Store2x2(uint16_t* e, double m00, double m01, double m10, double m11) {
  // The packed order differs from the 3x3 in memory: entries 0, 1, 3 and 4 of the matrix become
  // stored entries 0, 1, 2 and 3. The five zeros clear whatever the rest of the transform area
  // held.
  const double m[9] = {m00, m01, m10, m11, 0, 0, 0, 0, 0};
  StoreTransform(e, m);
}

// Stores the name in upper case, cut to six characters and padded with zero bytes; a null name
// stores six zeros. "door" becomes the words 0x4F44, 0x524F and 0.
void PutName(uint16_t* e, const char* name) {
  uint8_t bytes[kSharedCellNameChars] = {};
  for (int i = 0; i < kSharedCellNameChars && name && name[i]; ++i)
    bytes[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(name[i])));
  for (int i = 0; i < kSharedCellNameChars / 2; ++i)
    e[word::kName + i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

constexpr uint16_t kConstantWords26[4] = {0xF020, 0xFFFE, 0xB500, 0xFFFF};
constexpr int kConstantWord34 = 34;
constexpr uint16_t kConstantValue34 = 0x5600;

// Both builders call this after their zeroing loops, which run over words 26 to 29 and 34; called
// earlier, these values would be wiped.
void PutConstantWords(uint16_t* e) {
  for (int i = 0; i < 4; ++i) e[26 + i] = kConstantWords26[i];
  e[kConstantWord34] = kConstantValue34;
}

// The end marker, a deleted element or a length the walk refuses; 0 for none of them.
int HeaderResult(uint16_t w0, uint16_t w1) {
  // The first word is judged before the length, so an end word or a deleted element is reported as
  // such whatever its second word holds.
  if (w0 == kEndWord || IsDeletedElement(w0)) return kDefinitionEndMarker;
  // Read as signed: 0xFFFF is -1, an element of one word and the shortest the walk accepts.
  // Anything lower would give a length of 0 or less, and the walk could not move forward.
  const int to_follow = static_cast<int16_t>(w1);
  if (to_follow < -1 || to_follow > kMaxWordsToFollow) return kDefinitionBadLength;
  return 0;
}

int UnreadableElementResult(FileBlock* file, int64_t position) {
  // Position counts words and Length counts bytes. In a file of 1000 bytes, or 500 words, position
  // 498 still has room for the two header words and 499 does not.
  if (position < 0 || position + 2 > file->Length / 2) return kNoElementAtPosition;
  uint16_t window[kMaxElementWords];
  ReadElementWindowCopy(static_cast<int>(position), file, reinterpret_cast<uint8_t*>(window));
  const int header = HeaderResult(window[0], window[1]);
  // What the header says takes precedence: an end word close to the file's end ends the walk as a
  // normal end marker, and kNoElementAtPosition is left for a plausible header whose element
  // cannot be read.
  return header != 0 ? header : kNoElementAtPosition;
}

// Low above high on any one axis counts as empty; a range holding a single point, with low equal
// to high, does not.
bool RangeIsEmpty(const double r[6]) { return r[0] > r[3] || r[1] > r[4] || r[2] > r[5]; }

FileSettings* SettingsOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r ? r->Settings : nullptr;
}

}  // namespace

// ---- The definition list ------------------------------------------------------------------

void SharedCellDefinitionList::Clear() {
  // The index and the list links are plain pointers to nodes that nodes_ and head_ own, so all of
  // them go together. tail_ has to be reset with head_, because Insert sets it anew only when
  // there is no head. A node obtained from Find earlier is gone after this.
  index_.clear();
  nodes_.clear();
  head_.reset();
  tail_ = nullptr;
}

void SharedCellDefinitionList::Add(int32_t position, const uint16_t* element, FileBlock* file) {
  if (!element || ElementLength(element) < word::kMinimumWords) return;
  char name[kSharedCellNameChars + 1];
  CopyName(element, name);
  // The array converts to a string that ends at its first zero byte, so the padding of a short
  // name does not become part of it.
  Insert(position, name, file, (element[element_word::kProperties] & kRelativeBit) ? 1 : 0);
}

int SharedCellDefinitionList::AddFromMemory(int32_t position, const void* element, size_t size,
                                            FileBlock* file) {
  if (!element) return kElementLength;
  const std::string name = V8SharedCellName(static_cast<const uint8_t*>(element), size);
  if (name.empty()) return kElementLength;
  // The result is 0 even when Insert drops the record as a duplicate; only a record that yields no
  // name is reported.
  Insert(position, name, file, 0);
  return 0;
}

void SharedCellDefinitionList::Insert(int32_t position, const std::string& given, FileBlock* file,
                                      int32_t relative) {
  const std::string name = given.substr(0, given.find('\0'));
  // Creates the key's entry if there is none. The reference stays good down to the push_back
  // below, because nothing else touches the index in between.
  std::vector<SharedCellDefinitionNode*>& same_key = index_[IndexKey(name, file)];
  // The key ignores case but this comparison does not: "Door" and "DOOR" of one file share a key
  // and both get nodes, while a second valid "Door" is dropped and the first position stays. An
  // invalidated node does not stop its name from being added again.
  for (const SharedCellDefinitionNode* n : same_key)
    if (n->Valid && n->FullName == name) return;
  if (!head_) {
    head_ = std::make_unique<SharedCellDefinitionNode>();
    tail_ = head_.get();
  }
  auto node = std::make_unique<SharedCellDefinitionNode>();
  node->Valid = 1;
  // At most six of the eight bytes are written, so the zeros the node was made with end the name.
  // FullName is the one that lookups compare.
  std::memcpy(node->Name, name.data(), std::min<size_t>(name.size(), kSharedCellNameChars));
  node->FullName = name;
  node->File = file;
  node->Position = position;
  node->Relative = relative;
  // The sentinel is the first tail, so the first real node needs no special case when it is
  // linked.
  tail_->Next = node.get();
  tail_ = node.get();
  // The plain pointer must be taken before the move on the next line, which leaves node null. It
  // stays valid when nodes_ grows, since the vector moves the owners and not the nodes.
  same_key.push_back(node.get());
  nodes_.push_back(std::move(node));
}

// Nodes are marked rather than removed, so list links, index entries and pointers held by
// instances stay usable. Find skips them, while Empty still counts them.
void SharedCellDefinitionList::InvalidateFile(FileBlock* file) {
  for (auto& node : nodes_)
    if (node->File == file) node->Valid = 0;
}

SharedCellDefinitionNode* SharedCellDefinitionList::Find(const char* name, FileBlock* file) const {
  if (!name || nodes_.empty()) return nullptr;
  auto it = index_.find(IndexKey(name, file));
  if (it == index_.end()) return nullptr;
  // The key has already matched name and file; the loop looks for the first node that has not been
  // invalidated, so a definition added again after InvalidateFile is found behind its old node.
  for (SharedCellDefinitionNode* n : it->second)
    if (n->Valid && SameNameIgnoringCase(n->FullName, name)) return n;
  return nullptr;
}

// ---- The instance --------------------------------------------------------------------------

// What one walk over a definition does with each component.
struct SharedCellElement::Walk {
  int mode = kWalkDraw;
  DisplayParams* params = nullptr;
  // Supplies the renderer when drawing and is handed on to the hit test when locating.
  InstanceRecord* record = nullptr;
  double* range = nullptr;  // kWalkRange: the range that every level widens
  // Work space for one component's strokes, cleared and refilled for each component that is
  // measured or hit-tested.
  PointList* points = nullptr;
  // kWalkLocate
  LocatedElementRef* located = nullptr;
  const Point3d* cursor = nullptr;
  double tolerance = 0;
  int* hit_counter = nullptr;
  AttachedFileNode* node = nullptr;
  // Set by WalkComponent on an accepted hit. One Walk is passed by reference through all nested
  // levels, so each enclosing WalkDefinition sees it and stops as well.
  bool hit = false;
};

// The settings may not exist yet, in which case the list stays null and FindDefinition fetches it
// later. Until an instance is loaded, file_ is that of the first attached file, which
// ApplyTransform relies on when it loads an element.
SharedCellElement::SharedCellElement(int instance) : instance_(instance) {
  record_ = GetInstanceRecord(instance);
  if (record_ && record_->Settings) {
    definitions_ = record_->Settings->SharedCells.get();
    if (record_->AttachedFiles) file_ = record_->AttachedFiles->File;
  }
  ResetRangeEmpty(range_);
}

// An instance without a file counts as 2D.
bool SharedCellElement::Is2d() const { return !file_ || file_->Kind != kKindDgn3d; }

int SharedCellElement::LoadInstance(FileBlock* file, uint16_t* element) {
  // The cast picks the const overload; without it the call would choose this function again and
  // recurse without end.
  const int result = LoadInstance(file, static_cast<const uint16_t*>(element));
  // Set after the call because the const overload clears it. The words are not copied, so the
  // element must outlive any later SetOrigin, MoveBy or Rotate.
  writable_ = result == 0 ? element : nullptr;
  return result;
}

int SharedCellElement::LoadInstance(FileBlock* file, const uint16_t* element) {
  writable_ = nullptr;
  element_ = element;
  file_ = file;
  definition_ = nullptr;
  v8_ = nullptr;
  ResetRangeEmpty(range_);
  if (!element || ElementLength(element) < word::kMinimumWords) {
    // Origin, name and transform keep the values of an earlier load here; it is this mark that
    // stops Draw, ComputeRange and LocateInDefinition from using them.
    invalid_ = 1;
    return kElementLength;
  }
  for (int i = 0; i < 3; ++i) origin_[i] = GetLowFirstLong(element, word::kOrigin + 2 * i);
  CopyName(element, name_);
  association_id_ = GetElementLong(element, word::kAssociationId);
  symbology_ = element[element_word::kSymbology];
  flags_ = element[word::kFlags];
  RotationMatrix m;
  // The file's kind decides how the stored entries are read, and no file means 2D. The result is a
  // full 3x3 in either case.
  DecodeViewRotation(file ? file->Kind : kKindDgn2d, &m, element + word::kTransform, nullptr);
  for (int i = 0; i < 9; ++i) transform_[i] = m.m[i];
  // Written as a negated "at most" so that a NaN, for which every comparison is false, also makes
  // the instance invalid. The function still returns 0 then, so a caller has to look at the mark
  // as well as the result, as WalkComponent does.
  invalid_ = !(std::fabs(transform_[0]) <= kTransformLimit &&
               std::fabs(transform_[1]) <= kTransformLimit);
  return 0;
}

void SharedCellElement::GetOrigin(double out[3]) const {
  for (int i = 0; i < 3; ++i) out[i] = origin_[i];
}

void SharedCellElement::GetTransform(double out[9]) const {
  // The pointer aims at this object's own transform_; a copied object would go on reading the
  // original's matrix, which is one reason copying is deleted.
  for (int i = 0; i < 9; ++i) out[i] = transform_pointer_[i];
}

int SharedCellElement::FindDefinition(const char* name) {
  // The renderer's handler is made before its instance has settings: the list is taken when
  // it is needed.
  record_ = GetInstanceRecord(instance_);
  // A V8 instance's definitions are its own design's, a reference's not the master's.
  definitions_ = v8_ ? V8SharedCellDefinitions(v8_)
                     : record_ && record_->Settings ? record_->Settings->SharedCells.get() : nullptr;
  // The file is part of the index key, so a V8 definition is found here only if it was added with
  // a null file. On failure definition_ becomes null, and callers must not go on to its position.
  definition_ = definitions_ ? definitions_->Find(name, v8_ ? nullptr : file_) : nullptr;
  return definition_ ? 0 : kSharedCellNotFound;
}

// Only 20 levels, and never a definition already being walked: two instances of a definition
// inside itself would otherwise draw 2^20 copies before the depth stopped them.
bool SharedCellElement::Push() {
  FileSettings* s = SettingsOf(instance_);
  if (!s) return false;
  SharedCellNesting& n = s->SharedCellStack;
  if (n.Depth < 0 || n.Depth >= kMaxSharedCellNesting) return false;
  // Compares nodes, so FindDefinition must have set definition_ before the push. If A holds B and
  // B holds A, the inner A is refused at depth 2 and the walk carries on without it.
  for (int i = 0; i < n.Depth; ++i)
    if (n.Instances[i]->definition_ == definition_) return false;
  // The stack keeps a plain pointer to this element, so the matching Pop must come before the
  // element goes out of scope.
  n.Instances[n.Depth] = this;
  SharedCellTransform& t = n.Transforms[n.Depth];
  // The transform is copied, not referenced: point output reads the Transforms array, and changes
  // made to the instance after the push do not reach it.
  for (int i = 0; i < 3; ++i) t.Origin[i] = origin_[i];
  for (int i = 0; i < 9; ++i) t.Matrix[i] = transform_[i];
  ++n.Depth;
  return true;
}

// Call this once for each Push that returned true. After a refused one it would take away the
// level of an outer shared cell.
void SharedCellElement::Pop() {
  if (FileSettings* s = SettingsOf(instance_); s && s->SharedCellStack.Depth > 0)
    s->SharedCellStack.Instances[--s->SharedCellStack.Depth] = nullptr;
}

int SharedCellElement::Draw(DisplayParams* params) {
  if (invalid_ || !params) return kSharedCellNotFound;
  // Works on a copy so that the symbology override does not leak into what the caller draws next;
  // ColorUsed alone is handed back at the end.
  DisplayParams own = *params;
  // The test is for equality, not for a bit: a caller that has set any other display flag keeps
  // its own choice over the instance's symbology.
  if (own.Flags == display_flag::kOwnColor && (flags_ & kUseInstanceSymbology)) {
    own.Flags = display_flag::kSymbologyOverride;
    own.SymbologyWord = symbology_;
  }
  if (FindDefinition(Name()) != 0) return kSharedCellNotFound;
  // A nesting that is too deep or circular counts as done, with nothing drawn; the caller gets 0
  // rather than kSharedCellNotFound.
  if (!Push()) return 0;
  if (v8_)
    DrawDefinitionV8(record_, definition_->Position, &own, definition_->File, kWalkDraw);
  else
    DrawDefinition(record_, definition_->Position, &own, definition_->File, kWalkDraw);
  Pop();
  params->ColorUsed = own.ColorUsed;
  return 0;
}

// Does not push the instance itself. Draw and ComputeRange push before they call this, and without
// that the points would miss this instance's transform and origin.
int SharedCellElement::DrawDefinition(InstanceRecord* record, int32_t position,
                                      DisplayParams* params, FileBlock* file, int mode) {
  Walk walk;
  walk.mode = mode;
  walk.params = params;
  walk.record = record ? record : record_;
  PointList points;
  walk.points = &points;
  // Range walks widen this element's range, also from nested levels, because the nested elements
  // pass the same Walk along.
  walk.range = range_;
  return WalkDefinition(walk, position, file);
}


int SharedCellElement::WalkDefinition(Walk& walk, int32_t position, FileBlock* file) {
  if (!file) return kNoElementAtPosition;
  ElementScan scan(file);
  // Counts top-level elements. The first is the definition's own header, and a second one belongs
  // to whatever follows the definition in the file.
  int tops = 0;
  // Held in 64 bits so that adding a length near the top of the 32-bit range cannot overflow. A
  // definition at word 1000 with 88 words to follow has its first component at 1000 + 90 = 1090.
  for (int64_t pos = position;;) {
    scan.Restart();
    ElementView v = scan.Load(static_cast<int>(pos));
    // Past the end of the file, and a component that runs past it, are never read; only the
    // two header words say which of the walk's results it is.
    if (!v) return UnreadableElementResult(file, pos);
    const int header = HeaderResult(v[0], v.length > 1 ? v[1] : 0);
    if (header != 0) return header;
    const int to_follow = static_cast<int16_t>(v[1]);
    const int length = to_follow + 2;
    if (length > v.length) return kNoElementAtPosition;
    bool skip = false;
    if (!IsComplexComponent(v[0])) {
      if (++tops > 1) return kDefinitionEnded;
      skip = IsDefinitionHeaderType(v.Type());
    }
    if (!skip && length > 0) {
      // The result is not used: a nested cell that is missing, refused or badly ended does not
      // stop the components after it. Only a hit ends the walk early.
      WalkComponent(walk, v.words, length, static_cast<int32_t>(pos), file);
      if (walk.hit) return 0;
    }
    // HeaderResult has refused anything below -1 words to follow, so length is at least 1 and each
    // turn of the loop moves forward.
    pos += length;
  }
}

int SharedCellElement::WalkComponent(Walk& walk, const uint16_t* words, int length,
                                     int32_t position, FileBlock* file) {
  if (ElementType(words[0]) == element_type::kSharedCell) {
    // A nested instance gets its own element on the same engine instance, and therefore shares the
    // nesting stack of the cells around it.
    SharedCellElement nested(instance_);
    if (nested.LoadInstance(file, words) != 0 || nested.invalid_) return 0;
    if (walk.mode == kWalkDraw) {
      // A nested instance starts from fresh parameters: an override set by the outer instance is
      // not passed down, and with the flag at kOwnColor its own symbology bit can take effect in
      // Draw.
      DisplayParams fresh;
      fresh.Flags = display_flag::kOwnColor;
      return nested.Draw(&fresh);
    }
    // Measured and hit-tested through every level, so that the outer range covers what the
    // nested instance draws.
    if (nested.FindDefinition(nested.name_) != 0 || !nested.Push()) return 0;
    const int result = nested.WalkDefinition(walk, nested.definition_->Position,
                                             nested.definition_->File);
    // Must come before the return, since nested is a local whose address lies on the stack of
    // instances.
    nested.Pop();
    return result;
  }
  if (walk.mode == kWalkDraw) {
    if (walk.record && walk.record->Renderer)
      walk.record->Renderer->DrawElement(ElementView{words, length}, walk.params, file->Kind,
                                         nullptr);
    return 0;
  }
  PointList& points = *walk.points;
  // Points left from the component before would be transformed a second time and counted as part
  // of this one.
  points.Clear();
  const ElementView view{words, length};
  if (file->Kind == kKindDgn3d)
    StrokeElement3d(instance_, view, &points, 0, 0);
  else
    StrokeElement2d(instance_, view, &points, 0, 0);
  for (int32_t i = 0; i < points.count(); ++i) {
    Point3d& p = points[i];
    // A break separates strokes and is no position. Transformed, it would no longer be recognised
    // as a break, and merged, it would spoil the range.
    if (IsStrokeBreak(p.x, p.y)) continue;
    if (Is2d()) {
      p.z = 0;
      // Takes the point through the pushed transforms of the instance, so the definition's
      // coordinates become those of the file that holds the outermost cell.
      ApplySharedCellNesting2d(instance_, &p);
    } else {
      ApplySharedCellNesting3d(instance_, &p);
    }
    if (walk.mode == kWalkRange && walk.range) MergePointIntoRange(walk.range, p);
  }
  if (walk.mode == kWalkLocate) {
    // This is the component's own position, in a nested definition too, and not the instance's. It
    // is written before the test, so after a miss it names the last component tried.
    walk.located->ElementPosition = position;
    walk.hit = NearestPointOnElement(walk.record, walk.located, &points, ElementType(words[0]),
                                     *walk.cursor, walk.tolerance, walk.hit_counter,
                                     walk.node) == kElementHit;
  }
  return 0;
}

// The reset comes first, so each early return leaves an empty range, which SetOrigin takes as the
// sign to keep the stored one.
void SharedCellElement::ComputeRange() {
  ResetRangeEmpty(range_);
  if (invalid_ || FindDefinition(Name()) != 0) return;
  if (!Push()) return;
  // The parameters can be null because a range walk strokes the components and does not reach the
  // renderer.
  DrawDefinition(record_, definition_->Position, nullptr, definition_->File, kWalkRange);
  Pop();
}

int SharedCellElement::LocateInDefinition(InstanceRecord* record, LocatedElementRef* located,
                                          PointList* points, int, const Point3d& cursor,
                                          double tolerance, int* hit_counter,
                                          AttachedFileNode* node) {
  if (invalid_ || !located || !points || FindDefinition(Name()) != 0) return kElementMissed;
  if (!Push()) return kElementMissed;
  Walk walk;
  walk.mode = kWalkLocate;
  walk.record = record ? record : record_;
  // The caller's list is used instead of a local one, so after a hit it holds the strokes of the
  // component that was hit, already transformed.
  walk.points = points;
  walk.located = located;
  walk.cursor = &cursor;
  walk.tolerance = tolerance;
  walk.hit_counter = hit_counter;
  walk.node = node;
  const int result = WalkDefinition(walk, definition_->Position, definition_->File);
  Pop();
  // The walk returns 0 only for a hit, so a miss normally hands back the reason the walk ended,
  // such as kDefinitionEnded.
  return walk.hit ? 0 : (result == 0 ? kElementMissed : result);
}

void SharedCellElement::SetOrigin(const double origin[3]) {
  for (int i = 0; i < 3; ++i) origin_[i] = origin[i];
  // With a read-only instance the new origin applies to later drawing, but the element and the
  // range stay as they were.
  if (!writable_) return;
  for (int i = 0; i < 3; ++i) SetLowFirstLong(writable_, word::kOrigin + 2 * i, origin_[i]);
  // Works from origin_ in memory, set above, so the measured range is already that of the moved
  // instance.
  ComputeRange();
  // An instance whose components cannot be walked keeps the range it had.
  if (RangeIsEmpty(range_)) return;
  if (Is2d()) {
    // Flat components measure as z 0 only; a 2D element is stored with the full z span instead.
    range_[2] = 0;
    range_[5] = kFlatZHigh;
  }
  SetElementRange(writable_, range_);
}

void SharedCellElement::MoveBy(const double offset[3]) {
  const double moved[3] = {origin_[0] + offset[0], origin_[1] + offset[1], origin_[2] + offset[2]};
  SetOrigin(moved);
}

// Turns the matrix about z and leaves origin and stored range alone. A caller that needs the range
// to match must follow with SetOrigin, as ApplyTransform does.
void SharedCellElement::Rotate(double degrees) {
  if (Is2d()) {
    // Takes the upper left 2x2 and fills the rest as an identity, so that nothing from the third
    // row or column enters the product.
    RotationMatrix r{{transform_[0], transform_[1], 0, transform_[3], transform_[4], 0, 0, 0, 1}};
    RotationMatrix turned;
    RotateMatrixByAngles(r, 0, 0, degrees, &turned);
    for (int i = 0; i < 9; ++i) transform_[i] = turned.m[i];
    if (writable_) Store2x2(writable_, transform_[0], transform_[1], transform_[3], transform_[4]);
    return;
  }
  // What a rotation should do to a 3D instance is not settled: its transform stays as it is.
  if (writable_) StoreTransform(writable_, transform_);
}

int SharedCellElement::ApplyTransform(uint16_t* element, const Transform& t) {
  // Loads through the writable overload, so that Rotate and SetOrigin below change the element's
  // words and not just the values in memory.
  const int loaded = LoadInstance(file_, element);
  if (loaded != 0) return loaded;
  Point3d origin{origin_[0], origin_[1], origin_[2]}, moved;
  if (Is2d()) {
    TransformPoint2d(t, origin, &moved);
    moved.z = origin.z;
    // The turn comes before SetOrigin, which measures the components anew; in the other order the
    // stored range would belong to the unturned cell.
    if (t.angles[2] != 0) Rotate(t.angles[2]);
  } else {
    TransformPoint3d(t, origin, &moved);
  }
  const double to[3] = {moved.x, moved.y, moved.z};
  SetOrigin(to);
  return 0;
}

int GetSharedCellNesting(int instance, const SharedCellTransform** entries) {
  const FileSettings* s = SettingsOf(instance);
  const int depth = s ? s->SharedCellStack.Depth : 0;
  // The pointer leads into the live stack and is good only until the next push or pop. With depth
  // 0 it is null, which also covers missing settings.
  if (entries) *entries = depth > 0 ? s->SharedCellStack.Transforms.data() : nullptr;
  return depth;
}

// ---- Builders ------------------------------------------------------------------------------

int BuildSharedCellDefinition(const char* name, const Point3d&, ElementChain* chain) {
  uint16_t* e = chain ? LinkElement(chain) : nullptr;
  // Capacity is in bytes: 90 words and one to spare make 182.
  if (!e || chain->Buffer.Capacity < 2 * (kDefinitionWords + 1)) return kElementLength;
  // Word 18 is read before the fill below, and an element too short to hold it counts as 0. The
  // value is needed later for the new flags word.
  const bool had_word_18 = ElementLength(e) > word::kFlags;
  const uint16_t word_18 = had_word_18 ? e[word::kFlags] : 0;
  // Runs while the header still gives the old length, so that the words between the old end and
  // word 90 do not keep stray buffer contents.
  for (int i = ElementLength(e); i < kDefinitionWords; ++i) e[i] = 0;
  e[0] = static_cast<uint16_t>(element_type::kSharedCellDefinition << 8 | 1);
  // Words to follow leaves out the two header words: 88 for an element of 90.
  e[element_word::kWordsToFollow] = kDefinitionWords - 2;
  e[element_word::kGraphicGroup] = 0;
  e[element_word::kAttributeIndex] = 74;
  e[element_word::kProperties] = 0x4200;
  e[element_word::kSymbology] = 0;
  e[word::kFlags] = static_cast<uint16_t>(word_18 + 55);
  e[19] = e[20] = 0;
  e[21] = 1;
  for (int i = 26; i < kDefinitionWords; ++i) e[i] = 0;
  PutConstantWords(e);
  // The 2D identity: VAX 1.0 in the first and fourth entries.
  e[word::kTransform] = 0x4080;
  // The fourth entry starts 3 x 4 = 12 words in. One word is enough for each 1.0 because the loop
  // above has zeroed the other three.
  e[word::kTransform + 12] = 0x4080;
  PutName(e, name);
  return 0;
}

int BuildSharedCellInstance(int, const char* name, const Point3d& origin, ElementChain* chain,
                            const ElementAttributes& a) {
  uint16_t* e = chain ? LinkElement(chain) : nullptr;
  if (!e || chain->Buffer.Capacity < 2 * (kSharedCellInstanceWords + 1)) return kElementLength;
  // Drops the components from the chain: they now come from the definition, and the instance is a
  // single element.
  chain->Count = 1;
  e[0] = static_cast<uint16_t>(element_type::kSharedCell << 8 | (a.Level & 0x3F));
  e[element_word::kWordsToFollow] = kSharedCellInstanceWords - 2;
  e[element_word::kAttributeIndex] = 74;
  e[element_word::kProperties] = 0x200;
  e[element_word::kSymbology] = EncodeSymbology(a.Colour, a.Weight, a.Style);
  e[word::kFlags] = kUseInstanceSymbology;
  e[19] = e[20] = 0;
  e[21] = 1;
  // Words below 22 that are not assigned here keep what the chain's first element held.
  for (int i = 22; i < kSharedCellInstanceWords; ++i) e[i] = 0;
  uint16_t mask[4] = {};
  // Sets one bit for the level across four words. Level 20 gives index 19, so bit 3 of the second
  // word: 0x0008 in word 23. A level outside 1 to kLevels leaves the mask empty.
  if (a.Level >= 1 && a.Level <= kLevels) mask[(a.Level - 1) / 16] = uint16_t(1u << ((a.Level - 1) % 16));
  for (int i = 0; i < 4; ++i) e[22 + i] = mask[i];
  PutConstantWords(e);
  const double radians = a.ZAngle * std::numbers::pi / 180.0;
  // Removes rounding residue: the cosine of 90 degrees comes out near 6e-17 and would be stored as
  // a tiny non-zero entry.
  auto flush = [](double v) { return std::fabs(v) < 1e-15 ? 0.0 : v; };
  // Rotation times scale, with XScale in the first column and YScale in the second. At 90 degrees
  // with scales 2 and 3 the entries are 0, -3, 2, 0, so the point (1, 0) goes to (0, 2).
  Store2x2(e, flush(std::cos(radians) * a.XScale), flush(-std::sin(radians) * a.YScale),
           flush(std::sin(radians) * a.XScale), flush(std::cos(radians) * a.YScale));
  // Drops the fraction towards zero, so -2.7 becomes -2.
  SetLowFirstLong(e, word::kOrigin, std::trunc(origin.x));
  SetLowFirstLong(e, word::kOrigin + 2, std::trunc(origin.y));
  SetLowFirstLong(e, word::kOrigin + 4, std::trunc(origin.z));
  PutName(e, name);
  return 0;
}

int PlaceSharedCell(int instance, const Point3d& origin, int mode) {
  // Permission is checked first, before the tool state, the data points or the file are touched.
  if (CheckRedlineAllowed(instance) != 0) return kPlaceNotAllowed;
  FileSettings* s = SettingsOf(instance);
  CellLibrary* library = s ? s->Cells.get() : nullptr;
  if (!library || library->FileName().empty()) return kPlaceNoCellLibrary;
  const std::string name = library->ActiveCellName();
  {
    // The lookup must not leave the design's current file pointing into the library.
    FileBlock* const saved = Engine().core.current_block;
    const bool found = !name.empty() && library->FindCell(name.c_str()) >= 0;
    Engine().core.current_block = saved;
    if (!found) return kPlaceCellNotInLibrary;
  }
  // The library cell, as a design of this kind holds it, in the tools' first element.
  if (PrepareActiveCell(instance, mode) != 0) return kPlaceCellNotInLibrary;
  ElementChain& placed = Engine().tools.ToolElementA;
  ElementChain definition;
  // The definition has to be copied now, while the chain is still the plain library cell;
  // InstantiateLibraryCell below works on the same chain to place it at the origin.
  if (CopyElementChain(&definition, &placed) != 0) return kPlaceCellNotInLibrary;
  CollectFileViews(instance);
  ClearDataPoints();
  AddDataPoint(instance, origin);
  ElementAttributes a;
  GetActiveElementAttributes(GetInstanceRecord(instance), &a);
  if (InstantiateLibraryCell(instance, &placed, origin, nullptr, mode, a, 0) != 0)
    return kPlaceCellNotInLibrary;
  SaveFirstDataPoint(instance);
  AddDataPoint(instance, origin);
  InvalidatePenCache();
  // Drawn while the chain still has all its components; BuildSharedCellInstance later cuts it down
  // to one element.
  DrawElementNormal(&placed);
  FileBlock* file = nullptr;
  if (PrepareRedlineWriteFile(instance, &file) != 0 || !file) return kPlaceNotAllowed;
  if (!s->SharedCells) s->SharedCells = std::make_unique<SharedCellDefinitionList>(instance);
  // One definition per name and file: a second placing of the same cell finds the first and
  // appends only an instance.
  if (!s->SharedCells->Find(name.c_str(), file)) {
    if (BuildSharedCellDefinition(name.c_str(), origin, &definition) != 0) return kPlaceCellNotInLibrary;
    // The definition goes into the file ahead of the instance that names it. Its position, which
    // must be above 0, is what the list stores for later walks.
    const int32_t at = AppendChainToActiveFile(instance, &definition, 1);
    if (at <= 0) return kPlaceNotAllowed;
    s->SharedCells->Add(at, LinkElement(&definition), file);
  }
  if (BuildSharedCellInstance(instance, name.c_str(), origin, &placed, a) != 0) return kPlaceCellNotInLibrary;
  // The result is kept because the tool is reset before returning, whether or not the write
  // succeeded.
  const int32_t written = AppendChainToActiveFile(instance, &placed, 1);
  ResetTool(instance);
  return written > 0 ? 0 : kPlaceNotAllowed;
}

}  // namespace krt
