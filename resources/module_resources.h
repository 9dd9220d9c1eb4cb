// The data resources compiled into the engine, found by name as a module's resources are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krt {

struct ModuleResource {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// The RCDATA resource of that name (compared without regard to case); null when there is none.
const ModuleResource* FindDataResource(const char* name);

}  // namespace krt
