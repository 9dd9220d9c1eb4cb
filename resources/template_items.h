// The pieces the dialog templates are built of, in dialog units: the controls' usual styles and
// sizes, so that every group of templates draws its edits, boxes and buttons alike.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "resources/module_dialogs.h"

namespace krt::template_items {

namespace p = platform;

inline constexpr uint32_t kEdit = p::WS_TABSTOP | p::WS_BORDER | p::ES_AUTOHSCROLL;
inline constexpr uint32_t kCombo = p::WS_TABSTOP | p::WS_VSCROLL | p::CBS_DROPDOWNLIST;
inline constexpr uint32_t kList = p::WS_TABSTOP | p::WS_VSCROLL | p::WS_BORDER | p::LBS_NOTIFY;
inline constexpr uint32_t kDefault = p::WS_TABSTOP | p::BS_DEFPUSHBUTTON;
inline constexpr uint32_t kPush = p::WS_TABSTOP | p::BS_PUSHBUTTON;
inline constexpr uint32_t kCheck = p::WS_TABSTOP | p::BS_AUTOCHECKBOX;
inline constexpr int kLabel = p::kUnaddressedItem;

inline p::DialogItem Control(const char* cls, uint32_t style, int id, int x, int y, int cx, int cy,
                             const char* text = "") {
  return p::MakeDialogItem(cls, p::WS_VISIBLE | style, id, x, y, cx, cy, text);
}
inline p::DialogItem Text(int id, int x, int y, int cx, const char* text) {
  return Control(p::kStaticClass, p::SS_LEFT, id, x, y, cx, 9, text);
}
inline p::DialogItem Group(int x, int y, int cx, int cy, const char* text) {
  return Control(p::kButtonClass, p::BS_GROUPBOX, kLabel, x, y, cx, cy, text);
}
inline p::DialogItem Edit(int id, int x, int y, int cx) { return Control(p::kEditClass, kEdit, id, x, y, cx, 12); }
inline p::DialogItem Check(int id, int x, int y, int cx, const char* text) {
  return Control(p::kButtonClass, kCheck, id, x, y, cx, 10, text);
}
inline p::DialogItem Button(int id, int x, int y, int cx, const char* text, uint32_t style = kPush) {
  return Control(p::kButtonClass, style, id, x, y, cx, 14, text);
}
// A drop-down list: cy is the height its list opens to.
inline p::DialogItem Combo(int id, int x, int y, int cx, int cy = 80) {
  return Control(p::kComboBoxClass, kCombo, id, x, y, cx, cy);
}
inline p::DialogTemplate Dialog(const char* name, const char* caption, int cx, int cy,
                                std::vector<p::DialogItem> items) {
  return MakeModuleDialogTemplate(name, caption, cx, cy, std::move(items));
}

}  // namespace krt::template_items
