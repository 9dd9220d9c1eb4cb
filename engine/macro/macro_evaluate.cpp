// The evaluator: code words in their written order, a value stack and an operator stack, each
// operator applied when the precedence of the next one says so.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_format.h"
#include "engine/core/time_text.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_keywords.h"
#include "engine/macro/macro_program.h"
#include "engine/macro/macro_words.h"

namespace krt {

namespace {

using K = MacroValue::Kind;

// Counts values above the placeholder at index 0: PushValue refuses once the stack holds 75
// entries, placeholder included.
constexpr size_t kMaxValues = 74;
// Degrees in one radian. sin and cos divide their argument by it and atn multiplies its result by
// it, so macros work in degrees.
constexpr double kDegrees = 57.29577951308232;
// Results are built in 2048-byte buffers: a string result keeps at most this much.
constexpr size_t kResultChars = 2047;

// Operator and function codes the evaluator acts on.
namespace op {
// Evaluate and ApplyOperator choose their path by these codes. The remaining functions appear as
// plain numbers in the switch of ApplyFunction.
constexpr int kOpen = 1, kClose = 2, kPlus = 3, kMinus = 4, kTimes = 5, kDivide = 6, kEquals = 7,
              kNegate = 8, kLess = 11, kGreaterEqual = 12, kEqual = 14, kNotEqual = 15,
              kElement = 16, kAnd = 17, kOr = 18, kRaise = 23, kUnit = 34, kGreater = 38,
              kLessEqual = 39, kBitAnd = 51, kBitOr = 52, kPower = 56, kMod = 67, kBitXor = 78,
              kOpenSquare = 104, kCloseSquare = 105;
}  // namespace op

bool IsNumber(const MacroValue& v) { return v.kind == K::kInteger || v.kind == K::kReal; }
// A value that is not kReal yields its integer field, whatever its kind, so test with IsNumber
// first where strings must be refused.
double AsReal(const MacroValue& v) { return v.kind == K::kReal ? v.real : v.integer; }

// Converting a double outside the int32 range is undefined in C++, so the ends are clamped and NaN
// becomes 0. 3e9 gives 2147483647, and -2.7 gives -2 because the cast drops the fraction.
int32_t Truncated(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Keeps the integer field in step with the real one because some operators read that field without
// looking at the kind: a real 1.9 carries integer 1 and so counts as true in "and" and "or".
MacroValue RealValue(double v) {
  MacroValue m = MacroValue::Real(v);
  // The integer field follows the value only inside the range it can hold.
  if (v > -2147483647.0 && v < 2147483647.0) m.integer = static_cast<int32_t>(v);
  return m;
}

MacroValue Text(std::string s) {
  if (s.size() > kResultChars) s.resize(kResultChars);
  return MacroValue::String(std::move(s));
}

// "*" any run, "?" any one character.
bool PatternMatches(const char* pattern, const char* text) {
  // The whole text must be used up, so a pattern without "*" does not match a mere prefix: "ab"
  // fails on "abc".
  if (*pattern == '\0') return *text == '\0';
  if (*pattern == '*') {
    // Tries the rest of the pattern at successive positions, the terminator included, which lets
    // "a*" match plain "a". The match is tested before the end check for that reason.
    for (const char* t = text;; ++t) {
      if (PatternMatches(pattern + 1, t)) return true;
      if (*t == '\0') return false;
    }
  }
  if (*text == '\0') return false;
  if (*pattern == '?' || *pattern == *text) return PatternMatches(pattern + 1, text + 1);
  return false;
}

// Blanks that reach a tab stop of 8 become a tab.
std::string CompressTabs(const std::string& s) {
  // A tab in the input would count as one column, so the caller passes text that has already been
  // through ExpandTabs.
  std::string out;
  size_t column = 0;
  size_t blanks = 0;
  for (char c : s) {
    ++column;
    if (c == ' ') {
      ++blanks;
      // Blanks are held back until a stop or another character decides their form. "abc", five
      // blanks and "x" becomes "abc", a tab and "x", while a single blank landing on column 8
      // stays a blank, since a tab would save nothing.
      if (column % 8 == 0) {
        out.push_back(blanks > 1 ? '\t' : ' ');
        blanks = 0;
      }
      continue;
    }
    out.append(blanks, ' ');
    blanks = 0;
    out.push_back(c);
  }
  out.append(blanks, ' ');
  return out;
}

}  // namespace

// The output length serves as the column. The loop body runs before its test, so a tab already on
// a stop still advances: "ab", tab, "c" gets six blanks, and a tab after eight characters gets
// eight.
std::string ExpandTabs(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\t') {
      do out.push_back(' ');
      while (out.size() % 8 != 0);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

// Used for error messages. It takes the first table entry with a nonzero cls and this code, and a
// code without one gives an empty name rather than null.
const char* FunctionName(int code) {
  for (const MacroCommand& k : kMacroCommandTable)
    if (k.cls != 0 && k.code == code) return k.name;
  return "";
}

}  // namespace

// On a full stack the value is dropped and eval_overflow_ is set. Callers here ignore the returned
// bool; Evaluate tests the flag after each word it has handled.
bool MacroInterpreter::PushValue(MacroValue v) {
  if (values_.size() > kMaxValues) {
    ReportMacroError("statement is too long");
    eval_overflow_ = true;
    return false;
  }
  values_.push_back(std::move(v));
  return true;
}

// Cuts the stack back so that v becomes its top, which is how operands turn into their result. v
// is passed by value, so it is complete before the resize destroys the operands it was built from.
// References to entries above first are dead afterwards.
void MacroInterpreter::Replace(size_t first, MacroValue v) {
  values_.resize(first + 1);
  values_[first] = std::move(v);
}

void MacroInterpreter::PushVariable(uint32_t word) {
  const uint32_t opcode = MacroOpcode(word);
  const auto symbol = static_cast<int>(MacroOperand(word));
  // A symbol number outside the table is reported and nothing is pushed, so the operator that
  // wanted this value may then find too few operands.
  if (static_cast<size_t>(symbol) >= symbols_.size()) {
    ReportMacroError("corruption at line");
    return;
  }
  MacroSymbol& s = Sym(symbol);
  // Remembered for kRaise, which changes the variable behind the value as well as the value. Index
  // -1 marks a plain variable, as opposed to an array element.
  last_read_symbol_ = symbol;
  last_read_index_ = -1;
  if (opcode == macro_op::kIntegerVariable) {
    PushValue(MacroValue::Integer(IntegerOf(symbol)));
  } else if (opcode == macro_op::kRealVariable) {
    // Type 'u' shares the real-variable opcode but holds an occurrence, which is passed on under
    // its own kind so that arithmetic refuses it.
    if (s.type == 'u') {
      MacroValue v;
      v.kind = K::kOccurrence;
      v.occurrence = s.occurrence;
      PushValue(v);
    } else {
      PushValue(RealValue(RealOf(symbol)));
    }
  } else {
    // These two variables are refreshed from the current instance's record at the moment of
    // reading. Without a record they keep the text they last had.
    if (symbol == pre_.printlabel) {
      if (InstanceRecord* r = GetInstanceRecord(instance_)) AssignString(&s.text, r->PrintLabel.substr(0, 255));
    } else if (symbol == pre_.designfile) {
      if (InstanceRecord* r = GetInstanceRecord(instance_)) {
        const std::string name = r->MasterFileName;
        // A file name that begins with the work prefix is replaced by the served name, provided
        // that one is not empty.
        AssignString(&s.text, name.rfind(kWorkFilePrefix, 0) == 0 && r->ServedFileName[0]
                                  ? std::string(r->ServedFileName)
                                  : name);
      }
    }
    PushValue(MacroValue::String(StringOf(symbol)));
  }
}

void MacroInterpreter::EvaluateExpression() { Evaluate(EvalStop::kNormal); }

// Both stacks start with one placeholder, so back() is valid and size 1 means empty. For 2+3*4,
// with * ranked above +, the values 2, 3, 4 are stacked with + and * waiting; the end of the
// expression applies * giving 12, then + giving 14. Results remain in values_ from index 1, and
// pc_ is left where the caller is to go on.
void MacroInterpreter::Evaluate(EvalStop stop) {
  values_.assign(1, MacroValue{});
  operators_.assign(1, OperatorEntry{});
  bracket_depth_ = 0;
  eval_overflow_ = false;
  while (pc_ < code_end_ && pc_ < code_.size()) {
    const uint32_t word = code_[pc_];
    const uint32_t opcode = MacroOpcode(word);
    // A statement word ends the expression and is not consumed: pc_ still points at it for the
    // caller.
    if (opcode >= macro_op::kStatement) break;
    if (opcode > 18) {
      ReportMacroError("unknown operation opcode");
      ++pc_;
      continue;
    }
    const uint32_t operand = MacroOperand(word);
    switch (opcode) {
      case macro_op::kIntegerVariable:
      case macro_op::kRealVariable:
      case macro_op::kStringVariable:
        PushVariable(word);
        break;
      case macro_op::kIntegerConstant:
        // A constant index beyond its table yields 0, or an empty string for text, so the operand
        // count still comes out right.
        PushValue(MacroValue::Integer(operand < integers_.size() ? integers_[operand] : 0));
        break;
      case macro_op::kRealConstant:
        PushValue(RealValue(operand < reals_.size() ? reals_[operand] : 0.0));
        break;
      case macro_op::kStringConstant:
        PushValue(MacroValue::String(operand < string_constants_.size() ? StringConstant(operand) : ""));
        break;
      case macro_op::kArray:
        // The base is the index of the last value before the subscripts, so the subscripts are
        // whatever lies above it when the entry is applied. The closing bracket does not apply it;
        // the next operator of precedence 60 or lower, a comma, an outer bracket or the end does.
        operators_.push_back({op::kElement, 60, static_cast<int>(operand), 0, values_.size() - 1});
        break;
      case macro_op::kComma:
        // Finishes the argument just read, so that it is one value before the next begins: in
        // f(1+2,3) the sum becomes 3 here. The open bracket stays, because the argument list goes
        // on.
        while (operators_.size() > 1 && operators_.back().code != op::kOpen &&
               operators_.back().code != op::kOpenSquare)
          ApplyOperator();
        break;
      case macro_op::kOperator: {
        // The operand packs three bytes: code, precedence and operand count from high to low.
        // 0x050A02 means code 5, precedence 10, two operands.
        int code = static_cast<int>((operand >> 16) & 0xFF);
        const int precedence = static_cast<int>((operand >> 8) & 0xFF);
        const int operands = static_cast<int>(operand & 0xFF);
        // An assignment sign stops evaluation with pc_ still on it, and operators waiting on the
        // stack are not applied.
        if (code == op::kEquals) return;
        // In this mode a minus acts on the one value that follows it instead of joining two
        // values. Precedence and operand count stay as the word gave them.
        if (code == op::kMinus && stop == EvalStop::kOnOff) code = op::kNegate;
        if (code == op::kOpen || code == op::kOpenSquare) {
          // An opening bracket goes on without applying anything, and the reducing loops stop at
          // it, which shields the operators outside from those inside.
          operators_.push_back({code, precedence, 0, 0, values_.size() - 1});
          ++bracket_depth_;
        } else if (code == op::kClose || code == op::kCloseSquare) {
          while (operators_.size() > 1 && operators_.back().code != op::kOpen &&
                 operators_.back().code != op::kOpenSquare)
            ApplyOperator();
          if (operators_.size() > 1) {
            // Only the bracket goes. A function or array waiting beneath it keeps its base and now
            // finds its finished arguments above that.
            operators_.pop_back();
            --bracket_depth_;
          } else {
            ApplyOperator();  // the sentinel: a closing bracket without its opening one
          }
          // Here the outermost closing bracket ends the expression. Its word is consumed, and a
          // function or array in front of the bracket still has to be applied before returning.
          if (stop == EvalStop::kBracket && bracket_depth_ <= 0) {
            ++pc_;
            while (operators_.size() > 1) ApplyOperator();
            return;
          }
        } else {
          // Equal precedence is applied at once, which groups from the left: 8-3-2 becomes 5-2 =
          // 3. With a strict comparison it would become 8-(3-2) = 7.
          while (operators_.size() > 1 && operators_.back().precedence >= precedence &&
                 operators_.back().code != op::kOpen && operators_.back().code != op::kOpenSquare)
            ApplyOperator();
          operators_.push_back({code, precedence, 0, operands, values_.size() - 1});
        }
        break;
      }
      default:
        break;
    }
    ++pc_;
    if (eval_overflow_) return;  // the statement ends here
  }
  while (operators_.size() > 1) {
    // A bracket still open at the end is dropped without a message, and the operators below it are
    // applied as usual.
    if (operators_.back().code == op::kOpen || operators_.back().code == op::kOpenSquare) {
      operators_.pop_back();
      continue;
    }
    ApplyOperator();
  }
}

void MacroInterpreter::ApplyOperator() {
  if (operators_.empty()) return;
  // A copy, because the pop below destroys the stack entry. The placeholder is not popped, so
  // operators_ does not become empty.
  const OperatorEntry entry = operators_.back();
  if (operators_.size() > 1) operators_.pop_back();
  // A failed operation can leave the stack shorter than when the operator was pushed. Clamping the
  // base keeps the unsigned argument counts computed from it from wrapping round.
  const size_t base = std::min(entry.base, values_.size() - 1);
  switch (entry.code) {
    case op::kElement:
      ApplyElementAccess(entry.symbol, base);
      return;
    case op::kPlus: case op::kMinus: case op::kTimes: case op::kDivide: case op::kLess:
    case op::kGreaterEqual: case op::kGreater: case op::kLessEqual: case op::kEqual:
    case op::kNotEqual: case op::kAnd: case op::kOr: case op::kBitAnd: case op::kBitOr:
    case op::kBitXor: case op::kPower:
      // Binary operators take the top two values and need no base. The other kinds count their
      // arguments from it.
      ApplyBinary(entry.code);
      return;
    default:
      ApplyFunction(entry.code, entry.symbol, base);
      return;
  }
}

void MacroInterpreter::ApplyBinary(int code) {
  const char* name = FunctionName(code);
  // Three entries are the placeholder and two operands. With fewer, nothing is removed.
  if (values_.size() < 3) {
    ReportMacroError(FormatString("bad arguments to %s", name));
    return;
  }
  const size_t left_at = values_.size() - 2;
  // Both are references into values_, usable until Replace runs. Each branch therefore computes
  // its result in the argument of Replace or in a local first.
  MacroValue& a = values_[left_at];
  const MacroValue& b = values_.back();
  const bool ints = a.kind == K::kInteger && b.kind == K::kInteger;
  const bool nums = IsNumber(a) && IsNumber(b);
  const bool strings = a.kind == K::kString && b.kind == K::kString;
  const auto fail = [&](const char* text) {
    ReportMacroError(text);
    values_.pop_back();  // the left operand stays
  };
  const auto boolean = [&](bool v) { Replace(left_at, MacroValue::Integer(v ? 1 : 0)); };
  switch (code) {
    case op::kPlus:
      // Adding as unsigned makes overflow wrap instead of being undefined: 2147483647 + 1 gives
      // -2147483648. Minus and times do the same.
      if (ints) Replace(left_at, MacroValue::Integer(static_cast<int32_t>(static_cast<uint32_t>(a.integer) + static_cast<uint32_t>(b.integer))));
      else if (nums) Replace(left_at, RealValue(AsReal(a) + AsReal(b)));
      else if (strings) Replace(left_at, Text(a.text + b.text));
      else fail("bad arguments to +");
      return;
    case op::kMinus:
      if (ints) {
        Replace(left_at, MacroValue::Integer(static_cast<int32_t>(static_cast<uint32_t>(a.integer) - static_cast<uint32_t>(b.integer))));
      } else if (nums) {
        Replace(left_at, RealValue(AsReal(a) - AsReal(b)));
      } else if (strings) {
        std::string s = a.text;
        // Subtracting strings removes the right text wherever it occurs in the left. The search
        // resumes at the cut and does not look back, so "aabb" - "ab" leaves "ab". An empty right
        // operand must be skipped, since it would be found forever.
        if (!b.text.empty())
          for (size_t at = s.find(b.text); at != std::string::npos; at = s.find(b.text, at))
            s.erase(at, b.text.size());
        Replace(left_at, Text(std::move(s)));
      } else {
        fail("bad arguments to -");
      }
      return;
    case op::kTimes:
      if (ints) {
        Replace(left_at, MacroValue::Integer(static_cast<int32_t>(static_cast<uint32_t>(a.integer) * static_cast<uint32_t>(b.integer))));
      } else if (nums) {
        Replace(left_at, RealValue(AsReal(a) * AsReal(b)));
      } else if ((a.kind == K::kString && IsNumber(b)) || (IsNumber(a) && b.kind == K::kString)) {
        const std::string& s = a.kind == K::kString ? a.text : b.text;
        const double times = AsReal(a.kind == K::kString ? b : a);
        std::string out;
        // The count may stand on either side and a fraction adds a further copy: "ab" * 2.5 gives
        // "ababab", and zero or less gives an empty string. Stopping at the result limit, or at
        // once for an empty string, keeps a huge count from running on.
        for (double i = 0; i < times && !s.empty() && out.size() < kResultChars; ++i) out += s;
        Replace(left_at, Text(std::move(out)));
      } else {
        fail("bad arguments to *");
      }
      return;
    case op::kDivide:
      if (!nums) return fail("bad arguments to /");
      if (AsReal(b) == 0) return fail("cannot divide by zero");
      // Two integers give an integer cut toward zero: 7/2 is 3 and -7/2 is -3. One real operand is
      // enough for a real quotient.
      if (ints) {
        // The one quotient that does not fit wraps as the machine's division would not.
        Replace(left_at, MacroValue::Integer(a.integer == std::numeric_limits<int32_t>::min() && b.integer == -1
                                                 ? a.integer
                                                 : a.integer / b.integer));
      } else {
        Replace(left_at, RealValue(AsReal(a) / AsReal(b)));
      }
      return;
    case op::kLess: case op::kGreaterEqual: case op::kGreater: case op::kLessEqual: {
      // The sign of order carries the comparison for the four operators alike. Strings follow
      // strcmp, which goes by byte values, so upper case sorts before lower case in ASCII.
      int order = 0;
      if (nums) order = AsReal(a) < AsReal(b) ? -1 : AsReal(a) > AsReal(b) ? 1 : 0;
      else if (strings) order = std::strcmp(a.text.c_str(), b.text.c_str());
      else return fail(code == op::kLess || code == op::kGreaterEqual ? "bad arguments to >= or <="
                                                                       : "bad arguments to > or <");
      if (code == op::kLess) boolean(order < 0);
      else if (code == op::kGreaterEqual) boolean(order >= 0);
      else if (code == op::kGreater) boolean(order > 0);
      else boolean(order <= 0);
      return;
    }
    case op::kEqual: case op::kNotEqual: {
      bool equal = false;
      // An integer and a real compare by value, with no tolerance for rounding.
      if (nums) equal = AsReal(a) == AsReal(b);
      else if (strings) equal = a.text == b.text;
      else return fail("bad arguments to = or <>");
      boolean(code == op::kEqual ? equal : !equal);
      return;
    }
    case op::kAnd:
      // True means exactly 1 in the integer field, not merely nonzero: 2 and 1 gives 0.
      boolean(a.integer == 1 && b.integer == 1);
      return;
    case op::kOr:
      boolean(a.integer == 1 || b.integer == 1);
      return;
    case op::kBitAnd: case op::kBitOr: case op::kBitXor:
      // Reals are refused here even when whole. For 6 and 3 the results are 2 for and, 7 for or, 5
      // for exclusive or.
      if (!ints) return fail(code == op::kBitAnd ? "bad arguments to &" : code == op::kBitOr ? "bad arguments to |" : "bad arguments to %");
      Replace(left_at, MacroValue::Integer(code == op::kBitAnd ? (a.integer & b.integer)
                                           : code == op::kBitOr ? (a.integer | b.integer)
                                                                : (a.integer ^ b.integer)));
      return;
    case op::kPower:
      if (!nums) return fail("bad arguments to ^");
      // The result is real even for two integers, so 2^3 can no longer be used with the bit
      // operators.
      Replace(left_at, RealValue(std::pow(AsReal(a), AsReal(b))));
      return;
    default:
      return;
  }
}

void MacroInterpreter::ApplyElementAccess(int symbol, size_t base) {
  if (symbol <= 0 || static_cast<size_t>(symbol) >= symbols_.size()) {
    ReportMacroError("corruption at line");
    return;
  }
  MacroSymbol& s = Sym(symbol);
  // Values pushed since the array word. More than the array has dimensions is accepted: the last
  // ones serve as subscripts and the earlier ones stay on the stack.
  const auto given = values_.size() - 1 - base;
  const auto dims = static_cast<size_t>(std::max(1, s.dimensions));
  if (given < dims) {
    ReportMacroError("wrong # of parameters for array");
    return;
  }
  const size_t first = values_.size() - dims;
  // Copied out, because the result is written over the first subscript.
  const std::vector<MacroValue> subscripts(values_.begin() + static_cast<std::ptrdiff_t>(first), values_.end());
  last_read_symbol_ = symbol;
  const MacroArrayPlace place = ComputeArrayIndex(symbol, subscripts);
  if (!place.ok) {
    values_.resize(first + 1);  // the first subscript stands for the element
    return;
  }
  // A reference to a stretch of the array rather than an element: it carries the symbol, start and
  // length. seqsearch and link_num demand this kind as their first argument.
  if (place.whole) {
    MacroValue v;
    v.kind = K::kWholeArray;
    v.symbol = symbol;
    v.integer = symbol;
    v.offset = place.index;
    v.length = place.length;
    Replace(first, std::move(v));
    return;
  }
  last_read_index_ = place.index;
  // In a one-dimensional array element 0 stands for the number of entries in use, whatever the
  // element type.
  if (dims == 1 && place.index == 0) {
    Replace(first, MacroValue::Integer(s.count));
    return;
  }
  switch (s.type) {
    case 'S': Replace(first, MacroValue::String(StringElement(symbol, place.index))); return;
    case 'I': Replace(first, MacroValue::Integer(IntegerElement(symbol, place.index))); return;
    case 'F': Replace(first, RealValue(RealElement(symbol, place.index))); return;
    case 'G': {
      MacroValue v;
      // The value names the graphics element by array and index; its contents are not copied onto
      // the stack.
      v.kind = K::kGraphics;
      v.offset = place.index;
      v.symbol = symbol;
      Replace(first, std::move(v));
      return;
    }
    default:
      // Occurrence elements have no value of their own in an expression.
      FatalErrorHook(FormatString("from APPLY unknown type %c\n", s.type), 0);
      values_.resize(first + 1);
      return;
  }
}

// Returns the state of an open unit. Failures are reported and give 0, which could also be a real
// state, so callers must test ok and not the result.
int32_t MacroInterpreter::UnitState(const MacroValue& unit, bool* ok) {
  *ok = false;
  if (!IsNumber(unit)) {
    ReportMacroError("bad unit number");
    return 0;
  }
  const int32_t u = unit.kind == K::kReal ? Truncated(unit.real) : unit.integer;
  // Valid units run from 1 to kMacroUnits - 1. The check must come before units_ is indexed.
  if (u < 1 || u >= kMacroUnits) {
    ReportMacroError("bad unit number");
    return 0;
  }
  if (!units_[static_cast<size_t>(u)].file) {
    ReportMacroError("unit not open");
    return 0;
  }
  *ok = true;
  return units_[static_cast<size_t>(u)].state;
}

void MacroInterpreter::ApplyFunction(int code, int symbol, size_t base) {
  (void)symbol;
  // The arguments are the values above base, and the result replaces the first of them, dropping
  // the rest. When an argument is missing, the function reports it and leaves the stack as it is.
  const size_t count = values_.size() - 1 - base;
  const size_t first = base + 1;
  const auto arg = [&](size_t n) -> MacroValue& { return values_[first + n - 1]; };
  const auto need = [&](size_t n) {
    if (count >= n) return true;
    // Names the first absent argument: mid$ with two arguments reports number 3.
    ReportMacroError(FormatString("%s missing parameter # %d", FunctionName(code), static_cast<int>(count + 1)));
    return false;
  };
  // Integer parameters given as reals are cut toward zero and clamped, so 2.9 counts as 2.
  const auto number = [&](const MacroValue& v) { return v.kind == K::kReal ? Truncated(v.real) : v.integer; };
  const auto text_result = [&](std::string s) { Replace(first, Text(std::move(s))); };
  const auto int_result = [&](int32_t v) { Replace(first, MacroValue::Integer(v)); };
  switch (code) {
    case op::kNegate:
      if (!need(1)) return;
      // Negating through unsigned leaves the smallest integer unchanged instead of overflowing.
      if (Top().kind == K::kInteger) Top().integer = static_cast<int32_t>(0u - static_cast<uint32_t>(Top().integer));
      else if (Top().kind == K::kReal) Top() = RealValue(-Top().real);
      else ReportMacroError("bad arguments to -");
      return;
    case op::kRaise:
      if (!need(1)) return;
      if (Top().kind == K::kInteger) ++Top().integer;
      else if (Top().kind == K::kReal) Top() = RealValue(Top().real + 1);
      // The value on the stack has been raised; now the variable it was read from follows. For the
      // array types it is the count of entries that goes up, not an element. This relies on
      // last_read_symbol_ still naming the latest read.
      if (last_read_symbol_ > 0) {
        MacroSymbol& s = Sym(last_read_symbol_);
        if (s.type == 'i' && s.address >= 0) ++integers_[static_cast<size_t>(s.address)];
        else if (s.type == 'f') SetReal(last_read_symbol_, RealOf(last_read_symbol_) + 1);
        else if (s.type == 'I' || s.type == 'F' || s.type == 'U' || s.type == 'G') ++s.count;
      }
      return;
    case op::kMod:
      if (!need(2)) return;
      if (!IsNumber(arg(1)) || !IsNumber(arg(2))) return ReportMacroError("bad arguments to mod"), void();
      // The divisor is tested after truncation, so 0.5 counts as zero too. The left operand then
      // remains as the result.
      if (number(arg(2)) == 0) {
        ReportMacroError("cannot divide by zero");
        values_.resize(first + 1);
        return;
      }
      // The remainder by -1 is 0 by definition, and computing it for the smallest integer would
      // overflow. Otherwise the sign follows the left operand: -7 mod 3 is -1.
      int_result(number(arg(2)) == -1 ? 0 : number(arg(1)) % number(arg(2)));
      return;
    case 9:  // len
      if (!need(1)) return;
      int_result(static_cast<int32_t>(arg(1).text.size()));
      return;
    case 10: case 97: {  // hex$, oct$
      if (!need(1)) return;
      const bool hex = code == 10;
      // The argument's kind sets the direction: hex$ turns the string "ff" into "255" and the
      // number 255 into "ff". Negative numbers show their 32-bit pattern, so -1 becomes
      // "ffffffff".
      if (arg(1).kind == K::kString) {
        const unsigned long v = std::strtoul(arg(1).text.c_str(), nullptr, hex ? 16 : 8);
        text_result(std::to_string(v));
      } else {
        text_result(FormatString(hex ? "%x" : "%o", static_cast<unsigned>(number(arg(1)))));
      }
      return;
    }
    case 13: {  // str$
      if (!need(1)) return;
      // The macro variable Signif sets the number of decimals. If the lookup gives no positive
      // symbol, symbol 0 is read instead, and the clamp bounds whatever comes back.
      const int decimals = std::clamp(IntegerOf(FindSymbol("Signif") > 0 ? FindSymbol("Signif") : 0), 0, 40);
      text_result(FormatString("%.*lf", decimals, AsReal(arg(1))));
      return;
    }
    case 44:  // stri$
      if (!need(1)) return;
      text_result(std::to_string(number(arg(1))));
      return;
    case 47: case 68: {  // for$, forz$
      if (!need(2)) return;
      const double w = AsReal(arg(2));
      const int width = std::clamp(Truncated(w), 0, 512);
      // One number carries both sizes: 10.2 means width 10 and 2 decimals. The fraction of 10.2 is
      // stored slightly below 0.2, so without the added 0.01 the cast would give 1. One digit is
      // read, which limits decimals to 9.
      const int decimals = std::clamp(Truncated((w - std::trunc(w)) * 10 + 0.01), 0, 9);
      text_result(FormatString(code == 47 ? "%*.*lf" : "%0*.*lf", width, decimals, AsReal(arg(1))));
      return;
    }
    case 19:  // chr$
      if (!need(1)) return;
      // The low byte alone counts: 321 gives the same character as 65.
      text_result(std::string(1, static_cast<char>(number(arg(1)) & 0xFF)));
      return;
    case 55:  // asc
      if (!need(1)) return;
      // Going through unsigned char keeps codes above 127 positive. An empty string gives 0.
      int_result(arg(1).text.empty() ? 0 : static_cast<unsigned char>(arg(1).text[0]));
      return;
    case 21: {  // val
      if (!need(1)) return;
      std::string s = arg(1).text;
      // Characters other than digits, points and minus signs become blanks, and strtod then reads
      // the first number: "$12.50" gives 12.5 and "1,250" gives 1. The exponent letter is blanked
      // too, so "1e5" gives 1.
      for (char& c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = ' ';
      Replace(first, RealValue(std::strtod(s.c_str(), nullptr)));
      return;
    }
    case 22:  // sqr
      if (!need(1)) return;
      Replace(first, RealValue(std::sqrt(AsReal(arg(1)))));
      return;
    case 58:  // abs
      if (!need(1)) return;
      // The smallest integer has no positive counterpart in 32 bits and is returned unchanged.
      if (arg(1).kind == K::kInteger) int_result(arg(1).integer == std::numeric_limits<int32_t>::min() ? arg(1).integer : std::abs(arg(1).integer));
      else Replace(first, RealValue(std::fabs(AsReal(arg(1)))));
      return;
    case 59: case 60:  // sin, cos
      if (!need(1)) return;
      Replace(first, RealValue(code == 59 ? std::sin(AsReal(arg(1)) / kDegrees) : std::cos(AsReal(arg(1)) / kDegrees)));
      return;
    case 65:  // atn
      if (!need(1)) return;
      Replace(first, RealValue(std::atan(AsReal(arg(1))) * kDegrees));
      return;
    case 20: {  // mid$
      if (!need(3)) return;
      if (!IsNumber(arg(2)) || !IsNumber(arg(3))) return ReportMacroError("improper makej arguments"), void();
      const std::string& s = arg(1).text;
      const int64_t start = number(arg(2));
      const int64_t n = number(arg(3));
      // Positions start at 1. A start outside the text or a length below 1 gives an empty string
      // without a message, while a length past the end is clipped: "abcdef", 2, 3 gives "bcd".
      if (start < 1 || static_cast<int64_t>(s.size()) < start || n < 1) return text_result("");
      text_result(s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(n)));
      return;
    }
    case 29: case 30: {  // left$, right$
      if (!need(2)) return;
      if (!IsNumber(arg(2))) return ReportMacroError("improper makej arguments"), void();
      const int32_t n = number(arg(2));
      // Unlike mid$, a length below 1 is an error here and the arguments stay. A length beyond the
      // text returns all of it.
      if (n < 1) return ReportMacroError(code == 29 ? "bad value for left$" : "bad value for right$"), void();
      const std::string& s = arg(1).text;
      const auto k = std::min(s.size(), static_cast<size_t>(n));
      text_result(code == 29 ? s.substr(0, k) : s.substr(s.size() - k));
      return;
    }
    case 28: {  // instr
      if (!need(2)) return;
      const size_t at = arg(1).text.find(arg(2).text);
      // The position counts from 1, which leaves 0 free for "not found". An empty search text is
      // found at 1.
      int_result(at == std::string::npos ? 0 : static_cast<int32_t>(at + 1));
      return;
    }
    case 31: case 32: case 86: {  // lower$, upper$, h_info$
      if (!need(1)) return;
      std::string s = arg(1).text;
      for (char& c : s)
        c = static_cast<char>(code == 32 ? std::toupper(static_cast<unsigned char>(c))
                                         : std::tolower(static_cast<unsigned char>(c)));
      text_result(std::move(s));
      return;
    }
    case 37:  // trnsym$
      if (!need(1)) return;
      text_result(MacroEnvironment(arg(1).text));
      return;
    case 27: {  // time$
      if (!need(1)) return;
      std::string t;
      GetTimeText(number(arg(1)), t);
      text_result(std::move(t));
      return;
    }
    case 35: {  // eof
      if (!need(1)) return;
      bool ok = false;
      const int32_t state = UnitState(arg(1), &ok);
      if (!ok) {
        // After a failure the unit argument itself stays as the value, so the expression still has
        // an operand.
        values_.resize(first + 1);
        return;
      }
      int_result(state);
      return;
    }
    // Code 35 is eof, which is still waiting on the operator stack when its bracket closes. In
    // eof(#3) the "#" therefore leaves the 3 in place.
    case op::kUnit:
      // Only a unit's place among a function's arguments takes "#"; the value is the unit.
      for (const OperatorEntry& e : operators_)
        if (e.code == 35) return;
      ReportMacroError(FormatString("unknown operator  op_branch %d", code));
      return;
    case 48: {  // tab
      if (!need(1)) return;
      MacroValue v = MacroValue::Integer(number(arg(1)));
      // The changed kind makes IsNumber false, so arithmetic on a tab value is refused although it
      // holds an integer.
      v.kind = K::kTab;
      Replace(first, std::move(v));
      return;
    }
    case 49:  // rgb
      if (!need(3)) return;
      // The first argument fills the lowest byte: 255, 128, 0 gives 255 + 32768 = 33023. Masking
      // keeps an oversized component out of its neighbour's byte.
      int_result((number(arg(1)) & 0xFF) + (number(arg(2)) & 0xFF) * 256 + (number(arg(3)) & 0xFF) * 65536);
      return;
    case 53:  // remtab$
      if (!need(1)) return;
      text_result(ExpandTabs(arg(1).text));
      return;
    case 71:  // intab$
      if (!need(1)) return;
      // Expanding first puts existing tabs and blanks on the same column count, which CompressTabs
      // depends on.
      text_result(CompressTabs(ExpandTabs(arg(1).text)));
      return;
    case 88: case 96: {  // trailb$, leadb$
      if (!need(1)) return;
      std::string s = arg(1).text;
      if (code == 88) {
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
      } else {
        // With nothing but blanks and tabs the search finds no start, and the whole text is
        // erased.
        s.erase(0, s.find_first_not_of(" \t") == std::string::npos ? s.size() : s.find_first_not_of(" \t"));
      }
      text_result(std::move(s));
      return;
    }
    case 54: {  // setc$
      if (!need(3)) return;
      if (!IsNumber(arg(2)) || !IsNumber(arg(3))) return ReportMacroError("improper makej arguments"), void();
      std::string s = arg(1).text;
      const int32_t n = number(arg(3));
      // The third argument is a position from 1; outside the allowed range the text comes back
      // unchanged. A position past the end is reached by padding with blanks: "abc", 65, 5 gives
      // "abc A".
      if (n < 1 || n > static_cast<int32_t>(kResultChars)) return text_result(std::move(s));
      if (s.size() < static_cast<size_t>(n)) s.resize(static_cast<size_t>(n), ' ');
      s[static_cast<size_t>(n - 1)] = static_cast<char>(number(arg(2)) & 0xFF);
      text_result(std::move(s));
      return;
    }
    case 61: case 62: {  // fixr$, fixl$
      if (!need(2)) return;
      const int32_t n = IsNumber(arg(2)) ? number(arg(2)) : 0;
      if (n < 1) return ReportMacroError(code == 61 ? "bad index for FIXR" : "bad index for FIXL"), void();
      const size_t width = std::min(static_cast<size_t>(n), kResultChars);
      std::string s = arg(1).text;
      // fixl$ drops leading blanks before fitting, so the text starts at the left edge. For blank
      // text the min turns "not found" into the full length.
      if (code == 62) s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
      // Text that is too long loses its right end in both functions. Shorter text is padded: "42"
      // to width 5 gets three blanks in front with fixr$ and three behind with fixl$.
      if (s.size() >= width) s.resize(width);
      else if (code == 61) s.insert(0, width - s.size(), ' ');
      else s.append(width - s.size(), ' ');
      text_result(std::move(s));
      return;
    }
    case 63: case 64: {  // bitset, bitclr
      if (!need(2)) return;
      // Bits count from 0 and the number is taken modulo 32, which keeps the shift defined: 33
      // means bit 1.
      const uint32_t bit = 1u << (static_cast<uint32_t>(number(arg(2))) % 32);
      const auto v = static_cast<uint32_t>(number(arg(1)));
      int_result(static_cast<int32_t>(code == 63 ? v | bit : v & ~bit));
      return;
    }
    case 69: {  // swapword
      if (!need(1)) return;
      // Unsigned, so the right shift brings in zeros and not copies of the sign bit: 0x00010002
      // becomes 0x00020001.
      const auto v = static_cast<uint32_t>(number(arg(1)));
      int_result(static_cast<int32_t>((v << 16) | (v >> 16)));
      return;
    }
    case 72: {  // uor
      if (!need(1)) return;
      // The instance keeps no such values in this system.
      Replace(first, RealValue(0.0));
      return;
    }
    case 80:  // arg$: no caller sets the arguments
      if (!need(1)) return;
      text_result("");
      return;
    case 90: {  // repstr$
      if (!need(3)) return;
      std::string s = arg(1).text;
      const std::string& from = arg(2).text;
      const std::string& to = arg(3).text;
      if (!from.empty()) {
        // The search goes on behind the inserted text, so a replacement containing the searched
        // text ends: "aa" with "a" replaced by "aa" gives "aaaa". Growth stops once the text
        // exceeds the result limit, and an empty search text changes nothing.
        for (size_t at = s.find(from); at != std::string::npos && s.size() <= kResultChars;
             at = s.find(from, at + to.size()))
          s.replace(at, from.size(), to);
      }
      text_result(std::move(s));
      return;
    }
    case 42: case 101: {  // seqsearch, link_num
      const char* name = code == 42 ? "SEQSEARCH" : "LINK_NUM";
      if (count < 1) return ReportMacroError(FormatString("%s missing parameter # %d", name, 1)), void();
      if (arg(1).kind != K::kWholeArray)
        return ReportMacroError(FormatString("%s array(~) expected parameter # %d", name, 1)), void();
      if (count < 2) return ReportMacroError(FormatString("%s missing parameter # %d", name, 2)), void();
      const int a = arg(1).symbol;
      const MacroValue& x = arg(2);
      // Entries run from 1, with index 0 set aside, so the bound is the smaller of the count in
      // use and the highest index the array can hold.
      const int64_t n = std::min<int64_t>(Symbol(a).count, ElementCount(a) - 1);
      if (code == 42) {
        int32_t found = 0;
        // Returns the index of the first match, or 0. Numbers must be equal exactly; for string
        // arrays the second argument is a pattern with "*" and "?". A value that does not suit the
        // array's type finds nothing.
        for (int64_t i = 1; i <= n && !found; ++i) {
          const char t = Symbol(a).type;
          if (t == 'I' && IsNumber(x) && IntegerElement(a, i) == AsReal(x)) found = static_cast<int32_t>(i);
          else if (t == 'F' && IsNumber(x) && RealElement(a, i) == AsReal(x)) found = static_cast<int32_t>(i);
          else if (t == 'S' && x.kind == K::kString && PatternMatches(x.text.c_str(), StringElement(a, i).c_str()))
            found = static_cast<int32_t>(i);
        }
        int_result(found);
        return;
      }
      const int32_t id = number(x);
      int32_t found = 0;
      for (int64_t i = 1; i <= n;) {
        const int32_t w = IntegerElement(a, i);
        int64_t length = 4;
        int32_t linkage_id = 1;
        // Without this bit a linkage is four words long and has id 1. With it, the low byte plus
        // one is the length and the next word the id: 0x1007 means eight words.
        if (w & 0x1000) {
          length = (w & 0xFF) + 1;
          linkage_id = IntegerElement(a, i + 1);
        }
        // A length that is not a multiple of four ends the count with an error, since the next
        // linkage could not be located from it.
        if (length % 4 != 0) return ReportMacroError("bad linkage count"), void();
        // Id 0 counts linkages whatever their id.
        if (id == 0 || linkage_id == id) ++found;
        i += length;
      }
      int_result(found);
      return;
    }
    case 36:  // att
      if (!need(1)) return;
      SetLastErrorCode(0);
      // Integer 0 yields the fixed message text; otherwise the first argument is handed back and
      // later ones are dropped.
      if (arg(1).kind == K::kInteger && arg(1).integer == 0) text_result("NO SUCH ATTRIBUTE");
      else values_.resize(first + 1);
      return;
    case 183:  // attname
      if (!need(1)) return;
      SetLastErrorCode(0);
      int_result(number(arg(1)));
      return;
    case 66:  // in_or_out
      if (!need(1)) return;
      int_result(number(arg(1)));
      return;
    case 26: case 33: case 40: case 43: case 57: case 76: case 87: case 91: case 98: case 99:
    case 100: case 102:
      // No service behind these here: the arguments stay as they are.
      return;
    default:
      ReportMacroError(FormatString("unknown operator  op_branch %d", code));
      return;
  }
}

}  // namespace krt
