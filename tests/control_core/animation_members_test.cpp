// The animation members over a design of two lines, stepped by timer 22 on a fake clock and
// looked at in the control window's pixels; the highlight colour they draw in; and the flash
// linkage as the file holds it.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "engine/core/instance_table.h"
#include "platform/automation/property_bag.h"
#include "tests/control_core/control_fixture.h"
#include "tests/control_core/design_elements.h"

namespace krt::control {
namespace {

using platform::ColorRef;
using platform::Variant;

constexpr int kWidth = 200, kHeight = 100;
constexpr uint32_t kGreen = 0x0000C800;  // red in the low byte, as OLE_COLOR holds it

class AnimationMembers : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    platform::SetMessageClock([this] { return now_; });
    site_.roots = {test::ScratchDir()};
    test::DesignBuilder b;
    first_ = b.Line2d(0, 0, 10000, 5000);
    second_ = b.Line2d(0, 5000, 10000, 0, 2);
    b.EndWord();
    path_ = b.WriteTo("animated.dgn");
    c_ = Embed(kWidth, kHeight);
    OpenAndShow();
  }
  void TearDown() override {
    ControlFixture::TearDown();
    platform::SetMessageClock(nullptr);
  }

  void OpenAndShow() {
    Open(c_, path_, kVerbOpenForWrite);
    ASSERT_TRUE(IsOpen(c_));
    Put(c_, "Zoom", Variant::I2(7));
    platform::UpdateWindow(c_->window());
  }
  void Reopen() {
    Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
    OpenAndShow();
  }
  int32_t Call(const char* member, std::vector<Variant> args = {}) {
    return c_->InvokeByName(member, platform::DISPATCH_METHOD, args).value.i4().value_or(-99999);
  }
  // The master's element at the word position becomes current, as a container makes it.
  void Current(int position) {
    const int32_t master = Call("FileHandleGetHandle", {Variant::I4(0)});
    Call("SetFileHandleCurrentElement", {Variant::I4(master)});
    Call("SetFilePosCurrentElement", {Variant::I4(2 * position)});
  }
  int32_t State() { return Call("AnimateGetStateCurrentElement"); }
  // Moves the fake clock on and lets the control window take the timer messages that fall due.
  void Wait(uint64_t ms) {
    now_ += ms;
    platform::PumpMessages();
  }
  // What the window shows now, without a paint (a paint starts every animation afresh).
  std::vector<ColorRef> Shown() const {
    std::vector<ColorRef> out;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) out.push_back(platform::GetWindowPixel(c_->window(), x, y));
    return out;
  }
  static std::set<ColorRef> ColoursWhereTheyDiffer(const std::vector<ColorRef>& a, const std::vector<ColorRef>& b) {
    std::set<ColorRef> out;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) out.insert(b[i]);
    return out;
  }
  ColorRef Background() const { return GetInstanceRecord(c_->instance_index())->BackgroundColor & 0xFFFFFF; }
  // The line of the level as the file holds it now (the first line lies on level 1).
  FileElement OnDisk(int level = 1) {
    for (const FileElement& e : OfType(ReadDesign(path_), 3))
      if (e.level() == level) return e;
    return {};
  }

  uint64_t now_ = 1000;
  std::string path_;
  KrtcustomCtrl* c_ = nullptr;
  int first_ = 0, second_ = 0;
};

TEST_F(AnimationMembers, EachMemberSwitchesItsBitByItsStateRule) {
  Current(first_);
  struct Step {
    const char* member;
    int32_t state;
    int32_t bits_after;
  };
  // Blink, flash and highlight read bit 0 of the state; throb and flow along any nonzero state.
  const Step steps[] = {
      {"AnimateBlinkCurrentElement", 1, 4},      {"AnimateBlinkCurrentElement", 2, 0},
      {"AnimateThrobCurrentElement", 2, 2},      {"AnimateHighLightCurrentElement", 3, 10},
      {"AnimateHighLightCurrentElement", 2, 2},  {"AnimateThrobCurrentElement", 0, 0},
      {"AnimateFlashCurrentElement", 1, 1},      {"AnimateBlinkCurrentElement", 5, 5},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Call(s.member, {Variant::I4(s.state)}), 0) << s.member << " " << s.state;
    EXPECT_EQ(State(), s.bits_after) << s.member << " " << s.state;
  }
  std::vector<Variant> flow{Variant::I4(7), Variant::I4(4), Variant::R8(250.0)};
  EXPECT_EQ(Call("AnimateFlowAlongCurrentElement", flow), 0);
  EXPECT_EQ(State(), 21);

  // Another element keeps its own state; switching off what it never had answers 0 as well.
  Current(second_);
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(Call("AnimateThrobCurrentElement", {Variant::I4(0)}), 0);
  EXPECT_EQ(Call("AnimateThrobCurrentElement", {Variant::I4(1)}), 0);
  EXPECT_EQ(State(), 2);

  EXPECT_EQ(Call("AnimateClearAll"), 0);
  EXPECT_EQ(State(), 0);
  Current(first_);
  EXPECT_EQ(State(), 0);
  // After the clear the views stay as the last tick left them: a tick draws nothing more.
  const std::vector<ColorRef> before = Shown();
  Wait(300);
  EXPECT_EQ(Shown(), before);
}

TEST_F(AnimationMembers, WithoutACurrentElementOrAFileNothingAnimates) {
  // A file just opened has no element current: the members answer 0 and nothing is added.
  EXPECT_EQ(Call("AnimateBlinkCurrentElement", {Variant::I4(1)}), 0);
  EXPECT_EQ(State(), 0);
  Current(first_);
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  for (const char* member : {"AnimateFlashCurrentElement", "AnimateThrobCurrentElement", "AnimateBlinkCurrentElement",
                             "AnimateHighLightCurrentElement"})
    EXPECT_EQ(Call(member, {Variant::I4(1)}), -11) << member;
  EXPECT_EQ(Call("AnimateFlowAlongCurrentElement", {Variant::I4(1), Variant::I4(0), Variant::R8(0)}), -11);
  EXPECT_EQ(Call("AnimateGetStateCurrentElement"), -11);
  EXPECT_EQ(Call("AnimateClearAll"), -11);
  EXPECT_EQ(Call("AnimateSetTimer", {Variant::I4(1)}), 300) << "the rate needs no file";
}

TEST_F(AnimationMembers, BlinkingErasesAndDrawsTheLineOnAlternateTicks) {
  const std::vector<ColorRef> normal = Shown();
  Current(first_);
  ASSERT_EQ(Call("AnimateBlinkCurrentElement", {Variant::I4(1)}), 0);
  Wait(299);
  EXPECT_EQ(Shown(), normal) << "the first tick is 300 ms after the paint";
  Wait(1);
  const std::vector<ColorRef> erased = Shown();
  EXPECT_EQ(ColoursWhereTheyDiffer(normal, erased), std::set<ColorRef>{Background()});
  Wait(300);
  EXPECT_EQ(Shown(), normal);
  Wait(300);
  EXPECT_EQ(Shown(), erased);
  // Switched off, the line is drawn as it is and stays so.
  ASSERT_EQ(Call("AnimateBlinkCurrentElement", {Variant::I4(0)}), 0);
  const std::vector<ColorRef> after = Shown();
  Wait(300);
  EXPECT_EQ(Shown(), after);
  EXPECT_GT(ColoursWhereTheyDiffer(erased, after).size(), 0u);
}

TEST_F(AnimationMembers, TheTimerRateChangesOnlyAbove1AndRestartsTimer22) {
  EXPECT_EQ(Call("AnimateSetTimer", {Variant::I4(1)}), 300);
  EXPECT_EQ(Call("AnimateSetTimer", {Variant::I4(-5)}), 300);
  EXPECT_EQ(Call("AnimateSetTimer", {Variant::I4(500)}), 300);
  EXPECT_EQ(Call("AnimateSetTimer", {Variant::I4(500)}), 500);
  platform::Message m;
  const auto due = [&] {
    return platform::PeekMessage(&m, c_->window(), platform::WM_TIMER, platform::WM_TIMER, platform::PM_REMOVE) &&
           m.wParam == kControlTimer;
  };
  now_ += 300;
  EXPECT_FALSE(due()) << "the old rate no longer ticks";
  now_ += 199;
  EXPECT_FALSE(due());
  now_ += 1;
  EXPECT_TRUE(due());
  now_ += 499;
  EXPECT_FALSE(due());
  now_ += 1;
  EXPECT_TRUE(due());
}

TEST_F(AnimationMembers, BeforeTheFirstPaintTheRateIsOnlyKept) {
  KrtcustomCtrl* fresh = Embed(kWidth, kHeight);
  std::vector<Variant> args{Variant::I4(700)};
  EXPECT_EQ(fresh->InvokeByName("AnimateSetTimer", platform::DISPATCH_METHOD, args).value.i4(), 300);
  platform::Message m;
  now_ += 1000;
  EXPECT_FALSE(platform::PeekMessage(&m, fresh->window(), platform::WM_TIMER, platform::WM_TIMER, platform::PM_REMOVE));
  Open(fresh, path_);
  platform::UpdateWindow(fresh->window());
  now_ += 300;
  EXPECT_FALSE(platform::PeekMessage(&m, fresh->window(), platform::WM_TIMER, platform::WM_TIMER, platform::PM_REMOVE));
  now_ += 400;
  EXPECT_TRUE(platform::PeekMessage(&m, fresh->window(), platform::WM_TIMER, platform::WM_TIMER, platform::PM_REMOVE));
}

TEST_F(AnimationMembers, FlashingLightsTheLineInTheHighLightColor) {
  Put(c_, "HighLightColor", Variant::Colour(kGreen));
  EXPECT_EQ(Get(c_, "HighLightColor").value.colour(), kGreen);
  EXPECT_TRUE(c_->IsModified());
  EXPECT_EQ(Engine().display.highlight_color, kGreen);

  const std::vector<ColorRef> normal = Shown();
  Current(first_);
  ASSERT_EQ(Call("AnimateFlashCurrentElement", {Variant::I4(1)}), 0);
  Wait(300);
  const std::vector<ColorRef> lit = Shown();
  EXPECT_EQ(ColoursWhereTheyDiffer(normal, lit), std::set<ColorRef>{kGreen});
  Wait(300);
  EXPECT_EQ(Shown(), normal);

  // The colour is the control's own: the saved properties keep their format without it.
  platform::PropertyBag bag;
  ASSERT_EQ(c_->Save(bag), platform::S_OK);
  EXPECT_GT(bag.size(), 0u);
  EXPECT_FALSE(bag.Contains("HighLightColor"));
}

TEST_F(AnimationMembers, FlashWithBit1WritesTheAnimationLinkageAndTwoRemovesIt) {
  const std::vector<uint16_t> flash{0x1003, 32494, 1, 0};
  const auto last_four = [](const FileElement& e) { return std::vector<uint16_t>(e.words.end() - 4, e.words.end()); };
  Current(first_);
  ASSERT_EQ(Call("AnimateFlashCurrentElement", {Variant::I4(3)}), 0);
  EXPECT_EQ(State(), 1) << "the flash follows the element to where the rewrite put it";
  Reopen();
  FileElement line = OnDisk();
  ASSERT_GE(line.words.size(), 20u);
  EXPECT_NE(line.position, first_) << "the rewritten line stands at the end of the file";
  EXPECT_TRUE(line.words[16] & 0x0800) << "the line carries attribute data";
  EXPECT_EQ(last_four(line), flash);

  // Opened again, the file's linkage makes the line flash by itself.
  Current(line.position);
  EXPECT_EQ(State(), 1);

  ASSERT_EQ(Call("AnimateFlashCurrentElement", {Variant::I4(2)}), 0);
  EXPECT_EQ(State(), 0);
  Reopen();
  line = OnDisk();
  ASSERT_GE(line.words.size(), 20u);
  for (size_t i = 0; i + 1 < line.words.size(); ++i)
    EXPECT_FALSE(line.words[i] == 0x1003 && line.words[i + 1] == 32494) << "word " << i;
  Current(line.position);
  EXPECT_EQ(State(), 0);
}

}  // namespace
}  // namespace krt::control
