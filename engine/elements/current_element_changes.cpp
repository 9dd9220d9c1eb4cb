// Changing one attribute of the current element in its file: read into the shared scratch
// chain, erase, change the copy, write it back in place with an undo entry, draw it again.
#include "engine/elements/current_element_changes.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/attached_files.h"
#include "engine/core/cell_placement.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/core/scoped_field.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_services.h"
#include "engine/display/element_display.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/chain_transforms.h"
#include "engine/elements/current_element.h"
#include "engine/elements/current_element_linkages.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_header.h"
#include "engine/elements/element_transforms.h"
#include "engine/elements/elements_state.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/plane_points.h"
#include "engine/geometry/point_list.h"

namespace krt {
namespace {

// Words of the text-node and text layouts the codes change.
struct TextWords {
  // These are indexes of 16-bit words within an element. Font and justification share one word,
  // low and high byte; width, height and angle each start a two-word long, so the field also takes
  // the index after the one named.
  int font_justification, width, height, angle;
};
constexpr TextWords kNodeWords = {22, 25, 27, 29};
constexpr TextWords kTextWords = {18, 19, 21, 23};
// A text node's line spacing is a long as well, filling words 23 and 24 between the font word 22
// and the width at 25. The plain text layout has no such field.
constexpr int kNodeLineSpacingWord = 23;
constexpr int kCellLevelMaskWord = 22;

// The result starts at 0, so a conversion that stores nothing yields 0 and not an undefined value.
int32_t ToInteger(double value) {
  int32_t v = 0;
  DoubleToElementLong(value, &v);
  return v;
}

bool Is2dKind(int kind) { return kind == kKindDgn2d || kind == kKindV8_2d; }

// The value is cut to 8 bits before it is placed, so the other byte survives: putting 12 into the
// high byte of 0x0207 gives 0x0C07, and 0x10C would give the same.
void SetByte(uint16_t* word, int high, int value) {
  uint16_t b = static_cast<uint16_t>(value & 0xFF);
  *word = high ? static_cast<uint16_t>((*word & 0x00FF) | b << 8)
               : static_cast<uint16_t>((*word & 0xFF00) | b);
}

// The box point a justification names (c0 base start, c1 base end, c2 top end, c3 top start);
// false for the codes that name none.
bool JustificationBoxPoint(int j, const Point3d c[4], Point3d* p) {
  auto mid = [](const Point3d& a, const Point3d& b) {
    return Point3d{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
  };
  // Codes 0 to 2 run down the start side, 6 to 8 down the middle and 12 to 14 down the end side,
  // top to bottom. With a box from (0,0) to (40,10), code 7 gives (20,5) and code 14 gives (40,0).
  // For other codes p is left as it was.
  switch (j) {
    case 0: *p = c[3]; return true;
    case 1: *p = mid(c[0], c[3]); return true;
    case 2: *p = c[0]; return true;
    case 6: *p = mid(c[3], c[2]); return true;
    case 7: *p = mid(c[0], c[2]); return true;
    case 8: *p = mid(c[0], c[1]); return true;
    case 12: *p = c[2]; return true;
    case 13: *p = mid(c[1], c[2]); return true;
    case 14: *p = c[1]; return true;
    default: return false;
  }
}

// Runs the real lookup on a box of zeros and keeps just its answer, so the list of accepted codes
// stays in one place.
bool NamesBoxPoint(int j) {
  Point3d c[4] = {}, p;
  return JustificationBoxPoint(j, c, &p);
}

}  // namespace

int DocumentPathNotBuilt(const char* service) {
  ReportNotBuilt(service);
  return kServiceNotBuilt;
}

// Works in place on the raw words and reports nothing back: a null element, a type without the
// field or an element too short for it simply stays as it was. Callers that must show the old look
// have to erase it before calling.
void ApplyElementAttribute(int file_kind, uint16_t* e, int code, double value) {
  if (!e) return;
  // The count word leaves out the first two words, hence the 2: a count of 30 means 32 words,
  // indexes 0 to 31. The cap keeps a larger count from opening words past the longest element
  // allowed.
  const int held = std::min<int>(e[element_word::kWordsToFollow] + 2, kMaxElementWords);
  const int type = ElementType(e[0]);
  // Used by the codes that store the value unscaled. Width, height and angle scale the double
  // first and convert afterwards, so their fraction is not lost before the multiplication.
  const int32_t v = ToInteger(value);
  // Takes the index of the field's last word, so two-word fields must ask with their start plus 1.
  auto holds = [&](int last_word) { return last_word < held; };
  const bool node = type == element_type::kTextNode, text = type == element_type::kText;
  // For types other than text nodes this picks the text layout, even for a line or a shape; every
  // use of it therefore tests node or text first.
  const TextWords& tw = node ? kNodeWords : kTextWords;
  int colour = 0, weight = 0, style = 0;
  // Colour, weight and style share one word. They are unpacked here so that a change to one can be
  // packed again with the other two unchanged.
  if (holds(element_word::kSymbology))
    DecodeSymbology(e[element_word::kSymbology], &colour, &weight, &style);
  switch (code) {
    case attribute_code::kLevel:
      // The level is the low 6 bits of the first word: level 70 on 0x0305 keeps 6 and gives
      // 0x0306. A cell header is skipped here; its levels live in the mask that
      // UpdateCellLevelMask keeps.
      if (type != element_type::kCellHeader)
        e[0] = static_cast<uint16_t>((e[0] & 0xFFC0) | (v & 0x3F));
      return;
    case attribute_code::kColour:
    case attribute_code::kWeight:
    case attribute_code::kStyle:
      if (!holds(element_word::kSymbology)) return;
      if (code == attribute_code::kColour) colour = v;
      if (code == attribute_code::kWeight) weight = v;
      if (code == attribute_code::kStyle) style = v;
      e[element_word::kSymbology] = EncodeSymbology(colour, weight, style);
      return;
    case attribute_code::kFont:
    case attribute_code::kJustification:
      if ((node || text) && holds(tw.font_justification))
        SetByte(&e[tw.font_justification], code == attribute_code::kJustification, v);
      return;
    case attribute_code::kTextWidth:
    case attribute_code::kTextHeight: {
      int word = code == attribute_code::kTextWidth ? tw.width : tw.height;
      // Stored at 1000 units for every 6 of the value, so a height of 12 is written as 2000.
      if ((node || text) && holds(word + 1)) SetElementLong(e, word, ToInteger(value * 1000 / 6));
      return;
    }
    case attribute_code::kLineSpacing:
      if (node && holds(kNodeLineSpacingWord + 1)) SetElementLong(e, kNodeLineSpacingWord, v);
      return;
    // The angle is stored at 360000 steps to the degree: 90 becomes 32400000, and a full turn,
    // 129600000, still fits the long.
    case attribute_code::kAngle:
      // A 3D text keeps its orientation in a quaternion: the angle path rotates it instead.
      if ((node || text) && Is2dKind(file_kind) && holds(tw.angle + 1))
        SetElementLong(e, tw.angle, ToInteger(value * 360000));
      return;
    // Bit 15 of the properties word. Just the lowest bit of the value counts, so 1 sets it and 0
    // or 2 clears it; the other 15 bits are kept.
    case attribute_code::kSolidHole:
      if (holds(element_word::kProperties))
        e[element_word::kProperties] =
            static_cast<uint16_t>((e[element_word::kProperties] & 0x7FFF) | (v & 1) << 15);
      return;
    // Bit 8 of the same properties word, handled like the bit above, so locking does not disturb
    // the solid or hole state.
    case attribute_code::kLocked:
      if (holds(element_word::kProperties))
        e[element_word::kProperties] =
            static_cast<uint16_t>((e[element_word::kProperties] & ~0x100) | (v & 1) << 8);
      return;
    case attribute_code::kGraphicGroup:
      // The group number is cut to 16 bits: 65537 would be stored as 1.
      if (holds(element_word::kGraphicGroup))
        e[element_word::kGraphicGroup] = static_cast<uint16_t>(v);
      return;
    case attribute_code::kSymbology:
      // Writes the packed word whole, for a caller that already holds colour, weight and style
      // encoded together.
      if (holds(element_word::kSymbology)) e[element_word::kSymbology] = static_cast<uint16_t>(v);
      return;
    default:
      return;
  }
}

// The walk ends at the count or at a missing link, whichever comes first, and a null chain does
// nothing. It does not touch a cell header's level mask; ChangeAttribute does that itself.
void ApplyAttributeToChain(int file_kind, ElementChain* chain, int code, double value) {
  ElementChain* link = chain;
  for (int i = 0; chain && i < chain->Count && link; ++i, link = link->Next)
    ApplyElementAttribute(file_kind, LinkElement(link), code, value);
}

void UpdateCellLevelMask(ElementChain* chain, int level) {
  uint16_t* e = chain && chain->Count > 0 ? LinkElement(chain) : nullptr;
  if (!e || ElementType(e[0]) != element_type::kCellHeader) return;
  // The whole mask must lie inside the element, since setting a bit in a shorter header would
  // write past its end.
  if (e[element_word::kWordsToFollow] + 2 < kCellLevelMaskWord + kLevelMaskWords) return;
  SetLevelMaskBit(level, e + kCellLevelMaskWord);
}

// Reads the element into the one shared working chain, so the pointer given back is good until
// something else uses that chain. On failure the caller's pointer is not changed.
int CurrentElement::ReadScratch(int32_t position, ElementChain** out) {
  // A V8 design's file is a compound file: it holds no older-format element to read.
  if (file_kind_ == kKindV8_2d || file_kind_ == kKindV8_3d) return kNoElementAtPosition;
  ElementChain* chain = ScratchChain(scratch_chain::kWorking);
  if (!chain) return kNoElementAtPosition;
  int rc = ReadElementChain(file_, position, chain);
  // A negative code from the reader goes back unchanged, while a reading that succeeds but finds
  // nothing gets a code of its own, so callers may rely on a first link after 0.
  if (rc < 0) return rc;
  if (chain->Count < 1) return kNoElementAtPosition;
  // The chain is reused, so its node and position may still be those of another element and are
  // set anew at each reading.
  chain->Node = node_;
  chain->WordPosition = position;
  *out = chain;
  return 0;
}

// Changes one integer attribute of the whole element or of one selected component. The element is
// erased in its old look, changed in the scratch chain, written back at the position it was read
// from and drawn; a drawing's entity goes to its own routine instead.
int CurrentElement::ChangeAttribute(int code, int value) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  CollectFileViews(instance_);
  const int32_t at = EditPosition();
  const int selected = EditLink();
  if (file_kind_ == kKindDwg) return ChangeDwgEntities(node_, code, value, nullptr);
  ElementChain* chain = nullptr;
  if (int rc = ReadScratch(at, &chain); rc != 0) return rc;
  // Must come before the words change: erasing draws the chain as it stands, and after a change it
  // would miss what is on screen.
  EraseElementInViews(chain);
  const int kind = ChainFileKind(*chain);
  ElementChain* link = chain;
  // The header has to be visited first, because that turn clears its level mask and the later
  // turns add the components' levels to it.
  for (int i = 0; i < chain->Count && link; ++i, link = link->Next) {
    uint16_t* e = LinkElement(link);
    // Link 0 selects the whole chain; a higher number selects that link alone. With 2, the third
    // link changes and the rest keep their values.
    if (selected == 0 || selected == i) ApplyElementAttribute(kind, e, code, value);
    // The header's mask is rebuilt from the levels of all its components, changed or not.
    if (code == attribute_code::kLevel) UpdateCellLevelMask(chain, i == 0 ? 0 : ElementLevel(e[0]));
  }
  // The drawing follows even when the writing fails, and the caller still gets the writer's code.
  int rc = RewriteElementChain(instance_, at, node_, chain, kRewriteWithUndo, 0);
  DrawElementNormal(chain);
  return rc;
}

// The counterpart of ChangeAttribute for values with a fraction. It changes every link of the
// chain, ignores the selected component, and passes the chain through a transform before it is
// drawn and written.
int CurrentElement::ChangeText(int code, double value) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  CollectFileViews(instance_);
  if (file_kind_ == kKindDwg) return ChangeDwgEntities(node_, code, value, nullptr);
  ElementChain* chain = nullptr;
  if (int rc = ReadScratch(position_, &chain); rc != 0) return rc;
  const int32_t at = position_;
  EraseElementInViews(chain);
  ApplyAttributeToChain(ChainFileKind(*chain), chain, code, value);
  // With no vector this is a transform that moves nothing. It has to follow the change and precede
  // the drawing and writing, so that both use the transformed words.
  TranslateScratchChain(nullptr);
  DrawElementNormal(chain);
  return RewriteElementChain(instance_, at, node_, chain, kRewriteWithUndo, 0);
}

// Works on whatever the shared chain holds, so the caller must have read and changed its element
// there first. It neither draws nor writes. A null vector leaves the position alone.
int CurrentElement::TranslateScratchChain(const Point3d* vector) {
  ElementChain* chain = ScratchChain(scratch_chain::kWorking);
  if (!chain) return kNoValidCurrentElement;
  chain->Flags = static_cast<uint16_t>(
      (chain->Flags & ~(chain_flag::kActiveSymbology | chain_flag::kNoOffset)) |
      chain_flag::kApplyAngle | chain_flag::kVertexEdit);
  Transform t;
  BuildScaleRotateTransform(1, 1, 1, 0, &t);
  if (vector) {
    t.matrix[3][0] = vector->x;
    t.matrix[3][1] = vector->y;
    t.matrix[3][2] = vector->z;
  }
  InstanceRecord* r = GetInstanceRecord(instance_);
  FileSettings* s = r ? r->Settings : nullptr;
  // Without file settings there are no active values to set aside, so the transform runs directly.
  if (!s) return ApplyChainTransform(instance_, chain, t);
  // The user's active scales and angle are borrowed and come back when the method returns, after
  // the transform has run. Left in place, they could enter a change meant as a pure translation.
  ScopedField<double> sx(s->ActiveXScale), sy(s->ActiveYScale), sz(s->ActiveZScale),
      angle(s->ActiveAngle);
  s->ActiveXScale = s->ActiveYScale = s->ActiveZScale = 1;
  s->ActiveAngle = 0;
  return ApplyChainTransform(instance_, chain, t);
}

// Finds the point of the present text box that the new justification names and moves the text so
// that this point lands on the decoded origin. The box must be measured before the justification
// changes.
int CurrentElement::ChangeJustificationKeepPosition(int justification) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  // A code that names no box point has nothing to anchor: the text would move by its whole
  // origin.
  if (!NamesBoxPoint(justification)) return kTypeNotHandled;
  CollectFileViews(instance_);
  ElementChain* chain = nullptr;
  if (int rc = ReadScratch(position_, &chain); rc != 0) return rc;
  const int32_t at = position_;
  PointList* box = SharedPointList(1);
  int type = 0, count = 0;
  // The four corners are needed in the order JustificationBoxPoint expects. Fewer points mean
  // there is no box to anchor to, and the element is left untouched.
  if (!box || GetPoints(1, &type, box, &count, -4) != 0 || box->count() < 4)
    return kTypeNotHandled;
  Point3d corners[4] = {(*box)[0], (*box)[1], (*box)[2], (*box)[3]};
  Point3d p;
  JustificationBoxPoint(justification, corners, &p);
  // The stroke may have read other elements into the scratch chain.
  if (int rc = ReadScratch(at, &chain); rc != 0) return rc;
  EraseElementInViews(chain);
  ApplyAttributeToChain(ChainFileKind(*chain), chain, attribute_code::kJustification, justification);
  const Point3d& origin = attributes_.Origin;
  // With the origin at (0,0), a box from (0,0) to (40,10) and justification 7, the point is (20,5)
  // and the shift (-20,-5), which centres the text on its origin.
  Point3d shift{origin.x - p.x, origin.y - p.y, origin.z - p.z};
  TranslateScratchChain(&shift);
  DrawElementNormal(chain);
  return RewriteElementChain(instance_, at, node_, chain, kRewriteWithUndo, 0);
}

// Sets an absolute angle by rotating the element by the difference, which also serves a 3D text,
// whose stored orientation ApplyElementAttribute does not change.
int CurrentElement::ChangeAngle(double degrees) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  CollectFileViews(instance_);
  if (file_kind_ == kKindDwg) return ChangeDwgEntities(node_, attribute_code::kAngle, degrees, nullptr);
  ElementChain* chain = nullptr;
  // This reading is just a check that the element can be read; Rotate reads it again for the
  // change.
  if (int rc = ReadScratch(position_, &chain); rc != 0) return rc;
  // Adding 360 before subtracting keeps the turn positive for angles within one circle: from 30 to
  // 90 gives 420, brought down to 60, and from 30 to 10 gives 340.
  double r = (360 - attributes_.ZAngle) + degrees;
  NormalizeAngle360(&r);
  int type = attributes_.Type;
  if (type != element_type::kCellHeader && type != element_type::kTextNode &&
      type != element_type::kText)
    return kTypeNotHandled;
  // Rotate does its own erasing, writing, undo entry and drawing, so none of that is repeated
  // here.
  return Rotate(attributes_.Origin, r);
}

// Layers go by name, so the numeric value is passed as 0. Elements of other kinds are refused.
int CurrentElement::ChangeLayer(const char* name) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  if (file_kind_ != kKindDwg || !node_ || !node_->Dwg) return kNoDwgDocument;
  return ChangeDwgEntities(node_, attribute_code::kLayer, 0, name);
}

// A preview: the change is made in the scratch chain and shown, and nothing is written to the file
// or to the bound chain.
int CurrentElement::ShowChangedAttribute(int code, int value) {
  ElementChain* chain = ScratchChain(scratch_chain::kWorking);
  if (!chain) return kNoValidCurrentElement;
  // An in-memory element is copied first, so that the preview's change does not reach the caller's
  // chain.
  int rc = chain_ ? CopyElementChain(chain, chain_) : ReadScratch(position_, &chain);
  if (rc < 0 || chain->Count < 1) return rc < 0 ? rc : kNoElementAtPosition;
  CollectFileViews(instance_);
  EraseElementInViews(chain);
  ApplyAttributeToChain(ChainFileKind(*chain), chain, code, value);
  DrawElementNormal(chain);
  return 0;
}

// Looks at the first link's linkages alone. The colour is meaningful when found is not 0;
// otherwise the method returns kNoAreaFill.
int CurrentElement::GetAreaFill(int* found, int* colour) {
  *found = 0;
  if (CheckValid() != 0) return kNoValidCurrentElement;
  ElementChain* chain = nullptr;
  if (int rc = ReadScratch(position_, &chain); rc != 0) return rc;
  GetFillColorLinkage(LinkElement(chain), found, colour);
  return *found ? *colour : kNoAreaFill;
}

// Mode 0 gives the element a fill in the colour of the params, mode 1 removes the fill and blanks
// its area first, and any other mode removes it without blanking. Types that take no fill return 0
// unchanged.
int CurrentElement::SetAreaFill(const DisplayParams& params, int mode) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  CollectFileViews(instance_);
  // A drawing's entity gains a solid hatch in the active colour; the fill colour does not apply.
  if (file_kind_ == kKindDwg) return DwgAreaFillCurrentEntity(node_ ? node_->Dwg : nullptr);
  ElementChain* chain = nullptr;
  if (int rc = ReadScratch(position_, &chain); rc != 0) return rc;
  int type = ElementType(LinkElement(chain)[0]);
  if (type != element_type::kShape && type != element_type::kComplexShape &&
      type != element_type::kEllipse && type != element_type::kText)
    return 0;
  // Room for a fill linkage beyond the most an element holds.
  std::array<uint16_t, kMaxAttributeLinkageWords + 16> words{};
  int count = 0;
  if (int rc = GetLinkageWords(words.data(), &count); rc != 0) return rc;
  if (mode == 1) {
    // The blanking works on a copy of the linkages, so the words to be written later stay as they
    // were read.
    std::array<uint16_t, kMaxAttributeLinkageWords + 16> erasing = words;
    int n = count;
    if (RemoveLinkagesWithId(erasing.data(), &n, kFillColourUserId) == 0) {
      // The filled area goes first: the copy drawn in the background with a fill of its own.
      int added = 0;
      BuildFillLinkage(erasing.data() + n, &added, 255);
      // This alters the scratch chain for the erasing; the file is written further down, from the
      // other array.
      ReplaceElementLinkages(chain, n + added, erasing.data());
      InvalidatePenCache();
      EraseElementInViews(chain);
      InvalidatePenCache();
    }
  }
  // Any fill already there goes in every mode, so setting a colour replaces the old fill and does
  // not add a second.
  RemoveLinkagesWithId(words.data(), &count, kFillColourUserId);
  if (mode == 0) {
    int colour = params.Flags & display_flag::kUseRgb ? static_cast<int>(params.Rgb)
                                                      : params.ColorIndex;
    // Values outside the 256 entries of a colour table are passed on as -1; 300, for example, does
    // not wrap to 44.
    if (colour < 0 || colour > 255) colour = -1;
    int added = 0;
    BuildFillLinkage(words.data() + count, &added, colour);
    count += added;
  }
  if (int rc = WriteLinkages(words.data(), count, 0); rc != 0) return rc;
  // The chain is read again so that the drawing shows the linkages as they now stand in the file.
  if (int rc = ReadScratch(position_, &chain); rc != 0) return rc;
  // Area fill is switched on for this one drawing, so the new fill shows even in views that have
  // it off, and the earlier setting is put back.
  int fill_was = GetViewAreaFill(instance_);
  SetViewAreaFill(instance_, 1);
  DrawElementInViews(chain, &params);
  SetViewAreaFill(instance_, fill_was);
  return 0;
}

}  // namespace krt
