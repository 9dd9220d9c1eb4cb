// Services of the core that later work fills in.

#include "engine/core/design_header.h"
#include "engine/core/design_writer.h"
#include "engine/core/load_pass.h"
#include "engine/core/result_codes.h"

namespace krt {

// No element scan yet: nothing is checked or registered, and the end word stays unknown.
int ScanDesignFile(int, FileBlock*, AttachedFileNode*) { return kServiceNotBuilt; }
// No load pass yet: no settings are read and no extents gathered.
int RunLoadPass(FileBlock*, int, const uint8_t*, int, int32_t*, AttachedFileNode*) {
  return kServiceNotBuilt;
}
// No header reader yet: the settings keep what they hold.
int LoadDesignHeader(InstanceRecord*, const char*, int, int) { return kServiceNotBuilt; }

// No design-file writer yet: nothing is written and the delete fails as a short write would.
int RewriteElementHead(int, int, FileBlock*, const ElementChain*) { return -4; }

}  // namespace krt
