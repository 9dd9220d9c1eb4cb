/*
 * Runs macro text through the engine's entry points (key-ins, program files, the start-up program,
 * command procedures and menu commands) and checks what is left behind. Results are read from the
 * interpreter's variables and kept messages, the record's settings, the texts the host was shown
 * and files in the test's own folder. Variables and messages outlive a key-in, so a later line can
 * read what an earlier one set, until a test installs a new interpreter. The last tests run the
 * same statements as outside content or outside code, where they are refused by name.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/dialogs/print_job.h"
#include "engine/core/directories.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_log.h"
#include "engine/macro/macro_program.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/menu_commands.h"
#include "engine/core/stream_store.h"
#include "engine/tools/settings_services.h"
#include "tests/support/package_writer.h"
#include "tests/macro/macro_fixture.h"

namespace krt {
namespace {

namespace fs = std::filesystem;
using test::MacroProgramTest;

// The five classes add nothing to the fixture. TEST_F uses the class name as the suite name, so
// they group the tests and let one group be run by a filter.
class MacroRuns : public MacroProgramTest {};
class MacroSources : public MacroProgramTest {};
class MacroStatements : public MacroProgramTest {};
class MacroTrust : public MacroProgramTest {};
class MacroLongPaths : public MacroProgramTest {};

TEST_F(MacroRuns, KeyinsRunInTheTransientRegion) {
  const size_t end = M().CodeEnd();
  EXPECT_EQ(Keyin("LV = 5"), 0);
  EXPECT_EQ(Record()->Settings->ActiveLevel, 5);
  EXPECT_EQ(M().CodeEnd(), end) << "the key-in's words are discarded";
  // A syntax error runs nothing and shows nothing; the variables still go back.
  host_.Clear();
  // The unknown operator makes the whole key-in fail before it runs, so even the assignment to its
  // left has no effect and the level stays 5.
  Keyin("LV = 6 @@ 1");
  EXPECT_EQ(Record()->Settings->ActiveLevel, 5);
  EXPECT_TRUE(host_.Texts("error").empty());
  EXPECT_EQ(M().CodeEnd(), end);
  // Labels of a discarded key-in lead nowhere afterwards.
  Keyin("goto over; gone: LV = 9; return; over: LV = 4");
  EXPECT_EQ(Record()->Settings->ActiveLevel, 4);
  Keyin("calld \"gone\"");
  EXPECT_EQ(LastShown(), "qsm code not found");
  EXPECT_EQ(Record()->Settings->ActiveLevel, 4);
}

TEST_F(MacroRuns, StartupProgramAndCommandProcedures) {
  const std::string startup = GetModuleDirectory() + "morvane.qsm";
  // The file lies beside the test program and not in the test's folder. The check keeps the test
  // from overwriting, and later deleting, a file that was already there.
  ASSERT_FALSE(fs::exists(startup)) << "a start-up program already lies beside the tests";
  // A missing start-up program is not a failure for the caller: the result is 0 and the absence
  // shows up as a message only.
  EXPECT_EQ(MacroInterpreter::CompileStartupProgram(instance_), 0);
  EXPECT_TRUE(Said("can not open program file " + startup));
  MacroInterpreter::RunStatement(instance_, "calld \"OnLoad\"");
  EXPECT_EQ(LastShown(), "qsm code not found");
  EXPECT_EQ(I("lasterrorcode"), 69);

  // A fresh interpreter reads one that is there, once.
  Engine().macro.interpreter = std::make_unique<MacroInterpreter>(1);
  {
    std::FILE* f = std::fopen(startup.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The leading goto carries a run from the top past the procedures, so that none of them runs
    // by being fallen into. The labels 9999 and 20001 set levels of their own, which would betray
    // a call that should not get through.
    std::fputs("goto skip\nQSM10500:\nActiveLevel = 11\nreturn\nqsm10000:\nActiveLevel = 12\nreturn\n"
               "QSM20000:\nActiveLevel = 13\nreturn\nQSM9999:\nActiveLevel = 14\nreturn\n"
               "QSM20001:\nActiveLevel = 15\nreturn\nOnLoad:\nActiveColor = 3\nreturn\nskip:\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(MacroInterpreter::CompileStartupProgram(instance_), 0);
  fs::remove(startup);
  EXPECT_EQ(MacroInterpreter::CompileStartupProgram(instance_), 0) << "not read again";
  // The return value cannot prove that the second call read nothing, because a missing file gives
  // 0 as well. The count does.
  EXPECT_EQ(M().StartupCompileCount(), 1);
  MacroInterpreter::RunStatement(instance_, "calld \"OnLoad\"");
  EXPECT_EQ(Record()->Settings->ActiveColor, 3);
  // A statement that defines the resident label anew, twice, gives it back when its words go.
  MacroInterpreter::RunStatement(instance_, "goto out; onload: ActiveColor = 5; onload: return; out: ActiveColor = 6");
  // The goto skips both definitions of onload, so the colour is 6 from the last part. What matters
  // is the label: it must lead to the resident procedure again and not into the discarded words.
  EXPECT_EQ(Record()->Settings->ActiveColor, 6);
  MacroInterpreter::RunStatement(instance_, "calld \"OnLoad\"");
  EXPECT_EQ(Record()->Settings->ActiveColor, 3) << "the start-up program's OnLoad runs again";
  // A command number is turned into a label of the form QSM<number>, whatever its case: 10000
  // finds qsm10000 and sets level 12.
  for (auto [id, level] : {std::pair{10500, 11}, {10000, 12}, {20000, 13}}) {
    MacroInterpreter::RunCommandProcedure(instance_, id);
    EXPECT_EQ(Record()->Settings->ActiveLevel, level) << id;
  }
  // Through the menu command road only 10000-20000 reach the interpreter.
  Record()->Settings->ActiveLevel = 1;
  for (int id : {9999, 20001}) DispatchMenuCommand(instance_, static_cast<uint32_t>(id), 0);
  EXPECT_EQ(Record()->Settings->ActiveLevel, 1);
  DispatchMenuCommand(instance_, 10500, 0);
  EXPECT_EQ(Record()->Settings->ActiveLevel, 11);
}

TEST_F(MacroSources, ContinuationsDirectivesAndIncludes) {
  const std::string inc = Write("inc.bas", "depth = 1\n");
  // The dash at the end of the first line joins it to the next, giving a = 1 + 2. The dash after b
  // stands in a comment and joins nothing, so the #IF below it is still seen as a directive. DEBUG
  // is undefined for c, defined for d and undefined again by #U for e, so d alone is set.
  const std::string prog = Write("prog.bas",
                                 "a = 1 + -\n2\n"
                                 "b = 3 ! not continued -\n"
                                 "#IF DEBUG\nc = 1\n#ENDIF\n"
                                 "#DEFINE DEBUG\n#IF DEBUG\nd = 1\n#ENDIF\n"
                                 "#U\n#IF DEBUG\ne = 1\n#ENDIF\n"
                                 "#INCLUDE '" + inc + "'\n"
                                 "f = 6\n");
  Keyin("@" + prog);
  EXPECT_EQ(I("a"), 3);
  EXPECT_EQ(I("b"), 3);
  // A skipped line may leave no symbol at all, and I() answers -12345 for that, so the missing
  // symbol is tested first.
  EXPECT_EQ(M().FindSymbol("c") < 0 || I("c") == 0, true);
  EXPECT_EQ(I("d"), 1);
  EXPECT_EQ(M().FindSymbol("e") < 0 || I("e") == 0, true);
  EXPECT_EQ(I("depth"), 1);
  EXPECT_EQ(I("f"), 6);
  // A missing program file: the message, nothing compiled.
  Keyin("@" + dir_ + "/none.bas");
  EXPECT_TRUE(Said("can not open program file " + dir_ + "/none.bas"));
}

TEST_F(MacroSources, IncludesCarryTheirNestingLevel) {
  const std::string bad = Write("bad.bas", "x = 1 @@ 2\n");
  const std::string outer = Write("outer.bas", "y = 1\n#INCLUDE '" + bad + "'\n");
  Keyin("@" + outer);
  EXPECT_TRUE(Said("unknown operator - @@ * ERROR * source line 1 in " + bad))
      << M().Messages().back().text;
  // Includes that include themselves stop at the nesting bound, with a message.
  const std::string self = dir_ + "/self.bas";
  Write("self.bas", "#INCLUDE '" + self + "'\n");
  Keyin("@" + self);
  EXPECT_TRUE(Said("can not read program file " + self + ": nested too deep"));
  // One program opens at most 499 files: itself and 498 includes; the next is refused.
  const std::string one = Write("one.bas", "k = 1\n");
  // The order matters. Messages are kept from one key-in to the next, so the run that must not
  // report has to come before the one that must.
  for (int includes : {498, 499}) {
    std::string many;
    for (int i = 0; i < includes; ++i) many += "#INCLUDE '" + one + "'\n";
    const std::string many_path = Write("many.bas", many);
    Keyin("@" + many_path);
    EXPECT_EQ(Said("too many include files"), includes == 499) << includes;
  }
}

TEST_F(MacroSources, ScrambledRecordsCompileLikeText) {
  std::string bin;
  // The line is taken by value because it is scrambled in place. Each record is a length in two
  // bytes, low byte first, followed by that many scrambled characters. These lines are shorter
  // than 256 characters, so the high byte is 0.
  for (std::string line : {"g = 40 + 2", "h$ = \"bin\"", "#DEFINE X"}) {
    UnscrambleProgramLine(line.data(), line.size());  // scrambling is the same operation
    bin.push_back(static_cast<char>(line.size()));
    bin.push_back(0);
    bin += line;
  }
  const std::string path = Write("prog.bin", bin);
  Keyin("@" + path);
  EXPECT_EQ(I("g"), 42);
  EXPECT_EQ(S("h$"), "bin");
  // A directive is no directive in a record: its "#" is an operator out of place.
  EXPECT_TRUE(Said("unknown operator  op_branch 34")) << M().Messages().back().text;
  // A record that claims 1000 bytes or more stops the reading.
  Write("big.bin", std::string("\xE8\x03", 2) + std::string(1000, 'x'));
  Keyin("@" + dir_ + "/big.bin");
  EXPECT_TRUE(Said("bad record in program file"));
}

TEST_F(MacroSources, LogicalNames) {
  setenv("KRTLIB", "/lib/", 1);
  // The value takes the place of the name and its colon, and no separator is added: "/lib/" and
  // "a/b.bas" are simply joined. With the variable unset the prefix is dropped, while a single
  // letter such as c: stays as it is.
  EXPECT_EQ(TranslateLogicalName("KRTLIB:a/b.bas"), "/lib/a/b.bas");
  unsetenv("KRTLIB");
  EXPECT_EQ(TranslateLogicalName("KRTLIB:a/b.bas"), "a/b.bas");
  EXPECT_EQ(TranslateLogicalName("c:x"), "c:x");
  // A program reads no environment but the engine's own names.
  setenv("SECRETVALUE", "s3", 1);
  // A name that is not the engine's own is treated like an unset one, even though the environment
  // holds a value for it.
  EXPECT_EQ(TranslateLogicalName("SECRETVALUE:x"), "x");
  Keyin("t$ = trnsym$(\"SECRETVALUE\")");
  EXPECT_EQ(S("t$"), "");
  unsetenv("SECRETVALUE");
}

TEST_F(MacroLongPaths, ProgramsAndIncludesKeepTheirWholePaths) {
  // Long enough to reveal a path cut to a fixed buffer of 256 or 260 characters anywhere between
  // the reader and the error message.
  const std::string inc = LongPath('i', 300, ".bas");
  const std::string prog = LongPath('p', 300, ".bas");
  ASSERT_EQ(inc.size(), 300u);
  ASSERT_EQ(prog.size(), 300u);
  // Write() puts the folder in front again, so the folder and its slash are cut off here. The
  // division by zero fails while running, not while compiling, which shows that the full path is
  // still known at run time.
  Write(inc.substr(dir_.size() + 1), "d = 1 / 0\n");
  Write(prog.substr(dir_.size() + 1), "a = 1\n#INCLUDE '" + inc + "'\n");
  Keyin("@" + prog);
  EXPECT_EQ(I("a"), 1);
  EXPECT_TRUE(Said("cannot divide by zero  \n * ERROR * source line 1 in " + inc))
      << M().Messages().back().text;
  EXPECT_FALSE(Said("nested too deep"));
  // Only a name the system cannot open fails, with the reader's own message.
  const std::string missing = LongPath('m', 300, ".bas");
  Keyin("@" + missing);
  EXPECT_TRUE(Said("can not open program file " + missing));
}

TEST_F(MacroStatements, PrintingAndUnits) {
  // Without a unit the values go to the host as one text, separated by blanks, with reals shown to
  // four decimals.
  Keyin("p \"a\", 1, 2.5");
  EXPECT_EQ(LastShown(), "a 1 2.5000");
  Keyin("p #3, \"x\"");
  EXPECT_TRUE(Said("unit not open"));
  const std::string k = dir_ + "/k.txt";
  Keyin("open #1, \"" + k + "\"; p #1, \"hello\"; close #1");
  EXPECT_EQ(test::ReadWholeFile(k), "hello\n");
  EXPECT_EQ(I("lasterrorcode"), 0);
  // The file holds one line. The second read therefore finds the end, leaves an empty string and
  // makes eof negative.
  Keyin("openr #2, \"" + k + "\"; read #2, r$; read #2, q$; ke = eof(#2); close #2");
  EXPECT_EQ(S("r$"), "hello");
  EXPECT_EQ(S("q$"), "");
  EXPECT_LT(I("ke"), 0);
  const std::string b = dir_ + "/b.bin";
  // On a unit opened with openb just the strings are written: the 5 leaves no bytes, and no blanks
  // or line end are added.
  Keyin("openb #4, \"" + b + "\"; p #4, \"ab\", 5, \"cd\"; close #4");
  EXPECT_EQ(test::ReadWholeFile(b), "abcd");
  Keyin("open #5, \"" + dir_ + "/no/such/dir/x\"");
  EXPECT_EQ(I("lasterrorcode"), 30);
  Keyin("unlink \"" + b + "\"");
  EXPECT_EQ(I("lasterrorcode"), 0);
  EXPECT_FALSE(fs::exists(b));
  // Deleting a file that is no longer there sets -1, where the deletion before it set 0.
  Keyin("unlink \"" + b + "\"");
  EXPECT_EQ(I("lasterrorcode"), -1);
  // A read keeps at most 510 characters of a line; the next read starts on the next line.
  const struct {
    size_t length;
    size_t kept;
  } lines[] = {{509, 509}, {510, 510}, {511, 510}, {600, 510}};
  for (const auto& l : lines) {
    const std::string long_line = Write("long.txt", std::string(l.length, 'L') + "\nnext\n");
    Keyin("openr #2, \"" + long_line + "\"; read #2, r$; read #2, q$; close #2");
    EXPECT_EQ(S("r$"), std::string(l.kept, 'L')) << l.length;
    EXPECT_EQ(S("q$"), "next") << l.length;
  }
  // Programs open units 1 to 250.
  Keyin("open #250, \"" + dir_ + "/u250.txt\"; p #250, \"last\"; close #250");
  EXPECT_EQ(test::ReadWholeFile(dir_ + "/u250.txt"), "last\n");
  // Asked before unit 251 is tried, because that message would then stay among the kept ones.
  EXPECT_FALSE(Said("OPEN bad unit #"));
  Keyin("open #251, \"" + dir_ + "/u251.txt\"");
  EXPECT_TRUE(Said("OPEN bad unit #"));
  EXPECT_FALSE(fs::exists(dir_ + "/u251.txt"));
}

TEST_F(MacroStatements, StringsAndLists) {
  // Element 0 receives the number of pieces and the pieces follow from 1. The empty piece between
  // the two commas counts, so there are four and the c is in element 4. The array was dimensioned
  // for 2 and grows to take them.
  Keyin("dim pa$(2); parse pa$(~), \"a,b,,c\", \",\"; n = pa$(0); p3$ = pa$(4)");
  EXPECT_EQ(I("n"), 4);
  EXPECT_EQ(S("p3$"), "c");
  // Words that are not numbers are skipped: x is passed over and three numbers remain, with their
  // count in element 0. They are copied to scalars so that RealOf() can read them without the
  // truncation in I().
  Keyin("dim fr(2); str_real fr(~), \"x 1.5 -2 3\"; m = fr(0); g1 = fr(1); g2 = fr(2); g3 = fr(3)");
  EXPECT_EQ(I("m"), 3);
  EXPECT_DOUBLE_EQ(M().RealOf(M().FindSymbol("g1")), 1.5);
  EXPECT_DOUBLE_EQ(M().RealOf(M().FindSymbol("g2")), -2);
  EXPECT_DOUBLE_EQ(M().RealOf(M().FindSymbol("g3")), 3);
  // An integer array takes the numbers truncated.
  Keyin("dim ir(2); str_real ir(~), \"x 1.5 -2 3\"; j1 = ir(1)");
  EXPECT_EQ(I("j1"), 1);
  // Drops the folder and the last extension only, so the dot inside the name stays.
  Keyin("f$ = \"/d/plan.v1.dgn\"; getname f$");
  EXPECT_EQ(S("f$"), "plan.v1");
  // A text that runs itself stops at the nesting bound.
  Keyin("x$ = \"h_ x$\"; h_ x$");
  EXPECT_TRUE(Said("too many nested h_ statements"));
  // The text runs with the variables of the statement around it, so hv is already 3 when hw is
  // computed.
  Keyin("h_ \"hv = 3\"; hw = hv + 1");
  EXPECT_EQ(I("hw"), 4);
  // Without a console the answer is the default, or nothing; only a string can take it.
  Keyin("a$ = \"old\"; input$ \"dflt\", \"Name? \", a$; b$ = \"old\"; input$ \"Name? \", b$");
  EXPECT_EQ(S("a$"), "dflt");
  EXPECT_EQ(S("b$"), "");
  Keyin("ni = 1; input$ \"Name? \", ni");
  EXPECT_TRUE(Said("bad INPUT$ command, no string variable to recieve input"));
  Keyin("level +");
  EXPECT_TRUE(Said("bad on/off command no + or -"));
  Keyin("line 5");
  EXPECT_TRUE(Said("corruption at line"));
}

TEST_F(MacroStatements, EngineCommands) {
  // The viewing statements take the same steps as a URL's parameters.
  Keyin("levels \"3,5-7\"");
  std::string on;
  FormatLevelsOnList(instance_, on);
  EXPECT_EQ(on, "3,5,6,7");
  Keyin("url \"http://h/p\"");
  const test::HostCall* nav = nullptr;
  // Keeps the last navigation among the recorded calls. A url statement without a window name goes
  // to "_self".
  for (const test::HostCall& c : host_.calls())
    if (c.op == "navigate") nav = &c;
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(nav->text, "http://h/p");
  EXPECT_EQ(nav->caption, "_self");
  // The statement sets the instance's printer: the built-in PDF printer is always there, a queue
  // no spooler knows is refused with the print job's own code.
  Keyin("printsetdefaultprinter \"PDF file\"");
  EXPECT_EQ(I("lasterrorcode"), 0);
  Keyin("printsetdefaultprinter \"NoSuchQueue\"");
  EXPECT_EQ(I("lasterrorcode"), kNoPrinterContext);
}

TEST_F(MacroTrust, OutsideRunsViewButNeitherReadWriteNorDelete) {
  const std::string keep = Write("keep.txt", "kept");
  const std::string made = dir_ + "/made.txt";
  // A unit the user opened before the outside run began.
  const std::string unit = dir_ + "/unit.txt";
  Keyin("open #3, \"" + unit + "\"; p #3, \"mine\"");
  // The host lets outside content read inside this folder only: the statements are refused all
  // the same.
  host_.SetPathPolicy([this](const std::string& path) { return path.rfind(dir_, 0) == 0; });
  {
    OutsideContentScope outside;
    struct Refusal {
      std::string keyin, shown;
      int code;  // lasterrorcode after it, or 99 when not checked
    };
    const Refusal refusals[] = {
        {"open #3, \"" + made + "\"", "open " + made, 30},
        {"openr #1, \"" + keep + "\"", "openr " + keep, 30},
        {"opena #1, \"" + made + "\"", "opena " + made, 30},
        {"openb #1, \"" + made + "\"", "openb " + made, 30},
        {"read #3, r$", "read #3", 99},
        {"close #3", "close #3", 99},
        {"unlink \"" + keep + "\"", "unlink " + keep, -1},
        {"@" + keep, "@" + keep, 99},
        {"h_ \"@" + keep + "\"", "h_ @" + keep, 99},
        {"h_ \"p 1\"", "h_ p 1", 99},
        {"url \"file:///etc/passwd\"", "url file:///etc/passwd", 99},
        {"url \"https://h/q\"", "url https://h/q", 99},
        {"p #3, \"x\"", "p #3", 99},
        {"placeline", "placeline", 99},
        {"placestring", "placestring", 99},
        {"openredline", "openredline", 99},
        {"closeredline", "closeredline", 99},
        {"printsetdefaultprinter \"p\"", "printsetdefaultprinter p", -1},
    };
    for (const Refusal& r : refusals) {
      // Set before each statement so that a code left by the previous row cannot pass for this
      // one's. A row with 99 checks the shown text only.
      Keyin("lasterrorcode = 99");
      Keyin(r.keyin);
      // The text names the statement with its evaluated argument. For the open statements that is
      // the path, without the unit number.
      EXPECT_EQ(LastShown(), "Not allowed from outside content: " + r.shown) << r.keyin;
      if (r.code != 99) {
        EXPECT_EQ(I("lasterrorcode"), r.code) << r.keyin;
      }
    }
    EXPECT_TRUE(host_.Texts("navigate").empty());
    // What only changes what is shown runs.
    Keyin("ActiveLevel = 2 + 3");
    EXPECT_EQ(Record()->Settings->ActiveLevel, 5);
    Keyin("p \"shown\"");
    EXPECT_EQ(LastShown(), "shown");
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(test::ReadWholeFile(keep), "kept");
  // The user's unit stayed open and untouched through the refusals.
  Keyin("p #3, \"again\"; close #3");
  // Both lines are there because the refused open and close of unit 3 never reached the user's
  // file. Once the scope has ended, the same p and close work.
  EXPECT_EQ(test::ReadWholeFile(unit), "mine\nagain\n");
}

TEST_F(MacroTrust, ProceduresFromOutsideSourceStayOutsideCode) {
  const std::string keep = Write("keep.txt", "kept");
  // A package's macro block, compiled into the resident program.
  const size_t first = M().CodeEnd();
  for (const std::string& line : std::vector<std::string>{"goto past", "Pkg:", "unlink \"" + keep + "\"", "return", "past:"})
    M().CompileLine(line);
  M().MarkOutsideCode(first);
  M().FinishMenuMacros();
  // The caller is trusted at this point, so the refusal below can come only from the mark on the
  // procedure's own words. Calling code through a trusted key-in does not lend it the caller's
  // rights.
  ASSERT_TRUE(ContentIsTrusted());
  Keyin("calld \"pkg\"");
  EXPECT_EQ(LastShown(), "Not allowed from outside content: unlink " + keep);
  EXPECT_EQ(I("lasterrorcode"), -1);
  EXPECT_EQ(test::ReadWholeFile(keep), "kept");
  // The user's own key-in still may.
  Keyin("unlink \"" + keep + "\"");
  EXPECT_EQ(I("lasterrorcode"), 0);
  EXPECT_FALSE(fs::exists(keep));
}

TEST_F(MacroTrust, APackagesStartupProgramOnlyWhereTheHostAllowsItAndAsOutsideCode) {
  const std::string keep = Write("keep.txt", "kept");
  const std::string startup = GetModuleDirectory() + "morvane.qsm";
  ASSERT_FALSE(fs::exists(startup)) << "a start-up program already lies beside the tests";
  {
    std::FILE* f = std::fopen(startup.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("goto skip\nOnLoad:\nActiveColor = 4\nreturn\nskip:\n", f);
    std::fclose(f);
  }
  // The deletion stands before the colour on purpose: a colour of 7 shows that the refused
  // statement did not end the procedure.
  const std::string package_program =
      "goto skip\nOnLoad:\nunlink \"" + keep + "\"\nActiveColor = 7\nreturn\nskip:\n";
  int packages = 0;
  auto load = [&](bool with_program) {
    test::PackageWriter w;
    w.Add(200, "notes.txt", "notes.txt", "notes\n");
    if (with_program) w.Add(200, "morvane.qsm", "morvane.qsm", package_program);
    auto* store = new StreamStore(instance_);  // its handles lead back to the instance
    EXPECT_EQ(store->LoadPackageFile(w.WriteTo("macro" + std::to_string(++packages) + ".pkg").c_str()), 0);
    // The old store is deleted just before the new one takes its place, so the record holds one
    // store at a time.
    delete Record()->Streams;
    Record()->Streams = store;
  };
  struct Case {
    const char* name;
    bool allowed, packaged;
    int colour;  // what OnLoad sets
    bool refused;
  } cases[] = {
      {"the host does not allow server macros: the engine's own", false, true, 4, false},
      {"allowed: the package's, run as outside code", true, true, 7, true},
      {"allowed, the package has none: the engine's own", true, false, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.packaged);
    host_.SetAllowsServerMacros(c.allowed);
    // The start-up program is read once per interpreter, so each case needs a new one to choose
    // its source again.
    Engine().macro.interpreter = std::make_unique<MacroInterpreter>(1);
    host_.Clear();
    EXPECT_EQ(MacroInterpreter::CompileStartupProgram(instance_), 0);
    // Neither program sets 0, so a 4 or a 7 afterwards tells which OnLoad ran in this case.
    Record()->Settings->ActiveColor = 0;
    EXPECT_TRUE(ContentIsTrusted());
    MacroInterpreter::RunStatement(instance_, "calld \"OnLoad\"");
    EXPECT_EQ(Record()->Settings->ActiveColor, c.colour);
    EXPECT_EQ(LastShown() == "Not allowed from outside content: unlink " + keep, c.refused) << LastShown();
    EXPECT_EQ(test::ReadWholeFile(keep), "kept");
  }
  host_.SetAllowsServerMacros(false);
  fs::remove(startup);
}

}  // namespace
}  // namespace krt
