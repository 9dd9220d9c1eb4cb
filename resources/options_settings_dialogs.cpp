// The templates of the user options and the settings dialogs, in dialog units.
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "resources/module_dialogs.h"
#include "resources/template_items.h"

namespace krt {

namespace {

namespace p = platform;
using namespace template_items;


// A placeholder the dialog draws over itself: never shown, so clicks reach the dialog.
p::DialogItem Hidden(int id, int x, int y, int cx, int cy) {
  // MakeDialogItem is called directly, with no WS_VISIBLE bit in the style. What remains is an id
  // and a rectangle for the dialog procedure to use.
  return p::MakeDialogItem(p::kStaticClass, p::SS_LEFT, id, x, y, cx, cy);
}

// The options dialog's pages: each group is laid out from its own corner, and the dialog moves
// every group onto the placeholder of the display area when it opens. The groups start a few
// units apart so that each needs its own move.
constexpr int kAreaX = 104, kAreaY = 6, kAreaW = 220, kAreaH = 150;

// The top left corner of one page's group box, in the dialog's own units.
struct GroupPlace {
  int x, y;
};
// Page n is shifted 3 units right and 3 down for each step: page 0 starts at (104, 6), exactly on
// the placeholder, and page 10 at (134, 36).
GroupPlace PlaceOf(int n) { return {kAreaX + 3 * n, kAreaY + 3 * n}; }

// Appends the box that frames page n. Its size is that of the display area for each page, so once
// moved it covers the placeholder exactly. The page's items are appended after it with At and the
// same n.
void Group(std::vector<p::DialogItem>& items, int n, int id, const char* text) {
  const GroupPlace g = PlaceOf(n);
  items.push_back(Control(p::kButtonClass, p::BS_GROUPBOX, id, g.x, g.y, kAreaW, kAreaH, text));
}
// An item of group n at its place inside the group.
p::DialogItem At(int n, p::DialogItem item) {
  // Turns a place inside the group into a place in the dialog. Edit 2002 on page 1 is given as
  // (44, 90); the corner of that page is (107, 9), so it ends up at (151, 99). A wrong n would
  // leave the item off by 3 units for each page of difference from its group box.
  const GroupPlace g = PlaceOf(n);
  item.x += g.x;
  item.y += g.y;
  return item;
}

// Eleven pages share one area to the right of list 376, so in the template they lie over each
// other. Each page is a Group call followed by At calls with the same number; the buttons below
// belong to no page. The captions on the pages have ids of their own, unlike those in Settings,
// which share kLabel and cannot be told apart by id.
p::DialogTemplate Options() {
  std::vector<p::DialogItem> items = {
      Control(p::kListBoxClass, kList, 376, 6, 6, 92, 150),
      Hidden(31111, kAreaX, kAreaY, kAreaW, kAreaH),
  };
  // Page 0 has no shift, so its items already stand where the display area needs them.
  Group(items, 0, 2070, "Appearance");
  items.push_back(At(0, Check(2071, 10, 16, 150, "Use 3d Dialogs")));
  items.push_back(At(0, Check(2072, 10, 30, 150, "ScrollBars")));

  Group(items, 1, 2000, "Environment Variables");
  // The horizontal scroll bar is for lines wider than the 200 units of the box.
  items.push_back(At(1, Control(p::kListBoxClass, kList | p::WS_HSCROLL, 2001, 10, 14, 200, 70)));
  items.push_back(At(1, Text(2006, 10, 92, 30, "Name")));
  items.push_back(At(1, Edit(2002, 44, 90, 166)));
  items.push_back(At(1, Text(2007, 10, 108, 30, "Value")));
  items.push_back(At(1, Edit(2003, 44, 106, 166)));
  items.push_back(At(1, Button(2004, 44, 126, 50, "ADD")));
  items.push_back(At(1, Button(2005, 100, 126, 50, "DELETE")));

  Group(items, 2, 2030, "Performance");
  items.push_back(At(2, Check(2031, 10, 16, 200, "Conserve Memory")));
  items.push_back(At(2, Check(2032, 10, 30, 200, "Enable Backing Store")));
  // Set in by 12 units under the check box above it and made 12 narrower, so that its right edge
  // stays at 210 like the others (22 + 188).
  items.push_back(At(2, Check(2033, 22, 44, 188, "Show Update Progress")));
  items.push_back(At(2, Check(2034, 10, 58, 200, "Use Flyby Hints")));
  items.push_back(At(2, Check(2035, 10, 72, 200, "Show Coordinate Readout")));

  Group(items, 3, 2040, "Raster Files");
  items.push_back(At(3, Check(2041, 10, 16, 200, "Invert Raster Color")));
  items.push_back(At(3, Check(2042, 10, 30, 200, "White Background")));
  items.push_back(At(3, Check(2043, 10, 44, 200, "Define RasterFile Path")));
  items.push_back(At(3, Check(2044, 10, 58, 200, "Ignore HardCoded Path")));
  items.push_back(At(3, Edit(2045, 10, 74, 200)));

  Group(items, 4, 2060, "Redline");
  // The long caption gets 205 units instead of 200; it ends at 215, still inside the group's width
  // of 220.
  items.push_back(At(4, Check(2061, 10, 14, 205, "Redline Files Same Directory As Design Files")));
  items.push_back(At(4, Text(2063, 10, 30, 48, "Redline Path")));
  items.push_back(At(4, Edit(2062, 60, 28, 150)));
  items.push_back(At(4, Check(2064, 10, 46, 200, "Redline Level User Definable")));
  items.push_back(At(4, Text(345, 10, 62, 48, "Redline Level")));
  items.push_back(At(4, Edit(2065, 60, 60, 30)));
  items.push_back(At(4, Check(2066, 10, 78, 200, "Use Redline File Active Parameters")));
  items.push_back(At(4, Check(2067, 10, 92, 200, "Use Redline View")));
  items.push_back(At(4, Check(2068, 10, 106, 200, "Ask Before Creating")));

  Group(items, 5, 2050, "Reference Files");
  // Tab follows the order of the items in the template, so this edit is reached before check box
  // 2052, although it stands below it.
  items.push_back(At(5, Edit(2051, 10, 30, 200)));
  items.push_back(At(5, Check(2052, 10, 16, 200, "Define Reference File Path")));

  Group(items, 6, 2010, "Seed File");
  items.push_back(At(6, Check(2011, 10, 16, 200, "Define Seed File Path")));
  items.push_back(At(6, Edit(2012, 10, 30, 200)));

  Group(items, 7, 349, "Weight Pixels");
  // The sample box: the dialog draws its picture when it paints.
  items.push_back(At(7, Control(p::kButtonClass, p::WS_DISABLED | p::BS_OWNERDRAW, 350, 10, 14, 120, 100)));
  // Ends at 210, the right margin most items of the other pages keep, and starts 10 units beyond
  // the sample box, which ends at 130.
  items.push_back(At(7, Control(p::kListBoxClass, kList, 351, 140, 14, 70, 100)));
  items.push_back(At(7, Edit(352, 44, 122, 40)));
  items.push_back(At(7, Text(353, 10, 124, 30, "Pixels")));

  Group(items, 8, 346, "Undo");
  items.push_back(At(8, Edit(347, 94, 16, 40)));
  items.push_back(At(8, Text(348, 10, 18, 80, "Number of Commands")));

  Group(items, 9, 2020, "View");
  items.push_back(At(9, Check(2021, 10, 14, 200, "Open First Open View")));
  items.push_back(At(9, Edit(2022, 94, 28, 116)));
  items.push_back(At(9, Text(2023, 10, 30, 82, "Always Open as View")));
  items.push_back(At(9, Check(2024, 10, 46, 200, "Vuvevar comes up Full Screen")));
  items.push_back(At(9, Edit(2025, 94, 60, 116)));
  items.push_back(At(9, Text(2026, 10, 62, 82, "Initial Directory")));
  items.push_back(At(9, Check(2027, 10, 78, 200, "DesignFile Windows Fill Screen")));

  // The last page starts at x 134 and reaches 354, past the dialog's width of 330. From page 3 on
  // a page does not fit until it has been moved onto the placeholder.
  Group(items, 10, 160, "Printer Options");
  items.push_back(At(10, Check(161, 10, 16, 200, "Default to Metric Units")));
  items.push_back(At(10, Check(162, 10, 30, 200, "Default to Monochrome Printing")));

  // This row does not go through At: it starts at y 166, below the display area's end at 156, and
  // stays in place whichever page is shown.
  items.push_back(Button(368, 6, 166, 70, "HighLight Color"));
  items.push_back(p::MakeDialogItem(p::kButtonClass, kPush, 367, 84, 166, 40, 14, "Button"));
  // OK has the id 10234, not IDOK, so the dialog procedure has to accept the settings on that id;
  // Cancel keeps the usual IDCANCEL.
  items.push_back(Button(10234, 214, 166, 50, "OK"));
  items.push_back(Button(p::IDCANCEL, 272, 166, 50, "Cancel"));
  return MakeModuleDialogTemplate("OptionsDlgBox", "User Options", 330, 188, std::move(items));
}

// A single flat page whose places are relative to the dialog itself. The hidden items 2313, 2312
// and 12983 only reserve room for what the dialog draws. Plain captions share kLabel; 676, 2317
// and 22223 have their own ids and so can be addressed one by one. The lower rows are 16 units
// apart with each caption 2 units below the top of its edit. A combo box's height of 100 takes in
// its open list, which is why it exceeds the row.
p::DialogTemplate Settings() {
  std::vector<p::DialogItem> items = {
      Text(kLabel, 6, 8, 24, "Color"),
      Edit(313, 32, 6, 30),
      Text(676, 68, 8, 66, "Color #"),
      Hidden(2313, 6, 22, 128, 96),
      Text(2317, 48, 124, 190, ""),
      Text(kLabel, 146, 8, 24, "Level"),
      Edit(314, 172, 6, 30),
      Hidden(2312, 146, 22, 96, 96),
      Text(kLabel, 250, 8, 54, "Justification"),
      Hidden(12983, 250, 22, 54, 54),

      Text(kLabel, 6, 146, 30, "Style"),
      Control(p::kComboBoxClass, kCombo, 315, 38, 144, 40, 100),
      Text(kLabel, 86, 146, 30, "Weight"),
      Control(p::kComboBoxClass, kCombo, 316, 118, 144, 40, 100),
      Text(kLabel, 166, 146, 30, "Angle"),
      Edit(312, 198, 144, 50),
      Text(kLabel, 6, 162, 30, "X Scale"),
      Edit(323, 38, 160, 50),
      Text(kLabel, 96, 162, 30, "Y Scale"),
      Edit(324, 128, 160, 50),
      Check(325, 186, 161, 40, "X=Y"),

      Text(kLabel, 6, 178, 30, "Height"),
      Edit(319, 38, 176, 60),
      Text(kLabel, 106, 178, 30, "Width"),
      Edit(318, 138, 176, 60),
      Check(321, 206, 177, 70, "WIDTH=HEIGHT"),
      Text(kLabel, 6, 194, 30, "Spacing"),
      Edit(320, 38, 192, 60),
      Text(kLabel, 106, 194, 30, "Font"),
      Edit(317, 138, 192, 30),
      Check(322, 206, 193, 70, "1/3 Height"),
      Text(22223, 6, 210, 150, "Invalid Text Size"),

      Button(3231, 196, 208, 50, "OK"),
      Button(p::IDCANCEL, 252, 208, 50, "Cancel"),
  };
  // The last button ends at 302, so a width of 308 leaves the same margin of 6 units as on the
  // left.
  return MakeModuleDialogTemplate("SettingDlgBox", "Settings", 308, 228, std::move(items));
}

}  // namespace

// Both templates are built once, on the first call, and live until the program ends.
// FindDialogResource returns pointers into this vector, so it has to stay unchanged after that.
const std::vector<p::DialogTemplate>& OptionsAndSettingsDialogTemplates() {
  static const std::vector<p::DialogTemplate> templates = {Options(), Settings()};
  return templates;
}

}  // namespace krt
