// The reference-file members: naming a reference by position or file name, its texts,
// switches, levels, clips, placement and names, attaching and detaching.
#pragma once

#include <string>

#include "control/member_catalog.h"

namespace krt::control {

class KrtcustomCtrl;

// The bodies of a reference member of that name; none (not built yet) for any other name.
MemberBodies ReferenceMemberBodies(KrtcustomCtrl& control, const std::string& name);
// ReferenceFileClipDisable set: with a file open, TRUE turns the current view's reference
// clipping off and any other value on.
void ApplyReferenceClipDisable(KrtcustomCtrl& control);

}  // namespace krt::control
