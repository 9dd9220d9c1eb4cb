// Services of the V8 and DWG documents that later work fills in.
#include "engine/formats/formats.h"

namespace krt {

// Nothing creates a V8 stream before the V8 reader exists, so there is never one to free.
void ReleaseV8Stream(V8Stream*) {}

}  // namespace krt
