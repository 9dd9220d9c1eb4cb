// Linking a stretch of compiled words and running it: jumps, blocks, loops, procedures and
// assignments.
#include <algorithm>
#include <cmath>

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_format.h"
#include "engine/display/view_record.h"
#include "engine/tools/tool_engine.h"
#include "platform/window/window.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_keywords.h"
#include "engine/macro/macro_log.h"
#include "engine/macro/macro_outside.h"
#include "engine/macro/macro_program.h"
#include "engine/macro/macro_words.h"

namespace krt {

namespace {

using K = MacroValue::Kind;

// Statement codes the linker and the executor act on.
namespace st {
// Each code here is also in kLanguage of macro_outside.cpp, so outside content can run these
// statements. A code added here but not there is refused in an outside run before RunStatementWord
// sees it.
constexpr int kExit = 4, kIf = 5, kThen = 6, kElse = 7, kEndif = 8, kHalt = 9, kGoto = 10,
              kDim = 21, kFor = 23, kTo = 24, kStep = 25, kNext = 26, kGetfile = 41,
              kNextfile = 42, kCall = 46, kReturn = 47, kEnd = 62, kCalld = 83, kDowhile = 168,
              kEndwhile = 169, kSelect = 170, kEndselect = 171, kCase = 172, kElseif = 173;
}  // namespace st

// 0 means no bound. When set, it holds for a run of the program's own code as well as for outside
// content.
uint64_t step_limit = 0;
// Unlike step_limit, 0 is not "no bound" here: Execute compares steps_ > outside_limit, so 0 would
// end an outside run at its first word.
uint64_t outside_limit = kMacroOutsideRunWords;

// Shared by call and calld, whose return places lie on the same stack, so recursion through either
// one ends at 200 open calls.
constexpr size_t kReturnStackEntries = 200;
constexpr size_t kSelectStackEntries = 9;
constexpr int kEqualsCode = 7;
constexpr int kLabelNotFoundCode = 2222;
constexpr int kCalldNotFound = 69;
// How often a run of an instance with a window looks for the user's Escape or right click.
constexpr uint64_t kAbortPollWords = 65536;

// The code is bits 16 to 23 of the operand: an operand of 0x050000 gives 5, st::kIf.
int StatementCode(uint32_t word) { return static_cast<int>((MacroOperand(word) >> 16) & 0xFF); }
int OperatorCode(uint32_t word) { return static_cast<int>((MacroOperand(word) >> 16) & 0xFF); }

// Only the kind decides: a string is not parsed as a number, its integer member is taken as it
// stands.
double AsReal(const MacroValue& v) { return v.kind == K::kReal ? v.real : v.integer; }

}  // namespace

void SetMacroStepLimit(uint64_t words) { step_limit = words; }
void SetMacroOutsideWordLimit(uint64_t words) { outside_limit = words; }

// Makes the same tests as RunCalld, so a true answer means calld would reach the procedure; change
// the two together. Without an interpreter the label stays -1 and m is not touched.
bool MacroProcedureExists(const std::string& name) {
  const MacroInterpreter* m = Engine().macro.interpreter.get();
  const int label = m ? m->FindLabel(name) : -1;
  return label >= 0 && m->Symbol(label).label_scope == 0 && m->Symbol(label).address >= 0 &&
         static_cast<size_t>(m->Symbol(label).address) <= m->CodeEnd();
}

namespace {

// Escape, taken from the queue as a download's watch takes it, or a right-button press; nothing
// else is taken or dispatched, so no other work enters the engine in the middle of a run.
bool StopRequested(int instance) {
  // A run without a current view or a window has nobody to press a key, so it cannot be stopped
  // this way; only the word bounds end it.
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return false;
  const auto& view = r->Views[static_cast<size_t>(r->CurrentView)];
  if (!view || !view->Window) return false;
  platform::Message m;
  // Looks without removing first, so a key other than Escape stays in the queue for its usual
  // reader; the second call then takes the Escape out.
  if (platform::PeekMessage(&m, {}, platform::WM_KEYDOWN, platform::WM_KEYDOWN, platform::PM_NOREMOVE) &&
      m.wParam == platform::VK_ESCAPE) {
    platform::PeekMessage(&m, {}, platform::WM_KEYDOWN, platform::WM_KEYDOWN, platform::PM_REMOVE);
    return true;
  }
  return PollAbortInput(instance) == kAbortPollStop;
}

}  // namespace

// Linking.

void MacroInterpreter::LinkCode(size_t first, size_t last) {
  // Cleared here and not in Execute: callers link and then execute without a check between, and a
  // stop_ set by a failed link is what keeps Execute's loop from taking a word.
  stop_ = false;
  if (code_end_ == 0 || first >= code_end_) return;
  last = std::min(last, code_end_ - 1);
  struct Block {
    std::vector<size_t> elseifs;  // placeholders to patch past endif
  };
  // Indexes of the words that will hold the jump for a failed condition: the then word at first,
  // the else word once an else is met. Each is patched when its target is known.
  std::vector<size_t> thens;
  std::vector<Block> blocks;
  bool if_open = false;  // an if whose then has not come yet
  std::vector<size_t> fors, getfiles, dowhiles, selects;
  // Patches go only to words at or before the one being scanned, so the scan does not meet its own
  // jumps. A linked stretch must not be linked again: its kJump operands are then word indexes,
  // and would be read as symbol indexes.
  const auto jump = [&](size_t at, size_t to) {
    code_[at] = MacroWord(macro_op::kJump, static_cast<uint32_t>(to));
  };
  // A separate opcode from kJump, so that Execute can set reentry_ and RunFor can tell another
  // pass from a first entry.
  const auto loop_back = [&](size_t at, size_t to) {
    code_[at] = MacroWord(macro_op::kLoopBack, static_cast<uint32_t>(to));
  };
  // Only reports and leaves stop_ alone, whereas abort also sets stop_ so that nothing of the
  // stretch runs. After either one returned from the scan, the words behind it stay unpatched.
  const auto fail = [&](const char* text) { ReportMacroError(text); };
  const auto abort = [&](const char* text) {
    ReportMacroAbort(text);
    stop_ = true;
  };
  for (size_t n = first; n <= last; ++n) {
    const uint32_t word = code_[n];
    const uint32_t opcode = MacroOpcode(word);
    // Keeps the position current while linking, so that a message about bad nesting or a lost
    // label belongs to its own source line.
    if (opcode == macro_op::kLineMarker) {
      source_position_ = static_cast<int32_t>(MacroOperand(word));
      continue;
    }
    // Before linking, the operand is the symbol index of a label, which allows jumps forward to
    // labels not yet compiled. Here it becomes the label's word index, the form JumpTarget reads.
    if (opcode == macro_op::kJump) {
      const uint32_t symbol = MacroOperand(word);
      if (symbol >= symbols_.size() || Sym(static_cast<int>(symbol)).address < 0 ||
          Sym(static_cast<int>(symbol)).type != 'l') {
        const std::string name = symbol < symbols_.size() ? Sym(static_cast<int>(symbol)).name : "";
        ReportMacroMessage(FormatString("cannot find label %s", name.c_str()), kLabelNotFoundCode);
        stop_ = true;
        return;
      }
      jump(n, static_cast<size_t>(Sym(static_cast<int>(symbol)).address));
      continue;
    }
    if (opcode != macro_op::kStatement) continue;
    switch (StatementCode(word)) {
      case st::kIf:
        if_open = true;
        break;
      case st::kThen:
        // Only a then that follows an if opens a block. One that follows an elseif finds if_open
        // false and joins the block already open, so a single endif closes the whole chain.
        if (if_open) blocks.emplace_back();
        if_open = false;
        thens.push_back(n);
        break;
      case st::kElseif:
        if (thens.empty() || blocks.empty()) return fail("bad nesting of if/elseif");
        // The word before an elseif is reached by the body above it and must leave the chain, so
        // endif patches it. With then at 12, elseif at 17, its then at 19 and endif at 21: word 12
        // jumps to 17, word 16 to 22 and word 19 to 22.
        if (n > first) blocks.back().elseifs.push_back(n - 1);
        jump(thens.back(), n);
        thens.pop_back();
        break;
      case st::kElse:
        if (thens.empty()) return fail("bad nesting of if/else");
        // A failed condition enters just behind the else. The else word itself becomes the next
        // placeholder, since the then part runs into it and must skip the else part: with then at
        // 12, else at 16 and endif at 20, word 12 jumps to 17 and word 16 to 21.
        jump(thens.back(), n + 1);
        thens.back() = n;
        break;
      case st::kEndif:
        if (thens.empty() || blocks.empty()) return fail("bad nesting of if/endif");
        jump(thens.back(), n + 1);
        thens.pop_back();
        for (size_t p : blocks.back().elseifs) jump(p, n + 1);
        blocks.pop_back();
        break;
      case st::kFor:
      case st::kGetfile:
        (StatementCode(word) == st::kFor ? fors : getfiles).push_back(n);
        break;
      case st::kNext:
      case st::kNextfile: {
        auto& stack = StatementCode(word) == st::kNext ? fors : getfiles;
        if (stack.empty()) {
          if (StatementCode(word) == st::kNext) return fail("bad nesting of for/next");
          return abort("bad nesting of getfile/nextfile");
        }
        const size_t at = stack.back();
        stack.pop_back();
        // The word behind the for is the way out of the loop. With for at 40 and next at 52, word
        // 41 jumps to 53 and word 52 loops back to 40, so the for statement itself decides about
        // each further pass.
        if (at + 1 < code_end_) jump(at + 1, n + 1);
        loop_back(n, at);
        break;
      }
      case st::kDowhile:
        dowhiles.push_back(n);
        break;
      case st::kEndwhile: {
        if (dowhiles.empty()) return abort("bad nesting of dowhile/endwhile");
        const size_t at = dowhiles.back();
        dowhiles.pop_back();
        // The exit goes behind the endwhile. The way back can be a plain jump, as dowhile just
        // evaluates its condition again and keeps no state between passes.
        jump(at + 1, n + 1);
        jump(n, at);
        break;
      }
      case st::kSelect:
        selects.push_back(n);
        break;
      case st::kCase: {
        if (selects.empty()) return abort("bad nesting of Select/Case");
        // The previous case, or the select for the first one, leads to this case word, which makes
        // its own test. No jump is placed at the end of a case's body, so control running out of
        // it tests the next case too.
        jump(selects.back() + 1, n);
        selects.back() = n;
        break;
      }
      case st::kEndselect: {
        if (selects.empty()) return abort("bad nesting of case/endcase");
        // The target is the endselect word and not the one behind it, because running endselect
        // takes the selector off select_stack_. Skipping it would leave the selector there for an
        // enclosing select's cases.
        jump(selects.back() + 1, n);
        selects.pop_back();
        break;
      }
      default:
        break;
    }
  }
  // An open for is not counted here: its placeholder stays unpatched, and RunFor reports the bad
  // nesting when control gets there.
  if (!thens.empty()) abort("more if(s) than endif(s) found");
  else if (!dowhiles.empty()) abort("more DOWHILE(s) than ENDWHILE(s) found");
  else if (!selects.empty()) abort("more SELECT(s) than ENDSELECT(s) found");
}

// Links only what was compiled since linked_end_, because words already linked must not go through
// LinkCode twice, and then counts everything up to the end as resident.
void MacroInterpreter::FinishMenuMacros() {
  if (code_end_ > linked_end_) LinkCode(linked_end_, code_end_ - 1);
  linked_end_ = code_end_;
  resident_end_ = code_end_;
  state_ = 2;
}

// Running.

size_t MacroInterpreter::JumpTarget(size_t at) const { return MacroOperand(code_[at]); }

// A code of -1 accepts any operand, which is needed for words such as kJump or kArray whose
// operand is an index and not a code. Past the end of the run the answer is false, so callers need
// no bounds check of their own.
bool MacroInterpreter::NextIs(uint32_t opcode, int code) const {
  if (pc_ >= code_end_ || pc_ > run_end_) return false;
  const uint32_t w = code_[pc_];
  if (MacroOpcode(w) != opcode) return false;
  return code < 0 || static_cast<int>((MacroOperand(w) >> 16) & 0xFF) == code;
}

// Runs the words first to last, both included. Runs can nest: the stacks and steps_ are shared
// with the outer run, so a nested run spends the same word bound. pc_ is not put back here; a
// caller that needs its old place, as Keyin does, saves it.
void MacroInterpreter::Execute(size_t first, size_t last) {
  if (fatal_abort_) return;
  // The count is cleared once told, so errors in one key-in do not keep the next from running.
  if (compile_errors_ != 0) {
    Console("compilation errors\n");
    compile_errors_ = 0;
    return;
  }
  if (code_end_ == 0) return;
  // An outermost run starts with empty stacks: nothing an earlier run left open leaks in.
  if (run_depth_ == 0) {
    return_stack_.clear();
    select_stack_.clear();
    steps_ = 0;
  }
  ++run_depth_;
  // Both are restored at the end, so a nested run that ends does not end the run around it. stop_
  // is not restored: a stop reaches the outer runs too.
  const size_t saved_end = run_end_;
  const bool saved_ended = run_ended_;
  run_end_ = std::min(last, code_end_ - 1);
  run_ended_ = false;
  reentry_ = false;
  pc_ = first;
  while (pc_ <= run_end_ && !stop_ && !run_ended_) {
    // Counts the words this loop dispatches; the words of an expression are consumed by their
    // statement and add nothing.
    ++steps_;
    if ((step_limit != 0 && steps_ > step_limit) || (steps_ > outside_limit && OutsideRun())) {
      ReportMacroError("run ended at its bound of words");
      break;
    }
    // With the count starting at 0, the first look at the queue comes at word 65536, so short runs
    // do not touch the window's messages at all.
    if (steps_ % kAbortPollWords == 0 && StopRequested(instance_)) {
      ReportMacroError("macro run stopped");
      break;
    }
    const uint32_t word = code_[pc_];
    const uint32_t opcode = MacroOpcode(word);
    switch (opcode) {
      case macro_op::kIntegerVariable:
      case macro_op::kRealVariable:
      case macro_op::kStringVariable:
      case macro_op::kArray:
        RunAssignment();
        break;
      case macro_op::kOperator:
        RunOperatorStatement();
        break;
      case macro_op::kStatement: {
        // The handlers expect pc_ behind the statement word, and RefuseMacroStatement evaluates
        // the values from there. The word's own index is handed on because RunFor keeps its
        // counter by it.
        const size_t at = pc_++;
        const int code = StatementCode(word);
        // Outside content runs the viewing list and the language; the rest is refused before
        // it touches anything.
        if (!MacroStatementRunsOutside(code) && OutsideRun()) RefuseMacroStatement(*this, code);
        else RunStatementWord(code, at);
        break;
      }
      case macro_op::kLineMarker:
        source_position_ = static_cast<int32_t>(MacroOperand(word));
        ++pc_;
        break;
      case macro_op::kJump:
        pc_ = JumpTarget(pc_);
        break;
      case macro_op::kLoopBack:
        // Tells the for statement being returned to that this is a further pass; RunFor takes the
        // flag back at once.
        reentry_ = true;
        pc_ = JumpTarget(pc_);
        break;
      case macro_op::kLabel:
      case macro_op::kNoOperation:
        ++pc_;
        break;
      default:
        ReportMacroError("corruption at line");
        break;
    }
  }
  run_end_ = saved_end;
  run_ended_ = saved_ended;
  --run_depth_;
}

// Reads the variable left of an equals sign and leaves pc_ on the word behind it, or behind the
// closing bracket of an array's subscripts. Empty subscripts on success mean a scalar, since an
// array without any is an error.
bool MacroInterpreter::TakeTarget(int* symbol, std::vector<MacroValue>* subscripts) {
  const uint32_t word = code_[pc_];
  *symbol = static_cast<int>(MacroOperand(word));
  if (static_cast<size_t>(*symbol) >= symbols_.size()) {
    ReportMacroError("bad assignment from validate");
    return false;
  }
  ++pc_;
  subscripts->clear();
  if (MacroOpcode(word) == macro_op::kArray) {
    Evaluate(EvalStop::kBracket);
    if (stop_) return false;
    // Values count from 1 in values_, so slot 0 is left out. They are copied because the next
    // evaluation, that of the right side, uses values_ again.
    subscripts->assign(values_.begin() + 1, values_.end());
    if (subscripts->empty()) {
      ReportMacroError("bad assignment from validate");
      return false;
    }
  }
  return true;
}

void MacroInterpreter::RunAssignment() {
  int symbol = 0;
  std::vector<MacroValue> subscripts;
  if (!TakeTarget(&symbol, &subscripts)) return;
  if (!NextIs(macro_op::kOperator, kEqualsCode)) {
    ReportMacroError("equals expected");
    return;
  }
  ++pc_;
  EvaluateExpression();
  if (stop_) return;
  // The whole list goes to Assign, not just its first value.
  const std::vector<MacroValue> values(values_.begin() + 1, values_.end());
  Assign(symbol, subscripts, values);
}

// Lower-case types are scalars and upper-case ones arrays. A string variable or a whole array
// gives false, as a counting loop cannot test it against a limit.
bool MacroInterpreter::ReadTarget(int symbol, const std::vector<MacroValue>& subscripts, double* value) {
  const MacroSymbol& s = Symbol(symbol);
  if (subscripts.empty()) {
    if (s.type == 'i') *value = IntegerOf(symbol);
    else if (s.type == 'f') *value = RealOf(symbol);
    else return false;
    return true;
  }
  const MacroArrayPlace place = ComputeArrayIndex(symbol, subscripts);
  if (!place.ok || place.whole) return false;
  if (s.type == 'I') *value = IntegerElement(symbol, place.index);
  else if (s.type == 'F') *value = RealElement(symbol, place.index);
  else return false;
  return true;
}

// Serves two forms. A block if has the linker's jump where its then stood; a single-line if has
// none and passes over words up to the next line marker. An elseif needs no other treatment, since
// a body that ran has already jumped past the endif.
void MacroInterpreter::RunIf(bool elseif) {
  (void)elseif;
  EvaluateExpression();
  if (stop_) return;
  const int32_t value = ValueCount() >= 1 ? values_[1].integer : 0;
  // Any non-zero value steps over the jump into the body; 0 follows it to the elseif, the else
  // part or behind the endif.
  if (NextIs(macro_op::kJump, -1)) {
    if (value != 0) ++pc_;
    else pc_ = JumpTarget(pc_);
    return;
  }
  if (value == 1) return;
  // A single-line if that does not hold skips to the next line or ";".
  while (pc_ <= run_end_ && MacroOpcode(code_[pc_]) != macro_op::kLineMarker) ++pc_;
}

// Runs on first entry and again after each next. The start, limit and step are evaluated on every
// pass, so a body that changes a variable used in the limit changes the loop; the start value is
// used on the first pass only.
void MacroInterpreter::RunFor(size_t for_at) {
  const size_t placeholder = pc_;
  if (placeholder > run_end_ || MacroOpcode(code_[placeholder]) != macro_op::kJump) {
    ReportMacroError("bad nesting of for/next");
    return;
  }
  const bool again = reentry_;
  // Cleared before anything else runs, so that a for inside the body begins as a first entry and
  // not as a further pass.
  reentry_ = false;
  ++pc_;
  int symbol = 0;
  std::vector<MacroValue> subscripts;
  if (pc_ > run_end_ || !TakeTarget(&symbol, &subscripts)) {
    if (!stop_) ReportMacroError("equals expected");
    return;
  }
  if (!NextIs(macro_op::kOperator, kEqualsCode)) {
    ReportMacroError("equals expected");
    return;
  }
  ++pc_;
  EvaluateExpression();
  if (stop_) return;
  const std::vector<MacroValue> list(values_.begin() + 1, values_.end());
  const auto done = [&] { pc_ = JumpTarget(placeholder); };
  // Counters are found by the index of the for word, so nested list loops keep separate places.
  // The reference is used before another counter is added.
  const auto counter = [&]() -> int& {
    for (auto& [at, n] : for_counters_)
      if (at == for_at) return n;
    for_counters_.emplace_back(for_at, 0);
    return for_counters_.back().second;
  };
  if (!NextIs(macro_op::kStatement, st::kTo) && list.size() != 1) {
    // for v = e1, e2, ...: each value in turn.
    int& n = counter();
    // For v = 5, 7, 9 the passes take n = 1, 2 and 3; the next one makes n 4, more than the list's
    // 3, and leaves the loop with v still 9. A first entry starts at 1 whatever an earlier run
    // left in the counter.
    n = again ? n + 1 : 1;
    if (n > static_cast<int>(list.size())) return done();
    const MacroValue v[] = {list[static_cast<size_t>(n - 1)]};
    Assign(symbol, subscripts, v);
    return;
  }
  if (!NextIs(macro_op::kStatement, st::kTo))
    ReportMacroMessage("no TO statement in for loop\n", 6);
  if (list.empty()) {
    ReportMacroError("no expression right of equal sign");
    return;
  }
  ++pc_;
  EvaluateExpression();
  if (stop_) return;
  const double limit = ValueCount() >= 1 ? AsReal(values_[1]) : 0;
  double step = 1.0;
  if (NextIs(macro_op::kStatement, st::kStep)) {
    ++pc_;
    EvaluateExpression();
    if (stop_) return;
    step = ValueCount() >= 1 ? AsReal(values_[1]) : 0;
  }
  const bool integer = subscripts.empty() ? Symbol(symbol).type == 'i' : Symbol(symbol).type == 'I';
  // An integer loop variable cannot move by a step that truncates to 0: it would never end.
  if (!std::isfinite(step) || (integer && std::trunc(step) == 0)) {
    ReportMacroError("bad step in for loop");
    return;
  }
  if (!again) {
    const MacroValue v[] = {list.front()};
    if (Assign(symbol, subscripts, v) != 0) return;
    // Read back instead of using the start value, so the test sees what the variable really holds
    // after the assignment.
    double now = 0;
    if (!ReadTarget(symbol, subscripts, &now)) {
      ReportMacroError("bad integer assignment");
      return;
    }
    // For i = 5 to 3 the body does not run at all: 5 is past the limit for a step of 1, though i
    // keeps the 5.
    if (step > 0 ? now > limit : now < limit) done();
    return;
  }
  // The present value comes from the variable, so a body that assigns it moves the loop. The test
  // comes before the move: after i = 1 to 3, i is left at 3 and not 4.
  double now = 0;
  if (!ReadTarget(symbol, subscripts, &now)) {
    ReportMacroError("bad integer assignment");
    return;
  }
  // The test takes the step as written; an integer variable moves by its whole part.
  if (step > 0 ? limit < now + step : limit > now + step) return done();
  // For an integer i from 1 to 10 with step 1.5, i goes 1, 2, 3 and so on. At 8 the test sees 9.5
  // and i becomes 9; at 9 it sees 10.5 and the loop ends.
  const double added = integer ? std::trunc(step) : step;
  const MacroValue v[] = {integer ? MacroValue::Integer(static_cast<int32_t>(now + added))
                                  : MacroValue::Real(now + added)};
  Assign(symbol, subscripts, v);
}

void MacroInterpreter::RunCase() {
  const size_t placeholder = pc_;
  if (placeholder > run_end_ || MacroOpcode(code_[placeholder]) != macro_op::kJump) {
    ReportMacroError("bad nesting of Select/Case");
    return;
  }
  ++pc_;
  EvaluateExpression();
  if (stop_) return;
  // The stack is empty when control came to this case without passing its select, for instance by
  // a goto.
  if (select_stack_.empty() || ValueCount() < 1) {
    ReportMacroError("bad nesting of Select/Case");
    return;
  }
  const MacroValue& selector = select_stack_.back();
  const MacroValue& v = values_[1];
  // Kinds must be equal, with no conversion: an integer selector 1 against a case of 1.0 is an
  // error that ends the run, not a mismatch that goes on to the next case.
  const bool same_type = v.kind == selector.kind;
  if (!same_type) {
    ReportMacroError("invalid case type, cannot mix types");
    EndRun();
    return;
  }
  bool equal = false;
  if (v.kind == K::kInteger) equal = v.integer == selector.integer;
  else if (v.kind == K::kReal) equal = v.real == selector.real;
  else equal = v.text == selector.text;
  // The placeholder leads to the next case or to the endselect, so without a match the selector is
  // still taken off.
  if (!equal) pc_ = JumpTarget(placeholder);
}

void MacroInterpreter::RunCalld() {
  EvaluateExpression();
  if (stop_) return;
  // The name is a value known only now, so the label is looked up at run time and not by the
  // linker. A missing one is shown and sets the error code, but the run goes on.
  const int label = ValueCount() >= 1 ? FindLabel(values_[1].text) : -1;
  // Labels written inside braces are not reached this way, nor a label whose words are gone.
  if (label < 0 || Symbol(label).label_scope != 0 || Symbol(label).address < 0 ||
      static_cast<size_t>(Symbol(label).address) > code_end_) {
    HostShowError(instance_, "qsm code not found");
    SetLastErrorCode(kCalldNotFound);
    return;
  }
  if (return_stack_.size() >= kReturnStackEntries) {
    ReportMacroError("return stack overflow");
    EndRun();
    return;
  }
  const auto address = static_cast<size_t>(Symbol(label).address);
  // Return adds 1 to what is stacked. The argument is already consumed here, so pc_ is the place
  // to come back to, and one less is kept.
  return_stack_.push_back(pc_ - 1);
  // The label's line marker, so that messages name its line.
  pc_ = address >= 2 ? address - 2 : address;
  // A procedure outside the stretch being run still runs to its return.
  run_end_ = std::max(run_end_, code_end_ - 1);
}

// Takes several arrays separated by commas, with pc_ just behind the dim word on entry.
void MacroInterpreter::RunDim() {
  const size_t start = pc_ - 1;
  for (;;) {
    if (!NextIs(macro_op::kArray, -1)) {
      ReportMacroError("no dimension given");
      return;
    }
    const auto symbol = static_cast<int>(MacroOperand(code_[pc_]));
    ++pc_;
    Evaluate(EvalStop::kBracket);
    if (stop_) return;
    const std::vector<MacroValue> sizes(values_.begin() + 1, values_.end());
    // A failure leaves before the words are blanked, so this dim is tried again when control next
    // passes here.
    if (static_cast<size_t>(symbol) >= symbols_.size() || DimensionArray(symbol, sizes) != 0) return;
    if (!NextIs(macro_op::kComma, -1)) break;
    ++pc_;
  }
  // Declared once, however often control passes here.
  for (size_t n = start; n < pc_; ++n) code_[n] = MacroWord(macro_op::kNoOperation, 0);
}

void MacroInterpreter::RunOperatorStatement() {
  // Taken before the evaluation, which moves pc_ past the left side.
  const int code = OperatorCode(code_[pc_]);
  EvaluateExpression();
  if (stop_) return;
  if (!NextIs(macro_op::kOperator, kEqualsCode)) {
    ReportMacroError("equals sign and value expected");
    return;
  }
  ++pc_;
  EvaluateExpression();
  if (stop_) return;
  if (ValueCount() < 1) {
    ReportMacroError("equals sign and value expected");
    return;
  }
  switch (code) {
    case 23:  // ++: the evaluation raised the variable read last
    case 26:  // dgnbuf
    case 41:  // lid
      return;
    case 36:  // att
      if (values_.back().kind != K::kString) {
        ReportMacroError("ATT requires string to right of equals");
        EndRun();
      }
      return;
    default:
      ReportMacroError("unknown operator to left of equals");
      return;
  }
}

void MacroInterpreter::RunStatementWord(int code, size_t at) {
  switch (code) {
    case st::kIf:
    case st::kElseif:
      RunIf(code == st::kElseif);
      return;
    case st::kFor:
      RunFor(at);
      return;
    case st::kDowhile: {
      // The index of the exit jump is kept, as the evaluation moves pc_ on; a condition of 0 or no
      // value at all leaves through it.
      const size_t placeholder = pc_++;
      EvaluateExpression();
      if (stop_) return;
      if ((ValueCount() >= 1 ? values_[1].integer : 0) == 0) pc_ = JumpTarget(placeholder);
      return;
    }
    case st::kSelect: {
      ++pc_;  // the placeholder
      EvaluateExpression();
      if (stop_) return;
      if (select_stack_.size() >= kSelectStackEntries) {
        ReportMacroError("too many nested selects");
        EndRun();
        return;
      }
      MacroValue v = ValueCount() >= 1 ? values_[1] : MacroValue{};
      if (v.text.size() > 131) v.text.resize(131);
      select_stack_.push_back(std::move(v));
      return;
    }
    case st::kCase:
      RunCase();
      return;
    case st::kEndselect:
      // The check covers an endselect reached without its select having run.
      if (!select_stack_.empty()) select_stack_.pop_back();
      return;
    case st::kCall:
      if (return_stack_.size() >= kReturnStackEntries) {
        ReportMacroError("return stack overflow");
        EndRun();
        return;
      }
      // pc_ is on the jump word behind the call, which Execute takes next to enter the procedure.
      // With call at 20 and its jump at 21, 21 is stacked and return continues at 22.
      return_stack_.push_back(pc_);
      return;
    case st::kReturn:
      if (return_stack_.empty()) {
        ReportMacroMessage("unexpected RETURN ***\n", 0);
        EndRun();
        return;
      }
      pc_ = return_stack_.back() + 1;
      return_stack_.pop_back();
      return;
    case st::kCalld:
      RunCalld();
      return;
    case st::kDim:
      RunDim();
      return;
    case st::kExit:
      EndRun();
      return;
    case st::kEnd:
      EvaluateExpression();
      EndRun();
      return;
    case st::kHalt:
      // The process keeps running: a program ends its own run, never its host.
      EvaluateExpression();
      Console("... halt ...\n");
      EndRun();
      return;
    // Nothing to do at run time: for goto the jump word that follows does the work, and to and
    // step are consumed by RunFor. In a fully linked stretch then, else, next, nextfile and
    // endwhile have become jumps and do not get here.
    case st::kThen: case st::kEndif: case st::kGoto: case st::kTo: case st::kStep:
    case st::kGetfile: case st::kElse: case st::kNext: case st::kNextfile: case st::kEndwhile:
      return;
    default:
      RunOtherStatement(code);
      return;
  }
}

}  // namespace krt
