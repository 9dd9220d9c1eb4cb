#include "platform/system/modules.h"

#include <dlfcn.h>

namespace platform {

LoadedModule& LoadedModule::operator=(LoadedModule&& other) noexcept {
  if (this != &other) {
    Free();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

bool LoadedModule::Load(const std::string& absolute_path, std::string* error) {
  Free();
  if (absolute_path.empty() || absolute_path[0] != '/') {
    if (error) *error = absolute_path + ": not an absolute path";
    return false;
  }
  // A name with a slash is opened as it stands; the loader's search list is never consulted.
  handle_ = ::dlopen(absolute_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_ && error) {
    const char* text = ::dlerror();
    *error = text ? text : absolute_path + ": cannot be loaded";
  }
  return handle_ != nullptr;
}

void* LoadedModule::Symbol(const char* name) const {
  return handle_ && name ? ::dlsym(handle_, name) : nullptr;
}

void LoadedModule::Free() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace platform
