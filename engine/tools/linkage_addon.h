// The call form of the linkage add-on library, which a site may put beside the engine module:
// its entry receives the view window and every linkage word of an identified element.
#pragma once

#include <cstdint>

namespace krt {

inline constexpr char kLinkageAddonFile[] = "krtaddon.so";
inline constexpr char kLinkageAddonEntryName[] = "addon1";

// The words handed to the entry, valid only during the call.
struct LinkageAddonWords {
  int32_t Count;
  const uint16_t* Words;
};
// The entry's result is not used.
using LinkageAddonEntry = int (*)(uint32_t view_window, const LinkageAddonWords* linkages);

}  // namespace krt
