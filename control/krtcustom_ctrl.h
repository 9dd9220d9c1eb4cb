// The control a container embeds: one engine instance per object, its persisted properties and
// the members of its dispatch interface.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/geometry/geometry_types.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/tool_services.h"
#include "control/file_access_policy.h"
#include "control/member_catalog.h"
#include "platform/automation/control.h"
#include "platform/automation/font_object.h"

namespace krt {
struct InstanceRecord;
}

namespace krt::control {

// The control's persisted properties, with the defaults of a reset.
struct PersistedProperties {
  std::string SRC;
  int16_t DesignFileFunction = 0;
  int16_t ClipBoard = 0;
  int16_t Edit = 0;
  int16_t Fence = 0;
  int16_t Measure = 0;
  int16_t KrtDialogs = 0;
  int16_t Place = 0;
  int16_t Undo = 0;
  int16_t Zoom = 0;
  int16_t ViewNum = 0;
  bool ScrollBars = true;
  std::string DesignFile;
  bool SearchFitElement = true;
  bool SearchReferenceFiles = true;
  bool SearchCaseSensitive = false;
  bool SearchTextWildCard = true;
  bool DisableUpdates = false;
  bool DisableWrite = false;
  bool DisableUndo = false;
  bool ActiveDisplayDepthDisable = false;
  bool ReferenceFileClipDisable = false;
  bool All3D = false;
  bool PlaceRepeatMode = true;
  double SearchZoomFactor = 1.0;
  int32_t ScrollLine = 3;
  int32_t ScrollPage = 15;
  int32_t FenceLock = 0;
  int32_t FenceOperation = 0;
  int32_t SnapLock = 0;
  int16_t RightButtonDoubleClickAction = 0;
  double FitZoomFactor = 2.0;
  bool CellUseShared = false;
  double LineStyleScaleFactor = 0.0;
  bool DisablePopUpErrorMessages = false;
  uint32_t TransparentColor = 0xFFFFFFFFu;
  double RasterPixelFactor = 1.0;
  int16_t MouseOverEvent = 0;
  uint32_t GridColor = 0xFFFFFF;
  bool MouseOverDisableOnLocate = true;
  int16_t MousePointer = 0;
  platform::FontDescription PrintLabelFont = DefaultPrintLabelFont();
  std::string PrintLabel;
  int32_t PrintHeight = 0;
  int32_t PrintWidth = 0;
  bool PrintAlwaysBlack = false;
  bool PrintCutLines = false;
  bool PrintPageNumbers = false;
  // On: the options record's useful default (near-white prints black) survives every exchange.
  bool PrintWhiteAsBlack = true;
  int16_t PrintPosition = 0;
  int32_t MouseDownTime = 100;

  static platform::FontDescription DefaultPrintLabelFont() {
    return platform::FontDescription{"MS Sans Serif", 12, 700, 0, false, false, false};
  }
};

inline constexpr uint32_t kPropertyVersion = 0x10000;
// What GetDoubleArrayElement answers outside the buffer.
inline constexpr double kIndexOutsideBuffer = -142.0;
inline constexpr size_t kDoubleArrayCapacity = 8000;
inline constexpr int32_t kNoFileOpen = -11;
inline constexpr uint32_t kControlTimer = 22;
// The element lists a control holds at a time, and what registering one more gives.
inline constexpr int kElementListSlots = 100;
inline constexpr int32_t kElementListTableFull = -100;
inline constexpr int32_t kElementListHandleInvalid = -25;

// The file verbs of DesignFileFunction.
enum FileVerb : int16_t {
  kVerbNone = 0,
  kVerbOpen = 1,
  kVerbClose = 2,
  kVerbLoad = 3,
  kVerbOpenForWrite = 4,
  kVerbOpenRedline = 5,
  kVerbCloseRedline = 6,
  kVerbCompress = 7,
  kVerbFileDesign = 8,
  kVerbOpenVirtual = 9,
};
// What OpenDesignFile gives besides 0.
inline constexpr int kOpenEmptyName = -2;
inline constexpr int kOpenRefused = -1;
// The code of plain error texts in KrtError.
inline constexpr int16_t kPlainErrorCode = 333;

// The control window's WM_USER requests that fire events.
inline constexpr uint32_t kMessageEvent = 0x4E;
inline constexpr uint32_t kNmeaEvent = 0x50;
inline constexpr uint32_t kErrorEvent = 0x53;
inline constexpr uint32_t kCommandEvent = 0x54;
inline constexpr uint32_t kPromptEvent = 0x55;
inline constexpr uint32_t kVoiceEvent = 0x58;
inline constexpr uint32_t kCommandDoneEvent = 0x59;

// The DISPIDs of the events.
enum EventId : platform::DispId {
  kDataReceived = 1,
  kKrtMouseMove = 2,
  kKrtPrompt = 3,
  kKrtMessage = 4,
  kKrtError = 5,
  kKrtCommand = 6,
  kKrtSnap = 7,
  kDbaseLinkageReceived = 8,
  kKrtLocate = 9,
  kKrtCommandDone = 10,
  kKrtRectangle = 11,
  kKrtMouseUp = 12,
  kKrtMouseDown = 13,
  kKrtPostPrint = 14,
  kKrtMouseOver = 15,
  kKrtOnChar = 16,
  kKrtOnKeyDown = 17,
  kKrtOnKeyUp = 18,
  kKrtPreLocate = 19,
  kKrtNMEASentence = 20,
  kKrtVoiceSentence = 21,
};

// The buttons of the mouse events.
inline constexpr int16_t kLeftButton = 1, kRightButton = 2, kMiddleButton = 4;

// Where the resting cursor's mouse-over stands (MouseOverState); 0 and up count resting ticks.
inline constexpr int32_t kMouseOverNothingFound = -1;
inline constexpr int32_t kMouseOverShown = -2;
inline constexpr int32_t kMouseOverTimedOut = -3;
// KrtMouseOver's Activate values: the tip ends by movement, starts, ends by time; a container
// that sets -1 during the event asks for the next element at the point.
inline constexpr int32_t kTipEnded = 0, kTipShown = 1, kTipTimedOut = 2, kTipNext = -1;

// The process-wide host hooks: the data-point and reset hooks take the design point, the
// located hook the accept value of KrtLocate, the tracking hook the control's event. Empty ones
// are not called. The callback members fill the first three with calls of the container's
// registered callback objects; the last control that stores one wins for every control.
struct HostHooks {
  std::function<void(double x, double y, double z)> data_point;
  std::function<void(double x, double y, double z)> reset;
  std::function<void(int32_t accept)> located;
  std::function<void(const ToolEvent& event)> tracking;
};
HostHooks& ControlHooks();
// Clears the three host callbacks and the tracking hook.
void ClearHostHooks();

// The state of the input handlers and the timer: cursor, button, mouse-over.
struct InputState {
  int32_t CursorX = 0, CursorY = 0;
  int32_t TimerCursorX = -1, TimerCursorY = -1;
  int32_t ButtonDownX = 0, ButtonDownY = 0;
  int32_t ButtonTick = 0;  // milliseconds of the day at the last left press or release
  int32_t MouseOverState = 0;
  int32_t MouseOverLiveTicks = 0;
  int32_t MouseOverTimeToBorn = 900, MouseOverTimeToLive = 900;
};

// The control that owns an instance, found by the cookie its record keeps; null for none.
class KrtcustomCtrl;
struct SearchState;
KrtcustomCtrl* ControlOfInstance(int instance);
// A control's cookie, never 0, and its end.
uint32_t RegisterControl(KrtcustomCtrl* control);
void UnregisterControl(uint32_t cookie);
// Installs the control's bodies of the engine's host operations.
void InstallControlHost();
// The text into the instance's message slot (cut to fit), as a status message's is.
void KeepMessageText(int instance, const std::string& text);
// The bodies of the file and active-setting members; none for a name they do not hold.
MemberBodies FileMemberBodies(KrtcustomCtrl& control, const std::string& name);
MemberBodies ActiveSettingBodies(KrtcustomCtrl& control, const std::string& name);
// The bodies of the GPS reader's members; none for a name they do not hold.
MemberBodies GpsMemberBodies(KrtcustomCtrl& control, const std::string& name);
// The bodies of the fence, snap-lock and selection members, and of the graphic-object and
// host-callback members; none for a name they do not hold.
MemberBodies FenceMemberBodies(KrtcustomCtrl& control, const std::string& name);
MemberBodies ObjectMemberBodies(KrtcustomCtrl& control, const std::string& name);
// The bodies of an element-list member of that name; none for any other.
MemberBodies ElementListMemberBodies(KrtcustomCtrl& control, const std::string& name);
// The bodies of the animation and highlight-colour members, and of the cell-library members;
// none for a name they do not hold.
MemberBodies AnimationMemberBodies(KrtcustomCtrl& control, const std::string& name);
MemberBodies CellLibraryMemberBodies(KrtcustomCtrl& control, const std::string& name);
MemberBodies TagSetMemberBodies(KrtcustomCtrl& control, const std::string& name);
// The bodies of the dimension-setting and dimension-query members, and of the line-width and
// plot-width members; none for a name they do not hold.
MemberBodies DimensionMemberBodies(KrtcustomCtrl& control, const std::string& name);
MemberBodies LineWidthMemberBodies(KrtcustomCtrl& control, const std::string& name);
// The block-attribute members of a drawing's current entity and RasterDecompress; none for a
// name they do not hold.
MemberBodies AttributeMemberBodies(KrtcustomCtrl& control, const std::string& name);
// The bodies of the working-unit, readout and conversion members; none for a name they do not
// hold.
MemberBodies UnitMemberBodies(KrtcustomCtrl& control, const std::string& name);
// The reader of a control's serial GPS receiver (gps_members.cpp).
struct GpsReader;

class KrtcustomCtrl : public platform::ControlBase {
 public:
  explicit KrtcustomCtrl(platform::ModuleLock* lock);
  ~KrtcustomCtrl() override;

  int instance_index() const { return instance_index_; }
  const PersistedProperties& properties() const { return props_; }
  platform::HResult ResetState() override;
  // The general page, then the view page.
  std::vector<std::string> GetPropPageIDs() const override;

  // Binds the control's instance before a member works: it becomes the engine's current one
  // and, with a file open, its current view draws into the control window.
  void BindInstance();
  // 1 when the slot holds an open file.
  int IsFileOpen(int index);

  // Keeps a copy of the last coordinates handed out through a VARIANT array; at most the
  // buffer's capacity is kept.
  void KeepDoubles(const double* values, size_t count);
  const std::string& cache_file_name() const { return cache_file_name_; }
  uint32_t host_cookie() const { return host_cookie_; }

  // Whether a path a script gave may be used: the policy's roots are the open design's
  // directory (when the user's own work opened it), the engine's work directory and those the
  // site grants. A refused path fires KrtError(333, "Access denied: " + path). canonical
  // receives the path's canonical form.
  bool AllowPath(const std::string& path, std::string* canonical = nullptr);
  // The roots of that policy but the work directory. For the names a design stores, a package's
  // own folder is no root: what it needs it carries.
  std::vector<std::string> AccessRoots(bool stored_names = false);

  // The file verbs and the one routine that opens a file into the control.
  void ApplyFileVerb(int16_t verb);
  void SetDesignFile(const std::string& name);
  int OpenDesignFile(const std::string& name, int open_mode, int access_mode, int write_enabled);
  void SetViewNum(int16_t value);
  void SetScrollBars(bool on);
  // The kept label font becomes the one the instance's print labels are drawn in.
  void LabelFontChanged();
  int32_t VirtualEraseBuffer();

  // Painting and the window messages.
  void OnDraw(platform::DcHandle dc, const platform::Rect& bounds, const platform::Rect& invalid);
  void OnSize(int cx, int cy);
  // The right button's menu at the screen point: a waiting dynamic view command's own, else the
  // popup menu of an instance that draws its own status bar.
  void OnContextMenu(int x, int y);
  // False when the message goes to the default handling.
  bool OnScroll(int bar, int code, int position);
  bool PreTranslateMessage(const platform::Message& message) override;

  // Mouse and keyboard input: the left button gives data points, the right resets, the
  // middle button and the space bar snap.
  void OnMouseMove(platform::WPARAM flags, int x, int y);
  void OnButtonDown(platform::WPARAM flags, int x, int y);
  void OnReset(platform::WPARAM flags, int x, int y);
  void OnMiddleButtonDown(platform::WPARAM flags, int x, int y);
  void OnButtonUp(int16_t button, platform::WPARAM flags, int x, int y);
  void OnRightDoubleClick(platform::WPARAM flags, int x, int y);
  void OnChar(uint32_t character, int32_t repeat, int32_t flags);
  void OnKeyDown(uint32_t key, int32_t repeat, int32_t flags);
  void OnKeyUp(uint32_t key, int32_t repeat, int32_t flags);
  // Timer 22: animation, mouse-over, pan settling and hiding what the cursor left.
  void OnTimer();
  // The engine's WM_USER requests (the offset from WM_USER); false for codes not handled.
  bool OnRequest(uint32_t code, platform::WPARAM w, platform::LPARAM l, platform::LRESULT* result);
  int32_t OpenRedlineRequest();
  int32_t CloseRedlineRequest();
  void ShowAboutBox();
  InputState& input() { return input_; }
  void set_open_for_write(bool on) { open_for_write_ = on; }

  // Fires an event with the control's connection point; numeric arguments by reference.
  platform::HResult FireEvent(platform::DispId dispid, std::span<platform::Variant> args);
  void FireText(platform::DispId dispid, const std::string& text);
  void FireCodeAndText(platform::DispId dispid, int16_t code, const std::string& text);
  // The hosting browser goes to the URL in the frame; nothing without one.
  void NavigateBrowser(const std::string& url, const std::string& frame);
  int32_t double_array_count() const { return static_cast<int32_t>(double_count_); }
  // The state of the searches and the locate scan, made on first use.
  SearchState& search_state();
  // Takes an engine list handle into the first free slot of the element-list table; 0, or
  // kElementListTableFull (the handle is then not kept).
  int RegisterElementList(uint32_t handle);
  // Deletes every registered list of the instance and empties its slot; the count stays.
  void FreeInstanceElementLists(int instance);
  // Whether the handle stands in the table.
  bool HoldsElementList(uint32_t handle) const;
  double DoubleArrayElement(int32_t index) const;
  // A refusal of outside content was shown for this control's instance.
  void NoteRefusal() { ++refusals_; }

 protected:
  void DoPropExchange(platform::PropertyExchange& exchange) override;
  void BeforeInvoke() override;
  void AfterInvoke(platform::InvokeResult& result) override;
  bool OnWindowMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam,
                       platform::LRESULT* result) override;

 private:
  friend struct CoreMembers;
  // One outside-content scope per call in progress (members may call back into members).
  std::vector<std::unique_ptr<OutsideContentScope>> outside_scopes_;
  // The refusals of outside content shown for this control, and their count as each call in
  // progress began: a member whose work was refused never answers 0.
  int32_t refusals_ = 0;
  std::vector<int32_t> refusals_before_;
  friend struct FileMembers;
  friend struct ActiveSettingMembers;
  friend struct ViewMembers;
  friend struct DisplayMembers;
  friend struct PrintMembers;
  friend struct CommandMembers;
  friend struct GpsMembers;
  friend struct FenceMembers;
  friend struct ObjectMembers;
  friend struct ElementListMembers;
  friend struct AnimationMembers;
  friend struct AnalyzeMembers;
  friend struct SettingMembers;
  friend struct UnitMembers;
  friend struct StyleFontMembers;
  // Ends the GPS reader when one runs (its port closes with it).
  void StopGpsReader();
  // Waits for the readers stopped before, unless a sentence is being handled now.
  void JoinStoppedGpsReaders();
  // Fires KrtNMEASentence and keeps the text in the message slot.
  void FireNmeaSentence(const std::string& text);
  void FireVoiceSentence(const std::string& text);
  void ExchangeProperties(platform::PropertyExchange& exchange);
  void CopySettingsIntoEngine();
  void DownloadSource();
  void SetZoom(int16_t value);
  // Zoom 7: everything, or the area the container asks for, fitted to the control window.
  void FitAll();
  // Closes the open file and its view, as verb 2 does.
  void CloseDesign();
  void ReportOpenFailure(bool set_last_error);
  // The start range of both scroll bars for a client size, positions in the middle.
  void SetStartScrollRanges(int width, int height, bool store);
  platform::ColorRef TranslatedBackColor() const;
  // The event filled for a pointer message and the design point with its position text.
  void FillEvent(int x, int y, int32_t kind);
  Point3d CursorDesignPoint(std::string* text);
  void FireMouseButton(platform::DispId dispid, int16_t button, platform::WPARAM flags, int16_t x,
                       int16_t y, const Point3d& at);
  void FireKey(platform::DispId dispid, uint32_t code, int32_t repeat, int32_t flags);
  // Fires KrtMouseOver with the mouse-over element current during the event; gives Activate
  // as the container left it.
  int32_t FireMouseOver(int32_t activate, int x, int y);
  int32_t FireMouseOverExchanged(int32_t activate, int x, int y);
  void MouseOverStep(int over);
  void LocateUnderRestingCursor(int over);
  // The bodies this control gives a member of the catalog; none for a member not built yet.
  MemberBodies BodiesFor(const CatalogMember& member);

  platform::MemberTable table_;
  FileAccessPolicy access_policy_;
  // The open design came from the user's own work: its folder is a root of the policy.
  bool design_folder_trusted_ = false;
  bool opening_download_ = false;
  PersistedProperties props_;
  // The holder of PrintLabelFont that the container was handed: its changes are the control's.
  std::shared_ptr<platform::FontObject> label_font_;
  int instance_index_ = 0;
  krt::InstanceRecord* instance_ = nullptr;
  ToolEvent event_;
  bool view_pattern_ = false;
  bool view_grid_ = false;
  // The text the text placement commands place.
  std::string text_string_;
  uint32_t host_cookie_ = 0;
  bool scroll_reset_pending_ = true;
  int scroll_factor_ = 5;
  uint32_t timer_interval_ = 300;
  // HighLightColor: what the container set last, the options file's colour before that.
  uint32_t highlight_color_ = 0x00FFFFFF;
  bool arrow_key_routing_ = true;
  int client_width_ = 0, client_height_ = 0;
  bool timer_started_ = false;
  bool on_load_done_ = false;
  std::string cache_file_name_;
  std::unique_ptr<double[]> double_array_;
  size_t double_count_ = 0;
  // Whether the exchange running now loads (steps after it) or resets.
  bool resetting_ = false;
  InputState input_;
  bool open_for_write_ = false;
  // The GPS reader while one is held (GpsThread), and what it was started with.
  std::unique_ptr<GpsReader> gps_thread_;
  int gps_instance_ = 0;
  int gps_port_ = 0;
  // Readers stopped from inside the handling of a sentence, whose send waits for that very
  // handler: they end once it returns and are joined by the next start or stop.
  std::vector<std::unique_ptr<GpsReader>> stopped_gps_readers_;
  int sentence_handling_depth_ = 0;
  std::shared_ptr<SearchState> search_state_;
  // The element lists the container created through this control: engine list handles, 0 in
  // an empty slot; only slots below the count are in use.
  std::array<uint32_t, kElementListSlots> element_lists_{};
  int element_list_count_ = 0;
  // MouseIcon as the container set it; the cursor file it named while a file was open, which
  // MousePointer 99 loads, and the cursor loaded.
  std::string mouse_icon_;
  std::string custom_cursor_file_;
  platform::Cursor custom_cursor_;
  // The new custom cursor replaces (and destroys) the one loaded before.
  void SetCustomCursor(platform::Cursor cursor);
};

}  // namespace krt::control
