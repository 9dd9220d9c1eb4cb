// The current element's structured content: dimension getters, B-spline headers and
// components, coordinates, hatching, texts and their enter-data fields, and the raw words.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/geometry/hatch.h"
#include "engine/core/attached_files.h"
#include "engine/core/cell_placement.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/core/scoped_field.h"
#include "engine/core/string_table.h"
#include "engine/dimensions/dimension_elements.h"
#include "engine/display/display_services.h"
#include "engine/display/element_display.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/current_element.h"
#include "engine/elements/current_element_changes.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_header.h"
#include "engine/elements/elements_state.h"
#include "engine/elements/text_builders.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/format_documents.h"
#include "engine/formats/v8_file.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/data_points.h"
#include "engine/tools/text_services.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_services.h"

namespace krt {
namespace {

// A stored long of 2147483647 reads as 1.0 and one of 1073741824 as about 0.5, so knots, weights
// and boundary values come out as fractions of this unit.
constexpr double kBsplineUnit = 2147483647.0;
// B-spline header words 20-28: flags and order, poles, knots and rule lines of the first
// direction, the same of the second, and the boundary count.
constexpr int kBsplineHeaderWord = 20;
// Each name is an index into bspline_header_words_, not a word number: index k holds element word
// 20 + k, so kFlags1 is word 20 and kBounds is word 28.
enum HeaderWord { kFlags1, kPoles1, kKnots1, kRules1, kFlags2, kPoles2, kKnots2, kRules2, kBounds };
// In a knot component the second direction's values follow the first's directly, so their start
// depends on how many were read for the first.
constexpr int kValuesWord = 18;  // knots and weights
constexpr int kBoundaryCountWord = 19;
constexpr int kBoundaryValuesWord = 20;

// Texts: the character count byte and the first character, 2D and 3D.
constexpr int kCountByte[2] = {58, 74};
// Both tables are indexed by Dimension3: entry 0 is the 2D layout, entry 1 the 3D one, whose text
// data lies 16 bytes further on.
constexpr int kTextByte[2] = {60, 76};
constexpr int kTagValueByte = 154;
constexpr int kTagValueChars = 160;
constexpr int kWideTextBytes = 512;
// Words to follow exclude the first two words of an element, so 766 here means 768 words in all.
constexpr int kMaxFollow = 766;

// Returned by reference so that a ScopedField can put the engine-wide value back when a caller is
// done with it.
int& StrokeResolution() { return Engine().geometry.stroke_resolution; }

bool IsDgn(int kind) { return kind == kKindDgn2d || kind == kKindDgn3d; }
// The result serves both as a flag and as the index into the 2D/3D layout tables.
int Dimension3(int kind) { return kind == kKindDgn3d || kind == kKindV8_3d ? 1 : 0; }

const uint8_t* Bytes(const uint16_t* e) { return reinterpret_cast<const uint8_t*>(e); }
uint8_t* Bytes(uint16_t* e) { return reinterpret_cast<uint8_t*>(e); }
// The length an element claims is capped at kMaxElementWords, which keeps the byte checks below
// within what an element can hold.
int ByteLength(const uint16_t* e) { return 2 * std::min(ElementLength(e), kMaxElementWords); }

// Up to n values from the word, each a long over 2147483647; no further than the element's
// own words, so a count that claims more than the component holds reads what is there.
int ReadUnitValues(const uint16_t* e, int word, int n, std::vector<double>* out) {
  // A long takes two words: from word 18 of a 40-word element there is room for (40 - 18) / 2 = 11
  // values. A start beyond the end gives 0.
  const int room = std::max(0, (std::min(ElementLength(e), kMaxElementWords) - word) / 2);
  n = std::clamp(n, 0, room);
  // With no output the values are still counted. The knot reader relies on this to find the second
  // direction when the caller wants only that one.
  if (out)
    for (int i = 0; i < n; ++i) out->push_back(GetElementLong(e, word + 2 * i) / kBsplineUnit);
  return n;
}

// In these fonts ExtractText replaces character codes 129 to 191 with the text of a fraction; in
// other fonts the codes pass through unchanged.
bool ExpandsFractions(int font) { return font < 4 || font == 23 || font == 30 || font == 31; }

// Appends at most what the caller's buffer still holds (size - 1 bytes and the zero).
void AppendBounded(std::string* text, const char* bytes, int n, int size) {
  // With size 10 and 7 characters already held, 2 more fit. A size of 0 leaves no room at all, so
  // the string never grows past what the final copy in ExtractText can place.
  const int room = std::max(0, size - 1 - static_cast<int>(text->size()));
  text->append(bytes, static_cast<size_t>(std::min(n, room)));
}

}  // namespace

// ---- Dimensions ------------------------------------------------------------------------------

int CurrentElement::ParseDimension() {
  // Negative load failures pass through; a positive result is turned into the invalid-element
  // code, so callers need only test for nonzero.
  if (int rc = LoadChain(); rc != 0) return rc < 0 ? rc : kNoValidCurrentElement;
  // Success guarantees a loaded working chain whose first link has element words. AskDimension
  // reads that link without testing it again.
  const uint16_t* e = working_chain_ ? LinkElement(working_chain_) : nullptr;
  if (!e || attributes_.Type != element_type::kDimension) return kTypeNotHandled;
  return 0;
}

namespace {

// Each member decodes the element afresh into a handler of its own and asks it one thing; the
// checks' code (as the member's type) when there is no dimension to ask.
template <typename Ask>
auto AskDimension(CurrentElement& c, Ask ask) -> decltype(ask(std::declval<DimensionElement&>())) {
  using Result = decltype(ask(std::declval<DimensionElement&>()));
  // The failure code is returned through the same channel as the answer: a getter of type double
  // hands it back as a double, so callers have to tell it from a measurement.
  if (int rc = c.ParseDimension(); rc != 0) return static_cast<Result>(rc);
  // The handler lives only for this call, so an ask must copy out what it wants to keep, as the
  // text and vertex getters do.
  DimensionElement d(c.instance());
  d.Parse(c.GetFileKind(), ViewOfWords(LinkElement(c.WorkingChain())), c.GetFileHandle());
  return ask(d);
}

// A text of 12 characters in a buffer of 8 is cut to 7 and the zero. A null buffer or a size of 0
// or less is left alone.
void CopyBounded(const std::string& text, char* out, int size) {
  if (!out || size <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

}  // namespace

int CurrentElement::DimGetType(char* out, int size) {
  // Emptied before the checks, so a caller that ignores the result finds an empty string, not
  // leftovers, when there is no dimension.
  if (out && size > 0) out[0] = 0;
  return AskDimension(*this, [&](DimensionElement& d) {
    std::string name;
    d.GetKindName(&name);
    CopyBounded(name, out, size);
    return 0;
  });
}
double CurrentElement::DimGetTextWidth() { return AskDimension(*this, [](DimensionElement& d) { return d.GetTextWidth(); }); }
double CurrentElement::DimGetTextHeight() { return AskDimension(*this, [](DimensionElement& d) { return d.GetTextHeight(); }); }
double CurrentElement::DimGetTermWidth() { return AskDimension(*this, [](DimensionElement& d) { return d.GetTerminatorWidth(); }); }
double CurrentElement::DimGetTermHeight() { return AskDimension(*this, [](DimensionElement& d) { return d.GetTerminatorHeight(); }); }
double CurrentElement::DimGetWitnessOff() { return AskDimension(*this, [](DimensionElement& d) { return d.GetWitnessOffset(); }); }
double CurrentElement::DimGetWitnessExt() { return AskDimension(*this, [](DimensionElement& d) { return d.GetWitnessExtension(); }); }
int CurrentElement::DimGetPrimaryUnit() { return AskDimension(*this, [](DimensionElement& d) { return d.GetPrimaryUnits(); }); }
int CurrentElement::DimGetSecUnit() { return AskDimension(*this, [](DimensionElement& d) { return d.GetSecondaryUnits(); }); }
int CurrentElement::DimGetNumberOf() { return AskDimension(*this, [](DimensionElement& d) { return d.GetDimensionCount(); }); }
int CurrentElement::DimGetFormat() { return AskDimension(*this, [](DimensionElement& d) { return d.GetFormat(); }); }
int CurrentElement::DimGetWitnessDisp() { return AskDimension(*this, [](DimensionElement& d) { return d.GetWitnessDisplay(); }); }
int CurrentElement::DimGetPrimaryAcc() { return AskDimension(*this, [](DimensionElement& d) { return d.GetPrimaryAccuracy(); }); }
int CurrentElement::DimGetSecAcc() { return AskDimension(*this, [](DimensionElement& d) { return d.GetSecondaryAccuracy(); }); }
int CurrentElement::DimGetAlignment() { return AskDimension(*this, [](DimensionElement& d) { return d.GetAlignment(); }); }

namespace {

// The primary or secondary text of the dimension, cut to the caller's buffer.
int DimensionText(CurrentElement& c, char* out, int size, int index,
                  int (DimensionElement::*read)(std::string*, int)) {
  // Copying an empty string first clears the buffer even when the dimension check fails and the
  // lambda below never runs.
  CopyBounded("", out, size);
  return AskDimension(c, [&](DimensionElement& d) {
    std::string text;
    (d.*read)(&text, index);
    CopyBounded(text, out, size);
    return 0;
  });
}

}  // namespace

int CurrentElement::DimGetText(char* out, int size, int index) {
  return DimensionText(*this, out, size, index, &DimensionElement::GetText);
}
int CurrentElement::DimGetSecText(char* out, int size, int index) {
  return DimensionText(*this, out, size, index, &DimensionElement::GetSecondaryText);
}
int CurrentElement::DimGetWitnessLng(std::vector<double>* out) {
  // Cleared before the check, so a failure returns an empty vector; out itself must not be null,
  // here and in the two getters that follow.
  out->clear();
  return AskDimension(*this, [&](DimensionElement& d) { return d.GetWitnessLengths(out); });
}
int CurrentElement::DimGetTextOffsets(std::vector<double>* out) {
  out->clear();
  return AskDimension(*this, [&](DimensionElement& d) { return d.GetTextOffsets(out); });
}
// Three doubles a point: the count of doubles, or the handler's failure with what it filled.
int CurrentElement::DimGetVertices(std::vector<double>* out) {
  out->clear();
  return AskDimension(*this, [&](DimensionElement& d) {
    std::vector<Point3d> points;
    // A non-negative result counts points, so 4 vertices are reported as 12. Points are copied out
    // before the sign is looked at.
    const int rc = d.GetVertices(&points);
    for (const Point3d& p : points) out->insert(out->end(), {p.x, p.y, p.z});
    return rc < 0 ? rc : 3 * rc;
  });
}

// ---- B-splines -------------------------------------------------------------------------------

int CurrentElement::CollectBsplineComponents(std::vector<double>* first,
                                             std::vector<double>* second, int* count1,
                                             int* count2, int type, int n) {
  *count1 = *count2 = 0;
  // Outputs and counts are reset before the first check, so no failure leaves an earlier call's
  // values behind.
  if (first) first->clear();
  if (second) second->clear();
  if (CheckValid() != 0) return kNoValidCurrentElement;
  const int own_type = attributes_.Type;
  if (own_type != element_type::kBsplineCurve && own_type != element_type::kBsplineSurface)
    return kTypeNotHandled;
  // Shared list 0 is also the one GetCoordinates and HatchElement work in; whatever it held before
  // this call is gone.
  PointList* points = SharedPointList(0);
  points->Clear();

  // The components are visited through a second element object, so selecting them does not move
  // this object's own component cursor.
  CurrentElement walk(instance_);
  // An element held in memory is walked through its chain; otherwise the walk starts again from
  // the file position.
  if (chain_)
    walk.SetFromNode(chain_);
  else
    walk.SetFromFilePosition(file_, position_, node_);
  const int components = walk.GetComponentCount();
  // With no components the function leaves here, before the header words are touched, so they
  // still hold what an earlier call put there.
  if (components < 1) return components < 0 ? components : kNoBsplineComponent;
  // Copies words 20 to 28 and puts 0 for a word past the element's end, so a short header yields
  // zero counts rather than stray ones.
  auto keep_header = [&](const uint16_t* e) {
    for (int k = 0; k < 9; ++k) {
      const int word = kBsplineHeaderWord + k;
      bspline_header_words_[static_cast<size_t>(k)] = word < ElementLength(e) ? e[word] : 0;
    }
    // A curve has a single direction. With this count at 0 the knot reader finds no
    // second-direction values, whatever the element has in word 26.
    if (ElementType(e[0]) == element_type::kBsplineCurve) bspline_header_words_[kKnots2] = 0;
  };
  // Component 0 supplies the header before the search begins. Knot and weight components are read
  // with its counts, and the loop refreshes the header only when a curve or surface component is
  // itself asked for.
  walk.SelectComponent(0);
  if (const uint16_t* e = walk.GetElementWords()) keep_header(e);

  int skipped = 0;
  for (int i = 0; i < components; ++i) {
    if (walk.SelectComponent(i) != 0) break;
    const uint16_t* e = walk.GetElementWords();
    if (!e || ElementType(e[0]) != type) continue;
    // n counts from zero among components of the wanted type: with n = 2 the first two matches are
    // passed over and the third is read.
    if (skipped++ < n) continue;
    const auto& h = bspline_header_words_;
    switch (type) {
      // Poles are obtained by stroking the component into the shared list, in the 2D or 3D form
      // that the walk's file kind calls for. The count is in doubles: 5 poles give 15.
      case element_type::kBsplinePole:
        if (Dimension3(walk.GetFileKind()))
          StrokeElement3d(instance_, e, points, 0, 0);
        else
          StrokeElement2d(instance_, e, points, 0, 0);
        for (int p = 0; first && p < points->count(); ++p)
          first->insert(first->end(), {(*points)[p].x, (*points)[p].y, (*points)[p].z});
        *count1 = 3 * points->count();
        break;
      case element_type::kBsplineSurface:
      case element_type::kBsplineCurve:
        keep_header(e);
        break;
      case element_type::kBsplineBoundary: {
        // The word counts points of two values each. A count of 4 asks for 8 values, which fill
        // words 20 to 35.
        const int pairs = kBoundaryCountWord < ElementLength(e) ? e[kBoundaryCountWord] : 0;
        *count1 = ReadUnitValues(e, kBoundaryValuesWord, 2 * pairs, first);
        break;
      }
      // The second direction starts after the values actually read for the first: 3 knots take
      // words 18 to 23, so it begins at word 24. If the first read was cut short by the element's
      // end, hardly anything is left for the second.
      case element_type::kBsplineKnot: {
        *count1 = ReadUnitValues(e, kValuesWord, h[kKnots1], first);
        *count2 = ReadUnitValues(e, kValuesWord + 2 * *count1, h[kKnots2], second);
        break;
      }
      // The first direction's pole count says how many weights to read from this one component; n
      // chooses which weight component that is.
      case element_type::kBsplineWeight:
        *count1 = ReadUnitValues(e, kValuesWord, h[kPoles1], first);
        break;
      default:
        break;
    }
    return 0;
  }
  // Reached when no component of the type is left at position n, or when selecting a component
  // fails part way. The getters report this as 0 values.
  return kNoBsplineComponent;
}

// A curve fills the first 8 entries and a surface all 16; the return value tells how many are set.
int CurrentElement::NurbsGetInfo(double d[16]) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  const int type = attributes_.Type;
  if (type != element_type::kBsplineCurve && type != element_type::kBsplineSurface)
    return kTypeNotHandled;
  // The collector's result is deliberately unused: a curve has no surface component to find, yet
  // its header words have been kept by then.
  int c1 = 0, c2 = 0;
  // Only the header words matter here: the walk keeps them before it looks for a component.
  CollectBsplineComponents(nullptr, nullptr, &c1, &c2, element_type::kBsplineSurface, 0);
  const auto& h = bspline_header_words_;
  const int w20 = h[kFlags1];
  // The order is stored less two in the low four bits. A flag word of 0x52 gives order 2 + 2 = 4,
  // then bits 4 to 7 as 1, 0, 1, 0 in d[1] to d[4].
  d[0] = (w20 & 15) + 2;
  for (int bit = 4; bit <= 7; ++bit) d[bit - 3] = (w20 >> bit) & 1;
  // The header word is 16 bits wide, so what remains after the shift is its upper byte, 0 to 255.
  d[5] = w20 >> 8;
  d[6] = h[kPoles1];
  d[7] = h[kKnots1];
  if (type == element_type::kBsplineCurve) return 8;
  const int w24 = h[kFlags2];
  d[8] = h[kRules1];
  // The second direction packs its order the same way, but only bits 6 and 7 of its flags are
  // reported.
  d[9] = (w24 & 15) + 2;
  d[10] = (w24 >> 6) & 1;
  d[11] = (w24 >> 7) & 1;
  d[12] = h[kPoles2];
  d[13] = h[kKnots2];
  d[14] = h[kRules2];
  d[15] = h[kBounds];
  return 16;
}

namespace {

// A getter gives the number of values, 0 when the component is missing; the element's own
// failures (-2, -5) pass.
int ValueCount(int result, int count) {
  return result == kNoValidCurrentElement || result == kTypeNotHandled ? result : count;
}

}  // namespace

// The count is of doubles, three to a pole, and n is the zero-based pole component.
int CurrentElement::NurbsGetPoles(std::vector<double>* out, int n) {
  int c1 = 0, c2 = 0;
  int rc = CollectBsplineComponents(out, nullptr, &c1, &c2, element_type::kBsplinePole, n);
  return ValueCount(rc, c1);
}

int CurrentElement::NurbsGetKnots(std::vector<double>* out) {
  int c1 = 0, c2 = 0;
  int rc = CollectBsplineComponents(out, nullptr, &c1, &c2, element_type::kBsplineKnot, 0);
  return ValueCount(rc, c1);
}

int CurrentElement::NurbsGetKnotsSecond(std::vector<double>* out) {
  int c1 = 0, c2 = 0;
  // The first direction is passed as null rather than left out: its knots must still be counted,
  // since the second direction's begin behind them.
  int rc = CollectBsplineComponents(nullptr, out, &c1, &c2, element_type::kBsplineKnot, 0);
  return ValueCount(rc, c2);
}

int CurrentElement::NurbsGetWeights(std::vector<double>* out, int n) {
  int c1 = 0, c2 = 0;
  int rc = CollectBsplineComponents(out, nullptr, &c1, &c2, element_type::kBsplineWeight, n);
  return ValueCount(rc, c1);
}

int CurrentElement::NurbsGetBoundary(std::vector<double>* out, int n) {
  int c1 = 0, c2 = 0;
  int rc = CollectBsplineComponents(out, nullptr, &c1, &c2, element_type::kBsplineBoundary, n);
  return ValueCount(rc, c1);
}

int CurrentElement::PrepareBspline() {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  const int type = attributes_.Type;
  if (type != element_type::kBsplineCurve && type != element_type::kBsplineSurface)
    return kTypeNotHandled;
  // Unlike ParseDimension, this passes the load result on as it is. The renderer works on the
  // working chain, so the load has to come first.
  if (int rc = LoadChain(); rc != 0) return rc;
  return LoadBsplineRenderer(instance_, working_chain_);
}

// ---- Coordinates and hatching ---------------------------------------------------------------

int CurrentElement::GetCoordinates(const Point3d** out, double step) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  // The step may change the engine-wide resolution below; the scoped field restores it on every
  // way out, including the early returns.
  ScopedField<int> resolution(StrokeResolution());
  // Steps of 0 and -1 are special values copied into the resolution; with other steps it keeps its
  // current setting.
  if (step == 0) StrokeResolution() = 0;
  if (step == -1) StrokeResolution() = -1;
  if (attributes_.Type != element_type::kBsplineCurve) return StrokeToCoordinates(1, step, out);

  std::vector<double> poles;
  int c1 = 0, c2 = 0;
  CollectBsplineComponents(&poles, nullptr, &c1, &c2, element_type::kBsplinePole, 0);
  // The collector counts doubles, so 15 values mean 5 poles.
  const int m = c1 / 3;
  double s = step;
  // A step of 0 spreads the points by the number of poles: 5 poles give 1 / 4 = 0.25.
  if (s == 0) s = m > 1 ? 1.0 / (m - 1) : 0;
  // A step above 1 is taken as a number of intervals, so 20 becomes 0.05.
  if (s > 1) s = 1 / s;
  // Written as a negation so that a NaN is refused too. A step of -1 ends here for a curve, as
  // does a step of 0 when there are fewer than two poles.
  if (!(s > 0 && s <= 1)) return kBsplineStepOutOfRange;
  if (int rc = LoadChain(); rc != 0) return rc;
  PointList* list = SharedPointList(0);
  // The pole collection above left its points in this same list; without the clear they would
  // precede the curve's own points.
  list->Clear();
  int n = EvaluateBsplineCurveLinks(instance_, working_chain_, working_chain_->Count, s, list);
  if (n < 0) return n;
  // The points move into a member so that the caller's pointer outlives the next use of the shared
  // list. It stays good only until coordinates_ is filled again.
  coordinates_.assign(list->data(), list->data() + list->count());
  if (out) *out = coordinates_.data();
  return static_cast<int>(coordinates_.size());
}

int CurrentElement::HatchElement(int mode) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  PointList* list = SharedPointList(0);
  ScopedField<int> resolution(StrokeResolution());
  int type = 0, count = 0;
  if (int rc = GetPoints(1, &type, list, &count, -4); rc != 0) return rc;
  // A drawing's entity type is mapped to an element type first, because the closed-shape test
  // below knows only those.
  if (file_kind_ == kKindDwg) type = GetMappedType();
  if (type != element_type::kShape && type != element_type::kComplexShape &&
      type != element_type::kEllipse)
    return kTypeNotHandled;
  // Placing the hatch can add many lines; the group makes them one undo step. Mode 0 only draws,
  // so it has nothing to group.
  if (mode == 1) BeginUndoGroup();
  HatchShape(instance_, list->data(), static_cast<int>(list->count()), mode == 1 ? kHatchPlaceLines : kHatchDrawOnly);
  if (mode == 1) EndUndoGroup();
  return 0;
}

int CurrentElement::Hatch() { return HatchElement(1); }
int CurrentElement::DrawHatch() { return HatchElement(0); }

// ---- Texts -----------------------------------------------------------------------------------

int CurrentElement::ExtractText(char* out, int size, int join) {
  if (out && size > 0) out[0] = 0;
  if (CheckValid() != 0) return kNoValidCurrentElement;
  CollectFileViews(instance_);
  if (file_kind_ == kKindV8_2d || file_kind_ == kKindV8_3d) {
    // The text of a V8 record, decoded afresh from it.
    if (DecodeV8Element(1) != 0 || !node_ || !node_->V8) return kNoValidCurrentElement;
    const std::string& text = node_->V8->DecodedText();
    if (out && size > 0) {
      const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
      std::memcpy(out, text.data(), n);
      out[n] = 0;
    }
    return 0;
  }
  ElementChain* chain = chain_;
  // The kind recorded in an in-memory chain outranks this object's own file kind, since the
  // chain's layout decides which byte offsets apply.
  int kind = chain_ && ChainFileKind(*chain_) ? ChainFileKind(*chain_) : file_kind_;
  if (!chain) {
    // An element on file is read into a scratch chain, and the file's own kind then replaces the
    // one assumed above.
    if (int rc = ReadScratch(position_, &chain); rc != 0) return rc;
    kind = file_ ? file_->Kind : kind;
  }
  if (kind == kKindDwg) {
    if (!node_ || !node_->Dwg) return kNoDocument;
    return node_->Dwg->GetEntityText(chain, out, size, join);
  }
  // One font decides for the whole element, so the lines of a text node are all expanded or all
  // left alone.
  const bool expand = ExpandsFractions(attributes_.Font);
  const int d3 = Dimension3(kind);
  std::string text;
  const ElementChain* link = chain;
  const uint16_t* first = LinkElement(chain);
  // The first link's type rules the loop: a tag yields its value and stops, a text gives its
  // characters from link 0, and other heads are skipped so that the lines start at link 1.
  const int head_type = first ? ElementType(first[0]) : 0;
  for (int i = 0; i < chain->Count && link; ++i, link = link->Next) {
    const uint16_t* e = LinkElement(link);
    if (!e) break;
    const uint8_t* b = Bytes(e);
    const int bytes = ByteLength(e);
    if (head_type == element_type::kTag) {
      // The value runs to its zero or to the element's end, whichever comes first.
      const int end = std::min(bytes, kTagValueByte + kTagValueChars);
      int n = 0;
      while (kTagValueByte + n < end && b[kTagValueByte + n]) ++n;
      if (n > 0) AppendBounded(&text, reinterpret_cast<const char*>(b + kTagValueByte), n, size);
      break;
    }
    if (i == 0 && head_type != element_type::kText) continue;
    if (kCountByte[d3] >= bytes) continue;
    // The stored count is limited to the bytes behind the first character: a 2D element of 80
    // bytes gives at most 20 characters, whatever its count byte says.
    const int count = std::min<int>(b[kCountByte[d3]], std::max(0, bytes - kTextByte[d3]));
    const uint8_t* chars = b + kTextByte[d3];
    // The break goes in from link 2 onward. A node with lines in links 1, 2 and 3 gets one before
    // the second and one before the third, and none at either end.
    if (i > 1 && join == 1) AppendBounded(&text, "\r\n", 2, size);
    // A text in the 16-bit form holds byte pairs, whose bytes are no fraction characters.
    const bool wide = count >= 2 && chars[0] == 0xFF && chars[1] == 0xFD;
    std::string collected;
    for (int k = 0; k < count; ++k) {
      if (expand && !wide && chars[k] >= 129 && chars[k] <= 191)
        collected += FractionCodeToText(chars[k]);
      else
        collected += static_cast<char>(chars[k]);
    }
    char decoded[kWideTextBytes];
    // Plain and wide lines both pass through the decoder, one line at a time, and only the n bytes
    // it reports are taken from its buffer.
    int n = DecodeWideText(reinterpret_cast<const uint8_t*>(collected.data()),
                           static_cast<int>(collected.size()), decoded, kWideTextBytes);
    AppendBounded(&text, decoded, n, size);
  }
  // The copy needs no limit of its own: AppendBounded has kept the text to at most size - 1
  // characters, which leaves space for the zero.
  if (out && size > 0) {
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
  }
  return 0;
}

namespace {

// A drawing's text rebuilt with its old attributes and the new text: the new entity enters the
// drawing before the old one is erased, so a failed build or append loses nothing.
int EditDrawingText(int instance, AttachedFileNode* node, const char* new_text) {
  DwgDocument* d = node ? node->Dwg : nullptr;
  if (!d || !d->drawing) return kTextEditNoElement;
  const InstanceRecord* r = GetInstanceRecord(instance);
  // Writable as the drawing's save decides it: opened for writing, never a read-only open.
  const bool writable = r && r->OpenMode != kFileModeReadOnly && (r->OpenMode == 0 || d->opened_for_writing == 1);
  // DisableWrite lifts the refusal here as it does in TextEdit, so the edit then goes ahead
  // without a writable file.
  if (!writable && !(r && r->DisableWrite)) {
    HostShowError(instance, LoadResourceString(kStrFileNotOpenForWrite));
    return kTextEditReadOnly;
  }
  ElementChain old;
  if (d->ReadEntityNodes(&old) != 0 || old.Count < 1) return kTextEditNoElement;
  ElementAttributes a;
  if (DwgDecodeEntity(d, &old, 1, &a, nullptr, nullptr) != 0) return kTextEditNoElement;
  // The decoded type is the drawing's own; it has to be mapped before the comparisons with element
  // types further down.
  a.Type = DwgGetElementTypeOfEntity(d, a.Type);
  // The new text is placed by TextOrigin, so the old entity's origin is carried over to keep it
  // where it was.
  a.TextOrigin = a.Origin;
  std::vector<std::string> lines;
  SplitTextIntoLines(&lines, new_text ? new_text : "");
  // Guarantees a first line, which the single-text branch reads without checking. That branch uses
  // only this line, while a text node gets them all joined.
  if (lines.empty()) lines.emplace_back();
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
  ElementChain built;
  int rc = 0;
  if (a.Type == element_type::kText)
    rc = MakeDocumentElement(instance, kKindDwg, DocumentElement::kText, &a.TextOrigin, 1, a, lines[0].c_str(), &built);
  else if (a.Type == element_type::kTextNode)
    rc = MakeDocumentElement(instance, kKindDwg, DocumentElement::kTextNode, &a.TextOrigin, 1, a, joined.c_str(), &built);
  else
    return kTextEditNoElement;  // only texts carry a text to replace
  if (rc != 0 || built.Count < 1) return rc != 0 ? rc : kTextEditNoElement;
  if (int appended = AppendChainToAttachedFile(instance, node, &built, 1); appended < 0) return appended;
  EraseElementInViews(&old);
  // By now the new entity is in the drawing, so a failure here returns its code with both entities
  // present.
  if (int erased = d->EraseEntities(&old); erased != 0) return erased;
  ResetTool(instance);
  return 0;
}

}  // namespace

int CurrentElement::TextEdit(const char* new_text) {
  if (CheckValid() != 0) return kTextEditNoElement;
  CollectFileViews(instance_);
  if (file_kind_ == kKindDwg) return EditDrawingText(instance_, node_, new_text);
  // Only elements that live in a file can be replaced this way; one held in memory is turned away.
  if (chain_ || !file_) return kNoFileBlock;
  const InstanceRecord* r = GetInstanceRecord(instance_);
  if (file_->Access != 0 && !(r && r->DisableWrite)) {
    HostShowError(instance_, LoadResourceString(kStrFileNotOpenForWrite));
    return kTextEditReadOnly;
  }
  ElementAttributes a;
  if (int rc = GetTextElementInfo(instance_, file_, position_, &a); rc != 0) return rc;
  // Position, file and node are kept in locals because the deletion, the undo record and the final
  // reselection all still need the old values.
  const int32_t old_position = position_;
  FileBlock* file = file_;
  AttachedFileNode* node = node_;
  ElementChain* chain = nullptr;
  if (int rc = ReadScratch(old_position, &chain); rc != 0) return rc;
  // The builders below write the new text into the same scratch chain, so the old element is
  // copied aside first. That copy serves the redraw after a failure, the deletion and the undo
  // record.
  ElementChain* old_image = ScratchChain(scratch_chain::kOldImage);
  if (int rc = CopyElementChain(old_image, chain); rc != 0) return rc;
  old_image->WordPosition = old_position;
  EraseElementInViews(chain);
  // Read before the chain is rebuilt, since it decides whether a text node or a single text is
  // made.
  const int type = ElementType(LinkElement(chain)[0]);
  std::array<uint16_t, kMaxAttributeLinkageWords> linkage{};
  int linkage_count = 0;
  GetElementLinkages(LinkElement(chain), linkage.data(), &linkage_count, kMaxAttributeLinkageWords);
  // The old element's attribute linkage is the active one while the new text is built, and is
  // cleared straight after the build, whether or not that succeeded.
  SetActiveLinkage(linkage.data(), linkage_count);
  std::vector<std::string> lines;
  SplitTextIntoLines(&lines, new_text ? new_text : "");
  chain->Flags &= static_cast<uint16_t>(~(chain_flag::kActiveSymbology | chain_flag::kApplyAngle |
                                          chain_flag::kVertexEdit | chain_flag::kNoOffset));
  // The old text's origin becomes the only data point, in place of points left over from earlier
  // input.
  ClearDataPoints(instance_);
  AddDataPoint(instance_, a.TextOrigin);
  int built = 0;
  if (type == element_type::kTextNode) {
    std::vector<const char*> texts;
    for (const std::string& line : lines) texts.push_back(line.c_str());
    built = CreateTextNodeElement(instance_, a.TextOrigin, &a, texts.data(),
                                  static_cast<int>(texts.size()), chain);
  } else if (type == element_type::kText) {
    built = CreateTextElement(instance_, 0, a.TextOrigin, &a, lines[0].c_str(), chain);
  }
  SetActiveLinkage(nullptr, 0);
  if (built < 0) {
    // The old text was erased from the views before the build, so each failure from here to the
    // append has to draw it again.
    DrawElementNormal(old_image);
    return built;
  }
  // The new text goes in before the old one is deleted: a failed append loses nothing. One
  // replace entry lets an undo bring the old text back.
  int32_t moved_to = AppendChainToAttachedFile(instance_, node, chain, 0);
  // The append gives the new position, which must be above 0. A result of 0 carries no code of its
  // own and becomes kChainNoHandle.
  if (moved_to <= 0) {
    DrawElementNormal(old_image);
    return moved_to < 0 ? moved_to : kChainNoHandle;
  }
  DeleteElement(instance_, old_position, file, old_image);
  chain->WordPosition = moved_to;
  AddUndoRecord(instance_, node, old_position, old_image, moved_to, chain, -1, nullptr,
                kUndoReplace);
  chain->Node = node;
  DrawElementNormal(chain);
  ResetTool(instance_);
  // An object other than the instance's own file element is pointed at the new position here;
  // otherwise it would still name the deleted text.
  if (FileCurrentElement(GetInstanceRecord(instance_)) != this)
    SetFromFilePosition(file, moved_to, node);
  return 0;
}

int CurrentElement::ReadAttributes(ElementAttributes* out) {
  // Every failure, an element held only in memory included, comes back as the one invalid-element
  // code.
  if (!out || CheckFor() != 0 || chain_) return kNoValidCurrentElement;
  return GetTextElementInfo(instance_, file_, position_, out) == 0 ? 0 : kNoValidCurrentElement;
}

// ---- Enter-data fields -----------------------------------------------------------------------

int CurrentElement::LocateEnterDataField(int n, ElementChain** chain, int* at, int* length,
                                         int* justification) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  if (attributes_.Type != element_type::kText) return kNotAText;
  const int kind = chain_ && ChainFileKind(*chain_) ? ChainFileKind(*chain_) : file_kind_;
  if (!IsDgn(kind)) return kFileKindNotHandled;
  CollectFileViews(instance_);
  *chain = chain_;
  if (!chain_) {
    if (int rc = ReadScratch(position_, chain); rc != 0) return rc;
  }
  // Fields are numbered from 1 up to the count in the element's attributes.
  if (n < 1 || n > attributes_.EnterDataFieldCount) return kBadEnterDataField;
  const uint16_t* e = LinkElement(*chain);
  const uint8_t* b = Bytes(e);
  const int bytes = ByteLength(e);
  const int d3 = Dimension3(kind);
  if (kCountByte[d3] >= bytes) return kBadEnterDataField;
  const int count = b[kCountByte[d3]];
  // Three descriptor bytes per field follow the characters: start, length and justification. In a
  // 2D text of 10 characters, field 2 has its descriptor at byte 60 + 10 + 3 = 73.
  const int descriptor = kTextByte[d3] + count + 3 * (n - 1);
  // All three descriptor bytes must lie inside the element before the first one is read.
  if (descriptor + 2 >= bytes) return kBadEnterDataField;
  // The start is stored counting from 1, so a stored 0 turns into -1 and is refused below. The
  // justification byte is signed: 255 reads as -1.
  const int start = b[descriptor] - 1;
  *length = b[descriptor + 1];
  *justification = static_cast<int8_t>(b[descriptor + 2]);
  // A field must lie inside the text's own characters.
  if (start < 0 || start + *length > count) return kBadEnterDataField;
  *at = kTextByte[d3] + start;
  // Set only once every check has passed. A failed call leaves the previous field's values in
  // place, which is why the getters look at the result before using them.
  field_start_ = start;
  field_length_ = *length;
  field_justification_ = *justification;
  return 0;
}

int CurrentElement::SelectEnterDataField(int n) {
  // Emptied first, so that EnterDataGetTextString copies out an empty string when the field cannot
  // be found.
  field_text_[0] = 0;
  ElementChain* chain = nullptr;
  int at = 0, length = 0, justification = 0;
  if (int rc = LocateEnterDataField(n, &chain, &at, &length, &justification); rc != 0) return rc;
  // The length comes from a single byte, so at most 255 characters and the zero are written.
  std::memcpy(field_text_.data(), Bytes(LinkElement(chain)) + at, static_cast<size_t>(length));
  field_text_[static_cast<size_t>(length)] = 0;
  return 0;
}

int CurrentElement::EnterDataGetTextString(int n, char* out, int size) {
  int rc = SelectEnterDataField(n);
  if (out && size > 0) {
    std::strncpy(out, field_text_.data(), static_cast<size_t>(size - 1));
    out[size - 1] = 0;
  }
  return rc;
}

int CurrentElement::EnterDataGetLength(int n) {
  int rc = SelectEnterDataField(n);
  return rc != 0 ? rc : field_length_;
}

int CurrentElement::EnterDataGetTextJustification(int n) {
  int rc = SelectEnterDataField(n);
  // Only a justification of 1 gives 1; the values -1 and 0 both come back as 0.
  return rc != 0 ? rc : field_justification_ == 1 ? 1 : 0;
}

int CurrentElement::EnterDataGetStartPosition(int n) {
  int rc = SelectEnterDataField(n);
  // Turned back to counting from 1, the way the descriptor stores it.
  return rc != 0 ? rc : field_start_ + 1;
}

int CurrentElement::EnterDataFill(int n, const char* text) {
  ElementChain* chain = nullptr;
  int at = 0, length = 0, justification = 0;
  if (int rc = LocateEnterDataField(n, &chain, &at, &length, &justification); rc != 0) return rc;
  // The views are cleared while the chain still holds the old characters; after the change it
  // would no longer match what is on screen.
  EraseElementInViews(chain);
  // A text longer than the field is cut to the field's length, so neighbouring characters and the
  // descriptors stay as they are.
  const int s = std::min(static_cast<int>(text ? std::strlen(text) : 0), length);
  uint8_t* field = Bytes(LinkElement(chain)) + at;
  std::memset(field, ' ', static_cast<size_t>(length));
  // For a field of 8 and a text of 3, justification -1 puts it at offset 0, 0 at 8 / 2 - 3 / 2 =
  // 3, and 1 at 8 - 3 = 5. For other values the offset stays -1 and the field is left blank.
  int offset = -1;
  if (justification == -1) offset = 0;
  if (justification == 0) offset = length / 2 - s / 2;
  if (justification == 1) offset = length - s;
  if (offset >= 0) std::memcpy(field + offset, text, static_cast<size_t>(s));
  // An element only in memory is changed where it lies.
  int rc = chain_ ? 0 : RewriteElementChain(instance_, position_, node_, chain, kRewriteWithUndo, 1);
  DrawElementNormal(chain);
  return rc;
}

// ---- Element words ---------------------------------------------------------------------------

int CurrentElement::LoadElementBuffer() {
  // A count of 0 means nothing is loaded. It is set first, so a failed load also discards the
  // words of an earlier one.
  buffer_taken_ = 0;
  if (file_kind_ == kKindDwg || position_ == kDwgEntityPosition) return kNoValidCurrentElement;
  const uint16_t* e = GetElementWords();
  if (!e) return kNoValidCurrentElement;
  const int n = std::min(ElementLength(e), static_cast<int>(buffer_words_.size()));
  // The rest of the buffer is zeroed, so a shorter element does not carry the tail of a longer
  // one.
  buffer_words_.fill(0);
  std::copy_n(e, n, buffer_words_.begin());
  buffer_taken_ = n;
  return 0;
}

int CurrentElement::GetElementBufWord(int index) {
  // The buffer loads itself on first use and is then kept, so a read after SetElementBufWord sees
  // the changed word. A result of 0 can be a stored zero, a failed load or an index out of range.
  if (!buffer_taken_ && LoadElementBuffer() != 0) return 0;
  if (index < 0 || index >= buffer_taken_) return 0;
  // Words are returned signed: 0xFFFF reads as -1.
  return static_cast<int16_t>(buffer_words_[static_cast<size_t>(index)]);
}

void CurrentElement::SetElementBufWord(int index, int value) {
  if (!buffer_taken_ && LoadElementBuffer() != 0) return;
  if (index < 0 || index >= buffer_taken_) return;
  // Only the low 16 bits are kept, and the change stays in the buffer until WriteElementBuffer is
  // called.
  buffer_words_[static_cast<size_t>(index)] = static_cast<uint16_t>(value);
}

int CurrentElement::WriteElementBuffer() {
  if (!buffer_taken_ && LoadElementBuffer() != 0) return kNoValidCurrentElement;
  // The element is fetched again to compare its present length with the buffer's, as it may have
  // changed since the load.
  const uint16_t* e = GetElementWords();
  if (!e) return kNoValidCurrentElement;
  // Only an element of the same length goes back: a changed count would overwrite the
  // elements after it or leave a gap. Words to follow of -1 name no words to write.
  const int follow = static_cast<int16_t>(buffer_words_[1]);
  if (follow < 0 || follow > kMaxFollow || buffer_words_[1] != e[1]) return kElementLength;
  if (chain_) {
    // In memory, the words go over the component the cursor stands on. The two leading words are
    // added to the count, so 766 to follow copies 768.
    ElementChain* link = ChainLink(chain_, component_cursor_);
    if (uint16_t* words = link ? LinkElement(link) : nullptr)
      std::copy_n(buffer_words_.begin(), follow + 2, words);
    return 0;
  }
  int rc = RewriteElementAt(instance_, file_, position_, buffer_words_.data());
  // Positive results of the rewrite count as success and are reported as 0.
  return rc < 0 ? rc : 0;
}

}  // namespace krt
