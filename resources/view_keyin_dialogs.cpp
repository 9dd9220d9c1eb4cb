// The templates of the view, grid, locks and precision-input dialogs, and of the key-in, area
// fill, stream digitize and tag text dialogs, in dialog units.
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "resources/module_dialogs.h"
#include "resources/template_items.h"

namespace krt {

namespace {

namespace p = platform;
using namespace template_items;




// The precision-input rows: every check box with its edit beside it. The dialog's procedure
// hides them all and shows the rows the file needs one under the other; static 100 gives the
// width the dialog takes.
p::DialogTemplate Precision() {
  // One row of the dialog: the id of the check box, the id of its edit and the label shown on the
  // box.
  struct Row {
    int check, edit;
    const char* label;
  };
  // The edit ids can't be computed from the check ids. The first fourteen rows differ by 17 (4001
  // and 4018, 4014 and 4031), but 4015 pairs with 4033, 4016 with 4034 and 4017 with 4032. Keep
  // each pair together when changing the table.
  static const Row kRows[] = {{4001, 4018, "X"},         {4002, 4019, "Y"},        {4003, 4020, "Z"},
                              {4004, 4021, "X Origin"},  {4005, 4022, "Y Origin"}, {4006, 4023, "Z Origin"},
                              {4007, 4024, "Delta X"},   {4008, 4025, "Delta Y"},  {4009, 4026, "Delta Z"},
                              {4010, 4027, "Distance"},  {4011, 4028, "Angle"},    {4012, 4029, "Primary"},
                              {4013, 4030, "Secondary"}, {4014, 4031, "Rotation"}, {4015, 4033, "Radious"},
                              {4016, 4034, "Start"},     {4017, 4032, "Sweep"}};
  std::vector<p::DialogItem> items;
  // Made without Control, so it lacks WS_VISIBLE. Its width of 130 equals the dialog width passed
  // below, and the two must change together.
  items.push_back(p::MakeDialogItem(p::kStaticClass, p::SS_LEFT, 100, 0, 0, 130, 4));
  int y = 4;
  for (const Row& row : kRows) {
    // The box is 10 high and the edit 12, so one unit down centres the box on its edit.
    items.push_back(Check(row.check, 4, y + 1, 48, row.label));
    items.push_back(Edit(row.edit, 54, y, 72));
    // An edit of 12 plus a gap of 4.
    y += 16;
  }
  // The height follows from the table: 17 rows take y from 4 to 4 + 17 * 16 = 276, so the dialog
  // is 280 high. Adding a row makes it grow by 16.
  return Dialog("PrecDlgBox", "Precision Input", 130, y + 4, std::move(items));
}

}  // namespace

// Ids repeat between these templates with different meanings: 1000 is the Apply button of the view
// attributes but the colour button of the area fill. Grid Lock, however, is 1012 in both the grid
// and the locks dialog.
const std::vector<p::DialogTemplate>& ViewAndKeyinDialogTemplates() {
  // None of these buttons is given kDefault. In a Win32 dialog without a default button, Enter
  // pressed in an edit reports IDOK and Escape reports IDCANCEL, even if no item has that id; the
  // key-in dialog, a lone edit, has no buttons at all. The colour button is BS_OWNERDRAW, so its
  // face is painted by the dialog's owner code and its text is not drawn by the system.
  static const std::vector<p::DialogTemplate> templates = {
      Dialog("ViewAttributesDlgBox", "View Attributes", 150, 100,
             {Check(1002, 8, 6, 64, "AreaFill"), Check(1003, 78, 6, 64, "Weight"),
              Check(1004, 8, 20, 64, "Grid"), Check(1005, 78, 20, 64, "Patterning"),
              Check(1006, 8, 34, 64, "Level Symbology"), Check(1007, 78, 34, 64, "TextNode"),
              Check(1008, 8, 48, 64, "Construction"), Check(1009, 78, 48, 64, "Enter Data"),
              Check(1010, 8, 62, 64, "TagText"), Check(1011, 78, 62, 64, "Line Styles"),
              Button(1000, 18, 80, 50, "Apply"), Button(1001, 82, 80, 50, "Close")}),
      Dialog("SavedViewDlgBox", "Saved Views", 200, 140,
             {Text(203, 6, 4, 188, "No Saved Views attached"),
              Control(p::kListBoxClass, kList, 205, 6, 16, 188, 98),
              Button(210, 40, 120, 50, "ATTACH"), Button(212, 110, 120, 50, "Cancel")}),
      Dialog("ViewRotDlgBox", "View Rotation", 160, 110,
             {Text(kLabel, 8, 8, 40, "x-axis"), Edit(101, 52, 6, 60),
              Text(kLabel, 8, 24, 40, "y-axis"), Edit(102, 52, 22, 60),
              Text(kLabel, 8, 40, 40, "z-axis"), Edit(103, 52, 38, 60),
              Text(kLabel, 8, 58, 40, "View"), Combo(10586, 52, 56, 60),
              Button(104, 20, 88, 50, "Apply"), Button(p::IDCANCEL, 90, 88, 50, "Cancel")}),
      Dialog("GridDlgBox", "Grid", 170, 96,
             {Text(kLabel, 8, 8, 60, "Units / Grid"), Edit(1010, 72, 6, 90),
              Text(kLabel, 8, 24, 60, "Grid Per Ref"), Edit(1009, 72, 22, 40),
              Check(1011, 8, 42, 70, "Display Grid"), Check(1012, 90, 42, 70, "Grid Lock"),
              Button(10234, 30, 72, 50, "Apply"), Button(p::IDCANCEL, 90, 72, 50, "Cancel")}),
      Dialog("LocksDlgBox", "Locks", 170, 110,
             {Check(1012, 8, 6, 70, "Grid Lock"), Check(1103, 90, 6, 70, "Axis Lock"),
              Text(kLabel, 8, 24, 60, "Start Angle"), Edit(1107, 72, 22, 60),
              Text(kLabel, 8, 40, 60, "Increment"), Edit(1106, 72, 38, 60),
              Text(kLabel, 8, 58, 60, "Snap"), Combo(101, 72, 56, 90),
              Button(p::IDCANCEL, 60, 88, 50, "Cancel")}),
      Precision(),
      Dialog("KeyinDlgBox", "Keyin", 111, 26, {Edit(1094, 6, 6, 99)}),
      Dialog("AreaFillDlgBox", "AreaFill", 150, 84,
             {Text(kLabel, 8, 8, 50, "Area"), Combo(1023, 62, 6, 80),
              Text(kLabel, 8, 26, 50, "Fill Type"), Combo(1022, 62, 24, 80),
              Text(kLabel, 8, 46, 50, "Fill Color"),
              Control(p::kButtonClass, p::WS_TABSTOP | p::BS_OWNERDRAW, 1000, 62, 42, 40, 16, "Fill Color"),
              Button(p::IDOK, 48, 64, 50, "OK")}),
      Dialog("StreamDigitizeDlgBox", "Stream Digitize", 160, 100,
             {Text(kLabel, 8, 8, 50, "Delta"), Edit(1102, 62, 6, 90),
              Text(kLabel, 8, 24, 50, "Tolerance"), Edit(1099, 62, 22, 90),
              Text(kLabel, 8, 40, 50, "Angle"), Edit(1100, 62, 38, 90),
              Text(kLabel, 8, 56, 50, "Area"), Edit(1101, 62, 54, 90),
              Button(p::IDOK, 20, 78, 50, "OK"), Button(p::IDCANCEL, 90, 78, 50, "Cancel")}),
      Dialog("TagTextDlgBox", "Tag Text", 200, 130,
             {Text(10002, 6, 4, 188, "Num TagText"), Control(p::kListBoxClass, kList, 10001, 6, 16, 188, 88),
              Button(p::IDOK, 75, 110, 50, "OK")}),
  };
  return templates;
}

}  // namespace krt
