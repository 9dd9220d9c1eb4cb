// Services of the interactive tools that the engine core calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/tools/tool_engine.h"
#include "platform/window/window.h"

namespace krt {

struct ElementChain;
struct Point3d;
struct FileBlock;
struct AttachedFileNode;
struct InstanceRecord;
struct LocatedElementRef;
struct LinkageInformation;

// What an attached file that is the instance's redline file keeps of it.
struct RedlineRecord {
  int32_t Kind = 0;
};

// The view commands the control's Zoom selector starts in the event's instance.
void StartZoomIn(const ToolEvent& event);
void StartZoomOut(const ToolEvent& event);
void StartWindowCenter(const ToolEvent& event);
void StartWindowArea(const ToolEvent& event);
void StartFitView(const ToolEvent& event);
void StartFitAll(const ToolEvent& event);
void StartDynamicPan(const ToolEvent& event);
void StartDynamicZoom(const ToolEvent& event);

// Opens view n + 1 (n 0..7) of the master file in the instance's current view, shown in window;
// 1, or 0 for instance 0.
int ShowViewNumber(int instance, platform::Window window, int n);
// After the window changed size: the view takes the new client rectangle, its back buffer goes
// and a full redraw is asked for.
void HandleWindowResize(int instance, platform::Window window);
// Keeps the pixel offset as the instance's pending pan and, unless the view keeps a display
// list (whose replay moves the picture), makes the window centre moved by (dx, dy) the view's
// centre.
void PanViewByPixels(int instance, int dx, int dy);
// Opens (1) or closes (0) the instance's redline file.
int OpenOrCloseRedline(int instance, int open);
void CloseRedlineFile(int instance);
// Turns the parameters after "?" in the design's URL into key-ins.
void ApplyUrlParameters(int instance);
// Allocates the process-wide undo journal once, sized by the UNDONUM option text.
void AllocateUndoJournal(const std::string& undo_count_text);

// Elements with animation linkages, gathered by the scans of one file.
class ElementAnimationList {
 public:
  explicit ElementAnimationList(int instance);
  void Rebind(int instance) { instance_ = instance; }
  int Instance() const { return instance_; }
  // Advances every animation by one step.
  void Step();
  // Takes up an element with attribute linkages met by a scan of its file.
  void Register(FileBlock* record, const uint16_t* element, int32_t position,
                AttachedFileNode* node);
  // An element takes part in an animation of that kind (a bit of animation_kind); the flow
  // along keeps three values with its entry.
  struct Entry {
    FileBlock* File = nullptr;
    int32_t Position = -1;
    AttachedFileNode* Node = nullptr;
    int32_t Kinds = 0;
    std::array<int32_t, 3> Values{};
  };
  void Add(FileBlock* record, int32_t position, AttachedFileNode* node, int kind,
           const int32_t values[3]);
  // 0, or kNotAnimated when the element has no entry.
  int Remove(FileBlock* record, int32_t position, AttachedFileNode* node, int kind);
  static constexpr int kNotAnimated = 3;
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  int instance_;
  std::vector<Entry> entries_;
};


// Records an element's association key in its file's key tree while the file is scanned.
void IndexElementKey(FileBlock* record, const uint16_t* element, int32_t position);
// The gate before every element write: 0 when the write file is open and current, 1 when the
// instance has no file to write, 2 when it cannot be opened.
int PrepareRedlineWrite(int instance);
inline constexpr int kRedlineNoWriteFile = 1;
inline constexpr int kRedlineCannotOpen = 2;
inline constexpr int kStrRedliningDisabled = 19;

// Decodes the n-th attribute linkage of the block; -33 when there is none or it is shorter than
// four words.
int DecodeLinkage(const uint16_t* words, int count, int n, LinkageInformation* information);

void FreeUndoJournal();
// Makes the current view show the range of two corners; mode 0 centres it.
void ShowRangeInView(int instance, const Point3d corners[2], int mode);
// Zooms the current view about a point: the new extents are 2 x extent / factor.
void ZoomAboutPoint(int instance, double x, double y, double unused_a, double unused_b,
                    double factor);
// The zoom behind ZoomByUors: a 2D design's point is turned into view orientation and cut to
// whole units first.
void ZoomAtDesignPoint(int instance, int32_t x, int32_t y, double factor);
void UnregisterToolWindowClass();

// The current view's pixel width and height from its pixel rectangle and, when both window
// extents are non-zero, its scales in pixels per design unit.
void UpdateViewScale(InstanceRecord* record);
// Puts each axis of a range (low x, y, z, high x, y, z) in low/high order in place.
void NormalizeRange(double range[6]);
// Starts the interactive raster placement with the image's height / width and the stretch
// flag; 0 when it runs.
int StartRasterPlacementTool(int instance, double aspect, int stretch);
// Repaints the instance's current view: a replay while it keeps a display list, else a full
// redraw.
void RedrawCurrentView(int instance);
// The cursor point of the instance from a pixel of its current view.
void SetCursorPointFromPixel(InstanceRecord* record, int pixel_x, int pixel_y);
// Applies the pending fence operation to the element the located record holds.
void ApplyFenceOperationToElement(int instance, LocatedElementRef* located);

// Places a line element between two design points in the file that receives edits, built
// from the active settings, journalled and drawn; 0, or the gate's or builder's code.
int PlaceLineByPoints(int instance, const Point3d& start, const Point3d& end);

// Undo entry kinds the writer records.
inline constexpr int kUndoNewElements = 1;
inline constexpr int kUndoModify = 2;
inline constexpr int kUndoReplace = 3;
inline constexpr int kUndoDelete = 4;
inline constexpr int kUndoDrop = 6;
// Appends an undo entry; positions not given are -1 and chains not given null.
void AddUndoRecord(int instance, AttachedFileNode* node, int32_t position1, const ElementChain* chain1,
                   int32_t position2, const ElementChain* chain2, int32_t position3,
                   const ElementChain* chain3, int kind);
// Empties the undo journal (with -99 only redo and grouping are reset).
void ClearUndoJournal(int instance);
// Open and close a group of undo entries that undo together.
void BeginUndoGroup();
void EndUndoGroup();

// Results of CountComplexComponents.
inline constexpr int kNothingCounted = -18;
// The positions of the element at the position and, when it is no component itself, of the
// complex components after it: at most capacity of them, so a longer element counts to the
// capacity. 0, kNoFileBlock, kNothingCounted, or kElementLength for words to follow above 766.
int CountComplexComponents(int32_t position, int* count, int32_t* positions, int capacity,
                           FileBlock* file);

// One tag element found by FindTagElementsByTarget.
struct TagElementRef {
  FileBlock* File = nullptr;
  int32_t Position = -1;
  AttachedFileNode* Node = nullptr;
};
// Lists the tag elements of the file that name the key: 0; -127 none; -1 without a key tree.
int FindTagElementsByTarget(int instance, AttachedFileNode* node, std::vector<TagElementRef>* out,
                            int32_t key);

}  // namespace krt
