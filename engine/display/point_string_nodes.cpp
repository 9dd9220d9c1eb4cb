#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_services.h"

namespace krt {

int32_t SetPointStringNodeSize(int instance, int32_t size) {
  int32_t& node_size = Engine().display.node_size;
  const int32_t previous = node_size;
  node_size = size;
  // Every view of the file is drawn afresh, so that the squares change at once.
  if (const InstanceRecord* r = GetInstanceRecord(instance); r && r->AttachedFiles) InvalidateFileViews(instance);
  return previous;
}

}  // namespace krt
