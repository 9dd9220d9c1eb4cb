// HP-GL plot files of a view: the view drawn once through the display engine in plot output
// mode, at a plot width in millimetres, 40 plotter units a millimetre.
#pragma once

#include <string>

#include "platform/window/window.h"

namespace krt {

// The side of the plot's page in millimetres, and plotter units per millimetre.
inline constexpr double kPlotPageMm = 200;
inline constexpr double kPlotUnitsPerMm = 40;

// The plot file a design's plot goes to by default: the design's name with ".000" in place of
// its extension, the name (not its folder) in lower case.
std::string DefaultPlotFileName(const std::string& design);

// Plots the current view of the instance (or its fenced area) at width_mm wide into the named
// file, or into the default one when the name is empty or blank. Without a size the plot dialog
// asks for it; cancelled, nothing is written. Instance 0 plots nothing. The instance and its view
// are as they were afterwards. 0 when the plot was written, else non-zero (the user was told).
int CreatePlotFile(int instance, platform::Window owner, double width_mm, double height_mm,
                   const char* file_name);

}  // namespace krt
