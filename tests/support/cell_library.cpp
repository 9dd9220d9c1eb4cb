/*
 * Makes cell libraries and small dialogs for tests. For each name a header and a line are built by
 * the engine as a chain of two links, whose raw words go to a DesignBuilder that writes the file
 * at the end. The instance must be set up beforehand, since the line takes its active attributes.
 * The dialog helpers build on one another, from single controls to the finished cell dialog.
 */
#include "tests/support/cell_library.h"

#include <cstdio>
#include <utility>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/elements/cell_builders.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/elements/line_builders.h"
#include "engine/dimensions/cells_and_tags.h"
#include "platform/dialogs/dialog_template.h"
#include "platform/dialogs/dialogs.h"
#include "tests/support/design_builder.h"

namespace krt::test {

std::string WriteCellLibrary(int instance, const std::string& file_name,
                             const std::vector<std::string>& cell_names) {
  ElementAttributes active;
  GetActiveElementAttributes(GetInstanceRecord(instance), &active);
  DesignBuilder library;
  for (const std::string& name : cell_names) {
    ElementChain c;
    char n[8], d[] = "cell";
    // The buffer holds seven characters and the terminator, so longer names are cut.
    std::snprintf(n, sizeof n, "%s", name.c_str());
    if (CreateLibraryCellHeader(instance, n, d, nullptr, &c) != 0) return "";
    ElementChain* link = AppendChainLink(&c);
    // The bit is set only while the line is built and cleared before the result is looked at, so a
    // failure does not leave it on for later elements.
    Engine().elements.PendingComplexBit = kComplexBit;
    const int rc = BuildLine2d(instance, {0, 0, 0}, {100, 0, 0}, BufferWords(link), active);
    Engine().elements.PendingComplexBit = 0;
    if (rc != 0) return "";
    // The header's word count covers its component.
    LinkElement(&c)[18] = static_cast<uint16_t>(LinkElement(&c)[18] + LinkElement(link)[1] + 2);
    for (const ElementChain* l : {static_cast<const ElementChain*>(&c), static_cast<const ElementChain*>(link)}) {
      // Word 1 counts the words after the first two: an element with 26 there is 28 words long.
      // The header goes out before its line.
      const uint16_t* e = LinkElement(l);
      library.Raw({e, e + e[1] + 2});
    }
  }
  library.EndWord();
  return library.WriteTo(file_name);
}

platform::DialogItem DialogControl(const char* class_name, uint32_t style, int id, int x, int y, int cx, int cy) {
  platform::DialogItem i;
  i.className = class_name;
  i.style = platform::WS_VISIBLE | platform::WS_CHILD | style;
  i.id = id;
  i.x = x, i.y = y, i.cx = cx, i.cy = cy;
  return i;
}

platform::Window MakeTestDialog(const char* name, const char* caption, std::vector<platform::DialogItem> items) {
  using namespace platform;
  DialogTemplate t;
  t.name = name;
  t.caption = caption;
  t.cx = 200;
  t.cy = 120;
  t.items = std::move(items);
  return CreateDialogIndirectParam(Window(), t, [](Window, uint32_t m, WPARAM, LPARAM) -> LRESULT {
    // Messages answered with 0 are left to the dialog's default handling.
    return m == WM_INITDIALOG ? 1 : 0;
  }, 0);
}

platform::Window MakeCellDialog() {
  using namespace platform;
  return MakeTestDialog("CellDlgBox", "Cells",
                        {DialogControl(kListBoxClass, LBS_NOTIFY, kCellListControl, 5, 5, 90, 80),
                         DialogControl(kStaticClass, SS_LEFT, kCellLibraryNameControl, 5, 90, 190, 10),
                         DialogControl(kStaticClass, SS_BLACKFRAME, kCellPreviewControl, 100, 5, 95, 80)});
}

}  // namespace krt::test
