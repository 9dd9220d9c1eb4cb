#include "engine/display/design_viewing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/attachments/file_probe.h"
#include "engine/attachments/raster_drawers.h"
#include "engine/core/attached_files.h"
#include "engine/core/design_extents.h"
#include "engine/core/design_preparation.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_services.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_geometry.h"
#include "engine/elements/element_index.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/format_documents.h"
#include "engine/formats/v8_file.h"
#include "platform/dwgkit/kit_errors.h"

namespace krt {
namespace {

ViewRecord* CurrentViewOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[r->CurrentView].get();
}

// Walks every element header; the reason the design cannot be shown, or "".
std::string CheckDesignWords(FileBlock* block) {
  int status = 0, position = kFirstElementWord;
  for (;;) {
    const uint16_t* e = ReadElementAtWord(position, block, &status);
    if (!e || status == kReadEndWord) break;
    position += ElementLength(e);
  }
  if (status != kElementLength) return "";
  char reason[160];
  std::snprintf(reason, sizeof reason,
                "corrupt element at word %d: it runs past the end of the file", position);
  return reason;
}

// Elements on level 0 never count toward a design's extents, yet they draw: a design made only of
// them is fitted to the boxes of its displayable elements instead, as the redraw indexes them.
bool ElementBoxRange(int instance, double range[6]) {
  InstanceRecord* r = GetInstanceRecord(instance);
  AttachedFileNode* master = r ? r->AttachedFiles : nullptr;
  if (!master) return false;
  FileBlock* block = OpenNodeFile(instance, *master);
  if (!block) return false;
  if (!master->PositionIndex) master->PositionIndex = new ElementIndex(r, master, block);
  ElementIndex* index = master->PositionIndex;
  if (!index->IsBuilt()) index->Build();
  if (index->EntryCount() <= 0) return false;
  const double* box = index->OverallBox();
  range[0] = box[0], range[1] = box[1], range[2] = 0;
  range[3] = box[3], range[4] = box[4], range[5] = 0;
  return range[0] <= range[3] && range[1] <= range[4];
}

// The raster kinds a host shows alone: Intergraph group 4, tiled and byte rasters, BMP, JPEG,
// TIFF, PCX and the files of format plug-ins. A run-length Intergraph file is not among them.
bool IsRasterMasterKind(int kind) {
  switch (kind) {
    case kKindIngrType24: case kKindBmp: case kKindJpeg: case kKindTiff: case kKindPcx:
    case kKindIngrTiled: case kKindIngrTiledSub2: case kKindIngrType2:
      return true;
    default:
      return kind >= kKindPluginFirst && kind <= kKindPluginFirst + 9;
  }
}

// A raster opened alone: its master node holds the raster's attachment (origin 0, pixel scales
// 1), and its view spans the raster's pixels.
bool OpenRasterInInstance(int instance, const std::string& path, int kind, int view, int mode,
                          std::unique_ptr<StreamStore> store, std::string* why) {
  if (OpenInstance(instance, path.c_str(), kind, view, mode, store.release()) != instance) {
    *why = "the engine could not open it";
    return false;
  }
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->AttachedFiles || !r->AttachedFiles->Raster) {
    *why = "the engine could not open it";
    return false;
  }
  // A raster whose pixels do not decode is refused with the reader's reason, not shown blank.
  if (std::string refusal = RasterDecodeRefusal(r->AttachedFiles->Raster, r); !refusal.empty()) {
    *why = refusal;
    return false;
  }
  if (PrepareActiveDesign(instance) != 0) {
    *why = "its design could not be prepared for display";
    return false;
  }
  return true;
}

// A V8 design: its file object reads the design when the instance opens it.
bool OpenV8InInstance(int instance, const std::string& path, int kind, int view, int mode,
                      std::unique_ptr<StreamStore> store, std::string* why) {
  if (OpenInstance(instance, path.c_str(), kind, view, mode, store.release()) != instance) {
    *why = "the engine could not open it";
    return false;
  }
  InstanceRecord* r = GetInstanceRecord(instance);
  const V8File* v8 = r && r->AttachedFiles ? r->AttachedFiles->V8 : nullptr;
  if (!v8 || v8->OpenResult() != 0 || v8->Kind() == 0) {
    *why = "it is no readable V8 design";
    return false;
  }
  if (PrepareActiveDesign(instance) != 0) {
    *why = "its design could not be prepared for display";
    return false;
  }
  return true;
}

// A drawing opens as its document; the kit's refusal is said in its own words.
bool OpenDrawingInInstance(int instance, const std::string& path, int kind, int view, int mode,
                           std::unique_ptr<StreamStore> store, std::string* why) {
  if (OpenInstance(instance, path.c_str(), kind, view, mode, store.release()) != instance) {
    *why = "the engine could not open it";
    return false;
  }
  InstanceRecord* r = GetInstanceRecord(instance);
  DwgDocument* drawing = r && r->AttachedFiles ? r->AttachedFiles->Dwg : nullptr;
  if (!drawing || PrepareActiveDesign(instance) != 0) {
    *why = "its drawing could not be prepared for display";
    return false;
  }
  if (!drawing->drawing) {
    *why = platform::dwgkit::KitErrorText(platform::dwgkit::KitLastError());
    return false;
  }
  return true;
}

}  // namespace

int OpenDesignForViewing(const std::string& path, int view, std::string* why) {
  FileTypeInfo info;
  const int kind = ProbeFileType(0, path.c_str(), &info);
  if (kind < 0) {
    *why = std::strerror(errno ? errno : ENOENT);
    return 0;
  }
  if (kind == 0) {
    *why = "not a design file";
    return 0;
  }
  const int instance = AllocateInstance();
  if (instance <= 0) {
    *why = "the engine could not open it";
    return 0;
  }
  return OpenDesignInInstance(instance, path, kind, view, kFileModeReadOnly, nullptr, why) ? instance : 0;
}

bool OpenDesignInInstance(int instance, const std::string& path, int kind, int view, int mode,
                          std::unique_ptr<StreamStore> store, std::string* why) {
  if (IsRasterMasterKind(kind))
    return OpenRasterInInstance(instance, path, kind, view, mode, std::move(store), why);
  if (kind == kKindV8_2d || kind == kKindV8_3d)
    return OpenV8InInstance(instance, path, kind, view, mode, std::move(store), why);
  if (kind == kKindDwg) return OpenDrawingInInstance(instance, path, kind, view, mode, std::move(store), why);
  if (!IsDgnKind(kind)) {
    *why = "a kind of file this viewer cannot show yet";
    return false;
  }
  // From here the slot owns the store: a failed open has freed it with the slot's close.
  if (OpenInstance(instance, path.c_str(), kind, view, mode, store.release()) != instance) {
    *why = "the engine could not open it";
    return false;
  }
  InstanceRecord* r = GetInstanceRecord(instance);
  FileBlock* block = r && r->AttachedFiles ? OpenNodeFile(instance, *r->AttachedFiles) : nullptr;
  if (!block) {
    *why = "the engine could not open it";
    return false;
  }
  *why = CheckDesignWords(block);
  if (!why->empty()) return false;
  if (PrepareActiveDesign(instance) != 0) {
    *why = "its design could not be prepared for display";
    return false;
  }
  return true;
}

void FitDesignToWindow(int instance, int width, int height, const double* area) {
  ViewRecord* view = CurrentViewOf(instance);
  if (!view) return;
  view->PixelRect[0] = 0;
  view->PixelRect[1] = 0;
  view->PixelRect[2] = width;
  view->PixelRect[3] = height;
  view->PixelWidth = width;
  view->PixelHeight = height;
  if (area) {
    double range[6] = {area[0], area[1], view->ViewRange[2], area[2], area[3], view->ViewRange[5]};
    SetViewArea(instance, range, 0);
    // A drawing is shown through its own view block: sized for the window, then the area.
    if (InstanceRecord* r = GetInstanceRecord(instance);
        r && r->MasterKind == kKindDwg && r->AttachedFiles && r->AttachedFiles->Dwg &&
        FitDwgDocument(r->AttachedFiles->Dwg) == 0)
      SetDwgViewRange(r->AttachedFiles->Dwg, range, 0);
    FreeBackBuffer(instance);
    // A recording holds every element, whatever window it was made in: a recorded picture is
    // replayed onto the area, which costs no reading of the files.
    const bool recorded = view->Display && view->PictureValid && view->GetDisplayListMode() != 0;
    RequestViewUpdate(instance, recorded ? kUpdateReplay : kUpdateFullRedraw);
    return;
  }
  // The design's extents are measured afresh, and the picture with them.
  view->ClearDisplayList();
  // A raster shown alone fills the window exactly: at its own pixel size, pixel for pixel.
  if (InstanceRecord* r = GetInstanceRecord(instance);
      r && IsRasterMasterKind(r->MasterKind) && r->AttachedFiles && r->AttachedFiles->Raster) {
    FitAll(instance, 0);
    FreeBackBuffer(instance);
    RequestViewUpdate(instance, kUpdateFullRedraw);
    return;
  }
  // Left empty when no file gives extents: the engine then writes nothing into it.
  double range[6] = {1, 1, 1, -1, -1, -1};
  bool have = ComputeFileExtents(instance, 0, range, 0, nullptr) >= 0 && range[0] <= range[3] &&
              range[1] <= range[4];
  if (!have) have = ElementBoxRange(instance, range);
  // A view shows the design turned by its rotation: fit what the view sees.
  InstanceRecord* r = GetInstanceRecord(instance);
  if (have && r) {
    double shown[6];
    if (r->MasterKind == kKindDgn3d && r->RotatedRange[0] <= r->RotatedRange[3]) {
      std::copy(r->RotatedRange.begin(), r->RotatedRange.end(), shown);
    } else {
      ViewRangeOfDesignRange(r, range, shown);
    }
    ShowRangeWhole(instance, shown);
  }
  FreeBackBuffer(instance);
  RequestViewUpdate(instance, kUpdateFullRedraw);
}

}  // namespace krt
