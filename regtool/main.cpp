// quilla_ext: registers further file extensions for full-page display by the control.
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "platform/dialogs/dialogs.h"
#include "regtool/registry_ext.h"
#include "regtool/script.h"

extern char** environ;

namespace {

// The desktop's own opener gets the path as its one argument, no shell in between; its outcome
// is its own business, but the child is reaped so that none is left behind.
void OpenWithDesktop(const std::string& path) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return;
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

int RunWindow() {
  std::string error;
  if (!platform::InitializeWindowing(platform::Backend::kX11, &error)) {
    std::cerr << "quilla_ext: no display (" << error << "); --script FILE drives the form without one\n";
    return 1;
  }
  platform::SetMessageBoxResponder(platform::ShowDrawnMessageBox);
  int status = 0;
  {
    std::unique_ptr<quilla::TForm1> form = quilla::TForm1::Create(OpenWithDesktop);
    if (!form) {
      std::cerr << "quilla_ext: the form could not be built\n";
      status = 1;
    } else {
      platform::ShowWindow(form->Form1, platform::SW_SHOW);
      platform::Message msg;
      while (platform::GetMessage(&msg, platform::Window(), 0, 0))
        if (!form->FormKey(msg)) platform::DispatchMessage(msg);
    }
  }
  platform::ShutdownWindowing();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return RunWindow();
  if (argc == 3 && std::strcmp(argv[1], "--script") == 0) return quilla::RunScript(argv[2], std::cout, std::cerr);
  std::cerr << "usage: quilla_ext [--script FILE]\n";
  return 2;
}
