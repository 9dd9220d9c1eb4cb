// The documents behind DWG/DXF drawings and V8 design files, as the file layer holds them.
#pragma once

namespace krt {

class DwgDocument;
struct V8Stream;

// Frees the V8 stream object of a file record; null is ignored.
void ReleaseV8Stream(V8Stream* stream);

}  // namespace krt
