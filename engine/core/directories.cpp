#include "engine/core/directories.h"

#include <cstdio>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/text_util.h"
#include "platform/system/environment.h"
#include "platform/system/files.h"

namespace krt {
namespace {

constexpr char kProgramDirectoryName[] = "krt";

// A configured directory: either separator is accepted at the end.
std::string WithSeparator(std::string dir) {
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir;
}

std::string HistoryPath() { return GetHistoryDirectory() + kHistoryFileName; }

}  // namespace

std::string GetModuleDirectory() { return platform::ModuleDirectory(); }

std::string GetFontDirectory() {
  std::string fonts = platform::EnvironmentValue("FONTPATH");
  return fonts.empty() ? GetModuleDirectory() : WithSeparator(fonts);
}

std::string GetHistoryDirectory() {
  std::string configured = platform::EnvironmentValue("KRTPATH");
  if (!configured.empty()) return WithSeparator(configured);
  // The module's directory is shared and often not writable: the history is the user's own.
  std::string own = platform::UserConfigDirectory(kProgramDirectoryName);
  return own.empty() ? GetWorkDirectory() : own;
}

std::string GetWorkDirectory() {
  std::string configured = platform::EnvironmentValue("KRTPATH");
  if (!configured.empty()) return WithSeparator(configured);
  std::string& made = Engine().core.private_work_directory;
  if (made.empty()) made = platform::CreatePrivateDirectory(platform::TempDirectory(), "krt-");
  return made.empty() ? std::string() : made + "/";
}

void RemovePrivateWorkDirectory() {
  if (!EngineStateExists()) return;
  std::string& made = Engine().core.private_work_directory;
  if (!made.empty()) platform::RemoveDirectoryTree(made);
  made.clear();
}

void LoadRecentFiles(RecentFileList& list) {
  list.Count = 0;
  std::FILE* f = std::fopen(HistoryPath().c_str(), "r");
  if (!f) return;
  char line[kMaxPath];
  while (std::fgets(line, sizeof line, f)) {
    std::string text = line;
    if (text.size() < 3) continue;
    StripLineEnd(text);
    TrimBlanks(text);
    if (text.empty() || list.Count >= kRecentFiles) continue;
    std::snprintf(list.Lines[list.Count].data(), kMaxPath, "%s", text.c_str());
    ++list.Count;
  }
  std::fclose(f);
}

int SaveRecentFiles(const RecentFileList& list) {
  std::string path = HistoryPath();
  std::string temporary = path + ".new";
  std::FILE* f = std::fopen(temporary.c_str(), "w");
  if (!f) return 0;
  int count = list.Count < 0 ? 0 : (list.Count > kRecentFiles ? kRecentFiles : list.Count);
  bool written = true;
  for (int i = 0; i < count; ++i) {
    const auto& line = list.Lines[i];
    size_t n = strnlen(line.data(), line.size());
    written = written && std::fwrite(line.data(), 1, n, f) == n && std::fputc('\n', f) != EOF;
  }
  if (std::fclose(f) != 0) {
    platform::RemoveFile(temporary);
    return -1;
  }
  if (!written || !platform::RenameFile(temporary, path)) platform::RemoveFile(temporary);
  return 0;
}

}  // namespace krt
