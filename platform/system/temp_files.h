// Files made under a unique name, and the files of a directory that match a pattern.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Writes the bytes to a new file prefix + number + suffix in the directory, the number chosen
// so that no existing file is touched (exclusive create, mode 0600). The full path, or "" when
// no file could be made or written; a file that could not be written whole is removed.
std::string WriteUniqueFile(const std::string& directory, const std::string& prefix,
                            const std::string& suffix, const void* data, size_t size);

// Names (no directory) of the regular files of the directory that match the wildcard pattern
// ('*' and '?'), compared without regard to case as the engine compares file names.
std::vector<std::string> ListMatchingFiles(const std::string& directory,
                                           const std::string& pattern);

}  // namespace platform
