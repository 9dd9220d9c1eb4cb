// What the process holds in memory, read from the kernel's status of it.
#pragma once

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace krt::bench {

// A figure of /proc/self/status in kB (VmRSS:, VmHWM:), -1 when it is not there.
inline long ReadStatus(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

// Puts the resident high-water mark back to the current size; false when it cannot.
inline bool ResetPeak() {
  // Large blocks come from and go back to the system at once, so the high-water mark of one
  // step is not hidden by memory an earlier one left in the heap.
  static bool fixed = mallopt(M_MMAP_THRESHOLD, 64 * 1024) != 0;
  (void)fixed;
  malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear);
}

}  // namespace krt::bench
