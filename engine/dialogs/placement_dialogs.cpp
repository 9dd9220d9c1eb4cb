// The hatch, cell, block, text node and fence dialogs. Engine work goes to the request's window
// (the control's) as WM_USER requests with the instance in lParam.
#include "engine/dialogs/placement_dialogs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/dialogs/open_file_dialog.h"
#include "engine/dialogs/tool_dialogs.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/formats/dwg_document.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/fence_services.h"
#include "engine/tools/host_requests.h"

namespace krt {

namespace p = platform;

namespace {

constexpr int kHatchAngle = 101, kHatchSpacing = 102;
constexpr size_t kHatchSpacingChars = 39;
constexpr int kCellFilter = 963;
constexpr int kOk = 10234;
// The instance's DialogMode value for which TextNodeDialog changes its title to "Place Text".
constexpr int kTextKindText = 17;

SettingsDialogsState& State() { return Engine().dialogs.settings; }

// Reads the DialogRequest that arrives as the lParam of WM_INITDIALOG. Instance and window are
// copied out, so the dialog doesn't need the request after its initialization. A null request
// gives a default target.
DialogTarget TargetOf(p::LPARAM lParam) {
  const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
  return request ? DialogTarget{request->Instance, request->Parent} : DialogTarget{};
}

// Null when the instance has no record or its record has no settings, so callers need one test for
// both.
FileSettings* SettingsOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r ? r->Settings : nullptr;
}

// SendMessage returns only after the window has handled the request. Callers rely on this: they
// leave arguments in the instance's DialogTexts just before the call, and read or change controls
// right after it.
p::LRESULT Ask(const DialogTarget& t, uint32_t request, p::WPARAM wParam) {
  return p::SendMessage(t.parent, p::WM_USER + request, wParam, static_cast<p::LPARAM>(t.instance));
}

// Releases the keys' group, frees the slot and ends the dialog.
void CloseModeless(p::Window dialog, ModelessSlot slot, int group) {
  // The controls get their own procedures back while they still exist, so this comes before
  // DestroyWindow. The slot is emptied only if it still holds this dialog; one that names another
  // window is left alone.
  RestoreSubclassedControls(group);
  p::Window& w = ModelessSlotWindow(slot);
  if (w == dialog) w = p::Window();
  p::DestroyWindow(dialog);
}

// ---- Hatch ------------------------------------------------------------------------------------

void StoreHatchEdit(p::Window dialog, int id) {
  // Looked up at each edit instead of being kept from the start of the dialog, so an instance that
  // has gone in the meantime makes the edit do nothing.
  InstanceRecord* r = GetInstanceRecord(State().hatch.instance);
  if (!r || !r->Settings) return;
  FileSettings& s = *r->Settings;
  if (id == kHatchSpacing) {
    const std::string text = p::GetDlgItemText(dialog, id, kHatchSpacingChars + 1);
    const double uors = ParseWorkingUnits(WorkingUnitsOfFile(s, r->MasterKind), text);
    // The clamp comes before the cast because converting a double outside the int32_t range is
    // undefined. A distance of 3e9 units is stored as 2147483647.
    s.ActiveHatchSpacing = static_cast<int32_t>(std::clamp(uors, -2147483648.0, 2147483647.0));
  } else {
    // atof reads the leading number and gives 0 for a text without one, so an emptied edit stores
    // an angle of 0.
    s.ActiveHatchAngle = std::atof(p::GetDlgItemText(dialog, id).c_str());
  }
}

// ---- Cells and blocks -------------------------------------------------------------------------

CellLibrary* LibraryOf(int instance) {
  FileSettings* s = SettingsOf(instance);
  return s ? s->Cells.get() : nullptr;
}

// The preview drawn with the instance's events stopped, so that drawing fires none.
template <class Draw>
void WithoutEvents(int instance, Draw draw) {
  // HostDispatch is saved, zeroed for the time of the draw and put back. The record is looked up
  // again afterwards instead of reusing the pointer, so the restore is skipped if the instance has
  // no record by then.
  InstanceRecord* r = GetInstanceRecord(instance);
  const uint32_t dispatch = r ? r->HostDispatch : 0;
  if (r) r->HostDispatch = 0;
  draw();
  if ((r = GetInstanceRecord(instance)) != nullptr) r->HostDispatch = dispatch;
}

void ShowActiveCell(p::Window dialog) {
  const CellLibrary* library = LibraryOf(State().cell.instance);
  p::SetDlgItemText(dialog, kActiveCellText, "Active Cell " + (library ? library->ActiveCellName() : std::string()));
}

// Called by PreviewControlProc after the control's own paint. The caption is refreshed after the
// drawing, so it shows the name the library reports once the selected cell has been drawn.
void PreviewCell(p::Window dialog) {
  const int instance = State().cell.instance;
  WithoutEvents(instance, [&] {
    if (CellLibrary* library = LibraryOf(instance)) library->DrawSelectedCellPreview(dialog);
    ShowActiveCell(dialog);
  });
}

// Step 3: the library the edit names (the current one when it is empty) attached by the control.
void LibraryNamed(p::Window dialog) {
  const DialogTarget& t = State().cell;
  InstanceRecord* r = GetInstanceRecord(t.instance);
  if (!r) return;
  std::string name = p::GetDlgItemText(dialog, kCellLibraryEdit, kCellLibraryChars + 1);
  if (name.empty())
    if (const CellLibrary* library = LibraryOf(t.instance)) name = library->FileName();
  // The first text slot carries the name to the request. It is zeroed and at most its size less
  // one is copied, so a long name is cut and the text still ends in a NUL.
  std::array<char, kDialogTextChars>& slot = r->DialogTexts[0];
  slot.fill(0);
  std::memcpy(slot.data(), name.data(), std::min(name.size(), slot.size() - 1));
  // The list is emptied before the request, so no names of the previous library stay in it.
  // Emptying it afterwards would also wipe whatever the request had put there.
  p::SendDlgItemMessage(dialog, kCellListControl, p::LB_RESETCONTENT, 0, 0);
  Ask(t, kAttachCellLibrary, 0);
}

void PreviewBlock(p::Window dialog);

// The preview control paints its own frame first; the cell or block is drawn over it after. Its
// own procedure, and whether it shows blocks, are kept on the control.
constexpr char kPreviewProcProp[] = "krt.preview.proc";
constexpr char kPreviewBlocksProp[] = "krt.preview.blocks";

// Stands in front of the preview control's own procedure, which HookPreview saved as a property.
// Every message is passed on to it; only WM_PAINT gets extra work, done after the original paint
// so that the frame doesn't cover the drawing. Without the saved procedure, messages get default
// handling.
p::LRESULT PreviewControlProc(p::Window control, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  const auto previous = reinterpret_cast<p::WindowProc>(p::GetProp(control, kPreviewProcProp));
  if (!previous) return p::DefWindowProc(control, message, wParam, lParam);
  const bool blocks = p::GetProp(control, kPreviewBlocksProp) != nullptr;
  // The last message the window gets, so the properties are removed here. Both were read above,
  // which lets this message still reach the control's own procedure.
  if (message == p::WM_NCDESTROY) {
    p::RemoveProp(control, kPreviewProcProp);
    p::RemoveProp(control, kPreviewBlocksProp);
  }
  const p::LRESULT result = p::CallWindowProc(previous, control, message, wParam, lParam);
  if (message == p::WM_PAINT) {
    const p::Window dialog = p::GetParent(control);
    if (blocks)
      PreviewBlock(dialog);
    else
      PreviewCell(dialog);
  }
  return result;
}

void HookPreview(p::Window dialog, bool blocks) {
  const p::Window preview = p::GetDlgItem(dialog, kCellPreviewControl);
  // The property also marks a control as hooked. Hooking it twice would save PreviewControlProc as
  // its own predecessor, and each message would then call itself without end.
  if (!preview || p::GetProp(preview, kPreviewProcProp)) return;
  const p::WindowProc previous = p::SetWindowProc(preview, PreviewControlProc);
  if (!previous) return;
  p::SetProp(preview, kPreviewProcProp, reinterpret_cast<void*>(previous));
  // Only whether the property is null is ever tested; the 1 is a mark, not a pointer.
  if (blocks) p::SetProp(preview, kPreviewBlocksProp, reinterpret_cast<void*>(1));
}

// The preview shown again: the control repaints, and the drawing follows its paint.
void RedrawPreview(p::Window dialog) {
  const p::Window preview = p::GetDlgItem(dialog, kCellPreviewControl);
  if (!preview) return;
  // Invalidating alone would leave the paint for later. UpdateWindow sends it at once, so for a
  // visible control the preview and the "Active" caption follow the new selection before this
  // returns.
  p::InvalidateRect(preview, nullptr, false);
  p::UpdateWindow(preview);
}

// Copies the dialog's window and instance to the placement fields. On a double click this runs
// before the request is sent, so the handler finds them already set.
void StoreToolTarget() {
  SettingsDialogsState& st = State();
  st.placement_view = st.cell.parent;
  st.placement_instance = st.cell.instance;
}

// The common start of the cell and block dialogs, which share one target, key group and slot. The
// target is stored first because the requests and the preview read it from the state. It also
// resets the active angle to 0 and makes this dialog the instance's DialogWindow.
void StartCellDialog(p::Window dialog, p::LPARAM lParam, bool blocks) {
  SettingsDialogsState& st = State();
  st.cell = TargetOf(lParam);
  SetActiveAngle(st.cell.instance, 0);
  if (InstanceRecord* r = GetInstanceRecord(st.cell.instance)) r->DialogWindow = dialog;
  p::SendDlgItemMessage(dialog, kCellListControl, p::LB_RESETCONTENT, 0, 0);
  // Only the block dialog asks for its names here. The cell dialog's list stays empty until
  // LibraryNamed runs, so selecting row 0 below has no effect for it yet.
  if (blocks) Ask(st.cell, kFillCellList, 0);
  p::SendDlgItemMessage(dialog, kCellListControl, p::LB_SETCURSEL, 0, 0);
  TranslateDialogTexts(dialog);
  SubclassEditsAndButtons(dialog, kCellKeyGroup);
  HookPreview(dialog, blocks);
  p::InvalidateRect(dialog, nullptr, true);
}

// The counterpart of StartCellDialog for both dialogs. DialogWindow is cleared only while it still
// names this dialog, so a later dialog of the same instance keeps its entry.
void EndCellDialog(p::Window dialog) {
  if (InstanceRecord* r = GetInstanceRecord(State().cell.instance))
    if (r->DialogWindow == dialog) r->DialogWindow = p::Window();
  CloseModeless(dialog, kSlotCell, kCellKeyGroup);
}

// The block list's selected name made the drawing's selected block, previewed by the control.
void PreviewBlock(p::Window dialog) {
  const DialogTarget& t = State().cell;
  // LB_GETCURSEL gives -1 when nothing is selected. The name then stays empty, no block is
  // selected in the drawing and the caption ends after "Active Block ", but the request is still
  // sent.
  const auto row = static_cast<int>(p::SendDlgItemMessage(dialog, kCellListControl, p::LB_GETCURSEL, 0, 0));
  std::string name;
  if (row >= 0) {
    const auto length = p::SendDlgItemMessage(dialog, kCellListControl, p::LB_GETTEXTLEN, static_cast<p::WPARAM>(row), 0);
    if (length > 0) {
      // LB_GETTEXTLEN doesn't count the terminator that LB_GETTEXT writes, hence the extra
      // character.
      std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
      p::SendDlgItemMessage(dialog, kCellListControl, p::LB_GETTEXT, static_cast<p::WPARAM>(row),
                            reinterpret_cast<p::LPARAM>(text.data()));
      name = text.data();
    }
  }
  WithoutEvents(t.instance, [&] {
    if (DwgDocument* drawing = MasterDrawing(t.instance); drawing && !name.empty()) drawing->SelectBlock(name.c_str());
    // Sent with 0 for the preview; a double click in the list sends the same request with 1.
    Ask(t, kCellDialogAction, 0);
  });
  p::SetDlgItemText(dialog, kActiveCellText, "Active Block " + name);
}

// ---- Text node --------------------------------------------------------------------------------

// Each line of the edit: a non-empty one as it is, an empty one as a blank unless it is the last.
std::vector<std::string> EditLines(p::Window edit) {
  // An edit control reports at least one line even when it is empty. That single empty line is
  // also the last, so an empty edit gives no lines at all; "A", "", "B", "" gives "A", " ", "B".
  const auto count = static_cast<int>(p::SendMessage(edit, p::EM_GETLINECOUNT, 0, 0));
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    char buffer[kTextDialogLineChars + 1] = {};
    const uint16_t room = kTextDialogLineChars;
    // EM_GETLINE takes the room in the buffer from its first 16-bit word and writes no terminator.
    // The word must therefore be set anew for each line, and the line's length comes from the
    // returned count.
    std::memcpy(buffer, &room, sizeof room);
    const auto n = p::SendMessage(edit, p::EM_GETLINE, static_cast<p::WPARAM>(i), reinterpret_cast<p::LPARAM>(buffer));
    std::string line(buffer, static_cast<size_t>(std::clamp<p::LRESULT>(n, 0, kTextDialogLineChars)));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    else if (i + 1 < count) lines.emplace_back(" ");
  }
  return lines;
}

// Gives the focus back to the window that had it before the dialog, if that window still exists.
// The result goes to whoever opened the modal dialog: the number of lines after OK, which may be
// 0, or kTextDialogCancelled.
void EndTextNodeDialog(p::Window dialog, int result) {
  SettingsDialogsState& st = State();
  if (st.text_node_focus && p::IsWindow(st.text_node_focus)) p::SetFocus(st.text_node_focus);
  st.text_node_focus = p::Window();
  p::EndDialog(dialog, result);
}

// ---- Fence ------------------------------------------------------------------------------------

void CheckAlone(p::Window dialog, int first, int last, int id) {
  // Checks one button of a range of consecutive ids and clears the others, which keeps the group
  // exclusive. An id outside the range would clear them all.
  for (int b = first; b <= last; ++b) p::CheckDlgButton(dialog, b, b == id ? p::BST_CHECKED : p::BST_UNCHECKED);
}

void PerformFence(p::Window dialog) {
  const DialogTarget& t = State().fence;
  const int checked_lock = FindCheckedButton(dialog, kFenceLockInside, kFenceLockEntireFile);
  // Numbers the locks from 1 by their place in the range: kFenceLockInside gives 1, the id after
  // it 2, and 0 means none is checked.
  const int lock = checked_lock > 0 ? checked_lock - (kFenceLockInside - 1) : 0;
  // The entire-file lock is the one choice that works without an active fence. With any other, or
  // none, the error is shown and the operation isn't sent.
  if (!IsFenceActive(t.instance) && lock != kFenceLockEntireFile - (kFenceLockInside - 1)) {
    // Not sent through Ask, because here lParam carries a pointer to the message instead of the
    // instance.
    p::SendMessage(t.parent, p::WM_USER + kShowError, 0, reinterpret_cast<p::LPARAM>(kNoFenceDefined));
    return;
  }
  InstanceRecord* r = GetInstanceRecord(t.instance);
  if (!r) return;
  const int checked = FindCheckedButton(dialog, kFenceOperationNone, kFenceLastOperation);
  // The request's arguments travel as two 16-bit words in the first four bytes of the first text
  // slot: the control id of the chosen operation, or 0, and then the lock number. The slot holds
  // binary data here, not text.
  const uint16_t words[2] = {static_cast<uint16_t>(checked > 0 ? checked : 0), static_cast<uint16_t>(lock)};
  std::memcpy(r->DialogTexts[0].data(), words, sizeof words);
  Ask(t, kFenceOperation, 0);
}

}  // namespace

// Gives a control's rectangle in the dialog's client coordinates. With the client origin at screen
// (100, 200), a control whose corner is at (110, 230) comes out at (10, 30). On failure the result
// is false and the output is left untouched.
bool GetDlgItemClientRect(p::Window dialog, int id, p::Rect* out) {
  const p::Window item = p::GetDlgItem(dialog, id);
  p::Rect r;
  if (!out || !item || !p::GetWindowRect(item, &r)) return false;
  p::Point corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  for (p::Point& c : corners) p::ScreenToClient(dialog, &c);
  *out = p::Rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  return true;
}

// Edits go into the file settings as they are made, so there is nothing to confirm: IDCANCEL only
// closes the dialog and leaves the stored values in place.
p::LRESULT HatchDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  SettingsDialogsState& st = State();
  switch (message) {
    case p::WM_INITDIALOG: {
      // Stored before the texts are set, since setting an edit's text can itself send a
      // notification that ends up in StoreHatchEdit.
      st.hatch = TargetOf(lParam);
      if (InstanceRecord* r = GetInstanceRecord(st.hatch.instance); r && r->Settings) {
        const FileSettings& s = *r->Settings;
        p::SetDlgItemText(dialog, kHatchSpacing,
                          FormatDistance(WorkingUnitsOfFile(s, r->MasterKind), s.ActiveHatchSpacing, kDistanceColon));
        p::SetDlgItemText(dialog, kHatchAngle, FormatFixedPoint(s.ActiveHatchAngle, 4));
      }
      TranslateDialogTexts(dialog);
      SubclassEditsAndButtons(dialog, kHatchKeyGroup);
      return 1;
    }
    case p::WM_COMMAND: {
      const int id = p::LowWord(wParam);
      if (id == p::IDCANCEL) {
        CloseModeless(dialog, kSlotHatch, kHatchKeyGroup);
        return 1;
      }
      // The notification code isn't looked at, so every notification from the two edits stores the
      // current text again.
      if (id == kHatchAngle || id == kHatchSpacing) {
        StoreHatchEdit(dialog, id);
        return 1;
      }
      return 0;
    }
  }
  return 0;
}

p::LRESULT CellDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  SettingsDialogsState& st = State();
  switch (message) {
    case p::WM_INITDIALOG: {
      StartCellDialog(dialog, lParam, false);
      const CellLibrary* library = LibraryOf(st.cell.instance);
      // Remembered before LibraryNamed can attach anything, because Cancel goes back to this
      // library.
      st.cell_start_library = library ? library->FileName() : std::string();
      // The focus on the library edit lists the current library's cells, as its first
      // notification would.
      p::SetFocus(p::GetDlgItem(dialog, kCellLibraryEdit));
      LibraryNamed(dialog);
      // Returning 0 tells the dialog manager that the focus was set here; 1 would let it move the
      // focus to its default control.
      return 0;
    }
    case p::WM_PAINT:
      // The preview follows the preview control's own paint, which comes after the dialog's.
      p::InvalidateRect(p::GetDlgItem(dialog, kCellPreviewControl), nullptr, false);
      return 0;
    case p::WM_COMMAND: {
      const int id = p::LowWord(wParam);
      const int code = p::HighWord(wParam);
      switch (id) {
        case kCellLibraryEdit: LibraryNamed(dialog); return 1;
        case kCellFileAssist: {
          std::string path;
          if (ChooseFileWithPlugins(dialog, "Attach Cell File", &path, kCellFilter, nullptr) == kOpenChosen) {
            p::SetDlgItemText(dialog, kCellLibraryEdit, path);
            LibraryNamed(dialog);
            p::SendDlgItemMessage(dialog, kCellListControl, p::LB_SETCURSEL, 0, 0);
          }
          return 1;
        }
        case kCellListControl:
          // A new selection only repaints the preview. A double click also records the placement
          // target and sends the request with 1.
          if (code == p::LBN_SELCHANGE) RedrawPreview(dialog);
          if (code == p::LBN_DBLCLK) {
            ShowActiveCell(dialog);
            StoreToolTarget();
            Ask(st.cell, kCellDialogAction, 1);
          }
          return 1;
        case p::IDCANCEL:
          // Cancel reattaches the library that was current when the dialog opened, while OK keeps
          // the one chosen since. This has to happen before EndCellDialog destroys the window. If
          // no library was attached at the start, the current one stays.
          if (CellLibrary* library = LibraryOf(st.cell.instance); library && !st.cell_start_library.empty())
            library->Attach(st.cell_start_library);
          EndCellDialog(dialog);
          return 1;
        case kOk: EndCellDialog(dialog); return 1;
      }
      return 0;
    }
  }
  return 0;
}

// Like the cell dialog but over the drawing's blocks, with no library to choose. OK and Cancel
// therefore do the same: both just close the dialog.
p::LRESULT BlockDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  SettingsDialogsState& st = State();
  switch (message) {
    case p::WM_INITDIALOG:
      StartCellDialog(dialog, lParam, true);
      return 1;
    case p::WM_PAINT:
      p::InvalidateRect(p::GetDlgItem(dialog, kCellPreviewControl), nullptr, false);
      return 0;
    case p::WM_COMMAND: {
      const int id = p::LowWord(wParam);
      const int code = p::HighWord(wParam);
      if (id == kCellListControl) {
        if (code == p::LBN_SELCHANGE) RedrawPreview(dialog);
        if (code == p::LBN_DBLCLK) {
          StoreToolTarget();
          Ask(st.cell, kCellDialogAction, 1);
        }
        return 1;
      }
      if (id == kOk || id == p::IDCANCEL) {
        EndCellDialog(dialog);
        return 1;
      }
      return 0;
    }
  }
  return 0;
}

p::LRESULT TextNodeDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  SettingsDialogsState& st = State();
  switch (message) {
    case p::WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
      const InstanceRecord* r = request ? GetInstanceRecord(request->Instance) : nullptr;
      if (r && r->DialogMode == kTextKindText) p::SetWindowText(dialog, "Place Text");
      TranslateDialogTexts(dialog);
      // SetFocus returns the window that had the focus before, which EndTextNodeDialog needs to
      // give it back.
      st.text_node_focus = p::SetFocus(p::GetDlgItem(dialog, kTextNodeLines));
      return 0;
    }
    case p::WM_PAINT:
      p::SetFocus(p::GetDlgItem(dialog, kTextNodeLines));
      return 0;
    case p::WM_COMMAND: {
      const int id = p::LowWord(wParam);
      if (id == kOk) {
        TextDialogRecord& d = Engine().dialogs.text_dialog;
        // The lines go to the shared text dialog record before the dialog ends, so the opener can
        // read them there once it has the count. Cancel leaves the record as it was.
        d.Lines = EditLines(p::GetDlgItem(dialog, kTextNodeLines));
        EndTextNodeDialog(dialog, static_cast<int>(d.Lines.size()));
        return 1;
      }
      if (id == p::IDCANCEL) {
        EndTextNodeDialog(dialog, kTextDialogCancelled);
        return 1;
      }
      return 0;
    }
  }
  return 0;
}

p::LRESULT FenceDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  SettingsDialogsState& st = State();
  switch (message) {
    case p::WM_INITDIALOG:
      // Buttons and requests read the target from the state later, so it is taken before anything
      // else. The starting choice is no operation with the inside lock, which PerformFence sends
      // as lock number 1.
      st.fence = TargetOf(lParam);
      p::CheckDlgButton(dialog, kFenceOperationNone, p::BST_CHECKED);
      p::CheckDlgButton(dialog, kFenceLockInside, p::BST_CHECKED);
      TranslateDialogTexts(dialog);
      SubclassEditsAndButtons(dialog, kFenceKeyGroup);
      return 1;
    case p::WM_COMMAND:
    // Handled like WM_COMMAND, with the control's id in the low word of wParam, so both messages
    // lead to the same actions.
    case kMsgButtonEnter: {
      const int id = p::LowWord(wParam);
      if (id == p::IDCANCEL) {
        CloseModeless(dialog, kSlotFence, kFenceKeyGroup);
      } else if (id >= kFenceOperationNone && id <= kFenceLastOperation) {
        CheckAlone(dialog, kFenceOperationNone, kFenceLastOperation, id);
      } else if (id >= kFenceLockInside && id <= kFenceLockEntireFile) {
        CheckAlone(dialog, kFenceLockInside, kFenceLockEntireFile, id);
      } else if (id == kFencePerform) {
        PerformFence(dialog);
      } else if (id == kBlockFenceButton) {
        // The three shape buttons send the same request and differ only in the kind passed as
        // wParam. The dialog stays open, so the fence can be placed and then used with Perform.
        Ask(st.fence, kPlaceFence, kBlockFenceKind);
      } else if (id == kMultiSideFenceButton) {
        Ask(st.fence, kPlaceFence, kIrregularFenceKind);
      } else if (id == kCircleFenceButton) {
        Ask(st.fence, kPlaceFence, kCircleFenceKind);
      } else {
        return 0;
      }
      return 1;
    }
  }
  return 0;
}

}  // namespace krt
