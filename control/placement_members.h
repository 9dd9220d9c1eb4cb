// The members that place elements from points given in design units, and those that locate,
// search and send operator input to the running command.
#pragma once

#include <cstdint>
#include <string>

#include "control/member_catalog.h"
#include "engine/core/element_search.h"

namespace krt::control {

class KrtcustomCtrl;

// The bodies of a placement member of that name (WindowAreaByUors among them); none for any
// other name.
MemberBodies PlacementMemberBodies(KrtcustomCtrl& control, const std::string& name);
// The bodies of a locate, search or operator-input member of that name; none for any other.
MemberBodies LocateMemberBodies(KrtcustomCtrl& control, const std::string& name);
// The bodies of a coordinate-buffer or measurement member of that name; none for any other.
MemberBodies CoordinateMemberBodies(KrtcustomCtrl& control, const std::string& name);

// What the searches of one control keep between calls: the parameters and criteria of the last
// search, which SearchAgain and SearchPrevious run again, and the result of the last locate step.
struct SearchState {
  SearchOptions options;
  TextCriteria text;
  LinkCriteria link;
  bool with_text = false, with_link = false;
  int32_t locate_status = 0;
};

}  // namespace krt::control
