// A copy of the shared design open for writing in one view that draws into a canvas, whose
// window records the messages the engine sends it: the ground of the dispatcher and key-in
// suites.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_settings.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/tools/data_points.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/undo_journal.h"
#include "platform/window/window.h"
#include "tests/support/canvas.h"
#include "tests/tools/tools_fixture.h"

namespace krt::test {

// The messages the view window received above WM_USER, with their arguments.
struct SentMessage {
  uint32_t message;
  platform::WPARAM w;
  platform::LPARAM l;
};
inline std::vector<SentMessage>& SentToView() {
  static std::vector<SentMessage> sent;
  return sent;
}
inline platform::LRESULT RecordingViewProc(platform::Window window, uint32_t message,
                                           platform::WPARAM w, platform::LPARAM l) {
  if (message >= platform::WM_USER) SentToView().push_back({message, w, l});
  return platform::DefWindowProc(window, message, w, l);
}

class CommandTest : public ToolsTest {
 protected:
  bool OpenDesign(const std::string& name, const std::string& source = kSmallTest) {
    path_ = CopyOf(source, name);
    if (path_.empty()) return false;
    AllocateUndoJournal("64");
    InstanceRecord* r = Open(path_, kFileModeReadWrite);
    if (!r) return false;
    PrepareActiveDesign(instance_);  // the header's working units
    platform::WindowClass c;
    c.className = "krt-command-test";
    c.proc = RecordingViewProc;
    platform::RegisterWindowClass(c);
    window_ = platform::CreateWindowEx(0, c.className, "", platform::WS_POPUP, 0, 0, Canvas::kSize,
                                       Canvas::kSize, platform::Window(), platform::Menu());
    r->CurrentView = 0;
    ViewRecord* v = r->Views[0].get();
    const double area[6] = {0, 0, 0, 100000, 100000, 0};
    std::copy(area, area + 6, v->WindowArea);
    v->PixelRect[0] = v->PixelRect[1] = 0;
    v->PixelRect[2] = v->PixelRect[3] = Canvas::kSize;
    v->PixelWidth = v->PixelHeight = Canvas::kSize;
    v->XScale = v->YScale = Canvas::kSize / 100000.0;
    v->Dc = canvas_.dc();
    v->FixedContext = 1;
    v->Window = window_;
    CollectFileViews(instance_);
    SentToView().clear();
    return true;
  }
  void TearDown() override {
    if (InstanceRecord* r = GetInstanceRecord(instance_))
      for (auto& v : r->Views) {
        ReleasePenOfView(v.get());
        if (v) v->Window = platform::Window();
      }
    if (window_) platform::DestroyWindow(window_);
    ToolsTest::TearDown();
  }
  // The host's capability "trusted content" switched off, as a host serving pages has it.
  void HostServesOutsideContent() {
    EngineHost h = CurrentEngineHost();
    h.trusted_content = false;
    InstallEngineHost(h);
  }
  std::string LastError() {
    const std::vector<std::string> e = host_.Texts("error");
    return e.empty() ? "" : e.back();
  }
  std::string path_;
  Canvas canvas_;
  platform::Window window_;
};

}  // namespace krt::test
