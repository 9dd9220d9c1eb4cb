// What the Edit Linkage dialog and the linkage identify tool keep between calls: the words
// being edited with the dialog's controls, the identify tool's request and the add-on library.
#pragma once

#include <array>
#include <cstdint>

#include "platform/system/modules.h"

namespace krt {

// The buffer holds a little more than the most words an element's linkages may take, so that
// the checks against that limit never meet its end.
inline constexpr int kLinkageEditRoom = 772;

struct LinkageEditBuffer {
  std::array<uint16_t, kLinkageEditRoom> Words{};
  int32_t Count = 0;
  // The linkage shown in the word list.
  int32_t ShownStart = 0;
  int32_t ShownLength = 0;
  int32_t Radix = 0;    // 0 decimal, 1 hexadecimal
  int32_t AddKind = 0;  // 0 DBASE, 1 four-word generic
  int32_t Instance = 0;
};

// The add-on library's entry, looked up once and kept with its module.
struct LinkageAddon {
  platform::LoadedModule Module;
  void* Entry = nullptr;
};

struct LinkageToolState {
  LinkageEditBuffer Edit;
  // The request of the last linkage identify start, one for all instances.
  int32_t IdentifyMode = 0;
  int32_t IdentifyNumber = 0;
  LinkageAddon Addon;
};

}  // namespace krt
