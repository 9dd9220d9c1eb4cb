// Dialog templates: a dialog's size, font and controls in dialog units, as a resource holds
// them. A dialog unit is a quarter of the font's average character width across and an eighth
// of its height down.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The id of controls that nothing addresses (labels).
inline constexpr int kUnaddressedItem = -1;

enum class DialogItemKind { kLabel, kEdit, kDropDownList, kCheckBox, kPushButton };

struct DialogItem {
  DialogItemKind kind = DialogItemKind::kLabel;
  int id = kUnaddressedItem;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units from the client area's top left
  std::string text;                  // labels, check boxes and buttons
  // The window class and style a dialog made from the template gives the control; an empty
  // class takes both from the kind.
  std::string className;
  uint32_t style = 0;
};

// An item of that window class and style at its place, in dialog units.
inline DialogItem MakeDialogItem(std::string className, uint32_t style, int id, int x, int y, int cx, int cy,
                                 std::string text = {}) {
  DialogItem item;
  item.className = std::move(className);
  item.style = style;
  item.id = id;
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  item.text = std::move(text);
  return item;
}

struct DialogTemplate {
  int id = 0;  // the resource number
  std::string name;     // the resource name ("" for a numbered one)
  std::string caption;  // the dialog's title
  // The dialog window's style: 0 is a captioned popup; a popup without WS_CAPTION is borderless.
  uint32_t style = 0;
  int cx = 0, cy = 0;
  std::string font_face;
  int point_size = 0;
  std::vector<DialogItem> items;

  // The item with that id, null when the template has none.
  const DialogItem* Find(int item_id) const {
    for (const DialogItem& item : items)
      if (item.id == item_id && item_id != kUnaddressedItem) return &item;
    return nullptr;
  }
};

}  // namespace platform
