// What an append overwrote, kept so that undoing the append can give the file back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace krt {

// What an append overwrote: the file's bytes from the word position for as many words as were
// written (no further than the old end of the file), and the old length. Kept on the record until
// the undo journal takes it, so that an undone append gives the file back byte for byte.
struct AppendedBytes {
  int32_t Position = -1;
  int32_t Words = 0;  // the words the append wrote, its end word included
  int32_t OldLength = 0;
  std::vector<uint8_t> Bytes;
};
inline constexpr size_t kRecentAppendsKept = 4;

}  // namespace krt
