// The members that place elements from points given in design units, and those that locate,
// search and send operator input to the running command.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "control/member_catalog.h"
#include "engine/core/element_search.h"
#include "engine/geometry/geometry_types.h"

namespace krt::control {

class KrtcustomCtrl;

// The bodies of a placement member of that name (WindowAreaByUors among them); none for any
// other name.
MemberBodies PlacementMemberBodies(KrtcustomCtrl& control, const std::string& name);
// The bodies of a locate, search or operator-input member of that name; none for any other.
MemberBodies LocateMemberBodies(KrtcustomCtrl& control, const std::string& name);
// The bodies of a coordinate-buffer or measurement member of that name; none for any other.
MemberBodies CoordinateMemberBodies(KrtcustomCtrl& control, const std::string& name);

// Reads count points of argument arg by the master's kind (three values a point in 3D, in a
// drawing or with All3D on; point texts too), or three values a point whatever the kind. 0, or
// the conversion's code; a text that holds fewer points than asked for is too small an array
// as well.
int ConvertPoints(KrtcustomCtrl& c, platform::Invocation& call, size_t arg, int count,
                  std::vector<Point3d>* out, bool always_3d = false);

// A member's work once the control's instance is bound.
using ControlBody = std::function<platform::Variant(KrtcustomCtrl&, platform::Invocation&)>;
// Binds the control's instance before the body runs; without an open file the member gives
// without_file instead.
MemberBodies BoundMember(KrtcustomCtrl& c, platform::Variant without_file, ControlBody body);
// The named member of the table, bound and giving -11 without a file; none for other names.
MemberBodies FindBoundMember(KrtcustomCtrl& c, const std::map<std::string, ControlBody>& table,
                             const std::string& name);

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
