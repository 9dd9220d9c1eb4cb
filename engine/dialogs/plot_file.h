// HP-GL plot files of a view: the view drawn once through the display engine in plot output
// mode, at a plot width in millimetres, 40 plotter units a millimetre.
#pragma once

#include <string>

#include "engine/dialogs/size_edits.h"
#include "platform/dialogs/dialogs.h"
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

// "PlotDlgBox" ("HPGL PLOTTING PARAMETERS"), started with a DialogRequest: 900 the plot file name,
// 200 the unit caption, 901-903 width, height and scale, 298 "Centimeters", 299 "Fence
// Present", 151 the fence note, 160 and 152 the colour options carried through unseen, 10234
// "Create HPGL Plotfile" and 153 "Cancel" (dialog result 1). WM_USER+100 is handled like a
// command.
platform::LRESULT CreatePlotFileDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                       platform::LPARAM lParam);

}  // namespace krt
