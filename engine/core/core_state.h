#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/instance_table.h"

namespace krt {

struct FileBlock;

inline constexpr int kExaminedElementWords = 779;
inline constexpr int kLocateTypes = 128;

struct CoreState {
  std::array<InstanceRecord, kInstanceSlots> instances{};
  int current_instance = 0;

  FileBlock* open_files = nullptr;  // head of the open-file list
  FileBlock* current_block = nullptr;

  std::array<uint16_t, kExaminedElementWords> examined{};
  std::array<uint8_t, kLocateTypes> locate_types{};

  // The UI translation table: source text and its translation, in file order.
  std::vector<std::pair<std::string, std::string>> translations;
};

}  // namespace krt
