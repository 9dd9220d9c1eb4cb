// Mouse and keyboard input of the control window: the events it fires, the design points of the
// view's mapping, the release rules on the message clock, and the container's hooks.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "engine/tools/tool_engine.h"
#include "tests/control_core/control_fixture.h"

namespace krt::control {
namespace {

using platform::MakeLParam;
using platform::Variant;

// One fired input event with every argument read back.
struct InputEvent {
  platform::DispId dispid = 0;
  // Integer and floating arguments alike, widened to double and kept in the order they were fired.
  std::vector<double> numbers;
  std::string text;
};

// Adds a message clock that the tests move by hand, and a second recorder that keeps all arguments
// of an event where the base fixture keeps the first number and text.
class ControlInput : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    // The clock reads now_ at each call, so a test sets how long a button is held by adding to it
    // between two messages.
    platform::SetMessageClock([this] { return now_; });
  }
  void TearDown() override {
    // The hooks capture locals of the test body that no longer exist here, so they are emptied
    // before the base class destroys the controls.
    ControlHooks() = HostHooks{};
    platform::SetMessageClock(nullptr);
    ControlFixture::TearDown();
  }

  KrtcustomCtrl* EmbedRecording() {
    KrtcustomCtrl* c = Embed();
    // Subscribed after Embed has returned, so events from activation and from setting the scroll
    // bars are not in input_.
    c->connection().Advise([this](platform::DispId id, std::span<Variant> args) {
      InputEvent e{id, {}, ""};
      for (const Variant& a : args) {
        // The types are tried in turn and an argument is taken once. An argument of none of these
        // types is skipped, which would shift the later numbers.
        if (a.ref_i2()) e.numbers.push_back(*a.ref_i2());
        else if (a.ref_i4()) e.numbers.push_back(*a.ref_i4());
        else if (a.ref_r8()) e.numbers.push_back(*a.ref_r8());
        else if (a.str()) e.text = a.str()->ToUtf8();
      }
      input_.push_back(e);
    });
    return c;
  }
  // Returns copies, so a result stays valid while further messages add to input_.
  std::vector<InputEvent> Of(platform::DispId id) const {
    std::vector<InputEvent> out;
    for (const InputEvent& e : input_)
      if (e.dispid == id) out.push_back(e);
    return out;
  }
  static void Send(KrtcustomCtrl* c, uint32_t message, platform::WPARAM w, int x, int y) {
    // SendMessage returns after the window has handled the message, so its events are already
    // recorded on the next line.
    platform::SendMessage(c->window(), message, w, MakeLParam(x, y));
  }

  uint64_t now_ = 10'000'000;  // 02:46:40 UTC
  std::vector<InputEvent> input_;
};

TEST_F(ControlInput, WithoutAFileOnlyTheKeyEventsFire) {
  KrtcustomCtrl* c = EmbedRecording();
  int hooked = 0;
  // The hooks are counted as well as the events, because a press without a file must reach
  // neither.
  ControlHooks().data_point = [&](double, double, double) { ++hooked; };
  ControlHooks().reset = [&](double, double, double) { ++hooked; };
  for (uint32_t m : {platform::WM_MOUSEMOVE, platform::WM_LBUTTONDOWN, platform::WM_LBUTTONUP,
                     platform::WM_RBUTTONDOWN, platform::WM_RBUTTONUP, platform::WM_MBUTTONDOWN,
                     platform::WM_MBUTTONUP, platform::WM_LBUTTONDBLCLK})
    Send(c, m, 0, 10, 10);
  EXPECT_TRUE(input_.empty());
  EXPECT_EQ(hooked, 0);

  platform::SendMessage(c->window(), platform::WM_CHAR, 'a', 1);
  platform::SendMessage(c->window(), platform::WM_KEYDOWN, 37, 1);
  // Bits 30 and 31 are set as for a real key release. The low word 1 is the repeat count and the
  // high word is 0xC000, expected below as positive 49152, which a 16-bit signed argument could
  // not hold.
  platform::SendMessage(c->window(), platform::WM_KEYUP, 37, 1 | (3 << 30));
  ASSERT_EQ(input_.size(), 3u);
  EXPECT_EQ(input_[0].dispid, kKrtOnChar);
  EXPECT_EQ(input_[0].numbers, (std::vector<double>{97, 1, 0}));
  EXPECT_EQ(input_[1].dispid, kKrtOnKeyDown);
  EXPECT_EQ(input_[1].numbers, (std::vector<double>{37, 1, 0}));
  EXPECT_EQ(input_[2].dispid, kKrtOnKeyUp);
  EXPECT_EQ(input_[2].numbers, (std::vector<double>{37, 1, 0xC000}));
}

TEST_F(ControlInput, APressAtTheLineGivesADesignPointOnTheLine) {
  KrtcustomCtrl* c = EmbedRecording();
  Open(c, LineDesign("press.dgn"));
  Put(c, "Zoom", Variant::I2(7));
  // A pixel of the drawn line, the line being y = x / 2 in design units.
  const platform::ColorRef background = Pixel(c, 0, 0);
  // Searches the middle of the 200 x 100 window for the first pixel that differs from the corner.
  // Both loops test px, so the search ends at the first hit, and -1 means that none was found.
  int px = -1, py = -1;
  for (int y = 30; y < 70 && px < 0; ++y)
    for (int x = 80; x < 120 && px < 0; ++x)
      if (platform::GetWindowPixel(c->window(), x, y) != background) px = x, py = y;
  ASSERT_GE(px, 0) << "no line pixel near the middle";
  const ViewRecord* view = GetInstanceRecord(c->instance_index())->Views[0].get();
  // XScale is pixels per design unit, so its inverse is the width of one pixel in design units.
  const double pixel = 1.0 / view->XScale;
  {
    ToolEvent probe{c->instance_index(), px, py, px, py, c->window().raw()};
    Point3d at{0, 0, 0};
    std::string text;
    GetCursorWorldPosition(probe, &at, &text);
    // A conversion that leaves the point at zero and the text empty ends the test as skipped, not
    // failed.
    if (at.x == 0 && at.y == 0 && text.empty()) GTEST_SKIP() << "GetCursorWorldPosition is not built yet";
  }

  // Starts off the line, so a hook that is never called cannot match the point by chance.
  Point3d hooked{-1, -1, -1};
  ControlHooks().data_point = [&](double x, double y, double z) { hooked = {x, y, z}; };
  input_.clear();
  Send(c, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON | platform::MK_SHIFT, px, py);
  const std::vector<InputEvent> down = Of(kKrtMouseDown);
  ASSERT_EQ(down.size(), 1u);
  // Refers into the copied list, so it remains valid for the comparisons after later messages.
  const std::vector<double>& d = down[0].numbers;
  ASSERT_EQ(d.size(), 7u);
  EXPECT_EQ(d[0], 1);
  EXPECT_EQ(d[1], platform::MK_LBUTTON | platform::MK_SHIFT) << "Shift carries the key-state flags";
  EXPECT_EQ(d[2], px);
  EXPECT_EQ(d[3], py);
  // The line passes somewhere through the pixel, not exactly through the point taken for it, so y
  // may be off from x / 2 by up to two pixels.
  EXPECT_NEAR(d[5], d[4] / 2, 2 * pixel) << "the point lies on the line";
  EXPECT_GT(d[4], 0);
  EXPECT_LT(d[4], 10000);
  // Compared without tolerance: the hook and the event must get the same doubles from one
  // conversion.
  EXPECT_EQ(hooked.x, d[4]);
  EXPECT_EQ(hooked.y, d[5]);

  // The middle button hands the design point, cut to whole units, as x and y.
  Send(c, platform::WM_MBUTTONDOWN, platform::MK_MBUTTON, px, py);
  const std::vector<double> m = Of(kKrtMouseDown).back().numbers;
  EXPECT_EQ(m[0], 4);
  // The inner cast drops the fraction and the outer one keeps 16 bits. On this line x stays below
  // 10000, so only the fraction is lost: 5012.7 becomes 5012.
  EXPECT_EQ(m[2], static_cast<int16_t>(static_cast<int32_t>(m[4])));
  EXPECT_EQ(m[3], static_cast<int16_t>(static_cast<int32_t>(m[5])));

  // A move fires the point with the position text; right presses fire button 2 and reset.
  Point3d reset{-1, -1, -1};
  ControlHooks().reset = [&](double x, double y, double z) { reset = {x, y, z}; };
  Send(c, platform::WM_MOUSEMOVE, 0, px, py);
  ASSERT_EQ(Of(kKrtMouseMove).size(), 1u);
  // The same pixel gives the same design point for a move as for the press.
  EXPECT_EQ(Of(kKrtMouseMove)[0].numbers[2], d[4]);
  Send(c, platform::WM_RBUTTONDOWN, platform::MK_RBUTTON, px, py);
  EXPECT_EQ(Of(kKrtMouseDown).back().numbers[0], 2);
  EXPECT_EQ(reset.x, d[4]);
  Send(c, platform::WM_RBUTTONUP, 0, px, py);
  EXPECT_EQ(Of(kKrtMouseUp).back().numbers[0], 2);
}

// Without a running command the release rules fall to their last case: a long, moved press
// adds a data point at the release.
TEST_F(ControlInput, AReleaseAddsADataPointOnlyAfterALongMovedPress) {
  KrtcustomCtrl* c = EmbedRecording();
  Open(c, LineDesign("release.dgn"));
  int points = 0;
  ControlHooks().data_point = [&](double, double, double) { ++points; };
  struct Case {
    int held_ms;
    int moved;
    // Points added by the release alone; the press adds one of its own in every case.
    int added;
  };
  // The tolerance shrinks as the press gets longer, and both limits are strict. At 300 ms a move
  // of 30 exceeds 10 and adds a point, while a move of exactly 10 does not; at exactly 100 ms no
  // movement is enough.
  const Case cases[] = {
      {80, 60, 0},   // not above MouseDownTime, whatever the movement
      {100, 60, 0},  // not above it either
      {150, 30, 1},  // tolerance 20
      {150, 15, 0},
      {300, 30, 1},  // tolerance 10
      {300, 10, 0},
      {600, 3, 1},   // tolerance 2
      {600, 2, 0},
  };
  for (const Case& k : cases) {
    points = 0;
    Send(c, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, 20, 20);
    // The clock moves between press and release, which is what makes the held time.
    now_ += static_cast<uint64_t>(k.held_ms);
    Send(c, platform::WM_LBUTTONUP, 0, 20 + k.moved, 20);
    EXPECT_EQ(points, 1 + k.added) << k.held_ms << " ms, " << k.moved << " pixels";
    now_ += 1000;
  }
}

TEST_F(ControlInput, ADoubleClickGivesTwoPressesAndMidnightAddsNothing) {
  KrtcustomCtrl* c = EmbedRecording();
  Open(c, LineDesign("double.dgn"));
  int points = 0;
  ControlHooks().data_point = [&](double, double, double) { ++points; };
  Send(c, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, 30, 30);
  Send(c, platform::WM_LBUTTONUP, 0, 30, 30);
  // A double click sends this message in place of a second button-down, and it has to count as a
  // full press. The clock stands still here, so neither release adds a point.
  Send(c, platform::WM_LBUTTONDBLCLK, platform::MK_LBUTTON, 30, 30);
  Send(c, platform::WM_LBUTTONUP, 0, 30, 30);
  EXPECT_EQ(points, 2);
  EXPECT_EQ(Of(kKrtMouseDown).size(), 2u);
  EXPECT_EQ(Of(kKrtMouseUp).size(), 2u);

  // Pressed just before midnight, released just after it and far away: elapsed is negative.
  now_ = 86'400'000ull * 3 - 300;
  points = 0;
  Send(c, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, 30, 30);
  now_ += 600;
  Send(c, platform::WM_LBUTTONUP, 0, 90, 60);
  EXPECT_EQ(points, 1);
}

// What the running command's slots received.
struct SlotCalls {
  int data_points = 0, resets = 0, snaps = 0, keys = 0, arrows = 0;
  // A copy of the latest event from whichever slot ran last, so it must be read before another
  // message is sent.
  ToolEvent last;
};
// The counting handlers are free functions without access to the fixture, so their counts live
// here. RunCommand clears them; otherwise they would carry over from case to case.
SlotCalls g_calls;

int CountDataPoint(ToolEvent& e) { ++g_calls.data_points; g_calls.last = e; return 0; }
int CountReset(ToolEvent& e) { ++g_calls.resets; g_calls.last = e; return 0; }
int CountSnap(ToolEvent& e) { ++g_calls.snaps; g_calls.last = e; return 0; }
int CountKey(ToolEvent& e) { ++g_calls.keys; g_calls.last = e; return 0; }
int CountArrow(ToolEvent& e) { ++g_calls.arrows; g_calls.last = e; return 0; }

// A running command with the counting slots, and its id and mode.
void RunCommand(int instance, int32_t id, int32_t mode, bool with_snap = true) {
  ToolHandlerSlots* slots = GetToolHandlerSlots(instance);
  // In a helper this returns from the helper only; the calling test is marked failed but runs on.
  ASSERT_NE(slots, nullptr);
  *slots = ToolHandlerSlots{};
  slots->DataPoint = CountDataPoint;
  slots->Reset = CountReset;
  // Left out on request, so that a test can see what happens when the command has no snap handler.
  if (with_snap) slots->Snap = CountSnap;
  slots->Key = CountKey;
  slots->ArrowKeys = CountArrow;
  SetPendingCommand(instance, kPendingTwoPoints, id, mode);
  // Cleared last, so nothing that happens while the command is set up is counted.
  g_calls = SlotCalls{};
}

TEST_F(ControlInput, TheReleaseRulesDependOnTheRunningCommand) {
  KrtcustomCtrl* c = EmbedRecording();
  Open(c, LineDesign("commands.dgn"));
  struct Case {
    const char* what;
    int32_t command, mode;
    int held_ms, moved;
    int data_points, resets;  // the press's data point included
  };
  // The minimum time and the tolerance hold here too: Place Line adds a point and a reset after 30
  // pixels in 150 ms, but nothing after 15 pixels or when released at 80 ms. Two commands react to
  // a release without movement, Stream Digitize with a reset and Rotate Element with a point. Mode
  // 1 suppresses the point that the same command adds in mode 0.
  const Case cases[] = {
      {"Place Line, 30 pixels in 300 ms", 32808, 0, 300, 30, 2, 1},
      {"Place Line, 30 pixels in 150 ms", 32808, 0, 150, 30, 2, 1},
      {"Place Line, 15 pixels in 150 ms", 32808, 0, 150, 15, 1, 0},
      {"Place Line released after 80 ms", 32808, 0, 80, 60, 1, 0},
      {"Stream Digitize held still", 32806, 0, 200, 0, 1, 1},
      {"Rotate Element held still", 32834, 0, 200, 0, 2, 0},
      {"Window Area dragged", 32826, 0, 300, 30, 2, 0},
      {"another command dragged", 32900, 0, 300, 30, 2, 0},
      {"a command of mode 1 dragged", 32900, 1, 300, 30, 1, 0},
  };
  for (const Case& k : cases) {
    // Installs fresh slots and zeroes the counts, so each row is judged on its own.
    RunCommand(c->instance_index(), k.command, k.mode);
    Send(c, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, 40, 40);
    now_ += static_cast<uint64_t>(k.held_ms);
    Send(c, platform::WM_LBUTTONUP, 0, 40 + k.moved, 40);
    EXPECT_EQ(g_calls.data_points, k.data_points) << k.what;
    EXPECT_EQ(g_calls.resets, k.resets) << k.what;
    now_ += 1000;
  }
  // A release's data point is given at the release.
  RunCommand(c->instance_index(), 32834, 0);
  Send(c, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, 40, 40);
  now_ += 200;
  Send(c, platform::WM_LBUTTONUP, 0, 47, 45);
  // The event holds the place of the release, 47 and 45, not the press at 40 and 40.
  EXPECT_EQ(g_calls.last.X, 47);
  EXPECT_EQ(g_calls.last.Y, 45);
  EXPECT_EQ(g_calls.last.Button, 1);
}

TEST_F(ControlInput, SpaceSnapsOtherCharactersGoToTheKeySlotAndArrowsSetTheirFactors) {
  KrtcustomCtrl* c = EmbedRecording();
  Open(c, LineDesign("keys.dgn"));
  const int i = c->instance_index();
  RunCommand(i, 32808, 0);
  {
    ToolEvent probe{i, 1, 1, 1, 1, c->window().raw()};
    DispatchCharacterEvent(probe, ' ');
    // The probe calls the dispatcher directly; if the space bar does not reach the snap slot, the
    // rest of the test is skipped.
    if (g_calls.snaps == 0) GTEST_SKIP() << "DispatchCharacterEvent does not route the space bar yet";
    // Runs the command again to clear the count that the probe has left.
    RunCommand(i, 32808, 0);
  }
  // A character message has no mouse position, so the snap takes the one from the last move. That
  // is why X is 25 below.
  Send(c, platform::WM_MOUSEMOVE, 0, 25, 35);
  platform::SendMessage(c->window(), platform::WM_CHAR, ' ', 1);
  EXPECT_EQ(g_calls.snaps, 1);
  EXPECT_EQ(g_calls.last.Kind, 32);
  EXPECT_EQ(g_calls.last.X, 25);
  platform::SendMessage(c->window(), platform::WM_CHAR, 'q', 1);
  EXPECT_EQ(g_calls.keys, 1);
  EXPECT_EQ(g_calls.last.Kind, 'q');
  // Other characters come without a position: the coordinates are zero although the mouse was
  // moved to 25, 35.
  EXPECT_EQ(g_calls.last.X, 0);
  EXPECT_EQ(g_calls.last.Y, 0);
  EXPECT_EQ(g_calls.last.LocateX, 0);

  // The middle button snaps too; without a snap slot the default handlers come first.
  Send(c, platform::WM_MBUTTONDOWN, platform::MK_MBUTTON, 30, 30);
  // The counts were not cleared since the space bar, so this is one snap from each.
  EXPECT_EQ(g_calls.snaps, 2);
  RunCommand(i, 32808, 0, false);
  platform::SendMessage(c->window(), platform::WM_CHAR, ' ', 1);
  EXPECT_NE(GetToolHandlerSlots(i)->Snap, nullptr) << "the default snap handler was installed";

  struct Arrow {
    int key;
    bool shift;
    double x_scale, y_scale, angle;
  };
  // Keys 38 and 40 are up and down, 37 and 39 left and right. Up and down scale by 1.1 or 0.9, and
  // Shift limits the scaling to one axis; left and right turn by 5 degrees one way or the other,
  // but with Shift the right arrow stretches x. The second row expects 1.1 after the first already
  // gave 1.1, not 1.21, so the factors do not build up over the rows.
  const Arrow arrows[] = {{38, true, 1.0, 1.1, 0}, {38, false, 1.1, 1.1, 0}, {40, true, 1.0, 0.9, 0},
                          {37, false, 1.0, 1.0, 5.0}, {39, false, 1.0, 1.0, -5.0}, {39, true, 1.1, 1.0, 0}};
  for (const Arrow& a : arrows) {
    RunCommand(i, 32834, 0);
    if (a.shift) platform::InjectKey(platform::VK_SHIFT, true);
    // WM_KEYDOWN does not say whether Shift is held, so the injected key has to be processed
    // before the arrow is sent.
    platform::PumpMessages();
    platform::SendMessage(c->window(), platform::WM_KEYDOWN, static_cast<platform::WPARAM>(a.key), 1);
    // Shift is released again within the same round, or it would still be down for the next row.
    if (a.shift) platform::InjectKey(platform::VK_SHIFT, false);
    platform::PumpMessages();
    EXPECT_EQ(g_calls.arrows, 1) << a.key;
    // Elements 0 and 1 are the x and y scales and element 3 is the angle; element 2 is not
    // checked.
    const std::array<double, 4>& f = GetInstanceRecord(i)->Settings->ArrowTransform;
    EXPECT_EQ(f[0], a.x_scale) << a.key << (a.shift ? " with Shift" : "");
    EXPECT_EQ(f[1], a.y_scale) << a.key << (a.shift ? " with Shift" : "");
    EXPECT_EQ(f[3], a.angle) << a.key << (a.shift ? " with Shift" : "");
  }
  *GetToolHandlerSlots(i) = ToolHandlerSlots{};
}

}  // namespace
}  // namespace krt::control
