/*
 * Forwards the engine's reports and questions to callbacks held in one process-wide table.
 * InstallEngineHost replaces the table, and the Host functions look their callback up at call
 * time, so a new table takes effect with the next call. Without a callback a report is dropped,
 * and a question gets a fixed fallback such as 0, -1 or a cancelled answer. The table has no lock
 * of its own, so installing must not overlap a call from another thread.
 */
#include "engine/core/engine_host.h"

#include <utility>

#include "engine/geometry/geometry_codes.h"
#include "engine/tools/tool_engine.h"

namespace krt {
namespace {

// A function-local static is built on first use, so even a report made during static
// initialisation finds a constructed, empty table.
EngineHost& HostTable() {
  static EngineHost host;
  return host;
}

// Calling an empty std::function throws std::bad_function_call; the test turns an uninstalled
// callback into a no-op instead.
void Call(const EngineHost::TextOp& op, int instance, const std::string& text) {
  if (op) op(instance, text);
}

}  // namespace

// Callbacks left empty in the new table are not inherited from the old one. A callback must not
// call this, because the assignment destroys the function object that is still running.
void InstallEngineHost(EngineHost host) { HostTable() = std::move(host); }
const EngineHost& CurrentEngineHost() { return HostTable(); }

void HostShowError(int instance, const std::string& text) {
  Call(HostTable().show_error, instance, text);
}
void HostShowMessage(int instance, const std::string& text) {
  Call(HostTable().show_message, instance, text);
}
void HostShowPrompt(int instance, const std::string& text) {
  Call(HostTable().show_prompt, instance, text);
}
void HostShowCommand(int instance, const std::string& text) {
  Call(HostTable().show_command, instance, text);
}
void HostShowReadout(int instance, const std::string& text) {
  Call(HostTable().show_readout, instance, text);
}

void HostReportError(int instance, int code, const std::string& text) {
  if (HostTable().report_error) HostTable().report_error(instance, code, text);
}

// A result of 0 can mean either that no host is listening or that the host answered 0.
intptr_t HostCommandDone(int instance, int code, const std::string& text) {
  return HostTable().command_done ? HostTable().command_done(instance, code, text) : 0;
}

void HostDataReceived(int instance, int code, const std::string& text) {
  if (HostTable().data_received) HostTable().data_received(instance, code, text);
}

// The report is taken by value: the host edits this local copy through the reference, and only
// accept travels back to the caller.
int16_t HostElementLocated(LocatedElementReport located) {
  if (HostTable().element_located) HostTable().element_located(located);
  return located.accept;
}

void HostSnapped(int instance, int snap_mode, double x, double y, double z) {
  if (HostTable().snapped) HostTable().snapped(instance, snap_mode, x, y, z);
}

void HostRectangleDone(int instance) {
  if (HostTable().rectangle_done) HostTable().rectangle_done(instance);
}

void HostPostPrint(int instance, uint32_t printer_dc, int top, int left, int bottom, int right) {
  if (HostTable().post_print) HostTable().post_print(instance, printer_dc, top, left, bottom, right);
}

// An installed follow_link takes the link alone; navigate is then not called as well. The result
// is 0 on both paths, so it does not tell whether a host took the link.
int HostFollowLink(int instance, const std::string& url, const std::string& frame) {
  if (HostTable().follow_link)
    HostTable().follow_link(instance, url, frame);
  else
    HostNavigate(instance, url, frame);
  return 0;
}

int HostRequestUrl(int instance, const std::string& url) {
  return HostTable().request_url ? HostTable().request_url(instance, url) : -1;
}

void HostNavigate(int instance, const std::string& url, const std::string& frame) {
  if (HostTable().navigate) HostTable().navigate(instance, url, frame);
}

void HostDatabaseLinkageReceived(const DatabaseLinkageReport& linkage) {
  if (HostTable().database_linkage) HostTable().database_linkage(linkage);
}

int HostGetActiveInstance() { return HostTable().active_instance ? HostTable().active_instance() : -1; }

// Calls the host directly on the calling thread, without queueing, so the callback must do its own
// synchronising.
void HostNmeaSentence(int instance, const std::string& sentence) {
  if (HostTable().nmea_sentence) HostTable().nmea_sentence(instance, sentence);
}

void HostSettingsChanged(int instance) {
  if (HostTable().settings_changed) HostTable().settings_changed(instance);
}

// A null accept skips the host altogether, so the callback may dereference the pointer unchecked.
void HostPreLocate(int instance, int32_t* accept, int32_t command) {
  if (accept && HostTable().pre_locate) HostTable().pre_locate(instance, accept, command);
}

// Cancel is the fallback even for boxes without such a button: a kBoxYesNo caller must be ready
// for kAnswerCancel besides yes and no.
int HostMessageBox(int instance, const std::string& caption, const std::string& text,
                   unsigned buttons) {
  const auto& box = HostTable().message_box;
  return box ? box(instance, caption, text, buttons) : kAnswerCancel;
}

std::optional<std::string> HostChooseSaveFile(const SaveFileRequest& request) {
  const auto& dialog = HostTable().save_file_dialog;
  return dialog ? dialog(request) : std::nullopt;
}

// Only kFatalOutOfMemory raises a dialog; with another code the call does nothing.
void FatalErrorHook(const std::string& message, int code) {
  // The box is shown and the caller goes on: the engine survives what it reports here.
  if (code == kFatalOutOfMemory) ShowFatalDialog(platform::Window(), message, "out of memory");
}

}  // namespace krt
