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
  std::string directory = GetHistoryDirectory();
  int count = list.Count < 0 ? 0 : (list.Count > kRecentFiles ? kRecentFiles : list.Count);
  std::string text;
  for (int i = 0; i < count; ++i) {
    const auto& line = list.Lines[i];
    text.append(line.data(), strnlen(line.data(), line.size()));
    text += '\n';
  }
  // The new history is written whole beside the old one, then takes its place in one step: a
  // full disk or a killed process leaves the old history as it was. A temporary left by a
  // process killed before its rename is ours to replace.
  std::string temporary = directory + kHistoryFileName + ".new";
  platform::RemoveFile(temporary);
  platform::OsHandle f = platform::OpenFile(temporary, platform::OpenMode::kCreateExclusive);
  if (f == platform::kBadOsHandle) return 0;
  bool written = platform::WriteFile(f, text.data(), text.size()) ==
                 static_cast<int64_t>(text.size());
  if (!platform::CloseFile(f) || !written) {
    platform::RemoveFile(temporary);
    return -1;
  }
  if (!platform::RenameFile(temporary, directory + kHistoryFileName)) {
    platform::RemoveFile(temporary);
    return -1;
  }
  return 0;
}

}  // namespace krt
