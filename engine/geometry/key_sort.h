// Ascending sorts of 32-bit keys without recursion or allocation. Not stable: equal keys end in
// the order this partitioning leaves them, which callers such as the display order of attached
// files rely on.
#pragma once

#include <cstdint>

namespace krt {

// Each payload moves with its key.
void SortKeysWithPayload(int32_t* keys, void** payloads, int count);
void SortIntArray(int32_t* values, int count);

}  // namespace krt
