// The statements beside control flow: printing, the file units, string lists, the engine
// commands a program may start, and the runs the engine hands the interpreter. Programs are
// outside content unless the user started them: each statement that writes, deletes or leaves
// the viewing commands asks the trust gate first.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "engine/core/directories.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/message_format.h"
#include "engine/core/not_built.h"
#include "engine/core/instance_table.h"
#include "engine/core/text_util.h"
#include "engine/display/view_record.h"
#include "engine/dialogs/print_job.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_program.h"
#include "engine/macro/macro_words.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/menu_commands.h"
#include "engine/tools/place_line.h"
#include "engine/tools/linestring_placement.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/url_parameters.h"
#include "engine/tools/view_operations.h"
#include "engine/tools/view_tools.h"
#include "platform/system/environment.h"
#include "platform/window/window.h"

namespace krt {

namespace {

using K = MacroValue::Kind;

namespace st {
// RunOtherStatement switches on these codes and on bare numbers in its case labels, so a new code
// has to be checked against both, and against the list in EvaluateOnly.
constexpr int kP = 1, kShowv = 3, kPrinter = 12, kPrompt = 15, kInput = 27, kPrint = 31, kFit = 38,
              kOpen = 48, kClose = 49, kOpenr = 56, kPlaceline = 59, kRead = 60, kInit = 61,
              kGetname = 68, kParse = 78, kStrReal = 88, kH = 96, kUnlink = 132, kOpena = 144,
              kOpenb = 145, kPlacestring = 148, kFitall = 160, kUrl = 181, kOpenRedline = 185,
              kCloseRedline = 186, kWindowArea = 187, kWindowAreaUors = 188, kLevels = 189,
              kView = 190;
}  // namespace st

constexpr int kUnitOperator = 34;
// RunOpen stores this as the last error code for each way an open can fail once the unit number
// has passed.
constexpr int kOpenFailed = 30;
constexpr int kPrintCommand = 3001;
constexpr uint32_t kOpenRedlineMessage = 0x0400 + 81;
constexpr uint32_t kCloseRedlineMessage = 0x0400 + 82;
// Longest line READ and INPUT$ keep. Their buffers differ: READ adds one place for the terminator,
// INPUT$ two, so that the newline of a full line fits as well.
constexpr size_t kReadChars = 510;
constexpr int kNestedRuns = 16;

bool IsNumber(const MacroValue& v) { return v.kind == K::kInteger || v.kind == K::kReal; }
// Reals are cut toward zero, so 3.9 gives 3 and -3.9 gives -3. NaN, infinities and sizes above 2e9
// give -1, which keeps the cast defined and fails the range check of each statement that takes a
// unit.
int32_t Whole(const MacroValue& v) {
  if (v.kind == K::kInteger) return v.integer;
  if (!std::isfinite(v.real) || std::fabs(v.real) > 2e9) return -1;
  return static_cast<int32_t>(v.real);
}

// The result has at least one piece, and empty pieces are kept: "a,,b" at "," gives "a", "", "b",
// and "a," gives "a", "". An empty text gives one empty piece.
std::vector<std::string> SplitAt(const std::string& text, const std::string& sep) {
  std::vector<std::string> pieces;
  // An empty separator is found at every position without moving from, so the loop below would not
  // end.
  if (sep.empty()) return {text};
  size_t from = 0;
  for (size_t at = text.find(sep); at != std::string::npos; at = text.find(sep, from)) {
    pieces.push_back(text.substr(from, at - from));
    from = at + sep.size();
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

// Statements that evaluate their values and do nothing more here.
bool EvaluateOnly(int code) {
  // Only the default branch of RunOtherStatement asks this. Listing a code that has its own case
  // there changes nothing, and a code in neither place leaves its expression unevaluated.
  switch (code) {
    case st::kPrompt: case 44: case 66: case 67: case 70: case 87: case 94: case 95:
    case 131: case 143: case 146: case 147: case 151: case 152: case 158: case 166:
    case 130: case 182:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The search from position 0 matches only a prefix, and case counts: KRTX passes, while MYKRT and
// krtx give an empty string. FONTPATH has to match whole.
std::string MacroEnvironment(const std::string& name) {
  // A program sees only the engine's own names, never the rest of its user's environment.
  if (name != "FONTPATH" && name.rfind("KRT", 0) != 0) return {};
  return platform::EnvironmentValue(name.c_str());
}

// Writes straight into the integer storage behind the program's error variable. If that symbol is
// not there or has no address yet, the value is dropped without a message.
void MacroInterpreter::SetLastErrorCode(int32_t value) {
  if (lasterrorcode_ > 0 && Sym(lasterrorcode_).address >= 0)
    integers_[static_cast<size_t>(Sym(lasterrorcode_).address)] = value;
}

// Each range is half open: with 10 and 20 stored, words 10 to 19 are outside code and word 20 is
// not.
bool MacroInterpreter::OutsideCode(size_t at) const {
  for (const auto& [first, last] : outside_code_)
    if (at >= first && at < last) return true;
  return false;
}

// True means the refusal has already been reported and the caller must return without acting. A
// run that is not outside gets false and no report.
bool MacroInterpreter::Refused(const std::string& what) {
  if (!OutsideRun()) return false;
  RefuseOutsideContent(instance_, what);
  return true;
}

// Takes the # and evaluates the whole list after it, so the unit is values_[1] and the statement's
// own values start at 2. The range is left to the callers, which differ in their message and in
// whether they end the run. After false the caller only has to return.
bool MacroInterpreter::TakeUnit(int32_t* unit) {
  if (!NextIs(macro_op::kOperator, kUnitOperator)) {
    ReportMacroError("# expected");
    EndRun();
    return false;
  }
  ++pc_;
  EvaluateExpression();
  if (stop_) return false;
  if (ValueCount() < 1 || !IsNumber(values_[1])) {
    ReportMacroError("bad unit number");
    EndRun();
    return false;
  }
  *unit = Whole(values_[1]);
  return true;
}

// Output goes one of three ways: unit 6 hands one formatted line to the host, a unit opened by
// openb gets raw strings, and another open unit gets the formatted line plus a newline.
void MacroInterpreter::RunPrint() {
  // Unit 6 stands for the host's line and not for a slot in units_, so a print without a unit and
  // one with #6 act alike.
  int32_t unit = 6;
  int from = 1;
  if (NextIs(macro_op::kOperator, kUnitOperator)) {
    ++pc_;
    from = 2;
  }
  EvaluateExpression();
  if (stop_) return;
  if (from == 2) {
    // A unit that is not a number becomes 0, so it fails the same range check as a bad number. The
    // error is reported, but the run goes on.
    unit = ValueCount() >= 1 && IsNumber(values_[1]) ? Whole(values_[1]) : 0;
    if (unit < 1 || unit >= kMacroUnits) {
      ReportMacroError("bad unit number");
      return;
    }
  }
  // The pointer stays null for unit 6. The uses further down rely on that case having returned
  // first.
  Unit* u = unit != 6 ? &units_[static_cast<size_t>(unit)] : nullptr;
  // Only the line to the host is a viewing statement's; a unit is a file.
  if (u && Refused(FormatString("p #%d", unit))) return;
  // A byte unit gets strings and the elements of string arrays just as they are, with no blanks
  // between them and no newline at the end. Numbers and tabs are passed over.
  if (u && u->file && u->state == kMacroByteUnit) {
    for (int i = 2; i <= ValueCount(); ++i) {
      const MacroValue& v = values_[static_cast<size_t>(i)];
      if (v.kind == K::kString) std::fputs(v.text.c_str(), u->file);
      if (v.kind == K::kWholeArray && Symbol(v.symbol).type == 'S')
        for (int64_t e = 1; e <= Symbol(v.symbol).count && e < ElementCount(v.symbol); ++e)
          std::fputs(StringElement(v.symbol, e).c_str(), u->file);
    }
    return;
  }
  // Number of decimals for reals, held to 0 to 40 because the program can set it freely. With 3,
  // the value 2.5 prints as 2.500.
  const int signif = std::clamp(IntegerOf(FindSymbol("Signif")), 0, 40);
  std::string line;
  for (int i = from; i <= ValueCount(); ++i) {
    const MacroValue& v = values_[static_cast<size_t>(i)];
    switch (v.kind) {
      case K::kInteger: line += FormatString("%ld ", static_cast<long>(v.integer)); break;
      case K::kReal: line += FormatString("%.*lf ", signif, v.real); break;
      case K::kString: line += v.text + " "; break;
      case K::kTab:
        if (v.integer >= 1 && line.size() < static_cast<size_t>(std::min(v.integer, 2047)))
          line.resize(static_cast<size_t>(std::min(v.integer, 2047)), ' ');
        break;
      // Arrays are listed on the console at once, while the other values are still being
      // collected. A statement that prints a number and then an array therefore shows the array
      // first.
      case K::kWholeArray: {
        const MacroSymbol& s = Symbol(v.symbol);
        // A given length is one more than the elements to show, and the offset is added to an
        // index that starts at 1: length 5 with offset 10 lists slots 11 to 14. With no length the
        // symbol's count decides, and the storage size ends the loop in either case.
        const int64_t count = v.length > 0 ? v.length - 1 : s.count;
        Console(FormatString("array %s # of elements %d\n", s.name, static_cast<int>(count)));
        for (int64_t e = 1; e <= count; ++e) {
          const int64_t at = v.offset + e;
          if (at >= ElementCount(v.symbol)) break;
          if (s.type == 'I') Console(FormatString("index %6d value %12ld\n", static_cast<int>(e), static_cast<long>(IntegerElement(v.symbol, at))));
          else if (s.type == 'S') Console(FormatString("index %6d value %s\n", static_cast<int>(e), StringElement(v.symbol, at).c_str()));
          else if (s.type == 'F') Console(FormatString("index %6d value %.*lf\n", static_cast<int>(e), signif, RealElement(v.symbol, at)));
        }
        break;
      }
      default:
        break;
    }
  }
  // Each value added one trailing blank, so the last is dropped: "1 2 " becomes "1 2". The test
  // matters because pop_back on an empty string is undefined.
  if (!line.empty()) line.pop_back();
  if (unit == 6) {
    HostShowError(instance_, line);
    return;
  }
  if (!u->file) {
    Console("unit not open\n");
    return;
  }
  std::fputs(line.c_str(), u->file);
  std::fputc('\n', u->file);
}

// Bad parameters end the run, but an open that fails does not: the program finds 30 in its error
// variable and goes on. The message appears only when the unit and the name were the only values,
// so a further value silences it.
void MacroInterpreter::RunOpen(int code) {
  int32_t unit = 0;
  if (!TakeUnit(&unit)) return;
  if (ValueCount() < 2 || values_[2].kind != K::kString) {
    ReportMacroError("bad parameters to OPEN,OPENR,OPENA,OPENB");
    EndRun();
    return;
  }
  if (unit < 1 || unit >= kMacroUnits) {
    ReportMacroError("OPEN bad unit #");
    EndRun();
    return;
  }
  const bool exactly_two = ValueCount() == 2;
  Unit& u = units_[static_cast<size_t>(unit)];
  // The unit's earlier file is closed before the new name is tried, so a failed open leaves the
  // unit closed. Resetting the whole slot also clears the byte mark and the line count of the file
  // before.
  if (u.file) std::fclose(u.file);
  u = Unit{};
  // The logical name is translated before the checks, so they judge the same path that fopen gets.
  const std::string name = TranslateLogicalName(values_[2].text);
  const char* mode = code == st::kOpen ? "w" : code == st::kOpenr ? "r" : code == st::kOpena ? "a+" : "wb";
  const char* word = code == st::kOpen ? "open" : code == st::kOpenr ? "openr" : code == st::kOpena ? "opena" : "openb";
  const auto failed = [&] {
    if (exactly_two) ReportMacroMessage(FormatString("cannot open %s\n", name.c_str()), 22);
    SetLastErrorCode(kOpenFailed);
  };
  // This check covers reading too, while the write check below is for the three modes that can
  // create or change a file. Both must come before fopen, since "w" empties an existing file as it
  // opens it.
  if (!PathAllowed(instance_, name)) return failed();
  if (code != st::kOpenr && !MayWriteFile(instance_, name, word)) return failed();
  u.file = std::fopen(name.c_str(), mode);
  if (!u.file) return failed();
  // This state is what RunPrint looks at to choose raw output; the "wb" mode alone would not do
  // it.
  if (code == st::kOpenb) u.state = kMacroByteUnit;
  SetLastErrorCode(0);
}

// A bad number or a unit that is not open is only reported, and the run goes on. Only a failing
// fclose ends it.
void MacroInterpreter::RunClose() {
  int32_t unit = 0;
  if (!TakeUnit(&unit)) return;
  if (unit < 1 || unit >= kMacroUnits) {
    ReportMacroError("bad unit number");
    return;
  }
  Unit& u = units_[static_cast<size_t>(unit)];
  if (!u.file) {
    Console("unit not open\n");
    return;
  }
  // The FILE may not be used again even when fclose fails, so the slot is cleared before the
  // result is looked at.
  const int result = std::fclose(u.file);
  u = Unit{};
  if (result != 0) {
    ReportMacroError("could not close file");
    EndRun();
  }
}

// Reads one line into the variable that the evaluation of the list touched last, kept in
// last_read_symbol_ and last_read_index_. The list must hold just the unit and that variable.
// Unlike CLOSE, a bad or closed unit ends the run here.
void MacroInterpreter::RunRead() {
  int32_t unit = 0;
  if (!TakeUnit(&unit)) return;
  if (unit < 1 || unit >= kMacroUnits) {
    ReportMacroError("bad unit number");
    EndRun();
    return;
  }
  Unit& u = units_[static_cast<size_t>(unit)];
  if (!u.file) {
    Console("unit not open\n");
    EndRun();
    return;
  }
  if (ValueCount() != 2) {
    ReportMacroError("wrong # of parameters to READ");
    EndRun();
    return;
  }
  // Room for 510 characters and the terminator: a newline beyond them is skipped with the rest.
  char buffer[kReadChars + 1];
  std::string text;
  if (std::fgets(buffer, sizeof buffer, u.file)) {
    text = buffer;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    else if (text.size() >= kReadChars) {
      // The rest of a long line is not kept.
      int c = 0;
      while ((c = std::fgetc(u.file)) != EOF && c != '\n') {}
    }
    ++u.state;
  } else {
    // On a freshly opened unit the state counts the lines read, and a failed read turns it
    // negative: three lines and then the end give -3, and a further failed read leaves -3. The
    // variable gets an empty string.
    u.state = -std::abs(u.state);
    // Zero has no sign to turn, so a file with no lines at all gets -1.
    if (u.state == 0) u.state = -1;
  }
  const MacroValue v[] = {MacroValue::String(text)};
  // An element of a string array is written in place, and an index beyond the array drops the text
  // without an error. Other targets go through AssignScalar.
  if (last_read_index_ >= 0 && Symbol(last_read_symbol_).type == 'S') {
    if (last_read_index_ < ElementCount(last_read_symbol_))
      Sym(last_read_symbol_).elements->strings[static_cast<size_t>(last_read_index_)] = StoreText(text);
    return;
  }
  AssignScalar(last_read_symbol_, v[0]);
}

// There are two forms. With a string as second value, that text is split into the first array.
// Otherwise each element of the first array is split by way of the second, and piece k goes to the
// k-th array after the separator: "a,1" and "b,2" at "," fill one output with a, b and the next
// with 1, 2.
void MacroInterpreter::RunParse() {
  EvaluateExpression();
  if (stop_) return;
  // Gives the symbol of a string array, or -1 once the error has been reported. The callers then
  // end the run.
  const auto string_array = [&](int n, const char* name) {
    if (ValueCount() < n) return ReportMacroError(FormatString("%s missing parameter # %d", name, n)), -1;
    const MacroValue& v = values_[static_cast<size_t>(n)];
    if (v.kind != K::kWholeArray) return ReportMacroError(FormatString("%s array(~) expected parameter # %d", name, n)), -1;
    if (Symbol(v.symbol).type != 'S') return ReportMacroError(FormatString("%s wrong array(~) type parameter # %d", name, n)), -1;
    return v.symbol;
  };
  if (ValueCount() >= 2 && values_[2].kind == K::kString) {
    const int a = string_array(1, "PARSE");
    if (a < 0) return EndRun();
    if (ValueCount() < 3) return ReportMacroError("PARSE missing parameter # 3"), EndRun();
    std::vector<MacroValue> pieces;
    for (std::string& p : SplitAt(values_[2].text, values_[3].text)) pieces.push_back(MacroValue::String(std::move(p)));
    const MacroValue whole[] = {MacroValue::Integer(kMacroWholeArray)};
    Assign(a, whole, pieces);
    return;
  }
  const int a = string_array(1, "PARSE MISSING INPUT ARRAY");
  if (a < 0) return EndRun();
  const int t = string_array(2, "PARSE MISSING TEMP ARRAY");
  if (t < 0) return EndRun();
  if (ValueCount() < 3) return ReportMacroError("PARSE missing parameter # 3"), EndRun();
  // This copy counts from 0, so args[2] is parameter 3, and the message below adds 1 to match.
  const std::vector<MacroValue> args(values_.begin() + 1, values_.end());
  const std::string sep = args[2].text;
  const MacroValue whole[] = {MacroValue::Integer(kMacroWholeArray)};
  std::vector<int> outputs;
  for (size_t k = 3; k < args.size(); ++k) {
    if (args[k].kind != K::kWholeArray) return ReportMacroError(FormatString("PARSE array(~) expected parameter # %d", static_cast<int>(k + 1))), EndRun();
    outputs.push_back(args[k].symbol);
    // Emptied so that the rows append from element 1. The row count is taken after this, so an
    // array named both as input and as output gives no rows.
    Sym(args[k].symbol).count = 0;
  }
  // Elements start at 1 and slot 0 is not read, so the last usable index is one less than the
  // number of slots.
  const int64_t n = std::min<int64_t>(Symbol(a).count, ElementCount(a) - 1);
  for (int64_t i = 1; i <= n; ++i) {
    std::vector<MacroValue> pieces;
    for (std::string& p : SplitAt(StringElement(a, i), sep)) pieces.push_back(MacroValue::String(std::move(p)));
    Assign(t, whole, pieces);
    // Pieces beyond the last output are dropped. A short row adds nothing to the outputs it does
    // not reach, so those arrays then hold fewer elements than the others.
    for (size_t k = 0; k < outputs.size() && k < pieces.size(); ++k) {
      const int b = outputs[k];
      MacroValue v = pieces[k];
      // Only integer arrays need the conversion. It reads the leading number, so "12ab" gives 12,
      // and text without one gives 0.
      if (Symbol(b).type == 'I') v = MacroValue::Integer(static_cast<int32_t>(std::strtol(pieces[k].text.c_str(), nullptr, 10)));
      const MacroValue at[] = {MacroValue::Integer(Symbol(b).count + 1)};
      const MacroValue value[] = {v};
      // The count moves on only after a successful store. A failure stops the statement and leaves
      // the elements already filled.
      if (Assign(b, at, value) != 0) return;
      ++Sym(b).count;
    }
  }
}

// Picks the numbers out of a text and treats other characters as separators. A minus is a sign
// only at the start or after a separator: "10-20 -3.5" gives 10, 20, -3.5, and "10--5" gives 10,
// -5. Exponents are not read, so "1e5" gives 1 and 5.
void MacroInterpreter::RunStrReal() {
  EvaluateExpression();
  if (stop_) return;
  if (ValueCount() < 1) return ReportMacroError("STR_REAL missing parameter # 1"), EndRun();
  if (values_[1].kind != K::kWholeArray) return ReportMacroError("STR_REAL array(~) expected parameter # 1"), EndRun();
  const int a = values_[1].symbol;
  const std::string text = ValueCount() >= 2 ? values_[2].text : std::string();
  std::vector<MacroValue> numbers;
  size_t i = 0;
  bool after_separator = true;
  while (i < text.size()) {
    const char c = text[i];
    const bool starts = std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
                        (c == '-' && after_separator);
    if (!starts) {
      after_separator = true;
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
    // The whole stretch of digits and dots is used up even where strtod stops early: "1.2.3" gives
    // the single number 1.2. A lone minus or dot counts as 0.
    const double v = std::strtod(text.substr(i, j - i).c_str(), nullptr);
    numbers.push_back(Symbol(a).type == 'I' ? MacroValue::Integer(static_cast<int32_t>(v)) : MacroValue::Real(v));
    after_separator = false;
    i = j;
  }
  // Emptied before the return below, so a text without numbers leaves an empty array and not the
  // old contents.
  Sym(a).count = 0;
  if (numbers.empty()) return;
  const MacroValue whole[] = {MacroValue::Integer(kMacroWholeArray)};
  Assign(a, whole, numbers);
}

// Compiles the text behind the code already loaded, runs just those words, then drops them and
// goes on with the calling run. Reaching the depth limit ends the calling run, while an end inside
// the nested text does not.
void MacroInterpreter::RunNested() {
  EvaluateExpression();
  if (stop_ || ValueCount() < 1) return;
  // A text that runs itself would nest without end.
  if (run_depth_ >= kNestedRuns) {
    ReportMacroError("too many nested h_ statements");
    EndRun();
    return;
  }
  const std::string text = values_[1].text;
  const size_t saved_pc = pc_;
  const size_t saved_end = code_end_;
  const size_t saved_integers = integer_count_;
  if (!text.empty() && text[0] == '@') CompileMacroRun(*this, text.substr(1), true);
  else CompileMacroRun(*this, text, false);
  // If the end of the code has not moved, nothing was compiled and there is nothing to link or
  // run. Otherwise the new words are saved_end to code_end_ - 1, both included.
  if (code_end_ > saved_end) {
    LinkCode(saved_end, code_end_ - 1);
    const size_t saved_run_end = run_end_;
    // Words an outside run compiles are outside words wherever they lie.
    const bool saved_outside = run_outside_;
    // Asked before Execute, so the answer is that of the calling run. The old flag is put back
    // afterwards so that it does not cling to the caller.
    run_outside_ = OutsideRun();
    Execute(saved_end, code_end_ - 1);
    run_outside_ = saved_outside;
    run_end_ = saved_run_end;
  }
  // Clearing this and run_ended_ below keeps a stop in the nested text from stopping the caller.
  // The caller's place in the code comes back only after the transient words are gone.
  stop_ = false;
  DiscardTransient(saved_end);
  integer_count_ = KeptIntegerCount(*this, saved_integers);
  pc_ = saved_pc;
  run_ended_ = false;
}

void MacroInterpreter::RunOtherStatement(int code) {
  ToolEvent event;
  event.Instance = instance_;
  // Hands the value to the same step that a view parameter in a URL uses. A string goes through as
  // it is; otherwise the values are cut to whole numbers and joined, so 1, 2.7, 3 becomes "1,2,3".
  const auto view_step = [&](const char* word) {
    EvaluateExpression();
    if (stop_ || ValueCount() < 1) return;
    std::string value;
    if (values_[1].kind == K::kString) {
      value = values_[1].text;
    } else {
      for (int i = 1; i <= ValueCount(); ++i)
        value += (i > 1 ? "," : "") + std::to_string(Whole(values_[static_cast<size_t>(i)]));
    }
    ApplyUrlViewStep(instance_, UrlViewStep{word, value});
  };
  switch (code) {
    case st::kP:
      return RunPrint();
    case st::kPrint:
      EvaluateExpression();
      DispatchMenuCommand(instance_, kPrintCommand, 0);
      return;
    case st::kPrinter:
      EvaluateExpression();
      {
        InstanceRecord* r = GetInstanceRecord(instance_);
        if (!r || !r->Printing) {
          SetLastErrorCode(-1);
          return;
        }
        const std::string name = ValueCount() >= 1 ? values_[1].text : "";
        SetLastErrorCode(r->Printing->SetPrinter(name.c_str()));
      }
      return;
    case st::kShowv:
      EvaluateExpression();
      RedrawCurrentView(instance_);
      return;
    case st::kFit:
      StartFitView(event);
      return;
    case st::kFitall:
      StartFitAll(event);
      return;
    case st::kPlaceline:
      StartPlaceLine(event);
      return;
    case st::kPlacestring:
      StartPlaceLinestring(event);
      return;
    case 184:  // analyze
      StartAnalyzeElement(event);
      return;
    case st::kWindowArea: return view_step("windowarea");
    case st::kWindowAreaUors: return view_step("windowareauors");
    case st::kLevels: return view_step("levels");
    case st::kView: return view_step("view");
    case st::kUrl: {
      EvaluateExpression();
      if (stop_ || ValueCount() < 1) return;
      // With two or more values the last is the target and the one before it the address. A single
      // value is the address and opens in "_self".
      const std::string address = ValueCount() >= 2 ? values_[static_cast<size_t>(ValueCount() - 1)].text : values_[1].text;
      const std::string target = ValueCount() >= 2 ? values_.back().text : "_self";
      HostNavigate(instance_, address, target);
      return;
    }
    case st::kOpenRedline:
    case st::kCloseRedline: {
      EvaluateExpression();
      if (stop_) return;
      if (code == st::kOpenRedline && ValueCount() > 0) return;
      InstanceRecord* r = GetInstanceRecord(instance_);
      // Without a valid current view there is no window to send to, so the statement does nothing.
      // The index is checked before it is used on Views.
      if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance || !r->Views[static_cast<size_t>(r->CurrentView)]) return;
      platform::SendMessage(r->Views[static_cast<size_t>(r->CurrentView)]->Window,
                            code == st::kOpenRedline ? kOpenRedlineMessage : kCloseRedlineMessage, 0, 0);
      return;
    }
    case st::kUnlink: {
      EvaluateExpression();
      if (stop_) return;
      const std::string name = ValueCount() >= 1 ? TranslateLogicalName(values_[1].text) : "";
      // A refusal and a failed unlink both store -1, so the program cannot tell them apart. The
      // file is removed only after both checks pass.
      if (!PathAllowed(instance_, name) || !MayWriteFile(instance_, name, "unlink")) {
        SetLastErrorCode(-1);
        return;
      }
      SetLastErrorCode(::unlink(name.c_str()) == 0 ? 0 : -1);
      return;
    }
    case st::kH:
      return RunNested();
    case st::kOpen: case st::kOpenr: case st::kOpena: case st::kOpenb:
      return RunOpen(code);
    case st::kClose:
      return RunClose();
    case st::kRead:
      return RunRead();
    case st::kInput: {
      EvaluateExpression();
      if (stop_) return;
      const int target = last_read_symbol_;
      if (target <= 0 || (Symbol(target).type != 's' && Symbol(target).type != 'S')) {
        ReportMacroError("bad INPUT$ command, no string variable to recieve input");
        return;
      }
      // The variable is the last value, the prompt stands before it, and with three values the
      // first is the default. Default "x" and prompt "Name" show as "<Default=x> Name".
      const std::string deflt = ValueCount() >= 3 ? values_[1].text : "";
      std::string prompt = ValueCount() >= 2 ? values_[static_cast<size_t>(ValueCount() - 1)].text : "";
      if (ValueCount() >= 3) prompt = "<Default=" + deflt + "> " + prompt;
      std::string answer;
      if (CurrentEngineHost().has_console) {
        std::fputs(prompt.c_str(), stdout);
        // The prompt has no newline, so without the flush it could stay in the buffer while the
        // program already waits for input.
        std::fflush(stdout);
        char line[kReadChars + 2];
        if (std::fgets(line, sizeof line, stdin)) answer = line;
        if (!answer.empty() && answer.back() == '\n') answer.pop_back();
      }
      // The default covers a host without a console, the end of input and a bare Enter alike.
      if (answer.empty()) answer = deflt;
      if (Symbol(target).type == 'S' && last_read_index_ >= 0) {
        if (last_read_index_ < ElementCount(target))
          Sym(target).elements->strings[static_cast<size_t>(last_read_index_)] = StoreText(answer);
      } else {
        AssignScalar(target, MacroValue::String(answer));
      }
      return;
    }
    case st::kParse:
      return RunParse();
    case st::kStrReal:
      return RunStrReal();
    case st::kGetname: {
      EvaluateExpression();
      if (stop_ || last_read_symbol_ <= 0 || Symbol(last_read_symbol_).type != 's') return;
      // Without its directory and last extension; the name's other dots stay.
      std::string name = ExtractFileName(StringOf(last_read_symbol_));
      // "plan.v2.txt" becomes "plan.v2", and a name whose only dot comes first becomes empty.
      if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
      AssignScalar(last_read_symbol_, MacroValue::String(name));
      return;
    }
    case st::kInit: {
      const int fp = FindSymbol("H_FP");
      if (fp > 0) Sym(fp).count = 0;
      return;
    }
    case 79: case 149: case 150: {  // p_shape, p_cstring, p_cshape
      EvaluateExpression();
      if (stop_) return;
      if (ValueCount() != 1) {
        ReportMacroError(code == 79 ? "bad parameters to P_SHAPE" : code == 149 ? "bad parameters to P_CSTRING" : "bad parameters to P_CSHAPE");
        EndRun();
      }
      return;
    }
    case 63:  // sort
      EvaluateExpression();
      if (stop_) return;
      if (ValueCount() < 1 || values_[1].kind != K::kWholeArray) {
        ReportMacroError("bad sort command array(~) expected");
        EndRun();
      }
      return;
    case 64:  // p_text
      EvaluateExpression();
      if (stop_) return;
      // The text has to be the third value. A fourth is optional, but if it is given it must be an
      // integer array.
      if (ValueCount() < 3 || values_[3].kind != K::kString) {
        ReportMacroError("p_text no text string given");
        EndRun();
      } else if (ValueCount() >= 4 && (values_[4].kind != K::kWholeArray || Symbol(values_[4].symbol).type != 'I')) {
        ReportMacroError("p_text(n) array(~) expected parameter # 4");
        EndRun();
      }
      return;
    case 29: case 30: case 32: case 33: case 34: case 35: case 36: case 37: {  // on/off lists
      // The sign has to be read from the code word itself, before the list behind it is evaluated.
      // Its operator number lies in bits 16 to 23 of the operand, and only four numbers are
      // accepted.
      if (!NextIs(macro_op::kOperator, -1)) return ReportMacroError("bad on/off command no + or -"), EndRun();
      const int sign = static_cast<int>((MacroOperand(code_[pc_]) >> 16) & 0xFF);
      if (sign != 3 && sign != 4 && sign != 23 && sign != 24)
        return ReportMacroError("bad on/off command no + or -"), EndRun();
      ++pc_;
      // A value must follow the sign within the run. The bound is tested first, so no word past
      // the run's end is read.
      if (pc_ > run_end_ || MacroOpcode(code_[pc_]) >= macro_op::kStatement)
        return ReportMacroError("bad on/off command no + or -"), EndRun();
      // The evaluation may stop before the end of the list. The loop below then skips to the next
      // line marker, so that leftover words are not run as statements.
      Evaluate(EvalStop::kOnOff);
      while (pc_ <= run_end_ && MacroOpcode(code_[pc_]) != macro_op::kLineMarker) ++pc_;
      return;
    }
    default:
      if (EvaluateOnly(code)) EvaluateExpression();
      return;
  }
}

}  // namespace krt
