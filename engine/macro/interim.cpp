// Services of the macro language that later work fills in.
#include "engine/macro/macro_interpreter.h"

#include "engine/core/not_built.h"

namespace krt {

// Binds the interpreter to its instance; it compiles and runs nothing yet.
MacroInterpreter::MacroInterpreter(int instance) : instance_(instance) {}
// No compiler yet: marks its road.
void MacroInterpreter::CompileStartupProgram(int) { ReportNotBuilt("CompileStartupProgram"); }
// No compiler yet: marks its road and runs nothing.
void MacroInterpreter::RunStatement(int, const std::string&) { ReportNotBuilt("RunStatement"); }
// No compiler yet: marks its road and runs nothing.
void MacroInterpreter::RunCommandProcedure(int, int) { ReportNotBuilt("RunCommandProcedure"); }
// No compiler yet: marks its road and keeps nothing of the line.
void MacroInterpreter::CompileLine(int, const std::string&) { ReportNotBuilt("CompileLine"); }
// No compiler yet: marks its road.
void MacroInterpreter::ResolveLabels(int) { ReportNotBuilt("ResolveLabels"); }
// No compiler yet: marks its road and runs nothing.
int MacroInterpreter::RunKeyin(int, const std::string&) { return NotBuiltResult("RunKeyin"); }

}  // namespace krt
