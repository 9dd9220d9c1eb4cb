// The process-wide interpreter of the macro language.
#pragma once

#include <memory>

namespace krt {

class MacroInterpreter {
 public:
  explicit MacroInterpreter(int instance);
  int Instance() const { return instance_; }

 private:
  int instance_;
};

struct MacroState {
  std::unique_ptr<MacroInterpreter> interpreter;
};

}  // namespace krt
