// The about boxes and the layout manager.
#include <string>
#include <vector>

#include "engine/attachments/raster_attachment.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/formats/format_documents.h"

namespace krt {

namespace p = platform;

namespace {

constexpr int kPluginList = 101;
constexpr int kLayoutList = 1031;
constexpr int kRebuildAndRedraw = 128;

void AddLine(p::Window dialog, int list, const std::string& text) {
  p::SendDlgItemMessage(dialog, list, p::LB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(text.c_str()));
}

// Cancel ends the dialog with IDOK just as OK does, so whoever opened the box gets the same result
// from either button. The return value tells the dialog procedure whether the command was used up.
bool EndsOnOkOrCancel(p::Window dialog, uint32_t message, p::WPARAM wParam) {
  if (message != p::WM_COMMAND) return false;
  const int id = p::LowWord(wParam);
  if (id != p::IDOK && id != p::IDCANCEL) return false;
  p::EndDialog(dialog, p::IDOK);
  return true;
}

// The number is recorded before anything is sent, so that a later OK on the same row can see it is
// already applied. SendMessage returns only after the parent has handled the layout, so the view
// update and the repaint are asked for after that.
void ApplyLayout(int layout) {
  DialogsState& d = Engine().dialogs;
  d.layout_applied = layout;
  p::SendMessage(d.layout_parent, kMsgApplyLayout, static_cast<p::WPARAM>(layout), d.layout_instance);
  RequestViewUpdate(d.layout_instance, kRebuildAndRedraw);
  p::InvalidateRect(d.layout_parent, nullptr, true);
}

// Gives null for an index outside the table and for an empty slot, so callers must test the
// result.
InstanceRecord* LayoutInstance() {
  const int i = Engine().dialogs.layout_instance;
  return i >= 0 && i < kInstanceSlots ? GetInstanceTable()[static_cast<size_t>(i)].get() : nullptr;
}

void CloseLayoutManager(p::Window dialog) {
  // The slot is emptied only if it still holds this dialog, and before the window is destroyed, so
  // that it does not keep a dead handle or lose another dialog's window.
  p::Window& slot = ModelessSlotWindow(kSlotLayoutManager);
  if (slot == dialog) slot = p::Window();
  // A closed dialog must not stay the instance's active one.
  if (InstanceRecord* r = LayoutInstance(); r && r->ActiveDialogWindow == dialog) r->ActiveDialogWindow = p::Window();
  p::DestroyWindow(dialog);
}

}  // namespace

p::LRESULT AboutPluginDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM) {
  if (message == p::WM_INITDIALOG) {
    p::SendDlgItemMessage(dialog, kPluginList, p::LB_RESETCONTENT, 0, 0);
    const int n = GetPluginCount();
    // With two plugins the list gets 1 + 2 * 3 = 7 lines; with none, this line alone.
    AddLine(dialog, kPluginList, n == 0 ? "No Plugins Loaded" : "Number of plugins loaded is " + std::to_string(n));
    for (int i = 0; i < n; ++i) {
      std::string path, extensions;
      GetPluginInfo(i, &path, &extensions);
      AddLine(dialog, kPluginList, path);
      AddLine(dialog, kPluginList, extensions);
      AddLine(dialog, kPluginList, std::string(45, '-'));
    }
    return 1;
  }
  return EndsOnOkOrCancel(dialog, message, wParam) ? 1 : 0;
}

p::LRESULT AboutDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM) {
  if (message == p::WM_INITDIALOG) {
    TranslateDialogTexts(dialog);
    return 1;
  }
  return EndsOnOkOrCancel(dialog, message, wParam) ? 1 : 0;
}

p::LRESULT LayOutManagerDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  DialogsState& d = Engine().dialogs;
  switch (message) {
    case p::WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
      d.layout_instance = request ? request->Instance : 0;
      d.layout_parent = request ? request->Parent : p::Window();
      // No row has the number -1, so the first OK applies the selected row even when it is row 0.
      d.layout_applied = -1;
      InstanceRecord* r = LayoutInstance();
      if (r) r->ActiveDialogWindow = dialog;
      p::SendDlgItemMessage(dialog, kLayoutList, p::LB_RESETCONTENT, 0, 0);
      // For other kinds the list stays empty, nothing is selected, and OK then only closes the
      // dialog.
      if (r && r->MasterKind == kKindDwg) {
        for (const std::string& name : DwgLayoutNames(d.layout_instance)) AddLine(dialog, kLayoutList, name);
      }
      if (p::SendDlgItemMessage(dialog, kLayoutList, p::LB_GETCOUNT, 0, 0) > 0)
        p::SendDlgItemMessage(dialog, kLayoutList, p::LB_SETCURSEL, 0, 0);
      TranslateWindowText(dialog);
      return 1;
    }
    case p::WM_COMMAND: {
      const int id = p::LowWord(wParam);
      if (id == kLayoutList && p::HighWord(wParam) == p::LBN_DBLCLK) {
        const auto row = static_cast<int>(p::SendDlgItemMessage(dialog, kLayoutList, p::LB_GETCURSEL, 0, 0));
        if (row >= 0) ApplyLayout(row);
        return 1;
      }
      if (id == p::IDOK) {
        const auto row = static_cast<int>(p::SendDlgItemMessage(dialog, kLayoutList, p::LB_GETCURSEL, 0, 0));
        // After a double click on row 2 has applied it, OK with row 2 still selected only closes,
        // while OK on row 3 applies 3 first. A row of -1 means no selection.
        if (row >= 0 && row != d.layout_applied) ApplyLayout(row);
        CloseLayoutManager(dialog);
        return 1;
      }
      if (id == p::IDCANCEL) {
        CloseLayoutManager(dialog);
        return 1;
      }
      return 0;
    }
  }
  return 0;
}

}  // namespace krt
