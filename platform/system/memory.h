// How much physical memory the system can still give without swapping.
#pragma once

#include <cstdint>

namespace platform {

// MemAvailable of the kernel, in bytes; 0 when it cannot be read. A figure set for tests wins.
uint64_t AvailablePhysicalMemory();
// Makes AvailablePhysicalMemory report this figure (tests size caches with it); 0 restores the
// system's own.
void SetAvailablePhysicalMemory(uint64_t bytes);

}  // namespace platform
