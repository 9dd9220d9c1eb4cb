// Menu definitions: the parsed menus item by item, the default menus, package entries, macro
// blocks and the popup menu's tracking through the window layer.
#include "engine/core/menu_definition.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/stream_store.h"
#include "engine/macro/macro_interpreter.h"
#include "platform/window/window.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/package_writer.h"
#include "tests/support/test_files.h"

// The suite's name is the class's: the tests live outside krt.
namespace menu_definition_test {
namespace {

using namespace krt;
using platform::Menu;

// One menu as lines: "label=id", "-id" for a separator, ">title" ... "<" around a submenu.
void Describe(Menu menu, std::vector<std::string>& out) {
  const int count = platform::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    // Items are looked up by position because a separator or a submenu title has no id to go by,
    // and two items may share one.
    const uint32_t state = platform::GetMenuState(menu, static_cast<uint32_t>(i), platform::MF_BYPOSITION);
    if (state & platform::MF_POPUP) {
      out.push_back(">" + platform::GetMenuString(menu, static_cast<uint32_t>(i), platform::MF_BYPOSITION));
      // The submenu's lines go into the same vector, and the "<" is pushed only after the
      // recursion returns, so nesting can be read off the flat list.
      Describe(platform::GetSubMenu(menu, i), out);
      out.push_back("<");
    } else if (state & platform::MF_SEPARATOR) {
      out.push_back("-");
    } else {
      // The label is printed as the menu holds it, so a blank before the "=" of the source text
      // shows: "a = 1" gives the label "a " and the line "a =1", while a bare "b" gives "b=0".
      out.push_back(platform::GetMenuString(menu, static_cast<uint32_t>(i), platform::MF_BYPOSITION) + "=" +
                    std::to_string(platform::GetMenuItemID(menu, i)));
    }
  }
}

std::vector<std::string> Items(const krt::MenuDefinition& m) {
  std::vector<std::string> out;
  Describe(m.TopMenu(), out);
  return out;
}

// The caller owns the menu. In Items(*Popup(text)) the temporary lives until the full expression
// ends, which is long enough to describe it.
std::unique_ptr<PopupMenu> Popup(const std::string& text) {
  return PopupMenu::PopupMenuFromText(1, text.data(), static_cast<int>(text.size()));
}

// Points FONTPATH at an emptied folder before each test, so a menu file is found on disk only if
// the test wrote it with WriteFont. The interpreter sits in the engine's shared state and changes
// how menu text is parsed, so TearDown drops it.
class MenuDefinition : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    fonts_ = test::ScratchDir() + "/menu_fonts";
    std::filesystem::remove_all(fonts_);
    std::filesystem::create_directories(fonts_);
    ::setenv("FONTPATH", fonts_.c_str(), 1);
    // The tests pass the literal instance number 1 everywhere, so the first allocation has to
    // return exactly that.
    ASSERT_EQ(AllocateInstance(), 1);
  }
  void TearDown() override {
    ::unsetenv("FONTPATH");
    Engine().macro.interpreter.reset();
    test::EngineTest::TearDown();
  }
  void WriteFont(const std::string& name, const std::string& text) {
    // The subfolder must stay the one SetUp names in fonts_, or the files land where FONTPATH does
    // not point.
    test::WriteScratchFile("menu_fonts/" + name, text);
  }
  std::string fonts_;
};

// The built-in menu as Describe prints it. The padding inside the labels is part of them, and
// "About" stands at the top level, after the last submenu has closed.
const std::vector<std::string> kDefaultItems = {
    ">File", "Print            =3001", "<",
    ">Edit", "Fence =503", "Copy to Clipboard =402", "<",
    ">View", "zoom in       =200", "zoom out      =201", "window center =202",
    "window area   =204", "fit           =203", "Update =205", "Update Fence  =208", "<",
    "About =106"};

TEST_F(MenuDefinition, LinesBecomeItems) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  };
  // Leading blanks, comment lines, empty lines and carriage returns leave no trace in the items,
  // and a last line without a newline still counts, as "z = 3" shows.
  const Case cases[] = {
      {"/ only a comment\n\n   / another\r\n", {}},
      {"zoom in       = 200", {"zoom in       =200"}},
      {"\t  fit = 203  \r\n-\n", {"fit =203", "-"}},
      // A line without "=" keeps the id of the line before.
      {"a = 7\nb\n", {"a =7", "b=7"}},
      {"b\n", {"b=0"}},
      // "<" at depth 0 stays there.
      {"<\n<\nx = 1\n>Sub\ny = 2\n<\n<\nz = 3", {"x =1", ">Sub", "y =2", "<", "z =3"}},
      // Fields past the first two are dropped.
      {"a = 1 = 2 = 3 = 4", {"a =1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Items(*Popup(c.text)), c.items);
  }
}

TEST_F(MenuDefinition, MacroBlocksMakeNoItemsWhileAnInterpreterExists) {
  // The interpreter has to exist before the text is parsed, since the blocks are compiled during
  // the parse.
  Engine().macro.interpreter = std::make_unique<MacroInterpreter>(1);
  const auto menu = Popup("a = 1\n<StartQSM>\nsub OnLoad\nend sub\n<ENDqsm> trailing\nb = 2\n"
                          "<startqsm>\nx = 5\n<endqsm>\n");
  // The block markers match in any letter case, and what follows the closing marker on its line is
  // dropped with it.
  EXPECT_EQ(Items(*menu), (std::vector<std::string>{"a =1", "b =2"}));
  // The three lines of the blocks were compiled into the interpreter's code.
  const MacroInterpreter& m = *Engine().macro.interpreter;
  // Two lines come from the first block and one from the second: the position runs on across
  // blocks and does not count the marker lines.
  EXPECT_EQ(m.SourcePosition(), 3);
  EXPECT_GT(m.FindSymbol("onload"), 0);
  EXPECT_GT(m.FindSymbol("x"), 0);
  // Without an interpreter the lines are items like any other.
  Engine().macro.interpreter.reset();
  // The marker lines still make no item here; only the line between them does.
  EXPECT_EQ(Items(*Popup("<startqsm>\nx = 5\n<endqsm>\n")), (std::vector<std::string>{"x =5"}));
}

TEST_F(MenuDefinition, FieldsLinesAndNestingAreCut) {
  const std::string long_label(300, 'L');
  auto popup = Popup(long_label + " = 9");
  // 304 is the 300 characters of the label plus the four of " = 9".
  auto bar = MenuBar::MenuBarFromText(1, (long_label + " = 9").c_str(), 304);
  // A popup label is cut to 31 characters and a menu bar label to 255. The blank before the "="
  // falls in the part cut off, so none shows here.
  EXPECT_EQ(Items(*popup), (std::vector<std::string>{std::string(31, 'L') + "=9"}));
  EXPECT_EQ(Items(*bar), (std::vector<std::string>{std::string(255, 'L') + "=9"}));
  // A line past 511 characters loses its end: here the id's last digits.
  const std::string line = std::string(505, 'M') + " = 12345";
  auto cut = MenuBar::MenuBarFromText(1, line.c_str(), static_cast<int>(line.size()));
  EXPECT_EQ(platform::GetMenuItemID(cut->TopMenu(), 0), 123u);
  // Twenty-five levels: the stack holds nineteen below the top.
  std::string deep;
  // No level is closed again, so each title opens inside the one before it.
  for (int i = 0; i < 25; ++i) deep += ">L" + std::to_string(i) + "\n";
  deep += "leaf = 4\n";
  auto nested = Popup(deep);
  EXPECT_EQ(nested->Depth(), 19);
  Menu m = nested->TopMenu();
  int levels = 0;
  // Follows the first item of each menu down and ends in the deepest menu that was made, which is
  // where the leaf has to be.
  while (platform::GetSubMenu(m, 0)) {
    m = platform::GetSubMenu(m, 0);
    ++levels;
  }
  EXPECT_EQ(levels, 19);
  EXPECT_EQ(platform::GetMenuString(m, 4, platform::MF_BYCOMMAND), "leaf ");
}

TEST_F(MenuDefinition, WithoutAFileBothMenusAreTheDefault) {
  PopupMenu popup(1, kPopupMenuFile);
  MenuBar bar(1, kMainMenuFile);
  EXPECT_EQ(Items(popup), kDefaultItems);
  EXPECT_EQ(Items(bar), kDefaultItems);
  EXPECT_EQ(popup.GetFileName(), "krtmenu.ctr");
  // With no file to read, the length reported is that of the built-in text, although the file name
  // is still the one asked for.
  EXPECT_EQ(popup.GetTextLength(), static_cast<int>(std::strlen(kDefaultMenuText)));
  EXPECT_FALSE(popup.FromPackage());
}

TEST_F(MenuDefinition, FilesOfTheFontDirectoryAndPackageEntries) {
  WriteFont("krtmenu.ctr", "Disk Popup = 11\n");
  WriteFont("krtmainmenu.ctr", ">Disk\nBar = 12\n<\n");
  EXPECT_EQ(Items(PopupMenu(1, kPopupMenuFile)), (std::vector<std::string>{"Disk Popup =11"}));
  EXPECT_EQ(Items(MenuBar(1, kMainMenuFile)), (std::vector<std::string>{">Disk", "Bar =12", "<"}));

  // A package's kind-15 entry wins, whatever its name; its macro block is not compiled unless
  // the host allows server macros.
  const std::string path =
      test::PackageWriter()
          .Add(2, "MASTER.DGN", "master.dgn", std::string(2048, '\0'))
          .Add(kEntryPopupMenu, "ANYNAME.TXT", "x", "From Package = 21\n<startqsm>\nm = 1\n<endqsm>\n")
          .WriteTo("menus.pkg");
  auto* store = new StreamStore(1);
  ASSERT_EQ(store->LoadPackageFile(path.c_str()), 0);
  // A menu is given only an instance number and a file name, so the store must hang on the
  // instance's record before the menu is built.
  GetInstanceRecord(1)->Streams = store;
  Engine().macro.interpreter = std::make_unique<MacroInterpreter>(1);
  // Cleared first, so that the service read below can only come from building this menu.
  ClearNotBuilt();
  PopupMenu served(1, kPopupMenuFile);
  EXPECT_TRUE(served.FromPackage());
  EXPECT_EQ(Items(served), (std::vector<std::string>{"From Package =21"}));
  EXPECT_EQ(NotBuiltService(), "");  // compiled nothing, so nothing to finish
  // -1 means the symbol is unknown. The block's line became neither code nor an item.
  EXPECT_EQ(Engine().macro.interpreter->FindSymbol("m"), -1);
  // The setting is consulted while a menu is built, so a second menu is needed to see its effect.
  host_.SetAllowsServerMacros(true);
  ClearNotBuilt();
  PopupMenu allowed(1, kPopupMenuFile);
  EXPECT_GT(Engine().macro.interpreter->FindSymbol("m"), 0);
  EXPECT_EQ(Engine().macro.interpreter->State(), 2) << "the macro blocks are linked";
  EXPECT_EQ(Items(allowed), (std::vector<std::string>{"From Package =21"}));
  // The menu bar has no kind-16 entry here: the disk file.
  EXPECT_EQ(Items(MenuBar(1, kMainMenuFile)), (std::vector<std::string>{">Disk", "Bar =12", "<"}));
}

TEST_F(MenuDefinition, ShowAtScreenPointSendsTheChoiceToTheWindow) {
  platform::WindowClass wc;
  wc.className = "MenuTestWindow";
  wc.proc = platform::DefWindowProc;
  platform::RegisterWindowClass(wc);
  const platform::Window window =
      platform::CreateWindowEx(0, "MenuTestWindow", "", platform::WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                               platform::Window(), Menu());
  ASSERT_TRUE(window);
  PopupMenu popup(1, kPopupMenuFile);
  platform::Point asked;
  // Plays the user's part: it is asked which item to choose and answers with an id. It captures
  // locals of this test by reference, so it must not stay installed after they are gone.
  platform::SetMenuResponder([&](Menu menu, platform::Point at, platform::Window owner) -> uint32_t {
    EXPECT_EQ(menu, popup.TopMenu());
    EXPECT_EQ(owner, window);
    asked = at;
    return 204;  // window area
  });
  // The result only tells that something was chosen; the id itself travels to the window as the
  // wParam of a WM_COMMAND message.
  EXPECT_EQ(popup.ShowAtScreenPoint(window, 40, 50), 1u);
  EXPECT_EQ(asked.x, 40);
  EXPECT_EQ(asked.y, 50);
  platform::Message m;
  // WM_COMMAND as both ends of the filter passes over other messages waiting for the window.
  ASSERT_TRUE(platform::PeekMessage(&m, window, platform::WM_COMMAND, platform::WM_COMMAND, platform::PM_REMOVE));
  EXPECT_EQ(m.wParam, 204u);
  // A dismissed menu chooses nothing.
  platform::SetMenuResponder([](Menu, platform::Point, platform::Window) -> uint32_t { return 0; });
  EXPECT_EQ(popup.ShowAtClientPoint(window, 1, 1), 0u);
  // The responder belongs to the window layer and would outlast this test.
  platform::SetMenuResponder(nullptr);
  // The window goes before its class, the order Win32 requires as well.
  platform::DestroyWindow(window);
  platform::UnregisterWindowClass("MenuTestWindow");
}

TEST_F(MenuDefinition, MenusGoWithTheirObjectsAndTheInstance) {
  // Counts are compared with this one, so menus that exist for other reasons do not matter.
  const size_t before = platform::LiveMenuCount();
  {
    PopupMenu popup(1, kPopupMenuFile);
    EXPECT_GT(platform::LiveMenuCount(), before);
  }
  // The default menu has submenus, so an equal count means their handles went too.
  EXPECT_EQ(platform::LiveMenuCount(), before);
  InstanceRecord* r = GetInstanceRecord(1);
  r->Popup = std::make_unique<PopupMenu>(1, kPopupMenuFile);
  r->MainMenu = std::make_unique<MenuBar>(1, kMainMenuFile);
  CloseInstance(1);
  // The record is still read after the instance is closed: CloseInstance empties the two pointers
  // and leaves the record in place.
  EXPECT_FALSE(r->Popup);
  EXPECT_FALSE(r->MainMenu);
  EXPECT_EQ(platform::LiveMenuCount(), before);
}

}  // namespace
}  // namespace menu_definition_test
