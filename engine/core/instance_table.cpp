#include "engine/core/instance_table.h"

#include "engine/core/engine_state.h"

namespace krt {

InstanceRecord* GetInstanceRecord(int index) {
  if (index < 0 || index >= kInstanceSlots) return nullptr;
  CoreState& core = Engine().core;
  core.current_instance = index;
  return &core.instances[index];
}

int CurrentInstanceIndex() { return Engine().core.current_instance; }

}  // namespace krt
