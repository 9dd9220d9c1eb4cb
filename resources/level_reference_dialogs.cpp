// The templates of the level, layer, element-type, reference and raster dialogs, in dialog units.
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "resources/module_dialogs.h"
#include "resources/template_items.h"

namespace krt {

namespace {

namespace p = platform;
using namespace template_items;


// The level grid's placeholder: never shown, so that clicks on the grid reach the dialog.
p::DialogItem LevelGrid(int x, int y) { return p::MakeDialogItem(p::kStaticClass, p::SS_LEFT, 2312, x, y, 136, 120); }


// The element types' boxes in three columns of seven.
std::vector<p::DialogItem> ElementTypeItems() {
  // Pairs a control id with its caption. The position is not stored: it follows from the entry's
  // place in the table, so moving an entry moves its box on screen.
  struct Box {
    // The ids have gaps, so each is spelt out instead of being counted up from the loop index.
    // They must stay distinct from each other and from 1000 and 1001, which the two buttons below
    // use in the same dialog.
    int id;
    // Points at a string literal, which lives as long as the program, so nothing has to own or
    // free it.
    const char* label;
  };
  // The 21 entries fill the columns downwards: Cell to Complexstring, then ComplexShape to Solid,
  // then PointString to Raster. A 22nd entry would open a fourth column at x = 8 + 3 * 72 = 224,
  // outside the dialog's width of 222, so another type needs a new layout as well as a new row
  // here.
  static const Box boxes[] = {
      {102, "Cell"},       {103, "Line"},          {104, "Linestring"},   {106, "Shape"},    {107, "Textnode"},
      {111, "Curve"},      {112, "Complexstring"}, {114, "ComplexShape"}, {115, "Ellipse"},  {116, "Arc"},
      {117, "Text"},       {118, "Surface"},       {119, "Solid"},        {122, "PointString"}, {123, "Cone"},
      {127, "Bspline"},    {133, "Dimension"},     {135, "Shared Cell"},  {136, "MultiLine"}, {137, "Tag Text"},
      {187, "Raster"},
  };
  // Collects the 21 boxes first and the two buttons after them, 23 items in all.
  std::vector<p::DialogItem> items;
  // The range loop gives no index, so the cell number is counted by hand. It goes up only after
  // the box is placed, which puts the first box in cell 0.
  int i = 0;
  for (const Box& b : boxes) {
    // The quotient by 7 picks the column and the remainder the row. ComplexShape has i = 7, so it
    // lands in column 1, row 0, at x = 80, y = 8. Raster has i = 20, so it lands in column 2, row
    // 6, at x = 152, y = 86. The pitch of 72 by 13 leaves 4 units between boxes 68 wide and 3
    // between boxes 10 high.
    items.push_back(Control(p::kButtonClass, kCheck, b.id, 8 + (i / 7) * 72, 8 + (i % 7) * 13, 68, 10, b.label));
    ++i;
  }
  // The last row of boxes ends at 86 + 10 = 96, so the buttons at 102 clear it by 6 units. An
  // eighth row would start at y = 99 and run into them.
  items.push_back(Control(p::kButtonClass, kDefault, 1000, 50, 102, 50, 14, "Apply"));
  // The pair spans x = 50 to 172, which centres it in the dialog's width of 222. Changing the
  // width of either button or of the dialog means moving both.
  items.push_back(Control(p::kButtonClass, kPush, 1001, 122, 102, 50, 14, "Close"));
  return items;
}

}  // namespace

// Builds the ten templates on the first call and hands out the same list on each later one. The
// initialisation of a local static runs once even when several threads arrive together, so callers
// need no lock for it.
const std::vector<p::DialogTemplate>& LevelAndReferenceDialogTemplates() {
  // Control ids are unique within a dialog, not across the list, so a handler must know which
  // dialog an id came from. Id 211 is the Apply button in ReferenceDlgBox but the Define Placement
  // box in RasterDisplayDlgBox, and 1000 is Apply for the element types but Delete in the layer
  // manager. Captions that share p::kUnaddressedItem cannot be told apart by id, so a caption that
  // code has to change needs an id of its own. Each dialog has exactly one kDefault button; keep
  // that when adding buttons.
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
      Dialog("ReferenceDlgBox", "Reference Files", 306, 336,
             {Control(p::kButtonClass, kCheck, 201, 8, 6, 100, 10, "Reference Files On"),
              p::MakeDialogItem(p::kButtonClass, kCheck, 202, 120, 6, 130, 10, "Display Reference Files First"),
              Control(p::kStaticClass, p::SS_LEFT, 203, 8, 20, 140, 9, "xx Reference Files"),
              Control(p::kStaticClass, p::SS_LEFT, 204, 152, 20, 100, 9, "Logical"),
              Control(p::kListBoxClass, kList, 205, 8, 31, 290, 60),
              Control(p::kStaticClass, p::SS_LEFT, 1298, 8, 94, 290, 9, ""),
              Control(p::kStaticClass, p::SS_LEFT, 208, 8, 105, 290, 9, ""),
              Control(p::kButtonClass, kCheck, 206, 8, 118, 60, 10, "Display"),
              Control(p::kButtonClass, kCheck, 1033, 72, 118, 60, 10, "Locate"),
              LevelGrid(8, 132),
              Control(p::kButtonClass, kPush, 209, 152, 132, 64, 14, "ALL_ON"),
              Control(p::kButtonClass, kPush, 210, 152, 150, 64, 14, "ALL_OFF"),
              Control(p::kButtonClass, kPush, 211, 152, 168, 64, 14, "Apply"),
              Control(p::kButtonClass, kPush, 218, 222, 132, 76, 14, "Detach"),
              Control(p::kButtonClass, kPush, 212, 222, 150, 76, 14, "DetachSession"),
              Control(p::kStaticClass, p::SS_LEFT, p::kUnaddressedItem, 8, 262, 50, 9, "File Name"),
              Control(p::kEditClass, kEdit, 213, 60, 260, 186, 12),
              Control(p::kButtonClass, kPush, 217, 250, 259, 48, 14, "FileAssist"),
              Control(p::kStaticClass, p::SS_LEFT, p::kUnaddressedItem, 8, 278, 50, 9, "Logical"),
              Control(p::kEditClass, kEdit, 214, 60, 276, 100, 12),
              Control(p::kStaticClass, p::SS_LEFT, p::kUnaddressedItem, 8, 294, 50, 9, "Description"),
              Control(p::kEditClass, kEdit, 216, 60, 292, 238, 12),
              Control(p::kButtonClass, kPush, 3004, 8, 314, 50, 14, "Attach"),
              Control(p::kButtonClass, kPush, 219, 62, 314, 84, 14, "AttachSessionOnly"),
              Control(p::kButtonClass, kCheck, 1010, 152, 316, 40, 10, "URL"),
              Control(p::kButtonClass, kDefault, 10234, 248, 314, 50, 14, "Exit")}),
      // The two grids are drawn by the dialog into their hosts.
      Dialog("ReferenceFileManagerDlgBox", "ReferenceFile Manager", 356, 300,
             {Control(p::kButtonClass, kCheck, 201, 8, 6, 100, 10, "Reference Files On"),
              p::MakeDialogItem(p::kButtonClass, kCheck, 202, 120, 6, 130, 10, "Display Reference Files First"),
              Control(p::kStaticClass, p::SS_LEFT, 203, 8, 20, 200, 9, "xx Reference Files"),
              Control(p::kStaticClass, p::WS_BORDER, 1031, 8, 31, 340, 90),
              Control(p::kStaticClass, p::WS_BORDER, 101, 8, 126, 180, 110),
              Control(p::kButtonClass, kPush, 209, 196, 126, 64, 14, "ALL_ON"),
              Control(p::kButtonClass, kPush, 210, 196, 144, 64, 14, "ALL_OFF"),
              Control(p::kButtonClass, kPush, 218, 272, 126, 76, 14, "Detach"),
              Control(p::kButtonClass, kPush, 212, 272, 144, 76, 14, "DetachSession"),
              Control(p::kStaticClass, p::SS_LEFT, p::kUnaddressedItem, 8, 244, 50, 9, "File Name"),
              Control(p::kEditClass, kEdit, 213, 60, 242, 236, 12),
              Control(p::kButtonClass, kPush, 217, 300, 241, 48, 14, "FileAssist"),
              Control(p::kStaticClass, p::SS_LEFT, p::kUnaddressedItem, 8, 260, 50, 9, "Logical"),
              Control(p::kEditClass, kEdit, 214, 60, 258, 100, 12),
              Control(p::kStaticClass, p::SS_LEFT, p::kUnaddressedItem, 166, 260, 50, 9, "Description"),
              Control(p::kEditClass, kEdit, 216, 216, 258, 132, 12),
              Control(p::kButtonClass, kPush, 3004, 8, 278, 50, 14, "Attach"),
              Control(p::kButtonClass, kPush, 219, 62, 278, 84, 14, "AttachSessionOnly"),
              Control(p::kButtonClass, kCheck, 1010, 152, 280, 40, 10, "URL"),
              Control(p::kButtonClass, kDefault, p::IDOK, 298, 278, 50, 14, "OK")}),
      Dialog("LayerManagerDlgBox", "Layer Manager", 340, 200,
             {Control(p::kStaticClass, p::WS_BORDER, 1031, 7, 7, 326, 164),
              Control(p::kButtonClass, kDefault, p::IDOK, 7, 179, 50, 14, "OK"),
              Control(p::kButtonClass, kPush, p::IDCANCEL, 63, 179, 50, 14, "Cancel"),
              Control(p::kButtonClass, kPush, 1032, 227, 179, 50, 14, "Add"),
              Control(p::kButtonClass, kPush, 1000, 283, 179, 50, 14, "Delete")}),
      Dialog("RasterDisplayDlgBox", "Raster Files", 300, 236,
             {Control(p::kButtonClass, kCheck, 201, 8, 6, 90, 10, "Raster Files On"),
              Control(p::kButtonClass, kCheck, 202, 104, 6, 120, 10, "Display Raster Files First"),
              Control(p::kStaticClass, p::SS_LEFT, 203, 8, 20, 200, 9, "xx Raster Files"),
              Control(p::kListBoxClass, kList, 205, 8, 31, 284, 66),
              Control(p::kButtonClass, kCheck, 1008, 8, 100, 60, 10, "Display"),
              Control(p::kButtonClass, kCheck, 1009, 72, 100, 60, 10, "Invert"),
              Control(p::kStaticClass, p::SS_LEFT, p::kUnaddressedItem, 8, 116, 60, 9, "Description"),
              Control(p::kEditClass, kEdit, 208, 70, 114, 222, 12),
              Control(p::kButtonClass, kCheck, 211, 8, 132, 80, 10, "Define Placement"),
              Control(p::kButtonClass, kCheck, 214, 96, 132, 80, 10, "Allow Shear"),
              Control(p::kStaticClass, p::SS_LEFT, p::kUnaddressedItem, 8, 148, 60, 9, "File Name"),
              Control(p::kEditClass, kEdit, 213, 70, 146, 170, 12),
              Control(p::kButtonClass, kPush, 204, 244, 145, 48, 14, "FileAssist"),
              Control(p::kButtonClass, kPush, 215, 8, 168, 50, 14, "Scale"),
              Control(p::kButtonClass, kPush, 212, 64, 168, 50, 14, "Apply"),
              Control(p::kButtonClass, kPush, 210, 120, 168, 84, 14, "AttachSessionOnly"),
              Control(p::kButtonClass, kPush, 217, 208, 168, 84, 14, "DetachSessionOnly"),
              Control(p::kButtonClass, kPush, 209, 120, 188, 84, 14, "Attach"),
              Control(p::kButtonClass, kPush, 216, 208, 188, 84, 14, "Detach"),
              Control(p::kButtonClass, kDefault, 10234, 64, 212, 50, 14, "OK"),
              Control(p::kButtonClass, kPush, p::IDCANCEL, 8, 212, 50, 14, "Cancel")}),
      Dialog("RasterRotDlgBox", "Raster Options", 170, 110,
             {Control(p::kButtonClass, kCheck, 1101, 8, 8, 90, 10, "Rotate 90"),
              Control(p::kButtonClass, kCheck, 1102, 8, 22, 90, 10, "Mirror Vertical"),
              Control(p::kButtonClass, kCheck, 1103, 8, 36, 90, 10, "Mirror Horizontal"),
              Control(p::kButtonClass, kCheck, 1104, 8, 50, 90, 10, "Rotate By Angle"),
              Control(p::kEditClass, kEdit, 1106, 100, 49, 60, 12),
              Control(p::kButtonClass, kCheck, 1105, 8, 64, 90, 10, "Invert"),
              Control(p::kButtonClass, kDefault, 10234, 20, 86, 50, 14, "Apply"),
              Control(p::kButtonClass, kPush, p::IDCANCEL, 100, 86, 50, 14, "Cancel")}),
      Dialog("ImageSelectDlgBox", "Image Select", 150, 140,
             {Control(p::kStaticClass, p::SS_LEFT, 203, 8, 6, 134, 9, ""),
              Control(p::kListBoxClass, kList, 205, 8, 18, 134, 92),
              Control(p::kButtonClass, kDefault, 210, 16, 118, 50, 14, "ATTACH"),
              Control(p::kButtonClass, kPush, p::IDCANCEL, 84, 118, 50, 14, "Cancel")}),
  };
  // The reference stays good until the statics are destroyed at program exit. The list is const
  // and never grows after it is built, so pointers to single templates stay good as long.
  return templates;
}

}  // namespace krt
