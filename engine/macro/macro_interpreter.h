// The process-wide interpreter of the macro language.
#pragma once

#include <memory>
#include <string>

namespace krt {

class MacroInterpreter {
 public:
  explicit MacroInterpreter(int instance);
  int Instance() const { return instance_; }

  // Compiles the start-up macro "morvane.qsm" of the program directory, once per process.
  static void CompileStartupProgram(int instance);
  // Compiles the statement and runs it at once for the instance.
  static void RunStatement(int instance, const std::string& statement);
  // Runs the procedure named after a command id 10000-20000.
  static void RunCommandProcedure(int instance, int id);
  // Compiles one line of macro source into the program being built (menu definitions carry it).
  static void CompileLine(int instance, const std::string& line);
  // Finishes the code compiled so far: its labels are resolved.
  static void ResolveLabels(int instance);
  // Runs a key-in the engine does not know itself; the interpreter's result.
  static int RunKeyin(int instance, const std::string& text);

 private:
  int instance_;
};

struct MacroState {
  std::unique_ptr<MacroInterpreter> interpreter;
  // Set once a program is compiled: only then do key-ins and commands reach the interpreter.
  bool program_loaded = false;
  // The start-up program is compiled once per process, whichever paint or stream asks first.
  bool startup_compiled = false;
};

inline void CompileStartupProgramOnce(MacroState& macro, int instance) {
  if (macro.startup_compiled) return;
  macro.startup_compiled = true;
  MacroInterpreter::CompileStartupProgram(instance);
}

inline bool HasLoadedProgram(const MacroState& macro) {
  return macro.interpreter && macro.program_loaded;
}

}  // namespace krt
