/*
 * Builds text elements and text nodes, in 2D and 3D, as 16-bit words in the buffers of an element
 * chain, and hands the job to the document builders when the file kind is a document kind. The
 * creating functions check their input, start a chain and fill its head; a node then gets one more
 * link per line, filled by the same builder that makes a single text. Each text leaves its range
 * in the engine's shared element range, the node merges it into the shared chain range, and the
 * merged range goes into the node's header last. Because of that shared state, one build has to
 * finish before the next begins.
 */
#include "engine/core/dgn_format.h"
#include "engine/elements/text_builders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/display/display_services.h"
#include "engine/display/font_table.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_header.h"
#include "engine/elements/text_box.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/rotations.h"
#include "engine/tools/data_points.h"
#include "engine/tools/tool_services.h"

namespace krt {
namespace {

using namespace builder;

constexpr int kText2dFixedWords = 30;  // characters from element word 30
// Eight words more than in 2D: the quaternion takes words 23 to 30 where 2D has a two-word angle,
// and the origin has a third coordinate, so the count moves from word 29 to 37.
constexpr int kText3dFixedWords = 38;
// The same difference of eight: after word 29 come angle and two coordinates in 2D (2 + 4 words),
// quaternion and three coordinates in 3D (8 + 6 words).
constexpr int kNode2dWords = 35, kNode3dWords = 43;
// This is 1000 / 6, the factor LayoutOfNode writes out for the node header. A width of 60 is
// stored as 10000.
constexpr double kTextMultiplier = 166.666666667;

// A count of zero keeps a half-built chain from being taken for an element. A null chain is
// accepted, since CreateTextNodeElement can come here before it has checked the pointer.
int Refuse(ElementChain* chain, int code) {
  if (chain) chain->Count = 0;
  return code;
}

// The result starts at 0, so a conversion that writes nothing gives 0 and not an undefined value.
int32_t Long(double v) {
  int32_t out = 0;
  DoubleToElementLong(v, &out);
  return out;
}

// Halves away from zero, as 2D text origins are stored.
int32_t Nearest(double v) { return Long(v > 0 ? v + 0.5 : v - 0.5); }

// Characters fill whole words, so an odd count gets a blank as its last byte: 5 bytes take 3 words
// and out[5] is the blank. The blank is not part of the stored count.
void PutCharacters(uint16_t* e, int first_word, const uint8_t* bytes, int n) {
  auto* out = reinterpret_cast<uint8_t*>(e + first_word);
  std::memcpy(out, bytes, static_cast<size_t>(n));
  if (n % 2) out[n] = ' ';
}

// Checked before any conversion to integers, because a NaN or an infinity has no integer form and
// would spoil the sizes, the range and the line steps.
bool SizesFinite(const ElementAttributes& a) {
  return std::isfinite(a.TextWidth) && std::isfinite(a.TextHeight) && std::isfinite(a.ZAngle) &&
         std::isfinite(a.LineSpacing);
}

// Elements 0 to 2 of the range are the low corner and 3 to 5 the high one, so both corners move by
// the same amount. The sum is made in unsigned arithmetic, where an overflow wraps and is not
// undefined behaviour.
void ShiftElementRange(int32_t dx, int32_t dy, int32_t dz, bool three_d) {
  IntRange& r = Engine().elements.Ranges.Element;
  auto add = [](int32_t& v, int32_t d) {
    v = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d));
  };
  add(r[0], dx);
  add(r[1], dy);
  add(r[3], dx);
  add(r[4], dy);
  if (three_d) {
    add(r[2], dz);
    add(r[5], dz);
  }
}

// Takes in whatever element was built last, so it must run after each line and before the next one
// replaces the element range. ResetChainRange has to come before the first merge.
void MergeElementIntoChainRange() {
  auto& ranges = Engine().elements.Ranges;
  for (int i = 0; i < 3; ++i) {
    ranges.Chain[i] = std::min(ranges.Chain[i], ranges.Element[i]);
    ranges.Chain[i + 3] = std::max(ranges.Chain[i + 3], ranges.Element[i + 3]);
  }
}

struct NodeLayout {
  int32_t longest = 0;
  int32_t length_multiplier = 0, height_multiplier = 0;
};

// The longest line is counted in encoded bytes, after the cut to the count limit, not in
// characters of the source. It therefore fits the single byte that the header has for it.
NodeLayout LayoutOfNode(const ElementAttributes& a, const char* const* lines, int count) {
  NodeLayout n;
  for (int i = 0; i < count; ++i) {
    uint8_t bytes[256];
    n.longest = std::max(n.longest, EncodeTextBytes(lines[i], a.DoubleByteText, bytes));
  }
  // A negative width carries negated multipliers in the header.
  int32_t width = Long(a.TextWidth), height = Long(a.TextHeight);
  // The sign of the width alone decides for both sizes. A width of -2000 is stored as 2000
  // unscaled, while a width of 12 goes through the factor and also becomes 2000.
  if (width < 0) {
    n.length_multiplier = -width;
    n.height_multiplier = -height;
  } else {
    n.length_multiplier = Long(a.TextWidth * 1000 / 6 + 0.5);
    n.height_multiplier = Long(a.TextHeight * 1000 / 6 + 0.5);
  }
  return n;
}

// Fills the words that 2D and 3D nodes share. It reads e[1], so WriteElementHeader must have run
// before; the origin is left to the caller because its place differs between the two forms.
void WriteNodeHeader(uint16_t* e, const ElementAttributes& a, const NodeLayout& layout,
                     int lines) {
  // The element has e[1] + 2 words in all, so e[1] - 17 are those after word 18. BuildNodeLines
  // later adds the texts to this number.
  e[18] = static_cast<uint16_t>(e[1] - 17);
  e[19] = static_cast<uint16_t>(lines);
  e[20] = static_cast<uint16_t>(a.NodeNumber);
  // Two byte values share a word: a line length of 80 and a longest line of 12 bytes give 0x0C50.
  // The masks keep a larger value from running into its neighbour.
  e[21] = static_cast<uint16_t>((a.LineLength & 0xFF) | (layout.longest & 0xFF) << 8);
  e[22] = static_cast<uint16_t>((a.Font & 0xFF) | (a.Justification & 0xFF) << 8);
  SetElementLong(e, 23, Long(a.LineSpacing));
  SetElementLong(e, 25, layout.length_multiplier);
  SetElementLong(e, 27, layout.height_multiplier);
  SetElementLong(e, 29, Long(a.ZAngle * kAngleUnitsPerDegree));
}

// The first line's distance above the node's origin along its y direction.
double FirstLineOffset(const ElementAttributes& a, int lines) {
  // The remainder by 3 is the vertical part of the justification: 0 puts the first line at the
  // origin, 1 centres the lines on it, 2 puts the last line there. With three lines and a step of
  // 150 the offsets are 0, 150 and 300.
  int v = a.Justification % 3;
  double step = a.TextHeight + a.LineSpacing;
  if (v == 1) return (lines - 1) * step / 2;
  if (v == 2) return (lines - 1) * step;
  return 0;
}

// The texts of a node, one link each, built as components; the header's total length grows
// by each and the chain range takes in each.
template <typename BuildLine>
int BuildNodeLines(ElementChain* chain, int line_count, uint16_t* header, BuildLine build) {
  int sum = 0, rc = 0;
  // The bit is shared state that the text builders' headers pick up, so it is set only around the
  // lines. The loop leaves by break or by its condition, never by return, so the reset below is
  // reached on failure too.
  Engine().elements.PendingComplexBit = kComplexBit;
  for (int i = 0; i < line_count && rc == 0; ++i) {
    ElementChain* link = NextLink(chain);
    if (!link) {
      rc = kFatalOutOfMemory;
      break;
    }
    uint16_t* lb = BufferWords(link);
    rc = build(i, lb);
    // The text's header begins at buffer word 1, so lb[2] is its word 1, the count of words to
    // follow; adding 2 gives the whole length of the element.
    sum += lb[2] + 2;
    MergeElementIntoChainRange();
  }
  Engine().elements.PendingComplexBit = 0;
  // The total is written only when every line was built. On failure the caller empties the chain,
  // so the header's value no longer counts.
  if (rc == 0) header[18] = static_cast<uint16_t>(header[18] + sum);
  return rc;
}

}  // namespace

int EncodeTextBytes(const char* text, int double_byte, uint8_t out[256]) {
  const auto* p = reinterpret_cast<const uint8_t*>(text ? text : "");
  size_t length = std::strlen(reinterpret_cast<const char*>(p));
  bool wide = double_byte == 1 &&
              std::any_of(p, p + length, IsDoubleByteLead);
  if (wide) {
    uint8_t converted[2 * 512 + 2];
    // Each byte becomes at most two: the buffer holds the whole form of a long string, and
    // the cut below keeps whole characters.
    std::string clipped(reinterpret_cast<const char*>(p), std::min<size_t>(length, 512));
    // Cutting the source at 512 bytes may split its last character, but 126 characters take at
    // most 252 source bytes, so the split lies beyond what is kept.
    int n = EncodeWideText(clipped.c_str(), converted, static_cast<int>(sizeof converted));
    n = std::min(n, kMaxWideTextBytes);
    std::memcpy(out, converted, static_cast<size_t>(n));
    return n;
  }
  // Stored byte for byte: every byte is a character of its own.
  int n = static_cast<int>(std::min<size_t>(length, kMaxTextBytes));
  std::memcpy(out, p, static_cast<size_t>(n));
  return n;
}

int BuildText2d(int instance, int32_t x, int32_t y, const char* text, uint16_t* b,
                const ElementAttributes& a) {
  if (!SizesFinite(a)) return kDegenerateGeometry;
  uint8_t bytes[256];
  int n = EncodeTextBytes(text, a.DoubleByteText, bytes);
  uint16_t* e = b + 1;
  // The length covers the fixed words and the padded characters: 5 bytes give 30 + 3 = 33 words.
  WriteElementHeader(instance, e, element_type::kText, kText2dFixedWords + (n + 1) / 2, a);
  e[18] = static_cast<uint16_t>((a.Font & 0xFF) | (a.Justification & 0xFF) << 8);
  SetElementLong(e, 19, Long(a.TextWidth * kTextMultiplier + 0.5));
  SetElementLong(e, 21, Long(a.TextHeight * kTextMultiplier + 0.5));
  SetElementLong(e, 23, Long(a.ZAngle * kAngleUnitsPerDegree));
  e[29] = static_cast<uint16_t>(n);
  PutCharacters(e, kText2dFixedWords, bytes, n);
  Point3d offset;
  // The origin can be computed only after sizes, angle, count and characters are in the element.
  // The range it leaves is relative to the placement point, so the shift must follow it and
  // precede the range block.
  ComputeTextOrigin2d(instance, e, a.ZAngle, &offset);
  ShiftElementRange(x, y, 0, false);
  WriteRangeBlock2d(b);
  SetElementLong(e, 25, Nearest(x + offset.x));
  SetElementLong(e, 27, Nearest(y + offset.y));
  ApplyActiveLinkages(instance, a, b);
  return 0;
}

int BuildText3d(int instance, const Point3d& point, const char* text, uint16_t* b,
                const ElementAttributes& a) {
  if (!SizesFinite(a) || !Finite(point)) return kDegenerateGeometry;
  uint8_t bytes[256];
  int n = EncodeTextBytes(text, a.DoubleByteText, bytes);
  uint16_t* e = b + 1;
  WriteElementHeader(instance, e, element_type::kText, kText3dFixedWords + (n + 1) / 2, a);
  e[18] = static_cast<uint16_t>((a.Font & 0xFF) | (a.Justification & 0xFF) << 8);
  SetElementLong(e, 19, Long(a.TextWidth * kTextMultiplier + 0.5));
  SetElementLong(e, 21, Long(a.TextHeight * kTextMultiplier + 0.5));
  // A matrix given in the attributes wins over the view. Otherwise the text lies in the view's
  // plane, turned by the angle.
  RotationMatrix m = a.MatrixGiven == 1 ? a.Matrix : OrientationInView(ViewMatrix(instance), a.ZAngle);
  StoreMatrixAsQuaternion(23, m, e);
  e[37] = static_cast<uint16_t>(n);
  PutCharacters(e, kText3dFixedWords, bytes, n);
  Point3d offset;
  ComputeTextRange3d(instance, e, a.ZAngle, &offset);
  const int32_t px = Long(point.x), py = Long(point.y), pz = Long(point.z);
  // The range moves by the placement point alone, while the origin stored below also takes the
  // justification offset.
  ShiftElementRange(px, py, pz, true);
  WriteRangeBlock3d(b);
  SetElementLong(e, 31, Long(point.x + offset.x));
  SetElementLong(e, 33, Long(point.y + offset.y));
  SetElementLong(e, 35, Long(point.z + offset.z));
  ApplyActiveLinkages(instance, a, b);
  return 0;
}

int CreateTextElement(int instance, int file_kind, const Point3d& point,
                      const ElementAttributes* attributes, const char* text, ElementChain* chain) {
  if (!chain) return kNoValidCurrentElement;
  // File kind 0 is resolved here, so the later tests see the active file's kind.
  int kind = file_kind != 0 ? file_kind : ActiveKind(instance);
  ElementAttributes a;
  TakeAttributes(instance, attributes, &a);
  // A V8 design takes its texts from its own builders, as a drawing does.
  if (IsDocumentKind(kind))
    return MakeDocumentElement(instance, kind, DocumentElement::kText, &point, 1, a, text, chain);
  if (!Finite(point)) return Refuse(chain, kDegenerateGeometry);
  // A font can place its texts itself: the position code of the first character's glyph.
  FontSlot font;
  int position_code = -1;
  // Loaded into a local copy of the attributes' meaning: a code of 0 or more replaces the
  // justification for this text only, and -1 means that the font has no say.
  LoadFont(instance, &font, a.Font, text, &position_code);
  if (position_code >= 0) a.Justification = position_code;
  // The chain is started only after the checks, and the head's buffer must exist before a builder
  // writes into it.
  ElementChain* head = StartChain(chain, kind);
  if (!head) return Refuse(chain, kFatalOutOfMemory);
  int rc = kind == kKindDgn3d
               ? BuildText3d(instance, point, text, BufferWords(head), a)
               : BuildText2d(instance, Long(point.x), Long(point.y), text, BufferWords(head), a);
  return rc == 0 ? 0 : Refuse(chain, rc);
}

int CreateTextNodeElement(int instance, const Point3d& point, const ElementAttributes* attributes,
                          const char* const* lines, int line_count, ElementChain* chain) {
  if (int gate = PrepareRedlineWrite(instance); gate != 0) return Refuse(chain, gate);
  if (!chain) return kNoValidCurrentElement;
  if (!lines || line_count < 1) return Refuse(chain, kTooFewPoints);
  ElementAttributes a;
  TakeAttributes(instance, attributes, &a);
  // The gate made the file that receives writes current: the node takes its form.
  const FileBlock* write_file = GetCurrentFileBlock();
  int kind = write_file && write_file->Kind != 0 ? write_file->Kind : ActiveKind(instance);
  // The 3D builder takes its origin from the running tool's first data point, so the point
  // argument plays no part on this path.
  if (kind == kKindDgn3d) return BuildTextNode3d(instance, a, lines, line_count, chain);
  if (IsDocumentKind(kind))
    return MakeDocumentElement(instance, kind, DocumentElement::kTextNode, &point, 1, a,
                               lines[0], chain);
  if (!Finite(point) || !SizesFinite(a)) return Refuse(chain, kDegenerateGeometry);
  // A kind that neither the write file nor the active file could tell falls back to 2D.
  ElementChain* head = StartChain(chain, kind == 0 ? kKindDgn2d : kind);
  if (!head) return Refuse(chain, kFatalOutOfMemory);
  uint16_t* hb = BufferWords(head);
  uint16_t* he = hb + 1;
  const NodeLayout layout = LayoutOfNode(a, lines, line_count);
  // The header of a node is never a component itself.
  Engine().elements.PendingComplexBit = 0;
  WriteElementHeader(instance, he, element_type::kTextNode, kNode2dWords, a);
  WriteNodeHeader(he, a, layout, line_count);
  const int32_t ox = Long(point.x), oy = Long(point.y);
  SetElementLong(he, 31, ox);
  SetElementLong(he, 33, oy);
  // The header first gets the empty range as a placeholder. The real one is known only when all
  // lines are built and is written at the end.
  ResetElementRange();
  WriteRangeBlock2d(hb);
  ApplyActiveLinkages(instance, a, hb);
  ResetChainRange();

  double angle = a.ZAngle / 57.29577951;
  double s = std::sin(angle), c = std::cos(angle);
  double h = FirstLineOffset(a, line_count);
  // The unit vector up the text is (-sin, cos), so the first line lies h along it. At angle 0 with
  // h = 300, only y grows, by 300.
  int32_t x = Long(ox - h * s), y = Long(oy + h * c);
  double step = a.TextHeight + a.LineSpacing;
  // The position is captured by reference and moved one step down after each line, converted to
  // integers every time, so a line starts from the stored position of the one before.
  int rc = BuildNodeLines(chain, line_count, he, [&](int i, uint16_t* lb) {
    int built = BuildText2d(instance, x, y, lines[i], lb, a);
    x = Long(x + step * s);
    y = Long(y - step * c);
    return built;
  });
  if (rc != 0) return Refuse(chain, rc);
  IntRange& range = Engine().elements.Ranges.Element;
  const IntRange& total = Engine().elements.Ranges.Chain;
  // Only x and y are copied; elements 2 and 5 are the z limits, which a 2D element does not use.
  range[0] = total[0];
  range[1] = total[1];
  range[3] = total[3];
  range[4] = total[4];
  WriteRangeBlock2d(hb);
  return 0;
}

int BuildTextNode3d(int instance, const ElementAttributes& a, const char* const* lines,
                    int line_count, ElementChain* chain) {
  if (!chain) return kNoValidCurrentElement;
  if (!lines || line_count < 1) return Refuse(chain, kTooFewPoints);
  Point3d first;
  if (GetDataPoints(instance, &first, 1) < 1) return Refuse(chain, kTooFewPoints);
  if (!Finite(first) || !SizesFinite(a)) return Refuse(chain, kDegenerateGeometry);
  ElementChain* head = StartChain(chain, kKindDgn3d);
  if (!head) return Refuse(chain, kFatalOutOfMemory);
  uint16_t* hb = BufferWords(head);
  uint16_t* he = hb + 1;
  const NodeLayout layout = LayoutOfNode(a, lines, line_count);
  Engine().elements.PendingComplexBit = 0;
  WriteElementHeader(instance, he, element_type::kTextNode, kNode3dWords, a);
  WriteNodeHeader(he, a, layout, line_count);
  // This overwrites the angle that WriteNodeHeader put at word 29, so the order of the two calls
  // matters.
  StoreMatrixAsQuaternion(29, OrientationInView(ViewMatrix(instance), a.ZAngle), he);
  // The origin is reduced to integers first, so the lines are laid out from the very point the
  // header stores.
  const Point3d origin = {static_cast<double>(Long(first.x)), static_cast<double>(Long(first.y)),
                          static_cast<double>(Long(first.z))};
  SetElementLong(he, 37, Long(origin.x));
  SetElementLong(he, 39, Long(origin.y));
  SetElementLong(he, 41, Long(origin.z));
  ResetElementRange();
  WriteRangeBlock3d(hb);
  ApplyActiveLinkages(instance, a, hb);
  ResetChainRange();
  // The lines run down the node's own y axis, as the stored quaternion gives it back.
  RotationMatrix m;
  ElementQuaternionToMatrix(29, he, &m);
  // The second column of the matrix is the node's y axis in design coordinates. Reading it back
  // from the header keeps the lines in step with the stored, rounded rotation.
  const Point3d up = {m.at(0, 1), m.at(1, 1), m.at(2, 1)};
  double h = FirstLineOffset(a, line_count);
  double step = a.TextHeight + a.LineSpacing;
  Point3d p = {static_cast<double>(Long(origin.x + h * up.x)),
               static_cast<double>(Long(origin.y + h * up.y)),
               static_cast<double>(Long(origin.z + h * up.z))};
  int rc = BuildNodeLines(chain, line_count, he, [&](int i, uint16_t* lb) {
    int built = BuildText3d(instance, p, lines[i], lb, a);
    p = {static_cast<double>(Long(p.x - step * up.x)), static_cast<double>(Long(p.y - step * up.y)),
         static_cast<double>(Long(p.z - step * up.z))};
    return built;
  });
  if (rc != 0) return Refuse(chain, rc);
  // All six limits are taken over here, z included, before the header's range block is written
  // again.
  Engine().elements.Ranges.Element = Engine().elements.Ranges.Chain;
  WriteRangeBlock3d(hb);
  return 0;
}

}  // namespace krt
