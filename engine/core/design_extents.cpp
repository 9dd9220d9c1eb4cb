/*
 * Measures the master file of an instance and fits the view to it. GetDesignExtents and FitAll
 * open the master read-only and branch on its kind: document formats answer for themselves,
 * rasters use their pixel size, and DGN files go through a load pass. That pass leaves its result
 * in the instance record, in DesignRange and RotatedRange, which the fitting code then reads.
 * FitViewToDesign does not measure, so without a recorded display list it depends on a DesignRange
 * gathered earlier. Ranges are six doubles, the low x, y, z followed by the high x, y, z.
 */
#include "engine/core/design_extents.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/attachments/raster_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/result_codes.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_services.h"
#include "engine/display/primitive_sink.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/formats/format_documents.h"
#include "engine/tools/tool_services.h"

namespace krt {
namespace {

// TIFF orientations whose rows are the picture's columns: its width and height change places.
constexpr int kFirstExchangedOrientation = 5, kLastExchangedOrientation = 8;

// The last test relies on the numeric order of the kind constants, so a kind inserted between
// those two becomes a raster here.
bool IsIngrRasterKind(int kind) {
  return kind == kKindIngrType24 || kind == kKindIngrType9 ||
         (kind >= kKindIngrTiled && kind <= kKindIngrType2);
}
bool IsRasterKind(int kind) {
  return IsIngrRasterKind(kind) || kind == kKindBmp || kind == kKindJpeg || kind == kKindTiff ||
         kind == kKindPcx || (kind >= kKindPluginFirst && kind <= kKindPluginFirst + 9);
}
bool IsV8Kind(int kind) { return kind == kKindV8_2d || kind == kKindV8_3d; }

// Null when the index is out of range or the slot holds no view; callers check for both at once.
ViewRecord* CurrentView(InstanceRecord* r) {
  if (r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[r->CurrentView].get();
}

// Opens the master read-only (its record becomes current); null when it cannot be opened.
FileBlock* OpenMasterReadOnly(int instance, InstanceRecord* r) {
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", r->MasterFileName);
  FileBlock* record = nullptr;
  // An empty name gives null without an attempt to open. Results up to kOpenNew count as opened.
  if (!name[0] || OpenFileAndGetRecord(instance, name, kFileModeReadOnly, 0, 1, &record) > kOpenNew)
    return nullptr;
  return record;
}

// A raster master spans (0, 0) to (width, height); exchange says whether the axes swap.
void RasterRange(const RasterAttachment& raster, bool exchange, double range[6]) {
  double w = raster.Width, h = raster.Height;
  if (exchange) std::swap(w, h);
  range[0] = range[1] = range[2] = range[5] = 0;
  range[3] = w;
  range[4] = h;
  // A plug-in's file lies where its world extents put it.
  if (raster.Kind >= kKindPluginFirst && raster.Kind <= kKindPluginFirst + 9) {
    // The high side already holds the size, so adding the origin moves the whole box: width 200 at
    // origin 50 spans 50 to 250.
    range[0] = raster.Origin[0], range[3] += raster.Origin[0];
    range[1] = raster.Origin[1], range[4] += raster.Origin[1];
  }
}

bool Rotate90(const InstanceRecord& r) { return r.DisplayOptions[kOptionRotate90] != 0; }

// The load pass over the master gathers DesignRange (and RotatedRange in 3D) afresh.
int MeasureDesign(int instance, InstanceRecord* r, FileBlock* record, const uint8_t* levels) {
  // The reset has to come first, or the range of an earlier measurement would still be in the
  // record when the pass starts.
  ResetDesignRange(instance);
  return RunLoadPass(record, instance, levels, kLoadPassExtents, nullptr, r->AttachedFiles);
}

// A 3D view keeps showing the design: its depth takes in its own z, and the design's z where
// the rotated range reaches past the depth.
void WidenViewDepth(const InstanceRecord& r, ViewRecord* view) {
  // The two depths may be stored in either order; sorting them first lets the tests below treat
  // back as the lower one.
  double back = std::min(view->DepthBack, view->DepthFront);
  double front = std::max(view->DepthBack, view->DepthFront);
  back = std::min(back, view->ViewZ);
  front = std::max(front, view->ViewZ);
  double rotated_low = r.RotatedRange[2], rotated_high = r.RotatedRange[5];
  double design_low = r.DesignRange[2], design_high = r.DesignRange[5];
  // With a depth of 0 to 10 and a design z of -5 to 20, a rotated range of 12 to 15 misses the
  // depth and both sides widen, to -5 and 20. A rotated range of -3 to 8 passes only the back,
  // giving -5 to 10. The depth never shrinks.
  if (rotated_high < back || rotated_low > front) {
    back = std::min(back, design_low);
    front = std::max(front, design_high);
  } else {
    if (rotated_low < back) back = std::min(back, design_low);
    if (rotated_high > front) front = std::max(front, design_high);
  }
  view->DepthBack = back;
  view->DepthFront = front;
}

}  // namespace

// Each axis has its low at i and its high at i + 3. The two ranges use different empty values, so
// a test for emptiness must use the pair that belongs to its range.
void ResetDesignRange(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  for (int i = 0; i < 3; ++i) {
    r->DesignRange[i] = kEmptyDesignLow;
    r->DesignRange[i + 3] = kEmptyDesignHigh;
    r->RotatedRange[i] = kEmptyRotatedLow;
    r->RotatedRange[i + 3] = kEmptyRotatedHigh;
  }
}

int GetDesignExtents(int instance, double extents[6]) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !extents) return kNoInstance;
  // Zeroed before anything can fail, so a master that cannot be opened leaves zeros; only an
  // unknown instance leaves the array as it was.
  std::fill(extents, extents + 6, 0.0);
  AttachedFileNode* master = r->AttachedFiles;
  FileBlock* kept = GetCurrentFileBlock();
  FileBlock* record = master ? OpenMasterReadOnly(instance, r) : nullptr;
  // Opening made the master's record current. The caller's block is put back here, before any
  // return, and once more after the load pass.
  SetCurrentFileBlock(kept);
  if (!record) return kNoFileOpen;

  int kind = r->MasterKind;
  if (kind == kKindDwg) return master->Dwg ? GetDwgExtents(master->Dwg, extents) : kNoFileOpen;
  if (IsRasterKind(kind)) {
    if (master->Raster) RasterRange(*master->Raster, IsIngrRasterKind(kind) && Rotate90(*r), extents);
    return 0;
  }
  if (!IsDgnKind(kind)) return 0;
  // No level mask is passed here, while FitAll passes the instance's LevelDisplay.
  int counted = MeasureDesign(instance, r, record, nullptr);
  SetCurrentFileBlock(kept);
  std::copy(r->DesignRange.begin(), r->DesignRange.end(), extents);
  // A positive count is reported as 0; a negative one is passed on as the error.
  return counted < 0 ? counted : 0;
}

int GetAllFileExtents(int instance, double extents[6]) {
  if (!GetInstanceRecord(instance) || !extents) return kNoInstance;
  return ComputeFileExtents(instance, 0, extents, 1, nullptr);
}

void FitViewToDesign(int instance, int selector) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  ViewRecord* view = CurrentView(r);
  bool plugin = CurrentEngineHost().runs_in_plugin;
  // A view that records its display list is fitted to the range of what was recorded. If that
  // range is not available, control falls through to DesignRange.
  if (!plugin && view && Records(*view)) {
    double recorded[6];
    if (GetDisplayListRange(view->Display, selector, recorded) == 0) {
      Point3d corners[2] = {{recorded[0], recorded[1], 0}, {recorded[3], recorded[4], 0}};
      ShowRangeInView(instance, corners, 0);
      return;
    }
  }
  const double* range = r->DesignRange.data();
  Point3d middle = {(range[0] + range[3]) / 2, (range[1] + range[4]) / 2, 0};
  double shown[6];
  if (plugin) {
    // The plug-in sizes the window by the unrotated range and centres it on the rotated middle.
    std::copy(range, range + 6, shown);
    // Only the middle is turned; the size stays that of the unrotated range. A range of 100 by 40
    // whose middle turns to (-20, 50) shows x from -70 to 30 and y from 30 to 70.
    ApplyViewRotation(r, &middle);
    const double half_x = (shown[3] - shown[0]) / 2, half_y = (shown[4] - shown[1]) / 2;
    shown[0] = middle.x - half_x, shown[3] = middle.x + half_x;
    shown[1] = middle.y - half_y, shown[4] = middle.y + half_y;
  } else {
    // Every corner of the range turned into the view: two opposite corners alone leave a
    // turned range partly outside the window.
    ViewRangeOfDesignRange(r, range, shown);
  }
  shown[2] = shown[5] = 0;
  ShowRangeWhole(instance, shown);
  // Must follow ShowRangeWhole, so that PreviousRange takes the window area as it stands after the
  // fit.
  if (view) std::copy(std::begin(view->WindowArea), std::end(view->WindowArea), std::begin(view->PreviousRange));
}

// compute_only holds back the view change for raster and DGN masters only; the DWG and V8 branches
// return before it is looked at.
int FitAll(int instance, int compute_only) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoInstance;
  AttachedFileNode* master = r->AttachedFiles;
  FileBlock* record = master ? OpenMasterReadOnly(instance, r) : nullptr;
  if (!record) return kNoFileOpen;

  int kind = r->MasterKind;
  if (kind == kKindDwg) return master->Dwg ? FitDwgDocument(master->Dwg) : kNoFileOpen;
  if (IsV8Kind(kind)) return master->V8 ? FitV8File(master->V8) : kNoFileOpen;
  if (IsRasterKind(kind)) {
    if (compute_only || !master->Raster) return 0;
    const RasterAttachment& raster = *master->Raster;
    // A TIFF of 300 by 200 with orientation 6 is fitted as 200 wide and 300 high.
    bool exchange = IsIngrRasterKind(kind) ? Rotate90(*r)
                                           : kind == kKindTiff && raster.Orientation >= kFirstExchangedOrientation &&
                                                 raster.Orientation <= kLastExchangedOrientation;
    double area[6];
    RasterRange(raster, exchange, area);
    SetViewArea(instance, area, 0);
    return 0;
  }
  if (!IsDgnKind(kind)) return 0;

  int counted = MeasureDesign(instance, r, record, r->LevelDisplay.data());
  // Zero means nothing was counted: the view stays as it is and the call still returns 0. A
  // negative count is the pass's error.
  if (counted <= 0) return counted;
  // By now the pass has refreshed the ranges in the record, which is all that compute_only asks
  // for.
  if (compute_only) return 0;
  if (kind == kKindDgn2d) {
    FitViewToDesign(instance, 1);
    return 0;
  }
  // A 3D design is fitted by its range as turned into the view. The depth is widened afterwards,
  // and only for a view that is itself 3D.
  ShowRangeWhole(instance, r->RotatedRange.data());
  ViewRecord* view = CurrentView(r);
  if (view && view->ThreeD) WidenViewDepth(*r, view);
  return 0;
}

int GetMasterFileName(int instance, char* name, int size) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoInstance;
  // A name too long for the buffer is cut and still terminated, and the result stays 0. With a
  // null buffer or no size the call only tells whether the instance exists.
  if (name && size > 0) std::snprintf(name, static_cast<size_t>(size), "%s", r->MasterFileName);
  return 0;
}

}  // namespace krt
