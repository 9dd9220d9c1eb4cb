// Writes a drawing of the kit's model as DXF, ASCII or binary, in the drawing's own version.
// Every record is written group for group as the model holds it, so what the kit does not
// understand (unknown sections, classes, reactors, extension dictionaries, extended data) goes
// out as it came in; records added or changed through drawing_edit.h go out with their groups.
// A drawing read from DWG (R13 on) goes out in DXF's form of each record: subclass markers,
// and no reference to an object the file does not hold (dxf_subclasses.h).
#pragma once

#include <string>

#include "platform/dwgkit/drawing.h"
#include "platform/dwgkit/kit_errors.h"

namespace platform::dwgkit {

// The forms of DXF the kit writes; the engine passes the kit's option 1 for ASCII.
inline constexpr int kDxfAscii = 1;
inline constexpr int kDxfBinary = 2;

// The drawing's bytes in the form; false (with the status) for a form the kit does not know.
bool WriteDxf(const Drawing& d, int form, std::string* out, KitStatus* status);

// A real as the shortest text that reads back to the same double, with a decimal point or an
// exponent so that every reader takes it as a real.
std::string RealText(double v);

// Bytes written through the kit host to a temporary beside the path, renamed over it when
// whole; on any failure the temporary is removed and whatever stood under the path is kept.
bool WriteFileWhole(const char* path, const std::string& bytes, KitStatus* status);

// WriteDxf, then WriteFileWhole.
bool WriteDxfFile(const char* path, const Drawing& d, int form, KitStatus* status);

}  // namespace platform::dwgkit
