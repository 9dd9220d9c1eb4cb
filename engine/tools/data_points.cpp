/*
 * Keeps the process-wide list of points a running tool collects, with a flags word beside each,
 * and copies them out whole or in part. Count says how many points are valid; the storage behind
 * it may hold more, since clearing or shortening the list changes only Count. New points go
 * through one append step that reuses those slots first. Some calls also store the point as an
 * instance's cursor point. The identify pixel and a plane vector rotation are kept here too.
 */
#include "engine/tools/data_points.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/tools/tool_engine.h"

namespace krt {
namespace {

DataPointBuffer& Buffer() { return Engine().tools.DataPoints; }

// Appends one point; the flags words grow with the points, never below their minimum.
void Append(const Point3d& p) {
  DataPointBuffer& b = Buffer();
  // After three points and a clear, the next point overwrites slot 0 and the storage stays at
  // three. The slot's flags word is not touched.
  if (static_cast<size_t>(b.Count) < b.Points.size()) {
    b.Points[static_cast<size_t>(b.Count)] = p;
  } else {
    b.Points.push_back(p);
  }
  const size_t words = std::max<size_t>(b.Points.size(), kDataPointFlagWords);
  // Flags must never be shorter than Points, because GetDataPointsWithFlags and
  // KeepSecondDataPoint index both with the same number.
  if (b.Flags.size() < words) b.Flags.resize(words, 0);
  ++b.Count;
}

void StoreCursorPoint(InstanceRecord* r, const Point3d& p) {
  if (r) r->CursorPoint = {p.x, p.y, p.z};
}

}  // namespace

void ClearDataPoints() { Buffer().Count = 0; }

void SetSingleDataPoint(int32_t x, int32_t y) {
  Append(Point3d{static_cast<double>(x), static_cast<double>(y), 0});
  // On a buffer that still held two points, the new one would land in slot 2 and the old point 0
  // would be the one left visible.
  Buffer().Count = 1;
}

void AddDataPoint(int instance, const Point3d& point) {
  StoreCursorPoint(GetInstanceRecord(instance), point);
  Append(point);
}

void AppendDataPoint2d(int32_t x, int32_t y) {
  Append(Point3d{static_cast<double>(x), static_cast<double>(y), 0});
}

void AppendTentativePoint(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return;
  Append(r->Settings->TentativePoint);
  CollectFileViews(instance);
}

int SetDataPoint(int index, double x, double y, double z) {
  DataPointBuffer& b = Buffer();
  if (index < 0 || index >= b.Count) return kDataPointOutOfRange;
  b.Points[static_cast<size_t>(index)] = {x, y, z};
  return 0;
}

int SetDataPointAndLast(int instance, const Point3d& point, int index) {
  // The cursor point is stored even when the index is then refused.
  StoreCursorPoint(GetInstanceRecord(instance), point);
  return SetDataPoint(index, point.x, point.y, point.z);
}

void SetDataPointCount(int count) {
  DataPointBuffer& b = Buffer();
  // Raising the count again brings back old points: with five stored, going to 2 and then to 4
  // shows points 2 and 3 as they were.
  b.Count = std::clamp(count, 0, static_cast<int>(b.Points.size()));
}

void DropLastDataPoint() {
  if (Buffer().Count > 0) --Buffer().Count;
}

void KeepSecondDataPoint() {
  DataPointBuffer& b = Buffer();
  if (b.Count >= 2) {
    b.Points[0] = b.Points[1];
    b.Flags[0] = b.Flags[1];
  }
  // An empty buffer stays empty.
  b.Count = std::min(b.Count, 1);
}

int GetDataPointCount() { return Buffer().Count; }

int GetDataPoint(Point3d* out, int index) {
  const DataPointBuffer& b = Buffer();
  if (!out || index < 0 || index >= b.Count) return kDataPointOutOfRange;
  *out = b.Points[static_cast<size_t>(index)];
  return 0;
}

namespace {
// With five points held, n of 3 copies three, while n of 0 or 7 copies all five, so a caller
// passing 0 needs room for the full count.
int CopiedCount(int n) {
  const int count = Buffer().Count;
  return n > 0 && count >= n ? n : count;
}
}  // namespace

void GetDataPoints(Point3d* out, int* count, int n) {
  const DataPointBuffer& b = Buffer();
  if (count) *count = b.Count;
  if (out) std::copy_n(b.Points.begin(), CopiedCount(n), out);
}

void GetDataPointsWithFlags(FlaggedDataPoint* out, int* count, int n) {
  const DataPointBuffer& b = Buffer();
  if (count) *count = b.Count;
  if (!out) return;
  const int copied = CopiedCount(n);
  for (int i = 0; i < copied; ++i)
    out[i] = {b.Points[static_cast<size_t>(i)], b.Flags[static_cast<size_t>(i)]};
}

void GetDataPoints2d(double* out_xy, int* count) {
  const DataPointBuffer& b = Buffer();
  if (count) *count = b.Count;
  if (!out_xy) return;
  for (int i = 0; i < b.Count; ++i) {
    out_xy[2 * i] = b.Points[static_cast<size_t>(i)].x;
    out_xy[2 * i + 1] = b.Points[static_cast<size_t>(i)].y;
  }
}

int GetDataPoints(int, Point3d* out, int n) {
  int count = 0;
  // A negative n is treated as 0 and copies everything.
  GetDataPoints(out, &count, n > 0 ? std::min(n, GetDataPointCount()) : 0);
  return count;
}

void SetDataPointFlag(int index, uint32_t word) {
  DataPointBuffer& b = Buffer();
  // The index is not held to the point count, so a word may be set before its point is appended.
  if (index < 0) return;
  const size_t needed = std::max<size_t>(static_cast<size_t>(index) + 1, kDataPointFlagWords);
  if (b.Flags.size() < needed) b.Flags.resize(needed, 0);
  b.Flags[static_cast<size_t>(index)] = word;
}

void SetIdentifyPixel(double x, double y) { Engine().tools.IdentifyPixel = {x, y}; }
void GetIdentifyPixel(double* x, double* y) {
  if (x) *x = Engine().tools.IdentifyPixel[0];
  if (y) *y = Engine().tools.IdentifyPixel[1];
}

void RotateVector2d(double angle, double vx, double vy, double* out_x, double* out_y) {
  // Degrees to radians; turning (1, 0) by 90 gives (0, 1) within rounding, which is
  // counterclockwise.
  const double a = angle / 57.29577951308232;
  const double c = std::cos(a), s = std::sin(a);
  if (out_x) *out_x = vx * c - vy * s;
  if (out_y) *out_y = vx * s + vy * c;
}

}  // namespace krt
