/*
 * Finds and makes the folders a program needs: its own module's, a temporary one and a per-user
 * configuration one. Failure comes back as an empty string, or as false from RemoveDirectoryTree.
 * Folder results end in a slash, ready for a file name, except CreatePrivateDirectory's.
 */
#include "platform/system/environment.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace platform {
namespace {

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// A directory we may keep private files in: ours, not a link, nobody else may enter it.
bool IsPrivateDirectory(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a link to a private folder fails S_ISDIR. The mode test
  // allows no bits for group or others: 0700 passes, 0750 leaves 050 and fails.
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || !info.dli_fname)
    return "";
  std::error_code ec;
  std::filesystem::path module = std::filesystem::canonical(info.dli_fname, ec);
  if (ec) {
    // dladdr names the main program by the name it was started with; /proc knows its path.
    module = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
  }
  return module.string();
}

std::string ModuleDirectoryOf(const void* address) {
  const std::string path = ModulePathOf(address);
  if (path.empty()) return "";
  return WithSlash(std::filesystem::path(path).parent_path().string());
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string TempDirectory() {
  std::string dir = EnvironmentValue("TMPDIR");
  struct stat st;
  if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) dir = "/tmp";
  return WithSlash(dir);
}

std::string CreatePrivateDirectory(const std::string& parent, const std::string& prefix) {
  std::string pattern = WithSlash(parent) + prefix + "XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp creates exclusively with mode 0700 and an unpredictable name.
  if (!::mkdtemp(name.data())) return "";
  return name.data();
}

std::string UserConfigDirectory(const std::string& program) {
  std::string base = EnvironmentValue("XDG_CONFIG_HOME");
  if (base.empty()) {
    std::string home = EnvironmentValue("HOME");
    if (home.empty()) return "";
    base = WithSlash(home) + ".config";
  }
  ::mkdir(base.c_str(), 0700);
  std::string dir = WithSlash(base) + program;
  ::mkdir(dir.c_str(), 0700);
  // The mkdir results are not looked at, since the folders may well exist already; this check
  // decides instead. mkdir makes one level at a time, so a missing parent of base ends here as an
  // empty result too.
  return IsPrivateDirectory(dir) ? WithSlash(dir) : "";
}

bool RemoveDirectoryTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return !ec;
}

}  // namespace platform
