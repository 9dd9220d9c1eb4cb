// Where the interpreter's messages go besides the last ones it keeps.
#pragma once

#include <cstdint>

namespace krt {

// Whether the interpreter's messages are also written to standard error, the engine's log (on by
// default; a fuzzer turns it off, since it writes millions).
void SetMacroLogEcho(bool on);
// Ends a run after this many words (0: no bound). Programs may loop for ever; a fuzzer may not.
void SetMacroStepLimit(uint64_t words);

}  // namespace krt
