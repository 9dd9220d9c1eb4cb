// The database-linkage members: the engine's active linkage, which every new element receives,
// filled, read and stripped word by word or from text, and written to or read from the current
// element.
#pragma once

#include <string>

#include "control/member_catalog.h"

namespace krt::control {

class KrtcustomCtrl;

// The bodies of a linkage member of that name; none for any other.
MemberBodies LinkageMemberBodies(KrtcustomCtrl& control, const std::string& name);

}  // namespace krt::control
