// The command selectors (Place, Measure, Edit, ClipBoard, Undo), the dialogs by number, key-ins,
// menu commands, undo marks and the text the text placement commands place.
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>

#include "control/krtcustom_ctrl.h"
#include "control/view_members.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/plot_file.h"
#include "engine/dialogs/print_job.h"
#include "engine/dialogs/precision_input.h"
#include "engine/display/display_state.h"
#include "engine/elements/current_element.h"
#include "engine/elements/selection_set.h"
#include "engine/tools/arc_circle_placement.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/dialog_requests.h"
#include "engine/tools/host_services.h"
#include "engine/tools/keyins.h"
#include "engine/tools/linestring_placement.h"
#include "engine/tools/menu_commands.h"
#include "engine/tools/place_line.h"
#include "engine/tools/shape_placement.h"
#include "engine/tools/text_placement.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/undo_journal.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

// The largest value each selector takes; Selector drops a put above it. A value inside the range
// can still have no command, such as 9 for Place or 19 for Edit, and is then kept without starting
// anything.
constexpr int16_t kPlaceMax = 23, kMeasureMax = 4, kEditMax = 19, kClipBoardMax = 3, kUndoMax = 2;
constexpr int16_t kDialogMax = 38;
// The windows are indexed by the dialog value itself, so the highest value, 38, needs 39 slots.
constexpr size_t kDialogMaxSlots = kDialogMax + 1;
// What the text placement values copy of TextString.
constexpr size_t kPlacedTextLimit = 2048;

using Command = void (*)(ToolEvent&);
using Launcher = int (*)(const DialogRequest&, platform::Window*);
using ModalLauncher = int (*)(const DialogRequest&);

// The commands of the selector values, by value; a value without one starts nothing.
const std::map<int, Command> kPlaceStarts = {
    {1, StartPlacePointCell},
    {2, StartPlaceCell},
    {4, [](ToolEvent& e) { StartPlaceLinestring(e); }},
    {5, [](ToolEvent& e) { StartPlaceIrregularShape(e); }},
    {6, [](ToolEvent& e) { StartPlaceShape(e); }},
    {8, [](ToolEvent& e) { StartPlaceArcByRadius(e); }},
    {10, [](ToolEvent& e) { StartPlaceStreamLinestring(e); }},
    {11, [](ToolEvent& e) { StartPlaceCurve(e); }},
    {12, [](ToolEvent& e) { StartCreateComplexChain(e); }},
    {13, [](ToolEvent& e) { StartPlaceCircle(e); }},
    {14, [](ToolEvent& e) { StartCreateComplexShape(e); }},
    {15, [](ToolEvent& e) { StartPlaceEllipse(e); }},
    {16, [](ToolEvent& e) { StartPlaceArcByEdge(e); }},
};
// 0 is in the selector's range but has no entry, so putting it keeps the value and marks the
// control modified.
const std::map<int, Command> kMeasureStarts = {
    {1, StartMeasureAngle}, {2, StartMeasureArea}, {3, StartMeasureElement}, {4, StartMeasureDistance}};
// 1 is left out because Edit handles it before it looks here.
const std::map<int, Command> kEditStarts = {
    {2, StartCopyElement},           {3, StartDeleteElement},      {4, [](ToolEvent& e) { StartEditText(e); }},
    {5, StartHatchElement},          {6, StartModifyElement},      {7, StartMoveElement},
    {8, StartScaleRotateMove},       {9, StartExtendElement},      {10, StartPartialDelete},
    {11, StartCopyParallel},         {12, StartExtractSymbology},  {13, StartRotateElement},
    {14, StartExtendToIntersection}, {15, StartExtendToElement},   {16, StartScaleElement},
    {17, StartAreaFill},             {18, StartScaleWithMouse},
};
// The dialogs that need an open file, and the commands some values run in their place.
const std::map<int, Launcher> kDialogLaunchers = {
    {2, ShowCellDlgBox},           {4, ShowElementTypesDlgBox},     {6, ShowGridDlgBox},
    {7, ShowHatchDlgBox},          {9, ShowLevelsDlgBox},           {12, ShowReferenceDlgBox},
    {13, ShowSavedViewDlgBox},     {14, ShowSettingDlgBox},         {16, ShowViewAttributesDlgBox},
    {18, ShowRasterDisplayDlgBox}, {19, ShowFenceDlgBox},           {20, ShowCoordinateReadoutDlgBox},
    {23, ShowLinkSearchDlgBox},    {24, ShowTextSearchDlgBox},      {25, ShowViewRotDlgBox},
    {29, ShowLayerManagerDlgBox},  {30, ShowDimensionSettingsDlgBox}, {31, ShowKeyinDlgBox},
    {32, ShowImageSelectDlgBox},   {34, ShowLocksDlgBox},           {35, ShowStreamDigitizeDlgBox},
    {38, ShowLayOutManagerDlgBox},
};
// These launchers take no window to fill in, so Dialogs has nothing to keep after they return.
const std::map<int, ModalLauncher> kModalDialogs = {
    {3, ShowColorPaletteDlgBox}, {10, ShowLevelsUsedAfterLoadPass}, {17, ShowWorkDlgBox}, {33, ShowTiffCreateDialog}};
// These start a command through the control's event instead of opening a window through a
// DialogRequest, so Dialogs must have filled in the event's instance and window first.
const std::map<int, Command> kDialogCommands = {
    {22, StartAnalyzeElement}, {26, StartLinkTool}, {36, StartDisplayTagText}};
// The dialogs that run without an open file.
const std::map<int, ModalLauncher> kFilelessDialogs = {
    {15, ShowOptionsDlgBox}, {21, ShowImportFontDlgBox}, {37, ShowAboutPluginDlgBox}};
// Dialog values that Dialogs handles by name instead of by table. 1, 5 and 28 are served before
// the check for an open file, 27 after it.
constexpr int kAboutDialog = 1, kOpenReadOnly = 5, kOpenForWrite = 28, kPrecisionInput = 27;
constexpr int kPlotDialog = 8, kPrintDialog = 11;
// The modeless dialogs whose window is kept for the process, and the slot each keeps it in:
// the Layer Manager, the Keyin and the Layout Manager dialogs share one.
int KeptWindowSlot(int value) {
  // This test has to come first: 31 would otherwise get a slot of its own from the ranges below,
  // and 38, which is in none of them, would get no slot.
  if (value == 29 || value == 31 || value == 38) return 29;
  const bool kept = (value >= 18 && value <= 20) || (value >= 23 && value <= 25) || value == 27 ||
                    (value >= 29 && value <= 32) || value == 34 || value == 35;
  // -1 tells Dialogs to drop the window handle. Value 14, for example, has a launcher that takes a
  // window but no slot here.
  return kept ? value : -1;
}
// One array serves all controls of the process, so a dialog opened from a second control replaces
// the handle kept in that slot by the first.
std::array<platform::Window, kDialogMaxSlots>& KeptDialogWindows() {
  static std::array<platform::Window, kDialogMaxSlots> windows{};
  return windows;
}

// Starts the command of the value; false when the value has none.
bool Run(const std::map<int, Command>& table, int value, ToolEvent& event) {
  const auto it = table.find(value);
  // The false reaches Selector through the start function and makes it mark the control modified.
  if (it == table.end()) return false;
  it->second(event);
  return true;
}

}  // namespace

// Builds the get, put and method bodies of the command members by name. A put on a selector runs
// from Selector's checks to a start function such as Place or Edit, which reads the event Selector
// has just filled in and starts a command from a table or by a direct call. The bodies hold the
// control by reference, so they must not outlive it.
struct CommandMembers {
  // A selector: values outside 0..max are ignored before binding; without a file nothing
  // changes; else the value is kept and its command starts. start gives false for a value that
  // starts nothing, which marks the control modified.
  using Start = std::function<bool(KrtcustomCtrl&, int16_t)>;
  // The pointer to member lets one pair of bodies serve all five selector properties. field, max
  // and start are captured by value because the bodies run long after this call has returned. The
  // getter reads the kept value without binding or checking for a file.
  static MemberBodies Selector(KrtcustomCtrl& c, int16_t PersistedProperties::*field, int16_t max, Start start) {
    MemberBodies b;
    b.method_or_get = [&c, field](Invocation&) { return Variant::I2(c.props_.*field); };
    b.put = [&c, field, max, start](Invocation& call) {
      // A value that does not convert to a short becomes -1 and is dropped by the range test, just
      // like a negative one.
      const int16_t value = call.value().i2().value_or(-1);
      if (value < 0 || value > max) return Variant();
      // The bind comes before instance_index_ is read, both for the file check and for the event.
      c.BindInstance();
      if (!c.IsFileOpen(c.instance_index_)) return Variant();
      c.props_.*field = value;
      // Filled in before start runs, since the start functions hand this same event on to the
      // commands. The other fields keep what earlier input left in them.
      c.event_.Instance = c.instance_index_;
      c.event_.Window = c.window().raw();
      if (!start(c, value)) c.SetModifiedFlag();
      return Variant();
    };
    return b;
  }

  static bool Place(KrtcustomCtrl& c, int16_t value) {
    // 0 starts no command but resets the instance's tool. It returns true, so the control is not
    // marked modified.
    if (value == 0) {
      ResetTool(c.instance_index_);
      return true;
    }
    if (value == 3) {
      StartPlaceLine(c.event_);
      return true;
    }
    // 7 and 18 place a text node, 17 and 19 plain text. With an empty TextString, 7 gives OneShot
    // 0 while 18 gives 1.
    if (value == 7 || value == 17 || value == 18 || value == 19) {
      const std::string text = c.text_string_.substr(0, kPlacedTextLimit);
      // 7 and 17 place once only with a text given; 18 and 19 always.
      c.event_.OneShot = (value >= 18 || !text.empty()) ? 1 : 0;
      (value == 7 || value == 18) ? StartPlaceTextNode(c.event_, text) : StartPlaceText(c.event_, text);
      return true;
    }
    // The dimension kinds count from 1: value 20 passes 1 and 23 passes 4. Selector has already
    // refused anything above 23, so no upper test is needed here.
    if (value >= 20) {
      StartPlaceDimension(c.event_, value - 19);
      return true;
    }
    return Run(kPlaceStarts, value, c.event_);
  }

  static bool Measure(KrtcustomCtrl& c, int16_t value) { return Run(kMeasureStarts, value, c.event_); }

  // Value 1 acts at once on the current element, while 2 to 18 start a command from the table. 0
  // and 19 find nothing and return false.
  static bool Edit(KrtcustomCtrl& c, int16_t value) {
    if (value == 1) {
      // The area fill of the current element takes the active colour.
      InstanceRecord* r = GetInstanceRecord(c.instance_index_);
      // Without a current element nothing is filled, yet the value still counts as handled.
      if (CurrentElement* e = FileCurrentElement(r)) {
        DisplayParams fill;
        // A record without settings falls back to colour index 0.
        fill.ColorIndex = r->Settings ? r->Settings->ActiveColor : 0;
        e->SetAreaFill(fill, 0);
      }
      return true;
    }
    return Run(kEditStarts, value, c.event_);
  }

  static bool ClipBoard(KrtcustomCtrl& c, int16_t value) {
    // 0, 2 and 3 pass the range check but start nothing; they are kept and mark the control
    // modified.
    if (value != 1) return false;
    StartCopyToClipboard(c.event_);
    return true;
  }

  static bool Undo(KrtcustomCtrl& c, int16_t value) {
    InstanceRecord* r = GetInstanceRecord(c.instance_index_);
    // The selection is emptied first, for 0 as well, so that the undo or redo runs with nothing
    // selected.
    if (r && r->Selection) r->Selection->RemoveAll();
    if (value == 1) UndoLastChange(c.instance_index_);
    if (value == 2) RedoLastChange(c.instance_index_);
    return value != 0;
  }

  // The order of the branches is the rule here: the about box, the dialogs without a file and the
  // two open dialogs return early, and whatever is left needs an open file. The early returns also
  // skip the modified flag.
  static MemberBodies Dialogs(KrtcustomCtrl& c) {
    MemberBodies b;
    b.method_or_get = [&c](Invocation&) { return Variant::I2(c.props_.KrtDialogs); };
    b.put = [&c](Invocation& call) {
      const int16_t value = call.value().i2().value_or(-1);
      if (value < 0 || value > kDialogMax) return Variant();
      c.BindInstance();
      // Kept before the file check, unlike in Selector, so the getter gives the new value even
      // when no file is open and no dialog appears.
      c.props_.KrtDialogs = value;
      if (value == kAboutDialog) {
        c.ShowAboutBox();
        return Variant();
      }
      if (const auto fileless = kFilelessDialogs.find(value); fileless != kFilelessDialogs.end()) {
        // Of the three dialogs only 15 is given the control's instance; 21 and 37 run with
        // instance 0.
        fileless->second(DialogRequest{value == 15 ? c.instance_index_ : 0, &GetInstanceTable(), c.window()});
        return Variant();
      }
      if (value == kOpenReadOnly || value == kOpenForWrite) {
        // Set before the dialog shows, because the chosen file name comes back to OnRequest as
        // kOpenFileName, and that handler uses the setting to pick between opening for reading and
        // for writing.
        c.set_open_for_write(value == kOpenForWrite);
        // The dialog starts in the options' initial folder unless it remembers a later one.
        const std::string folder = Engine().dialogs.options.InitialDirectory;
        ShowHostOpenFileDialog(c.window(), kOpenFileCaption, 1, nullptr, kOpenFileFilterString,
                               folder.c_str(), value == kOpenReadOnly ? 2 : 0, 0);
        return Variant();
      }
      if (!c.IsFileOpen(c.instance_index_)) return Variant();
      const DialogRequest request{c.instance_index_, &GetInstanceTable(), c.window()};
      c.event_.Instance = c.instance_index_;
      c.event_.Window = c.window().raw();
      // Stays empty unless a launcher fills it in, so the modal dialogs, the plot, the print and
      // the commands leave nothing to keep.
      platform::Window shown;
      // The single values are tested before the tables, and each value has at most one match.
      // Value 0 matches nothing and falls through to Run, which starts nothing.
      if (value == kPrecisionInput) ShowPrecDlgBox(request, &shown);
      else if (value == kPlotDialog) CreatePlotFile(c.instance_index_, c.window(), 0, 0, nullptr);
      else if (value == kPrintDialog) RunPrintCommand(c);
      else if (const auto it = kDialogLaunchers.find(value); it != kDialogLaunchers.end()) it->second(request, &shown);
      else if (const auto modal = kModalDialogs.find(value); modal != kModalDialogs.end()) modal->second(request);
      else Run(kDialogCommands, value, c.event_);
      // Both tests matter: the slot may be -1, which must not index the array, and a launcher that
      // gave no window must not overwrite a handle kept earlier.
      if (const int slot = KeptWindowSlot(value); slot >= 0 && shown) KeptDialogWindows()[static_cast<size_t>(slot)] = shown;
      // Reached for each value that got past the file check, whatever its launcher or command
      // returned.
      c.SetModifiedFlag();
      return Variant();
    };
    return b;
  }

  // The control's print label goes with the print.
  static void RunPrintCommand(KrtcustomCtrl& c) {
    InstanceRecord* r = GetInstanceRecord(c.instance_index_);
    if (!r || !r->Printing) return;
    const std::string& label = c.props_.PrintLabel;
    // One byte is held back for the closing zero, so a label that does not fit loses its end.
    const size_t n = std::min(label.size(), sizeof r->Print.Label - 1);
    label.copy(r->Print.Label, n);
    // std::string::copy writes no terminator. Without this line a shorter label would be followed
    // by the rest of the previous one.
    r->Print.Label[n] = 0;
    r->Printing->RunPrintDialog();
  }

  // Needs no open file, so the text can be set before a design is opened. It is kept whole: a text
  // of 3000 bytes reads back in full, while Place passes on the first 2048.
  static MemberBodies TextString(KrtcustomCtrl& c) {
    MemberBodies b;
    b.method_or_get = [&c](Invocation&) { return Variant::Str(c.text_string_); };
    b.put = [&c](Invocation& call) {
      // A value that holds no string clears the text.
      const std::string text = call.value().str() ? call.value().str()->ToUtf8() : "";
      if (text != c.text_string_) c.text_string_ = text;
      return Variant();
    };
    return b;
  }

  // A method that needs an open file: -11 without one.
  static MemberBodies Bound(KrtcustomCtrl& c, std::function<int32_t(KrtcustomCtrl&, Invocation&)> body) {
    MemberBodies b;
    b.method_or_get = [&c, body](Invocation& call) {
      c.BindInstance();
      if (!c.IsFileOpen(c.instance_index_)) return Variant::I4(kNoFileOpen);
      return Variant::I4(body(c, call));
    };
    return b;
  }

  // The name must match exactly, including case. The bodies are built anew on each call and carry
  // no state of their own; what lasts is in the control.
  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    using P = PersistedProperties;
    if (name == "Place") return Selector(c, &P::Place, kPlaceMax, Place);
    if (name == "Measure") return Selector(c, &P::Measure, kMeasureMax, Measure);
    if (name == "Edit") return Selector(c, &P::Edit, kEditMax, Edit);
    if (name == "ClipBoard") return Selector(c, &P::ClipBoard, kClipBoardMax, ClipBoard);
    if (name == "Undo") return Selector(c, &P::Undo, kUndoMax, Undo);
    if (name == "KrtDialogs") return Dialogs(c);
    if (name == "TextString") return TextString(c);
    if (name == "SendKeyin")
      return Bound(c, [](KrtcustomCtrl& ctl, Invocation& call) {
        // The key-in's own outcome is not the member's.
        std::string line;
        // Without an argument the line stays empty and is still handed to ProcessKeyin.
        if (call.arg_count() > 0) platform::VariantToString(call.arg(0), &line);
        ProcessKeyin(ctl.instance_index_, line);
        return 0;
      });
    if (name == "SendMenuCommand")
      return Bound(c, [](KrtcustomCtrl& ctl, Invocation& call) {
        // A missing argument is dispatched as command 0.
        const int32_t command = call.arg_count() > 0 ? platform::VariantToLong(call.arg(0)) : 0;
        DispatchMenuCommand(ctl.instance_index_, static_cast<uint32_t>(command), 0);
        return 0;
      });
    // Returns the current undo count and stores nothing. The caller keeps the number and later
    // gives it to UndoToMark as the mark to go back to.
    if (name == "UndoSetMark") return Bound(c, [](KrtcustomCtrl&, Invocation&) { return GetUndoCount(); });
    if (name == "UndoToMark")
      return Bound(c, [](KrtcustomCtrl& ctl, Invocation& call) {
        // A missing argument becomes -1, and what UndoBackToCount makes of the mark is the
        // member's result.
        const int32_t mark = call.arg_count() > 0 ? platform::VariantToLong(call.arg(0)) : -1;
        return UndoBackToCount(ctl.instance_index_, mark);
      });
    // A name not handled here gives empty bodies, with neither a getter nor a put set.
    return MemberBodies{};
  }
};

MemberBodies CommandMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  return CommandMembers::Find(control, name);
}

}  // namespace krt::control
