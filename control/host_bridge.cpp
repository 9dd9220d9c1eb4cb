// The control's bodies of the engine's host operations. Status texts travel as WM_USER
// requests sent to the view window, so that the control window's own handling fires them; the
// other notifications fire at once on the control that owns the instance, found through the
// cookie its record keeps (never a pointer).
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include <unistd.h>

#include "control/krtcustom_ctrl.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/tools/status_strip.h"
#include "platform/dialogs/dialogs.h"

namespace krt::control {

namespace {

using platform::Variant;

constexpr char kSaveAsTitle[] = "Save As";

// The status slots of an instance record.
enum StatusSlot { kCommandSlot = 0, kPromptSlot = 1, kErrorSlot = 2, kMessageSlot = 3 };

std::map<uint32_t, KrtcustomCtrl*>& Controls() {
  static std::map<uint32_t, KrtcustomCtrl*> controls;
  return controls;
}
uint32_t& NextCookie() {
  static uint32_t next = 1;
  return next;
}

// The record of a valid instance, without making it the engine's current one.
InstanceRecord* RecordOf(int instance) {
  if (instance < 0 || instance >= kInstanceSlots) return nullptr;
  InstanceRecord* r = Engine().core.instances[static_cast<size_t>(instance)].get();
  return r && r->State != kInstanceFree ? r : nullptr;
}

platform::Window ViewWindowOf(const InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return platform::Window();
  const ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  return v ? v->Window : platform::Window();
}

// The window an instance's texts go to: its view's, or without a file open the window of the
// control that holds the slot, so that a failed open is still heard.
platform::Window TextWindowOf(int instance) {
  if (const platform::Window view = ViewWindowOf(RecordOf(instance))) return view;
  const KrtcustomCtrl* c = ControlOfInstance(instance);
  return c ? c->window() : platform::Window();
}

// A text cut to fit its 100-character slot with the terminator.
void CopyIntoSlot(InstanceRecord* r, StatusSlot slot, const std::string& text) {
  std::array<char, 100>& into = r->ToolStatus.Texts[slot];
  const size_t n = std::min(text.size(), into.size() - 1);
  std::memcpy(into.data(), text.data(), n);
  into[n] = 0;
}

platform::LRESULT SendToView(int instance, uint32_t request, platform::WPARAM w, const std::string& text) {
  const platform::Window window = TextWindowOf(instance);
  if (!window) return 0;
  return platform::SendMessage(window, platform::WM_USER + request, w,
                               reinterpret_cast<platform::LPARAM>(text.c_str()));
}

void ShowStatusText(int instance, uint32_t request, StatusSlot slot, const std::string& text) {
  InstanceRecord* r = RecordOf(instance);
  if (!r || !ViewWindowOf(r)) return;
  SendToView(instance, request, 0, text);
  CopyIntoSlot(r, slot, text);
  if (r->OwnsStatusBar) PaintStatusBar(instance);
}

// The default instance belongs to no control: what the engine shows for it as a whole (a font
// that cannot be opened) goes to the control whose instance the engine works for.
int MessageInstance(int instance) {
  if (instance != 0 || ViewWindowOf(RecordOf(0))) return instance;
  return CurrentInstanceIndex();
}

void ReportError(int instance, int code, const std::string& text) {
  if (instance < 0) return;
  SendToView(instance, kErrorEvent, static_cast<platform::WPARAM>(static_cast<uint16_t>(code)), text);
}

}  // namespace

uint32_t RegisterControl(KrtcustomCtrl* control) {
  uint32_t cookie = NextCookie()++;
  if (cookie == 0) cookie = NextCookie()++;
  Controls()[cookie] = control;
  return cookie;
}

void UnregisterControl(uint32_t cookie) { Controls().erase(cookie); }

KrtcustomCtrl* ControlOfInstance(int instance) {
  const InstanceRecord* r = RecordOf(instance);
  if (r && r->HostDispatch != 0) {
    const auto it = Controls().find(r->HostDispatch);
    return it == Controls().end() ? nullptr : it->second;
  }
  // Without a file the record names no owner yet: the control holding the slot is the one.
  for (const auto& [cookie, control] : Controls())
    if (control->instance_index() == instance) return control;
  return nullptr;
}

void InstallControlHost() {
  EngineHost host;
  host.show_prompt = [](int i, const std::string& t) { ShowStatusText(i, kPromptEvent, kPromptSlot, t); };
  host.show_command = [](int i, const std::string& t) { ShowStatusText(i, kCommandEvent, kCommandSlot, t); };
  host.show_message = [](int i, const std::string& t) {
    ShowStatusText(MessageInstance(i), kMessageEvent, kMessageSlot, t);
  };
  host.show_readout = host.show_message;
  host.report_error = ReportError;
  host.show_error = [](int i, const std::string& t) {
    if (t.rfind(kRefusedFromOutsideText, 0) == 0)
      if (KrtcustomCtrl* c = ControlOfInstance(i)) c->NoteRefusal();
    // A command that succeeded clears the error text with an empty or blank one: that clears
    // the strip's field and is no error to tell the container of.
    const bool clears = t.find_first_not_of(" \t") == std::string::npos;
    if (clears) {
      if (InstanceRecord* r = RecordOf(i)) CopyIntoSlot(r, kErrorSlot, "");
    } else {
      ReportError(i, kPlainErrorCode, t);
    }
    if (InstanceRecord* r = RecordOf(i); r && r->OwnsStatusBar && ViewWindowOf(r)) PaintStatusBar(i);
  };
  host.command_done = [](int i, int code, const std::string& t) -> intptr_t {
    return RecordOf(i) ? SendToView(i, kCommandDoneEvent, static_cast<uint16_t>(code), t) : 0;
  };
  host.data_received = [](int i, int code, const std::string& t) {
    if (KrtcustomCtrl* c = ControlOfInstance(i)) c->FireCodeAndText(kDataReceived, static_cast<int16_t>(code), t);
  };
  host.element_located = [](LocatedElementReport& l) {
    KrtcustomCtrl* c = ControlOfInstance(l.instance);
    if (!c) return;
    Variant args[] = {Variant::RefI2(&l.accept), Variant::RefR8(&l.x), Variant::RefR8(&l.y),
                      Variant::RefR8(&l.z), Variant::Str(l.file_name), Variant::RefI2(&l.file_number),
                      Variant::RefI4(&l.file_position)};
    c->FireEvent(kKrtLocate, args);
    // The container's callback hears the accept value as the event's handlers left it.
    if (ControlHooks().located) ControlHooks().located(l.accept);
  };
  host.pre_locate = [](int i, int32_t* accept, int32_t command) {
    KrtcustomCtrl* c = ControlOfInstance(i);
    if (!c) return;
    Variant args[] = {Variant::RefI4(accept), Variant::RefI4(&command)};
    c->FireEvent(kKrtPreLocate, args);
  };
  host.snapped = [](int i, int mode, double x, double y, double z) {
    KrtcustomCtrl* c = ControlOfInstance(i);
    if (!c) return;
    int16_t snap = static_cast<int16_t>(mode);
    Variant args[] = {Variant::RefI2(&snap), Variant::RefR8(&x), Variant::RefR8(&y), Variant::RefR8(&z)};
    c->FireEvent(kKrtSnap, args);
  };
  host.rectangle_done = [](int i) {
    KrtcustomCtrl* c = ControlOfInstance(i);
    int count = 0;
    if (!c || GetToolDesignPoints(nullptr, &count) < 2) return;
    std::vector<Point3d> points(static_cast<size_t>(count));
    GetToolDesignPoints(points.data(), &count);
    // The second point comes first, as the tool's points were entered.
    double v[6] = {points[1].x, points[1].y, points[1].z, points[0].x, points[0].y, points[0].z};
    Variant args[] = {Variant::RefR8(&v[0]), Variant::RefR8(&v[1]), Variant::RefR8(&v[2]),
                      Variant::RefR8(&v[3]), Variant::RefR8(&v[4]), Variant::RefR8(&v[5])};
    c->FireEvent(kKrtRectangle, args);
  };
  host.post_print = [](int i, uint32_t dc, int top, int left, int bottom, int right) {
    KrtcustomCtrl* c = ControlOfInstance(i);
    if (!c) return;
    int32_t v[5] = {static_cast<int32_t>(dc), top, left, bottom, right};
    Variant args[] = {Variant::RefI4(&v[0]), Variant::RefI4(&v[1]), Variant::RefI4(&v[2]),
                      Variant::RefI4(&v[3]), Variant::RefI4(&v[4])};
    c->FireEvent(kKrtPostPrint, args);
  };
  host.navigate = [](int i, const std::string& url, const std::string& frame) {
    if (KrtcustomCtrl* c = ControlOfInstance(i)) c->NavigateBrowser(url, frame);
  };
  host.database_linkage = [](const DatabaseLinkageReport& l) {
    KrtcustomCtrl* c = ControlOfInstance(l.instance);
    if (!c) return;
    int16_t entity = l.entity;
    int32_t mslink = l.mslink;
    Variant args[] = {Variant::RefI2(&entity), Variant::RefI4(&mslink), Variant::Str(l.database)};
    c->FireEvent(kDbaseLinkageReceived, args);
    c->NavigateBrowser(l.url, l.frame);
  };
  // Boxes and the save dialog belong to the control's window; the container's responder answers
  // them. A box nobody answers counts as cancelled.
  host.message_box = [](int i, const std::string& caption, const std::string& text, unsigned buttons) {
    const KrtcustomCtrl* c = ControlOfInstance(i);
    const int answer = platform::MessageBox(c ? c->window() : platform::Window(), text, caption, buttons);
    return answer == 0 ? kAnswerCancel : answer;
  };
  host.save_file_dialog = [](const SaveFileRequest& request) -> std::optional<std::string> {
    const KrtcustomCtrl* c = ControlOfInstance(request.instance);
    platform::OpenFileRequest dialog;
    dialog.owner = c ? c->window() : platform::Window();
    dialog.title = kSaveAsTitle;
    dialog.filter = request.filter;
    dialog.initialDir = request.initial_dir;
    dialog.fileName = request.file_name;
    if (!platform::GetSaveFileName(&dialog)) return std::nullopt;
    return dialog.fileName;
  };
  // The engine's paths pass the same policy as the paths of the control's members.
  host.allows_path = [](int i, const std::string& path) {
    if (KrtcustomCtrl* c = ControlOfInstance(i)) return c->AllowPath(path);
    ReportError(i, kPlainErrorCode, kAccessDeniedText + path);
    return false;
  };
  host.access_roots = [](int i) {
    KrtcustomCtrl* c = ControlOfInstance(i);
    return c ? c->AccessRoots(true) : std::vector<std::string>{};
  };
  host.active_instance = [] { return Engine().core.current_instance; };
  // A macro program's input$ asks a person only where one sits at the standard input.
  host.has_console = ::isatty(STDIN_FILENO) == 1;
  // Also without a file: the control window's own handling keeps the text in the slot.
  host.nmea_sentence = [](int i, const std::string& t) { SendToView(i, kNmeaEvent, 0, t); };
  InstallEngineHost(std::move(host));
}

void KeepMessageText(int instance, const std::string& text) {
  if (InstanceRecord* r = RecordOf(instance)) CopyIntoSlot(r, kMessageSlot, text);
}

platform::HResult KrtcustomCtrl::FireEvent(platform::DispId dispid, std::span<Variant> args) {
  return connection().Fire(dispid, args);
}

void KrtcustomCtrl::FireText(platform::DispId dispid, const std::string& text) {
  Variant args[] = {Variant::Str(text)};
  FireEvent(dispid, args);
}

void KrtcustomCtrl::FireCodeAndText(platform::DispId dispid, int16_t code, const std::string& text) {
  Variant args[] = {Variant::RefI2(&code), Variant::Str(text)};
  FireEvent(dispid, args);
}

void KrtcustomCtrl::NavigateBrowser(const std::string& url, const std::string& frame) {
  if (site() == nullptr || !site()->HasBrowser()) return;
  // The frame name travels as a wide string of at most 128 characters.
  site()->Navigate(url, std::string_view(frame).substr(0, 128));
}

}  // namespace krt::control
