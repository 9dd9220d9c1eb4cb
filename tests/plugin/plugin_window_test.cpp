// The plug-in window's mouse: data points, resets and the release rules of the running command,
// timed by the window layer's message clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/view_tools.h"
#include "engine/core/engine_host.h"
#include "plugin/plugin_calls.h"
#include "plugin/plugin_state.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/plugin/plugin_window_fixture.h"

namespace krt {
namespace {

namespace p = platform;
using test::SmallDesign;

TEST_F(PluginWindow, ReleaseRulesByCommandAndTime) {
  struct Case {
    int32_t id;
    int mode;
    int x1, y1;
    uint64_t held;
    std::vector<Hit> hits;
  };
  const Case cases[] = {
      // A quick click never gives a second point, however far the mouse went.
      {32808, 0, 200, 150, 50, {{'d', 10, 20}}},
      // A drag with Place Line: a line from press to release, then its end.
      {32808, 0, 100, 20, 600, {{'d', 10, 20}, {'d', 100, 20}, {'r', 100, 20}}},
      // Within the 2-pixel tolerance of a slow release nothing more happens.
      {32808, 0, 12, 20, 600, {{'d', 10, 20}}},
      // A long press ends a stream, wherever it was released; Rotate Element takes a point.
      {32806, 0, 10, 20, 300, {{'d', 10, 20}, {'r', 10, 20}}},
      {32834, 0, 10, 20, 300, {{'d', 10, 20}, {'d', 10, 20}}},
      // Window Area takes the drag as its second corner even in mode 1.
      {32826, 1, 90, 80, 600, {{'d', 10, 20}, {'d', 90, 80}}},
      // Any other command: a point unless its mode is 1.
      {32900, 0, 90, 80, 600, {{'d', 10, 20}, {'d', 90, 80}}},
      {32900, 1, 90, 80, 600, {{'d', 10, 20}}},
      // Between 100 and 250 ms the tolerance is 20 pixels.
      {32900, 0, 25, 20, 150, {{'d', 10, 20}}},
      {32900, 0, 35, 20, 150, {{'d', 10, 20}, {'d', 35, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " mode " << c.mode << " held " << c.held);
    Run(c.id, c.mode);
    Hits().clear();
    Click(10, 20, c.x1, c.y1, c.held);
    EXPECT_EQ(Hits(), c.hits);
    clock_ms += 1000;
  }
}

TEST_F(PluginWindow, MotionAndResetReachTheirSlots) {
  Run(32900, 0);
  Send(p::WM_MOUSEMOVE, 33, 44);
  Send(p::WM_RBUTTONDOWN, 5, 6);
  EXPECT_EQ(Hits(), (std::vector<Hit>{{'m', 33, 44}, {'r', 5, 6}}));
  EXPECT_EQ(plugin::Plugin().mouse_x, 33);
  EXPECT_EQ(plugin::Plugin().active_instance, instance_);
}

TEST_F(PluginWindow, RightDoubleClickEndsTheCommandAndBlanksTheTexts) {
  Run(32900, 0);
  HostShowPrompt(instance_, "Enter point");
  Send(p::WM_RBUTTONDBLCLK, 5, 6);
  ToolHandlerSlots* slots = GetToolHandlerSlots(instance_);
  EXPECT_EQ(slots->DataPoint, nullptr);
  EXPECT_EQ(slots->Reset, nullptr);
  const auto& texts = GetInstanceRecord(instance_)->ToolStatus.Texts;
  for (int slot : {kStatusCommand, kStatusPrompt, kStatusError, kStatusMessage})
    EXPECT_STREQ(texts[static_cast<size_t>(slot)].data(), " ") << slot;
  Send(p::WM_LBUTTONDOWN, 1, 1);
  EXPECT_TRUE(Hits().empty());
}

TEST_F(PluginWindow, RightPressWithoutResetShowsThePopupMenu) {
  Run(32900, 0);
  GetToolHandlerSlots(instance_)->Reset = nullptr;
  int shown = 0;
  p::SetMenuResponder([&](p::Menu, p::Point, p::Window owner) -> uint32_t {
    EXPECT_EQ(owner, window_);
    ++shown;
    return 0;
  });
  Send(p::WM_RBUTTONDOWN, 5, 6);
  p::SetMenuResponder(nullptr);
  EXPECT_EQ(shown, 1);
  ASSERT_NE(GetInstanceRecord(instance_)->Popup, nullptr);
  EXPECT_EQ(GetInstanceRecord(instance_)->Popup->GetFileName(), "krtmenu.ctr");
}

TEST_F(PluginWindow, RightPressEndsWindowAreaAndShowsTheMenu) {
  ToolEvent start;
  start.Instance = instance_;
  start.Window = window_.raw();
  StartWindowArea(start);
  ASSERT_TRUE(ResetRestartsWindowArea(instance_));
  int shown = 0;
  p::SetMenuResponder([&](p::Menu, p::Point, p::Window) -> uint32_t { return ++shown, 0; });
  Send(p::WM_RBUTTONDOWN, 5, 6);
  p::SetMenuResponder(nullptr);
  EXPECT_EQ(GetToolHandlerSlots(instance_)->Reset, nullptr);
  EXPECT_EQ(shown, 1);
}

TEST_F(PluginWindow, SnapKeyOffersTheSixModes) {
  std::vector<std::string> labels;
  uint32_t mid = 0;
  p::SetMenuResponder([&](p::Menu menu, p::Point, p::Window) -> uint32_t {
    for (int i = 0; i < p::GetMenuItemCount(menu); ++i) {
      labels.push_back(p::GetMenuString(menu, static_cast<uint32_t>(i), p::MF_BYPOSITION));
      if (labels.back() == "Mid Point") mid = p::GetMenuItemID(menu, i);
    }
    return mid;
  });
  p::SendMessage(window_, p::WM_CHAR, 's', 0);
  p::SetMenuResponder(nullptr);
  EXPECT_EQ(labels, (std::vector<std::string>{"Project", "Key Point", "End Point", "Mid Point", "Centroid", "Origin"}));
  EXPECT_NE(mid, 0u);
}

int last_key = 0;
int RecordKey(ToolEvent& e) { last_key = e.Kind; Hits().push_back({'k', e.X, e.Y}); return 0; }
int RecordArrow(ToolEvent& e) { Hits().push_back({'a', e.X, e.Y}); return 0; }

TEST_F(PluginWindow, KeysGoToTheKeyAndArrowSlotsAtThePointer) {
  Run(32900, 0);
  Send(p::WM_MOUSEMOVE, 7, 8);
  Hits().clear();
  GetToolHandlerSlots(instance_)->Key = RecordKey;
  p::SendMessage(window_, p::WM_CHAR, 'x', 0);
  EXPECT_EQ(last_key, 'x');
  FileSettings& settings = *GetInstanceRecord(instance_)->Settings;
  const double angle = settings.ActiveAngle;
  // Without an arrow-key slot an arrow does nothing; with one it runs at the pointer, and the
  // file's active angle stays as it was.
  p::SendMessage(window_, p::WM_KEYDOWN, 37, 0);
  GetToolHandlerSlots(instance_)->ArrowKeys = RecordArrow;
  p::SendMessage(window_, p::WM_KEYDOWN, 37, 0);
  EXPECT_EQ(Hits(), (std::vector<Hit>{{'k', 7, 8}, {'a', 7, 8}}));
  EXPECT_EQ(settings.ActiveAngle, angle);
}

}  // namespace
}  // namespace krt
