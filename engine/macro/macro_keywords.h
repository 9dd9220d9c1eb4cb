// The vocabulary of the macro language: every statement keyword, function name and operator.
#pragma once

#include <cstdint>
#include <string_view>

namespace krt {

struct MacroCommand {
  const char* name;  // lower case, or the operator's characters
  int32_t code;      // statement code (class 0) or operator/function code; two separate spaces
  // 0 a statement; otherwise the precedence: 10 brackets, 12 and/or, 15 comparisons, 20 additive
  // and bit operators, 30 multiplicative, 40 unary, 60 functions.
  int32_t cls;
  // Statements: 1 a label name follows, 2 array declarations follow; operators and functions:
  // their operand count.
  int32_t argument;
};

inline constexpr int kMacroCommandRows = 288;
// Sorted in byte order of the name: the compiler's binary search depends on it. Row 0 ("!") is
// never found, since "!" starts a comment.
extern const MacroCommand kMacroCommandTable[kMacroCommandRows];

// The row (1-287) of a name already lower-cased and without blanks, or -1.
int FindMacroCommand(std::string_view name);

// The name of a statement's row, or "" for a code no row has.
const char* MacroStatementName(int code);

// Rows the compiler substitutes or tests by their code.
namespace macro_code {
// Operators and functions.
inline constexpr int kOpenBracket = 1;
inline constexpr int kCloseBracket = 2;
inline constexpr int kMinus = 4;
inline constexpr int kEquals = 7;
inline constexpr int kUnaryMinus = 8;
inline constexpr int kEqualEqual = 14;
inline constexpr int kArrayElement = 16;
// Statements.
inline constexpr int kIf = 5;
inline constexpr int kGoto = 10;
inline constexpr int kFor = 23;
inline constexpr int kGetfile = 41;
inline constexpr int kCall = 46;
inline constexpr int kFind = 51;
inline constexpr int kFinda = 85;
inline constexpr int kDowhile = 168;
inline constexpr int kSelect = 170;
inline constexpr int kCase = 172;
inline constexpr int kElseif = 173;
}  // namespace macro_code

}  // namespace krt
