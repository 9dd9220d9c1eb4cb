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

 private:
  int instance_;
};

struct MacroState {
  std::unique_ptr<MacroInterpreter> interpreter;
};

}  // namespace krt
