// The dialog templates, in dialog units, with the ids, classes, captions and texts the dialog
// procedures address.
#include "resources/module_dialogs.h"

#include <strings.h>

#include <vector>

#include "platform/dialogs/dialogs.h"

namespace krt {

namespace {

namespace p = platform;

p::DialogItem Item(const char* cls, uint32_t style, int id, int x, int y, int cx, int cy, const char* text = "") {
  p::DialogItem item;
  item.className = cls;
  item.style = p::WS_VISIBLE | style;
  item.id = id;
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  item.text = text;
  return item;
}

p::DialogTemplate Template(const char* name, const char* caption, int cx, int cy, std::vector<p::DialogItem> items) {
  p::DialogTemplate t;
  t.name = name;
  t.caption = caption;
  t.cx = cx;
  t.cy = cy;
  t.font_face = "MS Sans Serif";
  t.point_size = 8;
  t.items = std::move(items);
  return t;
}

constexpr uint32_t kList = p::WS_TABSTOP | p::WS_VSCROLL | p::WS_BORDER | p::LBS_NOTIFY;
constexpr uint32_t kDefault = p::WS_TABSTOP | p::BS_DEFPUSHBUTTON;
constexpr uint32_t kPush = p::WS_TABSTOP | p::BS_PUSHBUTTON;

const std::vector<p::DialogTemplate>& Templates() {
  static const std::vector<p::DialogTemplate> templates = {
      Template("AboutPluginDlgBox", "About Plugins", 250, 140,
               {Item(p::kListBoxClass, kList, 101, 7, 7, 236, 106),
                Item(p::kButtonClass, kDefault, p::IDOK, 100, 119, 50, 14, "OK")}),
      Template("AboutCustomDlgBox", "About Krtcustom Control", 200, 82,
               {Item(p::kStaticClass, p::SS_LEFT, p::kUnaddressedItem, 10, 10, 180, 10, "Krtcustom Control 5.3.0"),
                Item(p::kStaticClass, p::SS_LEFT, p::kUnaddressedItem, 10, 24, 180, 10,
                     "A viewer of design files, drawings and rasters"),
                Item(p::kStaticClass, p::SS_LEFT, p::kUnaddressedItem, 10, 38, 180, 10, "Dialog version 4986"),
                Item(p::kButtonClass, kDefault, p::IDOK, 75, 60, 50, 14, "OK")}),
      Template("LayOutManagerDlgBox", "Layout Mangager", 160, 130,
               {Item(p::kListBoxClass, kList, 1031, 7, 7, 146, 92),
                Item(p::kButtonClass, kDefault, p::IDOK, 22, 107, 50, 14, "Ok"),
                Item(p::kButtonClass, kPush, p::IDCANCEL, 88, 107, 50, 14, "Cancel")}),
      // The preview places its controls over the view window itself; these are starting places.
      Template("PrintPreviewDlgBox", "Print Preview", 300, 220,
               {Item(p::kStaticClass, p::SS_LEFT, 350, 0, 0, 300, 200),
                Item(p::kButtonClass, kDefault, p::IDCANCEL, 4, 204, 40, 14, "Ok"),
                Item(p::kButtonClass, kPush, 1000, 48, 204, 40, 14, "Next"),
                Item(p::kButtonClass, kPush, 1033, 92, 204, 40, 14, "Prev"),
                Item(p::kButtonClass, kPush, 1034, 136, 204, 50, 14, "PaperColor"),
                Item(p::kStaticClass, p::SS_LEFT, 1038, 194, 207, 100, 10, "")}),
  };
  return templates;
}

}  // namespace

const p::DialogTemplate* FindDialogResource(const char* name) {
  if (!name) return nullptr;
  for (const p::DialogTemplate& t : Templates())
    if (::strcasecmp(t.name.c_str(), name) == 0) return &t;
  return nullptr;
}

}  // namespace krt
