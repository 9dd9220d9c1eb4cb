// Services of the macro language that later work fills in.
#include "engine/macro/macro_interpreter.h"

namespace krt {

// Binds the interpreter to its instance; it compiles and runs nothing yet.
MacroInterpreter::MacroInterpreter(int instance) : instance_(instance) {}

}  // namespace krt
