/*
 * Fills the header elements of cells and complex elements as 16-bit words at fixed offsets. The
 * Create functions start a chain, gather attributes and then call the word writers that other
 * callers can use on a bare buffer. In a chain buffer word 0 is the nesting marker and the element
 * begins at word 1. Word 18 of a header announces the length of the complex element, and
 * ComputeNestingMarkers compares that figure with the words it counts. The pending complex bit and
 * the ranges live in engine state, so the order of resets and builds matters.
 */
#include "engine/elements/cell_builders.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/linkages.h"
#include "engine/core/radix50.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_header.h"
#include "engine/elements/element_transforms.h"
#include "engine/elements/line_builders.h"
#include "engine/geometry/element_words.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/rotations.h"

namespace krt {
namespace {

constexpr int kCellNameChars = 6, kCellDescriptionChars = 27;
constexpr uint16_t kComplexHeaderWordProperties = kNewElementProperties | kComplexHeaderProperties;
constexpr uint16_t kHoleBit = 0x8000;

// Upper case in place, as the stored names are; the copy encoded has every character outside
// the Radix-50 alphabet as a blank, so one stray character does not lose the whole name.
void UpperCaseInPlace(char* text) {
  for (char* c = text; c && *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
}

// Three characters go into one word, so a 6-character name takes 2 words and a 27-character
// description 9. The field is zeroed first, so a null text or a failed encoding leaves zeros
// rather than old buffer contents.
void PutRadix50(uint16_t* e, int word, const char* text, int chars) {
  int words = chars / 3;
  std::fill_n(e + word, words, uint16_t{0});
  if (!text) return;
  std::string s(text, strnlen(text, static_cast<size_t>(chars)));
  for (char& c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ' ' ||
              c == '$' || c == '_';
    if (!ok) c = ' ';
  }
  std::vector<uint16_t> out;
  if (EncodeRadix50(s, out) != 0) return;
  std::copy_n(out.begin(), std::min<size_t>(out.size(), static_cast<size_t>(words)), e + word);
}

uint16_t ActiveSymbology(int instance) {
  ElementAttributes a;
  builder::TakeAttributes(instance, nullptr, &a);
  return EncodeSymbology(a.Colour, a.Weight, a.Style);
}

void WriteLibraryHeaderWords(int instance, const char* name, const char* description,
                             uint16_t total_length, uint16_t* e) {
  e[0] = EncodeHeaderWord(element_type::kLibraryCellHeader, 0, 0);
  // Word 1 counts the words that follow it, 35 - 2 = 33, and word 15 likewise the words from 16
  // on, 35 - 16 = 19.
  e[1] = kLibraryCellHeaderWords - 2;
  std::fill_n(e + 2, 10, uint16_t{0});
  e[12] = e[13] = 0xFFFF;
  e[14] = 0;
  e[15] = kLibraryCellHeaderWords - 16;
  PutRadix50(e, 16, name, kCellNameChars);
  e[18] = total_length;
  e[19] = kNewElementProperties;
  e[20] = ActiveSymbology(instance);
  e[21] = 0;
  PutRadix50(e, 26, description, kCellDescriptionChars);
}

// A name field of the record as a zero-terminated text.
template <size_t N>
void UpperCaseField(std::array<char, N>& field, char (&out)[N + 1]) {
  for (size_t i = 0; i < N; ++i)
    field[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(field[i])));
  std::string_view v = AttributeName(field);
  std::memcpy(out, v.data(), v.size());
  out[v.size()] = 0;
}

void WriteComplexHeaderWords(int instance, int type, const ElementAttributes& a, uint16_t* e) {
  std::fill_n(e, kComplexHeaderWords, uint16_t{0});
  e[0] = EncodeHeaderWord(type, 0, a.Level);
  e[1] = kComplexHeaderWords - 2;
  e[14] = static_cast<uint16_t>(a.GraphicGroup);
  e[15] = kComplexHeaderWords - 16;
  e[16] = kComplexHeaderWordProperties;
  e[17] = EncodeSymbology(a.Colour, a.Weight, a.Style);
  // The 1 stands for word 19. ExpectedSize then gives 1 + 19 = 20, the header's own size, so a
  // header without components is complete by itself.
  e[18] = 1;
  e[19] = 0;
  (void)instance;
}

// The complex header's expected size: its announced total length plus its own fixed words.
int64_t ExpectedSize(const uint16_t* e, int type) {
  // Type 27 keeps its length as a long in words 18 and 19, so 20 words come before the counted
  // part instead of 19. A converted cell header announcing 43 gives 43 + 19 = 62, its full size.
  if (type == 27) return int64_t{GetElementLong(e, 18)} + 20;
  return int64_t{e[18]} + 19;
}

struct Level {
  int64_t expected;
  int64_t seen;
};

// A hole before the first filled element changes nothing. Once the state is -1 it stays there,
// because the fill branch asks for 0.
void UpdateFillState(const uint16_t* e, int* fill_state) {
  int type = ElementType(e[0]);
  if (type != 6 && type != 14 && type != 15) return;
  bool hole = (e[element_word::kProperties] & kHoleBit) != 0;
  if (hole) {
    if (*fill_state == 1) *fill_state = -1;
    return;
  }
  int found = 0, colour = 0;
  GetFillColorLinkage(e, &found, &colour);
  if (found && *fill_state == 0) *fill_state = 1;
}

}  // namespace

// The nine matrix longs take words 38 to 55 and the three origin longs words 56 to 61, which ends
// the 62-word header exactly. The level in word 0 is written as 0; the record's level mask goes in
// from word 22.
int BuildCellHeaderFromV8(int, const ElementAttributes& r, uint16_t* e) {
  std::fill_n(e, kV8CellHeaderWords, uint16_t{0});
  e[0] = EncodeHeaderWord(element_type::kCellHeader, 0, 0);
  e[1] = kV8CellHeaderWords - 2;
  SetElementRange(e, r.Range.data());
  e[12] = e[13] = 0xFFFF;
  e[14] = static_cast<uint16_t>(r.GraphicGroup);
  e[15] = kV8CellHeaderWords - 16;
  e[16] = 0;
  e[17] = EncodeSymbology(r.Colour, r.Weight, r.Style);
  e[18] = kV8CellHeaderLength;
  char name[kCellNameBytes + 1];
  std::string_view v = AttributeName(r.CellName);
  std::memcpy(name, v.data(), v.size());
  name[v.size()] = 0;
  UpperCaseInPlace(name);
  PutRadix50(e, 19, name, kCellNameChars);
  e[21] = 0;
  std::copy(r.CellLevelMask.begin(), r.CellLevelMask.end(), e + 22);
  const double scales[3] = {r.XScale, r.YScale, r.ZScale};
  const double angles[3] = {r.XAngle, r.YAngle, r.ZAngle};
  RotationMatrix m;
  ComposeRotationScaleMatrix(&m, scales, angles);
  for (int i = 0; i < 9; ++i) {
    int32_t v32;
    DoubleToElementLong(m.m[i] * kCellTransformScale, &v32);
    SetElementLong(e, 38 + 2 * i, v32);
  }
  const double origin[3] = {r.Origin.x, r.Origin.y, r.Origin.z};
  for (int i = 0; i < 3; ++i) {
    int32_t v32;
    DoubleToElementLong(origin[i], &v32);
    SetElementLong(e, 56 + 2 * i, v32);
  }
  // The clamp keeps a negative or too large count from reading outside LinkageWords. The linkage
  // goes on last, after words 1 and 15 hold the fixed size.
  int n = std::clamp(r.LinkageWordCount, 0, kMaxAttributeLinkageWords);
  if (n > 0) AppendElementLinkage(e, n, r.LinkageWords.data());
  return 0;
}

int BuildLibraryCellHeader(int instance, ElementAttributes* r, uint16_t* e) {
  char name[kCellNameBytes + 1], description[kCellDescriptionBytes + 1];
  UpperCaseField(r->CellName, name);
  UpperCaseField(r->CellDescription, description);
  WriteLibraryHeaderWords(instance, name, description, 16, e);
  int n = std::clamp(r->LinkageWordCount, 0, kMaxAttributeLinkageWords);
  if (n > 0) AppendElementLinkage(e, n, r->LinkageWords.data());
  return 0;
}

// Null texts pass through: the upper-casing loop does not start and PutRadix50 leaves the field
// zero.
int WriteLibraryCellHeader(int instance, char* name, char* description, const Point3d*,
                           uint16_t* e) {
  UpperCaseInPlace(name);
  UpperCaseInPlace(description);
  WriteLibraryHeaderWords(instance, name, description, 0, e);
  return 0;
}

int CreateLibraryCellHeader(int instance, char* name, char* description, const Point3d* origin,
                            ElementChain* chain) {
  ElementChain* head = builder::StartChain(chain, builder::DgnForm(builder::MasterKind(instance)));
  if (!head) return kFatalOutOfMemory;
  WriteLibraryCellHeader(instance, name, description, origin, LinkElement(head));
  return 0;
}

int CreateComplexChainOrShape(int instance, int type, const ElementAttributes* record,
                              ElementChain* chain, const Point3d* points, int count) {
  if (!chain) return kNoValidCurrentElement;
  if (!points || count < 1) {
    chain->Count = 0;
    return kTooFewPoints;
  }
  int form = builder::DgnForm(builder::MasterKind(instance));
  if (type == element_type::kComplexShape) {
    // The comparison is exact, without a tolerance, and looks at z in a 3D file only.
    const Point3d& f = points[0];
    const Point3d& l = points[count - 1];
    if (f.x != l.x || f.y != l.y || (form == kKindDgn3d && f.z != l.z)) return kShapeNotClosed;
  }
  if (!builder::AllFinite(points, count)) {
    chain->Count = 0;
    return kDegenerateGeometry;
  }
  ElementAttributes a;
  builder::TakeAttributes(instance, record, &a);
  ElementChain* head = builder::StartChain(chain, form);
  if (!head) return kFatalOutOfMemory;
  ResetChainRange();
  uint16_t* hb = BufferWords(head);
  uint16_t* h = hb + 1;
  WriteComplexHeaderWords(instance, type, a, h);
  // The number of line strings, worked out before they are built. Neighbouring pieces share a
  // vertex, so 250 points need 3 pieces of up to 101: 249 / 101 = 2, (250 + 2 - 1) / 101 = 2, plus
  // 1.
  h[19] = static_cast<uint16_t>((count + (count - 1) / 101 - 1) / 101 + 1);
  Engine().elements.PendingComplexBit = 0;
  ApplyActiveLinkages(instance, a, hb);
  SetElementLong(h, 6, 0);
  h[12] = h[13] = 0xFFFF;
  // The linkage upkeep has counted the header's own linkage words in its total length.
  int sum = 0;
  const Point3d* p = points;
  int n = count;
  for (;;) {
    int take = std::min(n, kMaxLineStringVertices);
    ElementChain* link = builder::NextLink(chain);
    if (!link) {
      chain->Count = 0;
      return kFatalOutOfMemory;
    }
    // Set for one build and cleared before the result is looked at, so a failed build does not
    // leave the bit on for later elements.
    Engine().elements.PendingComplexBit = kComplexBit;
    int rc = form == kKindDgn3d
                 ? BuildVertexElement3d(instance, element_type::kLineString << 8, p, take, BufferWords(link), a)
                 : BuildVertexElement2d(instance, element_type::kLineString << 8, p, take, BufferWords(link), a);
    Engine().elements.PendingComplexBit = 0;
    if (rc != 0) {
      chain->Count = 0;
      return rc;
    }
    sum += ElementLength(LinkElement(link));
    MergeElementRangeIntoChainRange();
    if (n <= kMaxLineStringVertices) break;
    // The next piece starts on the last vertex of this one, which keeps the pieces joined: with
    // 101 vertices per piece, the second starts at index 100.
    p += kMaxLineStringVertices - 1;
    n -= kMaxLineStringVertices - 1;
  }
  h[18] = static_cast<uint16_t>(h[18] + sum);
  if (chain->Count > 1) {
    // The range writers work from the element range, so the chain's merged range is copied there
    // first.
    Engine().elements.Ranges.Element = Engine().elements.Ranges.Chain;
    if (form == kKindDgn3d)
      WriteRangeBlock3d(hb);
    else
      WriteRangeBlock2d(hb);
  }
  return 0;
}

int CreateComplexHeader(int instance, int type, const ElementAttributes* record,
                        ElementChain* chain) {
  if (!chain) return kNoValidCurrentElement;
  ElementAttributes a;
  builder::TakeAttributes(instance, record, &a);
  ElementChain* head = builder::StartChain(chain, builder::DgnForm(builder::MasterKind(instance)));
  if (!head) return kFatalOutOfMemory;
  uint16_t* hb = BufferWords(head);
  WriteComplexHeaderWords(instance, type, a, hb + 1);
  Engine().elements.PendingComplexBit = 0;
  ApplyActiveLinkages(instance, a, hb);
  // There are no components to measure yet, so the header gets the range values that the reset
  // leaves.
  ResetElementRange();
  for (int i = 0; i < 6; ++i)
    SetElementRangeValue(hb + 1, 2 + 2 * i,
                         Engine().elements.Ranges.Element[static_cast<size_t>(i)]);
  return 0;
}

// Keeps a stack of open headers and counts words against each announced size. The marker is the
// depth, or -1 on the element that ends a level. A 20-word header announcing 61 expects 61 + 19 =
// 80; with two 30-word components the count runs 20, 50, 80 and the markers are 1, 1, -1. Only an
// exact match closes a level, so one that runs past its size stays open and the result is
// kComplexIncomplete.
int ComputeNestingMarkers(ElementChain* chain, int* fill_state) {
  if (!chain || chain->Count < 1) return 0;
  const uint16_t* first = LinkElement(chain);
  if (!first) return 0;
  if (chain->Count == 1 && !IsComplexHeaderType(ElementType(first[0]))) {
    BufferWords(chain)[0] = 0;
    return 0;
  }
  std::vector<Level> open;
  ElementChain* link = chain;
  for (int i = 0; i < chain->Count && link; ++i, link = link->Next) {
    uint16_t* buffer = BufferWords(link);
    if (!buffer) break;
    const uint16_t* e = buffer + 1;
    int type = ElementType(e[0]);
    if (IsComplexHeaderType(type)) open.push_back({ExpectedSize(e, type), 0});
    // The header was pushed first, so its own words count toward itself as well as toward the
    // levels around it.
    for (Level& l : open) l.seen += ElementLength(e);
    int marker = static_cast<int>(open.size());
    if (!open.empty() && open.back().seen == open.back().expected) {
      marker = -1;
      open.pop_back();
      // An element can end its parent and the level around it; both close under the same single
      // -1.
      if (!open.empty() && open.back().seen == open.back().expected) open.pop_back();
    }
    buffer[0] = static_cast<uint16_t>(marker);
    if (fill_state) UpdateFillState(e, fill_state);
  }
  if (!open.empty() && open.back().seen == open.back().expected) open.pop_back();
  return open.empty() ? 0 : kComplexIncomplete;
}

}  // namespace krt
