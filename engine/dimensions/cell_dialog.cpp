// The cell dialog's requests: the library it names attached and listed, the selected cell
// previewed, and Place Cell started from a double click.
#include "engine/dimensions/cell_dialog.h"

#include <memory>
#include <string>

#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "engine/elements/builder_support.h"
#include "engine/formats/dwg_document.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_state.h"
#include "engine/core/engine_state.h"
#include "platform/dialogs/dialogs.h"

namespace krt {
namespace {

// The instance's library, made when it has none yet, and bound to the dialog the instance holds.
CellLibrary* BoundLibrary(InstanceRecord* r) {
  if (!r->Settings) return nullptr;
  if (!r->Settings->Cells) r->Settings->Cells = std::make_unique<CellLibrary>(r->Index);
  CellLibrary* library = r->Settings->Cells.get();
  library->BindDialog(r->DialogWindow, kCellListControl, kCellLibraryNameControl);
  return library;
}

void SelectFirstEntry(platform::Window dialog) {
  platform::SendDlgItemMessage(dialog, kCellListControl, platform::LB_SETCURSEL, 0, 0);
}

}  // namespace

int ListCellsForDialog(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  if (r->MasterKind == kKindDwg) {
    if (const DwgDocument* drawing = r->AttachedFiles ? r->AttachedFiles->Dwg : nullptr)
      drawing->FillBlockList(r->DialogWindow, kCellListControl);
    return 0;
  }
  CellLibrary* library = BoundLibrary(r);
  if (!library) return 0;
  // The library is read again: another program may have changed it since the dialog opened. A
  // name the design stores is first resolved where the access policy lets it lead.
  if (library->FileName().empty() ||
      library->WalkCells(nullptr, nullptr, nullptr, true) == kCellLibraryCannotOpen ||
      library->Attach(library->FileName()) != 0)
    return 0;
  library->BindDialog(r->DialogWindow, kCellListControl, kCellLibraryNameControl);
  library->FillCellList(r->DialogWindow);
  SelectFirstEntry(r->DialogWindow);
  return 0;
}

int AttachCellLibraryForDialog(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->MasterKind == kKindDwg) return 0;
  CellLibrary* library = BoundLibrary(r);
  if (!library) return 0;
  if (library->Attach(std::string(r->DialogTexts[0].data())) != 0) return 0;
  library->FillCellList(r->DialogWindow);
  SelectFirstEntry(r->DialogWindow);
  library->DrawSelectedCellPreview(r->DialogWindow);
  return 0;
}

int CellDialogAction(int action, int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  if (action == 0) {
    if (r->MasterKind == kKindDwg) {
      DwgDocument* drawing = MasterDrawing(instance);
      return drawing ? drawing->DrawBlockPreview(r->DialogWindow) : 0;
    }
    if (r->Settings && r->Settings->Cells) r->Settings->Cells->DrawSelectedCellPreview(r->DialogWindow);
    return 0;
  }
  if (action == 1) {
    const ViewRecord* view = builder::CurrentView(instance);
    // The tools keep the event they were started with.
    ToolEvent& event = Engine().tools.MenuCommandEvent;
    event = ToolEvent{};
    event.Instance = instance;
    event.Window = view ? view->Window.raw() : 0;
    StartPlaceCell(event);
  }
  return 0;
}

}  // namespace krt
