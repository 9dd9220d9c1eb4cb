// krtview as a container of the control: loading it, listing its members and driving it by a
// script.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/control.h"
#include "platform/window/window.h"

namespace krtview {

// The module, the control and the page window it is shown in, gone in reverse order.
struct Embedding {
  std::unique_ptr<platform::ControlSite> site;  // outlives the control
  std::unique_ptr<platform::ControlModule> module;
  platform::Control* control = nullptr;
  platform::Window page;

  ~Embedding();
  // Loads the module, creates the control with the site and a page window of the procedure
  // (activating it is the caller's); false with the reason.
  bool Start(std::string* why, platform::WindowProc page_proc, const std::string& title);
};

// One line "event NAME ARGS..." on stdout.
void PrintEvent(platform::Control& control, platform::DispId dispid, std::span<platform::Variant> args);

// Runs `--members` or `[DESIGN] --script FILE [--events] [--allow DIR]... [--answer BUTTON]...
// [--save-as PATH]... [--dialog STEPS] [--window]` when the command
// line asks for one and returns the exit code; -1 when it asks for neither.
int RunControlCommand(int argc, char** argv);
// What krtview answers the control's message boxes and save dialogs with, taken in order:
// boxes by button name (ok, cancel, yes, no, abort, retry, ignore), with the box's default (its
// first) button once the names run out; save dialogs by path, Cancel once they run out. Each
// box and dialog is told on stderr with its answer.
struct DialogAnswers {
  std::vector<int> buttons;
  std::vector<std::string> save_paths;
};
// The button id of a name, 0 for a name that is none.
int ButtonOfName(const std::string& name);
// Installs the answers as the window layer's responders. Interactive (a window on a display),
// what the command line leaves open is shown as the drawn box or dialog for the user instead.
void AnswerDialogs(DialogAnswers answers, bool interactive);

// The folders krtview grants the control's scripts: its working directory and each --allow DIR.
std::vector<std::string> GrantedFolders(const std::vector<std::string>& allowed);

// krtview's download service for the control: the whole body of a 2xx answer to an http or
// https URL, in a new file of krtview's own cache folder (removed when krtview ends); nothing
// when the download fails. A server that stalls ends it by the network layer's limits.
std::optional<std::string> DownloadToCache(std::string_view url);

}  // namespace krtview
