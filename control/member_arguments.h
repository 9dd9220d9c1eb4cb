// What the attachment members take from a script's arguments: points (three values a point in
// a 3D design, in a drawing or with All3D on, two otherwise; texts are read as number lists),
// handed back into arrays as well, and the file names of attachments.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "engine/geometry/geometry_types.h"
#include "platform/automation/dispatch.h"

namespace krt {
struct ViewRecord;
}

namespace krt::control {

class KrtcustomCtrl;

// Binds the control's instance: true when it has a file open.
bool BindWithFile(KrtcustomCtrl& c);
// The current view of the control's instance, null without one.
ViewRecord* ControlCurrentView(KrtcustomCtrl& c);
// The argument at the position, or a missing one past the last.
const platform::Variant& ArgumentAt(platform::Invocation& call, size_t index);
// The string a VARIANT holds, directly or by reference; false for any other type.
bool StringArgument(const platform::Variant& v, std::string* out);
// A text argument that is given and not empty, or null (the old text stays).
const char* GivenText(platform::Invocation& call, size_t arg, std::string* text);

// A text of any length from an engine reader that bounds what it writes by the size it is given.
std::string ReadText(const std::function<int(char*, int)>& read);

// The dimension code of the open master's points (platform::kPoints2d or kPoints3d).
int DesignPointDimension(KrtcustomCtrl& c);

// Reads points.size() points of argument arg: 0, or the conversion's code (kConvertNotHandled for
// a missing argument). found receives how many points a text held (-1 for an array).
int ReadPointArgument(KrtcustomCtrl& c, platform::Invocation& call, size_t arg, int dimension,
                      std::span<Point3d> points, int* found = nullptr);

// Writes x, y, z of each point into argument arg's array and keeps them in the control's double
// buffer: the writing's code.
int WritePointArgument(KrtcustomCtrl& c, platform::Invocation& call, size_t arg, std::span<const Point3d> points);

// Whether a script may attach, or rename an attachment to, the file name. The engine looks a
// relative name up beside the open design first, then as given: whichever of these exists must
// lie inside the access policy, as must an absolute name. A bare name found neither way is left
// to the search path, whose directories were allowed when they were set.
bool AllowAttachmentName(KrtcustomCtrl& c, const std::string& name);

}  // namespace krt::control
