// The fence: placed from points, tested against elements, and the operations on what it selects.
// The operations run as the locate pass in fence mode, which hands every top-level element that
// passes the level, type and criteria filters to ApplyFenceOperationToElement; the test against
// the fence polygon is made there, through the file's position index.
#include <algorithm>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/element_access.h"
#include "engine/core/element_search.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/locate_pass.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/display/device_points.h"
#include "engine/display/element_display.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_index.h"
#include "engine/elements/line_builders.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/data_points.h"
#include "engine/tools/fence_services.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/tool_state.h"

namespace krt {

namespace {

constexpr int kSelected = 0;
constexpr int kNotSelected = 2;

double Cross(const Point3d& a, const Point3d& b, const Point3d& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Segments that pass through each other; touching at a point is no crossing.
bool CrossProperly(const Point3d& a, const Point3d& b, const Point3d& c, const Point3d& d) {
  const double d1 = Cross(c, d, a), d2 = Cross(c, d, b), d3 = Cross(a, b, c), d4 = Cross(a, b, d);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

bool CrossesOutline(const Point3d* points, int count, const PointList& fence) {
  for (int i = 0; i + 1 < count; ++i)
    for (int k = 0; k + 1 < fence.count(); ++k)
      if (CrossProperly(points[i], points[i + 1], fence[k], fence[k + 1])) return true;
  return false;
}

bool IsClosed(const Point3d* points, int count) {
  return count >= 4 && points[0].x == points[count - 1].x && points[0].y == points[count - 1].y;
}

FenceWork& Work() { return Engine().tools.Fence; }

// Whether the fence of the operation selects the element at the position of the node's file.
bool SelectedByFence(int instance, AttachedFileNode* node, FileBlock* file, int32_t position,
                     int mode) {
  if (mode == kFencePassAll) return true;
  ElementIndex* index = node->PositionIndex;
  if (!index) return false;
  if (Work().FencedNode != node) {
    std::vector<Point3d> fence(kMaxFencePoints + 1);
    int count = 0;
    GetFencePoints(instance, fence.data(), static_cast<int>(fence.size()), &count);
    index->SetFence(fence.data(), count, mode);
    Work().FencedNode = node;
  }
  int status = 0;
  const uint16_t* e = ReadElementAtWord(position, file, &status);
  if (!e) return false;
  // The test strokes through the file's window, which may move: it works on a copy.
  const std::vector<uint16_t> words(e, e + ElementLength(e));
  return index->TestElementInFence(position, words.data()) == kIndexPasses;
}

int SymbologyWordOf(const FileSettings& s) {
  return (s.ActiveColor & 0xFF) << 8 | (s.ActiveWeight & 0x1F) << 3 | (s.ActiveStyle & 0x7);
}

void ApplyOperation(CurrentElement& e, const FileSettings& s) {
  const FenceWork& w = Work();
  const Point3d to{w.Base.x + w.Displacement.x, w.Base.y + w.Displacement.y, w.Base.z + w.Displacement.z};
  switch (s.FenceOperation) {
    case kFenceDelete: e.Delete(); break;
    case kFenceMove: e.Move(w.Base, to); break;
    case kFenceCopy: e.Copy(w.Base, to); break;
    case kFenceScale:
      if (w.MakeCopy) e.Copy(w.Base, w.Base);
      e.Scale(w.Base, w.Scales[0], w.Scales[1], w.Scales[2]);
      break;
    case kFenceRotate:
      if (w.MakeCopy) e.Copy(w.Base, w.Base);
      e.Rotate(w.Base, w.Angle);
      break;
    case kFenceChangeSymbology: e.ChangeSymbology(SymbologyWordOf(s)); break;
    case kFenceChangeLevel: e.ChangeLevel(s.ActiveLevel); break;
    case kFenceChangeColor: e.ChangeColor(s.ActiveColor); break;
    case kFenceChangeWeight: e.ChangeWeight(s.ActiveWeight); break;
    case kFenceChangeStyle: e.ChangeStyle(s.ActiveStyle); break;
    default: break;
  }
}

// Steps of every fence operation: the current element cleared, every type locatable, the code
// and mode into the file settings, then the locate pass in fence mode with the fence kept.
int RunFenceOperation(int instance, int operation, int mode) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return kNoInstance;
  ClearCurrentElement(instance);
  // The locate flags are the instance's own again afterwards; a walk that names no kind of file
  // goes through the master, where the fence was drawn.
  const int32_t kept_flags = r->LocateModeFlags, kept_locked = r->LocateLockedSwitch;
  int flags = operation == kFenceCopy ? kCopyLocateFlags : r->LocateModeFlags;
  if (!(flags & (kLocateInMaster | kLocateInRedline | kLocateInReferences | kLocateInRasters)))
    flags |= kLocateInMaster;
  SetAllLocateTypes(instance, flags);
  r->Settings->FenceOperation = operation;
  r->Settings->FenceLock = mode;
  Work().FencedNode = nullptr;
  ElementChain saved;
  if (r->FenceChain) CopyElementChain(&saved, r->FenceChain);
  LocateNearestElement(instance, 1, 0, 0, mode);
  r = GetInstanceRecord(instance);
  Work().FencedNode = nullptr;
  r->LocateModeFlags = kept_flags;
  r->LocateLockedSwitch = kept_locked;
  if (r->FenceChain && saved.Count > 0) CopyElementChain(r->FenceChain, &saved);
  if (r->FenceShown) RedrawFence(instance);
  return 0;
}

int TransformFenceContents(int instance, int operation, int mode, const Point3d& base,
                           const Point3d& destination, int make_copy) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return kNoInstance;
  const FileSettings& s = *r->Settings;
  FenceWork& w = Work();
  w = FenceWork{};
  w.Base = base;
  if (operation == kFenceCopy || operation == kFenceMove)
    w.Displacement = {destination.x - base.x, destination.y - base.y, destination.z - base.z};
  if (operation == kFenceScale) {
    w.Scales[0] = s.ActiveXScale, w.Scales[1] = s.ActiveYScale, w.Scales[2] = s.ActiveZScale;
  }
  if (operation == kFenceRotate) w.Angle = s.ActiveAngle;
  w.MakeCopy = make_copy;
  return RunFenceOperation(instance, operation, mode);
}

}  // namespace

int TestPolylineAgainstFence(const Point3d* points, int count, const PointList& fence, int mode) {
  if (mode == kFencePassAll) return kSelected;
  if (!points || count < 1 || fence.count() < 3) return kNotSelected;
  bool any_inside = false, all_inside = true;
  for (int i = 0; i < count; ++i) {
    const int at = PointInPolygon2d(points[i].x, points[i].y, fence);
    if (at == kInsidePolygon) any_inside = true;
    if (at == kOutsidePolygon) all_inside = false;
  }
  const bool crosses = CrossesOutline(points, count, fence);
  const bool inside = all_inside && !crosses;
  // A closed element round the fence overlaps it without a point inside.
  const bool encloses =
      IsClosed(points, count) && PointInPolygonArray2d(fence[0], points, count) == kInsidePolygon;
  const bool overlaps = inside || any_inside || crosses || encloses;
  switch (mode) {
    case kFenceInside: return inside ? kSelected : kNotSelected;
    case kFenceOverlap:
    case kFenceClip: return overlaps ? kSelected : kNotSelected;
    case kFenceOutside: return overlaps ? kNotSelected : kSelected;
    default: return kNotSelected;
  }
}

int IsFenceActive(int instance) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  return r && r->FenceShown && r->FenceChain && r->FenceChain->Count > 0 ? 1 : 0;
}

int GetFenceBox(int instance, double out[6]) {
  std::fill(out, out + 6, 0.0);
  if (!IsFenceActive(instance)) return 0;
  Point3d low{}, high{};
  ComputeFenceRange(instance, &low, &high);
  out[0] = low.x, out[1] = low.y, out[2] = low.z;
  out[3] = high.x, out[4] = high.y, out[5] = high.z;
  return 0;
}

void ApplyFenceOperationToElement(int instance, LocatedElementRef* located) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings || !located || !located->Node || !located->File) return;
  const int32_t position = located->ElementPosition;
  if (!SelectedByFence(instance, located->Node, located->File, position, r->Settings->FenceLock)) return;
  CurrentElement e(instance);
  if (e.SetFromFilePosition(located->File, position, located->Node) == 0) ApplyOperation(e, *r->Settings);
  GetInstanceRecord(instance);
}

int PlaceFenceByPoints(int instance, const Point3d* points, int count) {
  if (count > kMaxFencePoints) return kFenceTooManyPoints;
  if (!points || count < 1) return kTooFewPoints;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoInstance;
  ClearDataPoints();
  EraseFence(instance);
  for (int i = 0; i < count; ++i) AddDataPoint(instance, points[i]);
  if (int rc = CreateShapeFenceElement(instance, nullptr); rc != 0) return rc;
  r = GetInstanceRecord(instance);
  r->FenceShown = 1;
  RedrawFence(instance);
  return 0;
}

int PerformFenceOperation(int instance, int operation, int mode) {
  if (operation >= kFenceMove && operation <= kFenceRotate)
    return NotBuiltResult("Interactive fence move, copy, scale and rotate");
  return RunFenceOperation(instance, operation, mode);
}

int DeleteFenceContents(int instance, int mode) { return RunFenceOperation(instance, kFenceDelete, mode); }

int CopyFenceContents(int instance, int mode, const Point3d& base, const Point3d& destination) {
  return TransformFenceContents(instance, kFenceCopy, mode, base, destination, 0);
}

int MoveFenceContents(int instance, int mode, const Point3d& base, const Point3d& destination) {
  return TransformFenceContents(instance, kFenceMove, mode, base, destination, 0);
}

int ScaleFenceContents(int instance, int mode, const Point3d& base, int make_copy) {
  return TransformFenceContents(instance, kFenceScale, mode, base, base, make_copy);
}

int RotateFenceContents(int instance, int mode, const Point3d& base, int make_copy) {
  return TransformFenceContents(instance, kFenceRotate, mode, base, base, make_copy);
}

}  // namespace krt
