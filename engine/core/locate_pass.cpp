/*
 * Finds the element near a cursor point, or hands elements to the fence operation, by walking the
 * files attached to an instance. LocateNearestElement derives a design point and tolerance from
 * the pixel, then goes down the file list: V8 and Dwg documents answer through their own routines,
 * other design files through LocateElementPass. That pass filters each element and hit-tests what
 * is left, mostly through NearestPointOnElement. The LocatedElementRef keeps node, file and word
 * position between calls, so a repeated locate resumes behind the last hit. VisitNode must run
 * before each pass, since it sets the ReferenceTransform used by hit test and snaps.
 */
#include "engine/core/locate_pass.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/core/attached_files.h"
#include "engine/core/dgn_format.h"
#include "engine/attachments/reference_attachment.h"
#include "engine/core/element_access.h"
#include "engine/core/core_state.h"
#include "engine/core/criteria_filter.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/locate_hit.h"
#include "engine/core/string_table.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_index.h"
#include "engine/elements/element_attributes.h"
#include "engine/display/shared_cell_element.h"
#include "engine/display/view_frame.h"
#include "engine/formats/format_documents.h"
#include "engine/formats/v8_file.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/cone_stroker.h"
#include "engine/geometry/ellipse_points.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/element_words.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/reference_transform.h"
#include "engine/geometry/rotations.h"
#include "engine/geometry/text_decode.h"
#include "engine/tools/tool_services.h"

namespace krt {

namespace {

// The answer of PollAbortInput that ends the walk.
constexpr int kAbortRequested = 99;
// A bit of element word 16; SkipElement passes over elements that carry it unless
// LocateLockedSwitch is on.
constexpr int kLockedProperty = 0x100;
constexpr int kCorruptFileText = 87;
// The ScanStatus of a fence walk. It must stay above 0, because the walk runs only while the
// status is positive.
constexpr int kScanFence = 88;
constexpr int kAbortPollEvery = 100;
// Size in words of the scratch block, 8000. The walk copies elements of up to kMaxElementWords
// into it, so that limit must not grow past this size.
constexpr int kLocateScratchWords = 16000 / 2;

// The located record's element becomes the file's current element.
void MakeCurrentElement(InstanceRecord* r, const LocatedElementRef* located) {
  if (CurrentElement* current = FileCurrentElement(r))
    current->SetFromFilePosition(located->File, located->ElementPosition, located->Node);
}

// Carries a point of the file into the master design. Without a reference transform the point
// comes back unchanged, so callers need not ask whether the file is a reference.
Point3d Mapped(const InstanceRecord* r, const Point3d& p) {
  Point3d q = p;
  if (r && r->ReferenceTransform) ApplyReferenceTransform3d(r->ReferenceTransform, &q);
  return q;
}

// Where the hit test measures: the plane of the design in 2D; in 3D the plane of the current
// view, so distances are those the user sees on the screen.
struct HitFrame {
  bool three_d = false;
  RotationMatrix view;
  Point3d ToView(const Point3d& p) const {
    if (!three_d) return p;
    Point3d v;
    MultiplyMatrixVector(view, p, &v);
    return v;
  }
};

// The box corners go through the reference transform and then into the view; the cursor is in
// master coordinates already and needs only the second step. Only kInsidePolygon counts as inside,
// any other answer is a miss.
bool InsideTextBox(const InstanceRecord* r, const HitFrame& frame, const PointList& box,
                   const Point3d& cursor) {
  // An empty box still asks for room for one point, so the list is not created with a capacity of
  // 0.
  PointList mapped(box.count() > 0 ? box.count() : 1);
  for (int32_t i = 0; i < box.count(); ++i) mapped.AppendPoint(frame.ToView(Mapped(r, box[i])));
  Point3d c = frame.ToView(cursor);
  return PointInPolygon2d(c.x, c.y, mapped) == kInsidePolygon;
}

// The point halfway along the stroked length.
Point3d Midpoint(const PointList& p, bool three_d) {
  double total = three_d ? PolylineLength3d(p.data(), p.count()) : PolylineLength2d(p.data(), p.count());
  double half = total / 2, walked = 0;
  for (int32_t i = 1; i < p.count(); ++i) {
    double step = three_d ? Distance3d(p[i - 1], p[i]) : Distance2d(p[i - 1], p[i]);
    // With points at x = 0, 4 and 10 the half is 5: the first step ends at 4, the second gives t =
    // (5 - 4) / 6 and so x = 5. Requiring step > 0 keeps coincident points from dividing by zero;
    // a stroke without length falls through to its first point.
    if (walked + step >= half && step > 0) {
      double t = (half - walked) / step;
      return {p[i - 1].x + t * (p[i].x - p[i - 1].x), p[i - 1].y + t * (p[i].y - p[i - 1].y),
              p[i - 1].z + t * (p[i].z - p[i - 1].z)};
    }
    walked += step;
  }
  return p[0];
}

// The snap points come from the element's own stroke and are carried into the master like
// the hit point.
void ApplySnap(const InstanceRecord* r, LocatedElementRef* located, const PointList& p, int type,
               int segment, double segment_param, bool three_d) {
  double* hit = located->HitPoint;
  auto set = [&](const Point3d& q) {
    Point3d m = Mapped(r, q);
    hit[0] = m.x, hit[1] = m.y, hit[2] = m.z;
  };
  switch (located->SnapMode) {
    case 2: {
      // The end nearer along the element, judged by how far the hit lies along the stroke.
      double before = three_d ? PolylineLength3d(p.data(), segment + 1) : PolylineLength2d(p.data(), segment + 1);
      // For a stroke (0,0), (10,0), (10,10) hit on segment 1 at 0.25, the hit lies 10 + 2.5 = 12.5
      // along a length of 20. That is past the middle, so the last point is taken.
      double step = three_d ? Distance3d(p[segment], p[segment + 1]) : Distance2d(p[segment], p[segment + 1]);
      double at = before + segment_param * step;
      double total = three_d ? PolylineLength3d(p.data(), p.count()) : PolylineLength2d(p.data(), p.count());
      set(at <= total / 2 ? p[0] : p[p.count() - 1]);
      break;
    }
    case 3:
      set(Midpoint(p, three_d));
      break;
    case 4:
      if (type == element_type::kShape || type == element_type::kComplexShape || type == element_type::kEllipse || type == element_type::kText) {
        double x = 0, y = 0;
        // The centroid is found in x and y only, so the z of the hit point stays. When no centroid
        // can be formed the whole hit point stays.
        if (PolygonCentroid2d(p.data(), p.count(), &x, &y) == 0) {
          Point3d m = Mapped(r, {x, y, 0});
          hit[0] = m.x, hit[1] = m.y;
        }
      }
      break;
    default:
      break;
  }
}

// The centre of an ellipse or arc, the placement origin of a text or text node.
bool ElementOrigin(const InstanceRecord* r, const LocatedElementRef* located, int type,
                   bool three_d, Point3d* origin) {
  // Reads the element again from the file, since the stroke no longer holds its origin. False
  // means that the origin must not be used: no file, an unreadable element, a type other than the
  // one hit, or a failed decode.
  if (!located->File) return false;
  const uint16_t* e = ReadElementAtWord(located->ElementPosition, located->File);
  if (!e || e[0] == kEndWord || ElementType(e[0]) != type) return false;
  int kind = three_d ? kKindDgn3d : kKindDgn2d;
  int dimension = three_d ? 3 : 2;
  ElementAttributes a;
  switch (type) {
    case element_type::kEllipse:
    case element_type::kArc:
      if ((type == element_type::kEllipse ? DecodeEllipse(e, kind, &a) : DecodeArc(e, kind, &a)) != 0)
        return false;
      *origin = a.Origin;
      return true;
    case element_type::kText:
      return DecodeTextElement(r ? r->Index : kDefaultInstance, dimension, e, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, origin, nullptr,
                               nullptr) == 0;
    case element_type::kTextNode:
      return DecodeTextNode(dimension, e, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, origin, nullptr) == 0;
    default:
      return false;
  }
}

}  // namespace

// Keeps the tolerance usable when the view gives none: an infinite, NaN or very small distance
// becomes kMinimumLocateTolerance, so that a deep zoom cannot shrink the search to nothing.
double LocateTolerance(double five_pixel_distance) {
  return std::isfinite(five_pixel_distance) && five_pixel_distance >= kMinimumLocateTolerance
             ? five_pixel_distance
             : kMinimumLocateTolerance;
}

// Finds the segment nearest to the cursor in the view plane, lets the hit counter accept or
// decline it, then applies the snap. The points are expected in the element's own file
// coordinates; the reference transform is applied here. HitPoint is written before the counter
// decides, so it means something only when kElementHit is returned.
int NearestPointOnElement(InstanceRecord* instance, LocatedElementRef* located,
                          const PointList* points, int type, const Point3d& cursor,
                          double tolerance, int* hit_counter, AttachedFileNode* node) {
  (void)node;
  if (!located || !points || points->count() < 1) return kElementMissed;
  const PointList& p = *points;
  // Without file, settings or node the test falls back to the flat design plane.
  bool three_d = located->File && instance && instance->Settings &&
                 located->Node && located->Node->Kind == kKindDgn3d;
  HitFrame frame;
  frame.three_d = three_d;
  if (three_d) GetViewRotation(instance->Index, &frame.view);
  bool boxed = type == element_type::kText || type == element_type::kTag;
  // Texts and tags are hit anywhere inside their box, not just near its outline; the tolerance
  // plays no part for them.
  if (boxed && !InsideTextBox(instance, frame, p, cursor)) return kElementMissed;

  double best = tolerance;
  int best_segment = -1;
  double best_param = 0;
  if (boxed) {
    located->HitPoint[0] = cursor.x, located->HitPoint[1] = cursor.y, located->HitPoint[2] = cursor.z;
    best_segment = 0;
  } else {
    Point3d c = frame.ToView(cursor);
    // A single point still gets one round, as a segment whose two ends coincide.
    int segments = std::max(p.count() - 1, 1);
    for (int i = 0; i < segments; ++i) {
      Point3d s = Mapped(instance, p[i]);
      Point3d e = Mapped(instance, p[std::min(i + 1, p.count() - 1)]);
      Point3d sv = frame.ToView(s), ev = frame.ToView(e);
      double distance = 0, fx = 0, fy = 0, t = 0;
      NearestPointOnSegment2d(sv.x, sv.y, ev.x, ev.y, c.x, c.y, &distance, &fx, &fy, &t);
      // Starting from the tolerance, only a strictly smaller distance counts: a point exactly at
      // the tolerance misses, and of two equally near segments the first wins. Written as a
      // negation, it also rejects a NaN distance.
      if (!(distance < best)) continue;
      // The foot lies as far along the segment in the design as it does in the view.
      best = distance;
      best_segment = std::min(i, p.count() - 1);
      best_param = std::clamp(t, 0.0, 1.0);
      // The parameter found in the view is applied to the unrotated ends, which gives the foot its
      // depth back: from z = 0 to z = 10 at 0.3 the hit lies at z = 3.
      Point3d foot{s.x + best_param * (e.x - s.x), s.y + best_param * (e.y - s.y),
                   s.z + best_param * (e.z - s.z)};
      if (located->SnapMode == 1) foot = best_param < 0.5 ? s : e;
      located->HitPoint[0] = foot.x, located->HitPoint[1] = foot.y, located->HitPoint[2] = foot.z;
    }
  }
  if (best_segment < 0) return kElementMissed;
  // Picks the n-th hit. A counter of 3 drops to 2 and 1, which decline two elements, and then to
  // 0, which accepts the third. A counter of 1 or less accepts the first hit.
  if (hit_counter && --*hit_counter >= 1) return kElementMissed;

  if (located->File) {
    int status = 0;
    const uint16_t* e = ReadElementAtWord(located->ElementPosition, located->File, &status);
    if (e) CopyToElementBuffer(e);
  }
  if (located->SnapMode != 0 && located->File) MakeCurrentElement(instance, located);
  // Snaps that measure along the stroke need a segment with both ends, so a single point is left
  // out.
  if (p.count() >= 2 && best_segment < p.count() - 1)
    ApplySnap(instance, located, p, type, best_segment, best_param, three_d);
  Point3d origin;
  // Mode 5 comes after ApplySnap and does not depend on the stroke. Types without an origin of
  // their own keep the plain hit point.
  if (located->SnapMode == 5 && ElementOrigin(instance, located, type, three_d, &origin)) {
    Point3d c = Mapped(instance, origin);
    located->HitPoint[0] = c.x, located->HitPoint[1] = c.y, located->HitPoint[2] = c.z;
  }
  return kElementHit;
}

namespace {

// The word after the top-level element that starts at the position, components included.
int32_t EndOfTopLevel(FileBlock* file, int32_t position, int32_t limit) {
  int status = 0;
  const uint16_t* e = ReadElementAtWord(position, file, &status);
  // Still moves on by one word when the element cannot be read, so the caller's position never
  // stands still.
  if (!e) return position + 1;
  int32_t at = position + ElementLength(e);
  while (at < limit) {
    const uint16_t* c = ReadElementAtWord(at, file, &status);
    if (!c || c[0] == kEndWord || !IsComplexComponent(c[0])) break;
    at += ElementLength(c);
  }
  return at;
}

bool LevelOn(const uint8_t* filter, int level) { return !filter || filter[level]; }

// Tests a cell header by the level bits in words 22 to 25 rather than by its own level. Level 20
// is word 22 + 19 / 16 = 23, bit 3. A header too short to hold these words is let through.
bool CellSharesLevel(const uint16_t* e, const uint8_t* filter) {
  if (!filter || ElementLength(e) < 26) return true;
  for (int level = 1; level < kLevels; ++level) {
    int word = 22 + (level - 1) / 16, bit = (level - 1) % 16;
    if (((e[word] >> bit) & 1) && filter[level]) return true;
  }
  return false;
}

// True when the element must not be located. The cheap header tests come first; a cell header is
// exempt from the plain level test because CellSharesLevel judges it by the levels of its
// contents.
bool SkipElement(const InstanceRecord* r, const uint16_t* e, int32_t position,
                 const uint8_t* filter, const uint8_t* type_mask) {
  int type = ElementType(e[0]);
  if (!r->TypeDisplay[static_cast<size_t>(type)]) return true;
  if (type != element_type::kCellHeader && !LevelOn(filter, ElementLevel(e[0]))) return true;
  if (!IsHandledElementType(type)) return true;
  if (ElementFailsCriteria(r->Index, e, position) == kFailsCriteria) return true;
  // The length is checked first because a shorter element has no word 16 to read.
  if (ElementLength(e) > 16 && (e[16] & kLockedProperty) && !r->LocateLockedSwitch) return true;
  if (type_mask && !type_mask[type]) return true;
  if (type == element_type::kCellHeader && !CellSharesLevel(e, filter)) return true;
  return type == 34 || type == 66;
}

// Ends the walk and drops the file and the current element together, so that neither refers to an
// element the walk has left. Node and Position stay as they were.
void LoseFile(InstanceRecord* r, LocatedElementRef* located) {
  r->ScanStatus = kLocateEnded;
  located->File = nullptr;
  if (r->Settings && r->Settings->Element) r->Settings->Element->Clear();
}

}  // namespace

// Walks one file from located->Position until an element is accepted, the file ends, the user
// aborts or a length is corrupt. On success located describes the element and Position lies behind
// it, ready for the next call. A null instance only frees the scratch block.
int LocateElementPass(InstanceRecord* instance, int* hit_count, const Point3d& cursor,
                      double tolerance, int fence_mode, const uint8_t* level_filter,
                      const uint8_t* type_mask, LocatedElementRef* located,
                      AttachedFileNode* node) {
  std::unique_ptr<uint16_t[]>& scratch = Engine().core.locate_scratch;
  if (!instance) {
    scratch.reset();
    return kLocateFound;
  }
  if (!located || !node || !node->File) return kLocateNoIndex;
  FileBlock* file = node->File;
  if (!node->PositionIndex) {
    // The index is built on the first locate in a file and stays with the node for later ones.
    node->PositionIndex = new (std::nothrow) ElementIndex(instance, node, file);
    if (!node->PositionIndex) return kLocateNoIndex;
  }
  // The fence query belongs to the tools' fence; until it is set the index culls nothing then.
  if (!fence_mode) node->PositionIndex->SetLocatePoint(cursor, tolerance);
  // An EndWord of 0 means that the end of the file is not known yet. The scan must find it before
  // the walk may start.
  if (file->EndWord == 0 &&
      (ScanDesignFile(instance->Index, file, node) != 0 || file->EndWord == 0))
    return kLocateNoIndex;
  if (!scratch) scratch.reset(new (std::nothrow) uint16_t[kLocateScratchWords]);
  if (!scratch) return kLocateNoIndex;

  // Length is in bytes, positions are in words. A ScanLimit above 0 can only shorten the walk.
  int32_t limit = file->Length / 2;
  if (file->ScanLimit > 0) limit = std::min(limit, file->ScanLimit);
  instance->ScanStatus = fence_mode ? kScanFence : 1;
  if (fence_mode) {
    located->TopPosition = -1;
    if (instance->Settings && instance->Settings->Element) instance->Settings->Element->Clear();
  }
  bool three_d = node->Kind == kKindDgn3d;

  PointList stroked(kSharedPointListPoints);
  int32_t position = std::max(located->Position, 0);
  bool passed_top = false;
  int walked = 0;
  while (instance->ScanStatus > 0) {
    int status = 0;
    const uint16_t* e = position < limit ? ReadElementAtWord(position, file, &status) : nullptr;
    if (!e || e[0] == kEndWord) {
      LoseFile(instance, located);
      break;
    }
    // Must come before the copy below, which relies on the element fitting into the scratch block.
    if (ElementLength(e) > kMaxElementWords) {
      HostShowError(instance->Index, LoadResourceString(kCorruptFileText));
      instance->ScanStatus = kLocateCorrupt;
      break;
    }
    // The hit test reads further elements through the same window, so the element walked is
    // held in the scratch block while it is tested.
    std::copy(e, e + ElementLength(e), scratch.get());
    e = scratch.get();
    int32_t here = position;
    position += ElementLength(e);
    // Elements are counted only while polling is on, and the input is asked once per 100 of them,
    // as asking at each element would slow the walk.
    if (instance->PollAbort && ++walked % kAbortPollEvery == 0 &&
        PollAbortInput(instance->Index) == kAbortRequested) {
      LoseFile(instance, located);
      break;
    }
    if (IsDeletedElement(e[0])) continue;
    // The top-level position is remembered while components follow, so a hit on a component can be
    // reported for the whole complex element. It is set before the filters, because components are
    // tested even when their header is skipped.
    bool top = !IsComplexComponent(e[0]);
    if (top) {
      passed_top = true;
      located->TopPosition = here;
      located->Type = ElementType(e[0]);
      located->Level = ElementLevel(e[0]);
    }
    if (SkipElement(instance, e, here, level_filter, type_mask)) continue;
    if (fence_mode) {
      // The fence gets top-level elements only. The walk then goes on to the end of the file
      // instead of stopping at a hit.
      if (top) {
        located->ElementPosition = here;
        ApplyFenceOperationToElement(instance->Index, located);
      }
      continue;
    }
    // Saves stroking elements that lie away from the cursor. Only top-level positions are looked
    // up; components go straight to the hit test.
    if (top && node->PositionIndex->TestPointNearEntry(here) == kIndexFails) continue;

    int type = ElementType(e[0]);
    located->ElementPosition = here;
    int hit = kElementMissed;
    bool closed = type == element_type::kShape || type == element_type::kComplexShape || type == element_type::kCellHeader || type == element_type::kEllipse;
    // With InsideMode on, a closed element counts as hit here without stroking, tolerance or hit
    // counter.
    if (located->InsideMode && closed) {
      hit = kElementHit;
    } else if (type == element_type::kSharedCell) {
      SharedCellElement cell(instance->Index);
      stroked.Clear();
      if (cell.LoadInstance(file, e) == 0 &&
          cell.LocateInDefinition(instance, located, &stroked, type, cursor, tolerance, hit_count,
                                  node) == 0)
        hit = kElementHit;
    } else if (type == element_type::kCone) {
      ConeStroker cone(instance->Index);
      if (cone.Load(e, nullptr) == 0)
        hit = cone.HitTest(located, cursor, tolerance, hit_count, node);
    } else {
      stroked.Clear();
      if (three_d)
        StrokeElement3d(instance->Index, e, &stroked, 0, 0);
      else
        StrokeElement2d(instance->Index, e, &stroked, 0, 0);
      hit = NearestPointOnElement(instance, located, &stroked, type, cursor, tolerance, hit_count,
                                  node);
    }
    if (hit != kElementHit) continue;
    // Skips the rest of the complex element, so the next locate finds another element and not a
    // further component of this one.
    position = EndOfTopLevel(file, located->TopPosition, limit);
    located->Position = position;
    if (passed_top) {
      MakeCurrentElement(instance, located);
      // Accept starts at 1, so a host that leaves it alone agrees. If the host declines, the
      // status stays positive and the walk continues behind the element.
      int32_t accept = 1;
      HostPreLocate(instance->Index, &accept, instance->CurrentCommand);
      if (accept == 1) instance->ScanStatus = kLocateFound;
    }
  }
  return instance->ScanStatus;
}

namespace {

// Whether the walk visits the node, and with which level filter and reference transform.
bool VisitNode(InstanceRecord* r, AttachedFileNode* node, const uint8_t** filter) {
  *filter = r->LevelDisplay.data();
  // Cleared first, so the transform of the reference visited before cannot carry over to this
  // file.
  r->ReferenceTransform = nullptr;
  if (node->Deleted || !node->File || !IsDgnKind(node->Kind)) return false;
  int flags = r->LocateModeFlags;
  // The master can be left out by its flag, but is visited regardless of it when DisableWrite is
  // set.
  if (node->IsMaster && !(flags & kLocateInMaster) && !r->DisableWrite) return false;
  if (node->Reference) {
    bool references_on = r->ReferenceOptions[1] != 0;
    if (!(references_on && node->Reference->Found && node->Reference->Loaded &&
          (flags & kLocateInReferences)))
      return false;
    *filter = node->Reference->LevelDisplay.data();
    r->ReferenceTransform = node->Reference;
  }
  if (node->Redline) {
    if (!(flags & kLocateInRedline)) return false;
    *filter = nullptr;
  }
  return !(node->Raster && !(flags & kLocateInRasters));
}

// Where a V8 design's record at the design point is drawn: the projection its records' points
// take (the view's rotation, then the window's scales), so that a given point locates what is
// drawn on it. False without a placed view.
bool V8PixelOf(InstanceRecord* r, const Point3d& p, int* x, int* y) {
  ViewRecord* v = r->CurrentView >= 0 && r->CurrentView < kViewsPerInstance ? r->Views[r->CurrentView].get() : nullptr;
  if (!v || v->XScale == 0 || v->YScale == 0) return false;
  const double* m = v->Rotation.m;
  const double vx = m[0] * p.x + m[1] * p.y + m[2] * p.z;
  const double vy = m[3] * p.x + m[4] * p.y + m[5] * p.z;
  // The window's lower left corner is taken off before scaling, and y is turned over because
  // pixels count downwards. With a height of 600, a scale of 2 and a point 50 above the lower
  // edge, py is 600 - 100 = 500.
  const double px = (vx - v->WindowArea[0]) * v->XScale;
  const double py = v->PixelHeight - (vy - v->WindowArea[1]) * v->YScale;
  // A point far outside the window is still no pixel inside it.
  constexpr double kFar = 1e9;
  // NaN or infinite values cannot be converted to int; finite ones are clamped below for the same
  // reason.
  if (!std::isfinite(px) || !std::isfinite(py)) return false;
  *x = static_cast<int>(std::clamp(std::floor(px), -kFar, kFar));
  *y = static_cast<int>(std::clamp(std::floor(py), -kFar, kFar));
  return true;
}

bool LocatesThroughV8File(InstanceRecord* r, AttachedFileNode* node) {
  if (!node->V8 || node->Deleted || CurrentEngineHost().runs_in_plugin) return false;
  if (node->IsMaster && !(r->LocateModeFlags & kLocateInMaster) && !r->DisableWrite) return false;
  return true;
}

}  // namespace

// A given point's pixel farther out than this lies off any window: it is not converted.
constexpr double kGivenPixelLimit = 1 << 24;

// Searches the attached files in list order and returns kLocateFound at the first accepted
// element, else the result of the last file tried, or kLocateEnded when none was.
int LocateNearestElement(int instance, int hit_count, int pixel_x, int pixel_y, int fence_mode) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return kLocateEnded;
  // The tolerance conversions leave a point given by the host pending: the locate itself takes
  // it.
  const int32_t given = r->Settings->GivenPointFlag;
  r->Settings->GivenPointFlag = 0;
  // The tolerance is measured by converting two pixels kLocateTolerancePixels apart, so it follows
  // the zoom of the view. Both conversions overwrite CursorPoint, which is why the real cursor is
  // converted last.
  SetCursorPointFromPixel(r, 0, 0);
  Point3d origin{r->CursorPoint[0], r->CursorPoint[1], r->CursorPoint[2]};
  SetCursorPointFromPixel(r, kLocateTolerancePixels, 0);
  Point3d five{r->CursorPoint[0], r->CursorPoint[1], r->CursorPoint[2]};
  r->Settings->GivenPointFlag = given;
  double tolerance = LocateTolerance(Distance3d(origin, five));
  SetCursorPointFromPixel(r, pixel_x, pixel_y);
  Point3d cursor{r->CursorPoint[0], r->CursorPoint[1], r->CursorPoint[2]};

  OpenAttachedFilesForSearch(instance);
  LocatedElementRef* located = &r->Settings->LocatedElement;
  const uint8_t* type_mask = Engine().core.locate_types.data();
  int result = kLocateEnded;
  int hits = hit_count;  // one count across the files, so the n-th hit may lie in a later file
  for (AttachedFileNode* node = r->AttachedFiles; node; node = node->Next) {
    const uint8_t* filter = nullptr;
    if (LocatesThroughV8File(r, node)) {
      // A V8 design is located through what its last drawing recorded; the plug-in has no
      // such road.
      // A point given by the host is located where it is drawn, as the older road takes it.
      int x = pixel_x, y = pixel_y;
      // Without a placed view the given point has no pixel, so this file is passed over.
      if (given && !V8PixelOf(r, cursor, &x, &y)) continue;
      result = node->V8->Locate(x, y, node);
      GetInstanceRecord(instance);
      if (result == kLocateFound) break;
      continue;
    }
    if (node->Dwg) {
      // A drawing is hit through its kit's regeneration, or walked whole by its fence pass. A
      // point the host or a key-in gave is hit where the drawing shows it, not at the event's
      // pixel.
      int x = pixel_x, y = pixel_y;
      double gx = 0, gy = 0;
      // The event's pixel stays in use when the conversion fails or lands too far out. The limit
      // also keeps lround within the range of int.
      if (given && DwgDrawingToScreen(node->Dwg, cursor, &gx, &gy) == 0 && std::isfinite(gx) && std::isfinite(gy) &&
          std::fabs(gx) < kGivenPixelLimit && std::fabs(gy) < kGivenPixelLimit) {
        x = static_cast<int>(std::lround(gx));
        y = static_cast<int>(std::lround(gy));
      }
      result = LocateInDwgDocument(node->Dwg, x, y, cursor, tolerance, fence_mode, node) == 0
                   ? kLocateFound
                   : kLocateEnded;
      GetInstanceRecord(instance);
      if (result == kLocateFound) break;
      continue;
    }
    if (!VisitNode(r, node, &filter)) continue;
    // A fresh search starts at word 0 of the first file visited. A continued one passes over other
    // nodes until it reaches the one it stopped in, and goes on from the stored position.
    if (!located->Node) {
      located->Node = node;
      located->File = node->File;
      located->Position = 0;
    } else if (located->Node != node) {
      continue;
    }
    // The counter is shared by address: with a count of 3 and two hits in this file, the next
    // file's first hit is the one accepted.
    result = LocateElementPass(r, &hits, cursor, tolerance, fence_mode, filter, type_mask,
                               located, node);
    GetInstanceRecord(instance);
    if (result == kLocateFound) break;
    // Nothing was accepted here, so the current element is dropped before the next file is tried.
    ClearCurrentElement(instance);
  }
  // The fence query must not remain in the index, or a later locate would start from it.
  if (fence_mode) {
    r->ReferenceTransform = nullptr;
    if (r->ActiveNode && r->ActiveNode->PositionIndex) r->ActiveNode->PositionIndex->Reset();
  }
  // After a hit the transform stays set, so it still belongs to the file of the located element;
  // after a failure it is cleared.
  if (result != kLocateFound) r->ReferenceTransform = nullptr;
  return result;
}

}  // namespace krt
