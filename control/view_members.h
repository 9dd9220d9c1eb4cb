// The view members that move the current view and ask for its repaint.
#pragma once

#include <string>

#include "control/member_catalog.h"

namespace krt::control {

class KrtcustomCtrl;

// The bodies of a view member of that name; none (not built yet) for any other name.
MemberBodies ViewMemberBodies(KrtcustomCtrl& control, const std::string& name);

}  // namespace krt::control
