// Process-wide state of the interactive tools.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/elements/element_chain.h"
#include "engine/geometry/geometry_types.h"
#include "engine/tools/tool_engine.h"

namespace krt {

struct AttachedFileNode;
struct ViewRecord;

// One entry of the undo journal, with its own copies of the chains it was given.
struct UndoEntry {
  int32_t Instance = 0;
  AttachedFileNode* Node = nullptr;
  std::array<int32_t, 3> Positions{-1, -1, -1};
  std::array<std::unique_ptr<ElementChain>, 3> Chains;  // null where none was given
  int32_t Kind = 0;
  int32_t Group = 0;  // 0 outside a group
};

// The points of the running tool, shared by every instance as one tool runs at a time. The
// tool's points are the first Count entries; the flags word of a point grows with the points.
struct DataPointBuffer {
  std::vector<Point3d> Points;
  std::vector<uint32_t> Flags;
  int32_t Count = 0;
};

// DataPointFlags keeps at least this many words, whatever the buffer holds.
inline constexpr int kDataPointFlagWords = 103;
inline constexpr int kFileViewListSize = 40;

struct ListedView {
  int32_t instance = 0;
  int32_t slot = 0;
  ViewRecord* view = nullptr;
};

struct ToolState {
  DataPointBuffer DataPoints;
  // The working chains of the tools: the element being built or moved, construction lines,
  // copies.
  ElementChain ToolElementA, ToolElementB, ToolElementC, ToolElementD;
  ToolEvent LastSnapEvent;     // the last snap, tentative locate or identify
  ToolEvent IdentifyEvent;     // the event that started the current identification
  ToolEvent MenuCommandEvent;  // what the menu dispatcher fills
  std::array<double, 2> IdentifyPixel{};
  int32_t LastEditCommand = 0;
  int32_t ToolInProgress = kToolIdle;
  // The views that show the file being changed, as the draw-in-all-views loops walk them: at
  // most kFileViewListSize, each with its instance and slot, so that a view closed meanwhile is
  // recognised and skipped.
  std::vector<ListedView> FileViews;
  // Switches the control sets from its properties: the factor of the fit commands, shared-cell
  // placement (on) or plain cells, and repeating a placement after each element.
  double FitZoomFactor = 2.0;
  bool CellUseShared = false;
  int32_t PlaceRepeatMode = 1;
  std::vector<UndoEntry> UndoJournal;
  // The group BeginUndoGroup opened, 0 when none is open; groups are numbered from 1.
  int32_t OpenUndoGroup = 0;
  int32_t LastUndoGroup = 0;
  // The instance whose view a scroll pan is shifting (0 when none), and the cursor the wait
  // cursor replaced.
  int32_t LivePanInstance = 0;
  platform::Cursor CursorBeforeWait;
};

}  // namespace krt
