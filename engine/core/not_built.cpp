#include "engine/core/not_built.h"

#include "engine/core/engine_state.h"

namespace krt {

void ReportNotBuilt(const char* service) {
  std::string& note = Engine().core.not_built_service;
  if (note.empty() && service != nullptr) note = service;
}

const std::string& NotBuiltService() { return Engine().core.not_built_service; }

void ClearNotBuilt() { Engine().core.not_built_service.clear(); }

}  // namespace krt
