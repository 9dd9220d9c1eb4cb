#include "engine/core/engine_host.h"

#include <utility>

namespace krt {
namespace {

EngineHost& HostTable() {
  static EngineHost host;
  return host;
}

void Call(const EngineHost::TextOp& op, int instance, const std::string& text) {
  if (op) op(instance, text);
}

}  // namespace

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

void HostCommandDone(int instance, int code, const std::string& text) {
  if (HostTable().command_done) HostTable().command_done(instance, code, text);
}

void HostSettingsChanged(int instance) {
  if (HostTable().settings_changed) HostTable().settings_changed(instance);
}

void HostPreLocate(int instance, int32_t* accept, int32_t command) {
  if (accept && HostTable().pre_locate) HostTable().pre_locate(instance, accept, command);
}

int HostMessageBox(int instance, const std::string& caption, const std::string& text,
                   unsigned buttons) {
  const auto& box = HostTable().message_box;
  return box ? box(instance, caption, text, buttons) : kAnswerCancel;
}

void FatalErrorHook(const std::string&, int) {}

}  // namespace krt
