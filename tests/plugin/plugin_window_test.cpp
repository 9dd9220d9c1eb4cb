// The plug-in window: its paint with the status strip and scroll bars, scrolling, the timer, the
// about box, and the mouse's data points, resets and release rules of the running command, timed
// by the window layer's message clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/view_record.h"
#include "engine/tools/status_strip.h"
#include "platform/dialogs/dialogs.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/view_tools.h"
#include "engine/core/engine_host.h"
#include "plugin/plugin_calls.h"
#include "plugin/plugin_state.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/plugin/plugin_window_fixture.h"
#include "tests/support/design_builder.h"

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

TEST_F(PluginWindow, FirstPaintCentresTheThumbsInFiveWindowSizes) {
  Embed(npp_)->PluginFields[plugin::kScrollSetupPending] = 1;
  p::Rect client;
  p::GetClientRect(window_, &client);
  Paint();
  struct Bar {
    int bar, size;
    int32_t stored;
  } const bars[] = {{p::SB_VERT, client.bottom, Record()->ScrollPositionV},
                    {p::SB_HORZ, client.right, Record()->ScrollPositionH}};
  for (const Bar& b : bars) {
    int low = -1, high = -1;
    p::GetScrollRange(window_, b.bar, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 5 * b.size);
    EXPECT_EQ(p::GetScrollPos(window_, b.bar), 5 * b.size / 2);
    EXPECT_EQ(b.stored, 5 * b.size / 2);
  }
  EXPECT_EQ(Embed(npp_)->PluginFields[plugin::kScrollSetupPending], 0);
  // Once set up, a later paint leaves the thumbs where the user put them.
  p::SetScrollPos(window_, p::SB_VERT, 10, false);
  Paint();
  EXPECT_EQ(p::GetScrollPos(window_, p::SB_VERT), 10);
}

TEST_F(PluginWindow, ScrollBarsOffLeaveBothBarsEmpty) {
  Engine().dialogs.options.ScrollBars = false;
  Embed(npp_)->PluginFields[plugin::kScrollSetupPending] = 1;
  Paint();
  for (int bar : {p::SB_VERT, p::SB_HORZ}) {
    int low = -1, high = -1;
    p::GetScrollRange(window_, bar, &low, &high);
    EXPECT_EQ(high - low, 0) << bar;
    EXPECT_FALSE(p::IsScrollBarVisible(window_, bar)) << bar;
  }
}

TEST_F(PluginWindow, PaintDrawsTheViewWithTheStatusStripAlongTheBottom) {
  // A design whose view 1 shows its lines.
  test::DesignBuilder design;
  design.View(1, 0x80, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}, {7000, 6000, 0});
  for (int i = 0; i < 20; ++i) design.Line2d(i * 300, 500, i * 300 + 200, 5500);
  design.EndWord();
  const p::Npp npp = NewEmbed();
  const p::Window window = NewWindow();
  Show(npp, window);
  ASSERT_GT(Stream(npp, design.Bytes(), 1 << 20, true), 0);
  HostShowPrompt(InstanceOf(npp), "Enter point");
  p::InvalidateRect(window, nullptr, true);
  p::UpdateWindow(window);
  p::Rect client;
  p::GetClientRect(window, &client);
  const p::ColorRef background = p::GetWindowPixel(window, 0, 0);
  int ink = 0, strip = 0;
  for (int y = 0; y < client.bottom; ++y)
    for (int x = 0; x < client.right; ++x) {
      const bool differs = p::GetWindowPixel(window, x, y) != background;
      (y < client.bottom - kStatusStripHeight ? ink : strip) += differs;
    }
  EXPECT_GT(ink, 100) << "the lines of the design";
  EXPECT_GT(strip, client.right * kStatusStripHeight / 2) << "the strip covers the bottom";
  EXPECT_EQ(Engine().tools.StatusWindow, window);
  InstanceRecord* r = GetInstanceRecord(InstanceOf(npp));
  EXPECT_EQ(r->Views[static_cast<size_t>(r->CurrentView)]->FixedContext, 0) << "the paint's context is not kept";
  // A palette change repaints at once.
  p::SendMessage(window, p::WM_PALETTECHANGED, 0, 0);
  p::Rect left;
  EXPECT_FALSE(p::GetUpdateRect(window, &left));
}

TEST_F(PluginWindow, SizeGivesTheViewTheNewClientArea) {
  p::MoveWindow(window_, 0, 0, 400, 300, true);
  p::Rect client;
  p::GetClientRect(window_, &client);
  EXPECT_EQ(plugin::Plugin().window_height, client.bottom);
  EXPECT_EQ(View()->PixelRect[2], client.right);
  EXPECT_EQ(View()->PixelRect[3], client.bottom);
}

TEST_F(PluginWindow, ScrollingPansByLinesPagesAndTheThumb) {
  Embed(npp_)->PluginFields[plugin::kScrollSetupPending] = 1;
  Paint();
  // A view that keeps no display list and shows no BMP or JPEG image.
  View()->SetDisplayListMode(display_list_mode::kNone);
  Record()->SimpleImage = 0;
  int low = 0, high = 0;
  p::GetScrollRange(window_, p::SB_VERT, &low, &high);
  // Thumb positions count from where the thumb stands; kBeyond is past the range's end.
  constexpr int kBeyond = 1 << 15;
  struct Case {
    uint32_t message;
    int code, position;
    int moved;  // along the bar; 0 nothing happens
    int update;
  } const cases[] = {
      {p::WM_VSCROLL, p::SB_LINEDOWN, 0, 3, kUpdateFullRedraw},
      {p::WM_VSCROLL, p::SB_LINEUP, 0, -3, kUpdateFullRedraw},
      {p::WM_VSCROLL, p::SB_PAGEDOWN, 0, 13, kUpdateFullRedraw},
      {p::WM_HSCROLL, p::SB_PAGEUP, 0, -13, kUpdateFullRedraw},
      // The thumb let go redraws; dragged it redraws nothing in a view that keeps no list.
      {p::WM_VSCROLL, p::SB_THUMBPOSITION, 40, 40, kUpdateFullRedraw},
      {p::WM_VSCROLL, p::SB_THUMBTRACK, 80, 0, 0},
      {p::WM_VSCROLL, p::SB_THUMBPOSITION, kBeyond, 0, 0},
      {p::WM_VSCROLL, p::SB_ENDSCROLL, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code);
    const int bar = c.message == p::WM_VSCROLL ? p::SB_VERT : p::SB_HORZ;
    const int before = p::GetScrollPos(window_, bar);
    RequestViewUpdate(instance_, 0);
    Record()->PendingPanX = Record()->PendingPanY = 0;
    const bool thumb = c.code == p::SB_THUMBPOSITION || c.code == p::SB_THUMBTRACK;
    ScrollBy(c.message, c.code, !thumb ? 0 : c.position == kBeyond ? high + 1 : before + c.position);
    EXPECT_EQ(p::GetScrollPos(window_, bar), before + c.moved);
    EXPECT_EQ(bar == p::SB_VERT ? Record()->ScrollPositionV : Record()->ScrollPositionH, before + c.moved);
    EXPECT_EQ(bar == p::SB_VERT ? Record()->PendingPanY : Record()->PendingPanX, c.moved);
    EXPECT_EQ(GetViewUpdateRequest(instance_), c.update);
  }
  // The line at the end of the range goes nowhere.
  p::SetScrollPos(window_, p::SB_VERT, high - 1, false);
  Record()->ScrollPositionV = high - 1;
  ScrollBy(p::WM_VSCROLL, p::SB_LINEDOWN);
  EXPECT_EQ(p::GetScrollPos(window_, p::SB_VERT), high - 1);
}

TEST_F(PluginWindow, ThumbTrackingRepaintsAViewThatKeepsADisplayList) {
  Embed(npp_)->PluginFields[plugin::kScrollSetupPending] = 1;
  Paint();
  View()->SetDisplayListMode(display_list_mode::kRecord);
  const int middle = p::GetScrollPos(window_, p::SB_HORZ);
  RequestViewUpdate(instance_, 0);
  ScrollBy(p::WM_HSCROLL, p::SB_THUMBTRACK, middle + 30);
  EXPECT_EQ(p::GetScrollPos(window_, p::SB_HORZ), middle + 30);
  EXPECT_EQ(Record()->PendingPanX, 30);
  EXPECT_EQ(GetViewUpdateRequest(instance_), kUpdateRepaint);
}

TEST_F(PluginWindow, TimerHidesEveryMenuBarWhenTheCursorIsOverNoEmbed) {
  // An instance far past the first 19 with a menu bar showing.
  constexpr size_t kFar = 200;
  auto& slot = GetInstanceTable()[kFar];
  ASSERT_EQ(slot, nullptr);
  slot = std::make_unique<InstanceRecord>();
  slot->Index = static_cast<int32_t>(kFar);
  slot->State = kInstanceOpen;
  const p::Window bar = p::CreateWindowEx(0, "PluginTestPage", "", p::WS_POPUP | p::WS_VISIBLE, 0, 0, 50, 20,
                                          p::Window(), p::Menu());
  slot->MenuBarWindow = bar;
  p::Point inside{100, 100};
  p::ClientToScreen(window_, &inside);
  p::SetCursorPos(inside.x, inside.y);
  p::SendMessage(window_, p::WM_TIMER, 1, 0);
  EXPECT_TRUE(p::IsWindowVisible(bar)) << "the cursor is over the embed";
  p::SetCursorPos(inside.x + 5000, inside.y + 5000);
  p::SendMessage(window_, p::WM_TIMER, 1, 0);
  EXPECT_FALSE(p::IsWindowVisible(bar));
  slot->MenuBarWindow = p::Window();
  slot.reset();
  p::DestroyWindow(bar);
}

TEST_F(PluginWindow, AboutBoxShowsTheVersion) {
  std::string caption, version, requires_line;
  p::SetDialogResponder([&](p::Window dialog) {
    caption = p::GetWindowText(dialog);
    version = p::GetWindowText(p::GetDlgItem(dialog, 8888));
    requires_line = p::GetWindowText(p::GetDlgItem(dialog, 8889));
    p::SendMessage(p::GetDlgItem(dialog, p::IDOK), p::BM_CLICK, 0, 0);
  });
  p::SendMessage(window_, p::WM_COMMAND, 106, 0);
  p::SetDialogResponder(nullptr);
  EXPECT_EQ(caption, "About Morvane Works Plugin");
  EXPECT_EQ(version, "Version 6.3.7.28 28-JUL-2003");
  EXPECT_EQ(requires_line, "Requires Quilla Version 77 or higher");
  // Headless with no one to answer, the box is cancelled and leaves nothing behind.
  p::SendMessage(window_, p::WM_COMMAND, 106, 0);
}

int arrows = 0;
int CountArrow(ToolEvent&) { return ++arrows, 0; }

TEST_F(PluginWindow, AnActiveTextEditorTakesTheKeys) {
  Run(32900, 0);
  GetToolHandlerSlots(instance_)->ArrowKeys = CountArrow;
  arrows = 0;
  InstanceRecord* r = GetInstanceRecord(instance_);
  r->TextEditor = std::make_unique<InPlaceTextEditor>();
  r->TextEditorState = kTextEditorEditing;
  p::SendMessage(window_, p::WM_KEYDOWN, 37, 0);
  p::SendMessage(window_, p::WM_KEYUP, 37, 0);
  EXPECT_EQ(arrows, 0);
  r->TextEditorState = 0;
  p::SendMessage(window_, p::WM_KEYDOWN, 37, 0);
  EXPECT_EQ(arrows, 1);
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
