// The extents of an instance's design and the fitting of its current view to them.
#pragma once

namespace krt {

inline constexpr double kEmptyDesignLow = 2147483647.0;
inline constexpr double kEmptyDesignHigh = -2147483648.0;
inline constexpr double kEmptyRotatedLow = 21474836470000.0;
inline constexpr double kEmptyRotatedHigh = -21474836470001.0;

// Empties DesignRange and RotatedRange so that the next load pass gathers them afresh.
void ResetDesignRange(int instance);

// Low x, y, z, high x, y, z of the master: a drawing's extents, a raster's pixel size, or the
// range of a design's displayable elements. 0; kNoInstance; kNoFileOpen when the master cannot
// be opened; or the code of the pass that could not measure it.
int GetDesignExtents(int instance, double extents[6]);
// The extents of every displayed file; 0, kNoInstance, or the display's code.
int GetAllFileExtents(int instance, double extents[6]);

// Fits the current view to DesignRange (or to the range its display list recorded, selector 1
// or the other of its two).
void FitViewToDesign(int instance, int selector);
// Measures the master and, unless compute_only, fits the current view to it. 0 when fitted or
// measured; kNoInstance, kNoFileOpen, or the code of the pass that could not measure it.
int FitAll(int instance, int compute_only);
// 0 and the master's path; kNoInstance.
int GetMasterFileName(int instance, char* name, int size);

}  // namespace krt
