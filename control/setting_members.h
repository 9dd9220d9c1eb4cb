// The members that set the control's switches in its instance and the script utilities.
#pragma once

#include <string>

#include "control/member_catalog.h"

namespace krt::control {

class KrtcustomCtrl;

// The bodies of a setting or utility member of that name; none for any other name.
MemberBodies SettingMemberBodies(KrtcustomCtrl& control, const std::string& name);

}  // namespace krt::control
