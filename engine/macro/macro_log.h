// Where the interpreter's messages go besides the last ones it keeps.
#pragma once

namespace krt {

// Whether the interpreter's messages are also written to standard error, the engine's log (on by
// default; a fuzzer turns it off, since it writes millions).
void SetMacroLogEcho(bool on);

}  // namespace krt
