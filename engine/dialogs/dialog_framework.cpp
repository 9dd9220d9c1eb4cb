/*
 * Gives the dialogs their shared services: slots for modeless windows, text translation, key
 * handling in controls, and moving or showing items by id. The slots and the subclass table live
 * in the engine's state, so they are common to all dialogs that use them. For key handling, the
 * child walk enters each edit and button in the table with its former window procedure, and
 * DialogKeyProc looks the control up there for each message and passes on what it does not use. An
 * entry is freed by its owner tag or when its window is destroyed.
 */
#include "engine/dialogs/dialog_framework.h"

#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "resources/module_dialogs.h"

namespace krt {

namespace p = platform;

namespace {

DialogFrameworkState& Framework() { return Engine().dialogs.framework; }

// A null request, an instance out of range and an empty slot all give null, so the request checks
// below can take any of them.
const InstanceRecord* RequestRecord(const DialogRequest* request) {
  if (!request || request->Instance < 0 || request->Instance >= kInstanceSlots) return nullptr;
  return GetInstanceTable()[static_cast<size_t>(request->Instance)].get();
}

DialogKeySubclassEntry* EntryOf(p::Window window) {
  // The inUse test comes first because a freed entry is reset and must not match a window.
  for (DialogKeySubclassEntry& e : Framework().subclass)
    if (e.inUse && e.window == window) return &e;
  return nullptr;
}

// Reads at most max_chars characters of the window's text, as a buffer of max_chars + 1 holds.
std::string TextOf(p::Window window, size_t max_chars) {
  std::string text = p::GetWindowText(window);
  if (text.size() > max_chars) text.resize(max_chars);
  return text;
}

}  // namespace

p::Window& ModelessSlotWindow(ModelessSlot slot) { return Framework().slots[static_cast<size_t>(slot)]; }

int RequestHasFileSettings(const DialogRequest* request) {
  const InstanceRecord* r = RequestRecord(request);
  return r && r->Settings ? 1 : 0;
}

int RequestHasLoadedDesign(const DialogRequest* request) {
  if (!RequestHasFileSettings(request)) return 0;
  // The check above has shown that both the record and its settings exist, so neither is tested
  // again.
  return RequestRecord(request)->Settings->HeaderLoaded ? 1 : 0;
}

int GetDialogVersion() { return kDialogVersion; }

int DestroyModelessDialogs() {
  // Slots from kClosedModelessSlots up are left open. A slot may still name a window that has
  // gone, hence the IsWindow test, and it is cleared either way.
  for (int slot = 0; slot < kClosedModelessSlots; ++slot) {
    p::Window& w = ModelessSlotWindow(static_cast<ModelessSlot>(slot));
    if (w && p::IsWindow(w)) p::DestroyWindow(w);
    w = p::Window();
  }
  return 0;
}

void TranslateWindowText(p::Window window) {
  std::string text = TextOf(window, 127);
  // The text is written back only when TranslateText returns 0; otherwise the window is left
  // untouched.
  if (TranslateText(text) == 0) p::SetWindowText(window, text);
}

int TranslateChildTextProc(p::Window child, p::LPARAM) {
  const std::string cls = p::GetClassName(child);
  // Only buttons and static texts are translated, so what a user typed in an edit stays as it is.
  // Returning 1 keeps the enumeration going.
  if (cls != p::kButtonClass && cls != p::kStaticClass) return 1;
  std::string text = TextOf(child, 255);
  if (TranslateText(text) == 0) {
    p::SetWindowText(child, text);
    p::InvalidateRect(child, nullptr, false);
  }
  return 1;
}

void TranslateDialogTexts(p::Window dialog) {
  TranslateWindowText(dialog);
  p::EnumChildWindows(dialog, [](p::Window c) { return TranslateChildTextProc(c, 0) != 0; });
}

void SetChildFonts(p::Window dialog) {
  const p::LRESULT font = p::SendMessage(dialog, p::WM_GETFONT, 0, 0);
  p::EnumChildWindows(dialog, [font](p::Window c) {
    // The children share the dialog's font handle and do not own it. The final 0 asks for no
    // immediate redraw.
    p::SendMessage(c, p::WM_SETFONT, static_cast<p::WPARAM>(font), 0);
    return true;
  });
}

int SubclassEditsAndButtonsProc(p::Window child, p::LPARAM owner_tag) {
  const std::string cls = p::GetClassName(child);
  const int id = static_cast<int>(p::GetWindowLong(child, p::GWL_ID));
  if (cls == p::kEditClass) SubclassDlgControl(static_cast<int>(owner_tag), child, kSubclassEdit, id);
  if (cls == p::kButtonClass) SubclassDlgControl(static_cast<int>(owner_tag), child, kSubclassButton, id);
  return 1;
}

void SubclassEditsAndButtons(p::Window dialog, int owner_tag) {
  p::EnumChildWindows(dialog, [owner_tag](p::Window c) { return SubclassEditsAndButtonsProc(c, owner_tag) != 0; });
}

// Takes the first free entry; when the table is full the loop ends and the control is left
// unchanged.
void SubclassDlgControl(int owner_tag, p::Window control, int kind, int control_id) {
  for (DialogKeySubclassEntry& e : Framework().subclass) {
    if (e.inUse) continue;
    // Without an entry the control keeps its own procedure: replacing it would leave nothing to
    // hand its messages on to.
    const p::WindowProc previous = p::SetWindowProc(control, DialogKeyProc);
    if (!previous) return;
    e = DialogKeySubclassEntry{owner_tag, kind, 1, control_id, control, previous};
    return;
  }
}

void RestoreSubclassedControls(int owner_tag) {
  for (DialogKeySubclassEntry& e : Framework().subclass) {
    if (!e.inUse || e.ownerTag != owner_tag) continue;
    // A window already destroyed is skipped, but its entry is freed all the same so that it can be
    // used again.
    if (p::IsWindow(e.window)) p::SetWindowProc(e.window, e.previousProc);
    e = DialogKeySubclassEntry{};
  }
}

p::LRESULT DialogKeyProc(p::Window window, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  const DialogKeySubclassEntry* e = EntryOf(window);
  if (!e) {
    // A control whose entry went (its table was reset) still works through its class.
    p::WindowClass cls;
    if (p::GetWindowClassInfo(p::GetClassName(window), &cls) && cls.proc)
      return p::CallWindowProc(cls.proc, window, message, wParam, lParam);
    return p::DefWindowProc(window, message, wParam, lParam);
  }
  const p::WindowProc previous = e->previousProc;
  if (message == p::WM_CHAR) {
    const bool shift = p::GetKeyState(p::VK_SHIFT) < 0;
    // Tab in either kind of control, and Enter in an edit, move the focus: wParam 0 goes to the
    // next control and 1, with Shift down, to the previous one. Returning 0 keeps the character
    // from the control itself.
    if (wParam == '\t' || (wParam == '\r' && e->kind == kSubclassEdit)) {
      p::SendMessage(p::GetParent(window), p::WM_NEXTDLGCTL, shift ? 1 : 0, 0);
      return 0;
    }
    if (wParam == '\r' && e->kind == kSubclassButton) {
      // Enter on a button goes to the parent as a message carrying the button's id, so the dialog
      // decides what it does.
      p::SendMessage(p::GetParent(window), kMsgButtonEnter, static_cast<p::WPARAM>(e->controlId), 0);
      return 0;
    }
  }
  // The window may go while its previous procedure runs: the entry is not read after.
  if (message == p::WM_NCDESTROY) {
    // WM_NCDESTROY is the last message a window gets, so the entry is freed here; a later window
    // given the same handle will not find it.
    if (DialogKeySubclassEntry* gone = EntryOf(window)) *gone = DialogKeySubclassEntry{};
  }
  return p::CallWindowProc(previous, window, message, wParam, lParam);
}

const DialogKeySubclassTable& GetDialogKeySubclassTable() { return Framework().subclass; }

// Only left and top are turned into client coordinates; right and bottom stay in screen ones, so
// the rectangle gives no size. With the client area at screen (300, 200), an item at (310, 220)
// gives (10, 20).
bool GetDlgItemOrigin(p::Window dialog, int id, p::Rect* out) {
  const p::Window item = p::GetDlgItem(dialog, id);
  if (!item || !out || !p::GetWindowRect(item, out)) return false;
  p::Point origin{out->left, out->top};
  p::ScreenToClient(dialog, &origin);
  out->left = origin.x;
  out->top = origin.y;
  return true;
}

void PlaceDlgItemAtY(p::Window dialog, int id, int y) {
  p::Rect r;
  if (!GetDlgItemOrigin(dialog, id, &r)) return;
  const p::Window item = p::GetDlgItem(dialog, id);
  p::SetWindowPos(item, p::Window(), r.left, y, 0, 0, p::SWP_NOSIZE | p::SWP_NOZORDER | p::SWP_NOACTIVATE);
  p::ShowWindow(item, p::SW_SHOW);
}

void OffsetDlgItemRange(p::Window dialog, int first_id, int last_id, int from_id, int to_id) {
  p::Rect from, to;
  if (!GetDlgItemOrigin(dialog, from_id, &from) || !GetDlgItemOrigin(dialog, to_id, &to)) return;
  // The shift is worked out before anything moves, since the range may contain either reference
  // item. From (10, 20) to (10, 80) it is (0, 60), which takes an item at (40, 25) to (40, 85).
  const int dx = to.left - from.left, dy = to.top - from.top;
  for (int id = first_id; id <= last_id; ++id) {
    p::Rect r;
    if (!GetDlgItemOrigin(dialog, id, &r)) continue;
    p::SetWindowPos(p::GetDlgItem(dialog, id), p::Window(), r.left + dx, r.top + dy, 0, 0,
                    p::SWP_NOSIZE | p::SWP_NOZORDER | p::SWP_NOACTIVATE);
  }
}

void ShowDlgItemRange(p::Window dialog, int first_id, int last_id, int show) {
  for (int id = first_id; id <= last_id; ++id)
    if (const p::Window item = p::GetDlgItem(dialog, id)) p::ShowWindow(item, show ? p::SW_SHOW : p::SW_HIDE);
}

// The lowest checked id wins, ids with no control are passed over, and 0 means none is checked.
int FindCheckedButton(p::Window dialog, int first_id, int last_id) {
  for (int id = first_id; id <= last_id; ++id)
    if (p::GetDlgItem(dialog, id) && p::IsDlgButtonChecked(dialog, id) == p::BST_CHECKED) return id;
  return 0;
}

const p::DialogTemplate* FindDialogTemplate(const char* name) { return FindDialogResource(name); }

}  // namespace krt
