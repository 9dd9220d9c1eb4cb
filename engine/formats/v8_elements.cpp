// The queries the engine makes on a V8 design's element records: the design extents, the
// decoding of a record into attributes, its vertices and the locate through the display list.
#include <algorithm>
#include <cmath>

#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_list.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/v8_file.h"
#include "engine/formats/v8_records.h"
#include "engine/geometry/element_words.h"
#include "engine/geometry/ellipse_points.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"

namespace krt {

namespace {

// Reads element records straight out of the inflated graphics buffer, or out of an element chain
// the caller passes, and turns them into ranges, attributes and points. Locate replays the current
// view's display list and keeps the hit's offset in found_record_. DecodeElement, when given no
// chain, reads the record at that offset and fills decoded_; CopyAttributes and GetVertices then
// rely on that state, so the order is locate, decode, query. CollectComplexVertices starts from
// current_record_ instead. Arcs become points through one shared stroking routine, in 2D and in
// 3D.
constexpr int kTypeLine = 3, kTypeLineString = 4, kTypeShape = 6, kTypeComplexChain = 12;
constexpr int kTypeComplexShape = 14, kTypeEllipse = 15, kTypeArc = 16, kTypeText = 17;
// Each byte size here is the end of the last field read for that layout: the 2D ellipse's origin
// ends at 136 + 8 = 144. A shorter record is not decoded.
constexpr size_t kEllipse2dBytes = 144, kEllipse3dBytes = 176;
// The 3D text starts 32 bytes later: a quaternion replaces the single rotation (24 more bytes) and
// the origin gains a third coordinate (8 more).
constexpr size_t kText2dChars = 170, kText3dChars = 202;
constexpr size_t kLine2dBytes = 136, kLine3dBytes = 152;
constexpr size_t kArc2dBytes = 160, kArc3dBytes = 192;
constexpr double kArc3dStep = 4.0;
constexpr int kNotFound = -1;

InstanceRecord* RecordOf(int instance) { return instance ? GetInstanceRecord(instance) : nullptr; }

// The vertex count at 104 when its vertices fit the record, else -1.
int FittingCount(const V8Record& r, size_t stride) {
  // This test comes first because the subtraction below would wrap for a record that ends before
  // its vertices.
  if (!r.Holds(v8_field::kFirstVertex, 0)) return -1;
  const uint64_t count = r.U32(v8_field::kCount);
  // The count is widened to 64 bits so that a huge value cannot overflow the product and appear to
  // fit.
  if (count * stride > r.size - v8_field::kFirstVertex) return -1;
  return static_cast<int>(count);
}

// The arc's ellipse block: angles in degrees, the axes and the origin; the 2D rotation in
// degrees or the 3D matrix from the quaternion.
void ArcBlock(const V8Record& r, bool layout3d, ElementAttributes* a) {
  // Nothing is checked here: callers first compare the record's size with kArc2dBytes or
  // kArc3dBytes.
  a->StartAngle = r.F64(104) * kV8DegreesPerRadian;
  a->SweepAngle = r.F64(112) * kV8DegreesPerRadian;
  a->PrimaryAxis = r.F64(120);
  a->SecondaryAxis = r.F64(128);
  a->AxisProduct = a->PrimaryAxis * a->SecondaryAxis;
  a->AxisProductSquared = a->AxisProduct * a->AxisProduct;
  if (layout3d) {
    QuaternionToMatrix(r.F64(136), r.F64(144), r.F64(152), r.F64(160), &a->Matrix);
    a->Origin = {r.F64(168), r.F64(176), r.F64(184)};
  } else {
    a->Rotation = r.F64(136) * kV8DegreesPerRadian;
    a->Origin = {r.F64(144), r.F64(152), 0};
  }
}

// The angle travels inside the attributes here, while the space variant passes it as an argument.
// Both write to the caller's attributes, so one block serves a whole stroke.
void AppendPlanePoint(ElementAttributes& a, double angle, int exact, PointList* list) {
  a.EvaluationAngle = angle;
  a.ExactTrigonometry = exact;
  Point3d p;
  EllipsePointAtAngle(a, &p);
  list->AppendPoint(p);
}

void AppendSpacePoint(ElementAttributes& a, double angle, int exact, PointList* list) {
  a.ExactTrigonometry = exact;
  Point3d p;
  EllipseAxisPoint(angle, a, &p);
  AppendEllipsePoint(list, a, p);
}

// The exact start, the points at start + k * step short of the end, the exact end.
template <typename Append>
void StrokeSweep(ElementAttributes& a, double step, Append append) {
  // Both ends are taken before the first append, which writes to the same attributes.
  const double start = a.StartAngle, end = start + a.SweepAngle;
  // The angles come from radians: the whole-degree tables would take a degree off any point
  // whose angle the conversion leaves just below a whole degree, so every point is exact.
  const int inner = 1;
  append(start, 1);
  // A step of zero, or one that is not a number, fails both comparisons and leaves just the two
  // end points.
  if (step > 0 || step < 0) {
    // A broken record's sweep could ask for countless steps: the count is bounded first.
    const double steps = std::floor((a.SweepAngle - step) / step) + 1;
    const int last = std::isfinite(steps) ? static_cast<int>(std::clamp(steps, 0.0, 100000.0)) : 0;
    for (int k = 1; k <= last; ++k) {
      // Multiplying from the start, rather than adding step to the last angle, keeps rounding
      // errors from building up.
      const double t = start + k * step;
      // Inner points stop a full step before the end, so the last gap is never a sliver. From 0 to
      // 90 by 4, the last inner point is 84, since 88 is past 86. The comparison turns round for a
      // negative sweep.
      if (step > 0 ? t > end - step : t < end - step) break;
      append(t, inner);
    }
  }
  // The end is appended even when the sweep is 0, so such an arc gives its start twice.
  append(end, 1);
}

// The text of a text record: a leading FF FD marks UTF-16LE, a leading FF FE with its two
// words after it an 8-bit text; the engine's texts are 8-bit.
std::string RecordText(const V8Record& r, size_t at) {
  const size_t length = r.U16(110);
  if (!r.Holds(at, 0)) return {};
  // The stored length is cut to what the record holds, so a wrong length cannot read past its end.
  const size_t n = std::min(length, r.size - at);
  const uint8_t* p = r.data + at;
  if (n >= 4 && p[0] == 0xFF && p[1] == 0xFE) return V8TextBytes(p + 4, n - 4);
  // An FF FD mark stays in front because V8TextBytes looks for it itself. It turns 16-bit units of
  // 256 and above into '?', and a zero ends the text in either form.
  return V8TextBytes(p, n);
}

}  // namespace

void V8File::DecodeText(const V8Record& r, bool layout3d, ElementAttributes* a, std::string* text) const {
  // A record this short leaves the attributes alone; Font then keeps the -1 set by DecodeElement,
  // which marks the text as having no geometry.
  if (!r.Holds(v8_field::kFirstVertex + 16, 0)) return;
  a->Font = static_cast<int32_t>(r.U32(104));
  a->Justification = r.U16(108);
  a->TextWidth = r.F64(112) * kV8TextSizeScale;
  a->TextHeight = r.F64(120) * kV8TextSizeScale;
  if (layout3d) {
    QuaternionToMatrix(r.F64(144), r.F64(152), r.F64(160), r.F64(168), &a->Matrix);
    a->MatrixGiven = 1;
    a->TextOrigin = a->Origin = {r.F64(176), r.F64(184), r.F64(192)};
  } else {
    a->Rotation = a->TextAngle = r.F64(144) * kV8DegreesPerRadian;
    a->TextOrigin = a->Origin = {r.F64(152), r.F64(160), 0};
  }
  *text = RecordText(r, layout3d ? kText3dChars : kText2dChars);
  // The count is kept in a byte: a text of 300 characters reports 255, while the string itself
  // stays whole.
  a->CharacterCount = static_cast<uint8_t>(std::min<size_t>(text->size(), 255));
}

// Fills range with the three lows, then the three highs. When it returns false nothing was
// written, so the caller must not read range.
bool V8File::MeasureRecords(double range[6]) const {
  bool found = false;
  ForEachV8Record(graphics_.Data, graphics_.Used, [&](const V8Record& r) {
    if (!IsHandledElementType(r.Type()) || r.IsComponent() || !r.Holds(v8_field::kRangeLow, 48))
      return true;
    double low[3], high[3];
    for (int i = 0; i < 3; ++i) {
      low[i] = static_cast<double>(r.I64(v8_field::kRangeLow + 8 * i));
      // The record stores an extent, not a high corner: a low of 100 with an extent of 50 gives a
      // high of 150.
      high[i] = low[i] + static_cast<double>(r.I64(v8_field::kRangeExtent + 8 * i));
    }
    for (int i = 0; i < 3; ++i) {
      range[i] = found ? std::min(range[i], low[i]) : low[i];
      range[i + 3] = found ? std::max(range[i + 3], high[i]) : high[i];
    }
    found = true;
    return true;
  });
  return found;
}

int V8File::ComputeExtents() {
  InstanceRecord* r = RecordOf(instance_);
  if (!r) return 0;
  double range[6];
  // With no measurable record the stored DesignRange stays as it was, and the view is still fitted
  // to it.
  if (MeasureRecords(range)) std::copy(range, range + 6, r->DesignRange.begin());
  FitViewToRange(instance_, r->DesignRange.data());
  return 0;
}

int V8File::DecodeElement(const ElementChain* chain) {
  V8Record r;
  if (chain) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(LinkElement(chain));
    // Two bytes of the capacity are not counted as room, and a capacity of 2 or less gives 0
    // instead of wrapping. At least 8 bytes are needed because the length word sits at byte 4.
    const size_t room = chain->Buffer.Capacity > 2 ? static_cast<size_t>(chain->Buffer.Capacity) - 2 : 0;
    if (!bytes || room < 8) return kNotFound;
    // The length word counts 16-bit units, so 80 means 160 bytes. The result is capped at the
    // room, whatever the record claims.
    r = V8Record{bytes, std::min<size_t>(room, static_cast<size_t>(V8Record{bytes, room, 0}.U32(4)) * 2), 0};
  } else {
    if (CurrentEngineHost().runs_in_plugin) return kNotFound;
    if (found_record_ < 0 ||
        !V8RecordAt(graphics_.Data, graphics_.Used, static_cast<size_t>(found_record_), &r))
      return kNotFound;
  }
  // A chain that knows its file kind overrides this file's kind, which matters because the kind
  // helps choose the 2D or 3D offsets. The failures above return before decoded_ is reset, so the
  // previous element survives them.
  const int kind = chain && ChainFileKind(*chain) ? ChainFileKind(*chain) : kind_;
  // Every decode starts afresh: nothing of the element before leaks into this one's fields.
  decoded_ = ElementAttributes{};
  decoded_text_.clear();
  decoded_geometry_ = false;
  ElementAttributes& a = decoded_;
  a.Font = -1;  // as for an element that is no text
  a.Type = r.Type();
  a.Level = static_cast<int32_t>(r.U32(v8_field::kLevel));
  a.GraphicGroup = static_cast<int32_t>(r.U32(v8_field::kGraphicGroup));
  // The record's own values: the drawing clamps them, the element tells them as they are.
  a.Style = r.I32(v8_field::kStyle);
  a.Weight = r.I32(v8_field::kWeight);
  a.Colour = r.I32(v8_field::kColour);
  if (r.Holds(v8_field::kRangeLow, 48)) {
    for (int i = 0; i < 3; ++i) {
      const double low = static_cast<double>(r.I64(v8_field::kRangeLow + 8 * static_cast<size_t>(i)));
      a.Range[static_cast<size_t>(i)] = low;
      a.Range[static_cast<size_t>(i) + 3] =
          low + static_cast<double>(r.I64(v8_field::kRangeExtent + 8 * static_cast<size_t>(i)));
    }
  }
  const bool layout3d = r.ThreeDLayout(kind);
  if (a.Type == kTypeArc) {
    // A record too short for its layout still returns 0 with the common fields filled;
    // decoded_geometry_ staying false is what tells the difference.
    if (r.size >= (layout3d ? kArc3dBytes : kArc2dBytes)) {
      ArcBlock(r, layout3d, &a);
      a.MatrixGiven = layout3d ? 1 : 0;
      decoded_geometry_ = true;
    }
  } else if (a.Type == kTypeEllipse) {
    if (r.size >= (layout3d ? kEllipse3dBytes : kEllipse2dBytes)) {
      // An ellipse record has no start and sweep angles, so its fields sit 16 bytes earlier than
      // an arc's and the full sweep is set by hand.
      a.PrimaryAxis = r.F64(104);
      a.SecondaryAxis = r.F64(112);
      a.AxisProduct = a.PrimaryAxis * a.SecondaryAxis;
      a.AxisProductSquared = a.AxisProduct * a.AxisProduct;
      a.SweepAngle = 360;
      if (layout3d) {
        QuaternionToMatrix(r.F64(120), r.F64(128), r.F64(136), r.F64(144), &a.Matrix);
        a.MatrixGiven = 1;
        a.Origin = {r.F64(152), r.F64(160), r.F64(168)};
      } else {
        a.Rotation = r.F64(120) * kV8DegreesPerRadian;
        a.Origin = {r.F64(128), r.F64(136), 0};
      }
      decoded_geometry_ = true;
    }
  } else if (a.Type == kTypeText) {
    DecodeText(r, layout3d, &a, &decoded_text_);
    decoded_geometry_ = a.Font >= 0;
  }
  return 0;
}

int V8File::CopyAttributes(ElementAttributes* out) const {
  if (out) *out = decoded_;
  return 0;
}

int V8File::GetVertices(PointList* list, const ElementChain* chain) {
  if (!list) return 0;
  V8Record r;
  if (chain) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(LinkElement(chain));
    const size_t room = chain->Buffer.Capacity > 2 ? static_cast<size_t>(chain->Buffer.Capacity) - 2 : 0;
    if (!bytes || room < 8) return list->count();
    r = V8Record{bytes, std::min<size_t>(room, static_cast<size_t>(V8Record{bytes, room, 0}.U32(4)) * 2), 0};
  } else if (found_record_ < 0 ||
             !V8RecordAt(graphics_.Data, graphics_.Used, static_cast<size_t>(found_record_), &r)) {
    return list->count();
  }
  // The type comes from the last decode, not from this record, so DecodeElement must have run on
  // the same element. Points are added to what the list already holds, and the returned count
  // includes those.
  AppendVertices(decoded_.Type, list, r);
  return list->count();
}

void V8File::AppendVertices(int type, PointList* list, const V8Record& r) {
  if (!list) return;
  const bool layout3d = r.ThreeDLayout(kind_);
  const size_t stride = layout3d ? 24 : 16;
  switch (type) {
    case kTypeLine:
      if (layout3d && r.size >= kLine3dBytes) {
        list->AppendXYZ(r.F64(104), r.F64(112), r.F64(120));
        list->AppendXYZ(r.F64(128), r.F64(136), r.F64(144));
      } else if (!layout3d && r.size >= kLine2dBytes) {
        list->AppendXYZ(r.F64(104), r.F64(112), 0);
        list->AppendXYZ(r.F64(120), r.F64(128), 0);
      }
      return;
    case kTypeLineString:
    case kTypeShape: {
      // A count that does not fit comes back as -1, so the loop never runs and no partial outline
      // is given.
      const int count = FittingCount(r, stride);
      for (int i = 0; i < count; ++i) {
        const size_t at = v8_field::kFirstVertex + stride * static_cast<size_t>(i);
        list->AppendXYZ(r.F64(at), r.F64(at + 8), layout3d ? r.F64(at + 16) : 0);
      }
      return;
    }
    case kTypeArc:
      if (layout3d) {
        StrokeArc3d(r, list);
      } else {
        // Minus 4 asks for a point every 4 degrees, the same spacing as kArc3dStep.
        StrokeArc2d(r, -4, list);
      }
      return;
    default:
      return;
  }
}

int V8File::CollectComplexVertices(PointList* list) {
  if (!list) return 0;
  // Unlike GetVertices, this starts from an empty list, so the early returns of 0 below match its
  // contents.
  list->Clear();
  V8Record head;
  if (current_record_ < 0 ||
      !V8RecordAt(graphics_.Data, graphics_.Used, static_cast<size_t>(current_record_), &head))
    return 0;
  const int type = head.Type();
  if (type != kTypeComplexChain && type != kTypeComplexShape) {
    AppendVertices(type, list, head);
    return list->count();
  }
  // The components must all be there: a count the buffer cannot hold gives no points at all.
  const uint32_t wanted = head.U32(v8_field::kCount);
  if (!head.Holds(v8_field::kCount, 4)) return 0;
  // Components follow their head directly in the buffer. This first pass only counts them; points
  // are appended in a second pass, once all are known to be present.
  size_t at = head.offset + kV8RecordPrefix + head.size;
  uint32_t n = 0;
  for (V8Record c; n < wanted && V8RecordAt(graphics_.Data, graphics_.Used, at, &c); ++n)
    at += kV8RecordPrefix + c.size;
  if (n < wanted) return 0;
  at = head.offset + kV8RecordPrefix + head.size;
  for (uint32_t i = 0; i < wanted; ++i) {
    V8Record c;
    // The result needs no test: the first pass already found a record at each of these offsets.
    V8RecordAt(graphics_.Data, graphics_.Used, at, &c);
    AppendVertices(c.Type(), list, c);
    at += kV8RecordPrefix + c.size;
  }
  return list->count();
}

void V8File::StrokeArc2d(const V8Record& r, int n, PointList* list) const {
  if (!list || r.size < kArc2dBytes) return;
  ElementAttributes a{};
  ArcBlock(r, false, &a);
  const double sweep = a.SweepAngle;
  double step = 0;
  // A negative n is a step in degrees, turned to follow the sweep: -4 gives -4 for a sweep of -90.
  // A positive n is a number of equal parts: 6 over 90 degrees steps by 15 and gives 7 points.
  // Zero gives just the ends.
  if (n < 0) step = sweep < 0 ? n : -n;
  if (n > 0) step = sweep / n;
  StrokeSweep(a, step, [&](double angle, int exact) { AppendPlanePoint(a, angle, exact, list); });
}

void V8File::StrokeArc3d(const V8Record& r, PointList* list) const {
  if (!list || r.size < kArc3dBytes) return;
  ElementAttributes a{};
  ArcBlock(r, true, &a);
  // The step must have the sweep's sign, or the step count would clamp to 0 and the arc would
  // shrink to its two ends.
  const double step = a.SweepAngle < 0 ? -kArc3dStep : kArc3dStep;
  StrokeSweep(a, step, [&](double angle, int exact) { AppendSpacePoint(a, angle, exact, list); });
}

int V8File::Locate(int x, int y, AttachedFileNode* node) {
  if (CurrentEngineHost().runs_in_plugin) return kNotFound;
  InstanceRecord* r = RecordOf(instance_);
  ViewRecord* v = r && r->CurrentView >= 0 && r->CurrentView < kViewsPerInstance
                      ? r->Views[static_cast<size_t>(r->CurrentView)].get()
                      : nullptr;
  DisplayList* list = v ? v->Display : nullptr;
  if (!list) return kNotFound;
  list->SetLocatePoint(x, y);
  ReplayRange range;
  range.from = 0;
  range.to = list->Count();
  // A hit before any V8 mark, or in what another file drew, is no record of this file.
  range.last_v8_element = -1;
  const int result = list->Replay(kReplayLocate, &range);
  if (result != 0) return result;
  if (range.last_v8_element < 0) return kNotFound;
  // When the caller names a node, a hit marked with another node's handle is refused; a mark of 0
  // is accepted.
  if (node && range.last_file_node != 0 && range.last_file_node != node->Handle) return kNotFound;
  // Stored only once the hit is accepted, so a failed locate leaves the previously found record in
  // place.
  found_record_ = range.last_v8_element;
  if (CurrentElement* current = FileCurrentElement(r))
    current->SetFromFilePosition(GetCurrentFileBlock(), found_record_, node);
  return result;
}

}  // namespace krt
