// Writes of the design-file writer that the element model calls.
#pragma once

namespace krt {

struct FileBlock;
struct ElementChain;

// Writes the first four words of the chain's first element at the position (a delete).
// 0 when written, else a failure.
int RewriteElementHead(int instance, int position, FileBlock* record, const ElementChain* chain);

}  // namespace krt
