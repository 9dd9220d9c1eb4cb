// Program files of the macro language: their names and the scrambled record form.
#pragma once

#include <cstddef>
#include <string>

namespace krt {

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

}  // namespace krt
