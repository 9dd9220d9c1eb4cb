// The fence dialog's Perform: the operation and lock it left in the instance's exchange area.
#include <cstdint>
#include <cstring>

#include "engine/core/instance_table.h"
#include "engine/tools/dialog_requests.h"
#include "engine/tools/fence_services.h"

namespace krt {

int PerformDialogFenceOperation(int, int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  uint16_t words[2] = {};
  std::memcpy(words, r->DialogTexts[0].data(), sizeof words);
  return PerformFenceOperation(instance, words[0], words[1]);
}

}  // namespace krt
