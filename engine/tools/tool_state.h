// Process-wide state of the interactive tools.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/geometry/geometry_types.h"
#include "engine/tools/analyze_state.h"
#include "engine/tools/linkage_state.h"
#include "engine/tools/edit_tool_state.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/undo_journal.h"

namespace krt {

struct AttachedFileNode;
struct FileBlock;
struct ViewRecord;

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

// What the fence operation running now applies to each element the fence selects: the
// translation, the angles (degrees) and scales about the origin, whether scale and rotate keep
// the element and write a transformed copy, and the file the changes may go to.
struct FenceWork {
  Point3d Origin{};
  Point3d Displacement{};
  double Angles[3] = {0, 0, 0};
  double Scales[3] = {1, 1, 1};
  int32_t MakeCopy = 0;
  FileBlock* WriteFile = nullptr;
  // Where the write file ended when the pass began: what the operation appends is not visited.
  int32_t WriteEnd = 0;
  // The file whose position index holds the fence of this operation.
  AttachedFileNode* FencedNode = nullptr;
};

// The interactive fence tool that runs: its operation code and fence lock.
struct FenceToolState {
  int32_t Operation = 0;
  int32_t Lock = 0;
};

// Create Complex Chain and Create Complex Shape: the complex element joined so far, where each
// of its components lies (each is deleted in its own file), the first one's end points and
// symbology, and the end the next component must touch.
struct ComplexComponent {
  FileBlock* File = nullptr;
  int32_t Position = 0;
  AttachedFileNode* Node = nullptr;
};
struct ComplexToolState {
  ElementChain Complex;
  int32_t Type = 0;
  std::vector<ComplexComponent> Components;
  Point3d FirstStart, FirstEnd;
  double FreeX = 0, FreeY = 0;
  std::array<int32_t, 4> Symbology{};  // level, colour, weight, style
};

// The manipulation tool that runs: which one, whether it works on the selection set, and the
// element it picked up (where it lies, and the instance it was picked up in).
struct ManipulationState {
  int32_t Tool = 0;
  bool SelectionForm = false;
  bool PickedUp = false;
  FileBlock* File = nullptr;
  int32_t Position = 0;
  AttachedFileNode* Node = nullptr;
  int32_t SourceInstance = 0;
};

// Modify Element: the element it changes (where it lies, its type, its attributes and linkages),
// the vertex being dragged with its neighbourhood in view coordinates, or the arc's or the
// ellipse's mode with the arc's first and last stroked points.
struct ModifyToolState {
  bool Held = false;
  FileBlock* File = nullptr;
  int32_t Position = 0;
  AttachedFileNode* Node = nullptr;
  int32_t Type = 0;
  ElementAttributes Attributes;
  std::vector<uint16_t> Linkages;
  int32_t Vertex = 0;
  int32_t Stroked = 0;  // stroked points, a shape's closing point included
  bool Closed = false;
  bool Orthogonal = false;
  std::array<Point3d, 5> Neighbours{};
  int32_t Mode = 0;
  Point3d ArcFirst{}, ArcLast{};
};

// The raster rectangle tools: which one runs (0 attach, 1 scale), the image's height / width,
// the copy of the instance's stretch flag, the raster being scaled (its instance and number from
// 0) and the write flag the attach hands on.
struct RasterToolState {
  int32_t Mode = 0;
  double AspectRatio = 1.0;
  int32_t Stretch = 0;
  int32_t TargetInstance = 0;
  int32_t TargetRaster = 0;
  int32_t WriteFlag = 0;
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
  // Set while one command fits the view of every instance with a file open.
  int32_t FitAllInstances = 0;
  bool CellUseShared = false;
  int32_t PlaceRepeatMode = 1;
  // The method the last arc tool placed by (0 by edge, 1 by centre); the non-interactive arc
  // placement builds with it.
  int32_t ArcPlacementMethod = 0;
  UndoJournal Undo;
  FenceWork Fence;
  FenceToolState FenceTool;
  ComplexToolState ComplexTool;
  // The lines the text tools place, from the text dialog or a caller's text; 1 after a text
  // dialog closed, counting the motions that build without drawing.
  std::vector<std::string> ToolTextLines;
  int32_t TextDialogRedrawCounter = 0;
  // Open outside-content scopes: while any is open the work counts as untrusted.
  int32_t OutsideContentDepth = 0;
  // The instance whose view a scroll pan is shifting (0 when none), and the cursor the wait
  // cursor replaced.
  int32_t LivePanInstance = 0;
  platform::Cursor CursorBeforeWait;
  // The own status strip: the view window it was last painted in, and the message it shows.
  platform::Window StatusWindow;
  std::string LastStatusMessage;
  // Whether the menu-bar window class is ours to unregister.
  bool MenuBarClassRegistered = false;
  AnalyzeState Analyze;
  ManipulationState Manipulation;
  LinkageToolState Linkage;
  ModifyToolState Modify;
  EditToolState Edit;
  RasterToolState RasterTool;
};

}  // namespace krt
