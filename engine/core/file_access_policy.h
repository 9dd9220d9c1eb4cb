// Which paths outside input may make the engine read or write. A path a script gives or a
// design stores is made canonical (links resolved, "." and ".." removed) and allowed only
// inside one of the roots: the open design's directory, the engine's private work directory
// and the roots the host grants.
#pragma once

#include <string>
#include <vector>

namespace krt {

// The text of the error a refused path fires, followed by the path as given.
inline constexpr char kAccessDeniedText[] = "Access denied: ";

class FileAccessPolicy {
 public:
  // Forgets every root.
  void Clear() { roots_.clear(); }
  // A directory whose whole tree is allowed; one that cannot be made canonical is ignored.
  void AddRoot(const std::string& directory);
  const std::vector<std::string>& roots() const { return roots_; }

  // True when the canonical form of the path lies inside a root; canonical receives that form
  // whenever it can be made ("" otherwise).
  bool Allows(const std::string& path, std::string* canonical = nullptr) const;

  // The absolute form of a path with '\\' read as '/', "." and ".." removed and links resolved
  // as far as the path exists; "" for an empty path or one that cannot be resolved.
  static std::string Canonical(const std::string& path);

 private:
  std::vector<std::string> roots_;
};

}  // namespace krt
