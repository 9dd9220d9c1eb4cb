// The selection set of an instance: copies of the elements the user or the host selected, each
// remembering where its element lies, with selection handles shown on the selected ones. The
// manipulation tools work on these copies after preparing their operation bits.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/elements/element_chain.h"

namespace krt {

struct InstanceRecord;

inline constexpr int kSelectionInitialCapacity = 16;
// RemoveCurrentElement: the located element is not in the set.
inline constexpr int kNotInSelection = -1;
// ReloadNode: the index is out of range or its entry is not selected.
inline constexpr int kSelectionEntryNotSelected = -3;

class SelectionSet {
 public:
  explicit SelectionSet(int instance);
  ~SelectionSet();
  SelectionSet(const SelectionSet&) = delete;
  SelectionSet& operator=(const SelectionSet&) = delete;

  // Adds the file's located element, or toggles its entry when it is in the set already; 0 or
  // the failure of reading the element, which leaves the count as it was.
  int AddCurrentElement();
  // The entry that holds the located element, selected or not; -1 when none.
  int Find();
  int RemoveCurrentElement();
  int FreeAll();
  int RemoveAll();
  ElementChain* GetNode(int index);
  int SetNodePosition(int index, FileBlock* file, int32_t position);
  int GetCount() const { return count_; }
  int GetCapacity() const { return capacity_; }
  int ShowHandles(int draw);
  int EraseAll();
  int ReloadNodes();
  int RereadNodes();
  int ReloadNode(int index);
  int PrepareRotate();
  int PrepareScale();
  int PrepareMove();
  int PrepareCopy();
  int PrepareScaleRotateMove();

 private:
  bool IsDwg() const;
  // Runs the work on a current element bound to each selected entry in turn.
  template <typename Work>
  void ForEachSelected(Work work);
  int Reread(ElementChain* entry);
  int PrepareBits(uint16_t clear, uint16_t set);

  int instance_;
  int count_ = 0;
  int capacity_ = kSelectionInitialCapacity;
  InstanceRecord* record_ = nullptr;
  // Allocated at the first addition; entries from count on are empty.
  std::vector<std::unique_ptr<ElementChain>> entries_;
};

}  // namespace krt
