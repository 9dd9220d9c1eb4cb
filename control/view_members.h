// The view members that move the current view and ask for its repaint.
#pragma once

#include <string>

#include "control/member_catalog.h"

namespace krt::control {

class KrtcustomCtrl;

// The bodies of a view member of that name; none (not built yet) for any other name.
MemberBodies ViewMemberBodies(KrtcustomCtrl& control, const std::string& name);
// The display switches, saved views, depths, drawing into a context and the current element's
// display; none for any other name.
MemberBodies DisplayMemberBodies(KrtcustomCtrl& control, const std::string& name);
MemberBodies PrintMemberBodies(KrtcustomCtrl& control, const std::string& name);
// The command selectors, key-ins, menu commands, dialogs and undo marks; none for any other name.
MemberBodies CommandMemberBodies(KrtcustomCtrl& control, const std::string& name);

}  // namespace krt::control
