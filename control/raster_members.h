// The raster-attachment members: attaching and detaching rasters, listing, switching, placing,
// recolouring and renaming them, and writing the current view as a monochrome raster file.
#pragma once

#include <string>

#include "control/member_catalog.h"

namespace krt::control {

class KrtcustomCtrl;

// The bodies of a raster member of that name; none for any other name.
MemberBodies RasterMemberBodies(KrtcustomCtrl& control, const std::string& name);

}  // namespace krt::control
