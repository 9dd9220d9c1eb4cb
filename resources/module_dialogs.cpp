// The dialog templates, in dialog units, with the ids, classes, captions and texts the dialog
// procedures address.
#include "resources/module_dialogs.h"

#include <strings.h>

#include <vector>

#include "platform/dialogs/dialogs.h"

namespace krt {

namespace {

namespace p = platform;

// WS_VISIBLE is added here for each item, so the style a caller passes holds only what sets that
// control apart. An item that must start hidden cannot be made this way; Hidden below goes
// straight to MakeDialogItem for that reason.
p::DialogItem Item(const char* cls, uint32_t style, int id, int x, int y, int cx, int cy, const char* text = "") {
  return p::MakeDialogItem(cls, p::WS_VISIBLE | style, id, x, y, cx, cy, text);
}

// Fills in what the module's dialogs share, the font and its size, and leaves the style as
// DialogTemplate sets it. The items are taken by value and moved in, so a caller that built a
// local vector should pass it with std::move to spare a copy.
p::DialogTemplate Template(const char* name, const char* caption, int cx, int cy, std::vector<p::DialogItem> items) {
  p::DialogTemplate t;
  t.name = name;
  t.caption = caption;
  t.cx = cx;
  t.cy = cy;
  // Dialog units are fractions of the dialog font's character size, so another face or point size
  // would rescale each dialog and the places of its controls together.
  t.font_face = "MS Sans Serif";
  t.point_size = 8;
  t.items = std::move(items);
  return t;
}

// A placeholder the dialog draws over itself: never shown, so clicks reach the dialog.
p::DialogItem Hidden(int id, int x, int y, int cx, int cy) {
  // The style has no WS_VISIBLE bit. The item still gives the dialog procedure an id and a
  // rectangle to draw in and to test clicks against.
  return p::MakeDialogItem(p::kStaticClass, p::SS_LEFT, id, x, y, cx, cy);
}

// A borderless popup: the colour pickers.
p::DialogTemplate Popup(const char* name, int cx, int cy, std::vector<p::DialogItem> items) {
  // The empty caption goes with the style set next, which replaces the whole style instead of
  // adding a bit to it, so nothing of a framed dialog's default look remains.
  p::DialogTemplate t = Template(name, "", cx, cy, std::move(items));
  t.style = p::WS_POPUP;
  return t;
}

// LBS_NOTIFY makes the list box tell its dialog about selection changes and double clicks; without
// it the dialog procedure would hear of neither.
constexpr uint32_t kList = p::WS_TABSTOP | p::WS_VSCROLL | p::WS_BORDER | p::LBS_NOTIFY;
// Enter presses the default button, so a template should hold one at most. The print preview gives
// this style to its Ok button, whose id is IDCANCEL.
constexpr uint32_t kDefault = p::WS_TABSTOP | p::BS_DEFPUSHBUTTON;
constexpr uint32_t kPush = p::WS_TABSTOP | p::BS_PUSHBUTTON;

// The table is built on the first call and then kept until the program ends. FindDialogResource
// hands out pointers into it, so it must not grow or be reordered afterwards.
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
      Template("ColorPaletteDlgBox", "Color Palette", 210, 160,
               {Hidden(2313, 7, 7, 128, 112),
                Item(p::kStaticClass, p::SS_LEFT, 676, 145, 7, 60, 10, "Color #"),
                Item(p::kStaticClass, p::SS_LEFT, 2317, 50, 122, 100, 10, ""),
                Item(p::kStaticClass, p::SS_LEFT, 4444, 7, 142, 130, 10, ""),
                Item(p::kButtonClass, kPush, 677, 150, 30, 50, 14, "BLACK"),
                Item(p::kButtonClass, kPush, 678, 150, 50, 50, 14, "WHITE"),
                Item(p::kButtonClass, kPush, 679, 150, 70, 50, 14, "INVERT"),
                Item(p::kButtonClass, kDefault, p::IDOK, 150, 110, 50, 14, "OK"),
                Item(p::kButtonClass, kPush, p::IDCANCEL, 150, 130, 50, 14, "Cancel")}),
      // The active colour's picker: its By Layer and By Block boxes sit where the picker's
      // procedure looks for them, y 166-179 and x up to 62 or from 118 client pixels.
      Popup("131", 107, 122,
            {Hidden(2313, 0, 0, 92, 98),
             Item(p::kButtonClass, p::BS_AUTOCHECKBOX, 1008, 1, 102, 35, 8, "By Layer"),
             Item(p::kButtonClass, p::BS_AUTOCHECKBOX, 1009, 68, 102, 38, 8, "By Block"),
             Item(p::kStaticClass, p::SS_LEFT, 179, 1, 111, 100, 10, "")}),
      Popup("ColorPicker2DlgBox", 92, 110,
            {Hidden(2313, 0, 0, 92, 98), Item(p::kStaticClass, p::SS_LEFT, 179, 1, 99, 90, 10, "")}),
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

// Gives the other template files access to Template, which is local to this file, so that their
// dialogs share its font. Making a template does not register it: it is found by name only when it
// stands in a table that FindDialogResource walks.
p::DialogTemplate MakeModuleDialogTemplate(const char* name, const char* caption, int cx, int cy,
                                           std::vector<p::DialogItem> items) {
  return Template(name, caption, cx, cy, std::move(items));
}

// Goes through the tables in order and returns the first match, so a name used twice would hide
// the later template. The result points into a table and belongs to that table, not to the caller.
const p::DialogTemplate* FindDialogResource(const char* name) {
  // strcasecmp must not be given a null pointer.
  if (!name) return nullptr;
  // Each group of dialogs keeps its own table; a name is looked up in all of them.
  using Table = const std::vector<p::DialogTemplate>& (*)();
  // The array holds functions, not the tables, so a table is asked for only when the search
  // reaches it, and no start-up order between the files matters. "aboutplugindlgbox" matches in
  // the first table and the other six functions are not called. A new group of dialogs needs an
  // entry here.
  static constexpr Table kTables[] = {Templates,
                                      UnitAndTextDialogTemplates,
                                      PrintAndPlotDialogTemplates,
                                      ViewAndKeyinDialogTemplates,
                                      PlacementAndSearchDialogTemplates,
                                      OptionsAndSettingsDialogTemplates,
                                      LevelAndReferenceDialogTemplates};
  for (Table table : kTables)
    for (const p::DialogTemplate& t : table())
      if (::strcasecmp(t.name.c_str(), name) == 0) return &t;
  return nullptr;
}

}  // namespace krt
