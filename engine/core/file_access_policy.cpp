/*
 * Decides whether a path lies inside one of a set of root directories. Roots and tested paths go
 * through the same Canonical step, so they can be compared as plain text. An empty canonical text
 * means failure: AddRoot ignores it and Allows refuses it.
 */
#include "engine/core/file_access_policy.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace krt {

namespace fs = std::filesystem;

std::string FileAccessPolicy::Canonical(const std::string& path) {
  // C file calls stop at a NUL, so a path containing one would be checked as one name and opened
  // as another.
  if (path.empty() || path.find('\0') != std::string::npos) return "";
  std::string slashed = path;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(slashed), ec);
  if (ec) return "";
  // Resolves the links of the part that exists and removes "." and ".." from the rest.
  const fs::path canonical = fs::weakly_canonical(absolute, ec);
  if (ec) return "";
  std::string text = canonical.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

void FileAccessPolicy::AddRoot(const std::string& directory) {
  const std::string root = Canonical(directory);
  if (root.empty() || std::find(roots_.begin(), roots_.end(), root) != roots_.end()) return;
  roots_.push_back(root);
}

bool FileAccessPolicy::Allows(const std::string& path, std::string* canonical) const {
  const std::string c = Canonical(path);
  if (canonical) *canonical = c;
  if (c.empty()) return false;
  for (const std::string& root : roots_) {
    if (c == root) return true;
    // The added slash keeps siblings out: root "/work/a" gives the prefix "/work/a/", which
    // "/work/ab/x.dgn" does not start with.
    const std::string prefix = root == "/" ? root : root + "/";
    if (c.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

}  // namespace krt
