// "ReferenceFile Manager": the references of a V8 design in one property grid, the V8 levels of
// the selected one in another; display switches are applied as they change, the attach and
// detach requests go to the control window as from "Reference Files".
#include <memory>
#include <optional>
#include <string>

#include "engine/attachments/reference_iterator.h"
#include "engine/core/engine_host.h"
#include "engine/core/string_table.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/hosted_grid.h"
#include "engine/dialogs/property_grid.h"
#include "engine/dialogs/reference_dialogs.h"
#include "engine/core/view_switches.h"
#include "platform/dialogs/dialogs.h"

namespace krt {

namespace p = platform;

namespace {

// Initialize subclasses the controls under this group number and Close restores them by it, so
// both must use the same one.
constexpr int kSubclassGroup = 3;
// A ColorRef keeps red in its low byte, so plain 255 is full red.
constexpr p::ColorRef kRed = 255, kBlack = 0, kWhite = p::RgbColor(255, 255, 255);
constexpr int kFoundNot = 0, kFoundOnServer = 2;
constexpr int kOn = 0, kOff = 1;  // choice indices of "On|Off"

// The dialog's words: its request, the iterator and both grids live exactly as long as it.
struct ManagerState {
  // Taken from the opening request, 0 without one; the later messages carry no instance and read
  // it from here.
  int instance = 0;
  p::Window parent;
  // Empty until Initialize and again after WM_DESTROY, hence the checks in the handlers. It also
  // holds a selection: the level and switch calls act on the reference last chosen with Select, so
  // a handler selects before it changes anything.
  std::optional<ReferenceFileIterator> refs;
  HostedGrid references, levels;
};
// One static state, so one manager at a time. The grid accessors reach it without a dialog handle
// and give null before the first Initialize.
ManagerState& Manager() {
  static ManagerState state;
  return state;
}

bool InPlugin() { return CurrentEngineHost().runs_in_plugin; }

// The view window is looked up and tested at each call, since it may have been destroyed while the
// dialog stayed open. The parent stands in for it and may itself be null, so callers test the
// result before invalidating.
p::Window ViewOf(const ManagerState& st) {
  const InstanceRecord* r = GetInstanceRecord(st.instance);
  if (r && r->ViewWindow && p::IsWindow(r->ViewWindow)) return r->ViewWindow;
  return st.parent;
}

// Row 0 is the fixed header, so of the 50 rows 49 are left for data.
std::unique_ptr<PropWindow> MakeGrid(int instance, int columns) {
  auto grid = std::make_unique<PropWindow>(instance, kRefGridRows, columns);
  grid->SetFixedArea(1, 0);
  return grid;
}

// The loops run to the grid's own column count, so a word list must be at least that long. The
// plug-in's grids have 3 and 1 columns and take the first words of one shared list: "Name",
// "Description", "Logical" for the references and "Name" for the levels.
void SetHeaders(PropWindow& grid, bool levels) {
  if (InPlugin()) {
    static const char* const plugin[] = {"Name       ", "Description", "Logical", "Display", "Slot"};
    for (int c = 0; c < grid.GetColumnCount(); ++c) grid.SetTextCell(0, c, plugin[c]);
    return;
  }
  static const char* const refs[] = {"Reference File Name", "Description", "Logical", "Display", "Locate"};
  static const char* const lvls[] = {"Level Name    ", "Level Display"};
  for (int c = 0; c < grid.GetColumnCount(); ++c) grid.SetTextCell(0, c, levels ? lvls[c] : refs[c]);
}

// The buffer starts zeroed, so a cell that yields nothing gives an empty string.
std::string CellText(const PropWindow& grid, int row, int column) {
  // Read into a buffer of the cell's own size.
  char text[kPropCellTextChars + 1] = {};
  grid.GetCellText(row, column, text, sizeof text);
  return text;
}

// A switch of the reference's V8 levels rebuilds the view when a level now shown has no
// elements in its picture yet; otherwise a redraw is enough.
void UpdateForLevels(ManagerState& st) {
  const bool unloaded = st.refs && st.refs->HasUnloadedDisplayedLevel() == -2;
  RequestViewUpdate(st.instance, unloaded ? kRefUpdateRebuild : kRefUpdateRedraw);
  if (const p::Window v = ViewOf(st)) p::InvalidateRect(v, nullptr, true);
}

// Turns the grid's row into the iterator's 0-based index: row 1 is reference 0. The header row and
// a missing grid both give -1, which callers take as no reference.
int CurrentReference(const ManagerState& st) {
  return st.references.grid ? st.references.grid->GetCurrentRow() - 1 : -1;
}

// Applies a switched "Level Display" cell; column 1 is that switch, and a change elsewhere only
// redraws the grid.
void LevelChanged(p::Window dialog, ManagerState& st, int row, int column) {
  if (column == 1 && st.refs && st.levels.grid) {
    const int n = CurrentReference(st);
    const std::string name = CellText(*st.levels.grid, row, 0);
    if (n >= 0 && st.refs->Select(n) == 0) {
      // The level is looked up by the name in its row, because SetV8LevelDisplay wants the
      // position that FindV8Level returns, not a grid row.
      const int position = st.refs->FindV8Level(name);
      st.refs->SetV8LevelDisplay(position, CellText(*st.levels.grid, row, 1) == "On" ? 1 : 0);
      // Refilling recolours the level's name to match its new state. It resets the rows, so the
      // current cell is set again afterwards, and it selects the same n in the shared iterator,
      // which UpdateForLevels then asks about unloaded levels.
      FillReferenceLevelGrid(st.instance, dialog, n);
      st.levels.grid->SetCurrentCell(row, column);
      UpdateForLevels(st);
    }
  }
  RedrawHostedGrid(st.levels);
}

// Column 3 is Display. Row 1 stands for reference 0, so the header row would ask for -1.
void ReferenceChanged(ManagerState& st, int row, int column) {
  if (column != 3 || !st.refs || !st.references.grid) return;
  if (st.refs->Select(row - 1) != 0) return;
  st.refs->SetOnOff(CellText(*st.references.grid, row, 3) == "On" ? 1 : 0);
  // Switching a whole reference asks for a rebuild outright, without the check for unloaded levels
  // that a single level gets.
  RequestViewUpdate(st.instance, kRefUpdateRebuild);
  if (const p::Window v = ViewOf(st)) p::InvalidateRect(v, nullptr, true);
}

// Sets every listed level of the current reference to one state, then refills the grid and updates
// the view once for all of them.
void AllLevels(p::Window dialog, ManagerState& st, bool on) {
  const int n = CurrentReference(st);
  if (!st.refs || !st.levels.grid || n < 0 || st.refs->Select(n) != 0) return;
  const int count = st.refs->GetLevelCount();
  // Starts at 1 to pass over the header row. The names are read from the grid, so it must still
  // show the levels of the reference selected above.
  for (int k = 1; k <= count; ++k) {
    const int position = st.refs->FindV8Level(CellText(*st.levels.grid, k, 0));
    st.refs->SetV8LevelDisplay(position, on ? 1 : 0);
  }
  // Read before the refill resets the rows, so that the user's cell can be put back.
  const int row = st.levels.grid->GetCurrentRow(), column = st.levels.grid->GetCurrentColumn();
  FillReferenceLevelGrid(st.instance, dialog, n);
  RedrawHostedGrid(st.levels);
  st.levels.grid->SetCurrentCell(row, column);
  UpdateForLevels(st);
}

// After a detach or attach: the reference grid afresh and the level grid of the reference that
// is now selected (0-based n).
void Refill(p::Window dialog, ManagerState& st, int n) {
  FillReferenceGrid(st.instance, dialog);
  // Index n lies in grid row n + 1. A negative n means no reference is left, and then the level
  // grid is emptied instead of filled.
  if (n >= 0 && st.references.grid) st.references.grid->SetCurrentCell(n + 1, 0);
  if (n >= 0) {
    FillReferenceLevelGrid(st.instance, dialog, n);
  } else if (st.levels.grid) {
    st.levels.grid->ResetRows();
  }
  RedrawHostedGrid(st.references);
  RedrawHostedGrid(st.levels);
  RequestViewUpdate(st.instance, kRefUpdateRebuild);
  if (const p::Window v = ViewOf(st)) p::InvalidateRect(v, nullptr, true);
}

void Detach(p::Window dialog, ManagerState& st, int id) {
  const int count = CountAttachedReferences(st.instance);
  const int row = CurrentReference(st);
  if (count <= 0 || row < 0 || row >= count) return;
  // The request counts from 1 and Refill from 0. With 3 references and the last one current, n is
  // 3, becomes 2 and Refill(1) selects the new last one. Detaching the second of 5 keeps n at 2,
  // so the reference that moved up is selected. Detaching the sole one ends in Refill(-1).
  int n = row + 1;
  SendReferenceDetach(st.instance, st.parent, id, n);
  if (n == count) n = count - 1;
  Refill(dialog, st, n - 1);
}

void Attach(p::Window dialog, ManagerState& st, int id) {
  const ReferenceAttachSent sent = SendReferenceAttach(dialog, st.instance, st.parent, id);
  // The grids stay as they are when no file name was given, the control window answered other than
  // 0, or the attachment is a URL.
  if (!sent.sent || sent.result != 0 || sent.url) return;
  // Selects the last reference in the list: with 4 attached, index 3 in grid row 4.
  Refill(dialog, st, CountAttachedReferences(st.instance) - 1);
}

void Close(p::Window dialog) {
  RestoreSubclassedControls(kSubclassGroup);
  p::Window& slot = ModelessSlotWindow(kSlotReference);
  // Cleared only if the slot still holds this dialog, so another window registered there is kept.
  if (slot == dialog) slot = p::Window();
  // Destroying the window delivers WM_DESTROY to ReferenceManagerDialog, which releases the grids
  // and the iterator.
  p::DestroyWindow(dialog);
}

void Command(p::Window dialog, ManagerState& st, int id) {
  switch (id) {
    case kRefAllOn:
    case kRefAllOff: AllLevels(dialog, st, id == kRefAllOn); break;
    case kRefDetach:
    case kRefDetachSession: Detach(dialog, st, id); break;
    case kRefAttach:
    case kRefAttachSession: Attach(dialog, st, id); break;
    case kRefFileAssist: ChooseReferenceFileForAttach(dialog); break;
    case p::IDOK:
    case p::IDCANCEL:
    case kRefExit: Close(dialog); break;
    default: break;
  }
}

// Order matters here: the instance and iterator come first, and each grid must be stored in the
// state before it is filled, because the fill functions fetch it from there.
void Initialize(p::Window dialog, const DialogRequest* request) {
  ManagerState& st = Manager();
  st.instance = request ? request->Instance : 0;
  st.parent = request ? request->Parent : p::Window();
  st.refs.emplace(st.instance);
  st.references.grid = MakeGrid(st.instance, InPlugin() ? 3 : kRefGridColumns);
  st.references.grid->SetCurrentCellNotify(dialog, kMsgRefCurrentRow);
  st.references.grid->SetValueNotify(dialog, kMsgRefValue);
  SetHeaders(*st.references.grid, false);
  FillReferenceGrid(st.instance, dialog);
  HostGrid(dialog, kRefManagerGrid, st.references);
  st.levels.grid = MakeGrid(st.instance, InPlugin() ? 1 : kRefLevelGridColumns);
  st.levels.grid->SetValueNotify(dialog, kMsgRefLevelValue);
  SetHeaders(*st.levels.grid, true);
  HostGrid(dialog, kRefManagerLevelGrid, st.levels);
  // Puts the iterator on the first reference before the two general switches are read from it.
  st.refs->Select(0);
  p::CheckDlgButton(dialog, kRefFilesOn, st.refs->GetReferenceFilesOn() == 1 ? p::BST_CHECKED : p::BST_UNCHECKED);
  p::CheckDlgButton(dialog, kRefFilesFirst,
                    st.refs->GetDisplayReferenceFilesFirst() == 1 ? p::BST_CHECKED : p::BST_UNCHECKED);
  const InstanceRecord* r = GetInstanceRecord(st.instance);
  // Exchange byte 0 carries the edit-mode flag in: a viewer attaches and detaches for the
  // session only.
  if (!r || r->DialogTexts[0][0] == 0) {
    p::EnableWindow(p::GetDlgItem(dialog, kRefAttach), false);
    p::EnableWindow(p::GetDlgItem(dialog, kRefDetach), false);
  }
  p::CheckDlgButton(dialog, kRefUrl, r && r->PackageServerVersion != 0 ? p::BST_CHECKED : p::BST_UNCHECKED);
  if (st.refs->GetCount() > 0) {
    st.references.grid->SetCurrentCell(1, 0);
    FillReferenceLevelGrid(st.instance, dialog, 0);
    RedrawHostedGrid(st.levels);
  }
  RedrawHostedGrid(st.references);
  TranslateDialogTexts(dialog);
  SubclassEditsAndButtons(dialog, kSubclassGroup);
}

}  // namespace

PropWindow* ReferenceManagerGrid() { return Manager().references.grid.get(); }
PropWindow* ReferenceManagerLevelGrid() { return Manager().levels.grid.get(); }

// Works with an iterator of its own, so the selection in the dialog's shared one is not moved. The
// count text is set even when there is no grid.
void FillReferenceGrid(int instance, p::Window dialog) {
  PropWindow* grid = ReferenceManagerGrid();
  ReferenceFileIterator it(instance);
  const int count = it.GetCount();
  p::SetDlgItemText(dialog, kRefCount, ReferenceCountText(count));
  if (!grid) return;
  grid->ResetRows();
  const bool dwg = GetInstanceRecord(instance) && GetInstanceRecord(instance)->MasterKind == kKindDwg;
  if (dwg) p::SetDlgItemText(dialog, kRefColumnHeader, LoadResourceString(7289));
  // The grid ignores rows past its capacity: a 50th reference is not shown.
  for (int n = 0; n < count; ++n) {
    // A reference that cannot be selected leaves its row blank; the others keep row n + 1, which
    // CurrentReference relies on.
    if (it.Select(n) != 0) continue;
    std::string name, description, error;
    it.GetFileName(&name);
    it.GetDescription(&description);
    it.GetErrorText(&error);
    const int found = it.GetFoundStatus();
    // In the plug-in, not found is enough for red. Elsewhere an error text is needed too, so a
    // reference with status 2 and no error stays uncoloured.
    const bool red = InPlugin() ? found == kFoundNot : (found == kFoundNot || found == kFoundOnServer) && !error.empty();
    const int row = n + 1;
    grid->SetReadOnlyCell(row, 0, name, red ? 1 : 0, kRed);
    grid->SetReadOnlyCell(row, 1, description, red ? 1 : 0, kRed);
    grid->SetReadOnlyCell(row, 2, ReferenceSecondColumn(instance, it), red ? 1 : 0, kRed);
    // The plug-in's grid ends at column 2 and has no switches.
    if (InPlugin()) continue;
    grid->SetChoiceCell(row, 3, "On|Off", it.GetOnOffStatus() == 1 ? kOn : kOff);
    grid->SetChoiceCell(row, 4, "On|Off", it.GetLocateOnOffStatus() == 1 ? kOn : kOff);
  }
}

void FillReferenceLevelGrid(int instance, p::Window dialog, int n) {
  (void)dialog;
  PropWindow* grid = ReferenceManagerLevelGrid();
  ManagerState& st = Manager();
  std::optional<ReferenceFileIterator> own;
  // Uses the dialog's iterator when it belongs to this instance, and so leaves reference n
  // selected in it; LevelChanged and AllLevels depend on that. For another instance a temporary
  // one is made, which lives until the function returns.
  ReferenceFileIterator* it = st.refs && st.instance == instance ? &*st.refs : &own.emplace(instance);
  // Leaves before the reset, so a failed selection keeps the rows shown so far.
  if (!grid || it->GetCount() <= 0 || it->Select(n) != 0) return;
  grid->ResetRows();
  const int count = it->GetLevelCount();
  for (int k = 0; k < count; ++k) {
    V8ReferenceLevel level;
    if (it->GetV8Level(k, &level) != 0) continue;
    const bool shown = level.display != 0;
    if (InPlugin()) {
      // The plug-in has no switch column, so colour alone tells the state: white for shown, black
      // for hidden. The full dialog uses black and red beside the switch.
      grid->SetReadOnlyCell(k + 1, 0, level.name, 1, shown ? kWhite : kBlack);
      continue;
    }
    grid->SetReadOnlyCell(k + 1, 0, level.name, 1, shown ? kBlack : kRed);
    grid->SetChoiceCell(k + 1, 1, "On|Off", shown ? kOn : kOff);
  }
}

p::LRESULT ReferenceManagerDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  ManagerState& st = Manager();
  switch (message) {
    case p::WM_INITDIALOG: Initialize(dialog, reinterpret_cast<const DialogRequest*>(lParam)); return 1;
    case kMsgRefCurrentRow:
      // The message carries the grid row, one more than the reference's index.
      FillReferenceLevelGrid(st.instance, dialog, static_cast<int>(wParam) - 1);
      RedrawHostedGrid(st.levels);
      return 1;
    // The plug-in's grids show only: their changes are not applied.
    case kMsgRefLevelValue:
      if (!InPlugin()) LevelChanged(dialog, st, static_cast<int>(wParam), static_cast<int>(lParam));
      return 1;
    case kMsgRefValue:
      if (!InPlugin()) ReferenceChanged(st, static_cast<int>(wParam), static_cast<int>(lParam));
      return 1;
    case p::WM_COMMAND: Command(dialog, st, p::LowWord(wParam)); return 1;
    // Here wParam is the control id itself, whereas WM_COMMAND packs it in the low word.
    case kMsgButtonEnter: Command(dialog, st, static_cast<int>(wParam)); return 1;
    // Every road out lets the iterator and both grids go.
    case p::WM_DESTROY:
      UnhostGrid(st.references);
      UnhostGrid(st.levels);
      st.refs.reset();
      return 0;
    default: return 0;
  }
}

}  // namespace krt
