// Services of the macro language that later work fills in.
#include "engine/macro/macro_interpreter.h"

#include "engine/core/not_built.h"

namespace krt {

// No program reader yet: marks its road.
void MacroInterpreter::CompileStartupProgram(int) { ReportNotBuilt("CompileStartupProgram"); }
// No executor yet: marks its road and runs nothing.
void MacroInterpreter::RunStatement(int, const std::string&) { ReportNotBuilt("RunStatement"); }
// No executor yet: marks its road and runs nothing.
void MacroInterpreter::RunCommandProcedure(int, int) { ReportNotBuilt("RunCommandProcedure"); }
// No linker yet: marks its road.
void MacroInterpreter::ResolveLabels(int) { ReportNotBuilt("ResolveLabels"); }
// No executor yet: marks its road and runs nothing.
int MacroInterpreter::RunKeyin(int, const std::string&) { return NotBuiltResult("RunKeyin"); }

}  // namespace krt
