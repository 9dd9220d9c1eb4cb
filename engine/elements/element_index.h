// The position index of one attached design file: its displayable elements in file order, each
// with its range box in the frame of the view, so that redraw, locate and fence selection can
// skip what cannot matter without stroking it.
#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

#include "engine/geometry/geometry_types.h"
#include "engine/geometry/point_list.h"

namespace krt {

struct InstanceRecord;
struct AttachedFileNode;
struct FileBlock;

// The box in whole units of the view frame, widened outward to them (and held within 32 bits),
// so that a test against it never drops an element the exact box would keep.
struct IndexEntry {
  int32_t Position = 0;
  int32_t LowX = 0, LowY = 0, HighX = 0, HighY = 0;  // view frame
};

inline constexpr int32_t kInitialIndexCapacity = 1000;
inline constexpr int32_t kIndexStrokePoints = 300;

class ElementIndex {
 public:
  ElementIndex(InstanceRecord* instance, AttachedFileNode* node, FileBlock* record);
  ~ElementIndex();
  ElementIndex(const ElementIndex&) = delete;
  ElementIndex& operator=(const ElementIndex&) = delete;

  int EnsureBuilt();
  // Continues at the scan position: kIndexScanEnd, kIndexCorruptElement, kIndexCannotGrow, or
  // kIndexNoWords for a file whose words are not in memory (it then has no index).
  int Build();
  void Reset();
  int Rebuild();
  void ComputeEntryRange(int entry);
  void UpdateEntry(int position);
  int RefreshEntry(int position, int entry);
  int SetLocatePoint(const Point3d& point, double tolerance);
  int TestPointNearEntry(int position);
  int SetFence(const Point3d* points, int count, int mode);
  int TestElementInFence(int position, const uint16_t* element);
  int ComputeWindowBox();
  int TestEntryInWindow(int position);
  int IsOutsideReferenceClip(const double box[6]) const;

  bool IsBuilt() const { return built_; }
  // False for a file without its words in memory: its tests then skip nothing.
  bool CanCull() const { return has_words_; }
  int EntryCount() const { return last_entry_ + 1; }
  const IndexEntry& Entry(int i) const { return entries_[static_cast<std::size_t>(i)]; }
  int32_t Capacity() const { return capacity_; }
  int32_t ScanPosition() const { return scan_position_; }
  const double* OverallBox() const { return overall_box_; }
  const double* WindowBox() const { return window_box_; }

  // For tests: the next growth of the entry array fails as an exhausted heap would.
  void FailNextGrowth() { fail_next_growth_ = true; }

 private:
  // The file's words in memory and their count; null when there are none.
  const uint16_t* FileWords(int64_t* count);
  // The element's box in the view frame; false when the reference clip drops it.
  bool BoxOfElement(const uint16_t* element, IndexEntry* entry);
  void ToViewFrame(const Point3d& p, double* x, double* y) const;
  // The entry of the position, searched forward from the cursor; -1 when it has none.
  int FindEntry(int position);
  // Room for `entries` in all; false when it cannot be had.
  bool Reserve(int64_t entries);
  bool Grow();
  // The entries the words from `pos` on will give at most.
  int64_t CountEntries(const uint16_t* words, int64_t file_words, int64_t pos) const;
  bool Indexed(uint16_t header) const;

  FileBlock* file_;
  PointList stroke_list_;
  int instance_index_ = 0;
  InstanceRecord* instance_;
  AttachedFileNode* node_;
  int32_t last_entry_ = -1;
  int32_t capacity_ = 0;
  bool fence_set_ = false;
  bool built_ = false;
  bool has_words_ = true;
  std::vector<IndexEntry> entries_;
  double locate_x_ = 0, locate_y_ = 0;
  int32_t cursor_ = 0;
  double tolerance_ = 0;
  int32_t scan_position_ = 0;
  std::vector<Point3d> fence_points_;
  int32_t fence_mode_ = 0;
  double fence_box_[6] = {};
  PointList fence_list_;
  double window_box_[6] = {};
  double overall_box_[6] = {};
  RotationMatrix view_;
  const uint16_t* scan_element_ = nullptr;
  bool fail_next_growth_ = false;
};

}  // namespace krt
