// The current element on screen (drawn, erased, highlighted, blinked, in a host's context,
// zoomed to, with handles), in the animation list, and moved about its file (deleted, dropped,
// copied, moved, rotated, scaled).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/core/scoped_field.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/display_state.h"
#include "engine/display/element_display.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/elements/chain_transforms.h"
#include "engine/elements/current_element.h"
#include "engine/elements/current_element_changes.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/selection_set.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/format_documents.h"
#include "engine/elements/element_header.h"
#include "engine/elements/element_transforms.h"
#include "engine/elements/elements_state.h"
#include "engine/elements/line_builders.h"
#include "engine/formats/v8_file.h"
#include "engine/geometry/plane_points.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/undo_journal.h"

namespace krt {
namespace {

// Below this sum of channel differences a highlight would not stand out from the element.
constexpr int kHighlightContrast = 70;
// Half the side of a handle, so the square is 6 pixels across.
constexpr double kHandlePixels = 3;
// Design units added on each side of a range without extent.
constexpr double kFlatRangeWidening = 10;

// Gives null for a missing record, an index outside the view table or an empty slot, so callers
// need one test.
ViewRecord* CurrentView(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

DisplayParams WithFlags(uint32_t flags) {
  DisplayParams d;
  d.Flags = flags;
  return d;
}

// Counts bytes from the low end: for 0x00102030, channel 0 is 0x30 and channel 2 is 0x10.
uint8_t Channel(uint32_t rgb, int n) { return static_cast<uint8_t>(rgb >> (8 * n)); }

// Saves the file's pending move values, sets them for one transform and puts them back.
class PendingMoveValues {
 public:
  // Without file settings the pointer stays null, and both the setting and the putting back are
  // skipped.
  PendingMoveValues(int instance, double sx, double sy, double sz, double angle) {
    InstanceRecord* r = GetInstanceRecord(instance);
    s_ = r ? r->Settings : nullptr;
    if (!s_) return;
    saved_[0] = s_->ActiveXScale, saved_[1] = s_->ActiveYScale, saved_[2] = s_->ActiveZScale;
    saved_[3] = s_->ActiveAngle;
    s_->ActiveXScale = sx, s_->ActiveYScale = sy, s_->ActiveZScale = sz, s_->ActiveAngle = angle;
  }
  ~PendingMoveValues() {
    if (!s_) return;
    s_->ActiveXScale = saved_[0], s_->ActiveYScale = saved_[1], s_->ActiveZScale = saved_[2];
    s_->ActiveAngle = saved_[3];
  }
  // A copy would put the saved values back a second time, perhaps after someone else had changed
  // them.
  PendingMoveValues(const PendingMoveValues&) = delete;
  PendingMoveValues& operator=(const PendingMoveValues&) = delete;

 private:
  FileSettings* s_ = nullptr;
  double saved_[4] = {};
};

// Clearing comes before setting, so a bit named in both masks ends up set.
void SetOperationBits(ElementChain* chain, uint16_t set, uint16_t clear) {
  chain->Flags = static_cast<uint16_t>((chain->Flags & ~clear) | set);
}

// The move is the difference of the points: from (10,5) to (30,5) gives 20 in x and 0 in y.
Transform OffsetTransform(const Point3d& base, const Point3d& destination) {
  Transform t;
  BuildScaleRotateTransform(1, 1, 1, 0, &t);
  t.matrix[3][0] = destination.x - base.x;
  t.matrix[3][1] = destination.y - base.y;
  t.matrix[3][2] = destination.z - base.z;
  return t;
}

}  // namespace

// ---- Drawing --------------------------------------------------------------------------------

namespace {

// The element to draw: the in-memory chain, or the element read into the object's own link.
ElementChain* DrawnChain(CurrentElement* c, ElementChain* own) {
  // An in-memory chain is lent as it is, without a copy, so the drawing shows its present state.
  // Null means there was nothing to read.
  if (c->InMemoryChain()) return c->InMemoryChain();
  if (c->CopyToNode(own) < 0 || own->Count < 1) return nullptr;
  own->Node = c->GetFileHandle();
  return own;
}

// Validity, the views of the file, then one drawing of the element.
template <typename Draw>
int DrawBound(CurrentElement* c, ElementChain* own, Draw draw) {
  if (c->CheckValid() != 0) return kNoValidCurrentElement;
  CollectFileViews(c->instance());
  // An element that cannot be read is passed over without an error, and the result is still 0.
  if (ElementChain* chain = DrawnChain(c, own)) draw(chain);
  return 0;
}

}  // namespace

// Draws through the object's own link and not the shared working chain, so an edit under way there
// keeps its contents.
int CurrentElement::Draw() { return DrawBound(this, &own_link_, DrawElementNormal); }

int CurrentElement::Erase() { return DrawBound(this, &own_link_, EraseElementInViews); }

int CurrentElement::DrawIgnoringLevelSymbology() {
  return DrawBound(this, &own_link_, DrawElementIgnoringLevelSymbology);
}

int CurrentElement::DrawInHeldDCs() {
  DisplayParams d = WithFlags(display_flag::kOwnColor);
  // The lambda carries the display params, which the plain drawing calls have no place for. They
  // live until DrawBound has returned.
  return DrawBound(this, &own_link_, [&](ElementChain* chain) { DrawElementInHeldDCs(chain, &d); });
}

// Draws what the working chain holds at this moment, so it must run before another reading
// replaces it. An empty chain is skipped.
void RedrawScratchNode() {
  ElementChain* chain = ScratchChain(scratch_chain::kWorking);
  if (!chain || chain->Count < 1) return;
  EraseElementInViews(chain);
  DisplayParams d;
  d.ColorIndex = 255;
  DrawElementInViews(chain, &d);
}

// ---- Highlighting ---------------------------------------------------------------------------

void CurrentElement::BeginReferenceTransform() {
  InstanceRecord* r = GetInstanceRecord(instance_);
  // An element of the master file has no reference on its node, and the record is then left
  // unchanged.
  if (r && node_ && node_->Reference) r->ReferenceTransform = node_->Reference;
}

void CurrentElement::EndReferenceTransform() {
  // Sets null and does not bring back an earlier transform, so begin and end pairs must not be
  // nested.
  if (InstanceRecord* r = GetInstanceRecord(instance_)) r->ReferenceTransform = nullptr;
}

// Shows the element in a given colour, or in the engine's highlight colour when rgb is -1, and
// remembers the state. V8 and drawing elements branch off early to their own documents; the others
// are read into the highlight chain and drawn over themselves.
int CurrentElement::Highlight(int32_t rgb, int state) {
  InvalidatePenCache();
  DisplayParams d = WithFlags(display_flag::kUseRgb);
  d.Rgb = static_cast<uint32_t>(rgb);
  if (rgb == -1) d = WithFlags(display_flag::kHighlight);
  if (file_kind_ == kKindV8_2d || file_kind_ == kKindV8_3d) {
    // A V8 element is not highlighted: the file draws nothing for it, in the plug-in as well.
    highlight_state_ = state;
    return node_ && node_->V8 && !CurrentEngineHost().runs_in_plugin ? node_->V8->Highlight() : 0;
  }
  if (file_kind_ == kKindDwg) {
    highlight_state_ = state;
    // The drawing adjusts the colour against the entity's own.
    DisplayParams h = WithFlags(display_flag::kUseRgb);
    h.Rgb = rgb == -1 ? Engine().display.highlight_color : static_cast<uint32_t>(rgb);
    return HighlightDwgEntity(node_ ? node_->Dwg : nullptr, &h, state);
  }
  if (position_ < 0 || !file_) return kNoInstance;
  InstanceRecord* r = GetInstanceRecord(instance_);
  if (!r) return kNoInstance;
  BeginReferenceTransform();
  highlight_state_ = state;
  // Highlighting has a chain of its own, so it can happen while an edit holds the working chain.
  ElementChain* chain = ScratchChain(scratch_chain::kHighlight);
  CopyToNode(chain);
  chain->Node = node_;
  // Without a colour table or a first link there is nothing to compare with, and the colour asked
  // for is used as it is.
  if (r->Settings && chain->Count > 0) {
    int colour = 0, weight = 0, style = 0;
    DecodeSymbology(LinkElement(chain)[element_word::kSymbology], &colour, &weight, &style);
    const auto& entry = r->Settings->ColorTables[kDrawingColors][static_cast<size_t>(colour & 0xFF)];
    uint32_t wanted = rgb == -1 ? Engine().display.highlight_color : static_cast<uint32_t>(rgb);
    int difference = 0;
    // Sums the three channel distances. An element at (250,10,0) and a highlight of (255,0,0)
    // differ by 5 + 10 + 0 = 15, below the limit of 70, so another colour is chosen.
    for (int n = 0; n < 3; ++n) difference += std::abs(entry[static_cast<size_t>(n)] - Channel(wanted, n));
    if (difference < kHighlightContrast) {
      uint32_t bg = r->BackgroundColor;
      d = WithFlags(display_flag::kUseRgb);
      // Halfway between the element's colour and the background: (250,10,0) on black gives
      // (125,5,0).
      d.Rgb = platform::RgbColor(static_cast<uint8_t>((entry[0] + Channel(bg, 0)) / 2),
                                 static_cast<uint8_t>((entry[1] + Channel(bg, 1)) / 2),
                                 static_cast<uint8_t>((entry[2] + Channel(bg, 2)) / 2));
    }
  }
  DrawElementInViews(chain, &d);
  EndReferenceTransform();
  InvalidatePenCache();
  return 0;
}

// Draws the element again in its own colour over the highlight. With nothing bound it returns 0,
// so it can be called without checking first.
int CurrentElement::UnHighlight() {
  if (file_kind_ == kKindV8_2d || file_kind_ == kKindV8_3d) {
    highlight_state_ = 0;
    return 0;
  }
  if (file_kind_ == kKindDwg) {
    highlight_state_ = 0;
    DisplayParams own = WithFlags(display_flag::kOwnColor);
    return HighlightDwgEntity(node_ ? node_->Dwg : nullptr, &own, 0);
  }
  if (position_ < 0 || !file_) return 0;
  BeginReferenceTransform();
  highlight_state_ = 0;
  ElementChain* chain = ScratchChain(scratch_chain::kHighlight);
  CopyToNode(chain);
  chain->Node = node_;
  DisplayParams d = WithFlags(display_flag::kOwnColor);
  DrawElementInViews(chain, &d);
  EndReferenceTransform();
  return 0;
}

// Points the object at another element and leaves it there. The file kind, node and decoded
// attributes are not updated, so they must already suit that file.
int CurrentElement::HighlightAt(FileBlock* file, int32_t position) {
  file_ = file;
  position_ = position;
  return Highlight(-1, 1);
}

// Takes file and position the same way as HighlightAt, so the two can be paired for one element
// without decoding it.
int CurrentElement::UnHighlightAt(FileBlock* file, int32_t position) {
  file_ = file;
  position_ = position;
  return UnHighlight();
}

// Each call flips between shown and normal. The counter belongs to the engine, not to the element,
// so blinking two elements by turns would highlight one and restore the other.
int CurrentElement::BlinkStep() {
  int32_t& counter = Engine().elements.BlinkCounter;
  if (counter == 0) {
    counter = 1;
    return Highlight(-1, 2);
  }
  counter = 0;
  return UnHighlight();
}

// Calls for one element should alternate without others in between, since BlinkStep decides by the
// shared counter.
int CurrentElement::BlinkAt(FileBlock* file, int32_t position) {
  file_ = file;
  position_ = position;
  return BlinkStep();
}

// ---- Shown elsewhere ------------------------------------------------------------------------

int CurrentElement::DisplayInDC(platform::DcHandle dc, const platform::Rect& rect, double zoom) {
  // Draws the element into a host's context by borrowing the current view: its state is saved, its
  // context and size are replaced, the element is fitted and drawn, and everything is put back.
  // There must be a current view, or nothing is drawn.
  if (CheckValid() != 0) return kNoValidCurrentElement;
  CollectFileViews(instance_);
  ElementChain* chain = chain_;
  if (!chain) {
    if (int rc = ReadScratch(position_, &chain); rc != 0) return rc;
  }
  InstanceRecord* r = GetInstanceRecord(instance_);
  ViewRecord* view = CurrentView(r);
  if (!view) return kNoValidCurrentElement;
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  // Only what this drawing changes is borrowed: the view's context and its geometry.
  int drawn = 0;
  // Paired with RestoreState below. No path returns between the two, and code added here must keep
  // to that or the view stays altered.
  view->SaveState(1);
  // The view's pen belongs with its old context, so it is released before the context is
  // exchanged, and again before the host's context is given up.
  ReleasePenOfView(view);
  {
    // These fields come back when the inner block ends, before the saved state is restored.
    ScopedField<platform::DcHandle> context(view->Dc, dc);
    ScopedField<platform::DcHandle> back(view->BackBufferContext, platform::DcHandle{});
    ScopedField<int32_t> fixed(view->FixedContext, 1);
    ScopedField<int32_t> list_mode(view->DisplayListMode, display_list_mode::kNone);
    ScopedField<int32_t> list_state(view->DisplayListState, 0);
    // A background equal to the no-fill colour leaves the host's own background showing.
    if (static_cast<int32_t>(r->BackgroundColor) != r->NoFillColor) {
      platform::BrushHandle brush = platform::CreateSolidBrush(r->BackgroundColor);
      // The fill stays 2 pixels inside the edge: a 100 by 60 area is filled from (2,2) to (98,58).
      platform::FillRect(dc, {2, 2, w - 2, h - 2}, brush);
      platform::DeleteObject(brush);
    }
    platform::SetWindowOrg(dc, 0, 0);
    // The drawing area starts at 0 whatever the rectangle's position, as only its width and height
    // are used.
    view->PixelRect[0] = 0, view->PixelRect[1] = 0, view->PixelRect[2] = w, view->PixelRect[3] = h;
    view->PixelWidth = w, view->PixelHeight = h;
    if (file_kind_ == kKindDwg) {
      // A drawing's entity carries no design range and is drawn by its document, which fits
      // it on a view of its own.
      if (DrawDwgNodeInDC(node_ ? node_->Dwg : nullptr, chain, w, h, zoom) != 0) drawn = kNoValidCurrentElement;
    } else {
      double range[6];
      // The range comes from the first link, which for a complex element is its header.
      DecodeRangeBlock(range, LinkElement(chain));
      view->Rotation = RotationMatrix{};
      const Point3d corners[2] = {{range[0], range[1], range[2]}, {range[3], range[4], range[5]}};
      ShowRangeInView(instance_, corners, 0);
      // The zoom goes about the middle of the window area, so it must follow the fitting that sets
      // this area.
      ZoomAboutPoint(instance_, (view->WindowArea[0] + view->WindowArea[3]) / 2,
                     (view->WindowArea[1] + view->WindowArea[4]) / 2, 0, zoom);
      DisplayParams d = WithFlags(display_flag::kOwnColor);
      DrawElementInCurrentView(instance_, chain, &d);
    }
    ReleasePenOfView(view);
  }
  // Runs after the inner block, so the saved view state has the last word over the fields borrowed
  // there.
  view->RestoreState(1);
  // The origins are set to 0 so that the host finds its context without offsets left by the
  // drawing.
  platform::SetWindowOrg(dc, 0, 0);
  platform::SetViewportOrg(dc, 0, 0);
  return drawn;
}

// Fits the current view to the element's range, zooms about its centre and repaints at once.
int CurrentElement::WindowArea(double zoom) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  double range[6];
  if (GetRange(range) != 0) return kNoValidCurrentElement;
  InstanceRecord* r = GetInstanceRecord(instance_);
  if (r->MasterKind == kKindDgn3d) {
    // Used here to learn whether the element comes from a reference. If it does, its range is
    // turned into master coordinates, since the view shows the master file.
    BeginReferenceTransform();
    if (r->ReferenceTransform) {
      double master[6];
      TransformRangeToMaster(r->ReferenceTransform, range, master);
      std::copy(master, master + 6, range);
    }
    EndReferenceTransform();
  }
  // The middle is cut to a whole unit towards 0: 10 and 15 give 12. It is taken before the
  // widening, which is even on both sides and would not move it.
  Point3d centre{std::trunc((range[0] + range[3]) / 2), std::trunc((range[1] + range[4]) / 2), 0};
  // A horizontal line has no height, and a window of no height cannot be fitted. At y 50 the range
  // becomes 40 to 60.
  for (int axis = 0; axis < 2; ++axis) {
    if (range[axis + 3] - range[axis] != 0) continue;
    range[axis] -= kFlatRangeWidening;
    range[axis + 3] += kFlatRangeWidening;
  }
  const Point3d corners[2] = {{range[0], range[1], range[2]}, {range[3], range[4], range[5]}};
  ShowRangeInView(instance_, corners, 0);
  // In a 2D master the centre is brought into the view's rotation before the zoom uses it.
  if (r->MasterKind == kKindDgn2d) ApplyViewRotation(r, &centre);
  if (r->MasterKind != kKindDwg) ZoomAboutPoint(instance_, centre.x, centre.y, 0, zoom);
  RequestViewUpdate(instance_, kUpdateFullRedraw);
  if (ViewRecord* view = CurrentView(r); view && view->Window) {
    // The invalidation marks the window and the update paints it before the method returns.
    platform::InvalidateRect(view->Window, nullptr, true);
    platform::UpdateWindow(view->Window);
  }
  return 0;
}

// Picks the places for handles from the element's stroked points according to its type. Draw 1
// shows them, and any other value paints them in the background colour.
int CurrentElement::DrawSelectionHandles(int draw) {
  PointList* list = SharedPointList(1);
  int type = 0, count = 0;
  if (int rc = GetPoints(1, &type, list, &count, -4); rc != 0) return rc;
  const int n = list->count();
  if (n == 0) return kNoPoints;
  // The index is held between 0 and the last point, so no choice below can reach outside the list.
  auto at = [&](int i) { DrawSelectionHandle((*list)[std::clamp(i, 0, n - 1)], draw); };
  switch (GetMappedType()) {
    // A cell gets one handle at its origin, not at the points of its components.
    case element_type::kCellHeader:
      DrawSelectionHandle(attributes_.Origin, draw);
      break;
    case element_type::kLine:
      at(0);
      at(n - 1);
      break;
    case element_type::kLineString:
    case element_type::kShape:
    case element_type::kChainHeader:
    case element_type::kComplexShape:
    case element_type::kTextNode:
      for (int i = 0; i < n; ++i) at(i);
      break;
    case element_type::kCurve: {
      // Resolution 0 gives the curve's stored points.
      int resolution = Engine().geometry.stroke_resolution;
      // The scoped field puts the resolution back even when the reading fails and the case is left
      // early; on success it is put back before the handles are drawn.
      ScopedField<int> keep(Engine().geometry.stroke_resolution, 0);
      if (GetPoints(0, &type, list, &count, 0) != 0) break;
      Engine().geometry.stroke_resolution = resolution;
      for (int i = 0; i < list->count(); ++i) DrawSelectionHandle((*list)[i], draw);
      break;
    }
    case element_type::kEllipse:
      // Four points a quarter of the list apart: with 40 points, indexes 0, 10, 20 and 30.
      for (double f : {0.0, 0.25, 0.5, 0.75}) at(static_cast<int>(n * f));
      break;
    case element_type::kArc:
      // Both ends and the middle of the arc: with 9 points, indexes 0, 8 and 4.
      at(0);
      at(n - 1);
      at(n / 2);
      break;
    case element_type::kText: {
      for (int i = 0; i < n; ++i) at(i);
      // The four sides below need four corners; with fewer points the corner handles are all there
      // is.
      if (n < 4) break;
      const Point3d c[4] = {(*list)[0], (*list)[1], (*list)[2], (*list)[3]};
      auto mid = [](const Point3d& a, const Point3d& b) {
        return Point3d{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
      };
      // Adds the middle of each side, so a plain text box carries 8 handles.
      for (const Point3d& p : {mid(c[0], c[1]), mid(c[2], c[3]), mid(c[3], c[0]), mid(c[1], c[2])})
        DrawSelectionHandle(p, draw);
      break;
    }
    default:
      break;
  }
  return 0;
}

void CurrentElement::DrawSelectionHandle(const Point3d& point, int draw) {
  InstanceRecord* r = GetInstanceRecord(instance_);
  ViewRecord* view = CurrentView(r);
  // The scale is divided by next, so a view without one gets no handle.
  if (!view || view->XScale == 0) return;
  // Turns pixels into design units so that a handle looks the same size at any zoom: at 0.5 pixels
  // to the unit, half a side is 6 units.
  const double h = kHandlePixels / view->XScale;
  ElementChain block;
  // The square is built in a local chain, so drawing handles disturbs neither scratch chain.
  SetChainFileKind(block, file_kind_ == kKindDgn3d ? kKindDgn3d : kKindDgn2d);
  const Point3d p0{point.x - h, point.y - h, 0}, p1{point.x + h, point.y + h, 0};
  if (CreateBlockElement(instance_, p0, p1, &block) < 0 || block.Count < 1) return;
  // Weight and style 0 whatever the active settings are.
  uint16_t* e = LinkElement(&block);
  int colour = 0, weight = 0, style = 0;
  DecodeSymbology(e[element_word::kSymbology], &colour, &weight, &style);
  e[element_word::kSymbology] = EncodeSymbology(colour, 0, 0);
  DisplayParams d = WithFlags(display_flag::kHighlight);
  if (draw != 1) {
    // Painting the same square in the background colour is how a handle is removed.
    d = WithFlags(display_flag::kUseRgb);
    d.Rgb = r->BackgroundColor;
  }
  CollectFileViews(instance_);
  DrawElementInViews(&block, &d);
}

// ---- Animation ------------------------------------------------------------------------------

int CurrentElement::Animate(int kind, int start, const FlowParameters* flow) {
  // Start 1 enters the element in the file's animation list; any other value takes it out, and the
  // flow is then not used.
  if (CheckValid() != 0) return kNoValidCurrentElement;
  InstanceRecord* r = GetInstanceRecord(instance_);
  FileSettings* s = r ? r->Settings : nullptr;
  if (!s) return kNoValidCurrentElement;
  // The list is made at the first use and belongs to the file settings, so the elements shown with
  // them share it.
  if (!s->Animations) s->Animations = std::make_unique<ElementAnimationList>(instance_);
  if (start == 1) return s->Animations->Add(kind, file_, position_, node_, flow);
  return s->Animations->Remove(kind, file_, position_, node_);
}

// Packs the flow's two values for Animate. They are passed when stopping as well, where they have
// no effect.
int CurrentElement::AnimateFlowAlong(int start, int steps, double arrow_size) {
  const FlowParameters flow{steps, arrow_size};
  return Animate(animation_kind::kFlowAlong, start, &flow);
}

// ---- Manipulation ---------------------------------------------------------------------------

int CurrentElement::Delete() {
  // The selection is told first, because DeleteFromFile ends by clearing the binding that names
  // the element.
  if (InstanceRecord* r = GetInstanceRecord(instance_); r && r->Selection)
    r->Selection->RemoveCurrentElement();
  return DeleteFromFile(3);
}

// Bit 1 of the flags erases the element from the views and bit 2 records an undo entry, so 3 asks
// for both.
int CurrentElement::DeleteFromFile(int flags) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  CollectFileViews(instance_);
  ElementChain* chain = ScratchChain(scratch_chain::kWorking);
  int rc = ReadScratch(position_, &chain);
  if ((flags & 1) && chain && chain->Count > 0) EraseElementInViews(chain);
  if (rc != 0) return rc;
  // A failed delete returns with the element still bound and no undo entry made.
  if (int d = DeleteElement(instance_, position_, file_, chain); d < 0) return d;
  // Journaled once the delete is on the file.
  if (flags & 2)
    AddUndoRecord(instance_, node_, position_, chain, -1, nullptr, -1, nullptr, kUndoDelete);
  // The position no longer holds a live element, so the object lets go of it.
  Clear();
  return 0;
}

// Breaks a complex element up in the scratch chain, writes the result at the same position and
// unbinds the object, whether or not the writing succeeds.
int CurrentElement::Drop() {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  CollectFileViews(instance_);
  ElementChain* chain = nullptr;
  if (int rc = ReadScratch(position_, &chain); rc != 0) return rc;
  ElementChain* old_image = ScratchChain(scratch_chain::kOldImage);
  // The old image must be copied before the chain is dropped, since undo needs the element as it
  // was.
  CopyElementChain(old_image, chain);
  const int32_t at = position_;
  DropComplexChain(chain);
  // The writer is called without its own undo entry; the drop entry below holds both the old and
  // the new image.
  int rc = RewriteElementChain(instance_, at, node_, chain, kRewriteInPlace, 1);
  if (rc == 0) AddUndoRecord(instance_, node_, at, old_image, at, chain, -1, nullptr, kUndoDrop);
  Clear();
  return rc;
}

// Moves a scratch copy by the difference of the two points, draws it and appends it as a new
// element. The original is not erased or rewritten, and the object stays on it.
int CurrentElement::Copy(const Point3d& base, const Point3d& destination) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  CollectFileViews(instance_);
  ElementChain* chain = nullptr;
  if (int rc = ReadScratch(position_, &chain); rc != 0) return rc;
  CopyElementChain(ScratchChain(scratch_chain::kOldImage), chain);
  SetOperationBits(chain, chain_flag::kApplyAngle,
                   chain_flag::kActiveSymbology | chain_flag::kVertexEdit | chain_flag::kNoOffset);
  {
    // The inner block ends straight after the transform, so the user's active scales and angle are
    // back before the copy is drawn and appended.
    PendingMoveValues pending(instance_, 1, 1, 1, 0);
    ApplyChainTransform(instance_, chain, OffsetTransform(base, destination));
  }
  DrawElementNormal(chain);
  // The copy must not take the file's located element away from the element copied from.
  FileBlock* file = file_;
  AttachedFileNode* node = node_;
  const int32_t at = position_;
  if (file_kind_ == kKindDwg) {
    // A drawing takes the copy as a new entity of its own; the original stays current.
    DwgDocument* drawing = node ? node->Dwg : nullptr;
    // Appending may make the new entity the current one, so the handle is saved and put back
    // around the call.
    const auto kept = drawing ? drawing->current_handle : 0;
    const int32_t added = AppendChainToAttachedFile(instance_, node, chain, 1);
    if (drawing) drawing->current_handle = kept;
    return added < 0 ? added : 0;
  }
  int32_t written = AppendChainToActiveFile(instance_, chain, 1);
  // Adding to the file can move its current element to the copy. The object is bound again when it
  // is that current element; otherwise its binding was not affected.
  if (FileCurrentElement(GetInstanceRecord(instance_)) == this) SetFromFilePosition(file, at, node);
  // A positive result is success and becomes 0, a negative one is passed on, and 0 means that no
  // place was given.
  return written > 0 ? 0 : (written < 0 ? written : kChainNoHandle);
}

// The common path of Move, Rotate and Scale: read, erase the old look, transform, draw, and write
// back with an undo entry. The scales and angle given must match the transform, because they stand
// in for the file's active values while it runs.
int CurrentElement::TransformInPlace(const Transform& t, uint16_t set_bits, uint16_t clear_bits,
                                     double sx, double sy, double sz, double angle) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  CollectFileViews(instance_);
  ElementChain* chain = nullptr;
  if (int rc = ReadScratch(position_, &chain); rc != 0) return rc;
  CopyElementChain(ScratchChain(scratch_chain::kOldImage), chain);
  // Position and node are held in locals, so the writing goes to the place that was read even if
  // the binding changes meanwhile.
  const int32_t at = position_;
  AttachedFileNode* node = node_;
  EraseElementInViews(chain);
  SetOperationBits(chain, set_bits, clear_bits);
  {
    PendingMoveValues pending(instance_, sx, sy, sz, angle);
    ApplyChainTransform(instance_, chain, t);
  }
  DrawElementNormal(chain);
  // The writer's entry is the one entry of kind 2 this change records.
  return RewriteElementChain(instance_, at, node, chain, kRewriteWithUndo, 0);
}

// A move clears the no-offset bit, whereas Rotate and Scale set it because they turn or scale
// about a fixed point.
int CurrentElement::Move(const Point3d& base, const Point3d& destination) {
  return TransformInPlace(OffsetTransform(base, destination),
                          chain_flag::kApplyAngle | chain_flag::kVertexEdit,
                          chain_flag::kActiveSymbology | chain_flag::kNoOffset, 1, 1, 1, 0);
}

int CurrentElement::Rotate(const Point3d& origin, double degrees) {
  Transform t;
  BuildScaleRotateTransform(1, 1, 1, degrees, &t);
  // The fixed point is the one place the rotation leaves where it is.
  t.fixed_point[0] = origin.x, t.fixed_point[1] = origin.y, t.fixed_point[2] = origin.z;
  return TransformInPlace(t, chain_flag::kApplyAngle | chain_flag::kVertexEdit | chain_flag::kNoOffset,
                          chain_flag::kActiveSymbology, 1, 1, 1, degrees);
}

int CurrentElement::Scale(const Point3d& origin, double sx, double sy, double sz) {
  Transform t;
  BuildScaleRotateTransform(sx, sy, sz, 0, &t);
  // The z scale is set in the matrix directly, so it holds whatever the builder put there.
  t.matrix[2][2] = sz;
  t.fixed_point[0] = origin.x, t.fixed_point[1] = origin.y, t.fixed_point[2] = origin.z;
  return TransformInPlace(t, chain_flag::kApplyAngle | chain_flag::kVertexEdit | chain_flag::kNoOffset,
                          chain_flag::kActiveSymbology, sx, sy, sz, 0);
}

// Rotates a chain that need not be bound to an object. It changes the words alone, so drawing and
// writing are left to the caller.
int RotateElementChain(int instance, ElementChain* chain, const Point3d& origin, double degrees) {
  if (!chain) return kNoValidCurrentElement;
  SetOperationBits(chain, chain_flag::kApplyAngle | chain_flag::kVertexEdit | chain_flag::kNoOffset,
                   chain_flag::kActiveSymbology);
  Transform t;
  BuildScaleRotateTransform(1, 1, 1, degrees, &t);
  t.fixed_point[0] = origin.x, t.fixed_point[1] = origin.y, t.fixed_point[2] = origin.z;
  // Lives until the function returns, so the angle is in place during the transform and the former
  // values come back after it.
  PendingMoveValues pending(instance, 1, 1, 1, degrees);
  return ApplyChainTransform(instance, chain, t);
}

int CurrentElement::TransformNodeToPoint(ElementChain* chain, const Point3d& point) {
  if (!chain) return kNoValidCurrentElement;
  SetOperationBits(chain, chain_flag::kVertexEdit,
                   chain_flag::kActiveSymbology | chain_flag::kApplyAngle | chain_flag::kNoOffset);
  // Saved point 0 is overwritten with the coordinate origin and not put back, so a point left
  // there by an earlier command cannot enter this move.
  SetSavedPoint(0, Point3d{});
  return MoveElementChain(instance_, chain, point, kMoveFollow);
}

}  // namespace krt
