#pragma once

#include <string>

namespace krt {

inline constexpr int kStrNoValidCurrentElement = 70;
inline constexpr int kStrCannotGetFileSize = 81;
inline constexpr int kStrNullFileBlock = 10882;

// The text of a string-table id after translation; "" for an id the table lacks.
// The result lives in one buffer that the next call overwrites, as callers expect of it.
const char* LoadResourceString(int id);
// The untranslated text of an id, "" when missing.
std::string ResourceText(int id);
// 0 and the text replaced when the translation table has it; -1 otherwise.
int TranslateText(std::string& text);

}  // namespace krt
