#include "engine/display/redraw.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/design_extents.h"
#include "engine/core/design_preparation.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/attachments/raster_drawers.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/result_codes.h"
#include "engine/core/scoped_field.h"
#include "engine/core/stream_store.h"
#include "engine/core/string_table.h"
#include "engine/core/view_switches.h"
#include "engine/display/device_points.h"
#include "engine/display/display_codes.h"
#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/formats/dwg_document.h"
#include "engine/display/element_display.h"
#include "engine/display/element_renderer.h"
#include "engine/display/reference_clip.h"
#include "engine/display/region_ops.h"
#include "engine/display/view_geometry.h"
#include "engine/elements/element_chain.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/line_output.h"
#include "engine/geometry/point_list.h"
#include "engine/elements/element_index.h"
#include "engine/tools/window_binding.h"
#include "engine/formats/format_documents.h"
#include "engine/formats/v8_file.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/geometry/key_sort.h"
#include "engine/geometry/reference_transform.h"
#include "engine/geometry/standard_views.h"

namespace krt {
namespace {

constexpr int kReferenceDisplayOption = 1;
constexpr int kRasterDisplayOption = 7;
constexpr int kGroup4Raster = 5, kTiffRaster = 9, kFlippedOrientation = 4;
constexpr int kNoticeLeft = 12, kNoticeTop = 20;
// The view's recording state through an update.
constexpr int kStateDirect = 0, kStateRecording = 1, kStateRecorded = 2;

ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[r->CurrentView].get();
}

bool OnScreen() { return GetOutputMode() == 0; }

// Opens the named file and makes it the current one; the open result, the record in *out.
int OpenNamedFile(int instance, const char* name, int mode, FileBlock** out) {
  char buffer[kMaxPath];
  std::snprintf(buffer, sizeof buffer, "%s", name);
  *out = nullptr;
  return OpenFileAndGetRecord(instance, buffer, mode, 0, 1, out);
}

bool ReferencesShown(const InstanceRecord& r) {
  return r.ReferenceOptions[kReferenceDisplayOption] != 0;
}

// The file's own colours and level symbology, as every node starts from them and the end of a
// redraw leaves them.
void RestoreFileColours(InstanceRecord* r) {
  if (!r->Settings) return;
  FileSettings& s = *r->Settings;
  s.ColorTables[kDrawingColors] = s.ColorTables[kMasterColors];
  s.LevelSymbology = s.FileLevelSymbology;
  s.LevelSymbologySwitches = s.FileLevelSymbologySwitches;
}

// A node that carries its own table puts it in force until the next node; the alternate table,
// switched on, wins over both.
void PutNodeColoursInForce(InstanceRecord* r, const AttachedFileNode& node) {
  if (!r->Settings) return;
  RestoreFileColours(r);
  FileSettings& s = *r->Settings;
  if (node.HasColorTable) s.ColorTables[kDrawingColors] = node.NodeColorTable;
  if (s.UseAlternateColors) s.ColorTables[kDrawingColors] = s.AlternateColorTable;
}

void PutReferenceLevelSymbologyInForce(InstanceRecord* r, const ReferenceAttachment& reference) {
  if (!r->Settings) return;
  r->Settings->LevelSymbology = reference.LevelSymbology;
  r->Settings->LevelSymbologySwitches = reference.LevelSymbologySwitches;
}

void SetViewRotationInUse(InstanceRecord* r) {
  ViewRecord* view = CurrentViewOf(r);
  Engine().display.ViewRotationInUse =
      view && view->StandardViewKind != 0 ? &view->Rotation : nullptr;
}

const RotationMatrix& ViewRotationOrIdentity(InstanceRecord* r) {
  static const RotationMatrix identity;
  ViewRecord* view = CurrentViewOf(r);
  return view ? view->Rotation : identity;
}

// The design file of a node drawn through the element renderer, the node's index built first.
void ScanDesignNode(InstanceRecord* r, AttachedFileNode* node, const uint8_t* levels, int mode) {
  FileBlock* record = nullptr;
  if (OpenNamedFile(r->Index, node->Name, node->OpenMode, &record) > kOpenNew || !record) return;
  if (!IsDgnKind(record->Kind)) return;
  if (node->Reference) record->ReferenceFile = 1;
  node->File = record;
  if (!node->PositionIndex) node->PositionIndex = new ElementIndex(r, node, record);
  if (!r->StreamArriving && !node->PositionIndex->IsBuilt()) node->PositionIndex->Build();
  if (r->Renderer) r->Renderer->ScanDesignFile(0, levels, mode, node);
}

// A shown raster widens the design range by its two corners; false when it adds nothing.
bool WidenByRaster(InstanceRecord* r, const RasterAttachment& raster) {
  if (!GetDisplayOption(r->Index, kRasterDisplayOption) || !raster.DisplayFlag) return false;
  double x0 = raster.Origin[0], y0 = raster.Origin[1];
  double x1 = x0 + raster.Width * raster.PixelScale[0];
  double extent_y = raster.Height * raster.PixelScale[1];
  // These images are stored top row first: they hang down from their origin.
  bool downward = raster.Kind == kTiffRaster ||
                  (raster.Kind == kGroup4Raster && raster.Orientation == kFlippedOrientation);
  double y1 = downward ? y0 - extent_y : y0 + extent_y;
  auto& d = r->DesignRange;
  d[0] = std::min({d[0], x0, x1});
  d[1] = std::min({d[1], y0, y1});
  d[3] = std::max({d[3], x0, x1});
  d[4] = std::max({d[4], y0, y1});
  d[2] = std::min(d[2], 0.0);
  d[5] = std::max(d[5], 0.0);
  return true;
}

// A V8 design widens the design range by its records' range, a reference's carried into the
// master through its attachment; false when it has no graphic record.
bool WidenByV8File(InstanceRecord* r, const AttachedFileNode& node) {
  double range[6];
  if (!node.V8->MeasureRecords(range)) return false;
  auto& d = r->DesignRange;
  for (int corner = 0; corner < 8; ++corner) {
    CurrentSegment s;
    s.Start = {range[corner & 1 ? 3 : 0], range[corner & 2 ? 4 : 1], range[corner & 4 ? 5 : 2]};
    s.End = s.Start;
    if (node.Reference) ApplyReferenceTransformToSegment3d(node.Reference, &s);
    const double p[3] = {s.Start.x, s.Start.y, s.Start.z};
    for (int a = 0; a < 3; ++a) {
      d[static_cast<size_t>(a)] = std::min(d[static_cast<size_t>(a)], p[a]);
      d[static_cast<size_t>(a) + 3] = std::max(d[static_cast<size_t>(a) + 3], p[a]);
    }
  }
  return true;
}

// A TOP view of a 3D design keeps what it fits between its depth planes: they take in the
// active depth and the design's depth, or become the design's depth when it lies wholly outside.
void WidenTopViewDepth(InstanceRecord* r, ViewRecord* view, const double wide[6]) {
  double low = std::min(view->DepthFront, view->DepthBack);
  double high = std::max(view->DepthFront, view->DepthBack);
  if (wide[5] < low || wide[2] > high) {
    low = r->DesignRange[2];
    high = r->DesignRange[5];
  } else {
    low = std::min({low, view->ActiveDepth, wide[2]});
    high = std::max({high, view->ActiveDepth, wide[5]});
  }
  bool front_low = view->DepthFront <= view->DepthBack;
  view->DepthFront = front_low ? low : high;
  view->DepthBack = front_low ? high : low;
}

// The fence polygon as the update's outer clip, selected into the view's contexts. It is made
// on the screen even in a recording view: a replay cuts the recorded clips to it.
void SelectFenceClip(InstanceRecord* r, ViewRecord* view) {
  ElementChain* fence = r->FenceChain;
  const uint16_t* e = fence && fence->Count > 0 ? LinkElement(fence) : nullptr;
  if (!e) return;
  PointList vertices;
  if (r->MasterKind == kKindDgn3d) {
    StrokeElement3d(r->Index, e, &vertices, 0, 0);
  } else {
    StrokeElement2d(r->Index, e, &vertices, 0, 0);
  }
  const ScopedField<int32_t> direct(view->DisplayListState, kStateDirect);
  RegionValue region = BuildClipPolygonRegion(r->Index, vertices.data(), vertices.count(), 1, nullptr);
  r->OuterClipRegion = GdiRegion(region);
  if (region) SelectClipRegion(r->Index, view->Dc, region);
}

}  // namespace

int SlotNumberOfNode(const AttachedFileNode& node) {
  if (node.Raster) return kRasterSlot;
  if (node.Reference) return node.Reference->SlotNumber;
  return kNonReferenceSlot;
}

void AssignDefaultDisplayOrder(InstanceRecord* record) {
  if (!record) return;
  int sequence = 0;
  for (AttachedFileNode* n = record->AttachedFiles; n; n = n->Next) n->Number = sequence++;
  int32_t raster_key = kFirstRasterKey;
  for (AttachedFileNode* n = record->AttachedFiles; n; n = n->Next)
    if (!n->Deleted && n->Raster) n->UpdateSequence = raster_key++;
  int32_t key = 0;
  for (AttachedFileNode* n = record->AttachedFiles; n; n = n->Next)
    if (!n->Deleted && !n->Raster && !n->Reference) n->UpdateSequence = key++;
  for (AttachedFileNode* n = record->AttachedFiles; n; n = n->Next)
    if (!n->Deleted && !n->Raster && n->Reference) n->UpdateSequence = key++;
}

void SetDisplayOrderForSlot(InstanceRecord* record, int slot, int key) {
  if (!record) return;
  for (AttachedFileNode* n = record->AttachedFiles; n; n = n->Next)
    if (!n->Deleted && SlotNumberOfNode(*n) == slot) n->UpdateSequence = key;
}

int NumberAttachedFiles(AttachedFileNode* list) {
  int sequence = 0;
  for (AttachedFileNode* n = list; n; n = n->Next) {
    if (n->Deleted) continue;
    n->Number = sequence++;
    n->Drawn = 0;
  }
  return 0;
}

int DrawFilesOfSlot(InstanceRecord* record, int slot) {
  if (!record) return 0;
  NumberAttachedFiles(record->AttachedFiles);
  for (AttachedFileNode* n = record->AttachedFiles; n; n = n->Next) {
    if (n->Deleted || (SlotNumberOfNode(*n) != slot && !n->Raster)) continue;
    n->Drawn = 1;
    DrawAttachedFile(n, record, kDrawFile);
  }
  return 0;
}

int DrawAttachedFile(AttachedFileNode* node, InstanceRecord* record, int mode) {
  if (!node || !record) return 0;
  Engine().display.NodeBeingDrawn = node;
  if (node->NotDrawable) return 0;

  // Outside a stream every file starts and ends without a reference transform, whichever way
  // it leaves; an arriving stream keeps the one in force for the elements still to come.
  std::optional<ScopedField<ReferenceAttachment*>> reference_in_force;
  if (!record->StreamArriving) {
    record->ReferenceTransform = nullptr;
    reference_in_force.emplace(record->ReferenceTransform);
  }
  record->SimpleImage = record->MasterKind == kKindBmp || record->MasterKind == kKindJpeg;
  SetViewRotationInUse(record);
  PutNodeColoursInForce(record, *node);
  if (node->Deleted) return 0;

  // DWG drawings draw themselves through the kit; a reference one once its switches and
  // placement are in force.
  if (node->Dwg && !node->SecondFileLink && !node->Reference) {
    node->Dwg->Display(node);
    return 0;
  }
  const uint8_t* levels = record->LevelDisplay.data();
  // A reference's clip lasts while its file is drawn, whichever way the drawing ends.
  std::optional<ScopeExit<std::function<void()>>> free_clip;
  if (ReferenceAttachment* reference = node->Reference) {
    if (!ReferencesShown(*record) || !reference->DisplayFlag) return 0;
    levels = reference->LevelDisplay.data();
    PutReferenceLevelSymbologyInForce(record, *reference);
    BuildReferenceTransform(reference->Kind, reference, ViewRotationOrIdentity(record));
    record->ReferenceTransform = reference;
    if (BuildReferenceClip(record->Index, reference) != kReferenceClipDrawn) return 0;
    free_clip.emplace([record] { FreeReferenceClipRegions(record->Index); });
  }
  if (node->Dwg && !node->SecondFileLink) {
    node->Dwg->SetReferenceAttachment(node->Reference);
    node->Dwg->Display(node);
    return 0;
  }
  if (node->V8 && !node->SecondFileLink) {
    node->V8->DrawAll(node);
    return 0;
  }
  if (node->SecondFileLink && node->Kind == kKindDwg) return 0;
  if (node->Raster) {
    DrawRasterAttachment(node->Raster, record);
    return 0;
  }

  ScanDesignNode(record, node, levels, mode);
  if (!record->StreamArriving) {
    ReferenceClipHook(record->Index);
    FreeReferenceClipRegions(record->Index);
  }

  record->SoftwareClipCount = 0;
  return 0;
}

std::vector<AttachedFileNode*> SortFilesForRedraw(InstanceRecord* record) {
  if (!record) return {};
  if (!record->UpdateSequenceChanged) {
    AssignDefaultDisplayOrder(record);
    if (record->UpdateSequenceRead) {
      bool met[256] = {};
      for (int p = 0; p < kDisplayOrderSlots; ++p) {
        int s = record->UpdateSequence[static_cast<size_t>(p)];
        if (met[s]) continue;
        met[s] = true;
        SetDisplayOrderForSlot(record, s, p);
      }
    }
  }

  std::vector<int32_t> keys;
  std::vector<void*> nodes;
  record->DrawsDwg = 0;
  record->RasterNodeCount = 0;
  for (AttachedFileNode* n = record->AttachedFiles; n; n = n->Next) {
    if (n->Deleted) continue;
    n->Drawn = 0;
    if (n->Dwg) record->DrawsDwg = 1;
    if (n->Raster) ++record->RasterNodeCount;
    keys.push_back(n->UpdateSequence);
    nodes.push_back(n);
  }
  SortKeysWithPayload(keys.data(), nodes.data(), static_cast<int>(keys.size()));
  std::vector<AttachedFileNode*> sorted;
  for (void* n : nodes) sorted.push_back(static_cast<AttachedFileNode*>(n));
  return sorted;
}

int UpdateView(int instance, const platform::Rect*) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->MasterKind || !r->AttachedFiles) return kRedrawNoFile;

  // The redraw paints over the locate marker.
  if (r->Settings) r->Settings->LocateMarkerShown = 0;
  FileBlock* master = nullptr;
  int result = OpenNamedFile(instance, r->AttachedFiles->Name, r->AttachedFiles->OpenMode, &master);
  CollectFileViews(instance);
  int prepared = PrepareActiveDesign(instance);
  if (prepared != 0) return prepared;
  ViewRecord* view = CurrentViewOf(r);
  if (!view) return result;

  if (r->Streams && r->Streams->IsPackage()) {
    const PackageHeader* header = r->Streams->GetHeader();
    if (header->ShowNotice) DrawServerNotice(instance, header->Notice);
  }

  bool screen = OnScreen();
  if (screen) {
    r->OuterClipRegion = {};
    if (r->ClipToFence) SelectFenceClip(r, view);
  }

  std::vector<AttachedFileNode*> nodes = SortFilesForRedraw(r);

  // The view's list is made by its first update, and only the screen records or replays it:
  // printing and a file that asks for none draw directly and leave the list as it was.
  if (!view->Display) {
    view->Display = new (std::nothrow) DisplayList(instance);
    view->PictureValid = 0;
  }
  DisplayList* list = view->Display;
  int state = screen && !r->NoDisplayList && list ? kStateRecording : kStateDirect;
  bool replayed = false;
  if (state == kStateRecording) {
    view->SetDisplayListMode(display_list_mode::kDrawToDevice);
    list->CheckScaleDrift(view);
    if (view->PictureValid) {
      list->Replay(kReplayDraw);
      state = kStateRecorded;
      replayed = true;
    } else {
      // A picture recorded anew starts from nothing: what a dirty or cut-off list held is gone.
      list->Clear();
      view->SetDisplayListMode(display_list_mode::kRecord | display_list_mode::kRecordingPass);
      list->BeginRecording(view, r->DrawsDwg != 0);
    }
  }
  auto draw_files = [&] {
    view->DisplayListState = state;
    for (size_t i = 0; i < nodes.size(); ++i) {
      view->CurrentFilePosition = static_cast<int32_t>(i);
      if (state == kStateRecording) list->RecordFileStart(*nodes[i]);
      // A file's own failure or abort ends that file only; the others are still drawn.
      DrawAttachedFile(nodes[i], r, kDrawFile);
    }
    Engine().display.NodeBeingDrawn = nullptr;
  };
  if (!replayed) draw_files();
  if (state == kStateRecording) {
    view->PictureValid = list->EndRecording(view) ? 1 : 0;
    if (!view->PictureValid) {
      // A recording that could not keep its items showed only part of the picture: the files
      // are drawn directly, and the next update records afresh.
      state = kStateDirect;
      draw_files();
    }
  }
  view->DisplayListState = state ? kStateRecorded : kStateDirect;

  if (screen && r->OuterClipRegion) {
    // Made on the screen, not in the recording: freed the same way.
    const ScopedField<int32_t> direct(view->DisplayListState, kStateDirect);
    SelectClipRegion(instance, view->Dc, 0);
    DeleteRegion(instance, r->OuterClipRegion.raw());
    r->OuterClipRegion = {};
  }
  r->ClipToFence = 0;
  RedrawFence(instance);
  RestoreFileColours(r);
  if (screen) DrawViewGrid(instance);
  HostCommandDone(instance, kUpdateCompleteCode, LoadResourceString(kUpdateCompleteCode));
  return result;
}

int ComputeFileExtents(int instance, int fit, double range[6], int no_level_filter,
                       AttachedFileNode* only) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->AttachedFiles) return kNoInstance;
  FileBlock* master = nullptr;
  int result = OpenNamedFile(instance, r->AttachedFiles->Name, r->AttachedFiles->OpenMode, &master);
  ResetDesignRange(instance);
  int count = 0;

  for (AttachedFileNode* n = r->AttachedFiles; n; n = n->Next) {
    if (n->Deleted || (only && n != only)) continue;
    SetViewRotationInUse(r);
    double limit[6] = {-2147483648.0, -2147483648.0, -2147483648.0,
                       2147483647.0,  2147483647.0,  2147483647.0};
    const uint8_t* levels = r->LevelDisplay.data();
    bool limited = false;
    if (ReferenceAttachment* reference = n->Reference) {
      if (!ReferencesShown(*r) || !reference->DisplayFlag) continue;
      levels = reference->LevelDisplay.data();
      BuildReferenceTransform(reference->Kind, reference, ViewRotationOrIdentity(r));
      r->ReferenceTransform = reference;
      int vertices = std::min<int>(reference->ClipBoundaryCount, kMaxClipVertices);
      // A boundary over the whole plane clips nothing: the reference's own range counts.
      limited = vertices > 0 && !reference->NoClip;
      for (int i = 0; i < vertices; ++i) {
        const Point3d& p = reference->ClipPoints[i];
        const double xyz[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
          if (i == 0 || xyz[a] < limit[a]) limit[a] = xyz[a];
          if (i == 0 || xyz[a] > limit[a + 3]) limit[a + 3] = xyz[a];
        }
      }
    }
    FileBlock* record = nullptr;
    if (OpenNamedFile(instance, n->Name, n->OpenMode, &record) > kOpenNew || !record) {
      r->ReferenceTransform = nullptr;
      continue;
    }
    if (n->Raster) {
      if (WidenByRaster(r, *n->Raster)) ++count;
    } else if (n->Dwg) {
      double drawing[6];
      if (GetDwgExtents(n->Dwg, drawing) == 0) {
        // A reference drawing counts where its placement puts it: every corner of its box.
        for (int corner = 0; corner < 8; ++corner) {
          Point3d p = {drawing[corner & 1 ? 3 : 0], drawing[corner & 2 ? 4 : 1], drawing[corner & 4 ? 5 : 2]};
          if (n->Reference) ApplyReferenceTransform3d(n->Reference, &p);
          const double xyz[3] = {p.x, p.y, p.z};
          for (int a = 0; a < 3; ++a) {
            r->DesignRange[a] = std::min(r->DesignRange[a], xyz[a]);
            r->DesignRange[a + 3] = std::max(r->DesignRange[a + 3], xyz[a]);
          }
        }
        ++count;
      }
    } else if (n->V8) {
      if (WidenByV8File(r, *n)) ++count;
    } else if (IsDgnKind(record->Kind) && !n->Raster) {
      int ranged = LoadDesignFile(record, instance, no_level_filter == 1 ? nullptr : levels, 0,
                                  nullptr, n, limited ? limit : nullptr);
      if (ranged > 0) count += ranged;
    }
    r->ReferenceTransform = nullptr;
  }

  if (count == 0) return 0;
  if (range) std::copy(r->DesignRange.begin(), r->DesignRange.end(), range);
  if (fit == 1) {
    if (r->MasterKind != kKindDgn3d) {
      FitViewToDesign(instance, 0);
    } else {
      double wide[6];
      std::copy(r->RotatedRange.begin(), r->RotatedRange.end(), wide);
      if (ViewRecord* view = CurrentViewOf(r); view && view->StandardViewKind == kViewTop)
        WidenTopViewDepth(r, view, wide);
      ShowRangeWhole(instance, wide);
    }
  }
  return result;
}

void DrawServerNotice(int instance, const char* text) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* view = CurrentViewOf(r);
  if (!view || !text || !OnScreen() || (view->UpdateRequest & 0x40)) return;
  platform::DcHandle dc = view->Dc;
  int saved = platform::SaveDC(dc);
  platform::SetTextColor(dc, platform::RgbColor(255, 255, 255));
  platform::SetBkColor(dc, platform::RgbColor(0, 0, 0));
  platform::SetBkMode(dc, platform::OPAQUE);
  platform::SetTextAlign(dc, platform::TA_LEFT | platform::TA_TOP);
  platform::TextOut(dc, kNoticeLeft, kNoticeTop, text);
  platform::RestoreDC(dc, saved);
}

}  // namespace krt
