// The fence of an instance: placing it from points, the test of an element against it, and the
// fence operations that delete, copy, move, scale, rotate or change the elements it selects.
#pragma once

#include <cstdint>

namespace krt {

struct Point3d;
class PointList;

// The fence modes: the automation fence lock plus 1.
inline constexpr int kFenceInside = 1;
inline constexpr int kFenceOverlap = 2;
inline constexpr int kFenceOutside = 3;
inline constexpr int kFenceClip = 4;
inline constexpr int kFencePassAll = 5;

// The fence operation codes: the automation fence operation plus 10240.
inline constexpr int kFenceOperationBase = 10240;
inline constexpr int kFenceDelete = 10241;
inline constexpr int kFenceMove = 10242;
inline constexpr int kFenceScale = 10243;
inline constexpr int kFenceCopy = 10244;
inline constexpr int kFenceRotate = 10245;
inline constexpr int kFenceChangeSymbology = 10246;
inline constexpr int kFenceChangeLevel = 10247;
inline constexpr int kFenceChangeColor = 10248;
inline constexpr int kFenceChangeWeight = 10249;
inline constexpr int kFenceChangeStyle = 10250;

// A shape fence holds at most this many points.
inline constexpr int kMaxFencePoints = 102;
// PlaceFenceByPoints refuses more points than that, before anything changes.
inline constexpr int kFenceTooManyPoints = -110;
// The copy operation visits the master, the redline file and the references.
inline constexpr int kCopyLocateFlags = 7;

// 0 when the stroked element is selected by the fence polygon in that mode (1-5), 2 when not.
// Clip selects as overlap does: no element is cut.
int TestPolylineAgainstFence(const Point3d* points, int count, const PointList& fence, int mode);

// 0 with the range of the instance's fence (low x, y, z, high x, y, z; all 0 without one).
int GetFenceBox(int instance, double out[6]);

// Whether the instance shows a fence (its fence-active switch).
int IsFenceActive(int instance);

// Hides the old fence, builds a closed shape fence from the points (closing it when the first
// and last differ), draws it with the fence's display parameters and marks it active. 0, the
// builder's code, or kFenceTooManyPoints.
int PlaceFenceByPoints(int instance, const Point3d* points, int count);

// Runs the operation (10241-10250) in the mode over what the fence selects: the current element
// is cleared and the file settings take the code and mode. Move, copy, scale and rotate take
// their points from the interactive fence tools.
int PerformFenceOperation(int instance, int operation, int mode);
int DeleteFenceContents(int instance, int mode);
// The fence operations with their points given: base to destination for copy and move, about
// the base with the active scales or angle for scale and rotate (make_copy keeps the original).
int CopyFenceContents(int instance, int mode, const Point3d& base, const Point3d& destination);
int MoveFenceContents(int instance, int mode, const Point3d& base, const Point3d& destination);
int ScaleFenceContents(int instance, int mode, const Point3d& base, int make_copy);
int RotateFenceContents(int instance, int mode, const Point3d& base, int make_copy);

}  // namespace krt
