// The one bound of a program's memory: its arrays' element blocks and the string arena beside
// the first block, together.
#pragma once

#include <cstddef>

namespace krt {

class MacroInterpreter;

inline constexpr size_t kMacroArrayBytes = size_t{256} << 20;

// What the program's arrays (not the predefined ones) and the texts past the arena's first block
// hold now.
size_t MacroProgramArrayBytes(const MacroInterpreter& m);

}  // namespace krt
