/*
 * Keeps points in a C heap array that doubles when full, and holds a fixed set of such lists in
 * the engine state. The append forms all end in AppendPoint, which calls Grow before it writes
 * past the capacity. A failed allocation is reported through FatalErrorHook, and if that returns,
 * the list stays valid with what it had.
 */
#include "engine/geometry/point_list.h"

#include <cstdlib>
#include <limits>
#include <utility>

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/geometry/geometry_codes.h"

namespace krt {
namespace {

// Armed with 2, the first growth counts down to 1 and proceeds, the second reaches 0 and fails,
// and later ones proceed again. The constructor's allocation is not counted.
bool InjectedGrowthFailure() {
  int& countdown = Engine().geometry.growth_failure_countdown;
  if (countdown <= 0) return false;
  return --countdown == 0;
}

// Must stay on the C heap, because Grow hands the block to realloc and the destructor to free.
Point3d* AllocateZeroedPoints(int32_t points) {
  return static_cast<Point3d*>(std::calloc(static_cast<size_t>(points), sizeof(Point3d)));
}

}  // namespace

PointList::PointList(int32_t initial_capacity) {
  if (initial_capacity <= 0) return;
  buffer_ = AllocateZeroedPoints(initial_capacity);
  if (buffer_) {
    capacity_ = initial_capacity;
  } else {
    FatalErrorHook("out of memory", kFatalOutOfMemory);
  }
}

PointList::~PointList() { std::free(buffer_); }

// The source is left empty with a null buffer, so its destructor frees nothing and it can be
// appended to again.
PointList::PointList(PointList&& other) noexcept
    : capacity_(std::exchange(other.capacity_, 0)),
      count_(std::exchange(other.count_, 0)),
      buffer_(std::exchange(other.buffer_, nullptr)) {}

PointList& PointList::operator=(PointList&& other) noexcept {
  // Without this test a self-move would free the buffer the list is about to keep.
  if (this != &other) {
    std::free(buffer_);
    capacity_ = std::exchange(other.capacity_, 0);
    count_ = std::exchange(other.count_, 0);
    buffer_ = std::exchange(other.buffer_, nullptr);
  }
  return *this;
}

bool PointList::Grow(int32_t new_capacity) {
  // Checked before the injected failure, so a refused capacity does not use up the countdown.
  if (new_capacity < 1 || new_capacity < count_) return false;
  // The old buffer stays ours until the new one exists, so a failed growth loses nothing.
  void* grown = InjectedGrowthFailure()
                    ? nullptr
                    : std::realloc(buffer_, static_cast<size_t>(new_capacity) * sizeof(Point3d));
  if (!grown) {
    FatalErrorHook("out of memory", kFatalOutOfMemory);
    return false;
  }
  // realloc may have moved the block, so pointers from data() are stale after a growth. The added
  // tail is not zeroed, unlike the constructor's buffer.
  buffer_ = static_cast<Point3d*>(grown);
  capacity_ = new_capacity;
  return true;
}

bool PointList::AppendPoint(const Point3d& point) {
  if (count_ >= capacity_) {
    // A list made empty-handed starts at one point; doubling past the 32-bit count is refused
    // as the heap would refuse it.
    int32_t doubled = capacity_ <= 0 ? 1
                      : capacity_ > std::numeric_limits<int32_t>::max() / 2 ? 0
                                                                            : capacity_ * 2;
    // The largest capacity that still doubles is 1073741823, which gives 2147483646.
    if (doubled == 0) {
      FatalErrorHook("out of memory", kFatalOutOfMemory);
      return false;
    }
    if (!Grow(doubled)) return false;
  }
  buffer_[count_++] = point;
  return true;
}

bool PointList::AppendXY(double x, double y) { return AppendPoint({x, y, 0.0}); }

PointList& PointList::AppendXYZ(double x, double y, double z) {
  // The result is the list itself, for chaining, so a dropped point shows only as an unchanged
  // count.
  AppendPoint({x, y, z});
  return *this;
}

bool PointList::AppendIntXY(int32_t x, int32_t y) {
  return AppendPoint({static_cast<double>(x), static_cast<double>(y), 0.0});
}

bool PointList::AppendIntXYZ(int32_t x, int32_t y, int32_t z) {
  return AppendPoint({static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)});
}

void CreateSharedPointLists() {
  auto& lists = Engine().geometry.shared_lists;
  for (int i = 0; i < kSharedPointListCount; ++i) {
    if (lists[i]) continue;
    auto list = std::make_unique<PointList>(kSharedPointListPoints);
    // Left missing, a list is created again on the next start-up call.
    if (list->capacity() == 0) continue;
    // The buffer really holds 300 points; recorded as 200, it grows to 400 at the 201st point.
    // Recording less than was allocated is harmless, since realloc knows the true block.
    if (i == 0) list->capacity_ = kFirstSharedListCapacity;
    lists[i] = std::move(list);
  }
}

void FreeSharedPointLists() {
  for (auto& list : Engine().geometry.shared_lists) list.reset();
}

PointList* SharedPointList(int index) {
  if (index < 0 || index >= kSharedPointListCount) return nullptr;
  return Engine().geometry.shared_lists[index].get();
}

void FailNthPointListGrowth(int n) { Engine().geometry.growth_failure_countdown = n > 0 ? n : 0; }

}  // namespace krt
