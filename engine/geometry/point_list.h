// The growable point list every stroker appends into, and the engine's shared lists.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

// Owns its buffer. A full list doubles before it takes the next point and never shrinks while
// appending; callers reuse a list by clearing it. When the buffer cannot grow, the list keeps
// its points and buffer and the new point is dropped (the append answers false).
class PointList {
 public:
  PointList() = default;
  // A zeroed buffer of that many points; capacity 0 when it cannot be had.
  explicit PointList(int32_t initial_capacity);
  ~PointList();
  PointList(PointList&& other) noexcept;
  PointList& operator=(PointList&& other) noexcept;
  PointList(const PointList&) = delete;
  PointList& operator=(const PointList&) = delete;

  int32_t capacity() const { return capacity_; }
  int32_t count() const { return count_; }
  const Point3d* data() const { return buffer_; }
  Point3d* data() { return buffer_; }
  const Point3d& operator[](int32_t i) const { return buffer_[i]; }
  Point3d& operator[](int32_t i) { return buffer_[i]; }
  void Clear() { count_ = 0; }
  // Takes the points already in the buffer up to n as the list (0 <= n <= capacity); false and
  // unchanged otherwise.
  bool SetCount(int32_t n) {
    if (n < 0 || n > capacity_) return false;
    count_ = n;
    return true;
  }

  bool AppendXY(double x, double y);
  PointList& AppendXYZ(double x, double y, double z);
  bool AppendPoint(const Point3d& point);
  bool AppendIntXY(int32_t x, int32_t y);
  bool AppendIntXYZ(int32_t x, int32_t y, int32_t z);

  // Reallocates the buffer to hold exactly that many points. Refuses a capacity below the
  // points in use or below 1, and keeps the old buffer when the memory cannot be had.
  bool Grow(int32_t new_capacity);

 private:
  friend void CreateSharedPointLists();

  int32_t capacity_ = 0;
  int32_t count_ = 0;
  Point3d* buffer_ = nullptr;
};

inline constexpr int kSharedPointListCount = 8;
inline constexpr int32_t kSharedPointListPoints = 300;
// The first shared list is recorded as smaller than its buffer, so it doubles one step early.
inline constexpr int32_t kFirstSharedListCapacity = 200;

// The shared lists behind the automation coordinate buffers, which every control of the process
// reads and writes; lists 0 and 1 are the current element's stroking lists.
inline constexpr int kCoordinateBufferList = 2;
inline constexpr int kTempCoordinateBufferList = 3;

// Creates every shared list that does not exist yet; lists already there keep their points.
void CreateSharedPointLists();
// Frees the shared lists; the pointers read null afterwards.
void FreeSharedPointLists();
// The shared list of that index (0 is the first), null when out of range or not created.
PointList* SharedPointList(int index);

// For tests: the n-th buffer growth from now fails as an exhausted heap would (n >= 1);
// 0 disarms.
void FailNthPointListGrowth(int n);

}  // namespace krt
