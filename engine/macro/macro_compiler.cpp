// The compiler: one pass over a line, a table-driven automaton cutting it into tokens, each token
// written at once as zero, one or two code words. Expressions keep their infix order; the
// evaluator orders them when they run.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/core/message_format.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_keywords.h"
#include "engine/macro/macro_words.h"

namespace krt {

namespace {

// Token kinds are the automaton's states.
constexpr int kStart = 0, kInteger = 1, kReal = 2, kName = 3, kOperatorKind = 4, kInString = 5,
              kString = 6, kBracket = 7, kTwoCharOperator = 8, kLabelKind = 9, kCommaKind = 10;
// Closes the current token and leaves the character unread, to start the next token.
constexpr int kEnds = 99;
constexpr int kInvalid = -1;

// The result is a column of kStateTable. Classes 10 and 11 are not produced here, and -1 must be
// caught before the table is indexed, as NextState does.
int CharClass(unsigned char c) {
  if (c == 0 || c == '\n') return 0;
  if (c >= '0' && c <= '9') return 1;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '$' || c == '_' || c == '~') return 2;
  if (c == ' ' || c == '\t') return 3;
  if (c == '.') return 4;
  if (c < 128 && std::strchr("!#%&'*+-/<=>?@[\\]^{|}`", c)) return 5;
  if (c == '"') return 6;
  if (c == '(' || c == ')') return 7;
  if (c == ':') return 8;
  if (c == ',') return 9;
  if (c == ';') return 12;
  return -1;
}

// Rows are the current state, columns the class of the next character. In "12.5+" the 1 gives
// kInteger, the 2 stays there, the point moves to kReal, the 5 stays, and the + gives kEnds with
// "12.5" as the token. The operator row also takes in blanks, so "= =" becomes one two-character
// operator.
constexpr int kStateTable[11][13] = {
    {kEnds, 1, 3, 0, 2, 4, 5, 7, -1, 10, -1, -1, kEnds},                 // start
    {kEnds, 1, -1, kEnds, 2, kEnds, -1, kEnds, -1, kEnds, -1, -1, kEnds},  // integer
    {kEnds, 2, -1, kEnds, -1, kEnds, -1, kEnds, -1, kEnds, -1, -1, kEnds}, // real
    {kEnds, 3, 3, kEnds, 3, kEnds, -1, kEnds, 9, kEnds, -1, -1, kEnds},    // name
    {kEnds, kEnds, kEnds, 4, kEnds, 8, kEnds, kEnds, -1, kEnds, -1, -1, kEnds},  // operator
    {-1, 5, 5, 5, 5, 5, 6, 5, 5, 5, -1, -1, 5},                           // in string
    {kEnds, -1, -1, kEnds, -1, kEnds, 5, kEnds, -1, kEnds, -1, -1, kEnds}, // after closing quote
    {kEnds, kEnds, kEnds, kEnds, kEnds, kEnds, kEnds, kEnds, -1, kEnds, -1, -1, kEnds},  // bracket
    {kEnds, kEnds, kEnds, kEnds, kEnds, -1, kEnds, kEnds, -1, kEnds, -1, -1, kEnds},  // two-char op
    {kEnds, kEnds, kEnds, kEnds, kEnds, kEnds, kEnds, kEnds, -1, kEnds, -1, -1, kEnds},  // label
    {kEnds, kEnds, kEnds, kEnds, kEnds, kEnds, kEnds, kEnds, -1, kEnds, -1, -1, kEnds},  // comma
};

int NextState(int state, int cls) {
  // Inside a string any character is the string's; right after one it ends the string.
  if (cls < 0) return state == kInString ? kInString : state == kString ? kEnds : kInvalid;
  return kStateTable[state][cls];
}

// The case of the first letter is what marks a global, so the name must come in as written, before
// MacroNameOf lowers it.
bool WrittenGlobal(std::string_view written) {
  return !written.empty() && written[0] >= 'A' && written[0] <= 'Z';
}

const MacroCommand& Row(int row) { return kMacroCommandTable[row]; }

}  // namespace

// Gives names one spelling for lookup and closes up operators cut with blanks inside: "= ="
// becomes "==".
std::string MacroNameOf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t')
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// These modes last for one statement, so CompileLine clears them at a ';' as well as at the start
// of a line.
void MacroInterpreter::ClearLineModes() {
  label_name_mode_ = label_reference_mode_ = array_declaration_mode_ = comparison_mode_ = false;
}

// Empty lines count too, which keeps the line markers in step with the source. Brace depth and
// scope are left alone, so a block can span lines.
void MacroInterpreter::StartLine() {
  ++source_position_;
  ClearLineModes();
  array_needs_bracket_ = name_just_emitted_ = unary_minus_allowed_ = false;
  previous_kind_ = kStart;
  previous_text_.clear();
  previous_emitted_ = false;
}

// Expects a lower-case name. A pending "int" is used up by the name that asks, so in "int a, b" it
// makes only a an integer; b falls back to the first-letter rule.
bool MacroInterpreter::IntegerByRule(std::string_view name) {
  if (forced_type_ == 'i') return true;
  if (int_declaration_) {
    int_declaration_ = false;
    return true;
  }
  return !name.empty() && name[0] >= 'i' && name[0] <= 'n';
}

// Each pass of the loop cuts one token, checks it against the flags left by the token before, and
// turns it into code words. The early returns skip the rest of the line, but words already emitted
// stay in code_.
void MacroInterpreter::CompileLine(std::string_view text) {
  fatal_abort_ = false;
  StartLine();
  if (code_.empty() || !EnsureCodeRoom()) return;
  // An empty or comment line leaves one marker, not two.
  if (code_end_ > 0 && MacroOpcode(code_[code_end_ - 1]) == macro_op::kLineMarker) --code_end_;
  Emit(MacroWord(macro_op::kLineMarker, static_cast<uint32_t>(source_position_)));

  const size_t n = text.size();
  auto at = [&](size_t k) -> unsigned char {
    return k < n ? static_cast<unsigned char>(text[k]) : 0;
  };
  size_t i = 0;
  bool semicolon = false;
  for (;;) {
    if (stop_ && fatal_abort_) return;  // a storage that could not grow
    // The ';' is still unread here. The next statement gets its own marker with the same source
    // position, so one line can have several markers.
    if (semicolon) {
      ClearLineModes();
      ++i;
      Emit(MacroWord(macro_op::kLineMarker, static_cast<uint32_t>(source_position_)));
      semicolon = false;
    }
    while (at(i) == ' ' || at(i) == '\t') ++i;
    unsigned char c = at(i);
    // Tested only where a token would start, so a '!' or '?' inside a string belongs to the
    // string.
    if (c == 0 || c == '\n' || c == '!' || c == '?') return;

    std::string token;
    int state = NextState(kStart, CharClass(c));
    if (state == kEnds) {  // a ";" where a token would start
      semicolon = c == ';';
      if (!semicolon) return;
      continue;
    }
    if (state == kInvalid) {
      ReportMacroError(FormatString("bad token %s last decimal char was %d ", token.c_str(), c));
      ++compile_errors_;
      return;
    }
    token.push_back(static_cast<char>(c));
    ++i;
    bool dropped = false;
    for (;;) {
      c = at(i);
      int next = NextState(state, CharClass(c));
      // "=-" is an equals sign and a minus; "--" stays one token.
      if (next == kTwoCharOperator && c == '-' && token.back() != '-') next = kEnds;
      // The point stays unread. In "a.b" the a is dropped here, the lone point is dropped as a
      // malformed real, and b is dropped below because previous_text_ starts with a point.
      if (next == kName && c == '.') {
        dropped = true;
        break;
      }
      if (next == kEnds) break;
      if (next == kInvalid) {
        if (state == kReal) {
          dropped = true;
          break;
        }
        ReportMacroError(FormatString("bad token %s last decimal char was %d ", token.c_str(), c));
        ++compile_errors_;
        return;
      }
      // The second quote of a doubled quote stands for the one kept.
      if (!(state == kString && c == '"')) token.push_back(static_cast<char>(c));
      if (token.size() > static_cast<size_t>(kMacroTokenChars)) {
        ReportMacroError(FormatString("bad token %s last decimal char was %d ",
                                      token.substr(0, kMacroTokenChars).c_str(), c));
        ++compile_errors_;
        return;
      }
      state = next;
      ++i;
    }
    const int kind = state;
    semicolon = at(i) == ';';
    if (!dropped && kind == kName &&
        ((!previous_text_.empty() && previous_text_[0] == '.') || at(i) == '['))
      dropped = true;
    if (dropped) {
      Console(" bad error \n");
      previous_kind_ = kind;
      previous_text_ = token;
      name_just_emitted_ = false;
      continue;
    }

    const bool opening = kind == kBracket && token == "(";
    // Catches a scalar used like an array. name_just_emitted_ shows that the last token was a
    // name, so previous_word_ is read as that name's word.
    if (opening && name_just_emitted_ && !array_declaration_mode_ && previous_emitted_) {
      const uint32_t op = MacroOpcode(previous_word_);
      if (op == macro_op::kIntegerVariable || op == macro_op::kRealVariable ||
          op == macro_op::kStringVariable) {
        ReportMacroErrorWithToken("opening bracket found after variable", previous_text_);
        return;
      }
    }
    // EmitName sets the flag when a known array is used; the very next token must open its index.
    if (array_needs_bracket_ && !opening) {
      ReportMacroErrorWithToken("no opening bracket found after array", previous_text_);
      return;
    }
    array_needs_bracket_ = false;

    // The flag speaks of the previous token, so it is saved before being cleared; the switch may
    // set it again for the next one.
    const bool unary_allowed = unary_minus_allowed_;
    unary_minus_allowed_ = false;
    name_just_emitted_ = false;
    const size_t before = code_end_;
    bool go_on = true;
    switch (kind) {
      case kInteger: {
        uint32_t slot = 0;
        const long value = std::strtol(token.c_str(), nullptr, 10);
        // The code word carries the constant's slot, not its value; without a slot no word is
        // written.
        if (NewIntegerSlot(static_cast<int32_t>(value), &slot))
          Emit(MacroWord(macro_op::kIntegerConstant, slot));
        break;
      }
      case kReal: {
        uint32_t slot = 0;
        if (NewRealSlot(std::strtod(token.c_str(), nullptr), &slot))
          Emit(MacroWord(macro_op::kRealConstant, slot));
        break;
      }
      case kString: {
        uint32_t offset = 0;
        // Takes off the outer quotes. kString is reached only through a second quote, so the token
        // has at least two characters. The source "a""b" arrives as "a"b" and is stored as a"b.
        const std::string_view inner = std::string_view(token).substr(1, token.size() - 2);
        if (StoreStringConstant(inner, &offset)) Emit(MacroWord(macro_op::kStringConstant, offset));
        break;
      }
      case kCommaKind:
        Emit(MacroWord(macro_op::kComma, 0));
        unary_minus_allowed_ = true;
        break;
      case kLabelKind:
        EmitLabelDefinition(token);
        break;
      case kName:
        EmitName(token);
        break;
      default: {
        std::string op = MacroNameOf(token);
        // A minus subtracts only with an operand on its left, as in a-b. In a=-b, or after "(", a
        // comma or a statement keyword, it is looked up as "&^%$", a key that no source text can
        // form as a single operator token.
        if (op == "-" && !unary_allowed && previous_kind_ != kOperatorKind &&
            previous_kind_ != kTwoCharOperator && previous_text_ != "(")
          go_on = EmitOperator(op, kind);
        else
          go_on = EmitOperator(op == "-" ? "&^%$" : op, kind);
        break;
      }
    }
    // Braces and "int" write nothing, so previous_word_ keeps the last word that was really
    // emitted.
    if (code_end_ > before) {
      previous_word_ = code_[code_end_ - 1];
      previous_emitted_ = true;
    }
    previous_kind_ = kind;
    previous_text_ = token;
    if (!go_on) return;
  }
}

void MacroInterpreter::EmitLabelDefinition(std::string_view token) {
  std::string name = MacroNameOf(token.substr(0, kMacroSymbolNameChars - 1));
  // Cutting a long name may already have removed the colon, hence the test before the pop.
  if (!name.empty() && name.back() == ':') name.pop_back();
  if (name.empty()) return;
  // Lowering and then raising the first letter makes "LOOP:" and "loop:" both "Loop", the form
  // EmitName builds for the target of a goto or call.
  name[0] = static_cast<char>(name[0] - 32);
  const int found = FindOrInsertMacroSymbol(name, WrittenGlobal(name));
  if (found < 0) return;
  const int index = current_symbol_;
  // A label whose key-in was discarded is undefined again and may be written anew.
  if (found == 1 && Sym(index).type == 'l' && Sym(index).address >= 0) {
    ReportMacroErrorWithToken("duplicate label found", name);
    // Saves the old address and scope before they are overwritten below; the report does not stop
    // the newer definition from taking over.
    moved_labels_.push_back({index, Sym(index).address, Sym(index).label_scope, code_end_});
  }
  Emit(MacroWord(macro_op::kLabel, static_cast<uint32_t>(index)));
  Sym(index).type = 'l';
  // Taken after the label word is emitted, so the address is that of the word behind it.
  Sym(index).address = static_cast<int32_t>(code_end_);
  Sym(index).label_scope = scope_;
}

// Tries the name as "int", then as a keyword, then as a symbol, where the modes and the symbol's
// type choose the opcode. Symbol words carry the symbol's index, so what they refer to can still
// be filled in later.
void MacroInterpreter::EmitName(std::string_view written) {
  written = written.substr(0, kMacroSymbolNameChars - 1);
  std::string name = MacroNameOf(written);
  if (name.empty()) return;
  bool global = WrittenGlobal(written);
  if (name == "int") {
    int_declaration_ = true;
    return;
  }
  // After goto or call a name is a label even if it is spelled like a keyword.
  const int row = label_name_mode_ ? -1 : FindMacroCommand(name);
  if (row >= 0) {
    const MacroCommand& k = Row(row);
    if (k.cls != 0) {
      Emit(MacroOperatorWord(k.code, k.cls, k.argument));
      return;
    }
    const uint32_t word = MacroStatementWord(k.code, k.argument);
    // This zero word goes in front of the statement word, while the statements listed further down
    // get theirs behind it. Anything that steps through the code has to allow for both places.
    if (k.code == macro_code::kElseif) Emit(0);
    Emit(word);
    if (k.argument == 1) label_reference_mode_ = true;
    if (k.argument == 2) array_declaration_mode_ = true;
    // From here to the end of the statement EmitOperator reads "=" as "==".
    if (k.code == macro_code::kIf || k.code == macro_code::kFind || k.code == macro_code::kFinda ||
        k.code == macro_code::kDowhile || k.code == macro_code::kElseif)
      comparison_mode_ = true;
    if (k.code == macro_code::kGoto || k.code == macro_code::kCall) label_name_mode_ = true;
    if (k.code == macro_code::kFor || k.code == macro_code::kGetfile ||
        k.code == macro_code::kDowhile || k.code == macro_code::kSelect ||
        k.code == macro_code::kCase)
      Emit(0);
    unary_minus_allowed_ = true;
    return;
  }
  if (label_name_mode_) {
    // Labels are kept with their first character raised, whatever case they were written in.
    name[0] = static_cast<char>(name[0] - 32);
    global = WrittenGlobal(name);
  }
  const int found = FindOrInsertMacroSymbol(name, global);
  if (found < 0) return;
  const int index = current_symbol_;
  MacroSymbol& s = Sym(index);
  const auto word = [&](uint32_t op) { Emit(MacroWord(op, static_cast<uint32_t>(index))); };
  name_just_emitted_ = true;
  // The jump holds a symbol index, so it may come before its label. The symbol does not get type
  // 'l' here, which is why the later definition is not taken for a duplicate.
  if (label_reference_mode_) {
    word(macro_op::kJump);
    return;
  }
  if (array_declaration_mode_) {
    // Only a new name gets a type; a known one keeps its own. Capital letters mark arrays: "k"
    // becomes 'I', "total" 'F', "gname$" 'G' and "name$" 'S'.
    if (!found) {
      s.address = index;
      if (name.back() == '$')
        s.type = name[0] == 'g' ? 'G' : 'S';
      else if (IntegerByRule(name))
        s.type = 'I';
      else
        s.type = name[0] == 'u' ? 'U' : 'F';
    }
    word(macro_op::kArray);
    return;
  }
  if (name.back() == '$' || forced_type_ == 's') {
    if (!found) {
      s.type = 's';
      // A string keeps its text in the symbol itself, so the address is the symbol's own index,
      // not a slot.
      s.address = index;
      s.text = {};
      word(macro_op::kStringVariable);
    } else if (s.type == 'S' || s.type == 'G' || s.type == 'F') {
      word(macro_op::kArray);
      array_needs_bracket_ = true;
    } else {
      word(macro_op::kStringVariable);
    }
    return;
  }
  // First use declares the variable with value 0: "n" becomes an integer, "total" a real. If no
  // slot can be had, no word is written.
  if (!found) {
    uint32_t slot = 0;
    if (IntegerByRule(name)) {
      if (!NewIntegerSlot(0, &slot)) return;
      s.type = 'i';
      s.address = static_cast<int32_t>(slot);
      word(macro_op::kIntegerVariable);
    } else {
      if (!NewRealSlot(0.0, &slot)) return;
      s.type = 'f';
      s.address = static_cast<int32_t>(slot);
      word(macro_op::kRealVariable);
    }
    return;
  }
  switch (s.type) {
    case 's': word(macro_op::kStringVariable); break;
    case 'I':
    case 'U':
    case 'F':
      word(macro_op::kArray);
      array_needs_bracket_ = true;
      break;
    case 'i': word(macro_op::kIntegerVariable); break;
    default: word(macro_op::kRealVariable); break;
  }
}

// False makes CompileLine leave the rest of the line. Braces change only depth and scope and write
// no code word.
bool MacroInterpreter::EmitOperator(std::string op, int) {
  if (op == "{") {
    // Tested before the increment, so brace_depth_ stays below kMacroBraceDepths and can index
    // block_counters_.
    if (brace_depth_ + 1 >= kMacroBraceDepths) {
      ReportMacroErrorWithToken("too many nested braces", op);
      return false;
    }
    ++brace_depth_;
    ++block_counters_[static_cast<size_t>(brace_depth_)];
    // Numbers each block by depth and by its count at that depth: the second block at depth 1 is
    // 1002, and the first block ever opened at depth 2 is 2001.
    scope_ = brace_depth_ * 1000 + block_counters_[static_cast<size_t>(brace_depth_)];
    return true;
  }
  if (op == "}") {
    if (brace_depth_ > 0) {
      --brace_depth_;
      // The outer block's counter has not moved while the inner one was open, so leaving 2001
      // inside 1002 gives 1002 again.
      scope_ = brace_depth_ * 1000 + block_counters_[static_cast<size_t>(brace_depth_)];
    } else {
      ReportMacroError("mismatched }");
    }
    return true;
  }
  if (op.empty()) {
    ReportMacroError("unknown operator");
    return false;
  }
  int row = FindMacroCommand(op);
  // Reported, yet the line goes on: the operator writes no word and the next token is still
  // compiled.
  if (row < 0) {
    ReportMacroErrorWithToken("unknown operator", op);
    return true;
  }
  if (comparison_mode_ && op == "=") row = FindMacroCommand("==");
  const MacroCommand& k = Row(row);
  Emit(MacroOperatorWord(k.code, k.cls, k.argument));
  return true;
}

}  // namespace krt
