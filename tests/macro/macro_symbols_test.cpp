/*
 * Tests the interpreter's symbol table and the variables in it, from hashing and typing of names
 * to array storage, assignment and the exchange of settings with an open design. Source lines are
 * compiled just to enter and type names; nothing is executed, and the tests then call
 * DimensionArray and Assign with ready-made values. Several predefined names can stand for one
 * storage place, so a value assigned through one is often read back through another. Where a
 * design is needed, OpenSmallTest loads its settings into the variables, and
 * StoreMacroVariablesToInstance carries changed ones back to the design.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/working_units.h"
#include "engine/display/view_record.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/tools/tool_engine.h"
#include "tests/tools/tools_fixture.h"

namespace krt {
namespace {

using V = MacroValue;

class MacroSymbols : public test::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    Engine().macro.interpreter = std::make_unique<MacroInterpreter>(1);
  }
  MacroInterpreter& M() { return *Engine().macro.interpreter; }
  // Only looks names up, so a name must be predefined or compiled first. The check is not fatal: a
  // failed lookup is reported and its negative index still returned.
  int Sym(const char* written) {
    const int s = M().FindSymbol(written);
    EXPECT_GT(s, 0) << written;
    return s;
  }
  std::string LastMessage() { return M().Messages().empty() ? "" : M().Messages().back().text; }
  // The message without its position.
  std::string LastError() {
    const std::string m = LastMessage();
    // A message that carries no position has no marker; find then gives npos and the whole text is
    // kept.
    return m.substr(0, m.find("  \n * ERROR *"));
  }
  int Assign(const char* name, std::vector<V> subscripts, std::vector<V> values) {
    // Many calls here fail on purpose and may leave the interpreter stopped, so each assignment
    // starts with that state cleared.
    M().ClearStop();
    return M().Assign(Sym(name), subscripts, values);
  }
  // A design opened into instance 1's place, its settings loaded into the variables.
  bool OpenSmallTest() {
    const std::string path = CopyOf(test::kSmallTest, "macro.dgn");
    // An empty path means the shared test data is not there; callers then skip their test instead
    // of failing.
    if (path.empty()) return false;
    Open(path, kFileModeReadWrite);
    PrepareActiveDesign(instance_);  // the header's working units
    // Comes last, so that the variables are filled from a design that is already open and
    // prepared.
    M().LoadMacroVariablesFromInstance(instance_);
    return true;
  }
};

TEST_F(MacroSymbols, HashSlotsAndCollisions) {
  // A slot is the sum of the character codes modulo 4519, plus 1, so slot 0 is never given out.
  // Fifty z's sum to 6100, which leaves 1581 and gives slot 1582.
  EXPECT_EQ(MacroInterpreter::HashSlot("a"), 97 + 1);
  EXPECT_EQ(MacroInterpreter::HashSlot(std::string(50, 'z')), 50 * 122 % 4519 + 1);
  // Names of one sum share a slot: the later ones go to the collision area, linked in order.
  const std::vector<std::string> names = {"qzx", "xzq", "zqx", "xqz"};
  std::vector<int> symbols;
  for (const std::string& n : names) {
    // 0 means the name was newly entered, 1 that it was already there; either way CurrentSymbol
    // then tells where it is.
    EXPECT_EQ(M().FindOrInsertMacroSymbol(n, false), 0);
    symbols.push_back(M().CurrentSymbol());
  }
  for (size_t i = 1; i < symbols.size(); ++i) {
    EXPECT_GT(symbols[i], kMacroHashSlots);
    EXPECT_EQ(M().Symbol(symbols[i - 1]).link, symbols[i]);
  }
  // The last symbol of a chain links to itself, and that is the end mark; code that walks a chain
  // must stop there and not look for 0 or -1.
  EXPECT_EQ(M().Symbol(symbols.back()).link, symbols.back());
  EXPECT_EQ(M().FindOrInsertMacroSymbol("zqx", false), 1);
  EXPECT_EQ(M().CurrentSymbol(), symbols[2]);
  // Looking up only: an absent name inserts nothing, and the mode ends with it.
  M().SetLookupOnly(true);
  EXPECT_EQ(M().FindOrInsertMacroSymbol("absent", false), 0);
  EXPECT_EQ(M().FindSymbol("absent"), -1);
  // This second call returns 0 too, but now because it inserts the name. The return value alone
  // does not tell "absent" from "just added"; the lookups around it do.
  EXPECT_EQ(M().FindOrInsertMacroSymbol("absent", false), 0);
  EXPECT_GT(M().FindSymbol("absent"), 0);
}

TEST_F(MacroSymbols, TheTableGrowsByAHundredNearItsEnd) {
  const size_t size = M().SymbolTableSize();
  ASSERT_EQ(size, static_cast<size_t>(kMacroSymbolEntries));
  // Four-letter names of one character sum all hash to one slot.
  int made = 0;
  // All three loops also watch the table size, so the search ends with the first growth and the
  // size check below sees exactly one step of it.
  for (char a = 'a'; a <= 'z' && M().SymbolTableSize() == size; ++a)
    for (char b = 'a'; b <= 'z' && M().SymbolTableSize() == size; ++b)
      for (char c = 'a'; c <= 'z' && M().SymbolTableSize() == size; ++c) {
        // The fourth letter brings the sum of the four to 4 * 109 = 436. For a, a, z it is 436 -
        // 316 = 120, an x; for a, a, a it would be 145, which is no letter, so that combination is
        // skipped.
        const int d = 4 * 'm' - a - b - c;
        if (d < 'a' || d > 'z') continue;
        const std::string name = {'w', a, b, c, static_cast<char>(d)};
        if (M().FindOrInsertMacroSymbol(name, false) == 0) ++made;
      }
  EXPECT_EQ(M().SymbolTableSize(), size + kMacroSymbolGrowth);
  // Growth must wait until the collision area has come within two entries of the old end.
  EXPECT_GE(M().NextCollisionSlot() + 2, static_cast<int>(size));
  EXPECT_GT(made, 2000);
  bool said = false;
  for (const MacroMessage& m : M().Messages())
    said = said || (m.console && m.text == "reallocate succeeded, next time try using -p option\n");
  EXPECT_TRUE(said);
}

TEST_F(MacroSymbols, PredefinedVariables) {
  struct Case {
    const char* name;
    char type;
    int value;  // integers only
  };
  const Case cases[] = {
      {"~", 'i', -8888},     {"lasterrorcode", 'i', 0}, {"Signif", 'i', 4},  {"BLACK", 'i', 255},
      {"WHITE", 'i', 0},     {"MAGENTA", 'i', 5},       {"CYAN", 'i', 7},    {"DARKGREY", 'i', 192},
      {"DGRAY", 'i', 192},   {"LIGHTGRAY", 'i', 64},    {"GRAY", 'i', 128},  {"LV", 'i', 0},
      {"occ", 'u', 0},       {"v$", 'g', 0},            {"TX", 'f', 0},      {"AS", 'f', 0},
      {"ActiveYAngle", 'f', 0}, {"printlabel", 's', 0}, {"h_fp$", 's', 0},   {"h_db$", 's', 0},
      {"ColorTableRGB", 'I', 0}, {"H_LINK", 'I', 0},    {"G_I", 'I', 0},     {"designfile", 's', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int s = Sym(c.name);
    ASSERT_GT(s, 0);
    EXPECT_EQ(M().Symbol(s).type, c.type);
    EXPECT_EQ(M().Symbol(s).internal, 1);
    if (c.type == 'i') EXPECT_EQ(M().IntegerOf(s), c.value);
  }
  // An alias is a symbol of its own over the same storage.
  const std::pair<const char*, const char*> aliases[] = {
      {"ActiveLevel", "LV"}, {"ActiveColor", "CO"}, {"ActiveHeight", "TH"},
      {"ActiveAngle", "AA"}, {"DARKGREY", "DARKGRAY"}, {"ActiveZScale", "ZS"}};
  for (const auto& [name, alias] : aliases) {
    SCOPED_TRACE(alias);
    // Two symbols with one address: an assignment through either name is seen through the other,
    // though each symbol keeps its own entry and can have its own rules for assignment.
    EXPECT_NE(Sym(name), Sym(alias));
    EXPECT_EQ(M().Symbol(Sym(name)).address, M().Symbol(Sym(alias)).address);
  }
  // Internal symbols match in every scope.
  M().CompileLine("{");
  EXPECT_EQ(M().FindSymbol("lv"), Sym("LV"));
  // Element 0 is counted as well, so 257 elements give subscripts 0 to 256, and H_FP's 11 give 0
  // to 10.
  EXPECT_EQ(M().ElementCount(Sym("ColorTableRGB")), 257);
  EXPECT_EQ(M().ElementCount(Sym("H_FP")), 11);
}

TEST_F(MacroSymbols, NamesAreTypedByTheirSpelling) {
  // An undeclared name is an integer if it starts with i to n, as kount does, a string if it ends
  // in $, and otherwise a real, like x.
  M().CompileLine("kount = 1");
  M().CompileLine("x = 1");
  M().CompileLine("name$ = \"a\"");
  M().CompileLine("int big");
  M().CompileLine("dim A(2), k(3), s$(4), g$(2), u(5)");
  // With no name after it, int changes the default for what follows: r becomes an integer array,
  // although its first letter would make it real.
  M().CompileLine("int");
  M().CompileLine("dim r(2)");
  const std::pair<const char*, char> cases[] = {{"kount", 'i'}, {"x", 'f'}, {"name$", 's'},
                                                {"big", 'i'},   {"a", 'F'}, {"k", 'I'},
                                                {"s$", 'S'},    {"g$", 'G'}, {"u", 'U'},
                                                {"r", 'I'}};
  for (const auto& [name, type] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(M().Symbol(Sym(name)).type, type);
  }
  EXPECT_EQ(M().CompileErrors(), 0);
}

TEST_F(MacroSymbols, ArraysAreDimensionedIndexedAndGrown) {
  // The dim line enters the names and their types; the storage is made by the DimensionArray calls
  // below, which take the sizes as values.
  M().CompileLine("dim A(2, 3), B(5), t$(2)");
  const V two_three[] = {V::Integer(2), V::Integer(3)};
  ASSERT_EQ(M().DimensionArray(Sym("A"), two_three), 0);
  // Each dimension has a place for subscript 0: (2 + 1) * (3 + 1) = 12.
  EXPECT_EQ(M().ElementCount(Sym("A")), 12);
  const MacroArrayPlace p = M().ComputeArrayIndex(Sym("A"), std::vector<V>{V::Integer(1), V::Integer(2)});
  EXPECT_TRUE(p.ok);
  // Rows lie one after another, four elements each: 1 * 4 + 2 = 6.
  EXPECT_EQ(p.index, 6);
  EXPECT_FALSE(M().ComputeArrayIndex(Sym("A"), std::vector<V>{V::Integer(3), V::Integer(0)}).ok);
  EXPECT_EQ(LastError(), "bad dimensions given");
  const MacroArrayPlace row = M().ComputeArrayIndex(Sym("A"), std::vector<V>{V::Integer(1), V::Integer(-8888)});
  EXPECT_TRUE(row.whole);
  // With -8888 as the last subscript the place is a whole row: it starts at 1 * 4 + 0 and runs for
  // four elements.
  EXPECT_EQ(row.index, 4);
  EXPECT_EQ(row.length, 4);
  EXPECT_EQ(Assign("A", {V::Integer(1)}, {V::Integer(1)}), -1);
  EXPECT_EQ(LastError(), "wrong # of parameters in array");

  ASSERT_EQ(M().DimensionArray(Sym("B"), std::vector<V>{V::Integer(5)}), 0);
  EXPECT_EQ(M().ElementCount(Sym("B")), 6);
  EXPECT_EQ(Assign("B", {V::Integer(10)}, {V::Integer(1)}), 0);
  // Writing past the end of a one-dimensional array enlarges it, and to more than the subscript 10
  // needed; element 0 then makes 21 elements.
  EXPECT_EQ(M().Symbol(Sym("B")).capacity, 20);
  EXPECT_EQ(M().ElementCount(Sym("B")), 21);
  EXPECT_EQ(M().RealElement(Sym("B"), 10), 1.0);
  EXPECT_EQ(Assign("B", {V::Real(2.9)}, {V::Real(0.25)}), 0);
  EXPECT_EQ(M().RealElement(Sym("B"), 2), 0.25) << "a real subscript is truncated";
  EXPECT_EQ(Assign("B", {V::Integer(-1)}, {V::Integer(1)}), -1);
  EXPECT_EQ(LastError(), "bad dimensions given");
  EXPECT_EQ(Assign("B", {V::Integer(0)}, {V::Integer(3)}), 0);
  EXPECT_EQ(M().Symbol(Sym("B")).count, 3) << "A(0) is the count";
  // A subscript past the element cap grows nothing and ends the run.
  EXPECT_EQ(Assign("B", {V::Integer(2000000000)}, {V::Integer(1)}), -1);
  EXPECT_EQ(LastError(), "out of storage");
  EXPECT_TRUE(M().Stopped());
  // The refused subscript must leave the array as it was, still at the size the earlier growth
  // gave it.
  EXPECT_EQ(M().ElementCount(Sym("B")), 21);
  // The whole array from a list of values.
  EXPECT_EQ(Assign("B", {V::Integer(-8888)}, {V::Integer(7), V::Real(8.5), V::Integer(9)}), 0);
  EXPECT_EQ(M().Symbol(Sym("B")).count, 3);
  // The list fills the array from element 1, so 8.5 lands in element 2, while the count in element
  // 0 becomes 3.
  EXPECT_EQ(M().RealElement(Sym("B"), 2), 8.5);

  // Dimensioning an array again is reported but succeeds: the return is 0 and the new size
  // replaces the grown one, 1 + 1 = 2 elements.
  EXPECT_EQ(M().DimensionArray(Sym("B"), std::vector<V>{V::Integer(1)}), 0);
  EXPECT_EQ(M().Messages().back().text, "Array b already dimensioned");
  EXPECT_EQ(M().Messages().back().code, 2000);
  EXPECT_EQ(M().ElementCount(Sym("B")), 2) << "declared anew";
  EXPECT_EQ(M().DimensionArray(Sym("B"), std::vector<V>{V::Integer(-2)}), -1);
  // The capitals matter: a bad size in a declaration and a bad subscript have messages that differ
  // only in case.
  EXPECT_EQ(LastError(), "BAD DIMENSIONS GIVEN");
  EXPECT_EQ(M().DimensionArray(Sym("B"), std::vector<V>{}), -1);
  EXPECT_EQ(LastError(), "no dimension given");

  ASSERT_EQ(M().DimensionArray(Sym("t$"), std::vector<V>{V::Integer(2)}), 0);
  EXPECT_EQ(Assign("t$", {V::Integer(1)}, {V::String("one")}), 0);
  EXPECT_EQ(M().StringElement(Sym("t$"), 1), "one");
  EXPECT_EQ(M().StringElement(Sym("t$"), 2), "");
  // A number is not turned into text for a string array; the assignment is refused.
  EXPECT_EQ(Assign("t$", {V::Integer(1)}, {V::Integer(1)}), -1);
  EXPECT_EQ(LastError(), "bad string assignment");
}

TEST_F(MacroSymbols, AssignmentsByTarget) {
  if (!OpenSmallTest()) GTEST_SKIP() << "shared test data absent";
  M().CompileLine("kount = 1");
  M().CompileLine("s$ = \"\"");
  EXPECT_EQ(Assign("kount", {}, {V::Real(-2.75)}), 0);
  // Reals are cut toward zero, so -2.75 gives -2 and not -3.
  EXPECT_EQ(M().IntegerOf(Sym("kount")), -2);
  EXPECT_EQ(Assign("kount", {}, {V::String("x")}), -1);
  EXPECT_EQ(LastError(), "bad integer assignment");
  EXPECT_EQ(Assign("kount", {}, {}), -1);
  EXPECT_EQ(LastError(), "no expression right of equal sign");
  EXPECT_EQ(Assign("kount", {V::Integer(1)}, {V::Integer(1)}), -1);
  EXPECT_EQ(LastError(), "bad assignment from validate");
  // One assignment to TX sets height and width together, and AS below does likewise for the X and
  // Y scales.
  EXPECT_EQ(Assign("TX", {}, {V::Real(2.5)}), 0);
  EXPECT_EQ(M().RealOf(Sym("ActiveHeight")), 2.5);
  EXPECT_EQ(M().RealOf(Sym("ActiveWidth")), 2.5);
  EXPECT_EQ(Assign("AS", {}, {V::Integer(2)}), 0);
  EXPECT_EQ(M().RealOf(Sym("ActiveXScale")), 2.0);
  EXPECT_EQ(M().RealOf(Sym("ActiveYScale")), 2.0);
  EXPECT_EQ(M().RealOf(Sym("ActiveZScale")), 1.0) << "a 2D design";
  // Text sizes typed in working units; a text that is no distance changes nothing.
  EXPECT_EQ(Assign("TH", {}, {V::String("1:5")}), 0);
  // The expected size comes from the same parser and the design's own units, so no fixed number
  // depends on the test file. The check for more than 0 makes sure that the text really was read
  // as a distance.
  const double uors = ParseWorkingUnits(FileWorkingUnits(instance_), "1:5");
  EXPECT_GT(uors, 0);
  EXPECT_EQ(M().RealOf(Sym("ActiveHeight")), uors);
  EXPECT_EQ(Assign("TH", {}, {V::String("tall")}), 0);
  EXPECT_EQ(M().RealOf(Sym("ActiveHeight")), uors);
  // ActiveHeight shares its storage with TH but takes no text, so the working-unit form belongs to
  // the symbol and not to the storage.
  EXPECT_EQ(Assign("ActiveHeight", {}, {V::String("1:5")}), -1);
  EXPECT_EQ(LastError(), "bad real assignment");
  // The fence mode word.
  EXPECT_EQ(Assign("h_fp$", {}, {V::String("inside")}), 0);
  EXPECT_EQ(M().StringOf(Sym("h_fp$")), "INSIDE");
  EXPECT_EQ(Assign("h_fp$", {}, {V::String("Overlap")}), 0);
  EXPECT_EQ(M().FenceModeChoice(), 4);
  EXPECT_EQ(Assign("h_fp$", {}, {V::String("middle")}), -1);
  EXPECT_EQ(LastError(), "bad value to h_fp$");
  // The rejected word leaves the previous choice standing. Accepted words are kept in capitals,
  // however they were typed.
  EXPECT_EQ(M().StringOf(Sym("h_fp$")), "OVERLAP");
  // Strings are copied in place when they fit, else take a new place.
  EXPECT_EQ(Assign("s$", {}, {V::String("longer text")}), 0);
  EXPECT_EQ(Assign("s$", {}, {V::String("short")}), 0);
  EXPECT_EQ(M().StringOf(Sym("s$")), "short");
  EXPECT_EQ(Assign("printlabel", {}, {V::String(std::string(300, 'p'))}), 0);
  // The label is cut to 255 characters and is in the instance record at once, without a store
  // call.
  EXPECT_EQ(Record()->PrintLabel, std::string(255, 'p'));
  EXPECT_EQ(Assign("occ", {}, {V::Integer(1)}), -1);
  EXPECT_EQ(LastError(), "bad occurrence assignment");
}

TEST_F(MacroSymbols, SettingsGoInAndComeBackThroughTheSetters) {
  if (!OpenSmallTest()) GTEST_SKIP() << "shared test data absent";
  InstanceRecord* r = Record();
  FileSettings& f = *r->Settings;
  EXPECT_EQ(M().IntegerOf(Sym("LV")), f.ActiveLevel);
  EXPECT_EQ(M().StringOf(Sym("designfile")), r->MasterFileName);
  EXPECT_EQ(Assign("LV", {}, {V::Integer(5)}), 0);
  // A value out of range is accepted by the variable; the limit applies when the store passes it
  // to the design.
  EXPECT_EQ(Assign("CO", {}, {V::Integer(300)}), 0);
  EXPECT_EQ(Assign("TX", {}, {V::Real(12.0)}), 0);
  EXPECT_EQ(M().StoreMacroVariablesToInstance(), 0);
  EXPECT_EQ(f.ActiveLevel, 5);
  EXPECT_EQ(f.ActiveColor, 255) << "the setter clamps";
  EXPECT_EQ(f.ActiveHeight, 12.0);
  EXPECT_EQ(f.ActiveWidth, 12.0);

  // The grid and the colour table only with a current view.
  ASSERT_NE(r->Views[static_cast<size_t>(r->CurrentView)], nullptr);
  ViewRecord* view = r->Views[static_cast<size_t>(r->CurrentView)].get();
  view->Flags1 |= view_flag::kGrid;
  // The flag was set directly in the view, so the variables have to be loaded again before
  // VIEWGRID can show it.
  M().LoadMacroVariablesFromInstance(instance_);
  EXPECT_EQ(M().IntegerOf(Sym("VIEWGRID")), 1);
  const auto& colours = f.ColorTables[kDrawingColors];
  EXPECT_EQ(M().IntegerElement(Sym("ColorTableRGB"), 3),
            colours[3][0] | (colours[3][1] << 8) | (colours[3][2] << 16));
  EXPECT_EQ(Assign("VIEWGRID", {}, {V::Integer(0)}), 0);
  // The first component sits in the low byte, so 0x0000FF comes back as {255, 0, 0}.
  EXPECT_EQ(Assign("ColorTableRGB", {V::Integer(3)}, {V::Integer(0x0000FF)}), 0);
  M().StoreMacroVariablesToInstance();
  EXPECT_EQ(view->Flags1 & view_flag::kGrid, 0u);
  EXPECT_EQ(f.ColorTables[kDrawingColors][3], (std::array<uint8_t, 3>{255, 0, 0}));
  // The table goes back once: a later store leaves a colour set elsewhere alone.
  f.ColorTables[kDrawingColors][3] = {1, 2, 3};
  M().StoreMacroVariablesToInstance();
  EXPECT_EQ(f.ColorTables[kDrawingColors][3], (std::array<uint8_t, 3>{1, 2, 3}));

  const int current = r->CurrentView;
  // Points the instance at a place that holds no view, which the next line confirms, so the store
  // has nowhere to write the grid.
  r->CurrentView = kViewsPerInstance - 1;
  ASSERT_EQ(r->Views[kViewsPerInstance - 1], nullptr);
  EXPECT_EQ(Assign("VIEWGRID", {}, {V::Integer(1)}), 0);
  M().StoreMacroVariablesToInstance();
  // The real current view is put back before the check, so TearDown does not meet the empty one.
  r->CurrentView = current;
  EXPECT_EQ(view->Flags1 & view_flag::kGrid, 0u) << "no current view: the grid is not written";
}

}  // namespace
}  // namespace krt
