// The operations a host (the control, the plug-in, a test) installs for the engine to report to.
// The engine ignores what they return, except the message box's button.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace krt {

// Buttons and answers of message boxes, with the values the hosts' dialogs use.
inline constexpr unsigned kBoxOk = 0x0;
inline constexpr unsigned kBoxOkCancel = 0x1;
inline constexpr unsigned kBoxYesNo = 0x4;
inline constexpr unsigned kBoxIconInformation = 0x40;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

struct EngineHost {
  using TextOp = std::function<void(int instance, const std::string& text)>;
  TextOp show_error;
  TextOp show_message;
  TextOp show_prompt;
  TextOp show_command;
  TextOp show_readout;
  std::function<int(int instance, const std::string& caption, const std::string& text,
                    unsigned buttons)>
      message_box;
  // A command or update finished, with its code.
  std::function<void(int instance, int code, const std::string& text)> command_done;
  // An error with its code, which the control passes on as its error event.
  std::function<void(int instance, int code, const std::string& text)> report_error;
  // The engine changed settings a host may show.
  std::function<void(int instance)> settings_changed;
  // Offered each located candidate; any accept value other than 1 rejects it.
  std::function<void(int instance, int32_t* accept, int32_t command)> pre_locate;
  // Capability flags.
  bool runs_in_plugin = false;
};

// Installs the host; an empty table (the default) drops every report.
void InstallEngineHost(EngineHost host);
const EngineHost& CurrentEngineHost();

void HostShowError(int instance, const std::string& text);
void HostShowMessage(int instance, const std::string& text);
void HostShowPrompt(int instance, const std::string& text);
void HostShowCommand(int instance, const std::string& text);
void HostShowReadout(int instance, const std::string& text);
void HostReportError(int instance, int code, const std::string& text);
void HostCommandDone(int instance, int code, const std::string& text);
void HostSettingsChanged(int instance);
// Without a host answering, a box counts as cancelled.
int HostMessageBox(int instance, const std::string& caption, const std::string& text,
                   unsigned buttons);

// Leaves the accept flag as it is when no host answers.
void HostPreLocate(int instance, int32_t* accept, int32_t command);

// Receives unrecoverable conditions; the caller goes on whatever happens here.
void FatalErrorHook(const std::string& message, int code);

}  // namespace krt
