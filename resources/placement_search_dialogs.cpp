// The templates of the placement settings, search, edit linkage, analyze and dimension settings
// dialogs, in dialog units.
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "resources/module_dialogs.h"
#include "resources/template_items.h"

namespace krt {

namespace {

namespace p = platform;
using namespace template_items;

// The fence dialog checks its buttons itself, one alone in each group.
constexpr uint32_t kRadio = p::WS_TABSTOP | p::BS_RADIOBUTTON;

// Returns the box only; items that belong in it are placed by the caller in the dialog's own
// coordinates, not relative to the box. It has no tab stop.
p::DialogItem Group(int id, int x, int y, int cx, int cy, const char* text) {
  return Control(p::kButtonClass, p::BS_GROUPBOX, id, x, y, cx, cy, text);
}
// The lists of these dialogs open a little longer than the others'.
p::DialogItem Combo(int id, int x, int y, int cx) { return template_items::Combo(id, x, y, cx, 90); }
// A push button that is never the default one. The dialogs that want Enter to press a button build
// that button with kDefault instead.
p::DialogItem Push(int id, int x, int y, int cx, const char* text) {
  return Control(p::kButtonClass, kPush, id, x, y, cx, 14, text);
}
// The size is fixed at 80 by 10, which suits the rows 12 units apart in the fence dialog. Since
// these are not automatic buttons, a click changes no check mark until the dialog procedure sets
// it.
p::DialogItem Radio(int id, int x, int y, const char* text) {
  return Control(p::kButtonClass, kRadio, id, x, y, 80, 10, text);
}
p::DialogItem Frame(int id, int x, int y, int cx, int cy) {
  return Control(p::kStaticClass, p::SS_BLACKFRAME, id, x, y, cx, cy);
}


// The cell and block dialogs: the block dialog's template has no library edit or FileAssist.
p::DialogTemplate CellOrBlock(const char* name, const char* caption, bool cells) {
  // Both dialogs use the same ids for the parts they share, so 102, 12345, 2382 and 10234 mean the
  // same in either. Ids 101, 103 and 2381 exist only when cells is true, and code that addresses
  // them must allow for their absence in the block dialog.
  std::vector<p::DialogItem> items;
  if (cells) {
    items.push_back(Text(kLabel, 6, 6, 60, "Cell Library"));
    items.push_back(Edit(101, 6, 16, 150));
    items.push_back(Push(103, 162, 15, 50, "FileAssist"));
    items.push_back(Text(2381, 6, 32, 206, ""));
  }
  // Everything below hangs on this offset. The cell dialog starts its list at 44, under the
  // library rows, and the block dialog at 6. The buttons then stand at 162 or 124 and the dialog
  // is 182 or 144 high, which leaves 6 units under the buttons in both.
  const int top = cells ? 44 : 6;
  items.push_back(Control(p::kListBoxClass, kList, 102, 6, top, 90, 100));
  items.push_back(Frame(12345, 104, top, 108, 100));
  items.push_back(Text(2382, 6, top + 104, 206, ""));
  items.push_back(Control(p::kButtonClass, kDefault, 10234, 50, top + 118, 50, 14, "OK"));
  items.push_back(Push(p::IDCANCEL, 118, top + 118, 50, "Cancel"));
  return Dialog(name, caption, 218, top + 138, std::move(items));
}

// Two sets of radio buttons, the operation and the fence lock, each numbered from its own base,
// with the buttons that define and run the fence beside and below them.
p::DialogTemplate Fence() {
  std::vector<p::DialogItem> items = {Group(kLabel, 6, 4, 96, 150, "Operation")};
  // The size, the number of captions and the loop's limit must agree: with too few captions the
  // rest of the array would be null pointers.
  static constexpr const char* kOperations[11] = {"None",   "Delete",           "Move",         "Scale",
                                                  "Copy",   "Rotate",           "Change Symbology",
                                                  "Change Level", "Change Color", "Change Weight", "Change Style"};
  // The place in the array decides the id: "None" is 10240, "Delete" 10241 and "Change Style"
  // 10250. A caption put in the middle would renumber those after it, so the order must match what
  // the dialog procedure expects. The last button ends at y 146, inside the box that ends at 154.
  for (int i = 0; i < 11; ++i) items.push_back(Radio(10240 + i, 12, 16 + 12 * i, kOperations[i]));
  items.push_back(Group(kLabel, 108, 4, 96, 76, "Fence Lock"));
  static constexpr const char* kLocks[5] = {"Inside", "Overlap", "Outside", "Clip", "Do Entire File"};
  // Numbered from 20001, so "Inside" is 20001 and "Do Entire File" is 20005.
  for (int i = 0; i < 5; ++i) items.push_back(Radio(20001 + i, 114, 16 + 12 * i, kLocks[i]));
  items.push_back(Push(13251, 108, 86, 96, "Block Fence"));
  items.push_back(Push(13252, 108, 102, 96, "MultiSideFence"));
  items.push_back(Push(13250, 108, 118, 96, "Circle Fence"));
  p::DialogItem move = Push(13266, 108, 134, 96, "Move Fence");
  // The button starts out hidden but keeps its id and its place in the column, 16 units below
  // "Circle Fence", so it can be shown without being created.
  move.style &= ~p::WS_VISIBLE;
  items.push_back(move);
  // The default button carries the id 13249, so Enter starts the operation through that id, not
  // through IDOK.
  items.push_back(Control(p::kButtonClass, kDefault, 13249, 40, 160, 50, 14, "Perform"));
  items.push_back(Push(p::IDCANCEL, 120, 160, 50, "Cancel"));
  return Dialog("FenceDlgBox", "Fence Operations", 210, 180, std::move(items));
}

// No button here is the default, and neither IDOK nor IDCANCEL is among the ids: the OK button is
// 809, so the dialog procedure has to act on that id. Text 22222 starts empty; the link search has
// a line with the same id.
p::DialogTemplate TextSearch() {
  return Dialog("TextSearchDlgBox", "Text Search", 220, 150,
                {Text(kLabel, 6, 6, 60, "Text"),
                 Edit(801, 6, 16, 208),
                 Check(802, 6, 34, 100, "Case Sensitive"),
                 Check(803, 6, 46, 100, "Fit Text To Window"),
                 Check(804, 6, 58, 100, "Wild Cards * and ?"),
                 Check(805, 6, 70, 100, "Search Reference Files"),
                 Text(kLabel, 120, 34, 40, "Zoom"),
                 Combo(402, 150, 32, 64),
                 Push(401, 6, 88, 64, "Search"),
                 Push(807, 78, 88, 64, "Search Again"),
                 Push(808, 150, 88, 64, "Search Previous"),
                 Text(22222, 6, 110, 208, ""),
                 Push(809, 85, 128, 50, "OK")});
}

// Laid out like the text search, but closed by a button with the id IDCANCEL. The small ids from
// 101 up occur in other dialogs as well, which does no harm because an id only has to be unique
// within its own template.
p::DialogTemplate LinkSearch() {
  return Dialog("LinkSearchDlgBox", "Link Search", 220, 170,
                {Text(kLabel, 6, 8, 50, "Link Type"),
                 Combo(101, 60, 6, 80),
                 Check(111, 146, 8, 72, "Hex on LinkType"),
                 Text(kLabel, 6, 26, 50, "LINKTYPE"),
                 Edit(102, 60, 24, 80),
                 Text(kLabel, 6, 42, 50, "MSLINK"),
                 Edit(103, 60, 40, 80),
                 Text(kLabel, 6, 58, 50, "ENTITY"),
                 Edit(104, 60, 56, 80),
                 Check(109, 6, 74, 100, "Search Reference Files"),
                 Text(kLabel, 120, 74, 30, "Zoom"),
                 Combo(108, 150, 72, 64),
                 Push(105, 6, 92, 64, "Search"),
                 Push(106, 78, 92, 64, "SearchAgain"),
                 Push(107, 150, 92, 64, "SearchPrevious"),
                 Text(22222, 6, 114, 208, ""),
                 Push(p::IDCANCEL, 85, 148, 50, "Cancel")});
}

// The Edit Linkage dialog: no default button, so that Enter in the word edit stores the word
// (IDOK) rather than closing the dialog.
p::DialogTemplate Linkage() {
  // With no default button the dialog manager reports Enter as IDOK. The OK button therefore has
  // the id 10234, which lets the procedure tell a click on OK from Enter in the word edit. Giving
  // any of these buttons the default style would make Enter send that button's id and the word
  // would no longer be stored that way.
  return Dialog("LinkDlgBox", "Edit Linkage", 250, 186,
                {Text(35535, 6, 6, 238, ""),
                 Text(kLabel, 6, 20, 80, "Linkages"),
                 Control(p::kListBoxClass, kList, 896, 6, 30, 80, 84),
                 Text(kLabel, 92, 20, 80, "Words"),
                 Control(p::kListBoxClass, kList, 888, 92, 30, 70, 84),
                 Combo(889, 168, 30, 76),
                 Text(kLabel, 168, 48, 76, "Word"),
                 Edit(890, 168, 58, 76),
                 Push(892, 168, 100, 76, "RemoveLink"),
                 Text(19742, 6, 118, 238, ""),
                 Combo(893, 6, 134, 80),
                 Text(kLabel, 92, 136, 36, "MSLINK"),
                 Edit(894, 128, 134, 40),
                 Text(kLabel, 174, 136, 30, "ENTITY"),
                 Edit(895, 204, 134, 40),
                 Push(891, 6, 150, 80, "AddLink"),
                 Push(10234, 64, 168, 50, "OK"),
                 Push(p::IDCANCEL, 136, 168, 50, "Cancel")});
}

// From top to bottom: lines of text that start empty, the element's attributes with eight combo
// boxes beside them, the range, a list, and the buttons for stepping and closing. The repeated
// controls are placed by loops that compute both id and position from the index.
p::DialogTemplate Analyze() {
  std::vector<p::DialogItem> items = {
      Text(107, 6, 4, 120, ""),       Text(996, 6, 16, 120, ""),      Text(997, 130, 16, 120, ""),
      Text(998, 6, 28, 120, ""),      Text(999, 130, 28, 120, ""),
      Text(kLabel, 6, 44, 40, "Level"), Edit(101, 50, 42, 40),
      Text(kLabel, 6, 58, 40, "Color"), Edit(102, 50, 56, 40),
      Text(kLabel, 6, 72, 40, "Weight"), Edit(103, 50, 70, 40),
      Text(kLabel, 6, 86, 40, "Style"), Edit(104, 50, 84, 40),
      Text(kLabel, 6, 100, 40, "Graphic Gr"), Edit(105, 50, 98, 40),
      Text(kLabel, 6, 114, 40, "Class"), Combo(106, 50, 112, 80),
  };
  // Two columns of four: i % 2 picks the column and i / 2 the row. For i = 5 this gives id 115 at
  // x 220, y 74. The right column ends at 296, just inside the width of 300.
  for (int i = 0; i < 8; ++i) items.push_back(Combo(110 + i, 140 + (i % 2) * 80, 42 + (i / 2) * 16, 76));
  static constexpr const char* kRange[6] = {"Xlow", "Ylow", "Zlow", "Xhigh", "Yhigh", "Zhigh"};
  // Here i / 3 picks the column, low on the left and high on the right, and i % 3 the row for X, Y
  // or Z. "Yhigh" is i = 4: its caption stands at (156, 146) and its edit, 205, at (190, 144). The
  // order of kRange thus fixes which id holds which limit.
  for (int i = 0; i < 6; ++i) {
    items.push_back(Text(kLabel, 6 + (i / 3) * 150, 132 + (i % 3) * 14, 30, kRange[i]));
    items.push_back(Edit(201 + i, 40 + (i / 3) * 150, 130 + (i % 3) * 14, 100));
  }
  items.push_back(Control(p::kListBoxClass, kList, 500, 6, 176, 288, 70));
  items.push_back(Push(301, 6, 252, 60, "Previous"));
  items.push_back(Push(302, 72, 252, 60, "Next"));
  items.push_back(Control(p::kButtonClass, kDefault, p::IDOK, 244, 252, 50, 14, "OK"));
  return Dialog("AnalyzeDlgBox", "Analyze", 300, 272, std::move(items));
}

// The five panels lie apart in the template; the dialog moves each onto frame 31111.
p::DialogItem PanelText(int id, int x, int y, const char* text) { return Text(id, x + 6, y, 56, text); }
// x is the panel's left edge and y the caption's row, the same values PanelText takes. The edit
// starts 2 units higher so that its text lines up with the caption: 7002 with (290, 20) stands at
// (354, 18). The caption ends at x + 62, so the two do not touch.
p::DialogItem PanelEdit(int id, int x, int y) { return Edit(id, x + 64, y - 2, 80); }
// Placed like PanelEdit but 100 wide; it ends at x + 164, inside the panel's width of 180.
p::DialogItem PanelCombo(int id, int x, int y) { return Combo(id, x + 64, y - 2, 100); }

// The ids go by panel: each group box has a round hundred, from 7000 to 7400, and its items follow
// within that hundred, so 7204 belongs to the panel of 7200. In the units panel a caption and its
// control are not always neighbours: 7408 goes with 7410 and 7409 with 7411.
p::DialogTemplate DimensionSettings() {
  // The columns keep clear of each other: the frame ends at 272, the first column runs from 290 to
  // 470 and the second from 480 to 660. The frame is 184 high and the tallest panel, the units,
  // 170; a panel that grew beyond the frame would run into the buttons at y 196 once moved.
  constexpr int kA = 290, kB = 480, kW = 180;  // the panels' columns apart from the frame
  // The frame must remain the second item, since its visible bit is cleared through items[1] after
  // the list is built. An item inserted before it would be hidden in its place.
  std::vector<p::DialogItem> items = {
      Control(p::kListBoxClass, kList, 376, 6, 6, 80, 80),
      p::MakeDialogItem(p::kStaticClass, p::SS_BLACKFRAME, 31111, 92, 6, kW, 184),
      // Dimension lines.
      Group(7000, kA, 6, kW, 74, "Dimension lines"),
      PanelText(7001, kA, 20, "Offset"), PanelEdit(7002, kA, 20),
      PanelText(7003, kA, 36, "Extension"), PanelEdit(7004, kA, 36),
      Check(7005, kA + 6, 50, 100, "Extension Lines"),
      PanelText(7006, kA, 64, "Stack Offset"), PanelEdit(7007, kA, 64),
      // Placement.
      Group(7100, kA, 90, kW, 48, "Placement"),
      PanelText(7101, kA, 104, "Alignment"), PanelCombo(7102, kA, 104),
      PanelText(7103, kA, 120, "Location"), PanelCombo(7104, kA, 120),
      // Terminators.
      Group(7200, kA, 146, kW, 90, "Terminators"),
      PanelText(7201, kA, 160, "Terminators"), PanelCombo(7202, kA, 160),
      PanelText(7203, kA, 176, "Arrowhead"), PanelCombo(7204, kA, 176),
      PanelText(7205, kA, 192, "Width"), PanelEdit(7206, kA, 192),
      PanelText(7207, kA, 206, "Height"), PanelEdit(7208, kA, 206),
      PanelText(7209, kA, 220, "Min Leader"), PanelEdit(7210, kA, 220),
      // Text.
      Group(7300, kB, 6, kW, 92, "Text"),
      PanelText(7301, kB, 20, "Orientation"), PanelCombo(7302, kB, 20),
      PanelText(7303, kB, 36, "Justification"), PanelCombo(7304, kB, 36),
      PanelText(7305, kB, 52, "Text Frame"), PanelCombo(7306, kB, 52),
      PanelText(7307, kB, 68, "Margin"), PanelEdit(7308, kB, 68),
      Check(7309, kB + 6, 82, 100, "Underline Text"),
      // Units.
      Group(7400, kB, 106, kW, 170, "Units"),
      PanelText(7401, kB, 120, "Format"), PanelCombo(7402, kB, 120),
      PanelText(7403, kB, 136, "Units"), PanelCombo(7404, kB, 136),
      PanelText(7405, kB, 152, "Accuracy"), PanelCombo(7406, kB, 152),
      PanelText(7415, kB, 168, "Label"), PanelCombo(7416, kB, 168),
      Check(7407, kB + 6, 182, 120, "Show Secondary Units"),
      PanelText(7408, kB, 198, "Units"), PanelCombo(7410, kB, 198),
      PanelText(7409, kB, 214, "Accuracy"), PanelCombo(7411, kB, 214),
      PanelText(7418, kB, 230, "Label"), Edit(7419, kB + 64, 228, 30),
      PanelText(7412, kB, 246, "Scale Factor"), PanelEdit(7413, kB, 246),
      Control(p::kButtonClass, kDefault, 10234, 110, 196, 50, 14, "OK"),
      Push(p::IDCANCEL, 180, 196, 50, "Cancel"),
  };
  // The frame is only a place: hidden, as the dialog's panels go over it.
  items[1].style &= ~p::WS_VISIBLE;
  // The size takes in the panels at their places in the template, to 660 across and 276 down, not
  // just the list, the frame and the buttons.
  return Dialog("DimensionSettingsDlgBox", "Dimension Settings", 670, 280, std::move(items));
}

}  // namespace

// Built on the first call and kept until the program ends, as the lookup by name returns pointers
// into it. The order of the entries does not matter to the lookup as long as the names differ. In
// the text node dialog ES_WANTRETURN makes Enter start a new line in the edit.
const std::vector<p::DialogTemplate>& PlacementAndSearchDialogTemplates() {
  // The hatching template has just two edits and no button of its own, so nothing in it sends IDOK
  // or IDCANCEL by a click.
  static const std::vector<p::DialogTemplate> templates = {
      Dialog("HatchDlgBox", "Hatching Parameters", 160, 44,
             {Text(kLabel, 6, 8, 40, "Angle"), Edit(101, 50, 6, 104),
              Text(kLabel, 6, 26, 40, "Spacing"), Edit(102, 50, 24, 104)}),
      CellOrBlock("CellDlgBox", "Cells", true),
      CellOrBlock("BlockDlgBox", "Blocks", false),
      Dialog("TnodeDlgBox", "Place TextNode", 240, 120,
             {Control(p::kEditClass, p::WS_TABSTOP | p::WS_BORDER | p::WS_VSCROLL | p::ES_MULTILINE | p::ES_WANTRETURN,
                      101, 6, 6, 228, 88),
              Push(10234, 62, 100, 50, "OK"), Push(p::IDCANCEL, 128, 100, 50, "Cancel")}),
      Fence(),
      TextSearch(),
      LinkSearch(),
      Linkage(),
      Analyze(),
      DimensionSettings(),
  };
  return templates;
}

}  // namespace krt
