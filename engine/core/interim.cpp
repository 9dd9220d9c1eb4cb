// Services of the core that later work fills in.

#include "engine/core/design_writer.h"
#include "engine/core/result_codes.h"

namespace krt {

// No design-file writer yet: nothing is written and the delete fails as a short write would.
int RewriteElementHead(int, int, FileBlock*, const ElementChain*) { return -4; }
// No design-file writer yet: nothing is appended.
int32_t AppendChainToActiveFile(int, ElementChain*, int) { return 0; }

}  // namespace krt
