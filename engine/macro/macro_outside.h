// What a run of outside content (a page, a package, URL parameters) may do in the macro
// language: the viewing statements and the language itself, nothing that reads, writes,
// prints, navigates or runs further text.
#pragma once

#include <cstdint>

namespace krt {

class MacroInterpreter;

// An outside run ends after this many words: a page's loop cannot freeze its viewer.
inline constexpr uint64_t kMacroOutsideRunWords = 10000000;
// Tests ask for fewer.
void SetMacroOutsideWordLimit(uint64_t words);

// Whether a statement may run for outside content: the viewing statements, `p` to the host, the
// language itself and the statements without an effect. Every other statement is refused, a new
// one too until it is listed here.
bool MacroStatementRunsOutside(int code);
// Refuses the statement whose word the run just stepped past: its values are evaluated (which
// touches nothing), "Not allowed from outside content: <statement> <argument>" is shown and the
// statement's failure value set.
void RefuseMacroStatement(MacroInterpreter& m, int code);

}  // namespace krt
