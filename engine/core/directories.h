// The directories the engine reads from and writes to, and the recent-file history.
#pragma once

#include <array>
#include <string>

#include "engine/core/system_layer.h"

namespace krt {

inline constexpr int kRecentFiles = 5;
inline constexpr char kHistoryFileName[] = "morvane.hst";
inline constexpr char kTranslationFileName[] = "foreign.txt";

struct RecentFileList {
  int Count = 0;
  std::array<std::array<char, kMaxPath>, kRecentFiles> Lines{};
};

// Each ends with '/'; "" only when no usable directory can be found.
std::string GetModuleDirectory();
// FONTPATH when set and not empty, else the module directory.
std::string GetFontDirectory();
// KRTPATH when set, else the user's own directory for lasting files.
std::string GetHistoryDirectory();
// KRTPATH when set, else a private directory of this process under the temporary directory,
// made on first use and removed at shut-down.
std::string GetWorkDirectory();
// Removes the private work directory with what the engine left in it.
void RemovePrivateWorkDirectory();

// Reads the history; a missing file gives an empty list.
void LoadRecentFiles(RecentFileList& list);
// Writes the history anew: 0, also when it cannot be created; -1 when the written file cannot
// be closed. The old history stays whole until the new one is complete.
int SaveRecentFiles(const RecentFileList& list);

}  // namespace krt
