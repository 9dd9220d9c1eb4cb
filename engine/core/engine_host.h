// The operations a host (the control, the plug-in, a test) installs for the engine to report to.
// The engine ignores what they return, except the message box's button, the save dialog's path
// and the access policy's answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// What a locate found, as the host hears it.
struct LocatedElementReport {
  int instance = 0;
  int16_t accept = 1;
  double x = 0, y = 0, z = 0;
  std::string file_name;
  int16_t file_number = 0;
  int32_t file_position = 0;
};

// A database linkage the interactive database command found, and where the browser goes.
struct DatabaseLinkageReport {
  int instance = 0;
  int16_t entity = 0;
  int32_t mslink = 0;
  std::string database;
  std::string url;
  std::string frame;
};

// What the save dialog is asked: filter pairs of description and patterns, '|'-separated
// ("Design Files(*.DGN)|*.dgn"), the pair selected first (from 1), the folder it opens in and the
// proposed file name. Choosing an existing file asks before it is replaced.
struct SaveFileRequest {
  int instance = 0;
  std::string filter;
  int filter_index = 1;
  std::string initial_dir;
  std::string file_name;
};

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
  // A command or update finished, with its code; the host's answer comes back.
  std::function<intptr_t(int instance, int code, const std::string& text)> command_done;
  // An error with its code, which the control passes on as its error event.
  std::function<void(int instance, int code, const std::string& text)> report_error;
  // The engine changed settings a host may show.
  std::function<void(int instance)> settings_changed;
  // Offered each located candidate; any accept value other than 1 rejects it.
  std::function<void(int instance, int32_t* accept, int32_t command)> pre_locate;
  // The engine received data for the host.
  std::function<void(int instance, int code, const std::string& text)> data_received;
  // An element was located; the host may change the accept value.
  std::function<void(LocatedElementReport& located)> element_located;
  std::function<void(int instance, int snap_mode, double x, double y, double z)> snapped;
  // The Rectangle command completed.
  std::function<void(int instance)> rectangle_done;
  // A printed page was drawn into the printer context (its raw value) over the page rectangle.
  std::function<void(int instance, uint32_t printer_dc, int top, int left, int bottom, int right)>
      post_print;
  // The hosting browser goes to url in the target frame.
  std::function<void(int instance, const std::string& url, const std::string& frame)> navigate;
  // A link the engine follows; without it the link goes to navigate.
  std::function<void(int instance, const std::string& url, const std::string& frame)> follow_link;
  // A plug-in host asks its browser for the URL; the answer arrives as a new stream to the
  // instance's embed.
  std::function<int(int instance, const std::string& url)> request_url;
  std::function<void(const DatabaseLinkageReport& linkage)> database_linkage;
  // The instance the host bound last; -1 without one.
  std::function<int()> active_instance;
  // A GPS sentence, from the reader's own thread.
  std::function<void(int instance, const std::string& sentence)> nmea_sentence;
  // The save dialog: the chosen path, or nothing when it was cancelled.
  std::function<std::optional<std::string>(const SaveFileRequest& request)> save_file_dialog;
  // The host's access policy for a path the engine is about to open or write: true when it may.
  // A host that refuses says so to its user itself.
  std::function<bool(int instance, const std::string& path)> allows_path;
  // The folders names stored in the instance's design may lead to, besides the engine's private
  // work directory; without it, the master file's folder.
  std::function<std::vector<std::string>(int instance)> access_roots;
  // Capability flags.
  bool runs_in_plugin = false;
  // The work comes from the user's own hand (a container's script, its command line, mouse and
  // menu input); a host that serves pages or packages turns it off.
  bool trusted_content = true;
  // Macro source inside a package's menu definitions may be compiled.
  bool allows_server_macros = false;
  // Standard input is a person's console: a macro program's input$ may read from it.
  bool has_console = false;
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
intptr_t HostCommandDone(int instance, int code, const std::string& text);
void HostDataReceived(int instance, int code, const std::string& text);
// The accept value as the host left it.
int16_t HostElementLocated(LocatedElementReport located);
void HostSnapped(int instance, int snap_mode, double x, double y, double z);
void HostRectangleDone(int instance);
void HostPostPrint(int instance, uint32_t printer_dc, int top, int left, int bottom, int right);
// Both go to the hosting browser; without one nothing happens.
int HostFollowLink(int instance, const std::string& url, const std::string& frame);
void HostNavigate(int instance, const std::string& url, const std::string& frame);
void HostDatabaseLinkageReceived(const DatabaseLinkageReport& linkage);
// The host's answer; -1 when no host asks a browser.
int HostRequestUrl(int instance, const std::string& url);
// -1 when no host answers.
int HostGetActiveInstance();
void HostNmeaSentence(int instance, const std::string& sentence);
void HostSettingsChanged(int instance);
// Without a host answering, a box counts as cancelled.
int HostMessageBox(int instance, const std::string& caption, const std::string& text,
                   unsigned buttons);

// The chosen path; without a host answering the dialog counts as cancelled.
std::optional<std::string> HostChooseSaveFile(const SaveFileRequest& request);

// Leaves the accept flag as it is when no host answers.
void HostPreLocate(int instance, int32_t* accept, int32_t command);

// Receives unrecoverable conditions; the caller goes on whatever happens here.
void FatalErrorHook(const std::string& message, int code);

}  // namespace krt
