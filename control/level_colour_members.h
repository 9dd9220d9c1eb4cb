// The members that switch levels and element types, read level names, read and change the
// colour table, and work on the layers of a drawing.
#pragma once

#include <string>

#include "control/member_catalog.h"

namespace krt::control {

class KrtcustomCtrl;

// ColorTableLoadExternal: the file cannot be opened, or is not exactly 768 bytes long.
inline constexpr int kCannotOpenColorTable = -7;
inline constexpr int kColorTableNot768Bytes = -101;
// ColorTable: a component other than 0 red, 1 green, 2 blue.
inline constexpr int kColorComponentOutOfRange = -38;

// The bodies of a level, element-type, colour-table or layer member of that name; none for any
// other name.
MemberBodies LevelColourMemberBodies(KrtcustomCtrl& control, const std::string& name);

}  // namespace krt::control
