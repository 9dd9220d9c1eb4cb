/*
 * Gets an instance's design ready for its first display. PrepareActiveDesign lets the master's V8
 * or DWG document prepare itself and reads a missing header on every call; the Prepared flag
 * limits the rest to one successful run. That rest opens the write file, shows the initial view,
 * runs the full load pass for DGN masters and then settles the background and raster colours in
 * the shared settings and the instance record.
 */
#include "engine/core/design_preparation.h"

#include <cstdio>
#include <string>

#include "engine/core/attached_files.h"
#include "engine/core/design_extents.h"
#include "engine/core/design_header.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/result_codes.h"
#include "engine/core/text_util.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/display_services.h"
#include "engine/formats/format_documents.h"

namespace krt {
namespace {

static_assert(kOptionSwapRasterColors < kRasterDisplayOptionBytes,
              "every raster display option set here has its byte");
static_assert(kOptionInvert < kRasterDisplayOptionBytes);

constexpr int kBackgroundEntry = 255;
constexpr int kRedlineView = 1;

// Colours as the drawing code takes them: red in the low byte.
uint32_t ColorRef(const std::array<uint8_t, 3>& rgb) {
  // Each byte is widened before its shift: {255, 128, 0} gives 0x000080FF.
  return uint32_t{rgb[0]} | uint32_t{rgb[1]} << 8 | uint32_t{rgb[2]} << 16;
}

// The document's own result matters only when the user stopped its first load: the redraw must
// then show that the display was aborted instead of drawing a half-loaded drawing.
int PrepareByDocument(const InstanceRecord& r, AttachedFileNode* master) {
  int result = 0;
  if ((r.MasterKind == kKindV8_2d || r.MasterKind == kKindV8_3d) && master->V8)
    result = PrepareV8File(master->V8);
  if (r.MasterKind == kKindDwg && master->Dwg) result = PrepareDwgDocument(master->Dwg);
  return result == kUserAbort ? kUserAbort : 0;
}

// Settings must not be null here; PrepareActiveDesign checks it first.
void SetUpColours(InstanceRecord* r, const UserOptions& options) {
  auto& tables = r->Settings->ColorTables;
  if (r->PackageServerVersion < kServerWithOwnBackground)
    r->BackgroundColor = ColorRef(tables[kMasterColors][kBackgroundEntry]);
  tables[kDrawingColors] = tables[kMasterColors];
  if (!options.RasterWhiteBack) return;
  r->DisplayOptions[kOptionSwapRasterColors] = 1;
  // Entry 0 was just copied from the master table, and it replaces the background chosen above;
  // DGN masters keep theirs.
  if (!IsDgnKind(r->MasterKind)) r->BackgroundColor = ColorRef(tables[kDrawingColors][0]);
  if (!options.InvertRaster) r->DisplayOptions[kOptionInvert] = 1;
}

}  // namespace

FileBlock* OpenNodeFile(int instance, const AttachedFileNode& node) {
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", node.Name);
  FileBlock* record = nullptr;
  // Results up to kOpenNew count as opened, anything above as failure.
  if (OpenFileAndGetRecord(instance, name, node.OpenMode, 0, 1, &record) > kOpenNew) return nullptr;
  return record;
}

int PrepareActiveDesign(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoInstance;
  AttachedFileNode* master = r->AttachedFiles;
  AttachedFileNode* write = r->WriteNode;
  if (!master || !write || !r->Settings) return kCannotOpenDesign;
  const UserOptions& options = r->Options ? *r->Options : Engine().dialogs.options;

  // An abort leaves before Prepared is set, so the next call starts over with the document.
  if (PrepareByDocument(*r, master) == kUserAbort) return kUserAbort;
  // The result is not checked: a write file that cannot be opened is caught by OpenNodeFile below.
  if (!r->Settings->HeaderLoaded) LoadDesignHeader(r, write->Name, write->OpenMode, kHeaderRead);
  if (r->Prepared) return 0;
  // Set ahead of the work, so a call that re-enters during the steps below returns 0 at the check
  // above.
  r->Prepared = 1;

  FileBlock* record = OpenNodeFile(instance, *write);
  if (!record) {
    // Not prepared after all: a later call tries the file again.
    r->Prepared = 0;
    return kCannotOpenDesign;
  }
  ReadElementAtWord(0, record);
  OpenView(instance, r->InitialView, 0, 0);
  // The write file's record takes the master's directory, even when the two files lie in different
  // places.
  std::snprintf(record->Directory, sizeof record->Directory, "%s",
                GetDirectoryPart(master->Name).c_str());

  if (IsDgnKind(r->MasterKind)) {
    ResetDesignRange(instance);
    // Without a master file block in use, the write file's record is passed to the load pass
    // instead.
    FileBlock* master_file = master->File && master->File->InUse ? master->File : record;
    RunLoadPass(master_file, instance, nullptr, kLoadPassFull, nullptr, master);
  }
  SetUpColours(r, options);

  ReadElementAtWord(0, record);
  if (r->RedlineFileName[0] && options.RedlineUseView) OpenView(instance, kRedlineView, 0, 1);
  return 0;
}

}  // namespace krt
