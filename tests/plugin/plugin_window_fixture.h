// One streamed embed in a window of its own, with the window layer's message clock under the
// test's hand and handlers that record what reaches the tool slots: the fixture of every
// PluginWindow test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "engine/tools/tool_engine.h"
#include "platform/dialogs/dialogs.h"
#include "platform/window/window.h"
#include "tests/plugin/plugin_fixture.h"

namespace krt {

struct Hit {
  char slot;  // 'd' data point, 'r' reset, 'm' motion
  int x, y;
  bool operator==(const Hit&) const = default;
};

inline std::vector<Hit>& Hits() {
  static std::vector<Hit> hits;
  return hits;
}
inline int RecordDataPoint(ToolEvent& e) { Hits().push_back({'d', e.X, e.Y}); return 0; }
inline int RecordReset(ToolEvent& e) { Hits().push_back({'r', e.X, e.Y}); return 0; }
inline int RecordMotion(ToolEvent& e) { Hits().push_back({'m', e.X, e.Y}); return 0; }

inline uint64_t clock_ms = 0;

class PluginWindow : public test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    clock_ms = 10'000'000;
    platform::SetMessageClock([] { return clock_ms; });
    npp_ = NewEmbed();
    window_ = NewWindow();
    Show(npp_, window_);
    ASSERT_GT(Stream(npp_, test::SmallDesign(), 1 << 20, true), 0);
    instance_ = InstanceOf(npp_);
    Hits().clear();
  }
  void TearDown() override {
    platform::SetMessageClock(nullptr);
    PluginTest::TearDown();
  }
  // Recording handlers in the slots of a pending command.
  void Run(int32_t id, int mode) {
    SetPendingCommand(instance_, 0, id, mode);
    ToolHandlerSlots* slots = GetToolHandlerSlots(instance_);
    slots->DataPoint = RecordDataPoint;
    slots->Reset = RecordReset;
    slots->Motion = RecordMotion;
  }
  void Send(uint32_t message, int x, int y) {
    platform::SendMessage(window_, message, 0, platform::MakeLParam(x, y));
  }
  void ScrollBy(uint32_t message, int code, int position = 0) {
    platform::SendMessage(window_, message,
                          platform::MakeWParam(static_cast<uint16_t>(code), static_cast<uint16_t>(position)), 0);
  }
  InstanceRecord* Record() { return GetInstanceRecord(instance_); }
  ViewRecord* View() { return Record()->Views[static_cast<size_t>(Record()->CurrentView)].get(); }
  void Paint() {
    platform::InvalidateRect(window_, nullptr, true);
    platform::UpdateWindow(window_);
  }
  // A left press at one point and a release at another, held for the given time.
  void Click(int x0, int y0, int x1, int y1, uint64_t held) {
    Send(platform::WM_LBUTTONDOWN, x0, y0);
    clock_ms += held;
    Send(platform::WM_LBUTTONUP, x1, y1);
  }

  platform::Npp npp_ = nullptr;
  platform::Window window_;
  int instance_ = 0;
};

}  // namespace krt
