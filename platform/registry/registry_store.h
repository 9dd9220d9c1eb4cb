// A small hierarchical key-value store in place of the system registry.
//
// Everything lives in one file, "registry" in the folder "krt" of the user's config directory:
// $KRT_CONFIG_HOME when set (tests point it at a scratch folder), else $XDG_CONFIG_HOME, else
// ~/.config. Each call reads the file afresh and each change rewrites it atomically (a temporary
// in the same folder, renamed over it) under an advisory lock, so several processes may share it.
// Lines the store cannot read are kept and written back unchanged; a file that is not a store at
// all is never overwritten.
//
// Results are the registry's numbers (0 success, 2 not found, 234 more data, 259 no more
// items, ...) because callers keep them as the result of their last call.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The numbers name the roots inside the store's file; they never change.
enum class RegistryRoot : int32_t { kLocalMachine = 1, kCurrentUser = 2, kClassesRoot = 3 };

inline constexpr int32_t kRegistryOk = 0;
inline constexpr int32_t kRegistryNotFound = 2;
inline constexpr int32_t kRegistryInvalidArgument = 87;
inline constexpr int32_t kRegistryBadPath = 161;
inline constexpr int32_t kRegistryMoreData = 234;
inline constexpr int32_t kRegistryNoMoreItems = 259;
inline constexpr int32_t kRegistryCorrupt = 1009;
inline constexpr int32_t kRegistryIoFailed = 1016;

inline constexpr uint32_t kRegistryString = 1;
inline constexpr uint32_t kRegistryBinary = 3;

inline constexpr int32_t kRegistryCreated = 1;
inline constexpr int32_t kRegistryOpened = 2;

// Key names are at most 255 characters each and compare without regard to case.
inline constexpr size_t kMaxRegistryKeyName = 255;
inline constexpr size_t kMaxRegistryValueBytes = 1 << 20;

struct RegistryKeyHandle;

// The store's file as the environment names it now.
std::string RegistryStorePath();

// Creates the key (and the keys above it) or opens it; path components are separated by '\\'.
// On success *out is a handle to close and *disposition says which of the two happened.
int32_t CreateRegistryKey(RegistryRoot root, const std::string& path, const std::string& key_class,
                          RegistryKeyHandle** out, int32_t* disposition);
// Opens an existing key without creating anything; kRegistryNotFound when it is missing.
int32_t OpenRegistryKey(RegistryRoot root, const std::string& path, RegistryKeyHandle** out);
void CloseRegistryKey(RegistryKeyHandle* key);

// Deletes the key together with every key below it and their values; kRegistryNotFound when it
// is missing. A root itself (empty path) cannot be deleted. Handles still open on a deleted key
// then fail with kRegistryNotFound.
int32_t DeleteRegistryKey(RegistryRoot root, const std::string& path);
// kRegistryNotFound when the key has no value of that name.
int32_t DeleteRegistryValue(RegistryKeyHandle* key, const std::string& name);

int32_t SetRegistryValue(RegistryKeyHandle* key, const std::string& name, uint32_t type,
                         const std::string& data);
// kRegistryMoreData when the data is longer than capacity; nothing is copied then.
int32_t QueryRegistryValue(RegistryKeyHandle* key, const std::string& name, size_t capacity,
                           uint32_t* type, std::string* data);
// Subkeys in name order, values in the order they were first set.
int32_t EnumRegistrySubkey(RegistryKeyHandle* key, uint32_t index, std::string* name);
int32_t EnumRegistryValue(RegistryKeyHandle* key, uint32_t index, std::string* name,
                          uint32_t* type, std::string* data);

}  // namespace platform
