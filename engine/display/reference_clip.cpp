#include "engine/display/reference_clip.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_format.h"
#include "engine/core/result_codes.h"
#include "engine/core/scoped_field.h"
#include "engine/display/device_points.h"
#include "engine/display/display_list.h"
#include "engine/display/view_record.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/geometry_state.h"
#include "engine/geometry/hpgl_writer.h"

namespace krt {
namespace {

ViewRecord* ViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

bool IsSeparator(const IntPoint2d& v) {
  return v.x == kClipBreakMarker && v.y == kClipBreakMarker;
}

// The attachment's counts come from a file: the total within the vertex table, the boundary
// within the total.
int TotalCount(const ReferenceAttachment& a) {
  return std::clamp<int>(a.ClipVertexCount, 0, kMaxClipVertices);
}
int BoundaryCount(const ReferenceAttachment& a) {
  return std::clamp<int>(a.ClipBoundaryCount, 0, TotalCount(a));
}

bool Empty(int region_kind) {
  return region_kind == platform::NULLREGION || region_kind == platform::RGN_ERROR;
}

DwgDocument* DrawingOf(InstanceRecord* r) {
  if (r->ActiveNode && r->ActiveNode->Dwg) return r->ActiveNode->Dwg;
  return r->AttachedFiles ? r->AttachedFiles->Dwg : nullptr;
}

}  // namespace

RegionValue BuildClipPolygonRegion(int instance, const Point3d* vertices, int count, int create,
                                   Point3d* out) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !vertices || count <= 0) return 0;
  // Fence and page polygons can have any number of vertices: the pixels grow with them.
  std::vector<int32_t> xy(2 * static_cast<size_t>(count));
  {
    // The vertices are in master coordinates already.
    ScopedField<ReferenceAttachment*> attachment(r->ReferenceTransform);
    r->ReferenceTransform = nullptr;
    for (int i = 0; i < count; ++i) {
      double pixel[2] = {0, 0};
      if (r->ActiveKind == kKindDwg) {
        DwgDocument* drawing = DrawingOf(r);
        if (!drawing || DwgDrawingToScreen(drawing, vertices[i], &pixel[0], &pixel[1]) != 0) return 0;
      } else if (ProjectDesignPointDirect(instance, vertices[i], pixel, 0, 0) == kNoInstance) {
        return 0;
      }
      int32_t x = TruncateTowardZero(pixel[0]), y = TruncateTowardZero(pixel[1]);
      if (GetOutputMode() == kOutputPrint) {
        x += r->PlotOffsetX;
        y += r->PlotOffsetY;
      }
      xy[2 * static_cast<size_t>(i)] = x;
      xy[2 * static_cast<size_t>(i) + 1] = y;
      if (out) out[i] = {static_cast<double>(x), static_cast<double>(y), 0};
    }
  }
  if (!create) return 0;
  int n = count;
  if (n > 1 && xy[2 * static_cast<size_t>(n) - 2] == xy[0] && xy[2 * static_cast<size_t>(n) - 1] == xy[1]) --n;
  RegionValue region = CreatePolygonRegion(instance, xy.data(), n, platform::WINDING);
  if (!region) {
    std::string reason;
    GetSystemErrorText(0, reason);
  }
  return region;
}

int NextClipMaskRun(const ReferenceAttachment& attachment, int* position, int* start) {
  if (!position || !start) return 0;
  const int total = TotalCount(attachment);
  int count = 0;
  while (*position < total) {
    if (IsSeparator(attachment.ClipVertices[*position])) {
      if (count > 0) break;
    } else {
      if (count == 0) *start = *position;
      ++count;
    }
    ++*position;
  }
  return count;
}

int SelectReferenceClip(InstanceRecord* r) {
  if (!r || !r->ReferenceClipRegion) return kReferenceClipDrawn;
  ViewRecord* v = ViewOf(r);
  if (!v) return kReferenceClipDrawn;
  const int instance = r->Index;
  const bool recorded = RegionsRecorded(instance);
  // A recorded clip meets the outer clip when it is replayed: the outer clip is a region of the
  // screen, never a slot of the recording.
  if (r->OuterClipRegion && !recorded) {
    const int kind = CombineRegions(instance, r->ReferenceClipRegion, r->ReferenceClipRegion,
                                    r->OuterClipRegion.raw(), platform::RGN_AND);
    if (Empty(kind)) {
      DeleteRegion(instance, r->ReferenceClipRegion);
      r->ReferenceClipRegion = 0;
      return kReferenceClipOutside;
    }
  }
  const int selected = SelectClipRegion(instance, v->Dc, r->ReferenceClipRegion);
  if (recorded || !Empty(selected)) return kReferenceClipDrawn;
  DeleteRegion(instance, r->ReferenceClipRegion);
  r->ReferenceClipRegion = 0;
  // Back to the outer clip, so that the files after this one keep to it.
  SelectClipRegion(instance, v->Dc, r->OuterClipRegion.raw());
  return kReferenceClipEmpty;
}

int BuildReferenceClip(int instance, ReferenceAttachment* a) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = ViewOf(r);
  if (!v || !a) return kReferenceClipDrawn;
  if (v->ReferenceClipOff == 1) return kReferenceClipDrawn;
  // From here the recording is drawn only by its final replay, which rebuilds the regions.
  if (v->Display) v->Display->SuspendProgressiveReplay();

  const int boundary = BoundaryCount(*a);
  const int total = TotalCount(*a);
  if (boundary > 0 && a->NoBoundary == 0) {
    r->ReferenceClipRegion = BuildClipPolygonRegion(instance, a->ClipPoints, boundary, 1, nullptr);
    if (int rc = SelectReferenceClip(r); rc != kReferenceClipDrawn) return rc;
  }
  if (total <= boundary) return kReferenceClipDrawn;
  if (!r->ReferenceClipRegion) {
    r->ReferenceClipRegion = CreateRectRegion(instance, 0, 0, v->PixelWidth, v->PixelHeight);
    if (int rc = SelectReferenceClip(r); rc != kReferenceClipDrawn) return rc;
  }
  if (!r->ReferenceClipRegion) return kReferenceClipDrawn;

  r->MaskRegionCount = 0;
  int position = boundary, start = 0;
  while (int run = NextClipMaskRun(*a, &position, &start)) {
    // Fewer than three vertices enclose nothing.
    if (run < 3) continue;
    RegionValue mask = BuildClipPolygonRegion(instance, a->ClipPoints + start, run, 1, nullptr);
    if (!mask) continue;
    CombineRegions(instance, r->ReferenceClipRegion, r->ReferenceClipRegion, mask, platform::RGN_XOR);
    if (r->MaskRegionCount < kMaskRegionSlots) {
      r->MaskRegions[static_cast<size_t>(r->MaskRegionCount++)] = mask;
    } else {
      // Beyond the slots a mask is cut out all the same and freed at once.
      DeleteRegion(instance, mask);
    }
  }
  SelectReferenceClip(r);
  return kReferenceClipDrawn;
}

void FreeReferenceClipRegions(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  ViewRecord* v = ViewOf(r);
  if (r->ReferenceClipRegion) {
    // A recorded select of no slot puts back whatever outer clip the replay finds.
    const RegionValue outer = RegionsRecorded(instance) ? 0 : r->OuterClipRegion.raw();
    if (v) SelectClipRegion(instance, v->Dc, outer);
    DeleteRegion(instance, r->ReferenceClipRegion);
    r->ReferenceClipRegion = 0;
  }
  for (int i = 0; i < r->MaskRegionCount && i < kMaskRegionSlots; ++i) {
    DeleteRegion(instance, r->MaskRegions[static_cast<size_t>(i)]);
    r->MaskRegions[static_cast<size_t>(i)] = 0;
  }
  r->MaskRegionCount = 0;
}

void ReferenceClipHook(int) {}

}  // namespace krt
