// Programs as a hostile page or package writes them: they may loop, exhaust memory, misuse
// arrays and reach for files; none of it may crash, hang or leave the viewing statements.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/working_units.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_keywords.h"
#include "engine/macro/macro_outside.h"
#include "engine/macro/macro_log.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/settings_services.h"
#include "tests/macro/macro_fixture.h"
#include "tests/tools/command_fixture.h"

namespace krt {
namespace {

class MacroHostileRuns : public test::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    SetMacroLogEcho(false);
    if (!OpenDesign("hostile.dgn", "dgn-v7/samp15.dgn")) GTEST_SKIP() << "shared test data absent";
  }
  void TearDown() override {
    SetMacroOutsideWordLimit(kMacroOutsideRunWords);
    SetMacroLogEcho(true);
    CommandTest::TearDown();
  }
  MacroInterpreter& M() { return *Engine().macro.interpreter; }
  void Keyin(const std::string& text) { MacroInterpreter::RunKeyin(instance_, text); }
  bool Said(const std::string& text) { return test::MacroSaid(text); }
  std::string LastShown() { return test::LastErrorShown(host_); }
  std::array<double, 6> Area() {
    const ViewRecord* v = Record()->Views[static_cast<size_t>(Record()->CurrentView)].get();
    return {v->WindowArea[0], v->WindowArea[1], v->WindowArea[2],
            v->WindowArea[3], v->WindowArea[4], v->WindowArea[5]};
  }
};

// The process's resident memory in bytes.
size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(MacroHostileRuns, AFailedRedimLeavesTheArrayAsANewOne) {
  struct Use {
    const char* keyin;
    const char* shown;  // on the host; "" when the use prints to the console
    const char* said;   // on the console, or nullptr
  };
  const Use uses[] = {
      {"ia(~) = ib(~); p ia(0), ia(1)", "1 7", nullptr},
      {"ib(~) = ia(~); p ib(0)", "0", nullptr},
      {"ia(2) = 1; p ia(2), ia(0)", "1 0", nullptr},
      {"p ia(0)", "0", nullptr},
      {"p ia(~)", "", "array ia # of elements 0"},
      {"parse sa$(~), \"a,b\", \",\"; p sa$(0), sa$(2)", "2 b", nullptr},
      {"p seqsearch(ia(~), 0), seqsearch(sa$(~), \"x\")", "0 0", nullptr},
  };
  for (const Use& u : uses) {
    SCOPED_TRACE(u.keyin);
    Keyin("dim ia(5), ib(3), sa$(2); ib(1) = 7; ib(0) = 1");
    Keyin("dim ia(-1)");
    EXPECT_TRUE(Said("Array ia already dimensioned"));
    EXPECT_TRUE(Said("BAD DIMENSIONS GIVEN"));
    Keyin("dim sa$(-1)");
    const MacroSymbol& ia = M().Symbol(M().FindSymbol("ia"));
    EXPECT_EQ(ia.elements, nullptr);
    EXPECT_EQ(ia.capacity, 0);
    EXPECT_EQ(ia.count, 0);
    host_.Clear();
    Keyin(u.keyin);
    EXPECT_EQ(LastShown(), u.shown);
    if (u.said) EXPECT_TRUE(Said(u.said));
    Keyin("p \"still alive\"");
    EXPECT_EQ(LastShown(), "still alive");
  }
}

TEST_F(MacroHostileRuns, AnOutsideRunEndsAtItsBoundOfWords) {
  // The bound's mechanism at a tenth of a percent of its words: the whole bound takes a minute
  // under the sanitizers.
  SetMacroOutsideWordLimit(kMacroOutsideRunWords / 1000);
  {
    OutsideContentScope outside;
    Keyin("dowhile 1 ; endwhile");
    EXPECT_TRUE(Said("run ended at its bound of words"));
  }
  Keyin("p \"after\"");
  EXPECT_EQ(LastShown(), "after");
}

TEST_F(MacroHostileRuns, OutsideRunsKeepToTheViewingList) {
  OutsideContentScope outside;
  // The viewing statements have their effect.
  Keyin("view \"3\"");
  const std::array<double, 6> view3 = Area();
  OpenView(instance_, 1, 0, 0);
  ASSERT_NE(Area(), view3);
  OpenView(instance_, 3, 0, 0);
  EXPECT_EQ(Area(), view3) << "view \"3\" opened view 3";
  Keyin("windowarea \"0,0,100,50\"");
  const WorkingUnits units = WorkingUnitsOfFile(*Record()->Settings, Record()->MasterKind);
  const double one = ParseWorkingUnits(units, "1");
  EXPECT_NEAR((Area()[0] + Area()[3]) / 2, 50 * one + units.GlobalOrigin.x, 1);
  EXPECT_NEAR((Area()[1] + Area()[4]) / 2, 25 * one + units.GlobalOrigin.y, 1);
  EXPECT_GE(Area()[3] - Area()[0], 100 * one - 1);
  Keyin("levels \"3,5-7\"");
  std::string on;
  FormatLevelsOnList(instance_, on);
  EXPECT_EQ(on, "3,5,6,7");

  // Every other statement of the keyword table is refused by name, and runs nothing.
  int refused = 0;
  for (const MacroCommand& k : kMacroCommandTable) {
    if (k.cls != 0 || k.name[0] == '!' || MacroStatementRunsOutside(k.code)) continue;
    ++refused;
    host_.Clear();
    Keyin(k.name);
    EXPECT_EQ(LastShown(), std::string("Not allowed from outside content: ") + k.name) << k.name;
  }
  EXPECT_GE(refused, 16) << "the file, console, print and navigation statements";
  EXPECT_TRUE(host_.Texts("navigate").empty());
}

TEST_F(MacroHostileRuns, ArraysTogetherHaveOneBoundOfMemory) {
  const size_t before = ResidentBytes();
  Keyin("dim ua(16777215), ub(16777215), uc(16777215), ud(16777215)");
  EXPECT_TRUE(Said("out of storage"));
  EXPECT_EQ(M().Symbol(M().FindSymbol("ua")).capacity, 16777215) << "the first fits the bound";
  EXPECT_EQ(M().Symbol(M().FindSymbol("ub")).elements, nullptr) << "the second does not";
  EXPECT_LT(ResidentBytes() - before, size_t{300} << 20);
  Keyin("p \"next\"");
  EXPECT_EQ(LastShown(), "next");
  // Growth past the bound, and the texts of string elements, are refused the same way.
  Keyin("dim sz$(10); sz$(16777215) = \"x\"");
  EXPECT_TRUE(Said("out of dynamic memory trying to get array string storage"));
}

}  // namespace
}  // namespace krt
