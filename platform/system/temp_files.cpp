/*
 * Creates files under random numbered names and lists a directory's regular files by pattern. Both
 * jobs first bring the directory into one form ending in a slash, so that a name can simply be
 * appended. Creation leaves the test for a free name to the system's exclusive open, and a file
 * that fails later is removed again.
 */
#include "platform/system/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/system/files.h"

namespace platform {
namespace {

constexpr int kNameAttempts = 1000;

// An empty directory stays empty, which makes the path relative to the current directory; "tmp"
// becomes "tmp/".
std::string WithSeparator(std::string dir) {
  dir = NormalizeSeparators(dir);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

bool WriteAll(int fd, const void* data, size_t size) {
  if (size > 0 && InjectedFault(FaultKind::kWrite)) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    // A signal may interrupt a write before any byte is taken; only then is it repeated unchanged.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string WriteUniqueFile(const std::string& directory, const std::string& prefix,
                            const std::string& suffix, const void* data, size_t size) {
  if (size > 0 && !data) return "";
  std::string dir = WithSeparator(directory);
  std::random_device seed;
  std::mt19937 numbers(seed());
  std::uniform_int_distribution<unsigned> pick(1, 0xFFFF);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string path = dir + prefix + std::to_string(pick(numbers)) + suffix;
    int fd = InjectedFault(FaultKind::kOpen)
                 ? -1
                 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return "";
    }
    bool written = WriteAll(fd, data, size);
    // Some file systems report a failed write only at close, so its result counts as well.
    if (::close(fd) != 0 || InjectedFault(FaultKind::kClose)) written = false;
    if (written) return path;
    ::unlink(path.c_str());
    return "";
  }
  return "";
}

std::vector<std::string> ListMatchingFiles(const std::string& directory,
                                           const std::string& pattern) {
  std::vector<std::string> names;
  std::string dir = WithSeparator(directory);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // FNM_PERIOD keeps "*" from matching names that begin with a dot.
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) != 0) continue;
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is listed too.
    if (::stat((dir + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  ::closedir(d);
  return names;
}

}  // namespace platform
