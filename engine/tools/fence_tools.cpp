// The fence: its placement tools, placed from points, tested against elements, and the
// operations on what it selects. The operations run as the locate pass in fence mode, which
// hands every top-level element that passes the level, type and criteria filters to
// ApplyFenceOperationToElement; the test against the fence outline is made there, through the
// file's position index.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/cell_placement.h"
#include "engine/core/design_writer.h"
#include "engine/core/element_access.h"
#include "engine/core/element_search.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/locate_pass.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/core/scoped_field.h"
#include "engine/core/string_table.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/display/device_points.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/arc_builders.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/chain_transforms.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_index.h"
#include "engine/elements/element_transforms.h"
#include "engine/elements/line_builders.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/geometry/hatch.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/arc_circle_placement.h"
#include "engine/tools/data_points.h"
#include "engine/tools/dialog_requests.h"
#include "engine/tools/fence_services.h"
#include "engine/tools/manipulation_tools.h"
#include "engine/tools/place_line.h"
#include "engine/tools/redline_gate.h"
#include "engine/tools/shape_placement.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/undo_journal.h"
#include "engine/tools/view_operations.h"

namespace krt {

namespace {

constexpr int kSelected = 0;
constexpr int kNotSelected = 2;

FenceWork& Work() { return Engine().tools.Fence; }
ElementChain& ToolA() { return Engine().tools.ToolElementA; }

ToolHandlerSlots* SlotsOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r ? &r->ToolStatus.Slots : nullptr;
}

// ---- The test of vertices against the outline -----------------------------------------------

// Where the segment p0-p1 meets the edge q0-q1: the parameters along each, false when they do not
// meet. Segments on one line that overlap meet at the first shared point.
bool SegmentsMeet(const Point3d& p0, const Point3d& p1, const Point3d& q0, const Point3d& q1,
                  double* t, double* u) {
  const double rx = p1.x - p0.x, ry = p1.y - p0.y;
  const double sx = q1.x - q0.x, sy = q1.y - q0.y;
  const double qpx = q0.x - p0.x, qpy = q0.y - p0.y;
  const double d = rx * sy - ry * sx;
  if (d != 0) {
    *t = (qpx * sy - qpy * sx) / d;
    *u = (qpx * ry - qpy * rx) / d;
    return *t >= 0 && *t <= 1 && *u >= 0 && *u <= 1;
  }
  if (qpx * ry - qpy * rx != 0) return false;  // parallel, apart
  const double rr = rx * rx + ry * ry;
  if (rr == 0) return false;
  // On one line: the overlap of the edge's parameters along the segment.
  const double a = (qpx * rx + qpy * ry) / rr;
  const double b = ((q1.x - p0.x) * rx + (q1.y - p0.y) * ry) / rr;
  const double low = std::max(0.0, std::min(a, b)), high = std::min(1.0, std::max(a, b));
  if (low > high) return false;
  *t = low;
  *u = b == a ? 0 : (low - a) / (b - a);
  return true;
}

bool NearAnEnd(double v) { return v < kStrictCrossingMargin || v > 1 - kStrictCrossingMargin; }

}  // namespace

int CountFenceCrossings(double x0, double y0, double x1, double y1, const PointList& fence, int mode) {
  const int n = fence.count();
  if (n < 2) return 0;
  const Point3d p0{x0, y0, 0}, p1{x1, y1, 0};
  const bool closed = fence[0].x == fence[n - 1].x && fence[0].y == fence[n - 1].y;
  const int edges = closed ? n - 1 : n;
  int count = 0;
  for (int k = 0; k < edges; ++k) {
    const Point3d& q0 = fence[k];
    const Point3d& q1 = fence[(k + 1) % n];
    double t = 0, u = 0;
    if (!SegmentsMeet(p0, p1, q0, q1, &t, &u)) continue;
    if (mode == kCrossingsStrict && (NearAnEnd(t) || NearAnEnd(u))) continue;
    ++count;
  }
  return count;
}

int TestPolylineAgainstFence(const Point3d* points, int count, const PointList& fence, int mode) {
  if (!points) count = 0;
  for (int i = 0; i + 1 < count; ++i) {
    const Point3d& a = points[i];
    const Point3d& b = points[i + 1];
    switch (mode) {
      case kFenceInside:
      case kFenceOutside:
        if (CountFenceCrossings(a.x, a.y, b.x, b.y, fence, kCrossingsLoose) > 0) return kNotSelected;
        break;
      case kFenceOverlap:
      case kFenceClip:
      case kFenceCrossing:
      case kFenceCrossingOrOutside:
        if (CountFenceCrossings(a.x, a.y, b.x, b.y, fence, kCrossingsLoose) > 0) return kSelected;
        break;
      case kFenceNoStrictCrossing:
      case kFenceNoStrictCrossingAlike:
        if (CountFenceCrossings(a.x, a.y, b.x, b.y, fence, kCrossingsStrict) > 0) return kNotSelected;
        break;
      default: break;
    }
  }
  if (mode == kFenceCrossing) return kNotSelected;
  for (int i = 0; i < count; ++i) {
    const int at = PointInPolygon2d(points[i].x, points[i].y, fence);
    switch (mode) {
      case kFenceInside:
        if (at == kOutsidePolygon) return kNotSelected;
        break;
      case kFenceOverlap:
      case kFenceClip:
        if (at == kInsidePolygon) return kSelected;
        break;
      case kFenceOutside:
        if (at == kInsidePolygon) return kNotSelected;
        break;
      case kFenceCrossingOrOutside:
        if (at == kOutsidePolygon) return kSelected;
        break;
      default: break;
    }
  }
  const bool untouched_fails = mode == kFenceOverlap || mode == kFenceClip || mode == kFenceCrossingOrOutside;
  return untouched_fails ? kNotSelected : kSelected;
}

// ---- The fence itself -------------------------------------------------------------------------

int IsFenceActive(int instance) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  return r && r->FenceShown && r->FenceChain && r->FenceChain->Count > 0 ? 1 : 0;
}

int GetFenceBox(int instance, double out[6]) {
  std::fill(out, out + 6, 0.0);
  if (!IsFenceActive(instance)) return 0;
  const InstanceRecord* r = GetInstanceRecord(instance);
  // A 3D range is kept as its two points came; the box orders them.
  for (int axis = 0; axis < 3; ++axis) {
    out[axis] = std::min(r->FenceRange[axis], r->FenceRange[axis + 3]);
    out[axis + 3] = std::max(r->FenceRange[axis], r->FenceRange[axis + 3]);
  }
  return 0;
}

namespace {

// The fence is complete: active, its range from the first two data points (whole units), and
// drawn for good in every view of the file.
void CompleteFence(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  r->FenceShown = 1;
  double range[6] = {};
  if (r->AttachedFiles && r->AttachedFiles->Kind == kKindDgn2d)
    GetFenceRangeFromDataPoints2d(range);
  else
    GetFenceRangeFromDataPoints3d(range);
  std::copy(range, range + 6, r->FenceRange.begin());
  CollectFileViews(instance);
  RedrawFence(instance);
}

// Common start of the placement tools: the old fence hidden and erased from every view.
ToolHandlerSlots* BeginFencePlacement(ToolEvent& event, int name, int prompt, ToolHandler first) {
  const int instance = event.Instance;
  ResetTool(instance);
  ElementChain* fence = builder::FenceChain(instance);
  if (!fence) return nullptr;
  HideDynamicElement(fence);
  ClearDataPoints();
  EraseFence(instance);
  SetToolCursor(instance, platform::Window(event.Window), kCursorPlacement);
  HostShowCommand(instance, LoadResourceString(name));
  HostShowPrompt(instance, LoadResourceString(prompt));
  ToolHandlerSlots* slots = SlotsOf(instance);
  if (!slots) return nullptr;
  slots->DataPoint = first;
  InstallDefaultToolHandlers(event);
  return SlotsOf(instance);
}

// Common completion: the fence built for good, drawn, and the tool ended.
int FinishFencePlacement(ToolEvent& event, int (*build)(int instance), int done_code) {
  const int instance = event.Instance;
  ElementChain* fence = builder::FenceChain(instance);
  if (!fence) return 0;
  HideDynamicElement(fence);
  HideDynamicElement(&ToolA());
  if (build(instance) < 0 || fence->Count < 1) {
    ResetTool(instance);
    return 0;
  }
  CompleteFence(instance);
  ResetTool(instance);
  HostCommandDone(instance, done_code, "");
  return 0;
}

int BuildBlockFence(int instance) { return CreateBlockFence(instance); }
int BuildShapeFence(int instance) { return CreateShapeFenceElement(instance, nullptr); }
int BuildCircleFence(int instance) { return CreateCircleFenceElement(instance, nullptr); }

// The fence as the pointer would make it, in the fence chain.
int FenceDynamics(ToolEvent& event, int (*build)(int instance)) {
  const int instance = event.Instance;
  ElementChain* fence = builder::FenceChain(instance);
  if (!fence) return 0;
  HideDynamicElement(fence);
  ApplyPointKeepTentative(instance, event.X, event.Y);
  const int rc = build(instance);
  DropLastDataPoint();
  if (rc >= 0 && fence->Count > 0) ShowDynamicElement(fence);
  return 0;
}

// ---- Block fence ----

int BlockFenceDynamics(ToolEvent& event) { return FenceDynamics(event, BuildBlockFence); }

int BlockFenceSecondCorner(ToolEvent& event) {
  ApplyPrecisionInputLocks(event.Instance, event.X, event.Y);
  return FinishFencePlacement(event, BuildBlockFence, kBlockFenceDone);
}

// The first point of the block and circle fences: through the locks, then the fence follows the
// pointer until the next point.
int TakeFirstFencePoint(ToolEvent& event, ToolHandler motion, ToolHandler next, int prompt) {
  const int instance = event.Instance;
  ApplyPrecisionInputLocks(instance, event.X, event.Y);
  HostShowPrompt(instance, LoadResourceString(prompt));
  ToolHandlerSlots* slots = SlotsOf(instance);
  if (!slots) return 0;
  slots->Motion = motion;
  slots->DataPoint = next;
  return 0;
}

int BlockFenceFirstCorner(ToolEvent& event) {
  TakeFirstFencePoint(event, BlockFenceDynamics, BlockFenceSecondCorner, kStrGiveOtherFenceCorner);
  // Only from its first corner on does a reset start the block fence again.
  if (ToolHandlerSlots* slots = SlotsOf(event.Instance)) slots->Reset = StartBlockFence;
  return 0;
}

// ---- Irregular fence ----

// With one point a line to the pointer, with more the closed shape through them and the pointer.
int IrregularFenceDynamics(ToolEvent& event) {
  const int instance = event.Instance;
  ElementChain& band = ToolA();
  HideDynamicElement(&band);
  ApplyPointKeepTentative(instance, event.X, event.Y);
  int rc = 0;
  if (GetDataPointCount() <= 2) {
    ElementAttributes a;
    builder::TakeAttributes(instance, nullptr, &a);
    a.Weight = 0, a.Style = 0, a.CustomLineStyle = 0;
    rc = CreateLineStringFromDataPoints(instance, &a, &band);
  } else {
    rc = CreateShapeFenceElement(instance, &band);
  }
  DropLastDataPoint();
  if (rc >= 0 && band.Count > 0) ShowDynamicElement(&band);
  return 0;
}

int IrregularFenceFinish(ToolEvent& event) {
  return FinishFencePlacement(event, BuildShapeFence, kIrregularFenceDone);
}

int IrregularFencePoint(ToolEvent& event) {
  const int instance = event.Instance;
  HideDynamicElement(&ToolA());
  ApplyPointWithoutMotion(instance, event.X, event.Y);
  if (ElementChain* fence = builder::FenceChain(instance)) {
    HideDynamicElement(fence);
    CreateShapeFenceElement(instance, nullptr);
  }
  HostShowPrompt(instance, LoadResourceString(kStrGiveNextPointOrReset));
  ToolHandlerSlots* slots = SlotsOf(instance);
  if (!slots) return 0;
  slots->Motion = IrregularFenceDynamics;
  slots->Reset = IrregularFenceFinish;
  return IrregularFenceDynamics(event);
}

// ---- Circle fence ----

int CircleFenceDynamics(ToolEvent& event) { return FenceDynamics(event, BuildCircleFence); }

int CircleFenceEdge(ToolEvent& event) {
  ApplyPrecisionInputLocks(event.Instance, event.X, event.Y);
  return FinishFencePlacement(event, BuildCircleFence, kCircleFenceDone);
}

int CircleFenceCentre(ToolEvent& event) {
  return TakeFirstFencePoint(event, CircleFenceDynamics, CircleFenceEdge, kStrGivePointOnEdge);
}

}  // namespace

int StartBlockFence(ToolEvent& event) {
  BeginFencePlacement(event, kStrPlaceFence, kStrGiveFirstCornerPoint, BlockFenceFirstCorner);
  return 0;
}

int StartIrregularFence(ToolEvent& event) {
  if (ToolHandlerSlots* slots =
          BeginFencePlacement(event, kStrPlaceIrregularFence, kStrGiveFirstPoint, IrregularFencePoint))
    slots->Reset = StartIrregularFence;
  return 0;
}

int StartCircleFence(ToolEvent& event) {
  if (ToolHandlerSlots* slots =
          BeginFencePlacement(event, kStrCircleFence, kStrDefineCenter, CircleFenceCentre))
    slots->Reset = StartCircleFence;
  return 0;
}

int StartFencePlacement(int kind, int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* view = r ? builder::CurrentView(instance) : nullptr;
  if (!view) return 0;
  ToolEvent event;
  event.Instance = instance;
  event.Window = view->Window.raw();
  switch (kind) {
    case kBlockFenceKind: return StartBlockFence(event);
    case kIrregularFenceKind: return StartIrregularFence(event);
    case kCircleFenceKind: return StartCircleFence(event);
    default: return 0;
  }
}

int PlaceFenceFromPoints(int instance, const Point3d* points, int count) {
  if (count > kMaxFencePoints) return kFenceTooManyPoints;
  if (!points || count < 1) return kTooFewPoints;
  ElementChain* fence = builder::FenceChain(instance);
  if (!fence) return kNoInstance;
  HideDynamicElement(fence);
  ClearDataPoints();
  EraseFence(instance);
  CollectFileViews(instance);
  for (int i = 0; i < count; ++i) AddDataPoint(instance, points[i]);
  if (int rc = CreateShapeFenceElement(instance, nullptr); rc != 0) return rc;
  CompleteFence(instance);
  return 0;
}

// ---- The operations ---------------------------------------------------------------------------

namespace {

// Whether the fence of the operation selects the element at the position of the node's file.
bool SelectedByFence(int instance, AttachedFileNode* node, FileBlock* file, int32_t position, int lock) {
  if (lock == kFencePassAll) return true;
  ElementIndex* index = node->PositionIndex;
  if (!index) return false;
  if (Work().FencedNode != node) {
    std::vector<Point3d> fence(kSharedPointListPoints);
    int count = 0;
    GetFencePoints(instance, fence.data(), static_cast<int>(fence.size()), &count);
    index->SetFence(fence.data(), count, lock);
    Work().FencedNode = node;
  }
  int status = 0;
  const uint16_t* e = ReadElementAtWord(position, file, &status);
  if (!e) return false;
  // The test strokes through the file's window, which may move: it works on a copy.
  const std::vector<uint16_t> words(e, e + ElementLength(e));
  return index->TestElementInFence(position, words.data()) == kIndexPasses;
}

bool IsClippable(int type) {
  switch (type) {
    case element_type::kLine:
    case element_type::kLineString:
    case element_type::kShape:
    case element_type::kCurve:
    case element_type::kChainHeader:
    case element_type::kEllipse:
    case element_type::kArc:
      return true;
    default:
      return false;
  }
}

bool IsChangeCode(int code) { return code >= kFenceChangeSymbology && code <= kFenceChangeStyle; }

int SymbologyWordOf(const FileSettings& s) {
  return (s.ActiveColor & 0xFF) << 8 | (s.ActiveWeight & 0x1F) << 3 | (s.ActiveStyle & 0x7);
}

// The operation's transform: the scales and the angle about z about the origin, then the
// translation.
Transform WorkTransform() {
  const FenceWork& w = Work();
  Transform t;
  BuildScaleRotateTransform(w.Scales[0], w.Scales[1], w.Scales[2], w.Angles[2], &t);
  t.matrix[2][2] = w.Scales[2];
  t.fixed_point[0] = w.Origin.x, t.fixed_point[1] = w.Origin.y, t.fixed_point[2] = w.Origin.z;
  t.matrix[3][0] = w.Displacement.x, t.matrix[3][1] = w.Displacement.y, t.matrix[3][2] = w.Displacement.z;
  return t;
}

// Transforms the chain as the operation does; texts and cells take the angle and scales with it.
int TransformWithWork(int instance, ElementChain* chain) {
  const FenceWork& w = Work();
  InstanceRecord* r = GetInstanceRecord(instance);
  FileSettings* s = r ? r->Settings : nullptr;
  if (!s) return kNoInstance;
  ScopedField<double> sx(s->ActiveXScale), sy(s->ActiveYScale), sz(s->ActiveZScale), angle(s->ActiveAngle);
  s->ActiveXScale = w.Scales[0], s->ActiveYScale = w.Scales[1], s->ActiveZScale = w.Scales[2];
  s->ActiveAngle = w.Angles[2];
  // Rotate and scale carry no translation, as the element tools' own.
  const bool turn_only = w.Displacement.x == 0 && w.Displacement.y == 0 && w.Displacement.z == 0;
  uint16_t set = chain_flag::kApplyAngle | chain_flag::kVertexEdit;
  if (turn_only) set |= chain_flag::kNoOffset;
  chain->Flags = static_cast<uint16_t>(
      (chain->Flags & ~(chain_flag::kActiveSymbology | chain_flag::kNoOffset)) | set);
  return ApplyChainTransform(instance, chain, WorkTransform());
}

// Appends the built chain to the write file with an undo entry of kind 1 and draws it.
void AppendNewChain(int instance, ElementChain* chain) {
  if (chain->Count < 1) return;
  ArmElementAppend();
  if (AppendChainToActiveFile(instance, chain, 1) > 0) DrawElementNormal(chain);
}

// The pieces of one side of a clipped element, as line strings with the element's attributes;
// each piece is a chain of its own, for drawing, and all of them follow one another in `all`,
// which is written in one go.
struct ClipPieces {
  std::vector<ElementChain> each;
  ElementChain all;
};

// Adds the run as a piece (those of the inside moved by the operation's transform).
void AddPiece(int instance, const ElementAttributes& attributes, std::vector<Point3d>& run,
              bool transform, ClipPieces* pieces) {
  if (run.size() >= 2) {
    ElementChain piece;
    ElementAttributes a = attributes;
    if (CreateLineStringElements(instance, &a, &piece, run.data(), static_cast<int>(run.size())) >= 0 &&
        piece.Count > 0) {
      if (transform) TransformWithWork(instance, &piece);
      SetChainFileKind(pieces->all, ChainFileKind(piece));
      const ElementChain* from = &piece;
      for (int n = 0; n < piece.Count && from; ++n, from = from->Next) {
        ElementChain* to = AppendChainLink(&pieces->all);
        const uint16_t* e = LinkElement(from);
        if (!to || !e) break;
        const int32_t count = pieces->all.Count;
        LoadElementIntoChain(e, to);
        pieces->all.Count = count;
      }
      pieces->each.push_back(std::move(piece));
    }
  }
  run.clear();
}

// Splits the clip entries into the runs on one side (inside or outside): a run ends at a
// crossing that follows a vertex of its side (the crossing belongs to it) or at a vertex of the
// other side.
ClipPieces BuildRuns(int instance, const ElementAttributes& a, const std::vector<ClipRecord>& records,
                     int side, bool transform) {
  ClipPieces pieces;
  std::vector<Point3d> run;
  int previous = kOnPolygonBoundary;
  for (const ClipRecord& c : records) {
    const Point3d p{c.x, c.y, 0};
    if (c.Code == -side) {
      AddPiece(instance, a, run, transform, &pieces);
    } else if (c.Code == kOnPolygonBoundary) {
      run.push_back(p);
      if (previous == side) AddPiece(instance, a, run, transform, &pieces);
    } else {
      run.push_back(p);
    }
    previous = c.Code;
  }
  AddPiece(instance, a, run, transform, &pieces);
  return pieces;
}

void DrawPieces(ClipPieces& pieces) {
  for (ElementChain& piece : pieces.each) DrawElementNormal(&piece);
}

// The element as the fence saw it: a reference's carried into the master's coordinates.
bool ReadInMaster(int instance, CurrentElement& e, const AttachedFileNode& node, ElementChain* chain) {
  FileBlock* file = e.GetFileBlock();
  if (!file || ReadElementChain(file, e.GetFilePosition(), chain) < 0 || chain->Count < 1) return false;
  SetChainFileKind(*chain, file->Kind);
  if (node.Reference) TransformToMaster(instance, *chain, *node.Reference);
  return true;
}

// The element's stroke walked along the fence outline.
bool ClipElement(int instance, CurrentElement& e, const AttachedFileNode& node,
                 std::vector<ClipRecord>* records) {
  ElementChain chain;
  if (!ReadInMaster(instance, e, node, &chain)) return false;
  PointList stroked(kSharedPointListPoints);
  GetChainPoints(instance, &chain, &stroked);
  std::vector<Point3d> fence(kSharedPointListPoints);
  int count = 0;
  GetFencePoints(instance, fence.data(), static_cast<int>(fence.size()), &count);
  ClipPolylineToPolygon(stroked.data(), stroked.count(), fence.data(), count, records);
  return !records->empty();
}

// What a clip operation came to.
enum class Clipped { kWhole, kWritten, kRefused };

// Replaces the element by the pieces that stay (and, moving, the moved ones) through the shared
// replacing write: the pieces are appended first and the element goes only once they are all
// on the file; a write that fails takes them back and leaves the element.
bool ReplaceByPieces(int instance, CurrentElement& e, ClipPieces& kept, ClipPieces* moved) {
  FileBlock* file = e.GetFileBlock();
  const int32_t position = e.GetFilePosition();
  AttachedFileNode* node = e.GetFileHandle();
  ElementChain old_image;
  if (!file || ReadElementChain(file, position, &old_image) < 0 || old_image.Count < 1) return false;
  ClipPieces* first = kept.all.Count > 0 ? &kept : moved;
  ClipPieces* second = first == &kept && moved && moved->all.Count > 0 ? moved : nullptr;
  if (!first || first->all.Count < 1) {
    // Nothing of it stays: the element goes whole, journaled as a delete.
    if (e.DeleteFromFile(3) != 0) return false;
    return true;
  }
  if (ReplaceToolElement(instance, file, position, node, &old_image, &first->all,
                         second ? &second->all : nullptr) != 0)
    return false;
  EraseElementInViews(&old_image);
  DrawPieces(*first);
  if (second) DrawPieces(*second);
  e.Clear();
  return true;
}

// Delete, move or copy with the clip lock: only what lies inside the fence goes, moves or is
// copied.
Clipped ClipOperation(int instance, CurrentElement& e, const AttachedFileNode& node, int code) {
  std::vector<ClipRecord> records;
  if (!ClipElement(instance, e, node, &records)) return Clipped::kWhole;
  const bool any_outside = std::any_of(records.begin(), records.end(),
                                       [](const ClipRecord& c) { return c.Code == kOutsidePolygon; });
  if (code != kFenceDelete && !any_outside) return Clipped::kWhole;
  // The pieces keep the element's linkages and attributes.
  std::vector<uint16_t> linkage(kMaxElementWords);
  int words = 0;
  e.GetLinkageWords(linkage.data(), &words);
  SaveActiveLinkage();
  SetActiveLinkage(linkage.data(), words);
  const ElementAttributes a = e.Attributes();
  bool written = true;
  if (code == kFenceCopy) {
    ClipPieces inside = BuildRuns(instance, a, records, kInsidePolygon, true);
    for (ElementChain& piece : inside.each) AppendNewChain(instance, &piece);
  } else {
    ClipPieces outside = BuildRuns(instance, a, records, kOutsidePolygon, false);
    ClipPieces inside;
    if (code != kFenceDelete) inside = BuildRuns(instance, a, records, kInsidePolygon, true);
    written = ReplaceByPieces(instance, e, outside, code != kFenceDelete ? &inside : nullptr);
  }
  RestoreActiveLinkage();
  return written ? Clipped::kWritten : Clipped::kRefused;
}

// Scale and rotate that keep the element: its transformed copy appended.
void AppendTransformedCopy(int instance, CurrentElement& e) {
  ElementChain copy;
  if (ReadElementChain(e.GetFileBlock(), e.GetFilePosition(), &copy) < 0 || copy.Count < 1) return;
  TransformWithWork(instance, &copy);
  AppendNewChain(instance, &copy);
}

// A copy of a reference's element, placed in the master as it is drawn, then moved. A 2D
// reference's element is rebuilt as 3D for a 3D write file, as a cell from a 2D library is;
// one the rebuild cannot make is not copied.
void CopyInMaster(int instance, CurrentElement& e, const AttachedFileNode& node) {
  ElementChain copy;
  if (!ReadInMaster(instance, e, node, &copy)) return;
  const FileBlock* write_file = Work().WriteFile;
  if (ChainFileKind(copy) == kKindDgn2d && write_file && write_file->Kind == kKindDgn3d) {
    if (!ConvertsWholeTo3D(copy)) return;
    ElementChain flat;
    CopyElementChain(&flat, &copy);
    if (ConvertElementChainTo3D(instance, &flat, &copy) != 0) return;
  }
  TransformWithWork(instance, &copy);
  AppendNewChain(instance, &copy);
}

// False when a clip's write was refused: nothing changed, and nothing is reported done.
bool ApplyOperation(int instance, CurrentElement& e, const AttachedFileNode& node, const FileSettings& s) {
  const FenceWork& w = Work();
  const int code = s.FenceOperation;
  const int type = e.GetTypeFromWords();
  const bool clip = s.FenceLock == kFenceClip && IsClippable(type);
  const Point3d to{w.Origin.x + w.Displacement.x, w.Origin.y + w.Displacement.y, w.Origin.z + w.Displacement.z};
  const Clipped clipped = clip && (code == kFenceDelete || code == kFenceMove || code == kFenceCopy)
                              ? ClipOperation(instance, e, node, code)
                              : Clipped::kWhole;
  if (clipped == Clipped::kRefused) return false;
  if (clipped == Clipped::kWritten) return true;
  switch (code) {
    case kFenceDelete:
      e.Delete();
      break;
    case kFenceMove:
      e.Move(w.Origin, to);
      break;
    case kFenceCopy:
      if (node.Reference)
        CopyInMaster(instance, e, node);
      else
        e.Copy(w.Origin, to);
      break;
    case kFenceScale:
      if (w.MakeCopy)
        AppendTransformedCopy(instance, e);
      else
        e.Scale(w.Origin, w.Scales[0], w.Scales[1], w.Scales[2]);
      break;
    case kFenceRotate:
      if (w.MakeCopy)
        AppendTransformedCopy(instance, e);
      else
        e.Rotate(w.Origin, w.Angles[2]);
      break;
    case kFenceChangeSymbology: e.ChangeSymbology(SymbologyWordOf(s)); break;
    case kFenceChangeLevel: e.ChangeLevel(s.ActiveLevel); break;
    case kFenceChangeColor: e.ChangeColor(s.ActiveColor); break;
    case kFenceChangeWeight: e.ChangeWeight(s.ActiveWeight); break;
    case kFenceChangeStyle: e.ChangeStyle(s.ActiveStyle); break;
    default: break;
  }
  return true;
}

// The fence pass of one operation: the current element cleared, the locate flags of the
// operation, the code and lock into the file settings, and every change in one undo group.
int RunFenceScan(int instance, int operation, int lock) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return kNoInstance;
  ClearCurrentElement(instance);
  // Only the write file's elements are changed; copies of any file's elements go into it.
  FileBlock* write_file = nullptr;
  if (int rc = PrepareRedlineWriteFile(instance, &write_file); rc != 0) return rc;
  r = GetInstanceRecord(instance);
  // The locate flags are the instance's own again afterwards; a walk that names no kind of file
  // goes through the master, where the fence was drawn.
  const int32_t kept_flags = r->LocateModeFlags, kept_locked = r->LocateLockedSwitch;
  int flags = operation == kFenceCopy ? kCopyLocateFlags : EditLocateModeOf(instance);
  if (!(flags & (kLocateInMaster | kLocateInRedline | kLocateInReferences | kLocateInRasters)))
    flags |= kLocateInMaster;
  SetAllLocateTypes(instance, flags);
  CollectFileViews(instance);
  r->Settings->FenceOperation = operation;
  r->Settings->FenceLock = lock;
  Work().FencedNode = nullptr;
  Work().WriteFile = write_file;
  // A write file never walked yet (a new redline file) learns its end first.
  if (write_file && write_file->EndWord == 0)
    ScanDesignFile(instance, write_file, FindAttachedFileNode(instance, write_file->Name));
  Work().WriteEnd = write_file ? write_file->EndWord : 0;
  r = GetInstanceRecord(instance);
  BeginUndoGroup();
  LocateNearestElement(instance, 1, 0, 0, lock);
  EndUndoGroup();
  r = GetInstanceRecord(instance);
  Work().FencedNode = nullptr;
  Work().WriteFile = nullptr;
  r->LocateModeFlags = kept_flags;
  r->LocateLockedSwitch = kept_locked;
  return 0;
}

// Every element inside the fence is handed to the cell library; nothing is changed or written.
int CollectFenceContents(int instance, int lock) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return kNoInstance;
  ClearCurrentElement(instance);
  const int32_t kept_flags = r->LocateModeFlags, kept_locked = r->LocateLockedSwitch;
  SetAllLocateTypes(instance, kLocateInMaster | kLocateInRedline | kLocateInReferences);
  CollectFileViews(instance);
  r->Settings->FenceOperation = kFenceCollectForCell;
  r->Settings->FenceLock = lock;
  Work().FencedNode = nullptr;
  LocateNearestElement(instance, 1, 0, 0, lock);
  r = GetInstanceRecord(instance);
  Work().FencedNode = nullptr;
  r->Settings->FenceOperation = 0;
  r->LocateModeFlags = kept_flags;
  r->LocateLockedSwitch = kept_locked;
  return 0;
}

// The fence follows its contents: transformed as they were, stroked again and drawn.
void TransformFenceChain(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->FenceChain || r->FenceChain->Count < 1) return;
  const bool shown = r->FenceShown != 0;
  if (shown) EraseFence(instance);
  TransformWithWork(instance, r->FenceChain);
  r = GetInstanceRecord(instance);
  const FenceWork& w = Work();
  const bool translation_only = w.Angles[2] == 0 && w.Scales[0] == 1 && w.Scales[1] == 1 && w.Scales[2] == 1;
  if (translation_only) {
    const double d[3] = {w.Displacement.x, w.Displacement.y, w.Displacement.z};
    for (int i = 0; i < 6; ++i) r->FenceRange[static_cast<size_t>(i)] += d[i % 3];
  } else {
    Point3d low{}, high{};
    ComputeFenceRange(instance, &low, &high);
    r->FenceRange = {low.x, low.y, low.z, high.x, high.y, high.z};
  }
  if (shown) {
    r->FenceShown = 1;
    CollectFileViews(instance);
    RedrawFence(instance);
  }
}

}  // namespace

void ApplyFenceOperationToElement(int instance, LocatedElementRef* located) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings || !located || !located->Node || !located->File) return;
  const int code = r->Settings->FenceOperation;
  if (code == kFenceCollectForCell) {
    // The cell being made from the fence takes each element inside it, of whichever file.
    CellLibrary* library = r->Settings->Cells.get();
    if (library && SelectedByFence(instance, located->Node, located->File, located->ElementPosition,
                                   r->Settings->FenceLock))
      library->CollectFenceElement(located->File, located->ElementPosition);
    return;
  }
  const int32_t position = located->ElementPosition;
  FenceWork& w = Work();
  // The pass finds the write file's end by its scan when it did not know it yet.
  if (w.WriteFile && w.WriteEnd == 0) w.WriteEnd = w.WriteFile->EndWord;
  if (located->File == w.WriteFile && w.WriteEnd > 0 && position >= w.WriteEnd) return;
  if (!SelectedByFence(instance, located->Node, located->File, position, r->Settings->FenceLock)) return;
  // Elements of references, or of the master while redlining, stay as they are.
  if (code != kFenceCopy && located->File != w.WriteFile) return;
  CurrentElement e(instance);
  if (e.SetFromFilePosition(located->File, position, located->Node) != 0) return;
  bool done = false;
  {
    // What is written lies in the master's coordinates and is drawn as the master's; the pass
    // tests the reference's next elements with its transform again.
    ScopedField<ReferenceAttachment*> placement(r->ReferenceTransform);
    r->ReferenceTransform = nullptr;
    done = ApplyOperation(instance, e, *located->Node, *r->Settings);
  }
  if (done) HostCommandDone(instance, code, "");
  GetInstanceRecord(instance);
}

int DeleteFenceContents(int instance, int lock) {
  Work() = FenceWork{};
  return RunFenceScan(instance, kFenceDelete, lock);
}

int TransformFenceContents(int instance, int lock, const Point3d& origin, const Point3d& destination,
                           const double angles[3], const double scales[3], int operation) {
  if (!GetInstanceRecord(instance)) return kNoInstance;
  FenceWork& w = Work();
  const int32_t make_copy = w.MakeCopy;
  w = FenceWork{};
  w.MakeCopy = make_copy;
  w.Origin = origin;
  w.Displacement = {destination.x - origin.x, destination.y - origin.y, destination.z - origin.z};
  std::copy(angles, angles + 3, w.Angles);
  std::copy(scales, scales + 3, w.Scales);
  if (int rc = RunFenceScan(instance, operation, lock); rc != 0) return rc;
  TransformFenceChain(instance);
  Work() = FenceWork{};
  return 0;
}

int CopyFenceContents(int instance, int lock, const Point3d& origin, const Point3d& destination) {
  const double angles[3] = {0, 0, 0}, scales[3] = {1, 1, 1};
  Work().MakeCopy = 0;
  return TransformFenceContents(instance, lock, origin, destination, angles, scales, kFenceCopy);
}

int MoveFenceContents(int instance, int lock, const Point3d& origin, const Point3d& destination) {
  const double angles[3] = {0, 0, 0}, scales[3] = {1, 1, 1};
  Work().MakeCopy = 0;
  return TransformFenceContents(instance, lock, origin, destination, angles, scales, kFenceMove);
}

int ScaleFenceContents(int instance, int lock, const Point3d& origin, int make_copy) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return kNoInstance;
  const double angles[3] = {0, 0, 0};
  const double scales[3] = {r->Settings->ActiveXScale, r->Settings->ActiveYScale, r->Settings->ActiveZScale};
  Work().MakeCopy = make_copy;
  return TransformFenceContents(instance, lock, origin, origin, angles, scales, kFenceScale);
}

int RotateFenceContents(int instance, int lock, const Point3d& origin, int make_copy) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return kNoInstance;
  const double angles[3] = {0, 0, r->Settings->ActiveAngle}, scales[3] = {1, 1, 1};
  Work().MakeCopy = make_copy;
  return TransformFenceContents(instance, lock, origin, origin, angles, scales, kFenceRotate);
}

// ---- The interactive move, copy, rotate and scale ---------------------------------------------

namespace {

FenceToolState& Interactive() { return Engine().tools.FenceTool; }

int FenceMoveStart(ToolEvent& event);

// The fence dragged from the anchor to the pointer.
int FenceMoveDynamics(ToolEvent& event) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->FenceChain) return 0;
  ElementChain& dragged = ToolA();
  HideDynamicElement(&dragged);
  ApplyPointKeepTentative(instance, event.X, event.Y);
  Point3d anchor{}, target{};
  GetSavedPoint(0, &anchor);
  GetDataPoint(&target, GetDataPointCount() - 1);
  DropLastDataPoint();
  CopyElementChain(&dragged, r->FenceChain);
  Work().Origin = anchor;
  Work().Displacement = {target.x - anchor.x, target.y - anchor.y, target.z - anchor.z};
  Work().Angles[2] = 0;
  Work().Scales[0] = Work().Scales[1] = Work().Scales[2] = 1;
  TransformWithWork(instance, &dragged);
  ShowDynamicElement(&dragged);
  return 0;
}

int FenceMoveEnd(ToolEvent& event) {
  HideDynamicElement(&ToolA());
  CollectFileViews(event.Instance);
  RedrawFence(event.Instance);
  return FenceMoveStart(event);
}

int FenceMoveDestination(ToolEvent& event) {
  const int instance = event.Instance;
  HideDynamicElement(&ToolA());
  ApplyPointKeepTentative(instance, event.X, event.Y);
  Point3d origin{}, destination{};
  GetDataPoint(&origin, 0);
  GetDataPoint(&destination, GetDataPointCount() - 1);
  const FenceToolState& f = Interactive();
  if (f.Operation == kFenceCopy)
    CopyFenceContents(instance, f.Lock, origin, destination);
  else
    MoveFenceContents(instance, f.Lock, origin, destination);
  // The destination is the next origin: every further point moves or copies again.
  ClearDataPoints();
  ApplyPointWithoutMotion(instance, event.X, event.Y);
  SaveFirstDataPoint(instance);
  if (ToolHandlerSlots* slots = SlotsOf(instance)) {
    slots->Reset = FenceMoveEnd;
    slots->DataPoint = FenceMoveDestination;
    slots->Motion = FenceMoveDynamics;
  }
  if (InstanceRecord* r = GetInstanceRecord(instance); r && r->FenceChain) {
    // The fence is shown as the dragged copy until the next point.
    EraseFence(instance);
    r->FenceShown = 1;
  }
  return FenceMoveDynamics(event);
}

int FenceMoveResume(ToolEvent& event) {
  if (ToolHandlerSlots* slots = SlotsOf(event.Instance)) {
    slots->DataPoint = FenceMoveDestination;
    slots->Motion = FenceMoveDynamics;
    slots->Reset = FenceMoveEnd;
  }
  return FenceMoveDynamics(event);
}

int FenceMoveOrigin(ToolEvent& event) {
  const int instance = event.Instance;
  Engine().tools.ToolInProgress = kToolHasFirstPoint;
  ApplyPointWithoutMotion(instance, event.X, event.Y);
  SaveFirstDataPoint(instance);
  HostShowPrompt(instance, LoadResourceString(kStrDefineDistance));
  ToolHandlerSlots* slots = SlotsOf(instance);
  if (!slots) return 0;
  slots->DataPoint = FenceMoveDestination;
  slots->Reset = FenceMoveEnd;
  slots->Restart = FenceMoveResume;
  slots->Motion = FenceMoveDynamics;
  if (InstanceRecord* r = GetInstanceRecord(instance); r && r->FenceChain) {
    CopyElementChain(&ToolA(), r->FenceChain);
    EraseFence(instance);
    r->FenceShown = 1;
  }
  return FenceMoveDynamics(event);
}

int FenceMoveStart(ToolEvent& event) {
  const int instance = event.Instance;
  Engine().tools.ToolInProgress = kToolIdle;
  ResetTool(instance);
  ClearDataPoints();
  ToolA().Flags &= static_cast<uint16_t>(~(chain_flag::kActiveSymbology | chain_flag::kApplyAngle |
                                           chain_flag::kVertexEdit | chain_flag::kNoOffset));
  ClearCurrentElement(instance);
  const bool copy = Interactive().Operation == kFenceCopy;
  SetToolCursor(instance, platform::Window(event.Window), kCursorPlacement);
  HostShowCommand(instance, LoadResourceString(copy ? kStrCopyFenceContents : kStrMoveFenceContents));
  HostShowPrompt(instance, LoadResourceString(kStrDefineOrigin));
  ToolHandlerSlots* slots = SlotsOf(instance);
  if (!slots) return 0;
  slots->DataPoint = FenceMoveOrigin;
  slots->Restart = FenceMoveStart;
  InstallDefaultToolHandlers(event);
  return 0;
}

int FencePivotStart(ToolEvent& event);

// The fence rotated or scaled about the pointer.
int FencePivotDynamics(ToolEvent& event) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->FenceChain || !r->Settings) return 0;
  ElementChain& dragged = ToolA();
  HideDynamicElement(&dragged);
  ApplyDynamicPoint(instance, event.X, event.Y);
  Point3d pivot{};
  GetDataPoint(&pivot, GetDataPointCount() - 1);
  DropLastDataPoint();
  CopyElementChain(&dragged, r->FenceChain);
  FenceWork& w = Work();
  const bool rotate = Interactive().Operation == kFenceRotate;
  w.Origin = pivot;
  w.Displacement = {};
  w.Angles[2] = rotate ? r->Settings->ActiveAngle : 0;
  w.Scales[0] = rotate ? 1 : r->Settings->ActiveXScale;
  w.Scales[1] = rotate ? 1 : r->Settings->ActiveYScale;
  w.Scales[2] = rotate ? 1 : r->Settings->ActiveZScale;
  TransformWithWork(instance, &dragged);
  ShowDynamicElement(&dragged);
  return 0;
}

int FencePivotEnd(ToolEvent& event) {
  const int instance = event.Instance;
  ResetTool(instance);
  CollectFileViews(instance);
  RedrawFence(instance);
  return 0;
}

int FencePivotOrigin(ToolEvent& event) {
  const int instance = event.Instance;
  HideDynamicElement(&ToolA());
  StartRubberBand(instance, event.X, event.Y);
  ApplyPrecisionInputLocks(instance, event.X, event.Y);
  Point3d origin{};
  GetDataPoint(&origin, GetDataPointCount() - 1);
  const FenceToolState& f = Interactive();
  const int copy = Work().MakeCopy;
  if (f.Operation == kFenceRotate)
    RotateFenceContents(instance, f.Lock, origin, copy);
  else
    ScaleFenceContents(instance, f.Lock, origin, copy);
  Work().MakeCopy = copy;
  return FencePivotStart(event);
}

int FencePivotStart(ToolEvent& event) {
  const int instance = event.Instance;
  Engine().tools.ToolInProgress = kToolIdle;
  ResetTool(instance);
  ClearDataPoints();
  ClearCurrentElement(instance);
  const bool rotate = Interactive().Operation == kFenceRotate;
  SetToolCursor(instance, platform::Window(event.Window), kCursorPlacement);
  HostShowCommand(instance, LoadResourceString(rotate ? kStrRotateFence : kStrScaleFence));
  HostShowPrompt(instance, LoadResourceString(kStrDefineOrigin));
  ToolHandlerSlots* slots = SlotsOf(instance);
  if (!slots) return 0;
  slots->DataPoint = FencePivotOrigin;
  slots->Restart = FencePivotStart;
  InstallDefaultToolHandlers(event);
  if ((slots = SlotsOf(instance)) == nullptr) return 0;
  slots->Reset = FencePivotEnd;
  slots->Motion = FencePivotDynamics;
  if (InstanceRecord* r = GetInstanceRecord(instance); r && r->FenceChain) {
    CopyElementChain(&ToolA(), r->FenceChain);
    EraseFence(instance);
    r->FenceShown = 1;
  }
  return FencePivotDynamics(event);
}

}  // namespace

int PerformFenceOperation(int instance, int operation, int lock) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return kNoInstance;
  // Every operation starts with the copy flag off.
  Work() = FenceWork{};
  if (operation == kFenceDelete || IsChangeCode(operation)) return RunFenceScan(instance, operation, lock);
  if (operation == kFenceCollectForCell) return CollectFenceContents(instance, lock);
  if (operation < kFenceMove || operation > kFenceRotate) return 0;
  ViewRecord* view = builder::CurrentView(instance);
  if (!view) return 0;
  r->Settings->FenceOperation = operation;
  r->Settings->FenceLock = lock;
  Interactive() = {operation, lock};
  ToolEvent event;
  event.Instance = instance;
  event.Window = view->Window.raw();
  if (operation == kFenceMove || operation == kFenceCopy) return FenceMoveStart(event);
  return FencePivotStart(event);
}

}  // namespace krt
