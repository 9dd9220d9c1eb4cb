/*
 * Runs the modeless dialog that lists an instance's reference files and attaches, detaches and
 * changes them. The dialog's boxes and the shared array behind LevelGridState() hold the edits; a
 * selection change writes levels and Display into the reference being left, and Apply writes those
 * plus Locate and the instance-wide flags and then saves. Attach and detach go as messages to the
 * control window, after which the list is refilled and a row selected again. List rows count from
 * 0, but detach requests and SelectReferenceInList count from 1. The iterator lives from
 * WM_INITDIALOG to WM_DESTROY, while the fill and select functions make their own.
 */
#include "engine/dialogs/reference_dialogs.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "engine/attachments/reference_attach.h"
#include "engine/attachments/reference_iterator.h"
#include "engine/core/cell_placement.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/grid_pickers.h"
#include "engine/dialogs/level_dialogs.h"
#include "engine/dialogs/open_file_dialog.h"
#include "engine/dialogs/precision_input.h"
#include "engine/display/display_small_ops.h"
#include "platform/dialogs/dialogs.h"

namespace krt {

namespace p = platform;

namespace {

constexpr int kUpdate = 128;
constexpr int kRefSubclassGroup = 3;
constexpr int kTypeHeader = 7289;
constexpr int kListExtent = 2000;
constexpr int kCountAll = 999;
constexpr int kFoundNot = 0, kFoundOnServer = 2;

// The dialog's words: the request, its iterator (owned here, freed on every way the dialog
// closes), the row selected until now (-1 none) and the level grid.
struct ReferenceState {
  int instance = 0;
  p::Window parent;
  // Held in place, not on the heap: a module let go with the dialog still open leaks nothing.
  std::optional<ReferenceFileIterator> refs;
  int selected = -1;
  LevelGridDrag grid;
};
ReferenceState& References() {
  static ReferenceState state;
  return state;
}

bool Checked(p::Window dialog, int id) { return p::IsDlgButtonChecked(dialog, id) == p::BST_CHECKED; }
void Check(p::Window dialog, int id, bool on) { p::CheckDlgButton(dialog, id, on ? p::BST_CHECKED : p::BST_UNCHECKED); }

// An instance without a record gives 0.
int KindOf(int instance) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  return r ? r->MasterKind : 0;
}

// The requests go to the instance's view (the control's window), else the window that asked.
p::Window ControlWindowOf(int instance, p::Window parent) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  // A stored handle may belong to a window already destroyed, so it is checked before being
  // preferred to the parent.
  if (r && r->ViewWindow && p::IsWindow(r->ViewWindow)) return r->ViewWindow;
  return parent;
}

void UpdateView(const ReferenceState& st) {
  RequestViewUpdate(st.instance, kUpdate);
  if (st.parent && p::IsWindow(st.parent)) p::InvalidateRect(st.parent, nullptr, true);
}

int ListSelection(p::Window dialog) {
  return static_cast<int>(p::SendDlgItemMessage(dialog, kRefList, p::LB_GETCURSEL, 0, 0));
}

// The dialog's level states and Display box into the reference of that row.
void StoreIntoReference(p::Window dialog, ReferenceFileIterator& it, int row) {
  // On a selection change the caller passes the row being left. Locate is not stored here, only by
  // Apply.
  if (row < 0 || it.Select(row) != 0) return;
  // Grid entries are indexed by level number from 1 to 63; entry 0 is not used.
  for (int level = 1; level < 64; ++level) it.SetLevelOnOff(level, LevelGridState()[static_cast<size_t>(level)]);
  it.SetOnOff(Checked(dialog, kRefDisplay) ? 1 : 0);
}

// The selected reference's states, flags and texts into the dialog.
void ShowReference(p::Window dialog, ReferenceState& st, int row) {
  if (row < 0 || !st.refs || st.refs->Select(row) != 0) return;
  ReferenceFileIterator& it = *st.refs;
  for (int level = 1; level < 64; ++level)
    LevelGridState()[static_cast<size_t>(level)] = it.GetLevelOnOff(level) == 1 ? 1 : 0;
  // Writing the shared array changes nothing on screen, so the grid has to be redrawn after the
  // loop.
  RedrawLevelGrid(dialog, st.grid);
  Check(dialog, kRefDisplay, it.GetOnOffStatus() == 1);
  std::string text;
  it.GetDescription(&text);
  p::SetDlgItemText(dialog, kRefDescriptionText, text);
  it.GetFileName(&text);
  p::SetDlgItemText(dialog, kRefPath, text);
  Check(dialog, kRefLocate, it.GetLocateOnOffStatus() == 1);
}

void ClearLevelStates() {
  for (int level = 1; level < 64; ++level) LevelGridState()[static_cast<size_t>(level)] = 0;
}

// Selects the neighbour that takes the detached row's place. Of 3 references, detaching number 1
// selects the new number 1; detaching number 3 selects number 2; detaching the only one leaves n
// at 0 and nothing selected.
void Detach(p::Window dialog, ReferenceState& st, int id) {
  // Counted before the request, since the test for the last row below compares n with the old
  // count.
  const int count = CountAttachedReferences(st.instance);
  if (count <= 0) return;
  int n = ListSelection(dialog) + 1;
  if (n < 1) return;
  SendReferenceDetach(st.instance, st.parent, id, n);
  // The fill empties the list box and with it the selection, so selecting a row has to follow it.
  FillReferenceList(dialog, st.instance);
  if (n == count) n = count - 1;
  if (n >= 1) {
    SelectReferenceInList(st.instance, dialog, n);
    st.selected = n - 1;
  } else {
    // The only reference went: no level is shown for none.
    ClearLevelStates();
    st.selected = -1;
  }
  RedrawLevelGrid(dialog, st.grid);
  UpdateView(st);
}

void Attach(p::Window dialog, ReferenceState& st, int id) {
  const ReferenceAttachSent sent = SendReferenceAttach(dialog, st.instance, st.parent, id);
  if (!sent.sent) return;
  const p::LRESULT result = sent.result;
  const bool url = sent.url;
  // A nonzero result or a URL attach leaves the list and its selection as they were.
  if (result != 0 || url) return;
  FillReferenceList(dialog, st.instance);
  const int count = CountAttachedReferences(st.instance);
  if (count >= 1) {
    // Selects the last entry, where the new reference is expected: with 4 references after the
    // attach, that is number 4 in row 3.
    SelectReferenceInList(st.instance, dialog, count);
    st.selected = count - 1;
  }
  RedrawLevelGrid(dialog, st.grid);
  UpdateView(st);
}

void Apply(p::Window dialog, ReferenceState& st) {
  if (!st.refs) return;
  ReferenceFileIterator& it = *st.refs;
  const int row = ListSelection(dialog);
  // The level, Display and Locate settings need a selected row; the instance-wide flags below are
  // written and saved without one.
  if (row >= 0 && it.Select(row) == 0) {
    for (int level = 1; level < 64; ++level) it.SetLevelOnOff(level, LevelGridState()[static_cast<size_t>(level)]);
    it.SetOnOff(Checked(dialog, kRefDisplay) ? 1 : 0);
    it.SetLocateOnOff(Checked(dialog, kRefLocate) ? 1 : 0);
  }
  it.SetReferenceFilesOn(Checked(dialog, kRefFilesOn) ? 1 : 0);
  it.SetDisplayReferenceFilesFirst(Checked(dialog, kRefFilesFirst) ? 1 : 0);
  // Comes after the setters so that the save includes what they changed.
  it.SaveAttachment();
  UpdateView(st);
}

void Close(p::Window dialog) {
  RestoreSubclassedControls(kRefSubclassGroup);
  // The slot is emptied before the window is destroyed, so code running during the destruction
  // does not find a dying dialog there. DestroyWindow also brings WM_DESTROY, which drops the
  // iterator before this call returns.
  p::Window& slot = ModelessSlotWindow(kSlotReference);
  if (slot == dialog) slot = p::Window();
  p::DestroyWindow(dialog);
}

void Command(p::Window dialog, ReferenceState& st, int id, int code) {
  if (id == kRefList && st.refs) {
    // A new selection first takes the grid and Display into the reference left, even
    // without Apply.
    if (code == p::LBN_SELCHANGE) StoreIntoReference(dialog, *st.refs, st.selected);
    // A double click stores nothing first, so level changes not yet applied are replaced by the
    // reference's own states.
    if (code == p::LBN_SELCHANGE || code == p::LBN_DBLCLK) ShowReference(dialog, st, ListSelection(dialog));
  }
  switch (id) {
    case kRefAllOn:
    case kRefAllOff:
      // Changes only the grid; the reference gets these states at the next selection change or
      // Apply.
      for (int level = 1; level < 64; ++level) LevelGridState()[static_cast<size_t>(level)] = id == kRefAllOn ? 1 : 0;
      RedrawLevelGrid(dialog, st.grid);
      break;
    case kRefDetach:
    case kRefDetachSession: Detach(dialog, st, id); break;
    case kRefAttach:
    case kRefAttachSession: Attach(dialog, st, id); break;
    case kRefFileAssist: ChooseReferenceFileForAttach(dialog); break;
    case kRefApply: Apply(dialog, st); break;
    case p::IDCANCEL:
    // Returns instead of breaking because the dialog no longer exists and its list must not be
    // asked for a selection.
    case kRefExit: Close(dialog); return;
    default: break;
  }
  // The test covers a dialog that was destroyed while the command ran, as Attach and Detach wait
  // on a message to another window.
  if (p::IsWindow(dialog)) st.selected = ListSelection(dialog);
}

}  // namespace

int CountAttachedReferences(int instance) {
  std::string name, logical, description;
  int found = 0;
  // The count is the call's return value; the texts and the found status are discarded.
  return GetReferenceFileInfo(instance, &name, &logical, &description, kCountAll, &found);
}

std::string ReferenceCountText(int count) {
  if (count == 0) return "No reference files attached";
  if (count == 1) return "1 Reference File";
  char text[64];
  std::snprintf(text, sizeof text, "%d Reference Files", count);
  return text;
}

// The iterator must already stand on the reference wanted. A DWG shows its attachment type, with 1
// meaning Overlay and any other value Attach; other kinds show the logical name.
std::string ReferenceSecondColumn(int instance, const ReferenceFileIterator& it) {
  if (KindOf(instance) == kKindDwg) return it.GetXrefType() == 1 ? "Overlay" : "Attach";
  std::string logical;
  it.GetLogical(&logical);
  return logical;
}

void ChooseReferenceFileForAttach(p::Window dialog) {
  std::string chosen;
  // The field is written only when a file was chosen, so leaving the chooser keeps what was typed.
  if (ChooseFileWithPlugins(dialog, "Attach Reference File", &chosen, kRefFileFilter, nullptr) == kOpenChosen)
    p::SetDlgItemText(dialog, kRefFileName, chosen);
}

void SendReferenceDetach(int instance, p::Window parent, int id, int n) {
  // Any id other than kRefDetach counts as the session request; n is the reference's number from
  // 1.
  p::SendMessage(ControlWindowOf(instance, parent), id == kRefDetach ? kMsgRefDetach : kMsgRefDetachSession,
                 static_cast<p::WPARAM>(n), instance);
}

// Fills the record's exchange fields and then sends the request, since the message itself carries
// only the instance. In the result, sent tells whether a request went out at all and result is
// what the receiver answered.
ReferenceAttachSent SendReferenceAttach(p::Window dialog, int instance, p::Window parent, int id) {
  ReferenceAttachSent sent;
  // Each read as into a buffer one longer than its text.
  const std::string name = p::GetDlgItemText(dialog, kRefFileName, kRefFileNameChars + 1);
  const std::string logical = p::GetDlgItemText(dialog, kRefLogicalName, kRefLogicalChars + 1);
  const std::string description = p::GetDlgItemText(dialog, kRefDescription, kRefDescriptionChars + 1);
  uint16_t mask[kLevelMaskWords] = {};
  // With the loop below, levels 0 to 63 are all set in the mask handed over.
  SetLevelMaskBit(0, mask);
  for (int level = 1; level < 64; ++level) SetLevelMaskBit(level, mask);
  InstanceRecord* r = GetInstanceRecord(instance);
  // Stands before the first write to the record, so an empty name leaves the exchange fields
  // untouched.
  if (name.empty() || !r) return sent;
  std::snprintf(r->DialogTexts[0].data(), r->DialogTexts[0].size(), "%s", name.c_str());
  std::snprintf(r->DialogTexts[1].data(), r->DialogTexts[1].size(), "%s", logical.c_str());
  std::snprintf(r->DialogTexts[2].data(), r->DialogTexts[2].size(), "%s", description.c_str());
  for (int w = 0; w < kLevelMaskWords; ++w) r->DialogLevelMask[static_cast<size_t>(w)] = mask[w];
  sent.url = Checked(dialog, kRefUrl);
  r->DialogUrlFlag = sent.url ? 1 : 0;
  sent.sent = true;
  sent.result = p::SendMessage(ControlWindowOf(instance, parent), id == kRefAttach ? kMsgRefAttach : kMsgRefAttachSession,
                               0, instance);
  // For a DWG the view is refreshed whatever the result was, and UpdateWindow makes the parent
  // paint at once instead of waiting for its message queue.
  if (KindOf(instance) == kKindDwg) {
    RequestViewUpdate(instance, kUpdate);
    if (parent && p::IsWindow(parent)) {
      p::InvalidateRect(parent, nullptr, true);
      p::UpdateWindow(parent);
    }
  }
  return sent;
}

void AddReferenceListLine(p::Window dialog, const std::string& file_name, const std::string& second, int found,
                          const std::string& error_text) {
  std::string line = file_name;
  // The name is padded before the second text is added, so that the second column starts at a
  // common position.
  PadTextToWidth(dialog, line, kRefNameWidth);
  line += second;
  line += " ";
  // Only two statuses add a note: 0 appends "not loaded" with the error text and 2 appends "on
  // server". Any other leaves the line as it is.
  if (found == kFoundNot) {
    line += " not loaded ";
    line += error_text;
  } else if (found == kFoundOnServer) {
    line += " on server ";
  }
  p::SendDlgItemMessage(dialog, kRefList, p::LB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(line.c_str()));
}

// Leaves the list without a selection, because LB_RESETCONTENT removes it; the callers here select
// a row afterwards.
void FillReferenceList(p::Window dialog, int instance) {
  p::SendDlgItemMessage(dialog, kRefList, p::LB_RESETCONTENT, 0, 0);
  p::SendDlgItemMessage(dialog, kRefList, p::LB_SETHORIZONTALEXTENT, kListExtent, 0);
  ReferenceFileIterator it(instance);
  const int count = it.GetCount();
  p::SetDlgItemText(dialog, kRefCount, ReferenceCountText(count));
  std::string description, path;
  // The fields show the first reference. When there is none, the strings stay empty and clear what
  // the fields held.
  if (it.Select(0) == 0) {
    it.GetDescription(&description);
    it.GetFileName(&path);
  }
  p::SetDlgItemText(dialog, kRefDescriptionText, description);
  p::SetDlgItemText(dialog, kRefPath, path);
  if (KindOf(instance) == kKindDwg) p::SetDlgItemText(dialog, kRefColumnHeader, LoadResourceString(kTypeHeader));
  for (int n = 0; n < count; ++n) {
    if (it.Select(n) != 0) continue;
    std::string name, error;
    it.GetFileName(&name);
    it.GetErrorText(&error);
    AddReferenceListLine(dialog, name, ReferenceSecondColumn(instance, it), it.GetFoundStatus(), error);
  }
}

// Takes the number from 1 and does nothing if that reference cannot be selected. It neither
// redraws the grid nor updates the dialog's remembered row; both are left to the caller.
void SelectReferenceInList(int instance, p::Window dialog, int n) {
  ReferenceFileIterator it(instance);
  if (it.Select(n - 1) != 0) return;
  for (int level = 1; level < 64; ++level)
    LevelGridState()[static_cast<size_t>(level)] = it.GetLevelOnOff(level) == 1 ? 1 : 0;
  // LB_SETCURSEL raises no LBN_SELCHANGE, which is why the level states and the Display box are
  // set directly here.
  p::SendDlgItemMessage(dialog, kRefList, p::LB_SETCURSEL, static_cast<p::WPARAM>(n - 1), 0);
  Check(dialog, kRefDisplay, it.GetOnOffStatus() == 1);
}

p::LRESULT ReferenceDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  ReferenceState& st = References();
  switch (message) {
    case p::WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
      st.instance = request ? request->Instance : 0;
      st.parent = request ? request->Parent : p::Window();
      st.refs.emplace(st.instance);
      st.grid = PlaceLevelGrid(dialog);
      // Puts the iterator on the first reference, from which the Locate status is read below.
      st.refs->Select(0);
      Check(dialog, kRefFilesOn, st.refs->GetReferenceFilesOn() == 1);
      Check(dialog, kRefFilesFirst, st.refs->GetDisplayReferenceFilesFirst() == 1);
      Check(dialog, kRefLocate, st.refs->GetLocateOnOffStatus() == 1);
      // The level array outlives the dialog, so states from an earlier use are cleared before the
      // first reference is loaded.
      ClearLevelStates();
      const InstanceRecord* r = GetInstanceRecord(st.instance);
      // Exchange byte 0 carries the edit-mode flag in: a viewer attaches and detaches for the
      // session only.
      if (!r || r->DialogTexts[0][0] == 0) {
        p::EnableWindow(p::GetDlgItem(dialog, kRefAttach), false);
        p::EnableWindow(p::GetDlgItem(dialog, kRefDetach), false);
      }
      Check(dialog, kRefUrl, r && r->PackageServerVersion != 0);
      TranslateDialogTexts(dialog);
      SubclassEditsAndButtons(dialog, kRefSubclassGroup);
      // Stays -1 when there are no references, so a selection change has no row to store into;
      // otherwise it becomes 0 to match the first row selected below.
      st.selected = -1;
      if (st.refs->GetCount() > 0) {
        FillReferenceList(dialog, st.instance);
        SelectReferenceInList(st.instance, dialog, 1);
        st.selected = 0;
      }
      return 1;
    }
    case p::WM_PAINT: PaintLevelGrid(dialog, st.grid); return 1;
    case p::WM_LBUTTONDOWN:
    case p::WM_MOUSEMOVE:
    case p::WM_LBUTTONUP: return LevelGridMouse(dialog, message, wParam, lParam, st.grid) ? 1 : 0;
    case p::WM_COMMAND: Command(dialog, st, p::LowWord(wParam), p::HighWord(wParam)); return 1;
    // Only the control id arrives here, so 0 stands in for the notification code and the list
    // branch in Command does nothing.
    case kMsgButtonEnter: Command(dialog, st, static_cast<int>(wParam), 0); return 1;
    // Every road out (Exit, Cancel, the instance closing its dialogs) lets the iterator go.
    case p::WM_DESTROY:
      st.refs.reset();
      st.selected = -1;
      return 0;
    default: return 0;
  }
}

}  // namespace krt
