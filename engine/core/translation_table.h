// The UI translation table "foreign.txt": lines of a source text, '=' and its translation.
#pragma once

#include <string>

namespace krt {

inline constexpr int kMaxTranslationChars = 127;

// Reads "foreign.txt" of the module directory once per process; the number of entries.
int LoadTranslationTable();
// Reads a translation file, replacing the table; the number of entries (0 when the file is
// missing or empty).
int LoadTranslationFile(const std::string& path);
void FreeTranslationTable();

}  // namespace krt
