// Where the running program lives, the environment and the per-user directories.
#pragma once

#include <string>

namespace platform {

// The directory of the module (shared library or program) that holds the code at address,
// ending in '/'; "" when it cannot be told.
std::string ModuleDirectoryOf(const void* address);
// The file of that module; "" when it cannot be told.
std::string ModulePathOf(const void* address);

namespace {
// The directory of the module that calls this: the layer is a shared library of its own, so the
// anchor has to be a function compiled into the caller.
inline std::string ModuleDirectory() {
  return ModuleDirectoryOf(reinterpret_cast<const void*>(&ModuleDirectory));
}
}  // namespace

// The value of an environment variable, "" when unset.
std::string EnvironmentValue(const char* name);

// The system's temporary directory (TMPDIR or /tmp), ending in '/'.
std::string TempDirectory();

// Makes a new directory only this user can enter (mode 0700) under parent, named prefix followed
// by random characters; "" on failure. Never reuses an existing directory.
std::string CreatePrivateDirectory(const std::string& parent, const std::string& prefix);

// The user's own directory for this program's lasting files (mode 0700, made when missing),
// under XDG_CONFIG_HOME or ~/.config, ending in '/'; "" when there is no home or it is unsafe.
std::string UserConfigDirectory(const std::string& program);

// Removes a directory and everything in it; false when something stayed.
bool RemoveDirectoryTree(const std::string& path);

}  // namespace platform
