// Services of the V8 and DWG documents that later work fills in.
#include "engine/formats/formats.h"

namespace krt {

// Nothing creates a V8 stream before the V8 reader exists, so there is never one to free.
void ReleaseV8Stream(V8Stream*) {}

}  // namespace krt

#include "engine/formats/format_documents.h"

#include "engine/core/file_kind.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/elements/element_chain.h"

namespace krt {

// The kit's vectors arrive already through every block's transform: the segment stays as it is.
void ApplyBlockNestingToSegment() {}

}  // namespace krt
