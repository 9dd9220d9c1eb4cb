#include "tests/support/recording_host.h"

namespace krt::test {

RecordingHost::RecordingHost() {
  auto op = [this](const char* name) {
    return [this, name](int instance, const std::string& text) {
      calls_.push_back({name, instance, text, "", 0});
    };
  };
  table_.show_error = op("error");
  table_.show_message = op("message");
  table_.show_prompt = op("prompt");
  table_.show_command = op("command");
  table_.show_readout = op("readout");
  table_.message_box = [this](int instance, const std::string& caption, const std::string& text,
                              unsigned buttons) {
    calls_.push_back({"box", instance, text, caption, buttons});
    if (answers_.empty()) return kAnswerCancel;
    int a = answers_.front();
    answers_.pop_front();
    return a;
  };
  table_.report_error = [this](int instance, int code, const std::string& text) {
    calls_.push_back({"report", instance, text, "", 0, code});
  };
  table_.command_done = [this](int instance, int code, const std::string& text) {
    calls_.push_back({"done", instance, text, "", 0, code});
    return intptr_t{0};
  };
  table_.data_received = [this](int instance, int code, const std::string& text) {
    calls_.push_back({"data", instance, text, "", 0, code});
  };
  table_.settings_changed = [this](int instance) {
    calls_.push_back({"settings", instance, "", "", 0});
  };
  table_.snapped = [this](int instance, int mode, double x, double y, double z) {
    HostCall c{"snapped", instance, "", "", 0, mode};
    c.point = {x, y, z};
    calls_.push_back(c);
  };
  table_.element_located = [this](LocatedElementReport& l) {
    HostCall c{"located", l.instance, l.file_name, "", 0, l.accept};
    c.point = {l.x, l.y, l.z};
    c.number = l.file_number;
    c.position = l.file_position;
    calls_.push_back(c);
  };
  table_.pre_locate = [this](int, int32_t*, int32_t) { ++pre_locates_; };
  table_.run_modal_dialog = [this](int instance, const std::string& dialog) {
    calls_.push_back({"dialog", instance, dialog, "", 0});
    if (dialogs_.empty()) return -1;
    auto run = std::move(dialogs_.front());
    dialogs_.pop_front();
    return run(instance, dialog);
  };
  InstallEngineHost(table_);
}

RecordingHost::~RecordingHost() { InstallEngineHost(EngineHost{}); }

std::vector<std::string> RecordingHost::Texts(const std::string& op) const {
  std::vector<std::string> out;
  for (const auto& c : calls_)
    if (c.op == op) out.push_back(c.text);
  return out;
}

void RecordingHost::SetRunsInPlugin(bool value) {
  table_.runs_in_plugin = value;
  InstallEngineHost(table_);
}

}  // namespace krt::test
