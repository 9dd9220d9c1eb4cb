/*
 * Records in the shared engine state which service could not do its work.
 */
#include "engine/core/not_built.h"

#include "engine/core/engine_state.h"
#include "engine/core/result_codes.h"

namespace krt {

void ReportNotBuilt(const char* service) {
  std::string& note = Engine().core.not_built_service;
  // A later mark leaves the first name in place; a null name records nothing.
  if (note.empty() && service != nullptr) note = service;
}

int NotBuiltResult(const char* service) {
  ReportNotBuilt(service);
  return kServiceNotBuilt;
}

const std::string& NotBuiltService() { return Engine().core.not_built_service; }

void ClearNotBuilt() { Engine().core.not_built_service.clear(); }

}  // namespace krt
