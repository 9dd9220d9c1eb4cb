/*
 * Turns one design-file element into lines, text, hatching or images in the instance's current
 * view. ElementRenderer::DrawElement checks the element, resolves its symbology into the
 * renderer's fields and the shared display state, selects the pen and hands over to a short-lived
 * ElementDrawing, which switches on the type. Outlines are stroked into shared point list 0, which
 * Outline turns into device points and Pattern reads again for hatching, so that order matters.
 * Raster pictures build up in the renderer across elements: a header starts one and its rows fill
 * it until it is shown. Arcs may also be recorded as geometry, which StrokeRecordedArc strokes
 * again at the view's scale of that moment.
 */
#include "engine/display/element_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/dgn_format.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/dimensions/dimension_elements.h"
#include "engine/dimensions/tag_element.h"
#include "engine/display/device_points.h"
#include "engine/core/scoped_field.h"
#include "engine/display/display_codes.h"
#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/element_display.h"
#include "engine/display/element_renderer.h"
#include "engine/display/element_symbology.h"
#include "engine/display/line_style_manager.h"
#include "engine/display/primitive_sink.h"
#include "engine/display/shared_cell_element.h"
#include "engine/display/text_drawing.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/current_element_linkages.h"
#include "engine/elements/element_chain.h"
#include "engine/geometry/bspline_renderer.h"
#include "engine/geometry/cone_stroker.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/ellipse_points.h"
#include "engine/geometry/hatch.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/geometry/line_output.h"
#include "engine/geometry/multi_line.h"
#include "engine/geometry/plane_points.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/rotations.h"
#include "engine/geometry/text_decode.h"
#include "engine/geometry/trig_tables.h"

namespace krt {
namespace {

namespace type = element_type;

constexpr int kHeaderWords = 18;  // words 0-17: the header every drawn element has
constexpr int kPropertiesWord = 16;
// Bit of the properties word: a point string with it set is drawn as separate dots, not as a
// joined line.
constexpr uint16_t kDisjointPoints = 0x8000;
// Stored text size multipliers count thousandths of six design units: a multiplier of 1000 gives a
// size of 6.
constexpr double kTextSizeFactor = 0.006;
// Divides a stored text rotation into degrees: 32,400,000 gives 90.
constexpr double kTextAngleUnits = 360000.0;
// A text node with a font number above this has its number drawn in font 0.
constexpr int kMaxNodeFont = 50;
constexpr double kEllipseStep = 4.0;
// Hatch lines one pattern set may draw across an element.
constexpr double kMaxPatternLines = 20000;

// A break is told by x and y alone; z plays no part, so the test serves 2D and 3D points alike.
bool IsSeparator(const Point3d& p) { return IsStrokeBreak(p.x, p.y); }

// Null when the current view index is out of range or its slot is empty, so callers must test the
// result before drawing.
ViewRecord* CurrentView(InstanceRecord* r) {
  if (r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

bool InSharedCell(int instance) {
  const SharedCellTransform* entries = nullptr;
  return GetSharedCellNesting(instance, &entries) > 0;
}

// Pixels a design length covers in the current view, scaled by the reference being drawn.
double PixelLength(const InstanceRecord& r, const ViewRecord& view, double length) {
  // Uses the x scale alone and keeps the sign of the length. A length of 200 at an XScale of 0.05
  // is 10 pixels, or 20 under a reference of scale 2. Shared cell transforms are not counted,
  // which is why the small-curve tests below are skipped inside a shared cell.
  double pixels = length * view.XScale;
  if (r.ReferenceTransform) pixels *= r.ReferenceTransform->Scale;
  return pixels;
}

// Drops the pending points without drawing them; FlushDevicePoints is the call that draws.
void EmptyDevicePoints() { Engine().display.device_points.Count = 0; }

// Packs what StrokeRecordedArc needs to rebuild the arc. The origin's z is left out, as only 2D
// arcs are recorded.
CurveGeometry CurveOf(const ElementAttributes& a) {
  return {a.Origin.x, a.Origin.y, a.PrimaryAxis, a.SecondaryAxis, a.Rotation, a.StartAngle, a.SweepAngle,
          a.ExactTrigonometry};
}

// Element bytes lie low half first in each word: for the word 0x1234, byte 0 is 0x34 and byte 1 is
// 0x12.
uint8_t ElementByte(const uint16_t* element, int byte) {
  uint16_t w = element[byte / 2];
  return static_cast<uint8_t>(byte % 2 ? w >> 8 : w & 0xFF);
}

}  // namespace

// The per-type steps of DrawElement, with the renderer's state at hand.
class ElementDrawing {
 public:
  // Holds references to the caller's renderer, record and view, so it must not outlive the call
  // that made it. The length is the count of decodable words, and the methods that read element
  // words directly check it before they do.
  ElementDrawing(ElementRenderer& renderer, InstanceRecord& record, ViewRecord& view,
                 ElementView element, DisplayParams* params)
      : e_(renderer),
        r_(record),
        view_(view),
        w_(element.words),
        length_(element.Decodable()),
        params_(params) {}

  void Draw2d(ElementChain* chain_node);
  void Draw3d(ElementChain* chain_node);

 private:
  // The element's line-style linkage and its file's manager, when it has both.
  LineStyleManager* StyleManager(LineStyleLinkage* linkage) const;
  // Asks whether a style could be applied without drawing anything; the linkage it reads is thrown
  // away.
  bool HasUserStyle() const {
    LineStyleLinkage l;
    return StyleManager(&l) != nullptr;
  }
  // The points drawn with the element's user-defined style: 0 when drawn, else the element is
  // to be drawn plainly (also when it has no style).
  int DrawStyled(const Point3d* points, int count);
  int Instance() const { return e_.instance_; }
  ElementView View() const { return {w_, length_}; }
  void Line();
  void LineString();
  void TextNode();
  void ComplexShape(ElementChain* chain_node);
  // Dimension, shared cell, multi-line, tag and raster header, the same in 2D and 3D files;
  // false for any other type.
  bool DrawCommonType();
  void Ellipse();
  void Arc();
  void Text();
  void RasterHeader();
  void RasterComponent();
  void ReadFill();
  // The common outline path, in the file's dimension; stroke false when the shared list already
  // holds the points, else the element is stroked at the angle step (0: the default).
  void Outline(bool stroke, double step = 0);
  // The hatch lines of the element's pattern linkage, over the outline's points.
  void Pattern();
  void Line3d();
  void Text3d();
  void RasterComponent3d();
  void Bspline();
  bool ThreeD() const { return dimension_ == 3; }
  void AddPoint(const Point3d& p);
  void SmallCurve(const Point3d& a, const Point3d& b);

  ElementRenderer& e_;
  InstanceRecord& r_;
  ViewRecord& view_;
  const uint16_t* w_;
  int length_;
  DisplayParams* params_;
  // Stays null when the element was not drawn from a chain in memory; StyleManager and
  // ComplexShape then go by the node being drawn.
  ElementChain* chain_ = nullptr;
  // Set first thing by Draw2d or Draw3d, since the shared helpers choose their stroking and point
  // calls by it.
  int dimension_ = 2;
};

// Looks for the manager in the chain's own node, then in the node being drawn, then in the first
// of the instance's attached files. The first node found decides: if it has no manager, the search
// does not go on to the next.
LineStyleManager* ElementDrawing::StyleManager(LineStyleLinkage* linkage) const {
  if (ReadLineStyleLinkage(w_, linkage) != kLineStyleFound) return nullptr;
  AttachedFileNode* node = chain_ && chain_->Node ? chain_->Node : Engine().display.NodeBeingDrawn;
  if (!node) node = r_.AttachedFiles;
  return node ? node->LineStyles : nullptr;
}

// Passes the renderer's resolved symbology with the points, so DrawElement must have filled those
// fields before this runs. A missing linkage or manager gives kStyleNotApplied, and the caller
// then draws the points plainly.
int ElementDrawing::DrawStyled(const Point3d* points, int count) {
  LineStyleLinkage linkage;
  LineStyleManager* manager = StyleManager(&linkage);
  if (!manager) return kStyleNotApplied;
  ElementAttributes a{};
  a.Type = e_.type_;
  a.Level = e_.level_;
  a.Colour = e_.colour_;
  a.Weight = e_.element_weight_;
  a.Style = e_.style_;
  return manager->DrawStyledElement(linkage.StyleId, linkage.Scale, points, count, a, *params_);
}

// Leaves the fill in the shared display state, where the later drawing steps find it. It writes
// both fields in either case, so an element without a fill linkage gets flag 0 and colour -1 and
// not its predecessor's values.
void ElementDrawing::ReadFill() {
  int found = 0, colour = -1;
  GetFillColorLinkage(w_, &found, &colour);
  DisplayState& ds = Engine().display;
  ds.fill_flag = found ? 1 : 0;
  ds.fill_color = found ? colour : -1;
}

void ElementDrawing::Line() {
  // Eighteen header words and four coordinates of two words each.
  constexpr int kLineWords = 26;
  if (length_ < kLineWords) return;
  const Point3d ends[2] = {{double(GetElementLong(w_, 18)), double(GetElementLong(w_, 20)), 0},
                           {double(GetElementLong(w_, 22)), double(GetElementLong(w_, 24)), 0}};
  if (DrawStyled(ends, 2) == 0) return;
  DrawSegmentBetween(Instance(), ends[0], ends[1]);
}

// Vertices go straight from the element to the device points, without the shared point list,
// unless a user style needs the whole list at once; then Outline does the work.
void ElementDrawing::LineString() {
  constexpr int kCountWord = 18, kFirstVertexWord = 19, kVertexWords = 4;
  if (length_ <= kCountWord) return;
  if (HasUserStyle()) {
    Outline(true);
    return;
  }
  // The vertex count in the element is trusted no further than the words it has: 31 words hold (31
  // - 19) / 4 = 3 vertices, so a count of 10 still draws 3.
  const int held = (length_ - kFirstVertexWord) / kVertexWords;
  const int count = std::min<int>(w_[kCountWord], std::max(held, 0));
  EmptyDevicePoints();
  const int weight = Engine().display.current_weight;
  for (int i = 0; i < count; ++i) {
    const int at = kFirstVertexWord + kVertexWords * i;
    Point3d p{double(GetElementLong(w_, at)), double(GetElementLong(w_, at + 2)), 0};
    if (IsSeparator(p)) {
      // Flushing at a break draws the run so far, and the next vertex starts a new run with no
      // line across the gap.
      FlushDevicePoints(Instance(), weight, e_.style_, params_);
      continue;
    }
    // AddDevicePoint2D takes no point argument; it picks the point up from the current segment's
    // start.
    GetCurrentSegment().Start = p;
    AddDevicePoint2D(&r_);
  }
  FlushDevicePoints(Instance(), weight, e_.style_, params_);
}

// Draws a cross at the node's origin and the node's number beside it, in a view that shows text
// nodes. Both are sized by the node's text height.
void ElementDrawing::TextNode() {
  if (!(view_.Flags1 & view_flag::kTextNodes)) return;
  int strings = 0, node = 0, max_used = 0, max_length = 0, justification = 0, font = 0;
  double spacing = 0, width = 0, height = 0, angles[3] = {};
  Point3d origin;
  RotationMatrix matrix;
  if (DecodeTextNode(dimension_, View(), &strings, &node, &max_used, &max_length, &justification,
                     &font, &spacing, &width, &height, angles, &origin, &matrix) != 0)
    return;
  // Half the height as a whole number for the 2D cross: a height of 25 gives arms of 12. The 3D
  // branch divides as a double and gets 12.5.
  const int half = TruncateTowardZero(height) / 2;
  Point3d ends[4];
  if (ThreeD()) {
    // The cross in the node's own plane, turned by its rotation and moved to its origin.
    const double h = TruncateTowardZero(height) / 2.0;
    const double plane[4][2] = {{h, 0}, {0, h}, {-h, 0}, {0, -h}};
    for (int k = 0; k < 4; ++k) {
      Point3d turned;
      MultiplyMatrixVector(matrix, Point3d{plane[k][0], plane[k][1], 0}, &turned);
      ends[k] = {origin.x + turned.x, origin.y + turned.y, origin.z + turned.z};
    }
    // Ends k and k + 2 are opposite arms, so two segments make the cross.
    for (int k = 0; k < 2; ++k) {
      GetCurrentSegment().Start = ends[k];
      GetCurrentSegment().End = ends[k + 2];
      DrawCurrentSegment3d(Instance());
    }
  } else {
    for (int k = 0; k < 4; ++k) PolarPoint2d(origin, &ends[k], angles[2] + 90.0 * k, half);
    DrawSegmentBetween(Instance(), ends[0], ends[2]);
    DrawSegmentBetween(Instance(), ends[1], ends[3]);
  }
  char number[16];
  const int count = std::snprintf(number, sizeof number, "%d", node);
  TextParams text;
  text.Origin = origin;
  text.Width = TruncateTowardZero(width);
  text.Height = TruncateTowardZero(height);
  // In 3D the rotation is carried by the matrix, and an angle as well would turn the number twice.
  text.Angle = ThreeD() ? 0 : angles[2];
  text.Matrix = matrix;
  text.Font = font > kMaxNodeFont ? 0 : font;
  text.Justification = justification;
  if (ThreeD()) {
    DrawText3D(Instance(), number, count, &text, params_);
  } else {
    DrawText2D(Instance(), number, count, &text, params_);
  }
  InvalidatePenCache();
}

// Draws the area of the shape, not its border as such: with no visible fill and no pattern it
// returns before any stroking. The boundary is collected from all components into one list, so
// that it can be filled or hatched as a whole.
void ElementDrawing::ComplexShape(ElementChain* chain_node) {
  LinkageFillPattern pattern;
  GetPatternAndFillLinkage(w_, &pattern);
  const bool patterned = pattern.pattern_sets > 0;
  ReadFill();
  if (!(view_.Flags1 & view_flag::kAreaFill) && !patterned) return;
  if (!Engine().display.fill_flag && !patterned) return;
  PointList* list = SharedPointList(0);
  if (!list) return;
  list->Clear();
  if (chain_node) {
    // From memory: the chain's components in turn, arcs in the ellipse step.
    for (int i = 1; i < chain_node->Count; ++i) {
      const ElementChain* link = ChainLink(chain_node, i);
      const uint16_t* component = link ? LinkElement(link) : nullptr;
      if (!component) continue;
      if (ThreeD()) {
        StrokeElement3d(Instance(), component, list, 0, kEllipseStep);
      } else {
        StrokeElement2d(Instance(), component, list, 0, kEllipseStep);
      }
    }
    // Resolution is shared state; the default is put back so that nothing set while stroking
    // components carries over to the next element.
    SetStrokeResolution(kDefaultStrokeResolution);
  } else {
    // Without a chain the components are read from the file that holds the element, found by its
    // position there. If that yields no points, nothing is drawn.
    AttachedFileNode* node = Engine().display.NodeBeingDrawn;
    FileBlock* file = node && node->File ? node->File : GetCurrentFileBlock();
    if (!file || StrokeComplexElement(Instance(), file, e_.element_position_, list) <= 0) return;
  }
  Outline(false);
  if (patterned) Pattern();
}

// Replaces a curve of a few pixels by one line. The pen of width 0 and the shared weight are set
// together, so a heavy element does not turn into a blot.
void ElementDrawing::SmallCurve(const Point3d& a, const Point3d& b) {
  SelectElementPen(&r_, params_, 0, e_.style_);
  Engine().display.current_weight = 0;
  DrawSegmentBetween(Instance(), a, b);
}

void ElementDrawing::Ellipse() {
  ElementAttributes a;
  if (DecodeEllipse2d(View(), &a) != 0) return;
  // The shortcut is for the screen alone; other output modes stroke even a tiny ellipse in full.
  if (GetOutputMode() == kOutputScreen && !InSharedCell(Instance())) {
    e_.pixel_size_ = PixelLength(r_, view_, a.PrimaryAxis);
    if (e_.pixel_size_ < kSmallEllipsePixels) {
      Point3d p0, p90;
      // Joins the points at 0 and 90 degrees, so the mark still shows something of both axes.
      EllipsePointForAngle(0, a, 1, &p0);
      EllipsePointForAngle(90, a, 1, &p90);
      SmallCurve(p0, p90);
      return;
    }
  }
  e_.angle_step_ = kEllipseStep;
  ReadFill();
  Outline(true, kEllipseStep);
  Pattern();
}

// Strokes the arc itself with a step fitted to its size in pixels, then lets Outline draw the
// finished list. On a recording view the drawing is bracketed by BeginCurve and EndCurve, so a
// replay can stroke it afresh.
void ElementDrawing::Arc() {
  SetStrokeResolution(kArcStrokeResolution);
  // Cleared before decoding, so an arc that fails to decode leaves no older points in the shared
  // list.
  PointList* list = SharedPointList(0);
  if (!list) return;
  list->Clear();
  ElementAttributes a;
  if (DecodeArc2d(View(), &a) != 0) return;
  if (GetOutputMode() == kOutputScreen && !InSharedCell(Instance())) {
    e_.pixel_size_ = PixelLength(r_, view_, a.PrimaryAxis);
    if (e_.pixel_size_ < kSmallArcPixels) {
      Point3d start, end;
      EllipsePointForAngle(a.StartAngle, a, 1, &start);
      EllipsePointForAngle(a.StartAngle + a.SweepAngle, a, 1, &end);
      SmallCurve(start, end);
      return;
    }
  }
  // Only an arc drawn plainly in the master's own plane can be stroked again by a replay.
  DisplayList* recording = Records(view_) ? view_.Display : nullptr;
  // StrokeRecordedArc refuses to stroke under a shared cell, a reference transform, the secondary
  // mode or non-screen output, so arcs in those states are not recorded as curves. A result of 0
  // means no curve was begun, and EndCurve is then skipped.
  const int32_t curve = recording && !InSharedCell(Instance()) && !r_.ReferenceTransform && !r_.SecondaryMode &&
                                !HasUserStyle() && GetOutputMode() == kOutputScreen
                            ? recording->BeginCurve(CurveOf(a))
                            : 0;
  StrokeArcForDisplay(Instance(), a, list);
  e_.end_angle_ = a.StartAngle + a.SweepAngle;
  Outline(false);
  if (curve) {
    // At least one chord per 2 degrees: a chord lies within 1 - cos(1 degree) of the radius.
    constexpr double kChordSagitta = 1.6e-4;
    // The longer axis gives the largest distance a chord can stand off the curve.
    const double radius = PixelLength(r_, view_, std::max(std::fabs(a.PrimaryAxis), std::fabs(a.SecondaryAxis)));
    // Rounded up to whole pixels: a radius of 5,000 pixels gives 0.8 and so 1, and one of 10,000
    // gives 1.6 and so 2.
    const double reach = std::ceil(radius * kChordSagitta);
    // A NaN fails the first comparison and a huge value the second; both pass 0 instead of going
    // through an integer cast that could not hold them.
    recording->EndCurve(curve, reach >= 0 && reach < 1e9 ? static_cast<int32_t>(reach) : 0);
  }
}

void ElementDrawing::Text() {
  TextFields f;
  if (ReadTextFields(2, View(), &f) != 0) return;
  TextParams text;
  GetLineStyleModifiers(w_, &text.Modifiers);
  text.Width = f.LengthMultiplier * kTextSizeFactor;
  text.Height = f.HeightMultiplier * kTextSizeFactor;
  text.Angle = f.Rotation / kTextAngleUnits;
  text.Origin = {double(f.Origin[0]), double(f.Origin[1]), 0};
  text.Font = f.Font;
  text.Justification = 2;
  // Read as signed, so a count byte of 128 or more turns negative and the text is drawn without
  // marked fields.
  const int8_t fields = static_cast<int8_t>(f.EnterDataFieldCount);
  if ((view_.Flags1 & view_flag::kEnterData) && fields > 0) {
    // The fields are marked in the renderer's own buffer, because the element's words are
    // read-only here.
    std::memcpy(e_.characters_, f.Characters, static_cast<size_t>(f.CharacterCount));
    MarkEnterDataFields(2, View(), e_.characters_, f.CharacterCount);
    DrawText2D(Instance(), e_.characters_, f.CharacterCount, &text, params_);
    return;
  }
  DrawText2D(Instance(), f.Characters, f.CharacterCount, &text, params_);
}

// The picture lives in the renderer, since its rows arrive as later elements, each with a new
// ElementDrawing. A header that is refused leaves no pixels, and AddRasterRow then turns its rows
// away.
void ElementDrawing::RasterHeader() {
  RasterPicture& picture = e_.raster_;
  StartRasterPicture(&picture, w_, length_, view_);
}

// Draws nothing until AddRasterRow reports the picture complete; the whole image then goes out in
// one call.
void ElementDrawing::RasterComponent() {
  RasterPicture& p = e_.raster_;
  if (!AddRasterRow(&p, w_, length_)) return;
  platform::BitmapInfo info;
  info.header.width = p.Width;
  // Run-length rows were written bottom row first, byte rows top row first: the sign of the
  // height puts both the same way up.
  info.header.height = p.Format == 9 ? p.Height : -p.Height;
  info.header.bitCount = 8;
  info.header.clrUsed = 256;
  // A grey ramp: pixel value v shows as grey v, with 0 black and 255 white.
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    info.colors[i] = {v, v, v, 0};
  }
  int dx = 0, dy = 0;
  if (GetOutputMode() & kOutputOffsetBit) dx = r_.PlotOffsetX, dy = r_.PlotOffsetY;
  const int x = p.Left + dx, y = p.Top + dy;
  // The target size comes from the header's design extent and the view scale, so the image is
  // stretched from Width by Height pixels to this rectangle.
  const int width = p.Right - p.Left, height = p.Bottom - p.Top;
  SinkFor(r_, view_).image(
      {&r_, &view_, x, y, width, height, p.Width, p.Height, p.Pixels.data(), &info.header});
  // The picture is gone once shown, so that stray rows after it draw nothing.
  p.Pixels.clear();
  p.Pixels.shrink_to_fit();
}

void ElementDrawing::AddPoint(const Point3d& p) {
  GetCurrentSegment().Start = p;
  if (ThreeD()) {
    AddDevicePoint3D(&r_);
  } else {
    AddDevicePoint2D(&r_);
  }
}

// Draws the shared list in one of three ways: as separate dots, through a user-defined style, or
// as plain runs split at breaks. The points stay in the list afterwards, and Pattern relies on
// that.
void ElementDrawing::Outline(bool stroke, double step) {
  PointList* list = SharedPointList(0);
  if (!list) return;
  if (stroke) {
    list->Clear();
    if (ThreeD()) {
      StrokeElement3d(Instance(), w_, list, 0, step);
    } else {
      StrokeElement2d(Instance(), w_, list, 0, step);
    }
    SetStrokeResolution(kDefaultStrokeResolution);
  }
  const int weight = Engine().display.current_weight;
  // Point strings with the disjoint bit never reach the styled or joined drawing below.
  if (e_.type_ == type::kPointString && (w_[kPropertiesWord] & kDisjointPoints)) {
    const bool recording = Records(view_);
    for (int i = 0; i < list->count(); ++i) {
      // A recording view takes each dot through the device points, emptied before every one so
      // that neighbours are not joined. Otherwise a dot is a segment with equal ends.
      if (recording) {
        EmptyDevicePoints();
        AddPoint((*list)[i]);
      } else if (ThreeD()) {
        GetCurrentSegment().Start = GetCurrentSegment().End = (*list)[i];
        DrawCurrentSegment3d(Instance());
      } else {
        DrawSegmentBetween(Instance(), (*list)[i], (*list)[i]);
      }
    }
    EmptyDevicePoints();
    return;
  }
  if (DrawStyled(list->data(), list->count()) == 0) return;
  EmptyDevicePoints();
  const int count = list->count();
  // Each pass takes either a break or a whole run. For A, B, break, C, D it adds A and B, flushes
  // them at the break, then adds C and D, which the code after the loop flushes.
  for (int i = 0; i < count;) {
    if (IsSeparator((*list)[i])) {
      FlushDevicePoints(Instance(), weight, e_.style_, params_);
      ++i;
      continue;
    }
    int end = i + 1;
    while (end < count && !IsSeparator((*list)[end])) ++end;
    if (ThreeD()) {
      for (; i < end; ++i) AddPoint((*list)[i]);
    } else {
      AddDevicePoints2D(&r_, list->data() + i, end - i);
      i = end;
    }
  }
  // A 2D primitive that came down to one pixel draws nothing, but the list is emptied all the
  // same; the 3D path always flushes, even with one point pending.
  if (ThreeD() || Engine().display.device_points.Count >= 4)
    FlushDevicePoints(Instance(), weight, e_.style_, params_);
  else
    EmptyDevicePoints();
}

// Hatches the boundary left in the shared list, so it must directly follow the Outline call of the
// same element. Each pattern set is one run of the hatch tool with its own spacing and angle.
void ElementDrawing::Pattern() {
  LinkageFillPattern pattern;
  GetPatternAndFillLinkage(w_, &pattern);
  if (pattern.pattern_sets <= 0 || !r_.Settings) return;
  PointList* list = SharedPointList(0);
  if (!list) return;
  // The outline up to its first break: a hatch fills one closed boundary.
  std::vector<Point3d> outline;
  for (int i = 0; i < list->count() && !IsSeparator((*list)[i]); ++i) outline.push_back((*list)[i]);
  if (outline.size() < 3) return;
  double low_x = outline[0].x, high_x = low_x, low_y = outline[0].y, high_y = low_y;
  double low_z = outline[0].z, high_z = low_z;
  for (const Point3d& p : outline) {
    low_x = std::min(low_x, p.x), high_x = std::max(high_x, p.x);
    low_y = std::min(low_y, p.y), high_y = std::max(high_y, p.y);
    low_z = std::min(low_z, p.z), high_z = std::max(high_z, p.z);
  }
  if (!ThreeD() && (high_x == low_x || high_y == low_y)) return;  // no area to hatch
  const double extent = std::hypot(high_x - low_x, high_y - low_y, high_z - low_z);

  // The settings the Hatch Element tool reads are borrowed and put back; the lines are strokes,
  // whatever the element's fill.
  FileSettings& settings = *r_.Settings;
  // The scoped fields put the settings back on every way out, so the user's active hatch values
  // survive an element's pattern.
  const ScopedField<int32_t> spacing_kept(settings.ActiveHatchSpacing);
  const ScopedField<double> angle_kept(settings.ActiveHatchAngle);
  DisplayState& ds = Engine().display;
  const ScopedField<int32_t> fill_kept(ds.fill_flag, 0);
  // A copy, so that the pattern's colour does not leak into the caller's params.
  DisplayParams pen = params_ ? *params_ : DisplayParams{};
  pen.ColorIndex = pattern.colour;
  const int weight = GetWeightPixels(Instance(), pattern.weight);
  const ScopedField<int32_t> weight_kept(ds.current_weight, weight);
  SelectElementPen(&r_, &pen, weight, pattern.style);
  const double sets[2][2] = {{pattern.spacing1, pattern.angle1}, {pattern.spacing2, pattern.angle2}};
  for (int k = 0; k < pattern.pattern_sets && k < 2; ++k) {
    const double spacing = std::trunc(sets[k][0]);
    // A spacing the file gives that would draw more lines than an element can show is left out,
    // as is one of no distance.
    if (!(spacing >= 1) || !std::isfinite(extent) || extent / spacing > kMaxPatternLines) continue;
    // Hatch lines half a turn apart coincide, so the angle is brought into 0 to 180: 270 becomes
    // 90 and -30 becomes 150.
    double angle = std::fmod(sets[k][1], 180.0);
    if (!std::isfinite(angle)) continue;
    if (angle < 0) angle += 180;
    // Clamped before the cast, as a spacing beyond the 32-bit range has no defined conversion.
    settings.ActiveHatchSpacing = static_cast<int32_t>(std::min(spacing, 2147483647.0));
    settings.ActiveHatchAngle = angle;
    // HatchShape gets a writable array, so each set starts from a fresh copy of the outline.
    std::vector<Point3d> points = outline;
    HatchShape(Instance(), points.data(), static_cast<int>(points.size()), kHatchDrawOnly);
  }
  // Puts the element's own pen back in place of the pattern's.
  SelectElementPen(&r_, params_, e_.weight_, e_.style_);
}

// Answers whether the type is one of these, not whether anything was drawn. An element that fails
// to load still returns true; otherwise it would fall through to the plain stroking in Draw2d or
// Draw3d.
bool ElementDrawing::DrawCommonType() {
  AttachedFileNode* node = Engine().display.NodeBeingDrawn;
  switch (e_.type_) {
    case type::kDimension:
      if (DimensionElement* d = e_.dimension_.get()) {
        d->Parse(dimension_ == 3 ? kKindDgn3d : kKindDgn2d, View(), node);
        d->SetDisplayOverride(params_);
        d->Draw();
      }
      return true;
    case type::kSharedCell:
      if (SharedCellElement* s = e_.shared_cell_.get();
          s && s->LoadInstance(node ? node->File : GetCurrentFileBlock(), w_) == 0)
        s->Draw(params_);
      return true;
    case type::kMultiLine:
      // The multi-line reads the element's symbology as the display's current one.
      Engine().display.CurrentElementColor = e_.colour_;
      Engine().display.current_weight = e_.weight_;
      if (MultiLineElement* m = e_.multi_line_.get(); m && m->Load(dimension_, View(), node) == 0)
        m->Stroke(&r_, View(), e_.style_, params_);
      return true;
    case type::kTag:
      if (TagElement* t = e_.tag_.get(); t && t->Parse(dimension_, {w_, length_}, node) == 0)
        t->Draw(params_);
      return true;
    case type::kRasterHeader: RasterHeader(); return true;
    default: return false;
  }
}

// ---- 3D design files ------------------------------------------------------------------------

void ElementDrawing::Line3d() {
  // Eighteen header words and six coordinates of two words each.
  constexpr int kLine3dWords = 30;
  if (length_ < kLine3dWords) return;
  const Point3d ends[2] = {
      {double(GetElementLong(w_, 18)), double(GetElementLong(w_, 20)), double(GetElementLong(w_, 22))},
      {double(GetElementLong(w_, 24)), double(GetElementLong(w_, 26)), double(GetElementLong(w_, 28))}};
  if (DrawStyled(ends, 2) == 0) return;
  CurrentSegment& s = GetCurrentSegment();
  s.Start = ends[0];
  s.End = ends[1];
  DrawCurrentSegment3d(Instance());
}

void ElementDrawing::Text3d() {
  // The quaternion's four two-word values fill words 23 to 30 and the origin's three fill 31 to
  // 36. Word 37 holds the character count in its low byte and the number of enter-data fields in
  // its high byte.
  constexpr int kOriginWord = 31, kQuaternionWord = 23, kCountWord = 37, kFirstCharWord = 38;
  if (length_ <= kCountWord) return;
  TextParams text;
  GetLineStyleModifiers(w_, &text.Modifiers);
  // The width is whole design units; the height is kept as it comes. Sizes are unsigned: a
  // writer's multiplier past 2^31 read signed would draw the text turned half round.
  text.Width = std::trunc(static_cast<uint32_t>(GetElementLong(w_, 19)) * 6.0 / 1000.0);
  text.Height = static_cast<uint32_t>(GetElementLong(w_, 21)) * kTextSizeFactor;
  text.Origin = {double(GetElementLong(w_, kOriginWord)), double(GetElementLong(w_, kOriginWord + 2)),
                 double(GetElementLong(w_, kOriginWord + 4))};
  text.Font = w_[18] & 0xFF;
  text.Justification = 2;
  ElementQuaternionToMatrix(kQuaternionWord, w_, &text.Matrix);
  // The characters stored inside the element only.
  const int stored = (length_ - kFirstCharWord) * 2;
  // The count byte limits the copy below to 255 characters, and the words really held may limit it
  // further.
  const int count = std::min<int>(w_[kCountWord] & 0xFF, std::max(stored, 0));
  const int8_t fields = static_cast<int8_t>(w_[kCountWord] >> 8);
  const char* characters = reinterpret_cast<const char*>(w_ + kFirstCharWord);
  if ((view_.Flags1 & view_flag::kEnterData) && fields > 0) {
    std::memcpy(e_.characters_, characters, static_cast<size_t>(count));
    MarkEnterDataFields(3, View(), e_.characters_, count);
    DrawText3D(Instance(), e_.characters_, count, &text, params_);
    return;
  }
  DrawText3D(Instance(), characters, count, &text, params_);
}

void ElementDrawing::RasterComponent3d() {
  // Only byte rows draw in 3D files; run-length components of format 9 do not.
  if (e_.raster_.Format != 2) return;
  RasterComponent();
}

// Every B-spline component goes, in file order, to the one renderer of the file's settings,
// which is made on the first curve or surface header.
void ElementDrawing::Bspline() {
  FileSettings* settings = r_.Settings;
  if (!settings) return;
  BsplineRendererPtr& renderer = settings->Bsplines;
  if (!renderer) {
    // Poles, knots, weights and boundaries mean nothing before a header, so they are dropped while
    // no renderer exists.
    if (e_.type_ != type::kBsplineCurve && e_.type_ != type::kBsplineSurface) return;
    renderer.reset(new (std::nothrow) BsplineRenderer(Instance()));
    if (!renderer) return;
  }
  // The renderer stays with the file settings between elements, so the instance and the file kind
  // are set anew for every component.
  renderer->Rebind(Instance());
  renderer->SetFileKind(ThreeD() ? kKindDgn3d : kKindDgn2d);
  renderer->LoadComponent(View(), 1);
}

void ElementDrawing::Draw3d(ElementChain* chain_node) {
  constexpr double kArcStep3d = 2.0;
  dimension_ = 3;
  chain_ = chain_node;
  if (DrawCommonType()) return;
  switch (e_.type_) {
    case type::kLine: Line3d(); return;
    case type::kShape:
      ReadFill();
      Outline(true, 0);
      Pattern();
      return;
    case type::kTextNode: TextNode(); return;
    case type::kComplexShape: ComplexShape(chain_node); return;
    case type::kEllipse:
      ReadFill();
      Outline(true, kEllipseStep);
      Pattern();
      return;
    case type::kArc: {
      ElementAttributes a;
      if (DecodeArc3d(View(), &a) != 0) return;
      // The step takes the sign of the sweep, so that a clockwise arc is stroked backwards from
      // its start: a sweep of -90 runs in steps of -2.
      Outline(true, a.SweepAngle < 0 ? -kArcStep3d : kArcStep3d);
      return;
    }
    case type::kText: Text3d(); return;
    case type::kSurfaceHeader: case type::kSolidHeader:
      return;  // their components draw
    case type::kCone:
      if (ConeStroker* cone = e_.Cones(); cone && cone->Load(View(), params_) == 0) cone->Draw();
      return;
    case type::kBsplinePole: case type::kBsplineSurface: case type::kBsplineBoundary:
    case type::kBsplineKnot: case type::kBsplineCurve: case type::kBsplineWeight:
      Bspline();
      return;
    case type::kRasterComponent: RasterComponent3d(); return;
    // Line strings and other types not named here are stroked at the default step.
    default: Outline(true, 0); return;
  }
}

// Counts on DrawElement having resolved the type, symbology and pen first; it does none of that
// itself.
void ElementRenderer::DrawElement3D(ElementView element, DisplayParams* params,
                                    ElementChain* chain_node) {
  InstanceRecord* r = Record();
  ViewRecord* view = r ? CurrentView(r) : nullptr;
  if (!view || !element) return;
  ElementDrawing(*this, *r, *view, element, params).Draw3d(chain_node);
}

void ElementDrawing::Draw2d(ElementChain* chain_node) {
  dimension_ = 2;
  chain_ = chain_node;
  if (DrawCommonType()) return;
  switch (e_.type_) {
    case type::kLine: Line(); return;
    case type::kLineString: LineString(); return;
    case type::kShape:
      ReadFill();
      Outline(true);
      Pattern();
      return;
    case type::kTextNode: TextNode(); return;
    case type::kComplexShape: ComplexShape(chain_node); return;
    case type::kEllipse: Ellipse(); return;
    case type::kArc: Arc(); return;
    case type::kText: Text(); return;
    case type::kBsplinePole: case type::kBsplineSurface: case type::kBsplineBoundary:
    case type::kBsplineKnot: case type::kBsplineCurve: case type::kBsplineWeight:
      Bspline();
      return;
    case type::kRasterComponent: RasterComponent(); return;
    default: Outline(true); return;
  }
}

// Measures the raw words and passes them on. The end word is given a length of 1 so that no size
// is looked up for it.
void ElementRenderer::DrawElement(const uint16_t* words, DisplayParams* params, int file_kind,
                                  ElementChain* chain_node) {
  // The end word has no count to read.
  const ElementView element =
      words && words[0] == kEndWord ? ElementView{words, 1} : ViewOfWords(words);
  DrawElement(element, params, file_kind, chain_node);
}

// The order matters: the view state and symbology must be in place before the pen is selected, and
// the pen before any drawing. Drawing files leave early for their own path, before a current view
// is asked for.
void ElementRenderer::DrawElement(ElementView element, DisplayParams* params, int file_kind,
                                  ElementChain* chain_node) {
  angle_step_ = 0;
  InstanceRecord* r = Record();
  const uint16_t* words = element.words;
  if (!r || !words || !params || r->UpdatesDisabled) return;
  if (words[0] == kEndWord) return;
  const int length = element.Decodable();
  if (file_kind == kKindDwg) {
    DrawElementInDrawing(instance_, words, length, params);
    return;
  }
  ViewRecord* view = CurrentView(r);
  // Only the design-file forms are drawn here; an element too short for its header has no
  // symbology to draw with.
  if (!view || !IsDgnKind(file_kind) || length < kHeaderWords) return;
  DisplayState& ds = Engine().display;
  // Published for the drawing steps that follow, with a null rotation when the view is a standard
  // one of kind 0.
  ds.view_rotated = view->StandardViewKind != 0 ? 1 : 0;
  ds.ViewRotationInUse = view->StandardViewKind != 0 ? &view->Rotation : nullptr;

  // The type is the low seven bits of the first word's high byte: 0x8305 gives 3, the top bit
  // being dropped.
  type_ = (words[0] >> 8) & 0x7F;
  if (type_ == type::kCellHeader || type_ == type::kChainHeader) return;
  // Cleared for every element, so that a fill left by the one before cannot colour this one.
  ds.fill_flag = 0;
  ds.fill_color = -1;
  ElementSymbology s = ResolveElementSymbology(words, params, view->Flags1, r->Settings);
  symbology_ = s.Word;
  level_ = s.Level;
  colour_ = s.Colour;
  style_ = s.Style;
  const int mode = GetOutputMode();
  // Two forms of the weight are kept: the element's own number, which user styles take, and the
  // width in pixels, which pens and flushes use.
  element_weight_ = s.Weight;
  weight_ = GetWeightPixels(instance_, s.Weight);
  ds.current_weight = weight_;
  // A plot file has no pen to select; thickness and style go to the plot output instead.
  if (mode == kOutputPlotFile) {
    SetPlotLineThickness(weight_);
    SetPlotLineStyle(style_);
  }
  // Tested before the pen is made, so a hidden element costs no pen.
  if (IsHiddenByClass(words[kPropertiesWord], view->Flags1)) return;
  if (mode != kOutputPlotFile) SelectElementPen(r, params, weight_, style_);
  if (file_kind == kKindDgn3d) {
    DrawElement3D(element, params, chain_node);
    return;
  }
  ElementDrawing(*this, *r, *view, element, params).Draw2d(chain_node);
}

// ---- Arcs ------------------------------------------------------------------------------------

int ComputeArcSegmentCount(int instance, const ElementAttributes& arc, double* step) {
  const double start = arc.StartAngle, sweep = arc.SweepAngle;
  Point3d p[3];
  EllipsePointForAngle(start, arc, 1, &p[0]);
  EllipsePointForAngle(start + sweep / 2, arc, 1, &p[1]);
  EllipsePointForAngle(start + sweep, arc, 1, &p[2]);
  double px[3][2] = {};
  for (int i = 0; i < 3; ++i) ProjectDesignPoint(instance, p[i], px[i], 0, 0);
  const double mx = (px[0][0] + px[2][0]) / 2, my = (px[0][1] + px[2][1]) / 2;
  // Pixels from the file can be anything a double holds: counted in doubles, clamped once.
  double bulge = std::hypot(px[1][0] - mx, px[1][1] - my);
  if (std::fabs(sweep) > 180) bulge *= 2;
  int n = TruncateTowardZero(bulge);
  InstanceRecord* r = GetInstanceRecord(instance);
  const ViewRecord* view = r ? CurrentView(r) : nullptr;
  const int pixel_width = view ? view->PixelWidth : kMaxArcSegments;
  if (n > pixel_width) n = pixel_width;
  // A count still above 1024 is raised to the view's full pixel width before the overall maximum
  // applies: 1100 in a view 1600 wide becomes 1600.
  if (n > 1024) n = pixel_width;
  if (n > kMaxArcSegments) n = kMaxArcSegments;
  // An arc too flat or small to show a bulge still gets four segments.
  if (n <= 0) n = 4;
  // Keeps chords to about 2 degrees: a 90 degree sweep with a count of 10 is raised to 45. The
  // maximum still wins, so a caller's array bound holds.
  const int half_sweep = TruncateTowardZero(std::fabs(sweep) / 2);
  if (half_sweep > n) n = std::min(half_sweep, kMaxArcSegments);
  *step = sweep / n;
  return n;
}

void StrokeArcForDisplay(int instance, const ElementAttributes& arc, PointList* points) {
  double step = 0;
  const int n = ComputeArcSegmentCount(instance, arc, &step);
  // Exact points are asked for off the screen and for steps finer than 2 degrees: 1.8 qualifies, 2
  // does not.
  const int exact = GetOutputMode() != kOutputScreen || std::fabs(step) < 2.0 ? 1 : 0;
  Point3d p;
  EllipsePointForAngle(arc.StartAngle, arc, 1, &p);
  points->AppendPoint(p);
  AppendEllipsePointsForAngles(arc, arc.StartAngle, step, 1, n, exact, points);
  // The end is computed from the whole sweep, so rounding in the step cannot leave the arc short
  // of it.
  EllipsePointForAngle(arc.StartAngle + arc.SweepAngle, arc, 1, &p);
  points->AppendPoint(p);
}

// Rebuilds a recorded arc at the present scale and leaves its points pending in the device list;
// drawing them is left to the caller. It returns false, adding nothing, when a fresh stroke would
// differ from the recorded one or when points are already pending, since the arc would be joined
// to them.
bool StrokeRecordedArc(int instance, const CurveGeometry& c, PointList* scratch) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* view = r ? CurrentView(r) : nullptr;
  DevicePointList& points = Engine().display.device_points;
  if (!view || InSharedCell(instance) || r->ReferenceTransform || r->SecondaryMode || points.Count != 0 ||
      r->ActiveKind == kKindDgn3d || GetOutputMode() != kOutputScreen)
    return false;
  ElementAttributes a{};
  a.Origin = {c.origin_x, c.origin_y, 0};
  a.PrimaryAxis = c.primary;
  a.SecondaryAxis = c.secondary;
  a.Rotation = c.rotation;
  a.StartAngle = c.start;
  a.SweepAngle = c.sweep;
  a.ExactTrigonometry = c.exact;
  // A fresh draw at this scale would draw it as one segment in a pen of its own.
  if (PixelLength(*r, *view, a.PrimaryAxis) < kSmallArcPixels) return false;
  // The same flag DrawElement sets before a fresh draw, so the points are projected alike; the old
  // value returns on exit.
  const ScopedField<int32_t> rotated(Engine().display.view_rotated, view->StandardViewKind != 0 ? 1 : 0);
  scratch->Clear();
  StrokeArcForDisplay(instance, a, scratch);
  AddDevicePoints2D(r, scratch->data(), scratch->count());
  return true;
}

// ---- Rasters ---------------------------------------------------------------------------------

namespace {
constexpr int kRasterHeaderWords = 38;  // through the origin at words 34-37
constexpr int kRasterHeaderBytes = 96;
constexpr int kRasterRowWords = 23;     // x, row and count at words 20-22, data from word 23
constexpr int kRunLengthFormat = 9, kBytePixelFormat = 2;
}  // namespace

// Resets the picture before any check, so a refused header leaves it without pixels instead of
// with the previous raster's. The origin is the top left corner: the picture runs right by Width
// and down by Height, each times the scale.
bool StartRasterPicture(RasterPicture* p, const uint16_t* e, int length, const ViewRecord& view) {
  *p = RasterPicture{};
  if (length < kRasterHeaderWords) return false;
  const int bytes = std::min(kRasterHeaderBytes, length * 2);
  p->Header.assign(reinterpret_cast<const uint8_t*>(e), reinterpret_cast<const uint8_t*>(e) + bytes);
  const double scale = GetElementDouble(e, 30);
  const double origin_x = GetElementLong(e, 34), origin_y = GetElementLong(e, 36);
  // Bits 3 to 7 of word 20: 0x10 gives format 2 and 0x48 gives format 9.
  p->Format = (e[20] >> 3) & 0x1F;
  p->Width = e[22];
  p->Height = e[23];
  // Multiplied in 64 bits, as two 16-bit sizes can exceed a signed 32-bit product.
  if (p->Width <= 0 || p->Height <= 0 || int64_t{p->Width} * p->Height > kMaxRasterPixels)
    return false;
  // Bitmap rows are padded to four bytes: a width of 101 takes 104.
  p->Stride = (p->Width + 3) & ~3;
  // Starts white, so pixels that no row covers show as white.
  p->Pixels.assign(static_cast<size_t>(p->Stride) * static_cast<size_t>(p->Height), 0xFF);
  // Whole design units, as the file's scale may be any double: truncated without an integer cast.
  const double x_low = origin_x, x_high = origin_x + std::trunc(p->Width * scale);
  const double y_low = origin_y - std::trunc(p->Height * scale), y_high = origin_y;
  const double wx = view.WindowArea[0], wy = view.WindowArea[1];
  p->Left = TruncateTowardZero((x_low - wx) * view.XScale);
  p->Right = TruncateTowardZero((x_high - wx) * view.XScale);
  // Design y grows upwards and pixel y downwards, so it is taken from the view's height: 100 units
  // above the window's lower edge at a scale of 0.5 in a view 600 high is pixel 550.
  p->Bottom = TruncateTowardZero(view.PixelHeight - (y_low - wy) * view.YScale);
  p->Top = TruncateTowardZero(view.PixelHeight - (y_high - wy) * view.YScale);
  return true;
}

// Returns true for the row that completes the picture; false covers both a refused row and one
// that leaves rows outstanding.
bool AddRasterRow(RasterPicture* p, const uint16_t* e, int length) {
  if (p->Pixels.empty() || length < kRasterRowWords) return false;
  const int x = e[20], row = e[21], count = e[22];
  // Rows and columns come from the file: a row outside the picture is dropped, and a row is
  // never written past its own end.
  if (row >= p->Height || x >= p->Width) return false;
  const int room = p->Width - x;
  if (p->Format == kRunLengthFormat) {
    // Row 0 goes to the last line of the buffer, matching the positive bitmap height
    // RasterComponent gives this format.
    uint8_t* line = p->Pixels.data() + static_cast<size_t>(p->Height - row - 1) * p->Stride + x;
    const int runs = length - kRasterRowWords;
    int position = 0;
    // Runs alternate, starting with white: lengths 5, 3, 4 with a count of 10 give columns 0-4
    // white, 5-7 black and 8-9 white, the last run being cut at the count.
    for (int k = 0; k < runs && position < count && position < room; ++k) {
      const uint8_t value = k % 2 ? 0 : 0xFF;
      const int end = std::min({position + int{e[kRasterRowWords + k]}, count, room});
      std::memset(line + position, value, static_cast<size_t>(std::max(end - position, 0)));
      position = std::max(position, end);
    }
    ++p->RowsDone;
  } else if (p->Format == kBytePixelFormat) {
    uint8_t* line = p->Pixels.data() + static_cast<size_t>(row) * p->Stride + x;
    const int held = (length - kRasterRowWords) * 2;
    const int n = std::min({count, held, room});
    for (int i = 0; i < n; ++i) {
      // Stored values are one above the grey they stand for: 1 is black, 255 gives 254, and 0
      // wraps round to 255, white.
      const int value = ElementByte(e + kRasterRowWords, i) - 1;
      line[i] = static_cast<uint8_t>(value < 0 ? 255 : value);
    }
    // A byte row may arrive in pieces, so it counts as done when a piece ends at the right edge.
    // For a width of 1000, a piece of 600 from column 0 does not count, and one of 400 from column
    // 600 does.
    if (x + count == p->Width) ++p->RowsDone;
  } else {
    return false;
  }
  return p->RowsDone == p->Height;
}

}  // namespace krt
