// The redline file and create-file choosers: the host's file chooser with a filter of the string
// table, a proposed name and a starting folder.
#include <string>

#include "engine/core/engine_host.h"
#include "engine/core/file_kind.h"
#include "engine/core/string_table.h"
#include "engine/core/text_util.h"
#include "engine/dialogs/dialog_services.h"

namespace krt {
namespace {

constexpr int kRedlineFilterString = 975;
constexpr int kDesignFilterString = 961;

std::string TrimBlanks(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The last component of a path, its blanks taken out.
std::string FileNameNoBlanks(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::erase(name, ' ');
  return name;
}

int FilterStringOfKind(int kind) {
  switch (kind) {
    case kKindDwg: return 974;
    case 5: return 966;
    case 6: return 969;
    case 7: return 971;
    case 8: return 968;
    case kKindTiff: return 967;
    case 10: return 973;
    case 65: return 972;
    case 66: return 970;
    default: return kDesignFilterString;
  }
}

// 0 with the chosen path, 2 without the filter string, 3 cancelled (the path as it was).
int Choose(int filter_string, const std::string& proposal, const std::string& folder, std::string* path) {
  const char* filter = LoadResourceString(filter_string);
  if (!filter || !*filter) return 2;
  SaveFileRequest request;
  request.filter = filter;
  request.filter_index = 1;
  request.file_name = FileNameNoBlanks(proposal);
  request.initial_dir = TrimBlanks(folder);
  if (request.initial_dir.empty()) request.initial_dir = GetTempDirectory();
  const std::optional<std::string> chosen = HostChooseSaveFile(request);
  if (!chosen || chosen->empty()) return 3;
  if (path) *path = *chosen;
  return 0;
}

}  // namespace

// The file may not exist yet: the chooser names one to open or to create.
int ChooseRedlineFile(platform::Window, int, const std::string& proposal, const std::string& directory,
                      std::string* chosen) {
  return Choose(kRedlineFilterString, proposal, directory, chosen);
}

int ChooseNewFileName(platform::Window, int kind, std::string* path, const std::string& directory) {
  return Choose(FilterStringOfKind(kind), path ? *path : std::string(), directory, path);
}

}  // namespace krt
