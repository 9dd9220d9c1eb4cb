// The templates of the print-size, plot and TIFF export dialogs, in dialog units.
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "resources/module_dialogs.h"
#include "resources/template_items.h"

namespace krt {

namespace {

namespace p = platform;
using namespace template_items;


// Only the procedure sets it: it tells whether a fence was active.
p::DialogItem FenceRadio(int x, int y) {
  // BS_RADIOBUTTON, unlike BS_AUTORADIOBUTTON, leaves its mark unchanged when clicked, and without
  // WS_TABSTOP the Tab key passes over it.
  return Control(p::kButtonClass, p::BS_RADIOBUTTON, 299, x, y, 80, 10, "Fence Present");
}

// The size block both dialogs share: the unit caption, width, height and scale, and the unit box.
void SizeBlock(std::vector<p::DialogItem>& items, int y, bool scale_unit) {
  // The frame ends at y + 62 and the last edit at y + 58. With y = 28 the frame covers 28 to 90,
  // which is why the caller puts its next row at 94.
  items.push_back(Group(6, y, 228, 62, ""));
  items.push_back(Text(200, 12, y + 6, 120, "Print Size Inches"));
  items.push_back(Text(kLabel, 12, y + 20, 30, "Width"));
  items.push_back(Edit(901, 44, y + 18, 60));
  items.push_back(Text(kLabel, 12, y + 34, 30, "Height"));
  items.push_back(Edit(902, 44, y + 32, 60));
  items.push_back(Text(kLabel, 12, y + 48, 30, "Scale"));
  items.push_back(Edit(903, 44, y + 46, 60));
  // Item 1037 exists only when scale_unit is set, so code shared by both dialogs must allow for
  // its absence.
  if (scale_unit) items.push_back(Text(1037, 108, y + 48, 120, "scale"));
  items.push_back(Check(298, 140, y + 6, 80, "Centimeters"));
}

// Items keep the order in which they are added, and in a Win32 dialog that is also the tab order.
// This is why the shared block is added between two lists and not at the end.
p::DialogTemplate PrintSize() {
  std::vector<p::DialogItem> items = {
      Text(99, 6, 4, 228, "Printer Name"),
      Text(150, 6, 16, 228, "Portrait Mode"),
  };
  SizeBlock(items, 28, true);
  // The page texts are placed by hand to match SizeBlock at y = 28: 1003 at 48 is level with the
  // Width label (28 + 20) and 1004 at 62 with Height (28 + 34). Move them whenever the block
  // moves. WS_GROUP on 1035 starts a new radio group, so Portrait and Landscape exclude each other
  // while the fence radio, added before them, stays outside.
  for (const p::DialogItem& item : std::vector<p::DialogItem>{
           Text(1003, 108, 48, 60, "xpages"),
           Text(1004, 108, 62, 60, "ypages"),
           Text(1005, 170, 48, 60, "totalpages"),
           FenceRadio(6, 94),
           Control(p::kButtonClass, p::WS_TABSTOP | p::WS_GROUP | p::BS_AUTORADIOBUTTON, 1035, 96, 94, 60, 10,
                   "Portrait"),
           Control(p::kButtonClass, p::WS_TABSTOP | p::BS_AUTORADIOBUTTON, 1036, 160, 94, 60, 10, "Landscape"),
           Check(160, 6, 108, 110, "Print White as Black"),
           Check(152, 120, 108, 110, "Always Print in Black"),
           Check(1006, 6, 120, 110, "Draw Cut Lines"),
           Check(1007, 120, 120, 110, "Number Pages"),
           Text(kLabel, 6, 134, 40, "Label"),
           Edit(904, 46, 132, 188),
           Check(1110, 6, 148, 110, "Set as Default"),
           Text(151, 6, 162, 228, "To get an accurate scaled printout you should first place a fence"),
           Text(kLabel, 6, 172, 228, "Width is always measured in the x direction of your design file"),
           Text(kLabel, 6, 182, 228, "Keyin a size greater than the maximum for a mulitpage printout"),
           Button(1000, 6, 196, 40, "Print"),
           Button(1001, 52, 196, 40, "Preview"),
           Button(1002, 98, 196, 44, "Print Setup"),
           Button(303, 148, 196, 40, "OK", kDefault),
           Button(153, 194, 196, 40, "Cancel"),
       })
    items.push_back(item);
  // The lowest buttons end at 196 + 14 = 210, which leaves a margin of 6 in the height of 216.
  return MakeModuleDialogTemplate("KRTPRINTEX", "Print Size", 240, 216, std::move(items));
}

p::DialogTemplate Plot() {
  // Boxes 160 and 152 further down share one rectangle. They call MakeDialogItem directly because
  // Control would add WS_VISIBLE. Their ids match those in PrintSize, so both dialogs can address
  // the options alike.
  std::vector<p::DialogItem> items = {
      Text(kLabel, 6, 4, 100, "HPGL Plotfile Name"),
      Edit(900, 6, 14, 228),
  };
  SizeBlock(items, 30, false);
  // The colour boxes carry the options through unseen.
  for (const p::DialogItem& item : std::vector<p::DialogItem>{
           FenceRadio(6, 96),
           Text(151, 6, 110, 228, "To get an accurate scaled printout you should first place a fence"),
           Text(kLabel, 6, 122, 228, "Width is always measured in the x direction of your design file"),
           p::MakeDialogItem(p::kButtonClass, p::WS_DISABLED | p::BS_AUTOCHECKBOX, 160, 6, 134, 160, 10,
                             "Print White as Black (Color Printing Only)"),
           p::MakeDialogItem(p::kButtonClass, p::WS_DISABLED | p::BS_AUTOCHECKBOX, 152, 6, 134, 160, 10,
                             "Always Print in Black"),
           Button(10234, 40, 138, 80, "Create HPGL Plotfile", kDefault),
           Button(153, 130, 138, 60, "Cancel"),
       })
    items.push_back(item);
  return MakeModuleDialogTemplate("PlotDlgBox", "HPGL PLOTTING PARAMETERS", 240, 158, std::move(items));
}

// Ids need to be unique only within one dialog: 1000 is an edit here but the Print button in
// PrintSize. Cancel uses IDCANCEL, the id Escape reports in a Win32 dialog, whereas the other two
// templates use 153.
p::DialogTemplate TiffCreate() {
  return MakeModuleDialogTemplate(
      "101", "Tiff Create", 180, 90,
      {Text(kLabel, 6, 6, 80, "Width In pixels"),
       Edit(1000, 90, 4, 60),
       // Shown only while a file is written.
       p::MakeDialogItem(p::kProgressClass, p::WS_BORDER, 1096, 6, 24, 168, 10, "Progress1"),
       Text(1097, 6, 40, 168, ""),
       Button(1095, 30, 64, 50, "Create", kDefault),
       Button(p::IDCANCEL, 100, 64, 50, "Cancel")});
}

}  // namespace

const std::vector<p::DialogTemplate>& PrintAndPlotDialogTemplates() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<p::DialogTemplate> templates = {PrintSize(), Plot(), TiffCreate()};
  return templates;
}

}  // namespace krt
