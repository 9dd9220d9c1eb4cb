// A list of key-ins reaches a window as one message a field, in order, each handled before the
// next is sent.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/keyin_list.h"
#include "platform/window/window.h"

namespace krt {
namespace {

using platform::Window;

// wParam and text of every WM_USER the window was handed; a posted message would arrive only
// when the queue is pumped, after the call.
struct Received {
  std::vector<std::pair<platform::WPARAM, std::string>> messages;
};
Received received;

platform::LRESULT RecordingProc(Window w, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (message != platform::WM_USER) return platform::DefWindowProc(w, message, wParam, lParam);
  received.messages.emplace_back(wParam, reinterpret_cast<const char*>(lParam));
  return 0;
}

class KeyinListSender : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::WindowClass c;
    c.className = "keyin list recorder";
    c.proc = RecordingProc;
    platform::RegisterWindowClass(c);
    window_ = platform::CreateWindowEx(0, c.className, "", platform::WS_POPUP, 0, 0, 10, 10, Window(),
                                       platform::Menu());
    ASSERT_TRUE(window_);
    received = Received{};
  }
  void TearDown() override {
    platform::DestroyWindow(window_);
    platform::UnregisterWindowClass("keyin list recorder");
  }
  Window window_;
};

TEST_F(KeyinListSender, SendsEachFieldInOrderAndCountsEveryField) {
  EXPECT_EQ(SendKeyinList("place line;xy=1,1; xy=2,2;;zoom in", window_, 7), 5);
  const std::vector<std::pair<platform::WPARAM, std::string>> expected = {
      {7, "place line"}, {7, "xy=1,1"}, {7, "zoom in"}};
  EXPECT_EQ(received.messages, expected) << "the empty field and the one after a blank are skipped";
}

TEST_F(KeyinListSender, MoreThanSixFieldsSendNothingAndALongFieldIsCut) {
  EXPECT_EQ(SendKeyinList("a;b;c;d;e;f;g", window_, 1), 0);
  EXPECT_TRUE(received.messages.empty());
  EXPECT_EQ(SendKeyinList(std::string(300, 'k') + ";fit", window_, 2), 2);
  ASSERT_EQ(received.messages.size(), 2u);
  EXPECT_EQ(received.messages[0].second, std::string(255, 'k'));
  EXPECT_EQ(received.messages[1].second, "fit");
}

}  // namespace
}  // namespace krt
