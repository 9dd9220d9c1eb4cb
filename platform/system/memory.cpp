#include "platform/system/memory.h"

#include <cstdio>
#include <cstring>

namespace platform {
namespace {
uint64_t g_set_figure = 0;
}  // namespace

uint64_t AvailablePhysicalMemory() {
  if (g_set_figure) return g_set_figure;
  FILE* f = std::fopen("/proc/meminfo", "re");
  if (!f) return 0;
  char line[128];
  unsigned long long kib = 0;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f))
    found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
  std::fclose(f);
  return found ? static_cast<uint64_t>(kib) * 1024 : 0;
}

void SetAvailablePhysicalMemory(uint64_t bytes) { g_set_figure = bytes; }

}  // namespace platform
