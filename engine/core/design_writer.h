// Writes of the design-file writer that the element model calls.
#pragma once

#include <cstdint>

namespace krt {

struct FileBlock;
struct ElementChain;

// Writes the first four words of the chain's first element at the position (a delete).
// 0 when written, else a failure.
int RewriteElementHead(int instance, int position, FileBlock* record, const ElementChain* chain);

// Appends the chain to the file that receives edits; its position, or 0 when nothing was written.
int32_t AppendChainToActiveFile(int instance, ElementChain* chain, int undo);
// 0 with the name of the file that receives edits; 1 when there is none.
int GetWriteFileName(int instance, char* name, int size);

}  // namespace krt
