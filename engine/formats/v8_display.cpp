// A V8 design's element records drawn into the current view: the walk over the graphics
// buffer, the symbology of each record, its geometry stroked into the shared point list and
// handed to the display engine, and the element kinds that have handlers of their own.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/core/not_built.h"
#include "engine/core/scoped_field.h"
#include "engine/dimensions/dimension_elements.h"
#include "engine/display/device_points.h"
#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/display_state.h"
#include "engine/display/element_display.h"
#include "engine/dimensions/tag_element.h"
#include "engine/display/element_renderer.h"
#include "engine/display/primitive_sink.h"
#include "engine/display/shared_cell_element.h"
#include "engine/display/text_drawing.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/v8_file.h"
#include "engine/formats/v8_records.h"
#include "engine/geometry/bspline_basis.h"
#include "engine/geometry/bspline_renderer.h"
#include "engine/geometry/curve_stroking.h"
#include "engine/geometry/ellipse_points.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/line_output.h"
#include "engine/geometry/multi_line.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/rotations.h"
#include "engine/geometry/trig_tables.h"

namespace krt {

namespace {

namespace type {
// DrawRecord switches on these record types; a type not listed there draws nothing.
inline constexpr int kLine = 3, kLineString = 4, kShape = 6, kCurve = 11, kComplexShape = 14;
inline constexpr int kEllipse = 15, kArc = 16, kText = 17, kPoles = 21, kSurfaceHeader = 24;
inline constexpr int kBoundary = 25, kKnots = 26, kCurveHeader = 27, kWeights = 28;
inline constexpr int kDimension = 33, kSharedCell = 35, kMultiLine = 36, kTag = 37;
}  // namespace type

// Upper bounds for Clamp and for the font test in DrawText. A value above its bound becomes 0, not
// the bound itself.
constexpr int kMaxStyle = 6, kMaxWeight = 31, kMaxColour = 255, kMaxFont = 255;
// Smallest sizes that cover the last double read at a fixed offset: the 2D ellipse ends with the
// double at 136 (136 + 8 = 144), the 3D one with that at 168 (176). The line sizes below follow
// the same rule: 128 + 8 = 136 and 144 + 8 = 152.
constexpr size_t kEllipse2dBytes = 144, kEllipse3dBytes = 176;
constexpr size_t kLine2dBytes = 136, kLine3dBytes = 152;
constexpr size_t kText2dAt = 170, kText3dAt = 202;
// DrawChain returns this for a null chain as well as after a walk, so it tells the caller nothing
// about what was drawn.
constexpr int kChainResult = -3;
// 90 steps of 4 degrees make the full 360. The loop runs from 0 to 90 inclusive, so an ellipse has
// 91 points and the last one closes it. Change the two constants together.
constexpr double kEllipseStep = 4.0;
constexpr int kEllipseSteps = 90;
// A text whose bytes begin so holds its characters after these four bytes.
constexpr uint8_t kTextPrefix[4] = {0xFF, 0xFE, 0x01, 0x00};

// Null for a missing instance, for a current view index out of range and for an empty view slot,
// so callers need one test for these cases.
ViewRecord* ViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// Out of range gives 0, not the nearest bound: with a high of 6, 6 stays 6, while 7 and -1 both
// become 0.
int Clamp(int value, int high) { return value < 0 || value > high ? 0 : value; }


// The vertex count at 104 when its vertices fit the record, else -1.
int FittingCount(const V8Record& r, size_t stride) {
  // Tested before the subtraction below, which is unsigned and would wrap to a huge room for a
  // record shorter than its vertex offset.
  if (!r.Holds(v8_field::kFirstVertex, 0)) return -1;
  // Held in 64 bits so that a corrupt 32-bit count times the stride cannot wrap and pass the test.
  // With vertices at 112, a record of 184 bytes has 72 left: three 24-byte vertices fit, a count
  // of 4 gives -1.
  const uint64_t count = r.U32(v8_field::kCount);
  if (count * stride > r.size - v8_field::kFirstVertex) return -1;
  return static_cast<int>(count);
}

// The record's vertices at 112 into the list, with z when the layout has it.
bool ReadVertices(const V8Record& r, bool layout3d, PointList* list) {
  const size_t stride = layout3d ? 24 : 16;
  const int count = FittingCount(r, stride);
  if (count < 0) return false;
  for (int i = 0; i < count; ++i) {
    const size_t at = v8_field::kFirstVertex + stride * static_cast<size_t>(i);
    // A 2D layout has no third double, so its vertices enter the list with z 0.
    list->AppendXYZ(r.F64(at), r.F64(at + 8), layout3d ? r.F64(at + 16) : 0);
  }
  return true;
}

// The record's linkages decide the fill of what it draws next.
void ReadFill(const V8Record& r) {
  DisplayState& ds = Engine().display;
  size_t begin = 0;
  // With no linkages the fill stays as DrawRecord set it just before: flag 0, colour -1.
  if (!r.Linkages(&begin)) return;
  LinkageFillPattern fill;
  // Whole 16-bit words; an odd last byte is dropped. The copy into a vector gives the linkage
  // readers properly aligned words wherever the record lies in its buffer.
  const int words = static_cast<int>((r.size - begin) / 2);
  std::vector<uint16_t> area(static_cast<size_t>(words));
  if (words > 0) std::memcpy(area.data(), r.data + begin, area.size() * 2);
  GetPatternAndFillFromWords(area.data(), words, &fill);
  // A fill linkage whose colour lies outside the table (an extended colour the file does not
  // resolve) still fills: with colour 0, as an element's own colour is clamped.
  if (!fill.fill_found) {
    int offset = 0, length = 0, id = 0;
    if (FindLinkage(area.data(), words, 1, kFillColourUserId, &offset, &length, &id) == 1 && length >= 8 &&
        area[static_cast<size_t>(offset)] == kFillColourHeader) {
      fill.fill_found = 1;
      fill.fill_colour = 0;
    }
  }
  // Flag and colour are written as a pair: either 1 with a colour, or 0 with -1.
  ds.fill_flag = fill.fill_found ? 1 : 0;
  ds.fill_color = fill.fill_found ? fill.fill_colour : -1;
}

}  // namespace

// Takes the record out of a chain link without copying it, so the result points into the link's
// own element and must not outlive it. The link must not be null. On failure *out is left
// untouched.
bool V8LinkRecord(const ElementChain* link, V8Record* out) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(LinkElement(link));
  const size_t room = link->Buffer.Capacity > 2 ? static_cast<size_t>(link->Buffer.Capacity) - 2 : 0;
  if (!bytes || room < 8) return false;
  const size_t claimed = static_cast<size_t>(V8Record{bytes, room, 0}.U32(v8_field::kWords)) * 2;
  // The size the record claims must cover 8 bytes and stay within the link. A capacity of 202
  // leaves room for 200 bytes: a claim of 100 words is accepted, one of 101 words (202 bytes) is
  // refused.
  if (claimed < 8 || claimed > room) return false;
  *out = V8Record{bytes, claimed, 0};
  return true;
}

// Level 0 and any number past the table fall back to 1. With a table of 64 entries, 1 to 63 are
// kept and 64 becomes 1.
int V8File::LevelOf(const V8Record& r) const {
  const uint32_t level = r.U32(v8_field::kLevel);
  return level < 1 || level >= levels_.size() ? 1 : static_cast<int>(level);
}

// An attached reference's own level flags take precedence; otherwise those of the file's first
// view decide. A level the flags do not reach, a negative level and a file without views all count
// as shown, so missing data never hides an element.
bool V8File::LevelShown(int level, const AttachedFileNode* node) const {
  if (level < 0) return true;
  if (node && node->Reference) {
    const auto& flags = node->Reference->LevelDisplay;
    return level >= static_cast<int>(flags.size()) || flags[static_cast<size_t>(level)] != 0;
  }
  if (views_.empty()) return true;
  const auto& flags = views_[0].LevelDisplay;
  return level >= static_cast<int>(flags.size()) || flags[static_cast<size_t>(level)] != 0;
}

// Needs an instance, a current view and a graphics buffer; without one of them it returns 0, the
// same as after a full drawing.
int V8File::DrawAll(AttachedFileNode* node) {
  InstanceRecord* r = owner_ ? owner_ : (instance_ ? GetInstanceRecord(instance_) : nullptr);
  ViewRecord* v = ViewOf(r);
  if (!r || !v || !graphics_.Data) return 0;
  DisplayState& ds = Engine().display;
  // The view's rotation is put into the shared display state for the length of this walk. A view
  // of standard kind 0 gets a null matrix and a cleared flag.
  const ScopedField<int32_t> rotated(ds.view_rotated, v->StandardViewKind != 0 ? 1 : 0);
  const ScopedField<const RotationMatrix*> rotation(ds.ViewRotationInUse,
                                                    v->StandardViewKind != 0 ? &v->Rotation : nullptr);
  // Parameters, the missing-service names and the multi-line count belong to one drawing. Starting
  // them afresh keeps symbology and messages from an earlier redraw out of this one.
  params_ = DisplayParams{};
  not_built_.clear();
  undrawn_multi_lines_ = 0;
  PointList* list = SharedPointList(0);
  ForEachV8Record(graphics_.Data, graphics_.Used, [&](const V8Record& record) {
    // The record's byte offset in the graphics buffer is its identity here: the display list
    // receives it below as the element's place.
    current_record_ = static_cast<int32_t>(record.offset);
    // List and device points are shared, so points left by the record before would otherwise run
    // into this one's strokes.
    if (list) list->Clear();
    ClearDevicePoints();
    // Set again for each record because params_ is handed on by pointer to the drawing calls. With
    // the flag on, DrawRecord puts the record's own colour into ColorIndex.
    params_.Flags |= display_flag::kOwnColor;
    const int level = LevelOf(record);
    // A hidden level skips just this record: the callback returns the same true as after drawing.
    if (!LevelShown(level, node)) return true;
    // The element is opened in the display list before DrawRecord runs, so that the output which
    // follows falls under this offset and level.
    if (v->Display && Records(*v)) v->Display->BeginV8Element(current_record_, level);
    DrawRecord(record, &params_, kind_);
    return true;
  });
  // Told after the walk, one message a service: DrawHandled adds a name just once, however many
  // records needed it.
  for (const std::string& service : not_built_) HostShowMessage(instance_, service + " is not built yet");
  if (undrawn_multi_lines_ > 0)
    HostShowMessage(instance_, "V8 multi-line profiles are not known: " + std::to_string(undrawn_multi_lines_) +
                                   " multi-lines not drawn");
  return 0;
}

// Draws a chain's links through the same DrawRecord as the file's own records. Without parameters
// from the caller it uses default ones; with them, the caller's flags decide whether elements keep
// their own colour. Unlike DrawAll, it does not test level display.
int V8File::DrawChain(ElementChain* chain, DisplayParams* params) {
  if (!chain) return kChainResult;
  int kind = ChainFileKind(*chain);
  // A chain that is not of a V8 kind is read with this file's kind.
  if (kind != kKindV8_2d && kind != kKindV8_3d) kind = kind_;
  // A chain's records lie outside the graphics buffer: a complex shape there collects nothing,
  // its component links draw as records of their own.
  const int32_t kept = current_record_;
  current_record_ = -1;
  DisplayParams own;
  DisplayParams* p = params ? params : &own;
  PointList* list = SharedPointList(0);
  InstanceRecord* r = owner_ ? owner_ : (instance_ ? GetInstanceRecord(instance_) : nullptr);
  ViewRecord* v = ViewOf(r);
  const ElementChain* link = chain;
  // The chain appended last is marked with the places its records were kept at, so that it is
  // found before the next redraw as well; any other chain's records have no place: -1, which a
  // locate passes over.
  size_t kept_at = last_appended_ >= 0 ? static_cast<size_t>(last_appended_) : graphics_.Used;
  // Count and the links both bound the walk; whichever ends first stops it.
  for (int n = 0; n < chain->Count && link; ++n, link = link->Next) {
    V8Record record;
    // A link without a sound record ends the drawing of the chain: the links after it are not
    // tried.
    if (!V8LinkRecord(link, &record)) break;
    if (list) list->Clear();
    ClearDevicePoints();
    V8Record stored;
    int32_t offset = -1;
    // A place counts only if the chain belongs to this file and the stored bytes equal the link's,
    // in size and content. On a match, kept_at moves past the prefix and the record to where the
    // next link should lie.
    if (chain->V8 == this && V8RecordAt(graphics_.Data, graphics_.Used, kept_at, &stored) &&
        stored.size == record.size && std::memcmp(stored.data, record.data, record.size) == 0) {
      offset = static_cast<int32_t>(kept_at);
      kept_at += kV8RecordPrefix + stored.size;
    } else {
      // One mismatch moves the place to the end of the used bytes, so that later links are not
      // compared with records out of step with the chain.
      kept_at = graphics_.Used;
    }
    if (v && v->Display && Records(*v)) v->Display->BeginV8Element(offset, LevelOf(record));
    DrawRecord(record, p, kind);
  }
  // The early break arrives here too, so the caller's current record comes back in either case.
  current_record_ = kept;
  return kChainResult;
}

// Sets up symbology first and geometry second. The order matters: the stroking methods below take
// their weight from the display state and their style from style_, both set here. It returns 0
// whether or not something was drawn.
int V8File::DrawRecord(const V8Record& record, DisplayParams* params, int kind) {
  InstanceRecord* r = owner_ ? owner_ : (instance_ ? GetInstanceRecord(instance_) : nullptr);
  ViewRecord* v = ViewOf(r);
  // The header must be present before the level and symbology fields are read.
  if (!r || !v || !params || !record.Holds(0, kV8RecordHeader)) return 0;
  DisplayState& ds = Engine().display;

  level_ = LevelOf(record);
  int colour = record.I32(v8_field::kColour), weight = record.I32(v8_field::kWeight);
  int style = record.I32(v8_field::kStyle);
  // Each level override replaces its own field, so a record may take its colour from the level and
  // keep its own weight. This happens before clamping: an override colour of 300 ends as colour 0.
  if (v->Flags1 & view_flag::kLevelSymbology) {
    const V8Level& entry = levels_[static_cast<size_t>(level_)];
    if (entry.ColourOverride) colour = entry.Colour;
    if (entry.StyleOverride) style = entry.Style;
    if (entry.WeightOverride) weight = entry.Weight;
  }
  style_ = Clamp(style, kMaxStyle);
  weight_ = Clamp(weight, kMaxWeight);
  colour_ = Clamp(colour, kMaxColour);
  params->ColorUsed = colour_;
  // Without the flag ColorIndex keeps what the caller put there, which lets a whole drawing be
  // shown in one chosen colour. ColorUsed still holds the element's own.
  if (params->Flags & display_flag::kOwnColor) params->ColorIndex = colour_;
  ds.CurrentElementColor = colour_;
  ds.current_weight = GetWeightPixels(r->Index, weight_);
  SelectElementPen(r, params, ds.current_weight, style_);
  // No fill unless ReadFill finds one below. Without this reset a filled shape would pass its fill
  // on to the next record.
  ds.fill_flag = 0;
  ds.fill_color = -1;

  // Two separate questions: layout3d says how this record's fields are placed, file3d how the
  // result is drawn. A record of 3D layout can thus occur in a 2D file, where its z is dropped.
  const bool layout3d = record.ThreeDLayout(kind);
  const bool file3d = kind == kKindV8_3d;
  PointList* list = SharedPointList(0);
  if (!list) return 0;
  list->Clear();
  // Chosen by the file, not by the record's layout, so a 2D record in a 3D file takes the 3D path
  // with z 0.
  auto draw_list = [&] {
    if (file3d) {
      DrawPoints3d(list->data(), list->count(), params);
    } else {
      DrawPointList2d(list->data(), list->count(), params);
    }
  };
  switch (record.Type()) {
    case type::kLine: {
      if (record.size < (layout3d ? kLine3dBytes : kLine2dBytes)) return 0;
      // The segment is shared state: DrawCurrentSegment3d gets only the instance index, so both
      // ends must be stored here first.
      CurrentSegment& s = GetCurrentSegment();
      if (layout3d) {
        s.Start = {record.F64(104), record.F64(112), file3d ? record.F64(120) : 0};
        s.End = {record.F64(128), record.F64(136), file3d ? record.F64(144) : 0};
      } else {
        s.Start = {record.F64(104), record.F64(112), 0};
        s.End = {record.F64(120), record.F64(128), 0};
      }
      DrawCurrentSegment3d(r->Index);
      return 0;
    }
    case type::kShape:
    case type::kLineString: {
      const int count = FittingCount(record, layout3d ? 24 : 16);
      if (count < 0) return 0;
      // Shapes and line strings share their layout; only the shape takes a fill.
      if (record.Type() == type::kShape) ReadFill(record);
      // The plain 2D case strokes straight from the record's bytes and needs no copy into the
      // list. Other combinations go through it.
      if (!layout3d && !file3d) return DrawPoints2d(record.data + v8_field::kFirstVertex, count, params);
      ReadVertices(record, layout3d, list);
      draw_list();
      return 0;
    }
    case type::kCurve: {
      const int count = FittingCount(record, layout3d ? 24 : 16);
      if (count < 0) return 0;
      if (layout3d) {
        std::vector<Point3d> points(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
          const size_t at = v8_field::kFirstVertex + 24 * static_cast<size_t>(i);
          points[static_cast<size_t>(i)] = {record.F64(at), record.F64(at + 8), record.F64(at + 16)};
        }
        StrokeV8Curve3d(points.data(), count, list);
      } else {
        std::vector<double> xy(2 * static_cast<size_t>(count));
        // Copied rather than cast in place, as the record's bytes need not be aligned for doubles.
        // The test on count avoids a copy to an empty vector's pointer.
        if (count > 0) std::memcpy(xy.data(), record.data + v8_field::kFirstVertex, xy.size() * sizeof(double));
        StrokeV8Curve2d(reinterpret_cast<const double(*)[2]>(xy.data()), count, list);
      }
      draw_list();
      return 0;
    }
    case type::kComplexShape:
      ReadFill(record);
      // The outline comes from the component records, not from this one. When nothing is collected
      // the list stays empty and draw_list returns without drawing.
      CollectComplexVertices(list);
      draw_list();
      return 0;
    case type::kEllipse: {
      if (record.size < (layout3d ? kEllipse3dBytes : kEllipse2dBytes)) return 0;
      ElementAttributes a{};
      a.PrimaryAxis = record.F64(104);
      a.SecondaryAxis = record.F64(112);
      if (layout3d) {
        // The 3D layout stores its orientation as four quaternion terms, the 2D layout as one
        // angle in radians, turned into degrees below because the steps are in degrees.
        QuaternionToMatrix(record.F64(120), record.F64(128), record.F64(136), record.F64(144), &a.Matrix);
        a.Origin = {record.F64(152), record.F64(160), record.F64(168)};
      } else {
        a.Rotation = record.F64(120) * kV8DegreesPerRadian;
        a.Origin = {record.F64(128), record.F64(136), 0};
      }
      ReadFill(record);
      for (int k = 0; k <= kEllipseSteps; ++k) {
        // The first and last points, at 0 and 360 degrees, must coincide for the outline to close,
        // so these two ask for exact trigonometry.
        a.ExactTrigonometry = k == 0 || k == kEllipseSteps ? 1 : 0;
        Point3d p;
        if (layout3d) {
          EllipseAxisPoint(k * kEllipseStep, a, &p);
          AppendEllipsePoint(list, a, p);
        } else {
          a.EvaluationAngle = k * kEllipseStep;
          EllipsePointAtAngle(a, &p);
          list->AppendPoint(p);
        }
      }
      draw_list();
      return 0;
    }
    case type::kArc:
      if (layout3d) {
        StrokeArc3d(record, list);
      } else {
        StrokeArc2d(record, GetStrokeResolution(), list);
      }
      draw_list();
      return 0;
    case type::kText:
      DrawText(record, layout3d, params);
      return 0;
    case type::kPoles:
    case type::kSurfaceHeader:
    case type::kBoundary:
    case type::kKnots:
    case type::kCurveHeader:
    case type::kWeights:
      // One spline is spread over several records. DrawBspline feeds them one by one to a renderer
      // that keeps its state between calls, so their order in the file matters.
      DrawBspline(record, layout3d, file3d);
      return 0;
    case type::kDimension:
    case type::kSharedCell:
    case type::kMultiLine:
    case type::kTag:
      DrawHandled(record, params, kind);
      return 0;
    default:
      return 0;
  }
}

void V8File::DrawText(const V8Record& record, bool layout3d, DisplayParams* params) {
  const size_t text_at = layout3d ? kText3dAt : kText2dAt;
  size_t length = record.U16(110);
  // Checked before the prefix test and before the pointer is handed on; a text running past its
  // record is not drawn.
  if (!record.Holds(text_at, length)) return;
  const uint8_t* bytes = record.data + text_at;
  // The prefix is counted in the stored length: a length of 10 with the prefix leaves 6 bytes of
  // text.
  if (length >= sizeof kTextPrefix && std::memcmp(bytes, kTextPrefix, sizeof kTextPrefix) == 0) {
    bytes += sizeof kTextPrefix;
    length -= sizeof kTextPrefix;
  }
  TextParams p;
  p.Width = record.F64(112) * kV8TextSizeScale;
  p.Height = record.F64(120) * kV8TextSizeScale;
  const uint32_t font = record.U32(104);
  // A font above 255 is drawn in font 0, and the flag keeps the message below to the first such
  // text.
  p.Font = font > static_cast<uint32_t>(kMaxFont) ? 0 : static_cast<int32_t>(font);
  if (font > static_cast<uint32_t>(kMaxFont) && !font_reported_) {
    font_reported_ = true;
    HostShowMessage(instance_, "Font " + std::to_string(font) + " is outside 0-255: its texts are drawn in font 0");
  }
  p.Justification = 2;
  if (layout3d) {
    p.Origin = {record.F64(176), record.F64(184), kind_ == kKindV8_3d ? record.F64(192) : 0};
    QuaternionToMatrix(record.F64(144), record.F64(152), record.F64(160), record.F64(168), &p.Matrix);
    // The plane angle is recovered from two matrix elements: with 1 in m[3] and 0 in m[0], atan2
    // gives a quarter turn, 90 degrees.
    p.Angle = std::atan2(p.Matrix.m[3], p.Matrix.m[0]) * kV8DegreesPerRadian;
  } else {
    p.Origin = {record.F64(152), record.F64(160), 0};
    p.Angle = record.F64(144) * kV8DegreesPerRadian;
    const double scales[3] = {1, 1, 1}, angles[3] = {0, 0, p.Angle};
    // The 2D text has just an angle, so a matrix is built from it with unit scales; DrawText3D
    // then gets both angle and matrix, as for the 3D layout.
    ComposeRotationScaleMatrix(&p.Matrix, scales, angles);
  }
  DrawText3D(instance_, reinterpret_cast<const char*>(bytes), static_cast<int>(length), &p, params);
}

// Passes one spline record to the renderer held in the instance's settings. That renderer outlives
// the call, which is how poles, knots and weights reach the curve or surface opened by an earlier
// header.
void V8File::DrawBspline(const V8Record& record, bool layout3d, bool file3d) {
  InstanceRecord* r = owner_ ? owner_ : (instance_ ? GetInstanceRecord(instance_) : nullptr);
  if (!r || !r->Settings) return;
  BsplineRendererPtr& renderer = r->Settings->Bsplines;
  const int t = record.Type();
  const bool header = t == type::kCurveHeader || (t == type::kSurfaceHeader && file3d);
  // Only a header may create the renderer; other spline records that come before one are ignored.
  // A failed allocation leaves it null and the next line returns.
  if (header && !renderer) renderer.reset(new (std::nothrow) BsplineRenderer(r->Index));
  if (!renderer) return;
  renderer->Rebind(r->Index);
  renderer->SetFileKind(kind_);
  const uint32_t w108 = record.U32(108), w124 = record.U32(124);
  auto words_from = [&](size_t at) {
    // The length is taken from the smaller of offset and size, so a short record yields no words
    // instead of a wrapped count: from 32, a record of 48 bytes gives 8 words and one of 20 bytes
    // gives 0.
    return ElementView{reinterpret_cast<const uint16_t*>(record.data + at),
                       static_cast<int>((record.size - std::min(record.size, at)) / 2)};
  };
  switch (t) {
    case type::kCurveHeader:
      // Twelve bytes cover the three words at 108, 112 and 116.
      if (!record.Holds(108, 12)) return;
      // The word at 108 is packed: low five bits a number, bits 7 and 8 flags. For 0x183 the
      // number is 3 and both flags are 1. Bit 8 is passed before bit 7.
      renderer->BeginCurve(0, 1, static_cast<int>(record.U32(112)), static_cast<int>(record.U32(116)),
                           static_cast<int>(w108 & 0x1F), (w108 >> 8) & 1, (w108 >> 7) & 1);
      return;
    case type::kSurfaceHeader:
      // 36 bytes from 108 reach to 144, the end of the last word read, at 140. A surface header in
      // a 2D file is ignored.
      if (!file3d || !record.Holds(108, 36)) return;
      // The record keeps two groups of fields, from 108 and from 124, while the call takes them
      // interleaved: 112 with 128, 116 with 132. Take care not to reorder them.
      renderer->BeginSurface(10.0, 1, static_cast<int>(record.U32(112)), static_cast<int>(record.U32(128)),
                             static_cast<int>(record.U32(116)), static_cast<int>(record.U32(132)),
                             (w108 >> 8) & 1, (w124 >> 6) & 1, static_cast<int>(w108 & 0x1F),
                             static_cast<int>(w124 & 0x1F), static_cast<int>(record.U32(120)),
                             static_cast<int>(record.U32(136)), (w108 >> 7) & 1,
                             static_cast<int>(record.U32(140)));
      return;
    case type::kPoles: {
      const int count = FittingCount(record, layout3d ? 24 : 16);
      if (count < 0) return;
      if (layout3d) {
        std::vector<Point3d> poles(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
          const size_t at = v8_field::kFirstVertex + 24 * static_cast<size_t>(i);
          poles[static_cast<size_t>(i)] = {record.F64(at), record.F64(at + 8), record.F64(at + 16)};
        }
        // A surface takes its poles a row a record.
        if (renderer->IsSurface()) {
          renderer->SetSurfacePoleRow(poles.data(), count);
        } else {
          renderer->SetCurvePoles(poles.data(), count);
        }
      } else {
        // Poles of 2D layout go to the curve as x, y pairs, without asking whether a surface is
        // open.
        std::vector<double> xy(2 * static_cast<size_t>(count));
        if (count > 0) std::memcpy(xy.data(), record.data + v8_field::kFirstVertex, xy.size() * sizeof(double));
        renderer->SetCurvePoles2d(xy.data(), count);
      }
      return;
    }
    case type::kBoundary: {
      // This also guarantees at least 40 bytes, so the subtraction below cannot wrap. Pairs of 16
      // bytes start at 40: a record of 88 bytes holds 3.
      if (!file3d || !record.Holds(32, 8)) return;
      const uint64_t count = record.U32(36);
      if (count * 16 > record.size - 40) return;
      std::vector<double> uv(2 * static_cast<size_t>(count));
      if (count > 0) std::memcpy(uv.data(), record.data + 40, uv.size() * sizeof(double));
      renderer->AddBoundaryPoints(static_cast<int>(record.U32(32)), static_cast<int>(count), uv.data());
      return;
    }
    case type::kKnots:
      renderer->LoadKnots(words_from(32));
      return;
    case type::kWeights:
      renderer->LoadWeights(words_from(32));
      return;
    default:
      return;
  }
}

// The V8 multi-line as far as the one real sample shows it: its point count (1 there) at 124 and
// its first point at 256. Its profiles and caps are all zero there, so neither their layout nor
// the stride of further points can be told: a record of more points is never drawn as a guess,
// the drawing says how many it left.
void V8File::DrawMultiLine(const V8Record& record, DisplayParams* params) {
  constexpr size_t kCountAt = 124, kFirstPointAt = 256;
  InstanceRecord* r = owner_ ? owner_ : (instance_ ? GetInstanceRecord(instance_) : nullptr);
  if (!r || !r->Renderer || !record.Holds(kCountAt, 2)) return;
  const int count = record.U16(kCountAt);
  if (count > 1) {
    // Counted here and told once by DrawAll after its walk.
    ++undrawn_multi_lines_;
    return;
  }
  V8MultiLine read;
  if (count == 1 && record.Holds(kFirstPointAt, 24)) {
    read.PointCount = 1;
    read.Points[0] = {record.F64(kFirstPointAt), record.F64(kFirstPointAt + 8), record.F64(kFirstPointAt + 16)};
  }
  // Fewer than two points draw nothing, as any multi-line's.
  MultiLineElement* m = r->Renderer->MultiLines();
  // The element view is empty because LoadV8 has already supplied the data; nothing is stroked
  // unless it returned 0.
  if (m && m->LoadV8(read) == 0) m->Stroke(r, ElementView{}, style_, params);
}

void V8File::DrawHandled(const V8Record& record, DisplayParams* params, int kind) {
  InstanceRecord* r = owner_ ? owner_ : (instance_ ? GetInstanceRecord(instance_) : nullptr);
  ViewRecord* v = ViewOf(r);
  if (!r || !v || !r->Renderer) return;
  // The handlers read the record as words of their own layout: they get it in the work block,
  // whose bytes past the record are zero, so that no reading of theirs runs past the buffer.
  if (record.size > kV8WorkCopyBytes) return;
  if (work_block_.size() != kV8WorkCopyBytes) work_block_.assign(kV8WorkCopyBytes, 0);
  // Clears just the bytes the last record used, not the whole block. After one of 400 bytes, a
  // record of 200 finds 0 to 399 zeroed, so 200 to 399 stay zero behind it. This relies on
  // work_used_ being updated after the copy.
  std::fill(work_block_.begin(), work_block_.begin() + static_cast<std::ptrdiff_t>(work_used_), 0);
  std::memcpy(work_block_.data(), record.data, record.size);
  work_used_ = record.size;
  const uint16_t* words = reinterpret_cast<const uint16_t*>(work_block_.data());
  AttachedFileNode* master = r->AttachedFiles;
  ElementRenderer& handlers = *r->Renderer;
  // A handler whose V8 form is not built says so; the drawing tells it once at its end instead
  // of failing the member that asked for the drawing.
  const std::string earlier = NotBuiltService();
  // Cleared so that whatever is reported when this call ends came from this record's handler.
  ClearNotBuilt();
  struct Restore {
    const std::string& earlier;
    std::vector<std::string>& missing;
    // Runs on every way out of the switch: adds a new service name to the list once, then puts
    // back the report that stood before the call.
    ~Restore() {
      const std::string now = NotBuiltService();
      if (!now.empty() && std::find(missing.begin(), missing.end(), now) == missing.end()) missing.push_back(now);
      ClearNotBuilt();
      if (!earlier.empty()) ReportNotBuilt(earlier.c_str());
    }
  } restore{earlier, not_built_};
  switch (record.Type()) {
    case type::kDimension:
      if (DimensionElement* d = handlers.Dimensions()) {
        // The dimension is parsed from the record's own bytes, not from the work block. The
        // override must be set between parsing and drawing.
        d->ParseV8(kind, ByteSpan{record.data, record.size}, master);
        d->SetDisplayOverride(params);
        d->Draw();
      }
      return;
    case type::kSharedCell:
      // The cell is drawn only if its instance loaded with result 0.
      if (SharedCellElement* s = handlers.SharedCells();
          s && s->LoadInstanceFromMemory(work_block_.data(), record.size, GetCurrentFileBlock(), this) == 0)
        s->Draw(params);
      return;
    case type::kMultiLine:
      DrawMultiLine(record, params);
      return;
    case type::kTag:
      // Tags of a 3D kind are left undrawn.
      if (kind == kKindV8_3d) return;
      if (TagElement* t = handlers.Tags();
          t && t->Parse(kind, {words, static_cast<int>(record.size / 2)}, master) == 0)
        t->Draw(params);
      return;
    default:
      return;
  }
}

// Strokes packed x, y pairs straight from a record. A vertex with the break value in both
// coordinates ends a run and is not drawn itself: A, B, break, C, D gives two strings, A-B and
// C-D.
int V8File::DrawPoints2d(const uint8_t* vertices, int count, DisplayParams* params) {
  InstanceRecord* r = owner_ ? owner_ : (instance_ ? GetInstanceRecord(instance_) : nullptr);
  if (!r || !vertices || count <= 0) return 0;
  const int weight = Engine().display.current_weight;
  for (int i = 0; i < count; ++i) {
    double xy[2];
    // Copied out because the vertex bytes may not be aligned for doubles.
    std::memcpy(xy, vertices + 16 * static_cast<size_t>(i), sizeof xy);
    if (xy[0] == kV8RunBreak && xy[1] == kV8RunBreak) {
      FlushDevicePoints(r->Index, weight, style_, params);
      continue;
    }
    // AddDevicePoint3D receives no coordinates; the point travels in the shared current segment,
    // so it must be stored before the call.
    GetCurrentSegment().Start = {xy[0], xy[1], 0};
    AddDevicePoint3D(r);
  }
  // Draws the last run, which has no break after it.
  FlushDevicePoints(r->Index, weight, style_, params);
  return 0;
}

// The same run splitting for points already in a list. Here z is replaced by 0, which flattens
// records of 3D layout in a 2D file.
int V8File::DrawPointList2d(const Point3d* vertices, int count, DisplayParams* params) {
  InstanceRecord* r = owner_ ? owner_ : (instance_ ? GetInstanceRecord(instance_) : nullptr);
  if (!r || !vertices || count <= 0) return 0;
  const int weight = Engine().display.current_weight;
  for (int i = 0; i < count; ++i) {
    const Point3d& p = vertices[i];
    if (p.x == kV8RunBreak && p.y == kV8RunBreak) {
      FlushDevicePoints(r->Index, weight, style_, params);
      continue;
    }
    GetCurrentSegment().Start = {p.x, p.y, 0};
    AddDevicePoint3D(r);
  }
  FlushDevicePoints(r->Index, weight, style_, params);
  return 0;
}

int V8File::DrawPoints3d(const Point3d* vertices, int count, DisplayParams* params) {
  InstanceRecord* r = owner_ ? owner_ : (instance_ ? GetInstanceRecord(instance_) : nullptr);
  if (!r || !vertices || count <= 0) return 0;
  const int weight = Engine().display.current_weight;
  for (int i = 0; i < count; ++i) {
    const Point3d& p = vertices[i];
    // A break is recognised by x and y alone, whatever z holds, since lists filled from 2D layouts
    // carry z 0 there.
    if (p.x == kV8RunBreak && p.y == kV8RunBreak) {
      FlushDevicePoints(r->Index, weight, style_, params);
      continue;
    }
    // The whole point is kept, z included; this is the one difference from DrawPointList2d.
    GetCurrentSegment().Start = p;
    AddDevicePoint3D(r);
  }
  FlushDevicePoints(r->Index, weight, style_, params);
  return 0;
}

}  // namespace krt
