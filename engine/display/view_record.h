// One view of an instance, the stored view record of a design file, and the display objects an
// instance and its file settings hold.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/geometry/geometry_types.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace platform {
class DeviceContext;
class Palette;
}  // namespace platform

namespace krt {

class DisplayList;
class LineStyleManager;

inline constexpr int kViewsPerInstance = 16;
inline constexpr int kViewSaveSlots = 4;
inline constexpr int kViewTitleChars = 24;

// Bits of a view's attribute flag words.
namespace view_flag {
inline constexpr uint32_t kWeights = 1u << 3;         // word 1
inline constexpr uint32_t kPatterns = 1u << 4;        // word 1
inline constexpr uint32_t kTextNodes = 1u << 5;       // word 1
inline constexpr uint32_t kEnterData = 1u << 6;       // word 1
inline constexpr uint32_t kViewOn = 1u << 7;          // word 1, as stored in a ViewInfo
inline constexpr uint32_t kGrid = 1u << 9;            // word 1
inline constexpr uint32_t kLevelSymbology = 1u << 10; // word 1
inline constexpr uint32_t kConstruction = 1u << 12;   // word 1
inline constexpr uint32_t kAreaFill = 1u << 16;       // word 1, kept in memory only
inline constexpr uint32_t kUserLineStyles = 1u << 8;  // word 2: set = not drawn
inline constexpr uint32_t kTagText = 1u << 12;        // word 2: set = not drawn
}  // namespace view_flag

// Update request codes of a view.
inline constexpr int kUpdateNone = 0;
inline constexpr int kUpdateReplay = 2;
inline constexpr int kUpdateFullRedraw = 3;
inline constexpr int kUpdatePaintNothing = 32;
inline constexpr int kUpdateRepaint = 64;
inline constexpr int kUpdateInvalidate = 128;
inline constexpr int kUpdateRedrawAll = 256;

// Display-list use mode bits of a view.
namespace display_list_mode {
inline constexpr int kNone = 0;
inline constexpr int kDrawToDevice = 1;
inline constexpr int kRecord = 2;
inline constexpr int kRecordingPass = 4;
}  // namespace display_list_mode

// The geometry and switches of a view: what the save slots park while the view is borrowed.
// It holds no handle on purpose, so that a restore can never bring back a context, pen or
// bitmap that was freed while the view was away.
struct ViewState {
  RotationMatrix Rotation;  // design to view: the matrix times the point
  // Low corner (x, y, z) and high corner of the view volume as opened; a 2D view turns about
  // its low corner.
  double ViewRange[6] = {};
  uint32_t Flags1 = 0;  // view_flag bits of word 1; the low 16 come from the ViewInfo
  uint32_t Flags2 = 0;
  char Title[kViewTitleChars] = {};
  double Conversion = 0;
  // GetStandardViewName of the rotation: 0 unrotated 2D (no rotation applied), 1 TOP, 2 BOTTOM,
  // 3 RIGHT, 4 LEFT, 5 FRONT, 6 BACK, 7 ISO, 8 rotated 2D.
  int32_t StandardViewKind = 0;
  int32_t DisplayDepthClip = 0;  // 1 = a TOP view drops 3D points outside the depth planes
  double DepthFront = 0;         // display depth planes in view z
  double DepthBack = 0;
  double ActiveDepth = 0;        // the z of points entered in a TOP view
  uint16_t LevelMask[4] = {};    // the view's 64 level switches as stored
  int32_t PixelRect[4] = {};     // left, top, right, bottom of the client area
  double ReplayZoomX = 1.0, ReplayZoomY = 1.0;
  // Low corner (x, y, z) and high corner of the displayed area in view coordinates (design
  // coordinates for an unrotated 2D view).
  double WindowArea[6] = {};
  int32_t PixelHeight = 0;  // bottom - top
  int32_t PixelWidth = 0;   // right - left
  double XScale = 0;  // pixels per design unit
  double YScale = 0;
  int32_t UpdateRequest = kUpdateNone;
  int32_t AreaSet = 0;           // 1 once SetViewArea has placed a window
  int32_t ReferenceClipOff = 0;  // 1 = reference clip boundaries are ignored in this view
  int32_t MagnifiedRecording = 0;

  // What the line output of stroked points reads besides the above.
  int32_t ThreeD = 0;  // a view of a 3D design
  double ViewZ = 0;    // the view's own z
  // Depth clipping of the line output: on only while both switches are set; a segment is cut
  // at the front plane below the low depth and at the back plane above the high depth.
  int32_t DepthClipFront = 0, DepthClipBack = 0;
  double ClipDepthLow = 0, ClipDepthHigh = 0;
  double FrontPlane[4] = {};  // a x + b y + c z + d = 0
  double BackPlane[4] = {};
};
static_assert(std::is_trivially_copyable_v<ViewState>);

// A view: its state (reached directly as the record's own fields) and the handles it draws with.
struct ViewRecord : ViewState {
  ViewRecord(int instance, int number);
  ~ViewRecord();
  ViewRecord(const ViewRecord&) = delete;
  ViewRecord& operator=(const ViewRecord&) = delete;

  int32_t PictureValid = 0;  // 1 while the display list holds a complete picture
  int32_t DisplayListState = 0;  // 0 drawing directly, 1 recording, 2 picture recorded
  int32_t FillPass = 0;          // 0 none, 1 fill pass, 2 outline pass of a filled cell
  DisplayList* Display = nullptr;  // owned; made by the first redraw
  int32_t CurrentFilePosition = 0;  // the redraw's index of the file being drawn
  int32_t Panned = 0;
  int32_t LastPanTime = 0;  // milliseconds
  // The whole window's pixel rectangle (the pixel rectangle is part of it while a part is
  // drawn), the area after the last fit of a range, the pixel sizes that scale with the window,
  // and the edges of the design area the last window change moved (changed_side bits).
  int32_t FullPixelRect[4] = {};
  double PreviousRange[6] = {};
  double PixelSizes[2] = {1, 1};
  int32_t ChangedSides = 0;
  int32_t DisplayListMode = display_list_mode::kNone;
  ViewState SavedStates[kViewSaveSlots];
  int32_t Instance = 0;
  int32_t Number = 0;

  // Handles: never part of the saved state.
  platform::Window Window;
  platform::DcHandle Dc;  // the context drawing goes to
  platform::DeviceContext* DeviceContext = nullptr;  // a caller's context object, as handed in
  int32_t FixedContext = 0;  // 1 = the context is the caller's, never taken or released
  int32_t Opened = 0;  // 1 once OpenView has set the view up from its file
  platform::PenHandle Pen;
  platform::DcHandle PenContext, SecondPenContext;
  platform::BrushHandle Brush, PreviousBrush;
  platform::BitmapHandle BackBuffer;
  platform::DcHandle ShownInContext;
  platform::DcHandle BackBufferContext;
  platform::BitmapHandle PreviousBitmap;
  platform::DcHandle SecondTarget;
  platform::PenHandle PreviousPen, SecondPreviousPen;

  ViewState& State() { return *this; }
  const ViewState& State() const { return *this; }

  // Copy the view state into or out of save slot 0-3; a slot outside that range is ignored.
  void SaveState(int slot);
  void RestoreState(int slot);

  int GetInstanceIndex() const { return Instance; }
  int GetViewNumber() const { return Number; }
  int GetDisplayListMode() const { return DisplayListMode; }
  void SetDisplayListMode(int mode) { DisplayListMode = mode; }

  // The picture is no longer valid; an existing list is marked dirty and emptied.
  void ClearDisplayList();
  // The picture is no longer valid; an existing list is marked dirty and keeps its items until
  // the next recording.
  void InvalidateDisplayList();
  void Refresh();
  void RotateToAngle(double degrees);
  void RotateByAngle(double degrees);
};

// Deletes every view of the instance and empties its slots.
void FreeAllViews(int instance);
// View 0 of the instance, whichever view is current, turns to the 2D view angle the rotation
// dialog left in the instance and is drawn anew; nothing when the instance has no view 0.
void RotateFirstViewToDialogAngle(int instance);
// The lowest empty view number 0-15 of the instance, -1 when all are taken or there is no
// instance.
int FindFreeViewSlot(int instance);

// The view record of a design file: 59 words.
inline constexpr int kViewInfoWords = 59;
inline constexpr int kHeaderViewInfoWord = 23;  // view n at 23 + 59 (n - 1) of the header
inline constexpr int kSavedViewInfoWord = 28;   // in a saved-view element
inline constexpr int kHeaderViewCount = 8;

struct ViewInfo {
  uint16_t Flags = 0;
  uint16_t LevelMask[4] = {};
  int32_t Origin[3] = {};
  int32_t Delta[3] = {};
  uint16_t Rotation[36] = {};  // nine VAX D doubles as stored
  double Conversion = 0;
  int32_t ActiveZ = 0;
};

// Reads a ViewInfo from 59 words.
ViewInfo DecodeViewInfo(const uint16_t* words);
// The range of one of the header's views: a negative x delta counts with its absolute value.
void DecodeViewInfoRange(const ViewInfo& info, double range[6]);
// The range of a saved view: deltas with their stored signs.
void DecodeSavedViewRange(const ViewInfo& info, double range[6]);

}  // namespace krt
