// The data-point buffer of the running tool and the precision-input locks every point passes.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

// One point with its flags word, as GetDataPointsWithFlags copies them.
struct FlaggedDataPoint {
  Point3d Point;
  uint32_t Flags = 0;
};

// SetDataPoint results.
inline constexpr int kDataPointOutOfRange = -119;

void ClearDataPoints();
// Appends (x, y, 0) and makes the count 1: the caller emptied the buffer first.
void SetSingleDataPoint(int32_t x, int32_t y);
// Stores the point as the instance's cursor point and appends it.
void AddDataPoint(int instance, const Point3d& point);
void AppendDataPoint2d(int32_t x, int32_t y);
// Appends the file's tentative point and rebuilds the list of the file's views.
void AppendTentativePoint(int instance);
// The first point of a two-point rubber band: the cursor point, or a pending snap, twice.
void StartRubberBand(int instance, int pixel_x, int pixel_y);
// Overwrites point i; refused (kDataPointOutOfRange) at or past the count.
int SetDataPoint(int index, double x, double y, double z);
// Stores the point as the instance's cursor point and overwrites point i (refused as above).
int SetDataPointAndLast(int instance, const Point3d& point, int index);
// Points beyond a smaller count stay as they were; a larger count than the points held is cut.
void SetDataPointCount(int count);
void DropLastDataPoint();
// With two points or more, point 1 becomes point 0; the count becomes 1.
void KeepSecondDataPoint();
int GetDataPointCount();
// Copies point i; 0, or kDataPointOutOfRange (out untouched) outside the count.
int GetDataPoint(Point3d* out, int index);
// count = the buffer's count; copies every point, or the first n when n > 0 and the buffer has
// at least n.
void GetDataPoints(Point3d* out, int* count, int n);
void GetDataPointsWithFlags(FlaggedDataPoint* out, int* count, int n);
// Copies every point's x and y (two doubles a point).
void GetDataPoints2d(double* out_xy, int* count);
void SetDataPointFlag(int index, uint32_t word);
void SetIdentifyPixel(double x, double y);
void GetIdentifyPixel(double* x, double* y);

// Rebuilds the list of every open view of every instance showing the instance's master file
// (names compared without case, at most 40); its count, 0 without an instance or master.
int CollectFileViews(int instance);

// (vx cos a - vy sin a, vx sin a + vy cos a), a in degrees.
void RotateVector2d(double angle, double vx, double vy, double* out_x, double* out_y);

// The point under the pixel through the axis lock, the precision-input fields and a pending
// tentative point (which wins), appended to the buffer.
void ApplyPrecisionInputLocks(int instance, int pixel_x, int pixel_y);
// The same with a pending tentative point neither used nor consumed.
void ApplyDynamicPoint(int instance, int pixel_x, int pixel_y);
// The same with a pending tentative point used but left pending.
void ApplyPointKeepTentative(int instance, int pixel_x, int pixel_y);
// The same with the motion slot emptied for the call.
void ApplyPointWithoutMotion(int instance, int pixel_x, int pixel_y);

// The forms the element and display code call with an instance: the buffer is process-wide.
inline void ClearDataPoints(int) { ClearDataPoints(); }
inline void DropLastDataPoint(int) { DropLastDataPoint(); }
// Copies at most n points (all when n is 0; none when out is null); gives the full count.
int GetDataPoints(int instance, Point3d* out, int n);

}  // namespace krt
