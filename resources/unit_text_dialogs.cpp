// The templates of the unit, readout, text edit and import font dialogs, and the open dialogs'
// area beside the file list, in dialog units.
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "resources/module_dialogs.h"
#include "resources/template_items.h"

namespace krt {

namespace {

namespace p = platform;
using namespace template_items;




// The readout dialogs share their combo ids: 101 and 102 in the upper group, 104-106 below.
p::DialogTemplate Readout(const char* name, const char* caption, const char* upper, const char* lower,
                          const char* format, const char* accuracy, bool drawing) {
  // The upper group and combo 104 are the same in both variants; only what follows 104 differs.
  // The last size given to a combo is the height with its list open, so 101, at 14 with a height
  // of 80, reaches down to 94 only while it is dropped and does not collide with the rows below.
  std::vector<p::DialogItem> items = {
      Group(6, 4, 188, 44, upper),
      Text(kLabel, 12, 16, 50, format),
      Control(p::kComboBoxClass, kCombo, 101, 66, 14, 120, 80),
      Text(kLabel, 12, 32, 50, accuracy),
      Control(p::kComboBoxClass, kCombo, 102, 66, 30, 120, 100),
      Group(6, 52, 188, drawing ? 60 : 62, lower),
      Text(kLabel, 12, 64, 50, format),
      Control(p::kComboBoxClass, kCombo, 104, 66, 62, 120, 80),
  };
  // Accuracy keeps id 106 in both variants, though it sits at 78 here and at 94 in the other
  // branch, where the Mode row comes first. Combo 105 exists only without drawing and box 1108
  // only with it, so code serving both dialogs must not count on either.
  if (drawing) {
    items.push_back(Text(kLabel, 12, 80, 50, accuracy));
    items.push_back(Control(p::kComboBoxClass, kCombo, 106, 66, 78, 120, 100));
    items.push_back(Control(p::kButtonClass, kCheck, 1108, 66, 96, 80, 10, "Clockwise"));
  } else {
    items.push_back(Text(kLabel, 12, 80, 50, "Mode"));
    items.push_back(Control(p::kComboBoxClass, kCombo, 105, 66, 78, 120, 80));
    items.push_back(Text(kLabel, 12, 96, 50, accuracy));
    items.push_back(Control(p::kComboBoxClass, kCombo, 106, 66, 94, 120, 100));
  }
  // Every choice is stored as it is made: there is nothing to cancel (Escape closes as OK does).
  items.push_back(Control(p::kButtonClass, kDefault, p::IDOK, 75, 120, 50, 14, "OK"));
  // OK ends at 120 + 14 = 134, leaving 6 units below it, and 75 + 50 + 75 = 200 centres it.
  return Dialog(name, caption, 200, 140, std::move(items));
}

}  // namespace

// An id has meaning only within its own template: 102 is a combo in the readout dialogs but an
// edit in the font dialog. Look items up through the dialog they belong to.
const std::vector<p::DialogTemplate>& UnitAndTextDialogTemplates() {
  // Texts that carry their own id, such as 1004, 1006 and 1007 in the first dialog, can be
  // addressed at run time, while those with kLabel are fixed captions. In the text editor
  // ES_WANTRETURN makes Enter start a new line, and leaving out ES_AUTOHSCROLL makes long lines
  // wrap. Statics 1044 and 12345 go through Control because Text fixes the height at 9, too low
  // for several lines or a picture.
  static const std::vector<p::DialogTemplate> templates = {
      Dialog("WorkDlgBox", "Working Units", 220, 160,
             {Group(6, 4, 208, 40, "Unit Names"),
              Text(kLabel, 12, 16, 60, "Master Units"),
              Control(p::kEditClass, kEdit, 1001, 76, 14, 40, 12),
              Text(kLabel, 12, 30, 60, "Sub Units"),
              Control(p::kEditClass, kEdit, 1002, 76, 28, 40, 12),
              Group(6, 48, 208, 40, "Resolution"),
              Control(p::kEditClass, kEdit, 1003, 12, 58, 60, 12),
              Text(1004, 78, 60, 130, "?PER?"),
              Control(p::kEditClass, kEdit, 1005, 12, 72, 60, 12),
              Text(1006, 78, 74, 130, "Pos Units Per ?"),
              Group(6, 92, 208, 22, "Working Area"),
              Text(1007, 12, 102, 196, "?????? Square"),
              Group(6, 118, 208, 20, "Global Origin"),
              Control(p::kEditClass, kEdit, 1009, 12, 125, 62, 12),
              Control(p::kEditClass, kEdit, 1010, 78, 125, 62, 12),
              Control(p::kEditClass, kEdit, 1011, 144, 125, 62, 12),
              Control(p::kButtonClass, kDefault, p::IDOK, 52, 142, 50, 14, "OK"),
              Control(p::kButtonClass, kPush, p::IDCANCEL, 118, 142, 50, 14, "Cancel")}),
      Readout("CoorReadoutDlgBox", "Coordinate Readout", "Coordinates", "Angles", "Format", "Accuracy", false),
      Readout("DrawingUnitsDlgBox", "Drawing Units", "Length", "Angle", "Type", "Precision", true),
      Dialog("TextEditDlgBox", "Edit Text", 240, 120,
             {Control(p::kEditClass, p::WS_TABSTOP | p::WS_BORDER | p::WS_VSCROLL | p::ES_MULTILINE | p::ES_WANTRETURN,
                      101, 6, 6, 228, 88),
              Control(p::kButtonClass, kPush, 10234, 62, 100, 50, 14, "OK"),
              Control(p::kButtonClass, kPush, p::IDCANCEL, 128, 100, 50, 14, "Cancel")}),
      Dialog("ImportFontDlgBox", "Import Font", 260, 170,
             {Text(kLabel, 6, 4, 100, "Installed Fonts"),
              Control(p::kListBoxClass, p::WS_TABSTOP | p::WS_VSCROLL | p::WS_BORDER | p::LBS_NOTIFY, 104, 6, 14, 90, 100),
              Control(p::kButtonClass, kCheck, 106, 6, 118, 90, 10, "Filled Font"),
              Control(p::kButtonClass, kCheck, 107, 6, 130, 90, 10, "Symbol Font"),
              Text(kLabel, 104, 4, 150, "Name of the Cell Library"),
              Control(p::kEditClass, kEdit, 102, 104, 14, 150, 12),
              Control(p::kButtonClass, kPush, 217, 204, 30, 50, 14, "FileAssist"),
              Text(kLabel, 104, 48, 150, "Font number to associate with this"),
              Control(p::kEditClass, kEdit, 103, 104, 58, 40, 12),
              Control(p::kButtonClass, kPush, 105, 104, 78, 50, 14, "Convert"),
              Control(p::kButtonClass, kPush, p::IDCANCEL, 204, 78, 50, 14, "QUIT"),
              Control(p::kStaticClass, p::SS_LEFT, 1044, 104, 98, 150, 28, ""),
              Text(kLabel, 104, 130, 150, "Restart Program after Converting Fonts")}),
      // The kind and size of the file under the cursor at the top, the preview picture below it.
      Dialog("OPENEXTRAINFO", "", 130, 150,
             {Text(88, 4, 20, 120, ""),
              Control(p::kStaticClass, p::SS_LEFT, 12345, 4, 34, 120, 90, "")}),
  };
  // The list is built once, on the first call, and later calls return the same object.
  return templates;
}

}  // namespace krt
