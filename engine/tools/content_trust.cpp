// The one trust state: the host's capability narrowed by the open outside-content scopes.
#include "engine/tools/content_trust.h"

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/tools/tool_state.h"

namespace krt {

OutsideContentScope::OutsideContentScope(bool granted) : counted_(!granted) {
  if (counted_) ++Engine().tools.OutsideContentDepth;
}

OutsideContentScope::~OutsideContentScope() {
  if (counted_) --Engine().tools.OutsideContentDepth;
}

bool ContentIsTrusted() {
  return CurrentEngineHost().trusted_content && Engine().tools.OutsideContentDepth == 0;
}

bool PathAllowed(int instance, const std::string& path) {
  if (const auto& policy = CurrentEngineHost().allows_path) return policy(instance, path);
  if (ContentIsTrusted()) return true;
  RefuseOutsideContent(instance, path);
  return false;
}

int RefuseOutsideContent(int instance, const std::string& what) {
  HostShowError(instance, kRefusedFromOutsideText + what);
  return kRefusedFromOutside;
}

}  // namespace krt
