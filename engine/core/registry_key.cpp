/*
 * Reads, writes and lists the values of one registry key, which the constructor opens or creates
 * and the destructor closes. Each method checks Key first, so after a failed construction it
 * returns 0 without reaching the registry. The two enumeration methods share EnumIndex, which
 * nothing here resets, so switching from one to the other goes on at the current index.
 */
#include "engine/core/registry_key.h"

#include <cstring>

namespace krt {
namespace {

constexpr char kKeyClass[] = "Vrl_Data";

// The text of stored string data: up to its terminating zero.
std::string TextOf(const std::string& data, size_t limit) {
  // Without a terminating zero, find gives npos and substr keeps all the data.
  size_t end = data.find('\0');
  std::string text = data.substr(0, end);
  if (text.size() > limit) text.resize(limit);
  return text;
}

}  // namespace

RegistryKey::RegistryKey(int kind, const std::string& key_path) {
  platform::RegistryRoot root = kind == kRegistryLocalMachine ? platform::RegistryRoot::kLocalMachine
                                                              : platform::RegistryRoot::kCurrentUser;
  if (kind != kRegistryLocalMachine && kind != kRegistryCurrentUser) {
    Result = platform::kRegistryInvalidArgument;
    return;
  }
  Result = platform::CreateRegistryKey(root, key_path, kKeyClass, &Key, &Disposition);
}

RegistryKey::~RegistryKey() {
  if (Key) platform::CloseRegistryKey(Key);
}

int RegistryKey::SetString(const std::string& value_name, const std::string& text) {
  if (!Key) return 0;
  std::string data = text.substr(0, text.find('\0'));
  data.push_back('\0');
  Result = platform::SetRegistryValue(Key, value_name, platform::kRegistryString, data);
  return 1;
}

int RegistryKey::GetString(const std::string& value_name, std::string& text) {
  text.clear();
  Buffer[0] = '\0';
  // Disposition is set only at construction, so a key created by this object stays unreadable
  // through it even after SetString.
  if (!Key || Disposition != platform::kRegistryOpened) return 0;
  std::string data;
  Result = platform::QueryRegistryValue(Key, value_name, kRegistryTextBytes, &ValueType, &data);
  if (Result != platform::kRegistryOk) return 0;
  // Keeping at most 511 characters lets the text and its zero fit the 512 bytes of Buffer.
  // BufferLength counts the raw data, which can be longer than the text.
  text = TextOf(data, kRegistryTextBytes - 1);
  std::memcpy(Buffer, text.c_str(), text.size() + 1);
  BufferLength = static_cast<uint32_t>(data.size());
  return 1;
}

int RegistryKey::EnumSubkey(std::string& name) {
  name.clear();
  if (!Key || EnumIndex < 0) return 0;
  Result = platform::EnumRegistrySubkey(Key, static_cast<uint32_t>(EnumIndex), &name);
  if (Result != platform::kRegistryOk) {
    name.clear();
    return 0;
  }
  ++EnumIndex;
  return 1;
}

int RegistryKey::EnumValue(std::string& name, std::string& data) {
  name.clear();
  data.clear();
  if (!Key || EnumIndex < 0) return 0;
  std::string raw;
  Result = platform::EnumRegistryValue(Key, static_cast<uint32_t>(EnumIndex), &name, &ValueType,
                                       &raw);
  if (Result != platform::kRegistryOk) {
    name.clear();
    return 0;
  }
  data = ValueType == platform::kRegistryString ? TextOf(raw, kRegistryEnumDataBytes - 1)
                                                : raw.substr(0, kRegistryEnumDataBytes);
  ++EnumIndex;
  return 1;
}

}  // namespace krt
