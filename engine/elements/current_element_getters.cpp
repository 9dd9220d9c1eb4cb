// The getters of the current element: values of the last decode, and the few that read the
// element's words or other elements (cell names, line-style name, tag texts, association ids).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/core/message_format.h"
#include "engine/core/radix50.h"
#include "engine/core/result_codes.h"
#include "engine/dimensions/dimension_elements.h"
#include "engine/dimensions/tag_element.h"
#include "engine/display/line_style_manager.h"
#include "engine/elements/arc_builders.h"
#include "engine/display/shared_cell_element.h"
#include "engine/elements/current_element.h"
#include "engine/elements/current_element_linkages.h"
#include "engine/elements/element_codes.h"
#include "engine/formats/format_documents.h"
#include "engine/tools/tool_services.h"

namespace krt {
namespace {

constexpr double kRadiansPerDegree = 1.0 / 57.29577951308232;

// Copies a text bounded by its field into the caller's buffer, always terminated.
int CopyText(const char* text, size_t field, char* out, int size) {
  if (!out || size <= 0) return 0;
  size_t n = 0;
  while (n < field && text[n]) ++n;
  // One byte is kept back for the terminator, so "ABCDEF" with a size of 4 arrives as "ABC". The
  // cut is not reported: the result is 0 either way.
  n = std::min(n, static_cast<size_t>(size - 1));
  std::memcpy(out, text, n);
  out[n] = 0;
  return 0;
}

int CopyString(const std::string& text, char* out, int size) {
  return CopyText(text.c_str(), text.size(), out, size);
}

bool IsEllipseOrArc(int type) { return type == element_type::kEllipse || type == element_type::kArc; }

// Radix-50 words of the element, only as far as the element holds them; blanks stay.
void DecodeNameWords(const ElementView& e, int first, int words, char* out, int size) {
  // Each word unpacks to three characters, so this holds nine words and a terminator. No caller
  // may ask for more than nine.
  char text[3 * 9 + 1] = {};
  uint16_t held[9] = {};
  // Words past the element's end stay zero, which Radix-50 decodes as blanks, so a short element
  // gives a blank-padded name.
  for (int i = 0; i < words && first + i < e.length; ++i) held[i] = e[first + i];
  DecodeRadix50(held, text, words);
  CopyText(text, sizeof text, out, size);
}

// Takes the first node that is flagged as master and not deleted. When none qualifies the head of
// the list stands in, so null means no instance record or an empty list.
AttachedFileNode* MasterNode(int instance) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  for (AttachedFileNode* n = r ? r->AttachedFiles : nullptr; n; n = n->Next)
    if (n->IsMaster && !n->Deleted) return n;
  return r ? r->AttachedFiles : nullptr;
}

}  // namespace

// For a drawing's entity the stored type is translated through its document. The getters below
// compare attributes_.Type directly, so they work on the untranslated value.
int CurrentElement::GetMappedType() const {
  if (position_ == kDwgEntityPosition && node_ && node_->Dwg)
    return DwgGetElementTypeOfEntity(node_->Dwg, attributes_.Type);
  return attributes_.Type;
}

int CurrentElement::GetFontText(char* out, int size) const {
  if (out && size > 0) FormatStringTo(out, static_cast<size_t>(size), "%d", attributes_.Font);
  return 0;
}

int CurrentElement::GetOrigin(Point3d* out) const {
  *out = attributes_.Origin;
  // The point is written in both cases; only the result tells whether decoded geometry stands
  // behind it.
  return geometry_decoded_ ? 0 : kNoOrigin;
}

int CurrentElement::GetTMatrix(double out[9]) const {
  // On this return the caller's nine values are left untouched.
  if (!matrix_present_) return kNoSharedCellMatrix;
  std::copy(shared_cell_matrix_.begin(), shared_cell_matrix_.end(), out);
  return 0;
}

int CurrentElement::GetLevelName(char* out, int size) const {
  return CopyText(attributes_.LevelName.data(), attributes_.LevelName.size(), out, size);
}

int CurrentElement::GetStyleName(char* out, int size) const {
  return CopyText(attributes_.LineStyleName.data(), attributes_.LineStyleName.size(), out, size);
}

int CurrentElement::GetAttribPrompt(char* out, int size) const {
  // Without drawing texts the result is still 0 and the buffer keeps what it held, so a caller
  // that needs an empty string must set it beforehand. The same holds for the three getters that
  // follow.
  if (dwg_texts_) CopyText(dwg_texts_->Prompt.data(), dwg_texts_->Prompt.size(), out, size);
  return 0;
}
int CurrentElement::GetAttribTag(char* out, int size) const {
  if (dwg_texts_) CopyText(dwg_texts_->Tag.data(), dwg_texts_->Tag.size(), out, size);
  return 0;
}
int CurrentElement::GetAttribDefValue(char* out, int size) const {
  if (dwg_texts_)
    CopyText(dwg_texts_->DefaultValue.data(), dwg_texts_->DefaultValue.size(), out, size);
  return 0;
}
int CurrentElement::GetAttribValue(char* out, int size) const {
  if (dwg_texts_) CopyText(dwg_texts_->Value.data(), dwg_texts_->Value.size(), out, size);
  return 0;
}

// For other types the result code itself comes back as a double, so a caller must compare with
// kTypeNotHandled before using the value as a length. The axis and angle getters below follow the
// same rule.
double CurrentElement::GetMajorAxis() const {
  return IsEllipseOrArc(attributes_.Type) ? attributes_.PrimaryAxis : kTypeNotHandled;
}
double CurrentElement::GetMinorAxis() const {
  return IsEllipseOrArc(attributes_.Type) ? attributes_.SecondaryAxis : kTypeNotHandled;
}
double CurrentElement::GetSweepAngle() const {
  return attributes_.Type == element_type::kArc ? attributes_.SweepAngle : kTypeNotHandled;
}
double CurrentElement::GetStartAngle() const {
  return attributes_.Type == element_type::kArc ? attributes_.StartAngle : kTypeNotHandled;
}
double CurrentElement::GetRotationAngle() const {
  int type = attributes_.Type;
  if (IsEllipseOrArc(type)) return attributes_.Rotation;
  if (type == element_type::kTextNode || type == element_type::kText) return attributes_.ZAngle;
  return kTypeNotHandled;
}

// Curvature radius of an ellipse at parameter t in radians: (a²sin²t + b²cos²t)^1.5 / (ab). With a
// = 2 and b = 1 it is 0.5 at t = 0 and 4 at a quarter turn. The element type is not checked, so
// the axes are used as decoded.
double CurrentElement::GetCurvatureRadiusAt(double t) const {
  double a = attributes_.PrimaryAxis, b = attributes_.SecondaryAxis;
  // A zero axis would make the divisor below zero, so a degenerate ellipse answers 0.
  if (a * b == 0) return 0;
  double s = std::sin(t), c = std::cos(t);
  return std::pow(a * a * s * s + b * b * c * c, 1.5) / (a * b);
}

double CurrentElement::GetCurvatureRadius(double degrees) const {
  return GetCurvatureRadiusAt(degrees * kRadiansPerDegree);
}

// Both arc setters end here, each passing its new angle together with the present value of the
// other. It works only on an arc held in chain_; an element read from a file has to be refused
// because the builders write into that chain.
int CurrentElement::RebuildArc(double rotation, double sweep) {
  if (!chain_ || attributes_.Type != element_type::kArc) return kTypeNotHandled;
  attributes_.Rotation = rotation;
  attributes_.SweepAngle = sweep;
  // The builder takes a pointer, so it gets a copy and whatever it changes there stays out of
  // attributes_.
  ElementAttributes copy = attributes_;
  int kind = ChainFileKind(*chain_);
  // A chain that reports kind 0 falls back on the file kind held by this element, which then
  // decides between the 2D and the 3D builder.
  if (kind == 0) kind = file_kind_;
  int result = kind == kKindDgn2d || kind == kKindV8_2d ? BuildArcElement(instance_, chain_, &copy)
                                                        : BuildArc3d(instance_, chain_, &copy);
  return result < 0 ? result : 0;
}

int CurrentElement::SetArcRotation(double degrees) {
  return RebuildArc(degrees, attributes_.SweepAngle);
}

int CurrentElement::SetArcSweep(double degrees) {
  return RebuildArc(attributes_.Rotation, degrees);
}

int CurrentElement::GetCellName(char* out, int size) {
  // Cleared before the checks, so the early error returns leave an empty string and not an older
  // name.
  if (out && size > 0) out[0] = 0;
  if (CheckValid() != 0) return kNoValidCurrentElement;
  if (position_ == kDwgEntityPosition)
    return node_ && node_->Dwg ? DwgGetBlockName(node_->Dwg, out, size) : kNoValidCurrentElement;
  ElementView e = ViewOfWords(GetElementWords());
  if (!e) return kNoValidCurrentElement;
  switch (e.Type()) {
    case element_type::kLibraryCellHeader:
      // Two words give up to six characters, here from words 16 and 17. An ordinary cell header
      // has its name in words 19 and 20 instead.
      DecodeNameWords(e, 16, 2, out, size);
      return 0;
    case element_type::kCellHeader:
      DecodeNameWords(e, 19, 2, out, size);
      return 0;
    case element_type::kSharedCellDefinition:
    case element_type::kSharedCell: {
      // Six bytes from word 82, as far as the element holds them.
      char name[7] = {};
      // The low byte of a word comes first: i = 0 and 1 take the two halves of word 82, and i = 5
      // takes the high half of word 84.
      for (int i = 0; i < 6 && 82 + i / 2 < e.Decodable(); ++i)
        name[i] = static_cast<char>(e[82 + i / 2] >> (8 * (i % 2)));
      CopyText(name, 6, out, size);
      return 0;
    }
    default:
      return kNoCellName;
  }
}

int CurrentElement::GetCellDescription(char* out, int size) {
  if (out && size > 0) out[0] = 0;
  if (CheckValid() != 0) return kNoValidCurrentElement;
  // A drawing's entity has no words to read a description from.
  if (position_ == kDwgEntityPosition) return kNoValidCurrentElement;
  ElementView e = ViewOfWords(GetElementWords());
  if (!e) return kNoValidCurrentElement;
  if (e.Type() != element_type::kLibraryCellHeader) return kNoCellName;
  // Words 26 to 34 give up to 27 characters, which is the most DecodeNameWords has room for.
  DecodeNameWords(e, 26, 9, out, size);
  return 0;
}

// Gives a name only when the element carries a custom style linkage. Otherwise the text is the
// style number and the result is kNoCustomLineStyle, so that code comes with a usable text, unlike
// the other failures that return early.
int CurrentElement::GetStyleText(char* out, int size) {
  if (out && size > 0) out[0] = 0;
  if (CheckValid() != 0) return kNoValidCurrentElement;
  if (position_ == kDwgEntityPosition) return kNoValidCurrentElement;
  // A V8 record's style is its number: it holds no older-format style linkage.
  if (file_kind_ == kKindV8_2d || file_kind_ == kKindV8_3d) {
    if (out && size > 0) FormatStringTo(out, static_cast<size_t>(size), "%d", attributes_.Style);
    return kNoCustomLineStyle;
  }
  const uint16_t* e = GetElementWords();
  if (!e) return kNoValidCurrentElement;
  LineStyleLinkage style;
  if (ReadLineStyleLinkage(e, &style) != kLineStyleFound) {
    if (out && size > 0) FormatStringTo(out, static_cast<size_t>(size), "%d", attributes_.Style);
    return kNoCustomLineStyle;
  }
  // The name is looked up in the master file's styles, even when the element lies in another
  // attached file.
  AttachedFileNode* master = MasterNode(instance_);
  if (!master || !master->LineStyles) return kNoLineStyleManager;
  std::string name;
  int result = master->LineStyles->GetStyleNameByNumber(style.StyleId, &name);
  CopyString(name, out, size);
  return result;
}

// Gets the 32-bit key that ties an element to its tags from the tag-set linkage, low word at
// offset 2 and high word at offset 3. Words 0x0005 and 0x0001 give 0x00010005, or 65541.
bool CurrentElement::FindTagKey(int32_t* key) {
  std::array<uint16_t, kMaxAttributeLinkageWords> words{};
  // Has to start at 0: for a drawing's entity GetLinkageWords reports success without setting it,
  // and the search must then see no words.
  int count = 0;
  if (GetLinkageWords(words.data(), &count) != 0) return false;
  int offset = 0, length = 0, id = 0;
  if (FindLinkage(words.data(), count, 1, kTagSetUserId, &offset, &length, &id) < 1) return false;
  // The first test makes sure the linkage is long enough to hold a key, the second keeps the read
  // within the words that were fetched.
  if (length < 4 || offset + 3 >= count) return false;
  *key = static_cast<int32_t>(words[static_cast<size_t>(offset + 2)] |
                              static_cast<uint32_t>(words[static_cast<size_t>(offset + 3)]) << 16);
  return true;
}

int CurrentElement::GetTagTextCount() {
  int type = attributes_.Type;
  if (type == element_type::kTag || type == element_type::kSharedCell) return 1;
  int32_t key = 0;
  // A missing key and a failed search both give kNoTagFound in place of a count, so callers must
  // test for it before looping.
  if (!FindTagKey(&key)) return kNoTagFound;
  std::vector<TagElementRef> tags;
  if (FindTagElementsByTarget(instance_, node_, &tags, key) != 0) return kNoTagFound;
  return static_cast<int>(tags.size());
}

int CurrentElement::ExtractTagText(int index, char* out, int size) {
  if (out && size > 0) out[0] = 0;
  // A tag element answers with its own value and ignores the index. For other elements the index
  // counts from 0 through the tags found for the key.
  if (attributes_.Type == element_type::kTag) {
    TagElement tag(instance_);
    if (int rc = tag.Parse(file_kind_, element_, node_); rc != 0) return rc;
    tag.GetValueText(out, size);
    return 0;
  }
  int32_t key = 0;
  if (!FindTagKey(&key)) return kNoTagFound;
  std::vector<TagElementRef> tags;
  if (FindTagElementsByTarget(instance_, node_, &tags, key) != 0 || index < 0 ||
      index >= static_cast<int>(tags.size()))
    return kNoTagFound;
  const TagElementRef& t = tags[static_cast<size_t>(index)];
  // A separate CurrentElement is placed on the tag, so this one keeps its own position. The tag is
  // then parsed with the file kind of the file it lies in, not with this element's.
  CurrentElement listed(instance_, t.File, t.Position, t.Node);
  if (!listed.element_) return kNoTagFound;
  TagElement tag(instance_);
  if (int rc = tag.Parse(listed.file_kind_, listed.element_, t.Node); rc != 0) return rc;
  tag.GetValueText(out, size);
  return 0;
}

int CurrentElement::GetAssocId(int32_t* id) {
  switch (attributes_.Type) {
    case element_type::kDimension: {
      DimensionElement dimension(instance_);
      dimension.Parse(file_kind_, element_, node_);
      *id = dimension.GetAssocId();
      return 0;
    }
    case element_type::kTag: {
      TagElement tag(instance_);
      if (int rc = tag.Parse(file_kind_, element_, node_); rc != 0) return rc;
      *id = tag.GetAssocId();
      return 0;
    }
    case element_type::kSharedCell: {
      SharedCellElement cell(instance_);
      if (int rc = cell.LoadInstance(file_, element_.words); rc != 0) return rc;
      *id = cell.GetAssocId();
      return 0;
    }
    default:
      return kNoAssocIdForType;
  }
}

// Gives the id of the element the tag is attached to, whereas GetAssocId gives the tag's own id.
// The id is written only on success.
int CurrentElement::TagTextGetAssocId(int32_t* id) {
  if (attributes_.Type != element_type::kTag) return kNotATag;
  TagElement tag(instance_);
  if (int rc = tag.Parse(file_kind_, element_, node_); rc != 0) return rc;
  *id = tag.GetTargetAssocId();
  return 0;
}

}  // namespace krt
