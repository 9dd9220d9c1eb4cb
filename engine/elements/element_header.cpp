/*
 * Header words and range blocks of elements are built here, and an element is marked deleted in
 * its file. A range is gathered in one engine-wide element range: reset it, widen it by points,
 * then write it into the buffer with the 2D or 3D writer. Because that range is shared, two
 * elements cannot be gathered in turns. Doubles become file integers through DoubleToElementLong,
 * whose refusal keeps numbers that are not finite out of the stored words.
 */
#include "engine/elements/element_header.h"

#include <cmath>
#include <cstring>

#include "engine/core/design_writer.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/field_codecs.h"

namespace krt {
namespace {

IntRange& ElementRange() { return Engine().elements.Ranges.Element; }

// Entries 0 to 2 are the lows and 3 to 5 the highs. The two tests are independent because the
// first value put into an empty, inverted range is both its low and its high.
void Widen(IntRange& r, int axis, int32_t v) {
  if (v < r[static_cast<size_t>(axis)]) r[static_cast<size_t>(axis)] = v;
  if (v > r[static_cast<size_t>(axis + 3)]) r[static_cast<size_t>(axis + 3)] = v;
}

bool VerticesInBuffer(int first_word, int vertex_count, int words_per_vertex) {
  if (first_word < 0 || vertex_count < 0) return false;
  // The sum is made in 64 bits so that a huge count cannot wrap past the test. From word 20, 345
  // vertices of 4 words end exactly at 1,400 and pass; 346 end at 1,404 and fail.
  int64_t end = int64_t{first_word} + int64_t{vertex_count} * words_per_vertex;
  return end <= kElementBufferWords;
}

int RangeFromVertices(int first_word, int vertex_count, uint16_t* buffer, int dimensions) {
  int stride = 2 * dimensions;
  if (!buffer || !VerticesInBuffer(first_word, vertex_count, stride)) return -1;
  // Reset comes after the checks, so a refused call leaves the shared range as it was. With no
  // vertices, the empty range is what gets written.
  ResetElementRange();
  for (int i = 0; i < vertex_count; ++i) {
    const uint16_t* v = buffer + first_word + stride * i;
    int32_t z = dimensions == 3 ? GetElementLong(v, 4) : 0;
    if (dimensions == 3)
      AccumulateLongs3d(GetElementLong(v, 0), GetElementLong(v, 2), z);
    else
      AccumulateLongs2d(GetElementLong(v, 0), GetElementLong(v, 2));
  }
  if (dimensions == 3)
    WriteRangeBlock3d(buffer);
  else
    WriteRangeBlock2d(buffer);
  return 0;
}

bool IsComplexHeaderForDelete(int type) {
  return type == 2 || type == 7 || type == 12 || type == 14;
}

}  // namespace

// Drops the fraction and keeps the low 32 bits: -1.9 gives -1, 4294967301 gives 5 and 3000000000
// gives -1294967296. Large values therefore wrap instead of failing.
bool DoubleToElementLong(double value, int32_t* out) {
  *out = 0;
  if (!std::isfinite(value)) return false;
  double t = std::trunc(value);
  // Reduce to one turn of 2^32 first, so the integer conversion below is always defined.
  double m = std::fmod(t, 4294967296.0);
  *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(m)));
  return true;
}

// The complex bit is passed in place, as 0x80; a plain 1 would be masked away. Type 3 on level 5
// gives 0x0305.
uint16_t EncodeHeaderWord(int type, int complex_bit, int level) {
  return static_cast<uint16_t>((type & 0x7F) << 8 | (complex_bit & kComplexBit) | (level & 0x3F));
}

// Colour 2, weight 3 and style 1 give 0x0200 + 0x18 + 1 = 0x0219.
uint16_t EncodeSymbology(int colour, int weight, int style) {
  return static_cast<uint16_t>((colour & 0xFF) << 8 | (weight & 0x1F) << 3 | (style & 0x7));
}

uint16_t NewElementProperties(int) { return kNewElementProperties; }

// The range words 2 to 13 are not touched and need a range writer of their own. For 26 words in
// all, word 1 becomes 24 and word 15 becomes 10, which counted from word 16 leads to word 26, just
// behind the element.
void WriteElementHeader(int instance, uint16_t* e, int type, int total_words,
                        const ElementAttributes& a) {
  e[0] = EncodeHeaderWord(type, Engine().elements.PendingComplexBit, a.Level);
  e[1] = static_cast<uint16_t>(total_words - 2);
  e[14] = static_cast<uint16_t>(a.GraphicGroup);
  e[15] = static_cast<uint16_t>(total_words - 16);
  e[16] = NewElementProperties(instance);
  e[17] = EncodeSymbology(a.Colour, a.Weight, a.Style);
}

void ResetElementRange() { ElementRange() = kEmptyIntRange; }
void ResetChainRange() { Engine().elements.Ranges.Chain = kEmptyIntRange; }

void AccumulatePoint(double x, double y, double z) {
  int32_t v[3];
  // One bad coordinate drops the whole point, so the axes are not widened by part of it.
  if (!DoubleToElementLong(x, &v[0]) || !DoubleToElementLong(y, &v[1]) ||
      !DoubleToElementLong(z, &v[2]))
    return;
  AccumulateLongs3d(v[0], v[1], v[2]);
}

void AccumulateLongs2d(int32_t x, int32_t y) {
  IntRange& r = ElementRange();
  Widen(r, 0, x);
  Widen(r, 1, y);
}

void AccumulateLongs3d(int32_t x, int32_t y, int32_t z) {
  AccumulateLongs2d(x, y);
  Widen(ElementRange(), 2, z);
}

int RangeFromVertices2d(int first_word, int vertex_count, uint16_t* buffer) {
  return RangeFromVertices(first_word, vertex_count, buffer, 2);
}

int RangeFromVertices3d(int first_word, int vertex_count, uint16_t* buffer) {
  return RangeFromVertices(first_word, vertex_count, buffer, 3);
}

// The z limits come from constants, so a z range left by earlier 3D points cannot reach a 2D
// element.
void WriteRangeBlock2d(uint16_t* buffer) {
  const IntRange& r = ElementRange();
  uint16_t* e = buffer + 1;
  SetElementRangeValue(e, 2, r[0]);
  SetElementRangeValue(e, 4, r[1]);
  SetElementRangeValue(e, 6, k2dRangeZLow);
  SetElementRangeValue(e, 8, r[3]);
  SetElementRangeValue(e, 10, r[4]);
  SetElementRangeValue(e, 12, k2dRangeZHigh);
}

void WriteRangeBlock3d(uint16_t* buffer) {
  const IntRange& r = ElementRange();
  for (int i = 0; i < 6; ++i) SetElementRangeValue(buffer + 1, 2 + 2 * i, r[static_cast<size_t>(i)]);
}

int SetElementRange(uint16_t* element, const double range[6]) {
  int32_t v[6];
  // Converting everything before the first store keeps the old range block whole when a value is
  // refused.
  for (int i = 0; i < 6; ++i)
    if (!DoubleToElementLong(range[i], &v[i])) return kInvalidNumber;
  for (int i = 0; i < 6; ++i) SetElementRangeValue(element, 2 + 2 * i, v[i]);
  return 0;
}

// Starts from an inverted range, which is also the result for an empty chain. Count bounds the
// walk because later links may hold old elements.
int GetChainRange(const ElementChain* chain, double range[6]) {
  for (int i = 0; i < 3; ++i) {
    range[i] = kEmptyRangeLow;
    range[i + 3] = kEmptyRangeHigh;
  }
  if (!chain) return 0;
  const ElementChain* link = chain;
  for (int n = 0; n < chain->Count && link; ++n, link = link->Next) {
    const uint16_t* e = LinkElement(link);
    if (!e) break;
    double r[6];
    DecodeRangeBlock(r, e);
    for (int i = 0; i < 3; ++i) {
      if (r[i] < range[i]) range[i] = r[i];
      if (r[i + 3] > range[i + 3]) range[i + 3] = r[i + 3];
    }
  }
  return 0;
}

void ExtendRangeByPoint(double range[6], double x, double y, double z) {
  const double p[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    if (p[i] < range[i]) range[i] = p[i];
    if (p[i] > range[i + 3]) range[i + 3] = p[i];
  }
}

void ExtendRangeByPointRecord(double range[6], const Point3d& p) {
  ExtendRangeByPoint(range, p.x, p.y, p.z);
}

// The z entries 2 and 5 of the range are left as they are.
void MergeRange2d(double range[6], const double other[6]) {
  for (int i = 0; i < 2; ++i) {
    if (other[i] < range[i]) range[i] = other[i];
    if (other[i + 3] > range[i + 3]) range[i + 3] = other[i + 3];
  }
}

int MarkElementDeleted(uint16_t* e) {
  // The deleted bit is the sign bit here, so a deleted element gives a type of zero or below and
  // is not marked twice.
  int type = static_cast<int16_t>(e[0]) / 256;
  if (type <= 0) return kNothingToDelete;
  // Word 18 counts the words from word 19 to the end of the last component. The whole is e[18] +
  // 19 words, and words to follow are 2 fewer: 55 gives 74 words and 72 to follow.
  if (IsComplexHeaderForDelete(type)) e[1] = static_cast<uint16_t>(e[18] + 17);
  e[0] = static_cast<uint16_t>(e[0] | kDeletedBit);
  return kMarkedDeleted;
}

int DeleteElement(int instance, int position, FileBlock* record, ElementChain* chain) {
  if (!chain) return kNoValidCurrentElement;
  if (ChainFileKind(*chain) == kKindDwg) return DeleteDwgEntity(instance, chain);
  if (!GetInstanceRecord(instance)) return kNoInstance;
  uint16_t* e = LinkElement(chain);
  if (!e || chain->Count < 1) return kNoValidCurrentElement;
  // These are the two words MarkElementDeleted may change. The mark is made in the chain so that
  // the rewrite sees it, and both words are put back whether or not the write succeeded.
  uint16_t kept[2] = {e[0], e[1]};
  int result = 0;
  // An element that is already deleted is not rewritten, and the result stays 0.
  if (MarkElementDeleted(e) == kMarkedDeleted)
    result = RewriteElementHead(instance, position, record, chain);
  e[0] = kept[0];
  e[1] = kept[1];
  return result;
}

}  // namespace krt
