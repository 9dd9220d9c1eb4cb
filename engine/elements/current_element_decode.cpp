// Decoding the current element into its attributes and decoded fields.
#include <algorithm>
#include <cstring>

#include "engine/core/attached_files.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/result_codes.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/display/shared_cell_element.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_codes.h"
#include "engine/formats/format_documents.h"
#include "engine/formats/v8_file.h"
#include "engine/geometry/ellipse_points.h"
#include "engine/geometry/text_decode.h"

namespace krt {
namespace {

// Turns the bound element into attributes and decoded fields. Decode is the entry: it hands a
// drawing's entity or a V8 element to that format's document, and copies the words of other
// elements into a zeroed buffer owned by the object. From that copy it reads the fields common to
// the types, resets those that belong to particular types, and lets DecodeByType fill them. The
// reset has to come before the type's decoder, or values of the element bound before would show
// through; geometry_decoded_ tells whether the geometry was read.
int Dimension(int file_kind) { return file_kind == kKindDgn3d || file_kind == kKindV8_3d ? 3 : 2; }

// What both text decoders give alike.
void StoreTextFields(int font, int justification, const double angles[3], ElementAttributes* a) {
  a->Font = font;
  a->Justification = justification;
  a->XAngle = angles[0];
  a->YAngle = angles[1];
  a->ZAngle = angles[2];
}

}  // namespace

void CurrentElement::ResetDecodedFields() {
  ElementAttributes& a = attributes_;
  // Font 0 is a number a text can hold, so -1 marks an element without one.
  a.Font = -1;
  a.XAngle = a.YAngle = a.ZAngle = 0;
  a.TextWidth = a.TextHeight = a.LineSpacing = 0;
  a.SweepAngle = a.StartAngle = a.Rotation = 0;
  a.DecodedNodeNumber = 0;
  geometry_decoded_ = 0;
  matrix_present_ = 0;
  tag_set_id_ = tag_id_ = 0;
  text_characters_[0] = 0;
}

// Returns 0 when the common fields were read, even if the type's own decoder failed;
// geometry_decoded_ tells that part.
int CurrentElement::Decode() {
  buffer_taken_ = 0;  // a new binding takes its words afresh
  if (file_kind_ == kKindDwg) return DecodeDwgEntity(1);
  if (file_kind_ == kKindV8_2d || file_kind_ == kKindV8_3d) return DecodeV8Element(1);
  if (CheckValid() != 0) return kNoValidCurrentElement;
  // A file element as the file holds it (the end word is a view of its one word).
  ElementView view = chain_ ? ViewOfWords(GetElementWords()) : LoadElementView(position_, file_);
  if (!view) return kNoValidCurrentElement;
  if (IsDeletedElement(view[0])) {
    // A deleted element is unbound on the spot, so later calls that test the position do not act
    // on it.
    position_ = -1;
    return kDeletedElement;
  }
  // Fixed fields past a short element's end read as 0 from the zeroed copy.
  element_words_.fill(0);
  std::copy_n(view.words, view.Decodable(), element_words_.begin());
  // From here the view points into the object's own copy, so it does not depend on the file's
  // words staying loaded.
  element_ = {element_words_.data(), view.Decodable()};
  const uint16_t* e = element_words_.data();
  // An in-memory element keeps the kind its chain gave: the file block may be left from an
  // earlier binding and say nothing of the chain.
  if (file_ && !chain_) file_kind_ = file_->Kind;

  ElementAttributes& a = attributes_;
  DecodeSymbology(e[element_word::kSymbology], &a.Colour, &a.Weight, &a.Style);
  a.Level = ElementLevel(e[0]);
  a.Type = e[0] >> 8;
  words_to_follow_ = e[element_word::kWordsToFollow];
  // The same bits ApplyElementAttribute writes: 15 for solid or hole, 8 for locked. With 0x8100
  // both read as 1.
  solid_hole_ = (e[element_word::kProperties] >> 15) & 1;
  locked_ = (e[element_word::kProperties] >> 8) & 1;
  a.GraphicGroup = e[element_word::kGraphicGroup];
  ResetDecodedFields();
  DecodeRangeBlock(a.Range.data(), e);
  int count = 0;
  // The last argument limits the copy to what the attribute array holds.
  GetElementLinkages(e, a.LinkageWords.data(), &count, kMaxAttributeLinkageWords);
  a.LinkageWordCount = count;
  DecodeByType(element_);
  return 0;
}

// A type's geometry counts as decoded when its decoder returns 0. Types without a case keep the
// reset values.
void CurrentElement::DecodeByType(const ElementView& view) {
  const uint16_t* e = view.words;
  ElementAttributes& a = attributes_;
  int dimension = Dimension(file_kind_);
  switch (view.Type()) {
    case element_type::kLibraryCellHeader:
      DecodeLibraryCellHeader(file_kind_, view, &a);
      break;
    case element_type::kCellHeader:
      ReadCellPlacement(file_kind_, view, &a);
      geometry_decoded_ = 1;
      break;
    case element_type::kTextNode: {
      // Font, justification and angles go into locals first, so a failed decoding leaves the font
      // at -1 and the angles at 0.
      int font = 0, justification = 0, node_number = 0;
      double angles[3] = {};
      if (DecodeTextNode(dimension, view, nullptr, &node_number, nullptr, nullptr, &justification,
                         &font, &a.LineSpacing, &a.TextWidth, &a.TextHeight, angles, &a.Origin,
                         &a.Matrix) == 0) {
        StoreTextFields(font, justification, angles, &a);
        a.DecodedNodeNumber = node_number;
        geometry_decoded_ = 1;
      }
      break;
    }
    case element_type::kEllipse:
      if (DecodeEllipse(view, file_kind_, &a) == 0) {
        // The reset left the sweep at 0; an ellipse is a full turn, so 360 is set here.
        a.SweepAngle = 360;
        geometry_decoded_ = 1;
      }
      break;
    case element_type::kArc:
      if (DecodeArc(view, file_kind_, &a) == 0) geometry_decoded_ = 1;
      break;
    case element_type::kText: {
      int font = 0, justification = 0, characters = 0, fields = 0;
      double angles[3] = {};
      if (DecodeTextElement(instance_, dimension, view, &justification, &font, &characters, &fields,
                            &a.TextWidth, &a.TextHeight, angles, &a.Origin,
                            text_characters_.data(), &a.Matrix) == 0) {
        StoreTextFields(font, justification, angles, &a);
        a.CharacterCount = static_cast<uint8_t>(characters);
        a.EnterDataFieldCount = static_cast<uint8_t>(fields);
        geometry_decoded_ = 1;
      }
      break;
    }
    case element_type::kTag:
      // Only when the element holds them.
      if (view.length > 36) {
        // Word 36 is the highest read, so the element needs at least 37 words. The casts make the
        // numbers signed: 0xFFFF reads as -1.
        tag_set_id_ = static_cast<int16_t>(e[34]);
        tag_id_ = static_cast<int16_t>(e[36]);
      }
      break;
    default:
      break;
  }
  if (a.Type == element_type::kSharedCell) {
    SharedCellElement cell(instance_);
    // The placement is read through a helper object, and its matrix is kept apart from the
    // attributes; matrix_present_ tells that it was filled.
    if (cell.LoadInstance(file_, e) == 0) {
      double origin[3];
      cell.GetOrigin(origin);
      a.Origin = {origin[0], origin[1], origin[2]};
      cell.GetTransform(shared_cell_matrix_.data());
      geometry_decoded_ = 1;
      matrix_present_ = 1;
    }
  }
}

int CurrentElement::DecodeDwgEntity(int load) {
  if (!node_ || !node_->Dwg) return kNoDocument;
  // Made at the first drawing entity and kept for later ones, so elements of other kinds never
  // need it.
  if (!dwg_texts_) dwg_texts_ = std::make_unique<DwgAttributeTexts>();
  attributes_.Level = 0;
  // Starting at 0 makes an entity count as open unless the decoder says otherwise.
  int closed = 0;
  int result =
      DwgDecodeEntity(node_->Dwg, chain_, load, &attributes_, dwg_texts_.get(), &closed);
  closed_polyline_ = closed;
  return result;
}

// With load 1 the record is found and decoded first; with another value the attributes are copied
// from what the V8 file decoded last.
int CurrentElement::DecodeV8Element(int load) {
  if (!node_ || !node_->V8) return kNoDocument;
  V8File* v8 = node_->V8;
  // A file element is the record at its position; an in-memory one is the chain's.
  if (load == 1 && !chain_ && position_ >= 0) v8->SetFoundRecord(position_);
  if (load == 1 && v8->DecodeElement(chain_) != 0) return kNoValidCurrentElement;
  const int rc = v8->CopyAttributes(&attributes_);
  geometry_decoded_ = v8->DecodedGeometry() ? 1 : 0;
  return rc;
}

}  // namespace krt
