// The templates of the level, layer and element-type dialogs, in dialog units.
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "resources/module_dialogs.h"

namespace krt {

namespace {

namespace p = platform;

constexpr uint32_t kDefault = p::WS_TABSTOP | p::BS_DEFPUSHBUTTON;
constexpr uint32_t kPush = p::WS_TABSTOP | p::BS_PUSHBUTTON;
constexpr uint32_t kCheck = p::WS_TABSTOP | p::BS_AUTOCHECKBOX;

p::DialogItem Control(const char* cls, uint32_t style, int id, int x, int y, int cx, int cy, const char* text = "") {
  return p::MakeDialogItem(cls, p::WS_VISIBLE | style, id, x, y, cx, cy, text);
}
// The level grid's placeholder: never shown, so that clicks on the grid reach the dialog.
p::DialogItem LevelGrid(int x, int y) { return p::MakeDialogItem(p::kStaticClass, p::SS_LEFT, 2312, x, y, 136, 120); }

p::DialogTemplate Dialog(const char* name, const char* caption, int cx, int cy, std::vector<p::DialogItem> items) {
  return MakeModuleDialogTemplate(name, caption, cx, cy, std::move(items));
}

// The element types' boxes in three columns of seven.
std::vector<p::DialogItem> ElementTypeItems() {
  struct Box {
    int id;
    const char* label;
  };
  static const Box boxes[] = {
      {102, "Cell"},       {103, "Line"},          {104, "Linestring"},   {106, "Shape"},    {107, "Textnode"},
      {111, "Curve"},      {112, "Complexstring"}, {114, "ComplexShape"}, {115, "Ellipse"},  {116, "Arc"},
      {117, "Text"},       {118, "Surface"},       {119, "Solid"},        {122, "PointString"}, {123, "Cone"},
      {127, "Bspline"},    {133, "Dimension"},     {135, "Shared Cell"},  {136, "MultiLine"}, {137, "Tag Text"},
      {187, "Raster"},
  };
  std::vector<p::DialogItem> items;
  int i = 0;
  for (const Box& b : boxes) {
    items.push_back(Control(p::kButtonClass, kCheck, b.id, 8 + (i / 7) * 72, 8 + (i % 7) * 13, 68, 10, b.label));
    ++i;
  }
  items.push_back(Control(p::kButtonClass, kDefault, 1000, 50, 102, 50, 14, "Apply"));
  items.push_back(Control(p::kButtonClass, kPush, 1001, 122, 102, 50, 14, "Close"));
  return items;
}

}  // namespace

const std::vector<p::DialogTemplate>& LevelAndReferenceDialogTemplates() {
  static const std::vector<p::DialogTemplate> templates = {
      Dialog("LevelsDlgBox", "LEVELS", 206, 150,
             {LevelGrid(7, 7), Control(p::kButtonClass, kPush, 64, 150, 7, 50, 14, "All On"),
              Control(p::kButtonClass, kPush, 65, 150, 25, 50, 14, "All Off"),
              Control(p::kButtonClass, kDefault, 67, 150, 95, 50, 14, "Apply"),
              Control(p::kButtonClass, kPush, 66, 150, 113, 50, 14, "Close")}),
      Dialog("LevelsUsedDlgBox", "Levels Used", 206, 150,
             {LevelGrid(7, 7), Control(p::kButtonClass, kDefault, p::IDOK, 150, 113, 50, 14, "OK")}),
      Dialog("LayersDlgBox", "Layers", 160, 200,
             {Control(p::kTreeViewClass, p::WS_TABSTOP | p::WS_BORDER | p::WS_VSCROLL, 1008, 7, 7, 146, 164),
              Control(p::kButtonClass, kDefault, p::IDOK, 55, 179, 50, 14, "OK")}),
      Dialog("ElementTypesDlgBox", "Element Types", 222, 124, ElementTypeItems()),
  };
  return templates;
}

}  // namespace krt
