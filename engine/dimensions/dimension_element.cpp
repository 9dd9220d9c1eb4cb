// Decoding of dimension elements: the type-33 element of 2D and 3D design files and the record a
// V8 document hands a dimension over in, into the handler's fields.
#include "engine/dimensions/dimension_elements.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/device_points.h"
#include "engine/display/element_symbology.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_transforms.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/rotations.h"

namespace krt {
namespace {

namespace w = dimension_word;
namespace v8 = dimension_v8;

constexpr int kStackedTextShift = 127;

// The record of an instance without making it the current one.
InstanceRecord* RecordOf(int instance) {
  // An index outside the table gives null, as an empty slot does, so callers must test the result.
  if (instance < 0 || instance >= kInstanceSlots) return nullptr;
  return GetInstanceTable()[static_cast<size_t>(instance)].get();
}

// The width must stay below 32 for the shift to be defined. For example, Bits(0x10A1, 5, 3) is 5.
int Bits(uint32_t word, int low, int width) {
  return static_cast<int>((word >> low) & ((1u << width) - 1));
}

// A stored double as a 32-bit field; what does not fit (or is not a number) reads as 0.
int32_t ToLong(double value) {
  // The comparison is negated so that a NaN, which compares false with everything, also ends as 0.
  // Casting such a value, or one out of range, would be undefined.
  if (!(std::fabs(value) < 2147483648.0)) return 0;
  return static_cast<int32_t>(value);
}

int32_t MinusOneAsZero(int32_t value) { return value == -1 ? 0 : value; }

}  // namespace

// The eight accessors share one layout of the ten-word point record: x, y, z and offset are longs
// at words 0, 2, 4 and 6, low word first. Words 8 and 9 hold the text offset and the flags, which
// DecodePoint reads itself.
int32_t LoadPointX(const uint16_t* point) { return GetElementLongLowFirst(point, 0); }
int32_t LoadPointY(const uint16_t* point) { return GetElementLongLowFirst(point, 2); }
int32_t LoadPointZ(const uint16_t* point) { return GetElementLongLowFirst(point, 4); }
int32_t LoadPointOffset(const uint16_t* point) { return GetElementLongLowFirst(point, 6); }
void StorePointX(uint16_t* point, int32_t value) { SetElementLongLowFirst(point, 0, value); }
void StorePointY(uint16_t* point, int32_t value) { SetElementLongLowFirst(point, 2, value); }
void StorePointZ(uint16_t* point, int32_t value) { SetElementLongLowFirst(point, 4, value); }
void StorePointOffset(uint16_t* point, int32_t value) { SetElementLongLowFirst(point, 6, value); }

// Replaces the caller's values by the level's entry, but only while the instance's current view
// has level symbology switched on. In every other case they stay as passed in, so callers fill
// them with the element's own values first. A null pointer skips that value.
void ApplyLevelSymbology(int instance, int level, int32_t* colour, int32_t* weight,
                         int32_t* style) {
  InstanceRecord* r = RecordOf(instance);
  if (!r || !r->Settings || level < 1 || level > kLevels) return;
  if (r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return;
  const ViewRecord* view = r->Views[static_cast<size_t>(r->CurrentView)].get();
  if (!view || !(view->Flags1 & view_flag::kLevelSymbology)) return;
  const uint16_t entry = r->Settings->LevelSymbology[static_cast<size_t>(level - 1)];
  const int32_t switches = r->Settings->LevelSymbologySwitches;
  // An entry holds the colour in its high byte, the weight in bits 3-7 and the style in bits 0-2:
  // 0x0A2B is colour 10, weight 5, style 3.
  if (colour && (switches & level_symbology::kColour)) *colour = entry >> 8;
  if (weight && (switches & level_symbology::kWeight)) *weight = Bits(entry, 3, 5);
  // This switch works the other way round from the two above: when set, it keeps the element's
  // style.
  if (style && !(switches & level_symbology::kKeepStyle)) *style = Bits(entry, 0, 3);
}

DimensionElement::DimensionElement(int instance) : instance_(instance) {
  instanceRecord = RecordOf(instance);
  InitRangeEmpty(range);
  measureOnly = 0;
}

// Reads a little-endian word of the element. An index outside the counted bytes gives 0, and so
// does a missing element, which lets the decoders ask for any word without checking the length
// first.
uint16_t DimensionElement::Word(int i) const {
  const size_t at = 2 * static_cast<size_t>(i);
  if (i < 0 || !element || at + 2 > byte_count_) return 0;
  return static_cast<uint16_t>(element[at] | element[at + 1] << 8);
}

// The low word comes first. It is joined unsigned, so that a high word with its top bit set is not
// shifted into the sign of an int.
int32_t DimensionElement::Long(int i) const {
  return static_cast<int32_t>(static_cast<uint32_t>(Word(i + 1)) << 16 | Word(i));
}

bool DimensionElement::IsV8() const { return fileKind == kKindV8_2d || fileKind == kKindV8_3d; }

// Both decoders start here. The element's bytes are referenced and not copied, so they must
// outlive the use of DecodePoint, Word and the text functions.
void DimensionElement::ResetDecoding(int file_kind, const uint8_t* bytes, size_t count,
                                     AttachedFileNode* models) {
  element = bytes;
  byte_count_ = bytes ? count : 0;
  fileKind = file_kind;
  modelList = models;
  instanceRecord = RecordOf(instance_);
  elementWords = nullptr;
  // Writing is off until the Parse overload that takes mutable words sets this pointer again;
  // StoreBody does nothing without it.
  writable_ = nullptr;
  hasDisplayOverride = 0;
  textParams = TextParams{};
  requestedText = 0;
  primaryText[0] = secondaryText[0] = 0;
  // One handler decodes element after element: what this element does not set must not be
  // left from the one before.
  v8TextLength = 0;
  v8Text[0] = 0;
  v8Value = 0;
  v8_area_ = v8_area_end_ = 0;
  secondaryAccuracy = secondaryDecimal = 0;
  toleranceMode = 0;
  toleranceUpper = toleranceLower = 0;
  toleranceTextSize = 0;
}

// Sends the V8 kinds to ParseV8 and decodes the word layout of the others itself. The view's
// length counts words, so it is doubled for the byte span.
void DimensionElement::Parse(int file_kind, ElementView view, AttachedFileNode* models) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(view.words);
  if (file_kind == kKindV8_2d || file_kind == kKindV8_3d) {
    ParseV8(file_kind, ByteSpan{bytes, view.words ? 2 * static_cast<size_t>(view.length) : 0}, models);
    return;
  }
  // The element's own count bounds every read, as far as the caller holds it.
  int held = view.words ? view.Decodable() : 0;
  // The element's count stands in its second word, so its length is asked for only when two words
  // are held.
  if (held >= 2) held = std::min(held, ElementLength(view.words));
  ResetDecoding(file_kind, bytes, 2 * static_cast<size_t>(std::max(held, 0)), models);
  elementWords = view.words;

  level = ElementLevel(Word(0));
  const uint16_t symbology = Word(element_word::kSymbology);
  style = terminatorStyle = Bits(symbology, 0, 3);
  colour = terminatorColour = symbology >> 8;
  weight = terminatorWeight = Bits(symbology, 3, 5);
  // This writes to the instance's shared record, not to this handler, so decoding an element
  // changes the shift for others that use the record.
  if (instanceRecord) instanceRecord->TextShift = kStackedTextShift;

  const int room = held > w::kFirstPoint ? (held - w::kFirstPoint) / w::kPointWords : 0;
  // The stored count is cut to the whole points that fit. With points starting at word 68, an
  // element of 88 words has room for two, whatever its count says.
  pointCount = std::min(Word(w::kPointCount) >> 8, room);
  noDisplay = Word(w::kNoDisplay);
  kindWord = static_cast<int16_t>(Word(w::kKind));
  kindLowByte = Word(w::kKind) & 0xFF;

  const uint16_t w32 = Word(w::kFont), w35 = Word(w::kLabel), w54 = Word(w::kFlags),
                 w55 = Word(w::kFlags2), w56 = Word(w::kSymbols);
  font = w32 & 0xFF;
  textColour = w32 >> 8;
  textWeight = Bits(Word(w::kTextWeight), 0, 5);
  accuracyLow = Bits(Word(w::kAccuracy), 0, 7);
  // In the label word 0x10A1, bits 5-7 give label mode 5 and bits 12-15 give secondary unit code
  // 1.
  labelMode = Bits(w35, 5, 3);
  secondaryUnitCode = Bits(w35, 12, 4);
  joinerLine = Bits(w54, 0, 1);
  textFrame = Bits(w54, 1, 2);
  leadingZero = Bits(w54, 3, 1);
  trailingZeros = Bits(w54, 4, 1);
  metricPrimary = Bits(w54, 5, 1);
  dualUnits = Bits(w54, 6, 1);
  textOrientation = Bits(w54, 9, 2);
  format = Bits(w54, 11, 1);
  alignment = Bits(w54, 12, 2);
  closedArrow = Bits(w54, 14, 1);
  filledArrow = Bits(w54, 15, 1);
  word55Bit1 = Bits(w55, 1, 1);
  underlineText = Bits(w55, 2, 1);
  terminatorMode = Bits(w55, 5, 2);
  prefixSymbol = Bits(w56, 12, 3);
  fromFirstPoint = Bits(w56, 15, 1);
  // Each dimension spans two neighbouring points. An element without points gets -1 here, so loops
  // must not take the count as unsigned.
  dimensionCount = pointCount - 1;

  // The optional terminator block follows the last point directly. Its first word must carry the
  // block's mark, and a block beyond the element reads as 0.
  const int block = w::kFirstPoint + w::kPointWords * pointCount;
  if (static_cast<int16_t>(Word(element_word::kAttributeIndex)) >= w::kBlockAttributeIndex &&
      Word(block) == w::kTerminatorBlock) {
    // The mask says which parts the block overrides: 4 the colour, 2 the weight, 1 the style.
    // Parts not named keep the element's symbology set above.
    const uint16_t present = Word(block + 2), override_word = Word(block + 3);
    if (present & 0x4) terminatorColour = override_word >> 8;
    if (present & 0x2) terminatorWeight = Bits(override_word, 3, 5);
    if (present & 0x1) terminatorStyle = Bits(override_word, 0, 3);
  }

  // The pens start from the stored symbology and may then be replaced by the level's. This must
  // come before the weight becomes pixels below, because level entries hold weight codes and the
  // pens keep codes too.
  linePenColour = colour;
  linePenWeight = weight;
  linePenStyle = style;
  terminatorPenColour = terminatorColour;
  terminatorPenWeight = terminatorWeight;
  terminatorPenStyle = terminatorStyle;
  ApplyLevelSymbology(instance_, level, &linePenColour, &linePenWeight, &linePenStyle);
  ApplyLevelSymbology(instance_, level, &terminatorPenColour, &terminatorPenWeight,
                      &terminatorPenStyle);
  // The stored weight code is kept here, since the next line overwrites weight with its width in
  // pixels.
  raw_weight_ = weight;
  weight = GetWeightPixels(instance_, weight);

  // The kind is the high byte of its word: 0x0106 is kind 1 with low byte 6.
  kind = static_cast<int16_t>(Word(w::kKind) >> 8);
  textWidth = Long(w::kTextWidth);
  textHeight = Long(w::kTextHeight);
  int32_t* distances[] = {&witnessOffset, &witnessExtension, &textLift,
                          &textMargin,    &minimumLeader,    &terminatorWidth,
                          &terminatorHeight, &stackOffset,   &centerSize};
  // The nine distances are consecutive longs in exactly this order. StoreBody writes them back
  // from a list of the same order, so the two must change together.
  for (int i = 0; i < 9; ++i) *distances[i] = Long(w::kWitnessOffset + 2 * i);
  associationId = Long(w::kAssociationId);
  for (int i = 0; i < 4; ++i) rotationValues[i] = Long(w::kRotation + 2 * i);

  uint16_t vax[4];
  // The four words are fetched through Word into a local copy, so a short element yields zeros and
  // no read goes past its end.
  for (int i = 0; i < 4; ++i) vax[i] = Word(w::kScaleFactor + i);
  scaleFactor = GetElementDouble(vax, 0);

  const uint16_t accuracy = Word(w::kAccuracy);
  DecodeAccuracy(accuracy, &primaryAccuracy, &primaryDecimal, metricPrimary ? 1 : 0);
  // The secondary accuracy comes from the other half of the same word. Without dual units it keeps
  // the 0 given by ResetDecoding.
  if (dualUnits) DecodeAccuracy(accuracy, &secondaryAccuracy, &secondaryDecimal, metricPrimary ? 0 : 1);

  // The same four longs mean different things: a quaternion in 3D, the entries of a 2x2 rotation
  // matrix in 2D. Both are scaled to integers.
  if (fileKind == kKindDgn3d) {
    QuaternionLongsToMatrix(rotationValues[0], rotationValues[1], rotationValues[2],
                            rotationValues[3], &rotation);
  } else {
    Matrix2x2To3x3(rotationValues[0] / kQuaternionScale, rotationValues[1] / kQuaternionScale,
                   rotationValues[2] / kQuaternionScale, rotationValues[3] / kQuaternionScale,
                   &rotation);
  }
}

// The overload for elements that are to be changed: it decodes as above and then keeps the words
// for StoreBody. A V8 record has another layout, so it never becomes writable this way.
void DimensionElement::Parse(int file_kind, uint16_t* words, int count,
                             AttachedFileNode* models) {
  Parse(file_kind, ElementView{words, count}, models);
  if (!IsV8()) writable_ = words;
}

void DimensionElement::ParseV8(int file_kind, ByteSpan record, AttachedFileNode* models) {
  // The record says how long it is; nothing past that, or past what was handed over, is read.
  size_t size = record.data ? record.size : 0;
  // The stated length counts 16-bit words. Doubling it in 64 bits keeps it from wrapping:
  // 0x80000000 words would become 0 bytes in 32 bits.
  const uint64_t stated = 2 * static_cast<uint64_t>(record.U32(v8::kLength));
  size = static_cast<size_t>(std::min<uint64_t>(size, stated));
  ResetDecoding(file_kind, record.data, size, models);
  const ByteSpan r{record.data, size};

  scaleFactor = r.F64(v8::kScaleFactor);
  // One word packs three values: 0x03000106 is three points, kind 1 and low byte 6. The point
  // count is again cut to what the record has room for.
  const uint32_t count_kind = r.U32(v8::kCountKind);
  const size_t room = size > v8::kFirstPoint ? (size - v8::kFirstPoint) / v8::kPointBytes : 0;
  pointCount = static_cast<int32_t>(std::min<size_t>(count_kind >> 24, room));
  kind = static_cast<int16_t>(Bits(count_kind, 8, 8));
  kindLowByte = Bits(count_kind, 0, 8);
  kindWord = static_cast<int16_t>(kind << 8 | kindLowByte);
  level = 0;
  noDisplay = 0;
  associationId = 0;
  dimensionCount = pointCount - 1;

  const int32_t stored_style = r.I32(v8::kStyle);
  // A style outside 0-6, negative values included, falls back to 0.
  style = stored_style >= 0 && stored_style <= 6 ? stored_style : 0;
  weight = raw_weight_ = MinusOneAsZero(r.I32(v8::kWeight));
  colour = MinusOneAsZero(r.I32(v8::kColour));
  // With level set to 0 there is no level entry to apply, so the pens take the record's symbology
  // directly. The weight also stays a code and is not turned into pixels as in Parse.
  terminatorStyle = terminatorPenStyle = linePenStyle = style;
  terminatorWeight = terminatorPenWeight = linePenWeight = weight;
  terminatorColour = terminatorPenColour = linePenColour = colour;

  textWidth = ToLong(r.F64(v8::kTextWidth));
  textHeight = ToLong(r.F64(v8::kTextHeight));
  font = r.I32(v8::kFont);
  textColour = r.I32(v8::kTextColour);
  textWeight = MinusOneAsZero(r.I32(v8::kTextWeight));

  const int32_t qualifier = r.I32(v8::kLabelQualifier);
  const uint32_t accuracy_label = r.U32(v8::kAccuracyLabel);
  const int label = Bits(accuracy_label, 21, 3);
  // The stored label is the default for pairs not listed below. Each test looks at label and not
  // at labelMode, so a value just assigned is not mapped again: label 3 with qualifier 0 becomes 1
  // and stays 1, with qualifier 4 it becomes 6.
  labelMode = label;
  if (label == 5 && qualifier == 0) labelMode = 0;
  if (label == 3 && qualifier == 0) labelMode = 1;
  if (label == 7 && qualifier == 0) labelMode = 2;
  if (label == 0) labelMode = 3;
  if (label == 2 && qualifier == 0) labelMode = 4;
  if (label == 1 && qualifier == 4) labelMode = 5;
  if (label == 3 && qualifier == 4) labelMode = 6;
  MapV8Accuracy(Bits(accuracy_label, 8, 8), &primaryAccuracy, &primaryDecimal);
  accuracyLow = 0;

  int32_t* distances[] = {&witnessOffset, &witnessExtension, &textLift,
                          &textMargin,    &minimumLeader,    &terminatorWidth,
                          &terminatorHeight, &stackOffset,   &centerSize};
  // The distances are doubles here, eight bytes apart, in the order Parse uses. ToLong drops their
  // fractions.
  for (size_t i = 0; i < 9; ++i) *distances[i] = ToLong(r.F64(v8::kWitnessOffset + 8 * i));

  // The low 16 bits have the layout of the element's flags word. The bits of its second flags word
  // sit 16 higher: the underline bit 2 is bit 18 here, the terminator mode at bit 5 is at bit 21.
  const uint32_t flags = r.U32(v8::kFlags);
  format = Bits(flags, 11, 1);
  leadingZero = Bits(flags, 3, 1);
  trailingZeros = Bits(flags, 4, 1);
  dualUnits = Bits(flags, 6, 1);
  alignment = Bits(flags, 12, 2);
  textOrientation = Bits(flags, 9, 2);
  terminatorMode = Bits(flags, 21, 2);
  joinerLine = Bits(flags, 0, 1);
  closedArrow = Bits(flags, 14, 1);
  filledArrow = Bits(flags, 15, 1);
  word55Bit1 = Bits(flags, 17, 1);
  underlineText = Bits(flags, 18, 1);
  textFrame = Bits(flags, 1, 2);
  metricPrimary = Bits(flags, 5, 1);
  secondaryUnitCode = 0;
  const uint16_t symbols = r.U16(v8::kSymbols);
  fromFirstPoint = Bits(symbols, 15, 1);
  prefixSymbol = Bits(symbols, 12, 3);

  double o[4];
  for (size_t i = 0; i < 4; ++i) o[i] = r.F64(v8::kRotation + 8 * i);
  if (fileKind == kKindV8_3d)
    QuaternionToMatrix(o[0], o[1], o[2], o[3], &rotation);
  else
    Matrix2x2To3x3(o[0], o[1], o[2], o[3], &rotation);
  // The rotation came as doubles, so the integer form has no values; clearing it removes those of
  // the element decoded before.
  std::fill(std::begin(rotationValues), std::end(rotationValues), 0);

  // The V8 area: after the points, up to the trailing data.
  const size_t start = v8::kFirstPoint + v8::kPointBytes * static_cast<size_t>(pointCount);
  // The trailing offset counts words too and is limited to the record. When it does not lie beyond
  // the points there is no area, and both bounds stay 0.
  const size_t end = std::min<uint64_t>(size, 2 * static_cast<uint64_t>(r.U32(v8::kTrailing)));
  if (end > start) {
    v8_area_ = start;
    v8_area_end_ = end;
    // An area larger than the text buffer counts as having no text: the length 0 makes every copy
    // below empty.
    v8TextLength = end - start > kDimensionTextBytes ? 0 : static_cast<int32_t>(end - start);
  }
  size_t at = v8_area_;
  // The step limit bounds the walk in addition to the area's end.
  for (int step = 0; step < v8::kMaxAreaBlocks && at < v8_area_end_; ++step) {
    // Each block in turn is taken as the text: what is kept is what follows the last one.
    const size_t n = std::min<size_t>({v8_area_end_ - at, static_cast<size_t>(v8TextLength),
                                       kDimensionTextBytes - 1});
    // The copy is at most one byte less than the buffer, which leaves room for the closing zero.
    std::memcpy(v8Text, r.data + at, n);
    v8Text[n] = 0;
    const uint16_t head = r.U16(at);
    // The value is taken only if its eight bytes lie inside both the record and the area. If
    // several blocks carry one, the last wins.
    if ((head >> 8) == v8::kValueBlockType && r.Has(at + v8::kValueBlockByte, 8) &&
        at + v8::kValueBlockByte + 8 <= v8_area_end_)
      v8Value = r.F64(at + v8::kValueBlockByte);
    const size_t length = 2 * static_cast<size_t>(head & 0xFF);
    // The low byte of a block's head is its length in words. A length of 0 would keep the walk on
    // the same block, so it ends there.
    if (length == 0) break;
    at += length;
  }
}

// Null switches the override off and clears it. ResetDecoding switches it off as well, so it must
// be set after Parse, for each element anew.
void DimensionElement::SetDisplayOverride(const DisplayParams* params) {
  hasDisplayOverride = params ? 1 : 0;
  displayOverride = params ? *params : DisplayParams{};
}

bool DimensionElement::DecodePoint(int index, DimensionPoint* out) const {
  *out = DimensionPoint{};
  // The output was already reset, so a caller that ignores a false result sees an empty point and
  // not an old one.
  if (index < 0 || index >= pointCount) return false;
  if (IsV8()) {
    const size_t at = v8::kFirstPoint + v8::kPointBytes * static_cast<size_t>(index);
    if (at + v8::kPointBytes > byte_count_) return false;
    // The record's bytes are copied straight over the struct, so the layout of DimensionPoint must
    // stay that of a V8 point. The copy also avoids reading doubles at an unaligned address.
    std::memcpy(out, element + at, sizeof *out);
    return true;
  }
  const int at = w::kFirstPoint + w::kPointWords * index;
  out->x = Long(at);
  out->y = Long(at + 2);
  out->z = Long(at + 4);
  out->offset = Long(at + 6);
  // The offset is signed: the word 0xFFFF that new elements store reads as -1.
  out->textOffset = static_cast<int16_t>(Word(at + 8));
  out->flags = Word(at + 9);
  return true;
}

// Gives the byte offset of the text area from the element's start, or -1. For a V8 record that is
// the place after the first block of its area; for the others, the first block after the points
// that is at least 20 words long.
int DimensionElement::FindTextArea() const {
  if (IsV8()) {
    if (v8_area_ >= v8_area_end_) return -1;
    const size_t at = v8_area_ + 2 * static_cast<size_t>(element[v8_area_]);
    return at < v8_area_end_ ? static_cast<int>(at) : -1;
  }
  const int words = static_cast<int>(byte_count_ / 2);
  for (int at = w::kFirstPoint + w::kPointWords * pointCount; at < words;) {
    const int length = Word(at) & 0xFF;
    if (length >= 20) return 2 * at;
    // A block of length 0 would never advance the search, so it means there is no text area.
    if (length == 0) return -1;
    at += length;
  }
  return -1;
}

// The offset counts bytes from the start of the text area. The text ends at a zero byte, at the
// end of the data or at the size of the text buffer; without an area, or with a negative offset,
// it is empty.
std::string DimensionElement::TextAreaString(int offset) const {
  const int area = FindTextArea();
  if (area < 0 || offset < 0) return {};
  const size_t start = static_cast<size_t>(area) + static_cast<size_t>(offset);
  const size_t end = IsV8() ? v8_area_end_ : byte_count_;
  std::string text;
  for (size_t at = start; at < end && element[at] && text.size() < kDimensionTextBytes - 1; ++at)
    text.push_back(static_cast<char>(element[at]));
  return text;
}

// Writes back only the text size, the nine distances and the rotation; flags, symbology and points
// are not touched. CreateFromPoints calls it before Parse, because Parse loads these fields from
// the words again and would otherwise replace the new values with zeros.
void DimensionElement::StoreBody() {
  const int words = static_cast<int>(byte_count_ / 2);
  if (!writable_ || words < w::kFirstPoint) return;
  SetElementLongLowFirst(writable_, w::kTextWidth, textWidth);
  SetElementLongLowFirst(writable_, w::kTextHeight, textHeight);
  const int32_t distances[] = {witnessOffset, witnessExtension, textLift,
                               textMargin,    minimumLeader,    terminatorWidth,
                               terminatorHeight, stackOffset,   centerSize};
  for (int i = 0; i < 9; ++i) SetElementLongLowFirst(writable_, w::kWitnessOffset + 2 * i, distances[i]);
  for (int i = 0; i < 4; ++i) SetElementLongLowFirst(writable_, w::kRotation + 2 * i, rotationValues[i]);
}

// The result is 0 even for a kind that is not listed, such as 6, which is named "unknown".
int DimensionElement::GetKindName(std::string* name) const {
  static constexpr struct {
    int kind;
    const char* name;
  } kNames[] = {{1, "linear"},
                {2, "linear stroke"},
                {3, "linear location"},
                {4, "linear stacked"},
                {5, "angle size"},
                {7, "angle location"},
                {9, "angle between lines"},
                {11, "radius"},
                {12, "diameter"},
                {15, "linear perpendicular"},
                {16, "ordinate"},
                {17, "radius extended"},
                {18, "diameter extended"},
                {19, "center mark"},
                {50, "angle from x-axis"},
                {51, "angle from y-axis"},
                {53, "note"}};
  *name = "unknown";
  for (const auto& k : kNames)
    if (k.kind == kind) *name = k.name;
  return 0;
}

}  // namespace krt
