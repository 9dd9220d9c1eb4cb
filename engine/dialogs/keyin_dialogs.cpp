// The key-in, area fill, stream digitize and tag text dialogs.
#include "engine/dialogs/keyin_dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/engine_host.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/colour_dialogs.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/display/view_record.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/keyins.h"
#include "platform/gdi/gdi.h"

namespace krt {

namespace p = platform;

namespace {

// One record serves all four dialogs and has room for one window of each kind. An instance of -1
// means the dialog was opened without a request.
struct KeyinDialogsState {
  int keyin_instance = -1;
  p::WindowProc keyin_edit_proc = nullptr;
  int fill_instance = -1;
  int stream_instance = -1;
  bool stream_filling = false;  // the dialog's own texts going in are no edits
  int tag_instance = -1;
};

KeyinDialogsState& State() {
  static KeyinDialogsState state;
  return state;
}

// The init message carries a pointer to the request. Only the instance number is taken from it, so
// the request need not outlive that message.
int InstanceOf(p::LPARAM lParam) {
  const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
  return request ? request->Instance : -1;
}

// Looked up afresh at each use instead of keeping the pointer, since a modeless dialog can stay
// open while instances change. Callers must expect null.
FileSettings* SettingsOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r ? r->Settings : nullptr;
}

void ForgetNotify(int instance) {
  // The call yields a reference that is written through, so the -1 of a dialog without a request
  // has to be turned away first.
  if (instance >= 0 && instance < kInstanceSlots) ColorPickerNotifyWindow(instance) = p::Window();
}

void Close(p::Window dialog, ModelessSlot slot) {
  p::Window& w = ModelessSlotWindow(slot);
  // The slot is emptied only when it still names this dialog, so that another window recorded
  // there is not forgotten. It happens before the destruction, so nothing that runs during it
  // finds a dying window in the slot.
  if (w == dialog) w = p::Window();
  p::DestroyWindow(dialog);
}

// Both ids merely close. The fill and stream dialogs store each value as it changes, so Cancel
// brings no old value back.
bool IsOkOrCancel(p::WPARAM wParam) {
  const int id = p::LowWord(wParam);
  return id == p::IDOK || id == p::IDCANCEL;
}

// ---- Key-in -----------------------------------------------------------------------------------

// Enter runs the line and empties the field. The Enter is not handed on: the edit's own Enter
// presses the dialog's default button, which would close the key-in window after every line.
p::LRESULT KeyinEditProc(p::Window edit, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  KeyinDialogsState& st = State();
  if (message == p::WM_CHAR && wParam == '\r') {
    // The line is copied out first, because running it may destroy the edit it came from.
    const std::string line = p::GetDlgItemText(p::GetParent(edit), kKeyinEdit, kKeyinChars + 1);
    ProcessKeyin(HostGetActiveInstance(), line);
    // The key-in may have closed the dialog (and put the edit's procedure back) on its way.
    if (p::IsWindow(edit)) p::SetEditText(edit, "");
    return 0;
  }
  // Everything but Enter goes to the edit's own procedure, which does the actual typing, caret and
  // selection work.
  return p::CallWindowProc(st.keyin_edit_proc, edit, message, wParam, lParam);
}

// ---- Area fill ---------------------------------------------------------------------------------

void FillCombo(p::Window dialog, int id, std::initializer_list<int> strings, int selected) {
  // The place of a string in the list is the value of the setting, so the order given must be
  // kept. With {9951, 9952, 7291} a setting of 2 selects the text of 7291, while 5 or -1 selects
  // nothing.
  for (int s : strings) {
    const std::string text = LoadResourceString(s);
    p::SendDlgItemMessage(dialog, id, p::CB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(text.c_str()));
  }
  if (selected >= 0 && selected < static_cast<int>(strings.size()))
    p::SendDlgItemMessage(dialog, id, p::CB_SETCURSEL, static_cast<p::WPARAM>(selected), 0);
}

// The swatch: the active colour from the file's table, lit from the top left.
void DrawSwatch(const p::DrawItemStruct& item, int instance) {
  const FileSettings* s = SettingsOf(instance);
  p::ColorRef colour = 0;
  if (s) {
    // The mask keeps the index within 0-255 whatever the setting holds: 260 reads entry 4. Without
    // settings the swatch stays black.
    const auto& entry = s->ColorTables[kDrawingColors][static_cast<size_t>(s->ActiveColor & 0xFF)];
    colour = p::RgbColor(entry[0], entry[1], entry[2]);
  }
  const p::Rect& r = item.rcItem;
  const p::BrushHandle brush = p::CreateSolidBrush(colour);
  p::FillRect(item.hDC, r, brush);
  p::DeleteObject(brush);
  const p::PenHandle white = p::CreatePen(p::PS_SOLID, 1, p::RgbColor(255, 255, 255));
  const p::PenHandle grey = p::CreatePen(p::PS_SOLID, 1, 0x7F7F7F);
  const p::PenHandle old = p::SelectObject(item.hDC, white);
  // LineTo leaves out its end point, so the white line along the top stops at right - 1, the last
  // column inside the rectangle. The grey lines come second and take over the bottom left corner,
  // while the top right one stays white.
  p::MoveTo(item.hDC, r.left, r.bottom - 1);
  p::LineTo(item.hDC, r.left, r.top);
  p::LineTo(item.hDC, r.right, r.top);
  p::SelectObject(item.hDC, grey);
  p::MoveTo(item.hDC, r.left, r.bottom - 1);
  p::LineTo(item.hDC, r.right - 1, r.bottom - 1);
  p::LineTo(item.hDC, r.right - 1, r.top);
  // The former pen goes back in before the two are deleted, since a pen still selected into a
  // device context cannot be deleted.
  p::SelectObject(item.hDC, old);
  p::DeleteObject(white);
  p::DeleteObject(grey);
}

void OpenFillColourPicker(p::Window dialog, int instance) {
  p::Window& picker = ModelessSlotWindow(kSlotColorPicker);
  // A handle left from a destroyed picker is dropped here, otherwise the test below would take it
  // for an open one and no new picker would appear.
  if (picker && !p::IsWindow(picker)) picker = p::Window();
  if (instance < 0 || instance >= kInstanceSlots) return;
  // Set before the picker opens, and set again for one already open, so that the pick is reported
  // to this dialog.
  ColorPickerNotifyWindow(instance) = dialog;
  if (!picker) ShowActiveColorPicker(instance, nullptr, p::GetDlgItem(dialog, kAreaFillColor));
  // picker refers to the slot itself, so a window recorded there by the call above is seen here
  // without another lookup.
  if (picker) p::SetCapture(picker);
}

// ---- Stream digitize ----------------------------------------------------------------------------

WorkingUnits UnitsOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  // Without settings the default units are used, so callers need no test of their own.
  return r && r->Settings ? WorkingUnitsOfFile(*r->Settings, r->MasterKind) : WorkingUnits{};
}

// The single map from edit to setting, used for both showing and storing so that the two cannot
// drift apart. The result points into the settings themselves; an id outside the four gives null.
double* StreamValue(FileSettings& s, int id) {
  switch (id) {
    case kStreamDelta: return &s.ActiveStreamDelta;
    case kStreamTolerance: return &s.StreamSettings[0];
    case kStreamAngle: return &s.StreamSettings[1];
    case kStreamArea: return &s.StreamSettings[2];
    default: return nullptr;
  }
}

void ShowStream(p::Window dialog, int instance) {
  FileSettings* s = SettingsOf(instance);
  if (!s) return;
  const WorkingUnits u = UnitsOf(instance);
  KeyinDialogsState& st = State();
  // Setting a text makes the edit notify the dialog before the call returns. Without the flag
  // StoreStream would parse the formatted text back over the setting and lose the digits that the
  // format had rounded away.
  st.stream_filling = true;
  for (int id : {kStreamDelta, kStreamTolerance, kStreamArea})
    p::SetDlgItemText(dialog, id, FormatDistance(u, *StreamValue(*s, id), kDistanceColon));
  char angle[64];
  // The angle is a plain number and takes no part in the working units. Six decimals are shown, so
  // 0.1234567 reads 0.123457, yet the setting keeps its full value until the edit is stored.
  std::snprintf(angle, sizeof angle, "%f", *StreamValue(*s, kStreamAngle));
  p::SetDlgItemText(dialog, kStreamAngle, angle);
  st.stream_filling = false;
}

void StoreStream(p::Window dialog, int instance, int id) {
  FileSettings* s = SettingsOf(instance);
  double* value = s ? StreamValue(*s, id) : nullptr;
  if (!value) return;
  // Runs while the user is still typing, so half-finished texts are stored too and the last one
  // stands. For the angle, strtod takes the leading number: "12.5x" stores 12.5, and an empty text
  // stores 0.
  const std::string text = p::GetDlgItemText(dialog, id, kStreamChars + 1);
  *value = id == kStreamAngle ? std::strtod(text.c_str(), nullptr) : ParseWorkingUnits(UnitsOf(instance), text);
}

// ---- Tag text -------------------------------------------------------------------------------------

p::Window CurrentViewWindow(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  // The range is tested before the cast below, where a negative view would turn into a huge index.
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return p::Window();
  const ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  return v ? v->Window : p::Window();
}

}  // namespace

p::LRESULT KeyinDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  KeyinDialogsState& st = State();
  if (message == p::WM_INITDIALOG) {
    st.keyin_instance = InstanceOf(lParam);
    GetInstanceRecord(st.keyin_instance);
    // The procedure replaced here is kept, because KeyinEditProc hands it all it does not use
    // itself and closing puts it back.
    st.keyin_edit_proc = p::SetWindowProc(p::GetDlgItem(dialog, kKeyinEdit), KeyinEditProc);
    TranslateWindowText(dialog);
    return 1;
  }
  if (message == p::WM_COMMAND && IsOkOrCancel(wParam)) {
    const p::Window edit = p::GetDlgItem(dialog, kKeyinEdit);
    // Must come before the pointer is cleared and the dialog destroyed: the edit still receives
    // messages while it goes, and KeyinEditProc would then pass them to a null procedure.
    if (st.keyin_edit_proc) p::SetWindowProc(edit, st.keyin_edit_proc);
    st.keyin_edit_proc = nullptr;
    ForgetNotify(st.keyin_instance);
    Close(dialog, kSlotKeyin);
    return 1;
  }
  return 0;
}

p::LRESULT AreaFillDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  KeyinDialogsState& st = State();
  switch (message) {
    case p::WM_INITDIALOG: {
      st.fill_instance = InstanceOf(lParam);
      const FileSettings* s = SettingsOf(st.fill_instance);
      // Without settings the -1 leaves both lists filled but with no row selected.
      FillCombo(dialog, kAreaFillArea, {9949, 9950}, s ? s->AreaFillArea : -1);
      FillCombo(dialog, kAreaFillType, {9951, 9952, 7291}, s ? s->AreaFillType : -1);
      TranslateWindowText(dialog);
      SetChildFonts(dialog);
      return 1;
    }
    case p::WM_LBUTTONDOWN: return 1;
    case p::WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const p::DrawItemStruct*>(lParam);
      if (!item || item->CtlID != kAreaFillColor) return 0;
      DrawSwatch(*item, st.fill_instance);
      return 1;
    }
    case kMsgColorPicked:
      // The message's parameters are not read: the repaint makes DrawSwatch fetch the active
      // colour from the settings again.
      p::InvalidateRect(p::GetDlgItem(dialog, kAreaFillColor), nullptr, true);
      HostSettingsChanged(st.fill_instance);
      return 1;
    case p::WM_COMMAND: {
      if (IsOkOrCancel(wParam)) {
        ForgetNotify(st.fill_instance);
        Close(dialog, kSlotAreaFill);
        return 1;
      }
      const int id = p::LowWord(wParam);
      if (id == kAreaFillColor) {
        OpenFillColourPicker(dialog, st.fill_instance);
        return 1;
      }
      if ((id != kAreaFillArea && id != kAreaFillType) || p::HighWord(wParam) != p::CBN_SELCHANGE) return 0;
      // With no row selected the answer is negative, and the test below keeps it out of the
      // settings. Otherwise the row number itself is the stored value, matching the order given to
      // FillCombo.
      const auto row = static_cast<int32_t>(p::SendDlgItemMessage(dialog, id, p::CB_GETCURSEL, 0, 0));
      FileSettings* s = SettingsOf(st.fill_instance);
      if (s && row >= 0) (id == kAreaFillArea ? s->AreaFillArea : s->AreaFillType) = row;
      return 1;
    }
    default: return 0;
  }
}

p::LRESULT StreamDigitizeDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  KeyinDialogsState& st = State();
  switch (message) {
    case p::WM_INITDIALOG:
      st.stream_instance = InstanceOf(lParam);
      ShowStream(dialog, st.stream_instance);
      TranslateWindowText(dialog);
      SetChildFonts(dialog);
      return 1;
    case p::WM_LBUTTONDOWN: return 1;
    case p::WM_COMMAND: {
      if (IsOkOrCancel(wParam)) {
        ForgetNotify(st.stream_instance);
        Close(dialog, kSlotStreamDigitize);
        return 1;
      }
      const int id = p::LowWord(wParam);
      if (id != kStreamDelta && id != kStreamTolerance && id != kStreamAngle && id != kStreamArea) return 0;
      if (!st.stream_filling) StoreStream(dialog, st.stream_instance, id);
      return 1;
    }
    default: return 0;
  }
}

p::LRESULT TagTextDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  KeyinDialogsState& st = State();
  if (message == p::WM_INITDIALOG) {
    st.tag_instance = InstanceOf(lParam);
    TranslateWindowText(dialog);
    // Recorded before the request for texts goes out, so that a handler looking for the dialog
    // there finds it already. SendMessage returns only when the view's window has dealt with the
    // message.
    if (InstanceRecord* r = GetInstanceRecord(st.tag_instance)) r->DialogWindow = dialog;
    if (const p::Window view = CurrentViewWindow(st.tag_instance))
      p::SendMessage(view, kMsgTagTexts, 0, st.tag_instance);
    return 1;
  }
  if (message == p::WM_COMMAND && IsOkOrCancel(wParam)) {
    // Cleared only while it still names this dialog, so a window that has since taken its place is
    // kept.
    if (InstanceRecord* r = GetInstanceRecord(st.tag_instance))
      if (r->DialogWindow == dialog) r->DialogWindow = p::Window();
    Close(dialog, kSlotTagText);
    return 1;
  }
  return 0;
}

}  // namespace krt
