// The language as the user's own programs use it: the start-up program beside the engine,
// variables kept from one key-in to the next, loops, blocks and long lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/directories.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/menu_definition.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_log.h"
#include "engine/macro/macro_program.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/menu_commands.h"
#include "tests/macro/macro_fixture.h"

namespace krt {
namespace {

namespace fs = std::filesystem;

class MacroUserTest : public test::MacroProgramTest {
 protected:
  void TearDown() override {
    for (const std::string& p : beside_engine_) fs::remove(p);
    MacroProgramTest::TearDown();
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // A file in the engine's own folder, removed when the test ends.
  std::string BesideEngine(const std::string& name, const std::string& text) {
    const std::string p = GetModuleDirectory() + name;
    EXPECT_FALSE(fs::exists(p)) << p << " already lies beside the tests";
    WriteFile(p, text);
    beside_engine_.push_back(p);
    return p;
  }
  int Shown(const std::string& text) {
    int n = 0;
    for (const std::string& t : host_.Texts("error")) n += t == text;
    return n;
  }
  size_t Told(const std::string& text) {
    size_t n = 0;
    for (const MacroMessage& m : M().Messages()) n += m.text.rfind(text, 0) == 0;
    return n;
  }
  std::vector<std::string> beside_engine_;
};

class MacroStartupFolder : public MacroUserTest {};
class MacroKeyinVariables : public MacroUserTest {};
class MacroUserPrograms : public MacroUserTest {};

TEST_F(MacroStartupFolder, TheEnginesOwnProgramIsReadWhateverTheTrustAndRoots) {
  const std::string inside = BesideEngine("startup_include.bas", "IncProc:\nActiveLevel = 9\nreturn\n");
  fs::create_directories(dir_ + "/ungranted");
  const std::string outside = dir_ + "/ungranted/out.bas";
  WriteFile(outside, "OutProc:\nActiveLevel = 8\nreturn\n");
  BesideEngine("morvane.qsm", "goto skip\nOnLoad:\np \"OnLoad ran\"\nreturn\n#INCLUDE '" + inside +
                                  "'\n#INCLUDE '" + outside + "'\nskip:\n");
  const std::string granted = dir_ + "/granted";
  for (bool outside_scope : {false, true}) {
    SCOPED_TRACE(outside_scope ? "trusted content off" : "a policy granting a scratch folder");
    Engine().macro.interpreter = std::make_unique<MacroInterpreter>(1);
    host_.Clear();
    host_.SetPathPolicy([granted](const std::string& path) { return path.rfind(granted, 0) == 0; });
    std::unique_ptr<OutsideContentScope> scope;
    if (outside_scope) scope = std::make_unique<OutsideContentScope>();
    EXPECT_EQ(MacroInterpreter::CompileStartupProgram(instance_), 0);
    EXPECT_EQ(M().StartupCompileCount(), 1);
    EXPECT_TRUE(MacroProcedureExists("OnLoad"));
    MacroInterpreter::RunStatement(instance_, "calld \"OnLoad\"");
    EXPECT_EQ(LastShown(), "OnLoad ran");
    EXPECT_TRUE(MacroProcedureExists("IncProc")) << "an include in the engine's folder is read";
    EXPECT_FALSE(MacroProcedureExists("OutProc")) << "one outside every root is not";
    EXPECT_EQ(Shown("qsm code not found"), 0);
  }
}

TEST_F(MacroStartupFolder, NoErrorForAProcedureNobodyWrote) {
  EXPECT_EQ(MacroInterpreter::CompileStartupProgram(instance_), 0);
  EXPECT_FALSE(MacroProcedureExists("OnLoad"));
  host_.Clear();
  // An id with an action of its own runs its procedure only where one was written.
  DispatchMenuCommand(instance_, 10001, 0);
  EXPECT_EQ(Shown("qsm code not found"), 0);
  // One without is the program's to answer: its absence is told, as calld written by the user.
  DispatchMenuCommand(instance_, 10500, 0);
  EXPECT_EQ(Shown("qsm code not found"), 1);
  EXPECT_EQ(M().LastErrorCode(), 69);
  Keyin("calld \"Nobody\"");
  EXPECT_EQ(Shown("qsm code not found"), 2);
}

TEST_F(MacroKeyinVariables, IntegerVariablesKeepTheirValuesAcrossKeyins) {
  struct Case {
    std::vector<std::string> keyins;
    std::string shown;
  };
  const Case cases[] = {
      {{"kk = 5", "p 7, kk"}, "7 5"},
      {{"x = 0 ; for i = 1 to 3 ; next",
        "s$ = \"\" ; for i = 1 to 5 ; s$ = s$ + stri$(i) ; next ; p s$"},
       "12345"},
      {{"s$ = \"\" ; for i = 1 to 5 ; s$ = s$ + stri$(i) ; next ; p s$"}, "12345"},
      {{"int qv = 9", "p 3, qv"}, "3 9"},
      {{"h_ \"jk = 4\"", "p 8, jk"}, "8 4"},
      {{"dim jm(2, 2); jm(1, 1) = 6", "p 1, 2, 3, 4, jm(1, 1)"}, "1 2 3 4 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyins.front());
    for (const std::string& k : c.keyins) Keyin(k);
    EXPECT_EQ(LastShown(), c.shown);
  }
  // Only the slots of a key-in's constants are given back.
  const size_t integers = M().IntegerCount();
  for (int i = 0; i < 1000; ++i) Keyin("p 1, 2, 3");
  EXPECT_EQ(M().IntegerCount(), integers);
}

TEST_F(MacroUserPrograms, StepsBlocksAndLongLines) {
  struct Case {
    std::vector<std::string> keyins;
    std::string shown;  // the last line shown, or the message said
  };
  const Case cases[] = {
      {{"s$ = \"\"; for i = 1 to 4 step 1.5; s$ = s$ + stri$(i); next; p s$"}, "123"},
      {{"s$ = \"\"; for i = 3 to 1 step -1.5; s$ = s$ + stri$(i); next; p s$"}, "32"},
      {{"s$ = \"\"; for x = 1 to 2 step 0.5; s$ = s$ + str$(x) + \",\"; next; p s$"},
       "1.0000,1.5000,2.0000,"},
      {{"for i = 1 to 2 step 0.5; next", "p \"said\""}, "said"},
      // A stray "{" is told, and the next key-in starts outside any block.
      {{"Tot = 41", "{", "p tot"}, "41.0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyins.front());
    for (const std::string& k : c.keyins) Keyin(k);
    EXPECT_EQ(LastShown(), c.shown);
  }
  EXPECT_TRUE(Said("bad step in for loop"));
  EXPECT_TRUE(Said("mismatched {"));
  EXPECT_EQ(M().BraceDepth(), 0);

  // A program's block may spread over lines: a lower-case name inside it is its own.
  const std::string block = dir_ + "/block.bas";
  WriteFile(block, "Blk = 1\n{\nblk = 2\np Blk, blk\n}\n");
  Keyin("@" + block);
  EXPECT_EQ(LastShown(), "1.0000 2.0000");
  EXPECT_EQ(M().BraceDepth(), 0);

  // A physical line is one statement however long; the next line is line 2.
  std::string sum = "x = 1";
  for (int i = 1; i < 300; ++i) sum += " + 1";
  ASSERT_GT(sum.size(), 1200u);
  const std::string program = dir_ + "/long.bas";
  WriteFile(program, sum + "\np \"sum\", x\ny = 1 / 0\n");
  Keyin("@" + program);
  EXPECT_EQ(LastShown(), "sum 300.0000");
  EXPECT_TRUE(Said("cannot divide by zero  \n * ERROR * source line 3 in " + program))
      << M().Messages().back().text;
  EXPECT_FALSE(Said("bad arguments to +"));
  // A key-in of 80,000 characters compiles whole too.
  std::string keyin = "x = 1";
  for (int i = 1; i < 20000; ++i) keyin += " + 1";
  ASSERT_GE(keyin.size(), 80000u);
  Keyin(keyin + "; p x");
  EXPECT_EQ(LastShown(), "20000.0000");
}

// A menu's macro block leaves the brace depth where it found it, as a key-in does: one that
// ends inside a "{" is told so and closed, and the next key-in compiles outside any block.
TEST_F(MacroUserPrograms, AMenusMacroBlockClosesTheBlocksItLeftOpen) {
  for (const std::string& text : {std::string("<startqsm>\r\nMenuProc:\r\n{\r\nreturn\r\n<endqsm>\r\nfit = 203\r\n"),
                                  std::string("fit = 203\r\n<startqsm>\r\nOther:\r\n{\r\n")}) {
    SCOPED_TRACE(text);
    const size_t told = Told("mismatched {");
    const auto menu = PopupMenu::PopupMenuFromText(instance_, text.c_str(), static_cast<int>(text.size()));
    EXPECT_EQ(M().BraceDepth(), 0);
    EXPECT_EQ(Told("mismatched {"), told + 1);
    Keyin("Tot = 41");
    Keyin("p tot");
    EXPECT_EQ(LastShown(), "41.0000");
  }
}

}  // namespace
}  // namespace krt
