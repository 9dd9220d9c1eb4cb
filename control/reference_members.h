// The reference-file members the control has so far: attaching for the session or for good,
// and the count of attached references.
#pragma once

#include <string>

#include "control/member_catalog.h"

namespace krt::control {

class KrtcustomCtrl;

// The bodies of a reference member of that name; none (not built yet) for any other name.
MemberBodies ReferenceMemberBodies(KrtcustomCtrl& control, const std::string& name);

}  // namespace krt::control
