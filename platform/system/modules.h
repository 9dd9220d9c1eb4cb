// Shared libraries the engine loads at run time (format plug-ins), by absolute path only.
#pragma once

#include <string>

namespace platform {

class LoadedModule {
 public:
  LoadedModule() = default;
  ~LoadedModule() { Free(); }
  LoadedModule(LoadedModule&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  LoadedModule& operator=(LoadedModule&& other) noexcept;
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // Loads the library at the path, which must be absolute: no search path and no working
  // directory is ever looked in. False with the system's text in *error.
  bool Load(const std::string& absolute_path, std::string* error);
  // The exported symbol, or null.
  void* Symbol(const char* name) const;
  void Free();
  bool loaded() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace platform
