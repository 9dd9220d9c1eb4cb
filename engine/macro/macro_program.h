// Program files of the macro language: their names and the scrambled record form.
#pragma once

#include <cstddef>
#include <string>

namespace krt {

class MacroInterpreter;

// "NAME:rest": NAME (3 characters or more) is an environment name of the engine's own; its value
// stands in its place, or nothing when it is not set. A drive letter leaves the path alone.
// Separators stay '/', as every path here is built.
std::string TranslateLogicalName(const std::string& path);
// An environment value a program may read: only the engine's own names.
std::string MacroEnvironment(const std::string& name);
// Tabs become blanks up to the next stop of 8.
std::string ExpandTabs(const std::string& text);
// Undoes the scrambling of one ".bin" record in place; scrambling is the same operation.
void UnscrambleProgramLine(char* text, size_t length);

// Compiles what a key-in, a program run by "@" or an h_ text holds (program_file: text names the
// file). Its braces are its own: it leaves the brace depth where it found it, and one it leaves
// open is told ("mismatched {") as a stray "}" is, keeping nothing from running.
void CompileMacroRun(MacroInterpreter& m, const std::string& text, bool program_file);
// The integer-storage count a run gives back to: the slots of its constants go, those of the
// variables and array sizes it made stay, as their symbols do.
size_t KeptIntegerCount(const MacroInterpreter& m, size_t saved);
// Whether the process's program holds a procedure calld would reach by that name: the engine's
// own events and the commands with an action of their own call theirs only then.
bool MacroProcedureExists(const std::string& name);

}  // namespace krt
