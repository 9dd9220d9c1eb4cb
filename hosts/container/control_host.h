// krtview as a container of the control: loading it, listing its members and driving it by a
// script.
#pragma once

#include <memory>
#include <span>
#include <string>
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

// Runs `--members` or `[DESIGN] --script FILE [--events] [--allow DIR]...` when the command
// line asks for one and returns the exit code; -1 when it asks for neither.
int RunControlCommand(int argc, char** argv);
// The folders krtview grants the control's scripts: its working directory and each --allow DIR.
std::vector<std::string> GrantedFolders(const std::vector<std::string>& allowed);

}  // namespace krtview
