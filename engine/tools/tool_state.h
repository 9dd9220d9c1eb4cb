// Process-wide state of the interactive tools.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/elements/element_chain.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct AttachedFileNode;

// One entry of the undo journal, with its own copies of the chains it was given.
struct UndoEntry {
  int32_t Instance = 0;
  AttachedFileNode* Node = nullptr;
  std::array<int32_t, 3> Positions{-1, -1, -1};
  std::array<std::unique_ptr<ElementChain>, 3> Chains;  // null where none was given
  int32_t Kind = 0;
  int32_t Group = 0;  // 0 outside a group
};

inline constexpr int kToolInstanceSlots = 251;

struct ToolState {
  // The data points of the running tool, shared by every instance as one tool runs at a time.
  std::vector<Point3d> DataPoints;
  // The last data point each instance entered.
  std::array<Point3d, kToolInstanceSlots> LastDataPoint{};
  // Switches the control sets from its properties: the factor of the fit commands, shared-cell
  // placement (on) or plain cells, and repeating a placement after each element.
  double FitZoomFactor = 2.0;
  bool CellUseShared = false;
  bool PlaceRepeatMode = true;
  std::vector<UndoEntry> UndoJournal;
  // The group BeginUndoGroup opened, 0 when none is open; groups are numbered from 1.
  int32_t OpenUndoGroup = 0;
  int32_t LastUndoGroup = 0;
};

}  // namespace krt
