/*
 * Turns a design name and several candidate folders into the path of a redline file.
 * ChooseRedlineName reduces the design name to a base, starts from the temporary directory, and
 * then lets a package folder, the environment folder or REDLINEPATH take its place. The package's
 * folder passes through PackageRedlineDirectory first, and an empty result there keeps the
 * temporary name.
 */
#include "engine/tools/redline_names.h"

#include "engine/core/text_util.h"

namespace krt {

namespace {

constexpr size_t kPackagePathChars = 100;
constexpr char kRedlineExtension[] = ".rdl";

// An empty folder gets no separator, so the result is then a bare file name.
std::string InFolder(const std::string& folder, const std::string& base) {
  std::string name = folder;
  if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
  return name + base + kRedlineExtension;
}

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// Compares whole components between either kind of slash: "maps/../x" is caught, while "maps..old"
// is an ordinary name.
bool ClimbsOut(const std::string& path) {
  size_t at = 0;
  while (at <= path.size()) {
    const size_t end = path.find_first_of("/\\", at);
    const std::string_view part =
        std::string_view(path).substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (part == "..") return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::string RedlineBaseName(std::string_view design_name) {
  // A URL's query and fragment are no part of its file's name.
  const std::string_view path = design_name.substr(0, design_name.find_first_of("?#"));
  const size_t slash = path.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (Trimmed(last) == "..") return "";
  std::string base = ExtractBaseName(last);
  if (base.size() > kRedlineBaseNameChars) base.resize(kRedlineBaseNameChars);
  return base;
}

std::string PackageRedlineDirectory(const std::string& root, const std::string& stored) {
  const std::string path = Trimmed(std::string_view(stored).substr(0, kPackagePathChars));
  if (path.empty()) return "";
  // A colon in second place marks a drive, so "C:maps" is refused even without a slash.
  const bool absolute = path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':');
  if (absolute || ClimbsOut(path)) return "";
  std::string folder = root;
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder + path;
}

RedlineNameChoice ChooseRedlineName(const RedlineNameSources& s) {
  RedlineNameChoice choice;
  const std::string base = RedlineBaseName(s.design_name);
  // The name is still empty here, which tells the caller that no usable name exists.
  if (base.empty()) return choice;
  choice.name = InFolder(s.temp_directory, base);
  std::string directory = s.environment_directory;
  // A package folder of blanks only counts as none, and the environment folder stays in force.
  if (s.from_package && !Trimmed(s.package_directory).empty()) {
    const std::string& root = s.package_root.empty() ? s.temp_directory : s.package_root;
    directory = PackageRedlineDirectory(root, s.package_directory);
    // A path the package may not name leaves the default name in place.
    if (directory.empty()) return choice;
  }
  // The name remains the temporary-directory proposal; the chosen folder is only handed back as
  // the place where the user starts.
  if (s.from_package && s.package_mode == 1) {
    choice.ask_user = true;
    choice.directory = directory;
  } else if (!directory.empty()) {
    choice.name = InFolder(directory, base);
  } else if (!s.same_directory) {
    // Reached only when neither package nor environment gave a folder; with same_directory set,
    // the temporary name stands.
    choice.name = InFolder(s.redline_path, base);
  }
  return choice;
}

}  // namespace krt
