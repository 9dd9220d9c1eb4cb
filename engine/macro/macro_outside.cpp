// The viewing list of outside runs and the refusal of everything else.
#include "engine/macro/macro_outside.h"

#include <span>
#include <string>

#include "engine/core/message_format.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_keywords.h"
#include "engine/macro/macro_words.h"
#include "engine/tools/content_trust.h"

namespace krt {

namespace {

using K = MacroValue::Kind;

constexpr int kUnitOperator = 34;
constexpr int kOpen = 48, kOpenr = 56, kOpena = 144, kOpenb = 145, kUnlink = 132, kPrinter = 12;
constexpr int kOpenFailed = 30;

std::string TextOf(const MacroInterpreter& m, int n) {
  if (m.ValueCount() < n) return "";
  const MacroValue& v = m.Values()[static_cast<size_t>(n)];
  switch (v.kind) {
    case K::kString: return v.text;
    case K::kInteger: return std::to_string(v.integer);
    case K::kReal: return FormatString("%g", v.real);
    case K::kWholeArray: return std::string(m.Symbol(v.symbol).name) + "(~)";
    default: return "";
  }
}

}  // namespace

bool MacroStatementRunsOutside(int code) {
  static constexpr int kViewing[] = {190, 189, 187, 188, 38, 160, 3, 184, 1};
  // Control flow, blocks, procedures and the statements that only fill the program's own arrays
  // and variables.
  static constexpr int kLanguage[] = {4,  5,  6,  7,   8,   9,   10,  21,  23,  24,  25, 26,
                                      41, 42, 46, 47,  62,  83,  168, 169, 170, 171, 172, 173,
                                      78, 88, 68, 61};
  // Statements that evaluate their values and do nothing more, the on/off lists, and those with
  // no effect at all here.
  static constexpr int kNoEffect[] = {
      15,  44,  66,  67,  70,  87,  94,  95,  131, 143, 146, 147, 151, 152, 158, 166, 130, 182,
      79,  149, 150, 63,  64,  29,  30,  32,  33,  34,  35,  36,  37,  11,  13,  14,  16,  17,
      18,  19,  22,  28,  39,  40,  50,  51,  85,  52,  53,  54,  57,  58,  65,  69,  71,  72,
      73,  74,  75,  76,  77,  82,  84,  86,  135, 136, 137, 138, 139, 140, 141, 142, 153, 154,
      155, 156, 157, 159, 161, 162, 165, 167, 174, 175, 176, 179, 89,  90,  91,  92,  93,  97,
      98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115,
      116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 133, 134, 163, 164,
      178};
  for (std::span<const int> list : {std::span<const int>(kViewing), std::span<const int>(kLanguage),
                                     std::span<const int>(kNoEffect)})
    for (int c : list)
      if (c == code) return true;
  return false;
}

void RefuseMacroStatement(MacroInterpreter& m, int code) {
  const size_t at = m.WordPosition();
  const uint32_t next = at < m.CodeEnd() ? m.Code()[at] : 0;
  const bool unit = MacroOpcode(next) == macro_op::kOperator &&
                    static_cast<int>((MacroOperand(next) >> 16) & 0xFF) == kUnitOperator;
  if (unit) m.SetWordPosition(at + 1);
  m.EvaluateExpression();
  if (m.Stopped()) return;
  const bool opens = code == kOpen || code == kOpenr || code == kOpena || code == kOpenb;
  // A unit's file is named by its name; other unit statements by the unit.
  const std::string argument = unit && opens ? TextOf(m, 2) : unit ? "#" + TextOf(m, 1) : TextOf(m, 1);
  std::string what = MacroStatementName(code);
  if (!argument.empty()) what += " " + argument;
  RefuseOutsideContent(m.Instance(), what);
  if (opens) m.SetLastErrorCode(kOpenFailed);
  if (code == kUnlink || code == kPrinter) m.SetLastErrorCode(-1);
}

}  // namespace krt
