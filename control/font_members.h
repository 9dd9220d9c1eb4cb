// The line-style and font members: the master file's table of user-defined line styles, the
// line-style folder and scale, a font number mapped to an installed TrueType face, and a cell
// library compiled into a font file.
#pragma once

#include <string>

#include "control/member_catalog.h"

namespace krt::control {

class KrtcustomCtrl;

// No installed font family has the name given to TrueTypeMapFontNumber.
inline constexpr int kNoSuchFontFamily = -61;
// TrueTypeMapFontNumber's font number has no slot in the map.
inline constexpr int kFontNumberOutsideMap = -1;
// An element of ImportFont's array is not a text.
inline constexpr int kImportNotTexts = -113;

// The bodies of a line-style or font member of that name; none (not built yet) for any other.
MemberBodies FontMemberBodies(KrtcustomCtrl& control, const std::string& name);

}  // namespace krt::control
