// The table of viewer instances. Slot 0 is the default instance; hosts take slots 1..250.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/file_settings.h"
#include "engine/core/in_place_text_editor.h"
#include "engine/core/menu_definition.h"
#include "engine/core/stream_sink.h"
#include "engine/core/system_layer.h"
#include "engine/dialogs/print_job.h"
#include "engine/display/element_renderer.h"
#include "engine/display/view_record.h"
#include "engine/tools/analyze_state.h"
#include "engine/tools/tool_services.h"

namespace krt {

class StreamStore;
class SelectionSet;
struct ElementChain;
struct AttachedFileNode;
struct UserOptions;
struct ReferenceAttachment;
struct RasterAttachment;

// What the raster dialog holds for the next raster attach.
struct ActiveRasterSettings {
  uint8_t Stretch = 0;
  uint8_t PlaceByPoints = 0;
  char FileName[256] = {};
};

inline constexpr int kInstanceSlots = 251;
inline constexpr int kFirstHostSlot = 1;
inline constexpr int kDefaultInstance = 0;

// InstanceRecord::State
inline constexpr int kInstanceFree = 0;
inline constexpr int kInstanceReserved = 1;
inline constexpr int kInstanceOpen = 2;

// Raster display option bytes by number; option 9 (foreground and background of rasters
// swapped) lies past the host's options 0..7.
inline constexpr int kRasterDisplayOptionBytes = 10;

inline constexpr int kLevelNameChars = 40;
inline constexpr int kLevelDescriptionChars = 80;

struct LevelNameEntry {
  std::string Name;
  std::string Description;
  int32_t Level = 0;
};

inline constexpr int kObjectTableSlots = 40;

// The size of each text the engine's dialogs exchange with their caller.
inline constexpr size_t kDialogTextChars = 256;

struct InstanceRecord {
  int32_t Index = 0;
  int32_t State = kInstanceFree;
  FileSettings* Settings = nullptr;  // owned by the settings table
  std::unique_ptr<ElementRenderer> Renderer;
  int32_t CurrentView = 0;
  int32_t InitialView = 0;
  std::array<std::unique_ptr<ViewRecord>, kViewsPerInstance> Views;
  SelectionSet* Selection = nullptr;  // the element model creates it
  // The graphic objects the host registered (handles, 0 an empty slot; ObjectCount slots in
  // use) and the handles tracked with the mouse, in drawing order.
  std::array<uint32_t, kObjectTableSlots> ObjectHandles{};
  int32_t ObjectCount = 0;
  std::vector<uint32_t> TrackingList;
  StreamStore* Streams = nullptr;  // owned
  int32_t StreamArriving = 0;
  int32_t MasterKind = 0;
  std::array<double, 6> DesignRange{};
  std::array<double, 6> RotatedRange{};
  std::array<double, 3> CursorPoint{};
  ElementChain* FenceChain = nullptr;  // owned
  // 1: the block fence takes its line style and weight from the two values after it.
  int32_t FenceSymbology = 0;
  int32_t FenceStyle = 0, FenceWeight = 0;
  uint32_t FenceRgb = 0;  // the fence and measure boxes' colour (0x00BBGGRR) once set
  int32_t Prepared = 0;
  int32_t WorkFileMark = 0;
  AttachedFileNode* AttachedFiles = nullptr;  // owned list
  AttachedFileNode* WriteNode = nullptr;
  AttachedFileNode* ActiveNode = nullptr;
  int32_t ActiveKind = 0;
  int32_t LocateLockedSwitch = 0;
  std::array<uint8_t, 128> TypeDisplay{};
  std::array<uint8_t, 64> LevelDisplay{};
  std::array<uint8_t, 64> RecordedLevelDisplay{};  // LevelDisplay when the view's picture was recorded
  std::array<uint8_t, 64> LevelUsed{};
  std::array<uint8_t, 8> ReferenceOptions{};
  // The highest file number of the references; every attachment read or written raises it.
  int32_t HighestFileNumber = 0;
  // What a reference requested from the package server is attached as once it arrives.
  int32_t RequestsReferences = 0;
  std::string RequestedReference, RequestedLogical, RequestedDescription;
  std::array<uint8_t, kRasterDisplayOptionBytes> DisplayOptions{};
  int32_t ScanStatus = 0;
  char MasterFileName[kMaxPath] = {};
  char RedlineFileName[kMaxPath] = {};
  // 1 while the redline file the host asked for is open; a reopen clears it.
  int32_t RedlineOpen = 0;
  char ServedFileName[kMaxPath] = {};
  uint32_t BackgroundColor = 0;
  ReferenceAttachment* ReferenceTransform = nullptr;  // the attachment whose transform is active
  UserOptions* Options = nullptr;
  platform::Window ViewWindow;
  platform::Window MenuBarWindow;
  int32_t PackageServerVersion = 0;
  int32_t OwnsStatusBar = 0;
  // The cookie of the host object that owns the instance (its events go there); 0 for none.
  uint32_t HostDispatch = 0;
  // How the host opened the file: access 2 read or 3 write (whether it may be written is
  // AttachmentWriteEnabled).
  int32_t AccessMode = 0;
  // 1 while the master is a blank design kept in memory.
  int32_t MemoryDesign = 0;
  // The host window's scroll positions, vertical and horizontal.
  int32_t ScrollPositionV = 0, ScrollPositionH = 0;
  double LineStyleScaleFactor = 0;
  int32_t DisableWrite = 0;
  // DisableUndo: nothing is journaled, undone or redone for this instance.
  int32_t UndoOff = 0;
  int32_t OpenMode = 0;
  int32_t NoFillColor = -1;
  std::array<std::array<char, kLevelNameChars>, 64> LevelNames{};
  std::array<std::array<char, kLevelDescriptionChars>, 64> LevelDescriptions{};
  std::vector<LevelNameEntry> LevelNameList;
  std::array<uint8_t, 255> UpdateSequence{};
  int32_t UpdateSequenceChanged = 0;
  int32_t UpdateSequenceRead = 0;
  int32_t ElementCount = 0;
  // The raster attached last: the next raster component element applies its colours to it.
  RasterAttachment* PendingRasterAttachment = nullptr;
  // The host's write switch of its open: raster and reference attachment elements may be
  // written into the design.
  int32_t AttachmentWriteEnabled = 0;
  ActiveRasterSettings ActiveRaster;
  int32_t SourceIsFileUrl = 0;
  char SourceUrl[256] = {};
  uint32_t GridColor = 0;
  int32_t CurrentCommand = 0;
  int32_t OutputMode = 0;
  std::unique_ptr<PrintJob> Printing;
  PrintSettings Print;
  // The review of an element: allocated on first use, kept while the instance lives.
  std::unique_ptr<ReviewTable> Review;
  int32_t SecondaryMode = 0;
  int32_t LastError = 0;
  int32_t PollAbort = 0;
  // 1 while a mouse move counts as an abort request (the mouse-over locate sets it).
  int32_t AbortOnMouseMove = 0;
  int32_t LocateModeFlags = 0;
  // The status texts and handler slots of the running command, and the copy a view command
  // keeps while it interrupts the command.
  ToolStatusBlock ToolStatus;
  ToolStatusBlock SavedToolStatus;
  int32_t ToolStatusSaved = 0;
  PendingCommand Pending;
  // The tool's cursor resource, remembered for the restore after a view command, and the window
  // it was set on; while CursorFixed is set no tool changes the cursor.
  int32_t ToolCursor = 0;
  platform::Window CursorWindow;
  int32_t CursorFixed = 0;
  // 2 for edit commands: what the edit tools hand to SetAllLocateTypes.
  int32_t EditLocateMode = 0;
  DynamicsSymbology Dynamics;
  int32_t DynamicViewFlag = 0;        // set by the dynamic pan and zoom tools
  // Set by the dynamic tools' reset: the host's right button then shows their Pan/Zoom/Exit
  // menu instead of its own, and clears it.
  int32_t PopupRequest = 0;
  // The font the host prints its labels with, as its paint last handed it over.
  platform::LogFont PrintLabelFont;
  // The label a macro program set for the prints (at most 255 characters).
  std::string PrintLabel;
  ElementChain* ToolWorkingElement = nullptr;  // not owned
  // The point the next data point adds and the locks act on.
  std::array<double, 3> CurrentPoint{};
  int32_t HasRasterElements = 0;
  // Added to plotted, previewed and printed pixels: the page tile or the host's rectangle.
  int32_t PlotOffsetX = 0, PlotOffsetY = 0;
  // The colour SelectElementPen left: what fills are painted with.
  uint32_t CurrentRgb = 0;
  // 1 while printing or rendering into a bitmap.
  int32_t OffScreen = 0;
  // While set, the line output hands its pixel segments to the device-point flush.
  int32_t CollectDevicePoints = 0;
  // While set, grid segments are clipped to this design rectangle (low x, low y, high x,
  // high y) when plotted or previewed.
  int32_t PlotClipActive = 0;
  std::array<double, 4> PlotClipRectangle{};
  // Painting and redraw.
  int32_t UpdatesDisabled = 0;        // DisableUpdates: drawing reaches no target
  int32_t NoCursorChange = 0;         // the paint leaves the cursor alone
  int32_t SegmentCollectionMode = 0;  // 0 off, 1 on, 2 paint through the collector only
  void* SegmentCollector = nullptr;   // its paint hooks do nothing in this system
  int32_t SimpleImage = 0;            // a BMP or JPEG master is being drawn
  int32_t RasterNodeCount = 0;
  int32_t RasterReady = 1;            // 0 while a group 4 raster is decoded
  int32_t DrawsDwg = 0;               // a DWG drawing is among the files of the redraw
  // The views draw directly and keep no display list (a file with raster elements, an export).
  int32_t NoDisplayList = 0;
  // Pixels the next repaint from the back buffer (request 64) moves the picture by: the content
  // moves left by x and up by y. The replay that applies it sets it back to 0.
  int32_t PendingPanX = 0, PendingPanY = 0;
  int32_t ClipToFence = 0;            // the next update is clipped to the fence; one update only
  int32_t FenceShown = 0;             // the fence element is drawn in the views
  // The fence's range box (low x, y, z, high x, y, z): the first two points of its placement.
  std::array<double, 6> FenceRange{};
  int32_t GreyPrint = 0;              // printing turns colours into their grey
  // A rectangle tool keeps this width/height ratio when set (0 and 1: none).
  double FixedRatio = 0;
  // What the last pen was made of.
  int32_t CurrentPenWidth = 0, CurrentPenStyle = 0, CurrentColorIndex = 0;
  // Font units the text control codes 3 and 4 shift the characters after them by; the dimension
  // code sets it.
  int32_t TextShift = 0;
  platform::RegionHandle OuterClipRegion;
  // The clip of the reference being drawn and the masks cut out of it, as region values of the
  // display's region operations (slots while the view records); 0 = none.
  uint32_t ReferenceClipRegion = 0;
  std::array<uint32_t, 32> MaskRegions{};
  int32_t MaskRegionCount = 0;
  int32_t SoftwareClipCount = 0;
  // Rasters: set once a TIFF attachment was decoded; the instance's packed work DIB.
  int32_t RasterDecoded = 0;
  std::vector<uint8_t> WorkDib;
  // The raster that last sampled into the work DIB: a replay reuses only its own picture.
  const void* WorkDibOwner = nullptr;
  // 1 while a raster writer renders the view: rasters sample into 1 bit.
  int32_t MonochromeRender = 0;
  // A progress bar the TIFF writer reports to (PBM_SETPOS), or none.
  platform::Window ProgressWindow;
  // The Rotate By Angle angle of the raster options (degrees, 0-360).
  double RasterRotateAngle = 0;
  // The angle (degrees) the view-rotation dialog leaves for a 2D design; view 0 turns to it when
  // the dialog's host handles the rotation request.
  double ViewAngle2d = 0;
  // The menus of an instance that draws its own status bar, and the receiver of the download
  // that brought its document; CloseInstance lets them go.
  std::unique_ptr<PopupMenu> Popup;
  std::unique_ptr<MenuBar> MainMenu;
  // The background of the own status strip: 20 pixels high, as wide as the view; none until the
  // strip is first drawn.
  platform::BitmapHandle StatusBarBitmap;
  // What the engine's dialogs exchange with their caller: the caption, the chosen name and the
  // initial directory; the dialog kind, the filter string id and the low half of the extra
  // value; the mode and the extra value as given.
  std::array<std::array<char, kDialogTextChars>, 3> DialogTexts{};
  std::array<int32_t, 3> DialogWords{};
  // The levels a reference attached from a dialog shows (a level mask of four words) and
  // whether the attach asks the package server.
  std::array<uint16_t, 4> DialogLevelMask{};
  int32_t DialogUrlFlag = 0;
  // The dialog that engine work started from the host fills and draws into later (the cell
  // dialog puts its own window here).
  platform::Window DialogWindow;
  // The dialog of the instance that is active now (the layout manager while it is open).
  platform::Window ActiveDialogWindow;
  // The line weight the options dialog's sample shows next.
  int32_t PreviewWeight = 0;
  int32_t DialogMode = 0;
  int32_t DialogExtra = 0;
  std::unique_ptr<PluginInstance> DownloadReceiver;
  // The browser's handle of the plug-in embed that brought the design, recorded when it opened.
  void* BrowserInstance = nullptr;
  // The scale of the last embedded print: print width / view width.
  double PrintScale = 0;
  // The in-place text editor of an embed, when it has one, and its state (kTextEditorEditing
  // while it takes the keys, scrolling and the timer's tick).
  std::unique_ptr<InPlaceTextEditor> TextEditor;
  int32_t TextEditorState = 0;
  // A copy of the reference the embed's reference dialog attached last.
  std::shared_ptr<ReferenceAttachment> LastReference;
};

using InstanceTable = std::array<std::unique_ptr<InstanceRecord>, kInstanceSlots>;

InstanceTable& GetInstanceTable();
// The record of a slot, null for an index outside 0..250 or an empty slot. An index inside the
// table becomes the current instance.
InstanceRecord* GetInstanceRecord(int index);
int CurrentInstanceIndex();
// 1 when the index is not 0 and its slot holds a record in use, else 0.
int InstanceExists(int index);
// 1 when the instance exists and has a file open (state 2), else 0.
int IsInstanceFileOpen(int index);

// A slot for a new viewer, 1..250, reusing a closed record first; -1 when all are in use.
int AllocateInstance();
void CreateDefaultInstance();
// Opens a file into a slot; the index, or 0 when the file cannot be opened (the slot is then
// closed). The stream store, when given, becomes the instance's.
int OpenInstance(int index, const char* file_name, int kind, int initial_view, int open_mode,
                 StreamStore* streams);
int SetUpInstance(int index, InstanceRecord* record, const char* file_name, int kind,
                  int initial_view, int open_mode);
void CloseInstance(int index);
void CloseAllInstances();
void FreeDefaultInstance();

// The settings of a file name (compared without case), shared, reused or new; null when the
// table is full.
FileSettings* GetFileSettings(const char* file_name, int instance);

// Counts the open views of open instances (all with filter 0, else that instance only; with a
// name only those showing that file), listing them when an array is given.
int CollectOpenViews(int instance_filter, const char* file_name, ViewRecord** views, int* count);
int FindInstancesShowingFile(const char* file_name, InstanceRecord** records, int* count);
void HideAllDynamicElements();
void StepAnimations();

// The level-name list of a scan: a new scan starts it afresh, each level-name entry adds one.
void ClearLevelNames(InstanceRecord* record);
void AddLevelName(InstanceRecord* record, const char* name, const char* description, int level);

}  // namespace krt
