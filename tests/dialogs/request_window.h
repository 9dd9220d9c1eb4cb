// The window the engine's dialogs send their requests to, standing in for the control's: it runs
// the same engine services the control runs and remembers every request it heard.
#pragma once

#include <string>
#include <vector>

#include "engine/core/engine_host.h"
#include "engine/dimensions/cell_dialog.h"
#include "engine/tools/dialog_requests.h"
#include "engine/tools/host_requests.h"
#include "platform/window/window.h"

namespace krt::test {

// Gives dialog tests a real window to send requests to. Messages from WM_USER to WM_USER + 0x7F
// are logged and then passed to the matching engine service, whose result goes back to the dialog.
// The log is static and shared by all objects of the class, so use one at a time and keep it alive
// while a dialog can still send to it.
struct HeardRequest {
  uint32_t code = 0;  // the offset from WM_USER
  platform::WPARAM wParam = 0;
  platform::LPARAM lParam = 0;
  std::string text;  // the error text of kShowError
};

class RequestWindow {
 public:
  RequestWindow() {
    platform::WindowClass c;
    c.className = "krt.requestwindow";
    c.proc = Proc;
    platform::RegisterWindowClass(c);
    window_ = platform::CreateWindowEx(0, "krt.requestwindow", "view", platform::WS_OVERLAPPED, 0, 0, 400, 300,
                                       platform::Window(), platform::Menu());
    // The log outlives the object, so a new window starts without the requests of the last test.
    Heard().clear();
  }
  ~RequestWindow() { platform::DestroyWindow(window_); }
  // A copy would destroy the same window a second time.
  RequestWindow(const RequestWindow&) = delete;
  RequestWindow& operator=(const RequestWindow&) = delete;

  platform::Window window() const { return window_; }
  static std::vector<HeardRequest>& Heard() {
    static std::vector<HeardRequest> heard;
    return heard;
  }
  // The requests of that code, in order.
  static std::vector<HeardRequest> Of(uint32_t code) {
    std::vector<HeardRequest> out;
    for (const HeardRequest& h : Heard())
      if (h.code == code) out.push_back(h);
    return out;
  }

 private:
  static platform::LRESULT Proc(platform::Window w, uint32_t m, platform::WPARAM wp, platform::LPARAM lp) {
    if (m < platform::WM_USER || m > platform::WM_USER + 0x7F) return platform::DefWindowProc(w, m, wp, lp);
    const uint32_t code = m - platform::WM_USER;
    const int l = static_cast<int>(lp);
    HeardRequest h{code, wp, lp, ""};
    // Only this request carries a pointer in lParam. The text is copied at once because the sender
    // may release it after the call.
    if (code == kShowError && lp) h.text = reinterpret_cast<const char*>(lp);
    // Logged before the service runs, so requests sent from within it come later in the log.
    Heard().push_back(h);
    switch (code) {
      case kFillCellList: return ListCellsForDialog(l);
      case kCellDialogAction: return CellDialogAction(static_cast<int>(wp), l);
      case kAttachCellLibrary: return AttachCellLibraryForDialog(l);
      case kPlaceFence: return StartFencePlacement(static_cast<int>(wp), l);
      case kFenceOperation: return PerformDialogFenceOperation(static_cast<int>(wp), l);
      case kShowError:
        if (lp) HostShowError(0, h.text);
        return 0;
      case kAnalyzeStep: return StepAnalyzeComponent(static_cast<int>(wp), l);
      default: return 0;
    }
  }
  platform::Window window_;
};

}  // namespace krt::test
