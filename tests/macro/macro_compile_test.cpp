// Lines compiled into code words, read back in a short notation: L<n> a line marker, i:/f:/s:/a:
// integer, real, string and array variable words with the symbol's name, j: a jump to a label,
// l: a label definition, c4:/c5:/c6: constants with their stored value, st:<code>/<column> a
// statement, "," a comma, 0 a placeholder, and operator words in hexadecimal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/message_format.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_words.h"
#include "platform/system/files.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

// Walks the words from the given index up to CodeEnd() and joins their texts with single blanks,
// so one string comparison checks the kind, order and operands of a line's words together. The
// operand is a symbol index in variable, jump and label words, but an index into the constants in
// constant words.
std::string Decode(const MacroInterpreter& m, size_t from) {
  std::string out;
  for (size_t k = from; k < m.CodeEnd(); ++k) {
    const uint32_t w = m.Code()[k];
    const uint32_t operand = MacroOperand(w);
    // A lambda, so that a symbol is looked up just in the cases whose operand is a symbol index.
    // In a line marker or a statement word the same bits mean something else.
    const auto name = [&] { return std::string(m.Symbol(static_cast<int>(operand)).name); };
    std::string t;
    // Tested before the opcode, so that the placeholder word in for, elseif and dowhile lines
    // reads back as a plain 0.
    if (w == 0) {
      t = "0";
    } else {
      switch (MacroOpcode(w)) {
        case macro_op::kLineMarker: t = "L" + std::to_string(operand); break;
        case macro_op::kIntegerVariable: t = "i:" + name(); break;
        case macro_op::kRealVariable: t = "f:" + name(); break;
        case macro_op::kStringVariable: t = "s:" + name(); break;
        case macro_op::kArray: t = "a:" + name(); break;
        case macro_op::kJump: t = "j:" + name(); break;
        case macro_op::kLabel: t = "l:" + name(); break;
        case macro_op::kComma: t = ","; break;
        case macro_op::kIntegerConstant: t = "c4:" + std::to_string(m.IntegerConstant(operand)); break;
        case macro_op::kRealConstant: t = FormatString("c5:%g", m.RealConstant(operand)); break;
        case macro_op::kStringConstant: t = std::string("c6:") + m.StringConstant(operand); break;
        case macro_op::kStatement:
          // The operand packs two numbers: bits 16 to 23 hold the statement's code and the low
          // byte the column. For goto this gives st:10/1, the same 10 and 1 as in its row of the
          // keyword table.
          t = FormatString("st:%u/%u", (operand >> 16) & 0xFF, operand & 0xFF);
          break;
        // The whole word is shown, so two uses of one character stay apart: the minus of x=y-1 is
        // 07041402, the one of x=-1 is 07082801.
        default: t = FormatString("%08X", w); break;
      }
    }
    out += (out.empty() ? "" : " ") + t;
  }
  return out;
}

class MacroCompile : public test::EngineTest {
 protected:
  // Looks the interpreter up anew on each call, because Compile() replaces the object. A reference
  // kept from before a Compile() would dangle.
  MacroInterpreter& M() { return *Engine().macro.interpreter; }
  // The words one line adds to a fresh interpreter.
  std::string Compile(const std::string& text) {
    // Replacing the interpreter restarts the line count at 1 and drops earlier symbols, messages
    // and error counts. Tests that need a second line in the same program call CompileLine() on
    // M() after this.
    Engine().macro.interpreter = std::make_unique<MacroInterpreter>(1);
    const size_t from = M().CodeEnd();
    M().CompileLine(text);
    return Decode(M(), from);
  }
  std::vector<std::string> Messages(bool console) {
    std::vector<std::string> out;
    for (const MacroMessage& m : M().Messages())
      if (m.console == console) out.push_back(m.text);
    return out;
  }
};

TEST_F(MacroCompile, CodeWordsOfLines) {
  struct Case {
    const char* source;
    const char* words;
  };
  // The rows pair spellings whose words differ by context. An equals sign gives 07070F02 as an
  // assignment but 070E0F02 after if or elseif. A semicolon starts a new statement with its own
  // marker, still numbered L1. Names are lower-cased, but labels and the jumps to them get a
  // capital: goto start gives j:Start. An undeclared kount is an integer and x a real, by their
  // first letters.
  const Case cases[] = {
      {"x=-1", "L1 f:x 07070F02 07082801 c4:1"},
      {"x=y-1", "L1 f:x 07070F02 f:y 07041402 c4:1"},
      {"a = 1", "L1 f:a 07070F02 c4:1"},
      {"if a = 1 then", "L1 st:5/0 f:a 070E0F02 c4:1 st:6/0"},
      {"x = 1; y = 2", "L1 f:x 07070F02 c4:1 L1 f:y 07070F02 c4:2"},
      {"x = 1 ; if y = 2", "L1 f:x 07070F02 c4:1 L1 st:5/0 f:y 070E0F02 c4:2"},
      {"s$ = \"a\"\"b\"", "L1 s:s$ 07070F02 c6:a\"b"},
      {"s$ = \"it; \"\"is\"\"\"", "L1 s:s$ 07070F02 c6:it; \"is\""},
      {"1.5e3", "L1 f:e3"},
      {"a.b", "L1"},
      {"", "L1"},
      {"   ! only a comment", "L1"},
      {"? also a comment", "L1"},
      {"kount = 2", "L1 i:kount 07070F02 c4:2"},
      {"int z", "L1 i:z"},
      {"x = 2.5 * .5", "L1 f:x 07070F02 c5:2.5 07051E02 c5:0.5"},
      {"x = len(s$)", "L1 f:x 07070F02 07093C01 07010A00 s:s$ 07020A00"},
      {"x = a < = b", "L1 f:x 07070F02 f:a 07270F02 f:b"},
      {"x = 5 MOD 2", "L1 f:x 07070F02 c4:5 07433C02 c4:2"},
      {"x = a <> b and c", "L1 f:x 07070F02 f:a 070F0F02 f:b 07110C02 f:c"},
      {"p x, -1", "L1 st:1/0 f:x , 07082801 c4:1"},
      {"p -1", "L1 st:1/0 07082801 c4:1"},
      {"x = (-1)", "L1 f:x 07070F02 07010A00 07082801 c4:1 07020A00"},
      {"x = y--", "L1 f:x 07070F02 f:y 07183C01"},
      {"goto start", "L1 st:10/1 j:Start"},
      {"call Sub1", "L1 st:46/1 j:Sub1"},
      {"start:", "L1 l:Start"},
      {"for i = 1 to 3", "L1 st:23/0 0 i:i 07070F02 c4:1 st:24/0 c4:3"},
      {"elseif x = 2", "L1 0 st:173/0 f:x 070E0F02 c4:2"},
      {"dowhile k < 3", "L1 st:168/0 0 i:k 070B0F02 c4:3"},
      {"dim A(2, 3)", "L1 st:21/2 a:a 07010A00 c4:2 , c4:3 07020A00"},
      {"DIM B(2), k(3), s$(4)", "L1 st:21/2 a:b 07010A00 c4:2 07020A00 , a:k 07010A00 c4:3 "
                                "07020A00 , a:s$ 07010A00 c4:4 07020A00"},
      {"{ x = 1 }", "L1 f:x 07070F02 c4:1"},
      {"x = a[1]", "L1 f:x 07070F02 07680A00 c4:1 07690A00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(Compile(c.source), c.words);
    // Holds for 1.5e3 and a.b as well, although tokens of theirs are dropped; the next test shows
    // where that is reported.
    EXPECT_EQ(M().CompileErrors(), 0);
  }
}

TEST_F(MacroCompile, DroppedTokensSayBadErrorOnTheConsoleAndAreNotCounted) {
  Compile("1.5e3");
  EXPECT_EQ(Messages(true), (std::vector<std::string>{" bad error \n"}));
  Compile("a.b");
  // The count is for this line alone, since Compile() began with a new interpreter and the message
  // of 1.5e3 went with the old one.
  EXPECT_EQ(Messages(true).size(), 3u) << "a, .b's real and b are each dropped";
  EXPECT_EQ(M().CompileErrors(), 0);
  EXPECT_TRUE(Messages(false).empty());
}

TEST_F(MacroCompile, CountedErrorsEndTheLineAndTellThePosition) {
  struct Case {
    const char* source;
    const char* message;  // the whole text the sink received
    int counted;
    const char* words;    // what stayed written
  };
  // Words written before the error stay, so x = 1e still leaves the variable and the assignment.
  // In the ^^ row the operand b is written too, and just the operator is left out. The decimal in
  // a bad token message is the character that broke the token: 195 is \xC3, 101 is e, 58 is the
  // colon, and 0 is reached when a string is still open at the end of the line. A lone closing
  // brace stops the run but adds nothing to the error count.
  const Case cases[] = {
      {"x(1)", "opening bracket found after variable - x * ERROR * source line 1 in  ", 1, "L1 f:x"},
      {"x = 1\xC3", "bad token 1 last decimal char was 195   \n * ERROR * source line 1 in ", 1,
       "L1 f:x 07070F02"},
      {"x = a ^^ b", "unknown operator - ^^ * ERROR * source line 1 in  ", 1, "L1 f:x 07070F02 f:a f:b"},
      {"x = 1e", "bad token 1 last decimal char was 101   \n * ERROR * source line 1 in ", 1,
       "L1 f:x 07070F02"},
      {"x :", "bad token  last decimal char was 58   \n * ERROR * source line 1 in ", 1, "L1 f:x"},
      {"s$ = \"open", "bad token \"open last decimal char was 0   \n * ERROR * source line 1 in ", 1,
       "L1 s:s$ 07070F02"},
      {"}", "mismatched }  \n * ERROR * source line 1 in ", 0, "L1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(Compile(c.source), c.words);
    ASSERT_FALSE(M().Messages().empty());
    EXPECT_EQ(M().Messages().back().text, c.message);
    EXPECT_EQ(M().CompileErrors(), c.counted);
    EXPECT_TRUE(M().Stopped());
  }
  // A report with a token asks the program reader to print the line.
  Compile("x(1)");
  EXPECT_TRUE(M().PrintLineFlag());
  Compile("}");
  EXPECT_FALSE(M().PrintLineFlag());
}

TEST_F(MacroCompile, ArraysWantTheirBracket) {
  Compile("dim A(5)");
  // CompileLine() appends to the same program, so the end is noted before each line to decode that
  // line's words alone.
  const size_t from = M().CodeEnd();
  M().CompileLine("p A + 1");
  // The array word was already written when the missing bracket was noticed; nothing of "+ 1"
  // follows it.
  EXPECT_EQ(Decode(M(), from), "L2 st:1/0 a:a");
  EXPECT_EQ(M().Messages().back().text,
            "no opening bracket found after array - A * ERROR * source line 2 in  ");
  M().ClearCompileErrors();
  const size_t next = M().CodeEnd();
  M().CompileLine("A(2) = 1");
  EXPECT_EQ(Decode(M(), next), "L3 a:a 07010A00 c4:2 07020A00 07070F02 c4:1");
  EXPECT_EQ(M().CompileErrors(), 0);
}

TEST_F(MacroCompile, LabelsAreKeptRaisedAndADuplicateMovesTheLabel) {
  Compile("start:");
  const int label = M().FindLabel("start");
  ASSERT_GT(label, 0);
  EXPECT_EQ(std::string(M().Symbol(label).name), "Start");
  EXPECT_EQ(M().Symbol(label).type, 'l');
  // A label's address is the index just past its own words. Here L1 and l:Start take two words, so
  // the address is 2.
  EXPECT_EQ(static_cast<size_t>(M().Symbol(label).address), M().CodeEnd());
  M().CompileLine("x = 1");
  M().CompileLine("START:");
  EXPECT_EQ(M().Messages().back().text, "duplicate label found - Start * ERROR * source line 3 in  ");
  EXPECT_EQ(M().CompileErrors(), 1);
  // The duplicate is counted as an error, yet the existing symbol is reused and its address moves
  // to the newer definition.
  EXPECT_EQ(static_cast<size_t>(M().Symbol(label).address), M().CodeEnd());
  // The jump names the same symbol, whatever case it is written in.
  const size_t from = M().CodeEnd();
  M().CompileLine("goto START");
  // The line's words are the marker at from, the goto statement at from + 1 and the jump at from +
  // 2. The jump's operand is the label's symbol index, not a code address.
  EXPECT_EQ(M().Code()[from + 2], MacroWord(macro_op::kJump, static_cast<uint32_t>(label)));
}

TEST_F(MacroCompile, BracesMakeScopesAndACapitalNameIsGlobal) {
  Compile("count = 1");
  const int outer = M().FindSymbol("count");
  M().CompileLine("{");
  // A scope number is the depth times 1000 plus the ordinal of the block at that depth: the first
  // block at depth 1 is 1001, the second at depth 2 is 2002. Sibling blocks thus never share their
  // locals.
  EXPECT_EQ(M().Scope(), 1001);
  M().CompileLine("count = 2");
  const int local = M().FindSymbol("count");
  EXPECT_NE(local, outer);
  EXPECT_EQ(M().Symbol(local).scope, 1001);
  EXPECT_EQ(M().FindSymbol("Count"), outer) << "written with a capital: the global one";
  M().CompileLine("Count = 3");
  EXPECT_EQ(M().FindSymbol("Count"), outer);
  M().CompileLine("{");
  M().CompileLine("}");
  M().CompileLine("{");
  EXPECT_EQ(M().Scope(), 2002) << "the second block at depth 2";
  // Two braces with only a blank between are one operator token, which is no operator.
  M().CompileLine("} }");
  // Neither brace of that line closed a block, so the two single braces below are still needed to
  // get back to scope 0.
  EXPECT_EQ(M().CompileErrors(), 1);
  M().ClearCompileErrors();
  M().CompileLine("}");
  M().CompileLine("}");
  EXPECT_EQ(M().Scope(), 0);
  M().CompileLine("{");
  EXPECT_EQ(M().Scope(), 1002) << "the second block at depth 1";
  // A lower-case name inside a block does not fall back to the global: the outer count exists, but
  // the search still gives -1.
  EXPECT_EQ(M().FindSymbol("count"), -1) << "the first block's local is out of reach";
  M().CompileLine("}");
  EXPECT_EQ(M().FindSymbol("count"), outer);
  EXPECT_EQ(M().CompileErrors(), 0);
}

TEST_F(MacroCompile, HostileSizesAreBounded) {
  // Twenty levels of braces: the counters hold nineteen.
  Compile("{");
  // With the brace compiled above, the eighteen passes make nineteen open levels, the most that is
  // accepted. The twentieth brace is reported and leaves the depth at 19.
  for (int i = 1; i < 19; ++i) M().CompileLine("{");
  EXPECT_EQ(M().BraceDepth(), 19);
  EXPECT_EQ(M().CompileErrors(), 0);
  M().CompileLine("{");
  EXPECT_EQ(M().BraceDepth(), 19);
  EXPECT_EQ(M().CompileErrors(), 1);
  EXPECT_EQ(M().Messages().back().text, "too many nested braces - { * ERROR * source line 20 in  ");

  // A token past 511 characters is a bad token; the line ends there.
  Compile("x = " + std::string(600, 'a') + " + 1");
  EXPECT_EQ(M().CompileErrors(), 1);
  // Just the start of the text is compared, so the check does not depend on how much of the long
  // token the message quotes.
  EXPECT_EQ(M().Messages().back().text.substr(0, 10), "bad token ");
  EXPECT_EQ(Decode(M(), 0), "L1 f:x 07070F02");
  // A long name keeps 31 characters.
  Compile(std::string(40, 'q') + " = 1");
  EXPECT_GT(M().FindSymbol(std::string(31, 'q')), 0);

  // The arena never hands out a text longer than a block can hold.
  const MacroStringRef ref = M().StoreText(std::string(3000, 'z'));
  EXPECT_EQ(M().TextOf(ref).size(), kMacroLongestText);
  EXPECT_LE(M().TextOf(ref).size(), 2047u);
}

// Fails the first allocation, then the second, and so on, each time with a new interpreter. The
// loop ends at the first n that is larger than the number of allocations the seventy lines ask
// for, because then no line aborts.
TEST_F(MacroCompile, AStorageThatCannotGrowStopsTheRunAndTheNextLineCompiles) {
  Compile("x = 1.5");
  // The real storage starts at 64 slots: seventy constants make it grow once.
  for (int n = 1;; ++n) {
    // Built before the fault is armed, so the interpreter's own first allocations are neither
    // counted nor failed.
    Engine().macro.interpreter = std::make_unique<MacroInterpreter>(1);
    const size_t reals = M().RealCount();
    platform::FailNthCall(platform::FaultKind::kAllocate, n);
    int failed_at = 0;
    for (int line = 0; line < 70 && !failed_at; ++line) {
      M().CompileLine("x = 1.5");
      // Has to be asked after each line, because compiling a further line clears the abort flag.
      if (M().FatalAbort()) failed_at = line + 1;
    }
    // A fault that did not fire would otherwise stay armed and hit a later allocation, in the
    // checks or in the next pass.
    platform::ClearInjectedFaults();
    if (!failed_at) {
      EXPECT_GT(n, 1) << "no growth was ever asked for";
      break;
    }
    SCOPED_TRACE(n);
    EXPECT_EQ(M().Messages().back().text, "cannot get real storage");
    EXPECT_EQ(M().Messages().back().code, kMacroAbortCode);
    EXPECT_TRUE(M().Stopped());
    EXPECT_GE(M().RealCount(), reals);
    // The interpreter serves the next run.
    M().ClearStop();
    const size_t before = M().RealCount();
    M().CompileLine("y = 2.5");
    EXPECT_FALSE(M().FatalAbort());
    // The line brings one new real variable and one new real constant, which together add two
    // entries.
    EXPECT_EQ(M().RealCount(), before + 2);
  }
}

TEST_F(MacroCompile, ReportsFormatTheirPositionAndSetTheFlags) {
  Compile("x = 1");
  M().SetSourcePosition(7);
  EXPECT_EQ(M().ReportMacroError("boom"), 0);
  EXPECT_EQ(M().Messages().back().text, "boom  \n * ERROR * source line 7 in ");
  EXPECT_TRUE(M().Stopped());
  // A report made directly stops the run without counting as a compile error.
  EXPECT_EQ(M().CompileErrors(), 0);
  M().ReportMacroAbort("linking ended badly");
  EXPECT_EQ(M().Messages().back().code, kMacroAbortCode);
  EXPECT_TRUE(M().FatalAbort());
  M().CompileLine("y = 2");
  EXPECT_FALSE(M().FatalAbort()) << "a compiled line clears the abort";
  // The kept messages stop at the last hundred.
  for (int i = 0; i < 150; ++i) M().ReportMacroMessage("m" + std::to_string(i), i);
  EXPECT_EQ(M().Messages().size(), kMacroKeptMessages);
  // Messages m0 to m149 were added and the last hundred stay, so the oldest one left is m50.
  EXPECT_EQ(M().Messages().front().text, "m50");
}

}  // namespace
}  // namespace krt
