// Result codes of the geometry routines. None of them stops a file: a stroker or tool that gets
// one skips the element or refuses the operation it was asked for.
#pragma once

namespace krt {

// Coinciding points, parallel lines, collinear points: squared lengths or determinants below 1e-9.
inline constexpr int kDegenerateGeometry = -64;

inline constexpr int kTooFewPoints = -22;

// Point-in-polygon answers.
inline constexpr int kInsidePolygon = 1;
inline constexpr int kOutsidePolygon = -1;
inline constexpr int kOnPolygonBoundary = 0;

// The plane segment routines answer 1, or 0 when the segment has no length.
inline constexpr int kSegmentRegular = 1;
inline constexpr int kSegmentDegenerate = 0;

// The plot writer: the plot file could not be created (nothing changes), or could not be written
// whole (the target is left as it was); an output mode the writer does not start.
inline constexpr int kPlotFileNotCreated = -1401;
inline constexpr int kPlotFileNotWritten = -1402;
inline constexpr int kPlotModeRefused = -1403;

// Codes handed to the fatal-error hook.
inline constexpr int kFatalOutOfMemory = 4;

}  // namespace krt
