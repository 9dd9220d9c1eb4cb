// One registry key through which dialogs keep their defaults under the current user.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry/registry_store.h"

namespace krt {

inline constexpr int kRegistryLocalMachine = 1;
inline constexpr int kRegistryCurrentUser = 2;
inline constexpr int kRegistryTextBytes = 512;
inline constexpr int kRegistryEnumDataBytes = 100;

class RegistryKey {
 public:
  // Creates the key or opens it when it exists. When that fails the key stays null and no
  // later call reads or writes anything.
  RegistryKey(int kind, const std::string& key_path);
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // 1 when the key is open (the write's own result stays in Result), 0 otherwise.
  int SetString(const std::string& value_name, const std::string& text);
  // 1 and the text when the key existed before and the value (at most 512 bytes with its
  // terminating zero) could be read; a key created just now reads nothing.
  int GetString(const std::string& value_name, std::string& text);
  // 1 and the name at the enumeration index, which then advances; 0 at the end.
  int EnumSubkey(std::string& name);
  // 1, the name and the data (cut to 99 characters) at the enumeration index; 0 at the end.
  int EnumValue(std::string& name, std::string& data);

  int32_t Result = 0;
  platform::RegistryKeyHandle* Key = nullptr;
  int32_t Disposition = 0;
  char Buffer[kRegistryTextBytes] = {};
  uint32_t BufferLength = 0;
  uint32_t ValueType = 0;
  int32_t EnumIndex = 0;
};

}  // namespace krt
