/*
 * Feeds macro source lines through compile, link and execute on a new interpreter and checks the
 * values, variables and messages left behind. Run appends its lines to the code already held, then
 * links and executes just that new range, so variables set by one Run can be read by the next or
 * by Eval. Eval compiles a single expression and evaluates its words directly, with no link or
 * execute step. An error shows both as a message in a growing log and as a stopped interpreter, so
 * tests clear the stop where they go on after one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_log.h"
#include "engine/macro/macro_program.h"
#include "engine/macro/macro_words.h"
#include "engine/tools/content_trust.h"
#include "tests/tools/tools_fixture.h"

namespace krt {
namespace {

using K = MacroValue::Kind;

// Lines compiled by the real compiler, linked and run on a fresh interpreter.
class MacroRunTest : public test::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // The echo switch is a free function's setting, not the interpreter's, so TearDown has to turn
    // it back on for whatever test runs next.
    SetMacroLogEcho(false);
    Engine().macro.interpreter = std::make_unique<MacroInterpreter>(1);
  }
  void TearDown() override {
    SetMacroLogEcho(true);
    ToolsTest::TearDown();
  }
  MacroInterpreter& M() { return *Engine().macro.interpreter; }
  void Run(const std::vector<std::string>& lines) {
    // CodeEnd is one past the last word, so the old end is the first new word and the range given
    // to LinkCode and Execute is inclusive at both ends.
    const size_t first = M().CodeEnd();
    for (const std::string& l : lines) M().CompileLine(l);
    M().LinkCode(first, M().CodeEnd() - 1);
    M().Execute(first, M().CodeEnd() - 1);
  }
  // The first value an expression leaves, evaluated from its compiled words.
  MacroValue Eval(const std::string& expression) {
    // An expression that failed before this one leaves the interpreter stopped; without the reset
    // its stop would carry over into this evaluation.
    M().ClearStop();
    const size_t first = M().CodeEnd();
    M().CompileLine(expression);
    M().SetWordPosition(first + 1);  // past the line marker
    M().EvaluateExpression();
    // Values are counted from 1, so index 0 is not a result. An expression that leaves nothing
    // gives a default value instead of a read past the end.
    return M().ValueCount() >= 1 ? M().Values()[1] : MacroValue{};
  }
  // A scalar's value, read by its type: names outside i-n are reals.
  int32_t I(const char* name) {
    const int s = M().FindSymbol(name);
    // An absent name gives a number that no test expects, so a misspelt or never compiled variable
    // fails its check visibly.
    if (s < 0) return -12345;
    return M().Symbol(s).type == 'f' ? static_cast<int32_t>(M().RealOf(s)) : M().IntegerOf(s);
  }
  double F(const char* name) { return M().RealOf(M().FindSymbol(name)); }
  std::string S(const char* name) { return M().StringOf(M().FindSymbol(name)); }
  // Matches part of a message anywhere in the log, including those of earlier runs in the same
  // test, so the text looked for must be new to that test.
  bool Said(const std::string& text) {
    for (const MacroMessage& m : M().Messages())
      if (m.text.find(text) != std::string::npos) return true;
    return false;
  }
};

class MacroEvaluate : public MacroRunTest {};
class MacroControlFlow : public MacroRunTest {};

// For an error case the text need only occur within the message, and the number is compared just
// when the kind is integer.
struct Case {
  const char* source;
  K kind;
  double number;     // integers and reals
  const char* text;  // strings; for an error case, the message
  bool error = false;
};

TEST_F(MacroEvaluate, ExpressionsAndFunctions) {
  // These arrays serve the cases below. Filling a$ with three values makes a$(0) 3, and seqsearch
  // for b* stops at element 2, "bx", before reaching "by".
  Run({"x$ = \"abc\"", "dim a$(5)", "a$(~) = \"a\", \"bx\", \"by\"", "dim l(8)",
       "l(~) = 4101, 7, 0, 0, 0, 0"});
  // Some results pin down less usual rules. Powers group from the left and give a real: (2 ^ 3) ^
  // 2 is 64, not 512. Operator and works on bits, so 1 and 2 is 0. rgb puts the first value in the
  // low byte: 1 + 2 * 256 + 3 * 65536 = 197121. swapword turns 0x00010002 into 0x00020001, which
  // is 131073.
  const Case cases[] = {
      {"2 + 3 * 4", K::kInteger, 14, ""},
      {"(2 + 3) * 4", K::kInteger, 20, ""},
      {"2 ^ 3 ^ 2", K::kReal, 64.0, ""},
      {"7 / 2", K::kInteger, 3, ""},
      {"7.0 / 2", K::kReal, 3.5, ""},
      {"7 / 0", K::kInteger, 7, "cannot divide by zero", true},
      {"\"ab\" * 3", K::kString, 0, "ababab"},
      {"\"banana\" - \"an\"", K::kString, 0, "ba"},
      {"len(x$) + 1", K::kInteger, 4, ""},
      {"1 and 2", K::kInteger, 0, ""},
      {"1 and 1", K::kInteger, 1, ""},
      {"for$(3.14159, 8.2)", K::kString, 0, "    3.14"},
      {"mid$(\"abcdef\", 2, 3)", K::kString, 0, "bcd"},
      {"mid$(\"abcdef\", 9, 3)", K::kString, 0, ""},
      {"left$(\"ab\", 0)", K::kString, 0, "bad value for left$", true},
      {"instr(\"hello\", \"ll\")", K::kInteger, 3, ""},
      {"hex$(255)", K::kString, 0, "ff"},
      {"hex$(\"ff\")", K::kString, 0, "255"},
      {"val(\"a1.5b\")", K::kReal, 1.5, ""},
      {"rgb(1, 2, 3)", K::kInteger, 197121, ""},
      {"bitset(0, 33)", K::kInteger, 2, ""},
      {"swapword(65538)", K::kInteger, 131073, ""},
      {"setc$(\"ab\", 65, 4)", K::kString, 0, "ab A"},
      {"fixr$(\"abc\", 5)", K::kString, 0, "  abc"},
      {"fixr$(\"abc\", 2)", K::kString, 0, "ab"},
      {"seqsearch(a$(~), \"b*\")", K::kInteger, 2, ""},
      {"link_num(l(~), 0)", K::kString, 0, "bad linkage count", true},
      {"time$(99)", K::kString, 0, "timer not initilized"},
      {"mod(7, 0)", K::kInteger, 7, "cannot divide by zero", true},
      {"mod(7, 3)", K::kInteger, 1, ""},
      {"gh(1)", K::kInteger, 1, "unknown operator  op_branch 25", true},
      {"-\"ab\"", K::kString, 0, "bad arguments to -", true},
      {"a$(0)", K::kInteger, 3, ""},
      {"\"x\" < \"y\"", K::kInteger, 1, ""},
      {"5 % 3", K::kInteger, 6, ""},
  };
  for (const Case& c : cases) {
    const size_t before = M().Messages().size();
    const MacroValue v = Eval(c.source);
    if (c.error) {
      // Fatal on purpose: without a new message, back() would show an older case's text or read an
      // empty list.
      ASSERT_GT(M().Messages().size(), before) << c.source;
      EXPECT_NE(M().Messages().back().text.find(c.text), std::string::npos)
          << c.source << ": " << M().Messages().back().text;
      EXPECT_TRUE(M().Stopped()) << c.source;
      // A failed operation still leaves a value: 7 / 0 and mod(7, 0) both leave the left operand
      // 7.
      if (c.kind == K::kInteger) EXPECT_EQ(v.integer, c.number) << c.source;
      continue;
    }
    EXPECT_EQ(M().Messages().size(), before) << c.source << ": " << M().Messages().back().text;
    EXPECT_EQ(v.kind, c.kind) << c.source;
    if (c.kind == K::kString) EXPECT_EQ(v.text, c.text) << c.source;
    else if (c.kind == K::kInteger) EXPECT_EQ(v.integer, c.number) << c.source;
    else EXPECT_DOUBLE_EQ(v.real, c.number) << c.source;
  }
}

TEST_F(MacroEvaluate, BoundsOfValuesAndResults) {
  // 74 values fit; the 75th ends the statement.
  std::string list = "1";
  for (int i = 2; i <= 74; ++i) list += ", " + std::to_string(i);
  Eval(list);
  EXPECT_EQ(M().ValueCount(), 74);
  EXPECT_FALSE(M().Stopped());
  Eval(list + ", 75");
  EXPECT_TRUE(Said("statement is too long"));
  // A repeated string is cut where its 2048-byte buffer ends.
  EXPECT_EQ(Eval("\"a\" * 100000").text, std::string(2047, 'a'));
  EXPECT_EQ(Eval("fixr$(\"a\", 5000)").text.size(), 2047u);
}

TEST_F(MacroEvaluate, ArrayElements) {
  Run({"dim b(3)", "b(~) = 5, 6", "dim c(2, 3)", "c(1, 2) = 9"});
  // Element 0 holds the number of values assigned, 2, and not the dimension 3.
  EXPECT_EQ(Eval("b(0)").integer, 2);
  EXPECT_EQ(Eval("b(2)").integer, 6);
  const MacroValue row = Eval("c(1, ~)");
  EXPECT_EQ(row.kind, K::kWholeArray);
  // A row of c(2, 3) has subscripts 0 to 3, hence four elements.
  EXPECT_EQ(row.length, 4);
  EXPECT_EQ(Eval("c(1, 2)").integer, 9);
  Eval("c(1)");
  EXPECT_TRUE(Said("wrong # of parameters for array"));
}

TEST_F(MacroControlFlow, IfElseifElseRunsOneBranch) {
  // Each branch adds its own amount, so a second branch running as well would show in the sum: 10
  // + 20 for x = 1 instead of 10.
  for (int x : {1, 2, 3}) {
    Run({"x = " + std::to_string(x), "r = 0",
         "if x = 1 then", "r = r + 10", "elseif x = 2 then", "r = r + 20", "else", "r = r + 30",
         "endif"});
    EXPECT_EQ(I("r"), 10 * x) << x;
  }
  // A single-line if runs its statement only for exactly 1; the block form for any non-zero.
  Run({"k = 0", "if 2 goto skip", "k = 1", "skip:", "if 2 then", "m = 5", "endif"});
  EXPECT_EQ(I("k"), 1);
  EXPECT_EQ(I("m"), 5);
}

TEST_F(MacroControlFlow, ForLoops) {
  Run({"n = 0", "for i = 1 to 3", "n = n + i", "next"});
  EXPECT_EQ(I("n"), 6);
  // The loop variable keeps the last value the body ran with and is not left one step beyond the
  // limit.
  EXPECT_EQ(I("i"), 3);
  Run({"n = 0", "for i = 3 to 1", "n = n + 1", "next"});
  EXPECT_EQ(I("n"), 0);
  // Shifting by a digit records the order of the passes as well as their number: 3, 32, 321. The
  // list form below does the same with two digits: 5, 507, 50711.
  Run({"n = 0", "for i = 3 to 1 step -1", "n = n * 10 + i", "next"});
  EXPECT_EQ(I("n"), 321);
  Run({"n = 0", "for i = 5, 7, 11", "n = n * 100 + i", "next"});
  EXPECT_EQ(I("n"), 50711);
  // A key-in's whole loop on one line loops within its own words.
  Run({"n = 0; for i = 1 to 4; n = n + 1; next; z = 7"});
  EXPECT_EQ(I("n"), 4);
  EXPECT_EQ(I("z"), 7);
  // A step that truncates to 0 would never end an integer loop.
  Run({"n = 0", "for i = 1 to 3 step 0.5", "n = n + 1", "next"});
  EXPECT_TRUE(Said("bad step in for loop"));
  EXPECT_EQ(I("n"), 0);
}

TEST_F(MacroControlFlow, DowhileAndSelect) {
  Run({"k = 0", "dowhile k < 5", "k = k + 1", "endwhile"});
  EXPECT_EQ(I("k"), 5);
  Run({"r = 0", "select 2", "case 2", "r = r + 1", "case 2", "r = r + 10", "case 3",
       "r = r + 100", "endselect"});
  // Every matching case runs, not just the first: 1 + 10, while case 3 adds nothing.
  EXPECT_EQ(I("r"), 11);
  Run({"q = 0", "select 2", "case \"a\"", "q = 1", "endselect", "q = 2"});
  EXPECT_TRUE(Said("invalid case type, cannot mix types"));
  EXPECT_EQ(I("q"), 0);
  EXPECT_EQ(M().SelectDepth(), 1u);  // left behind by the ended run ...
  M().ClearStop();
  Run({"q = 3"});
  EXPECT_EQ(M().SelectDepth(), 0u);  // ... and emptied when the next one starts
}

TEST_F(MacroControlFlow, ProceduresAndLabels) {
  Run({"d = 0", "call one", "goto done", "one:", "d = d + 1", "call two", "return", "two:",
       "d = d * 10", "return", "done:"});
  // The value shows the nesting: one makes d 1, two makes it 10, and both returns lead back to
  // goto done, which skips the procedure bodies.
  EXPECT_EQ(I("d"), 10);
  // A label that does not exist: nothing runs.
  Run({"g = 1", "goto nowhere"});
  EXPECT_TRUE(Said("cannot find label Nowhere"));
  // Compiling alone enters g in the symbol table, so it reads 0 here and not the -12345 of an
  // absent name.
  EXPECT_EQ(I("g"), 0);
  // calld finds labels outside braces, not inside; a missing one goes on.
  Run({"goto over", "Start:", "w = 1", "return", "{", "inner:", "w = 2", "return", "}", "over:",
       "calld \"start\"", "calld \"inner\"", "calld \"nosuch\"", "v = 4"});
  // The label Start is found as "start", so case does not matter, and w would be 2 had the label
  // inside the braces been called.
  EXPECT_EQ(I("w"), 1);
  EXPECT_EQ(I("v"), 4);
  EXPECT_EQ(host_.Texts("error").back(), "qsm code not found");
  EXPECT_EQ(I("lasterrorcode"), 69);
  Run({"return"});
  EXPECT_TRUE(Said("unexpected RETURN ***"));
}

TEST_F(MacroControlFlow, BoundedStacks) {
  Run({"deep:", "call deep"});
  EXPECT_TRUE(Said("return stack overflow"));
  // The call that finds the stack full is refused without being pushed, so endless recursion ends
  // at a depth of 200.
  EXPECT_EQ(M().ReturnDepth(), 200u);
  std::vector<std::string> lines;
  // Each pair goes in at the current end, giving ten selects opened inside one another before the
  // first endselect.
  for (int i = 0; i < 10; ++i) lines.insert(lines.begin() + i * 2, {"select 1", "case 1"});
  for (int i = 0; i < 10; ++i) lines.push_back("endselect");
  M().ClearStop();
  Run(lines);
  EXPECT_TRUE(Said("too many nested selects"));
  // halt ends the run, never the process.
  Run({"h = 1", "halt 0", "h = 2"});
  EXPECT_EQ(I("h"), 1);
}

TEST_F(MacroControlFlow, LinkErrors) {
  struct LinkCase {
    std::vector<std::string> lines;
    const char* message;
    bool fatal;
  };
  // A stray endif or next just stops the interpreter; a block left open, or a stray endwhile, also
  // raises the fatal flag.
  const LinkCase cases[] = {
      {{"endif"}, "bad nesting of if/endif", false},
      {{"next"}, "bad nesting of for/next", false},
      {{"if 1 then", "x = 1"}, "more if(s) than endif(s) found", true},
      {{"dowhile 1"}, "more DOWHILE(s) than ENDWHILE(s) found", true},
      {{"endwhile"}, "bad nesting of dowhile/endwhile", true},
      {{"select 1"}, "more SELECT(s) than ENDSELECT(s) found", true},
  };
  for (const LinkCase& c : cases) {
    M().ClearFatalAbort();
    // Stops after linking, without Execute, so the messages can come only from compiling and
    // linking.
    const size_t first = M().CodeEnd();
    for (const std::string& l : c.lines) M().CompileLine(l);
    M().LinkCode(first, M().CodeEnd() - 1);
    EXPECT_TRUE(Said(c.message)) << c.message;
    EXPECT_TRUE(M().Stopped()) << c.message;
    EXPECT_EQ(M().FatalAbort(), c.fatal) << c.message;
  }
  // A value after a statement that takes none is no statement.
  M().ClearFatalAbort();
  Run({"line 5"});
  EXPECT_TRUE(Said("corruption at line"));
}

}  // namespace
}  // namespace krt
