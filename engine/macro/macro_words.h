// The code words a compiled macro line is made of: the top 8 bits the opcode, the low 24 the
// operand.
#pragma once

#include <cstdint>

namespace krt {

namespace macro_op {
inline constexpr uint32_t kIntegerVariable = 0;
inline constexpr uint32_t kRealVariable = 1;  // also the occurrence scalar
inline constexpr uint32_t kStringVariable = 3;
inline constexpr uint32_t kIntegerConstant = 4;
inline constexpr uint32_t kRealConstant = 5;
inline constexpr uint32_t kStringConstant = 6;
inline constexpr uint32_t kOperator = 7;  // code, precedence class, operand count
inline constexpr uint32_t kArray = 8;
inline constexpr uint32_t kComma = 9;
inline constexpr uint32_t kStatement = 42;  // statement code, argument column
inline constexpr uint32_t kLineMarker = 43;
inline constexpr uint32_t kJump = 44;
inline constexpr uint32_t kLabel = 45;
inline constexpr uint32_t kLoopBack = 46;
inline constexpr uint32_t kNoOperation = 255;
}  // namespace macro_op

// Operands are 24 bits wide: no storage index or offset may reach this.
inline constexpr uint32_t kMacroOperandLimit = 1u << 24;

inline constexpr uint32_t MacroWord(uint32_t opcode, uint32_t operand) {
  return (opcode << 24) | (operand & 0xFFFFFFu);
}
inline constexpr uint32_t MacroOpcode(uint32_t word) { return word >> 24; }
inline constexpr uint32_t MacroOperand(uint32_t word) { return word & 0xFFFFFFu; }
inline constexpr uint32_t MacroOperatorWord(int code, int cls, int operands) {
  return MacroWord(macro_op::kOperator, (static_cast<uint32_t>(code & 0xFF) << 16) |
                                            (static_cast<uint32_t>(cls & 0xFF) << 8) |
                                            static_cast<uint32_t>(operands & 0xFF));
}
inline constexpr uint32_t MacroStatementWord(int code, int column) {
  return MacroWord(macro_op::kStatement,
                   (static_cast<uint32_t>(code & 0xFF) << 16) | static_cast<uint32_t>(column & 0xFF));
}

}  // namespace krt
