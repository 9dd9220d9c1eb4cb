// The fence of an instance: the placement tools and placing it from points, the test of an
// element's vertices against it, and the fence operations that delete, copy, move, scale, rotate
// or change the elements it selects.
#pragma once

#include <cstdint>

namespace krt {

struct Point3d;
struct ToolEvent;
class PointList;

// The fence modes: the automation fence lock plus 1, then the engine's own tests.
inline constexpr int kFenceInside = 1;
inline constexpr int kFenceOverlap = 2;
inline constexpr int kFenceOutside = 3;
inline constexpr int kFenceClip = 4;
inline constexpr int kFencePassAll = 5;
// Only elements that cross the outline.
inline constexpr int kFenceCrossing = 6;
// Elements that cross the outline or have a vertex outside.
inline constexpr int kFenceCrossingOrOutside = 7;
// Elements that do not strictly cross the outline (touching it at an end is no crossing).
inline constexpr int kFenceNoStrictCrossing = 8;
inline constexpr int kFenceNoStrictCrossingAlike = 9;

// CountFenceCrossings: every intersection, or only those away from both segments' ends.
inline constexpr int kCrossingsLoose = 2;
inline constexpr int kCrossingsStrict = 3;
// How near an end, in segment parameter, a strict count ignores an intersection.
inline constexpr double kStrictCrossingMargin = 0.00001;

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
// Collecting the contents for a new cell: the cell library's side is not built yet.
inline constexpr int kFenceCollectForCell = 10260;

// What the placement tools report when a fence is complete, and their texts.
inline constexpr int kBlockFenceDone = 11105;
inline constexpr int kIrregularFenceDone = 11104;
inline constexpr int kCircleFenceDone = 11103;
inline constexpr int kStrPlaceFence = 11105;
inline constexpr int kStrPlaceIrregularFence = 11104;
inline constexpr int kStrCircleFence = 11103;
inline constexpr int kStrGiveOtherFenceCorner = 18;
inline constexpr int kStrGiveNextPointOrReset = 17;
inline constexpr int kStrDefineCenter = 16;
inline constexpr int kStrMoveFenceContents = 11109;
inline constexpr int kStrCopyFenceContents = 11112;
inline constexpr int kStrDefineDistance = 44;
inline constexpr int kStrRotateFence = 11107;
inline constexpr int kStrScaleFence = 11108;

// StartFencePlacement's kinds.
inline constexpr int kBlockFenceKind = 1;
inline constexpr int kIrregularFenceKind = 2;
inline constexpr int kCircleFenceKind = 3;

// A shape fence holds at most this many points.
inline constexpr int kMaxFencePoints = 102;
// PlaceFenceFromPoints refuses more points than that, before anything changes.
inline constexpr int kFenceTooManyPoints = -110;
// The copy operation visits the master, the redline file and the references.
inline constexpr int kCopyLocateFlags = 7;

// The intersections of the segment with the fence outline (a closed polygon; its closing edge is
// taken when the last point does not repeat the first): every one (kCrossingsLoose), or only
// those further than kStrictCrossingMargin in parameter from either segment's ends.
int CountFenceCrossings(double x0, double y0, double x1, double y1, const PointList& fence, int mode);

// 0 when the stroked element (x and y of the vertices) is selected by the fence outline in that
// mode (1-9), 2 when not.
int TestPolylineAgainstFence(const Point3d* points, int count, const PointList& fence, int mode);

// 0 with the range of the instance's fence (low x, y, z, high x, y, z; all 0 without one).
int GetFenceBox(int instance, double out[6]);

// Whether the instance shows a fence (its fence-active switch).
int IsFenceActive(int instance);

// The placement tools; each ends after one fence.
int StartBlockFence(ToolEvent& event);
int StartIrregularFence(ToolEvent& event);
int StartCircleFence(ToolEvent& event);

// Hides the old fence, builds a closed shape fence from the points (closing it when the first
// and last differ), draws it in every view of the file and marks it active, with the box of the
// first two points as its range. 0, the builder's code, or kFenceTooManyPoints.
int PlaceFenceFromPoints(int instance, const Point3d* points, int count);

// Runs the operation (10241-10250) with the lock: delete and the changes at once over what the
// fence selects; move, copy, scale and rotate start their interactive tools.
int PerformFenceOperation(int instance, int operation, int lock);
int DeleteFenceContents(int instance, int lock);
// The operation over the fence contents with the transform given: translation destination -
// origin, the angles (degrees) and scales about the origin. The fence takes the same transform.
int TransformFenceContents(int instance, int lock, const Point3d& origin, const Point3d& destination,
                           const double angles[3], const double scales[3], int operation);
// The fence operations with their points given: origin to destination for copy and move, about
// the origin with the active scales or angle for scale and rotate (make_copy keeps the original).
int CopyFenceContents(int instance, int lock, const Point3d& origin, const Point3d& destination);
int MoveFenceContents(int instance, int lock, const Point3d& origin, const Point3d& destination);
int ScaleFenceContents(int instance, int lock, const Point3d& origin, int make_copy);
int RotateFenceContents(int instance, int lock, const Point3d& origin, int make_copy);

}  // namespace krt
