// The tool engine: the event a host hands to the running command, the twelve handler slots that
// receive it, the command start protocol, the default tentative snap, the identify cycle, the
// redline gate and the suspension of a tool by a view command.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/core/working_units.h"
#include "engine/geometry/geometry_types.h"
#include "platform/window/window.h"

namespace krt {

struct DisplayParams;
struct LocatedElementRef;

// What a host hands a command it starts or sends input to. Hosts keep one per instance and
// refill it for every event; engine code that makes up an event builds one on the stack.
struct ToolEvent {
  int32_t Instance = 0;
  int32_t X = 0, Y = 0;              // client pixels (0 for key events routed to the key slot)
  int32_t LocateX = 0, LocateY = 0;  // where a locate looks; the host sets it to (X, Y)
  uint32_t Window = 0;               // the view window's id
  int32_t Kind = 0;                  // kToolEventButton, kToolEventSnap, else the character or key
  int32_t Button = 0;                // 1 left (data point), 2 right (reset)
  // Set by the host's Place property for text placement with a given text: the tool ends after
  // one element.
  uint32_t OneShot = 0;
  int32_t DynamicsMode = 0;  // 0 or 2, passed on to the element mover by the move dynamics
};

inline constexpr int32_t kToolEventButton = 0;
inline constexpr int32_t kToolEventSnap = 32;
inline constexpr int32_t kButtonDataPoint = 1;
inline constexpr int32_t kButtonReset = 2;

// A handler of the running command; the result goes back to whoever sent the input.
using ToolHandler = int (*)(ToolEvent& event);

// The running command's handlers, in the order the save area keeps them.
struct ToolHandlerSlots {
  ToolHandler DataPoint = nullptr;
  ToolHandler Reset = nullptr;
  ToolHandler Snap = nullptr;
  ToolHandler Accept = nullptr;  // becomes the data-point handler once an element is identified
  ToolHandler Key = nullptr;
  ToolHandler Motion = nullptr;
  ToolHandler ElementFound = nullptr;
  ToolHandler ElementNotFound = nullptr;
  ToolHandler Restart = nullptr;  // starts or resumes the command; ResetTool keeps it
  ToolHandler ArrowKeys = nullptr;
  ToolHandler Completion = nullptr;
  ToolHandler RejectOverride = nullptr;
};

// The four status texts of an instance, by slot.
inline constexpr int kStatusCommand = 0;
inline constexpr int kStatusPrompt = 1;
inline constexpr int kStatusError = 2;
inline constexpr int kStatusMessage = 3;
inline constexpr int kStatusTextChars = 100;

// The status texts and the slots travel together: a view command saves and restores them as one.
struct ToolStatusBlock {
  std::array<std::array<char, kStatusTextChars>, 4> Texts{};
  ToolHandlerSlots Slots;
};

// The running command as the host's button-up logic and the precision-input locks see it.
struct PendingCommand {
  int32_t Id = 0;
  int32_t Kind = 0;  // 1 single point, 2 two points and view commands, 3 three points, 101 open
  int32_t Mode = 0;
};

inline constexpr int32_t kPendingSinglePoint = 1;
inline constexpr int32_t kPendingTwoPoints = 2;
inline constexpr int32_t kPendingThreePoints = 3;
inline constexpr int32_t kPendingOpenEnded = 101;

// The colour a tool asked its rubber band to be drawn in.
struct DynamicsSymbology {
  int32_t Set = 0;
  uint32_t Rgb = 0;
  std::array<int32_t, 2> Words{};
};

// ToolState::ToolInProgress
inline constexpr int32_t kToolIdle = 0;
inline constexpr int32_t kToolHasFirstPoint = 1;
inline constexpr int32_t kToolSuspended = 2;

// FileSettings::TentativeState
inline constexpr int32_t kTentativeNone = 0;
inline constexpr int32_t kTentativePending = 1;
inline constexpr int32_t kTentativeUseKeep = 2;  // used without being consumed, for one call

// Tool cursor resources.
inline constexpr int kCursorPlacement = 2;
inline constexpr int kCursorIdentify = 0x21;
inline constexpr int kCursorDynamics = 0x22;
inline constexpr int kCursorDelete = 4;
inline constexpr int kCursorDynamicPan = 1976;
inline constexpr int kCursorDynamicZoom = 1977;

// Prompts of the identify cycle.
inline constexpr int kStrAcceptReject = 5;
inline constexpr int kStrIdentifyElement = 2009;
inline constexpr int kStrElementNotFound = 2014;

// Results.
inline constexpr int kRedlineRefused = 1;
inline constexpr int kAbortPollStop = 99;  // PollAbortInput: stop the loop

// Which slot a host event goes to.
enum class ToolSlot {
  DataPoint, Reset, Snap, Accept, Key, Motion, ElementFound, ElementNotFound, Restart, ArrowKeys,
  Completion, RejectOverride
};

// ---- Slots and status ------------------------------------------------------------------------

// The slots of a valid instance; null otherwise.
ToolHandlerSlots* GetToolHandlerSlots(int instance);
// Calls the slot with the event when it is set: the handler's result, else 0.
int CallToolHandler(int instance, ToolSlot slot, ToolEvent& event);
bool HasToolHandler(int instance, ToolSlot slot);

// Ends the running tool: chains hidden and emptied, every slot but restart emptied, tentative
// point erased. Gives CollectFileViews' count.
int ResetTool(int instance);
// 1 save, 0 restore; a second save keeps the first copy, a restore without a save does nothing.
void SaveOrRestoreToolStatus(int instance, int save);
// Gives mode.
int SetPendingCommand(int instance, int kind, int id, int mode);

// The redline gate of placement and edit tools: 0 continue, kRedlineRefused refused.
int CheckRedlineAllowed(int instance);
// The locate mode an edit tool hands to SetAllLocateTypes: the instance's edit-locate mode, and
// the master too while the master itself is the file being written.
int EditLocateModeOf(int instance);

// Sets the class cursor of the window (0 = the arrow); remembers it for the running tool.
// The module's cursor of that resource id, made from its image once; an id the module has no
// image of names a system cursor.
platform::Cursor LoadModuleCursor(uint32_t id);
void SetToolCursor(int instance, platform::Window window, int resource);
void SetViewCursor(int instance, platform::Window window, int resource);

// ---- Input from the host ---------------------------------------------------------------------

// Focus to the view window, StartTentativeSnap in the snap and key slots, identified and
// snap-lock fields cleared.
void InstallDefaultToolHandlers(ToolEvent& event);
// Focus as above, StartIdentifyElement in the snap and key slots.
void InstallIdentifyHandlers(ToolEvent& event);

// How far a left release may lie from its press (|dx| + |dy| pixels) and still count as a
// click, by the milliseconds between them.
int ReleaseTolerance(int32_t elapsed);

// The host's button, key and move events: each fills in what the slot reads and calls it.
// The left button (data point).
int DispatchDataPointEvent(ToolEvent& event);
// The right button (reset).
int DispatchResetEvent(ToolEvent& event);
// The middle button or the space bar: the default handlers first when there is no snap slot.
int DispatchSnapEvent(ToolEvent& event);
// A character: the space bar snaps, any other goes to the key slot with x = y = 0.
int DispatchCharacterEvent(ToolEvent& event, int character);
// A mouse move, after the host's own readout.
int DispatchMotionEvent(ToolEvent& event);
// The arrow keys 37..40 set the pending arrow transform, then the arrow-key slot runs; nothing
// without an arrow-key slot. Gives the handler's result, 0 when none ran.
int DispatchArrowKeyEvent(ToolEvent& event, int virtual_key, bool shift);

// A design file holds coordinates of 32 bits: a point beyond them has no place in the design.
inline constexpr double kDesignPlaneLimit = 2147483647.0;
inline constexpr int kPointOutsidePlane = -71;
inline constexpr char kPointOutsidePlaneText[] = "Point outside the design plane";
// Whether every coordinate is a number within the plane.
bool InDesignPlane(const Point3d& point);
// Shows the refusal of a point off the plane; kPointOutsidePlane.
int RefusePointOutsidePlane(int instance);

// The engine side of the automation members SendDataPoint, SendSnap and SendReset; the point is
// in design units. Each gives the handler's result, 0 when none ran; a point off the design
// plane reaches no tool (kPointOutsidePlane).
int SendDataPointToTool(int instance, const Point3d& point);
int SendSnapToTool(int instance, const Point3d& point);
int SendResetToTool(int instance);

// The instance whose view window holds the screen cursor (strictly inside), 0 when none.
int FindInstanceUnderCursor();

// 99 when an abort request is queued (and removes it), else 0.
int PollAbortInput(int instance);

// ---- Tentative snap and identify -------------------------------------------------------------

int StartTentativeSnap(ToolEvent& event);
int SnapToElement(ToolEvent& event);
void EraseTentativePoint(int instance);

int StartIdentifyElement(ToolEvent& event);
int IdentifyElementAtPoint(ToolEvent& event);
int RejectIdentifiedElement(ToolEvent& event);
int StartSnapAfterIdentify(ToolEvent& event);
int SnapAfterIdentify(ToolEvent& event);
int RedrawLocatedElement(ToolEvent& event);
int RestoreLocatedElement(ToolEvent& event);
// The host told of an identified element that has a file (accept 0, the located point, the
// file's name and number, the word position).
void ReportLocatedElement(int instance, const LocatedElementRef& located);

// ---- Readouts and colours --------------------------------------------------------------------

// "Snap " and the tentative point to the readout, then HostSnapped; DGN files only.
void ShowSnapReadout(int instance);
// The working units of the instance's file, as the readouts and the locks format and parse.
WorkingUnits FileWorkingUnits(int instance);
// The readout of a design point in the instance's file.
void FormatPointText(int instance, double x, double y, double z, std::string* text);
// The design point under the event and its readout text; without the coordinate readout, an
// instance or an open file, the point is left and the text empty.
void GetCursorWorldPosition(const ToolEvent& event, Point3d* point, std::string* text);
// The colour of rubber-band drawing.
void GetDynamicsDisplayParams(int instance, DisplayParams* params);

// ---- Services of neighbouring tools the cycle calls ------------------------------------------

// The file's current element highlighted, with its type name and level and its file's name as
// messages.
void HighlightLocatedElement(int instance);
void UnhighlightCurrentElement(int instance);
// Forgets the file's located element: file, position, component and highlight.
void ClearCurrentElement(int instance);
// The element type's name (at most 63 characters) and whether its vertices can be listed.
void GetElementTypeName(int instance, int file_kind, int type, std::string* name, int* vertex_flag);
// out = M v and out = transpose(M) v, M the rotation of the instance's current view.
void RotateWorldToView(int instance, const Point3d& v, Point3d* out);
void RotateViewToWorld(int instance, const Point3d& v, Point3d* out);
inline Point3d RotateWorldToView(int instance, const Point3d& v) {
  Point3d out;
  RotateWorldToView(instance, v, &out);
  return out;
}
inline Point3d RotateViewToWorld(int instance, const Point3d& v) {
  Point3d out;
  RotateViewToWorld(instance, v, &out);
  return out;
}

// ---- Boxes -----------------------------------------------------------------------------------

// The modal fatal-error box through the host, caption and text cut at 127 characters; returns.
void ShowFatalDialog(platform::Window owner, const std::string& caption, const std::string& text);
// A modal box with an information icon and OK and Cancel; gives the button pressed.
int ShowInformationBox(int instance, const std::string& caption, const std::string& text);
// One line of an element's analysis: to the host as data code 58, or into the analyze dialog's list.
inline constexpr int kAnalyzeDataCode = 58;
void AddAnalyzeLine(int instance, platform::Window dialog, int to_host, const std::string& text);

}  // namespace krt
