// Voice commands: the listening thread hands each phrase of the (scripted) recogniser to the
// view window on the engine's thread until the stop word, and is stopped and joined by the host,
// by closing its instance and by the engine's shut-down.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/instance_table.h"
#include "engine/core/voice_commands.h"
#include "engine/display/view_record.h"
#include "platform/window/window.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/scripted_recognizer.h"

namespace krt {
namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

struct Heard {
  WPARAM instance;
  std::string text;
  std::thread::id thread;
};
// The window procedure has no other place to put its result. It runs on the thread that made the
// window, so the list needs no lock.
std::vector<Heard> g_heard;

LRESULT ViewProc(platform::Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == kVoiceTextMessage) {
    // The text is copied because the pointer belongs to the sender and is good only while the
    // message is handled.
    g_heard.push_back(Heard{wp, reinterpret_cast<const char*>(lp), std::this_thread::get_id()});
    return 0;
  }
  return platform::DefWindowProc(w, m, wp, lp);
}

// Pumps this thread's queue until done holds; false after ten seconds.
template <typename Done>
bool PumpUntil(Done done) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is asked first, so one that already holds pumps nothing. Pumping is what lets a
  // send from the listening thread finish, as that thread waits for this one to handle it.
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    platform::PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class VoiceCommands : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Copied into a string, since a later setenv may spoil the pointer getenv gave. Unset and
    // empty are both kept as empty, and TearDown restores both as unset.
    saved_locale_ = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
    setenv("LC_ALL", "en_US.UTF-8", 1);
    g_heard.clear();
    platform::WindowClass c;
    c.className = "voiceview";
    c.proc = ViewProc;
    ASSERT_NE(platform::RegisterWindowClass(c), 0);
    window_ = platform::CreateWindowEx(0, "voiceview", "", platform::WS_POPUP, 0, 0, 20, 20,
                                       platform::Window(), platform::Menu());
    ASSERT_TRUE(window_);
    slot_ = AllocateInstance();
    ASSERT_GT(slot_, 0);
    InstanceRecord* r = GetInstanceTable()[static_cast<size_t>(slot_)].get();
    r->CurrentView = 0;
    r->Views[0] = std::make_unique<ViewRecord>(slot_, 0);
    r->Views[0]->Window = window_;
  }
  void TearDown() override {
    // The thread goes first, because it sends to the window destroyed next.
    StopVoiceListening();
    platform::DestroyWindow(window_);
    platform::UnregisterWindowClass("voiceview");
    if (saved_locale_.empty())
      unsetenv("LC_ALL");
    else
      setenv("LC_ALL", saved_locale_.c_str(), 1);
    EngineTest::TearDown();
  }
  ViewRecord* View() { return GetInstanceTable()[static_cast<size_t>(slot_)]->Views[0].get(); }

  platform::Window window_;
  int slot_ = 0;
  std::string saved_locale_;
};

TEST_F(VoiceCommands, PhrasesReachTheViewWindowUntilTheStopWordInAnyCase) {
  test::ScriptedRecognizer recognizer;
  // Traced through the dictation switches checked below: on at the start, off and on for this
  // phrase, off and on for hello, off for STOP.
  recognizer.Say(std::nullopt);  // a phrase without text is skipped
  recognizer.Say("hello");
  recognizer.Say("STOP");
  ASSERT_EQ(StartVoiceListening(slot_), 0);
  // ContextsAlive is 0 before the thread has begun as well, so the count of contexts created is
  // needed to tell ended from not started.
  ASSERT_TRUE(PumpUntil([&] { return recognizer.ContextsCreated() == 1 && recognizer.ContextsAlive() == 0; }));

  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[0].text, "hello");
  EXPECT_EQ(g_heard[1].text, "STOP");
  for (const Heard& h : g_heard) {
    EXPECT_EQ(h.instance, static_cast<WPARAM>(slot_));
    EXPECT_EQ(h.thread, std::this_thread::get_id()) << "handled on the window's own thread";
  }
  // Dictation goes off while a phrase is handled and on again, except after the stop word.
  EXPECT_EQ(recognizer.DictationSwitches(),
            (std::vector<bool>{true, false, true, false, true, false}));
  // The ended thread stays held until it is stopped.
  EXPECT_EQ(VoiceListeningInstance(), slot_);
  EXPECT_EQ(StopVoiceListening(), 0);
  EXPECT_EQ(VoiceListeningInstance(), -1);
  // The thread had already ended, so the stop had only to join it and woke nothing.
  EXPECT_EQ(recognizer.Wakes(), 0);
}

TEST_F(VoiceCommands, TheStopWordFollowsTheInterfaceLanguage) {
  struct Case {
    const char* locale;
    std::string stop_word;
  };
  const Case cases[] = {{"ja_JP", kVoiceStopWordJapanese},
                        {"ja_JP.UTF-8", kVoiceStopWordJapanese},
                        {"de_DE.UTF-8", "Stop"},
                        {"C", "Stop"}};
  for (const Case& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(GetVoiceStopWord(), c.stop_word) << c.locale;
  }
  EXPECT_EQ(std::string(kVoiceStopWordJapanese),
            "\xE7\xB5\x82\xE4\xBA\x86\\\xE3\x82\xB7\xE3\x83\xA5\xE3\x83\xBC\xE3\x83\xAA\xE3\x83\xA7"
            "\xE3\x83\xBC/\xE3\x81\x97\xE3\x82\x85\xE3\x81\x86\xE3\x82\x8A\xE3\x82\x87\xE3\x81\x86");

  // Set before the start: the loop above left the locale at C, where Stop would end the listening.
  setenv("LC_ALL", "ja_JP", 1);
  test::ScriptedRecognizer recognizer;
  recognizer.Say("Stop");  // an ordinary phrase in Japanese
  recognizer.Say(kVoiceStopWordJapanese);
  ASSERT_EQ(StartVoiceListening(slot_), 0);
  ASSERT_TRUE(PumpUntil([&] { return recognizer.ContextsCreated() == 1 && recognizer.ContextsAlive() == 0; }));
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[0].text, "Stop");
  EXPECT_EQ(g_heard[1].text, kVoiceStopWordJapanese);
}

TEST_F(VoiceCommands, ASecondStartStartsNothingAndStopWakesAndJoinsTheThread) {
  EXPECT_EQ(StopVoiceListening(), 0) << "no thread";
  test::ScriptedRecognizer recognizer;
  ASSERT_EQ(StartVoiceListening(slot_), 0);
  // Waits until the thread sits idle, so that the stop has to wake it and the count of 1 below can
  // be relied on.
  ASSERT_TRUE(PumpUntil([&] { return recognizer.Idle(); }));
  // Gives 0 although nothing was started; which instance holds the thread is learned from
  // VoiceListeningInstance.
  EXPECT_EQ(StartVoiceListening(slot_ + 1), 0);
  EXPECT_EQ(VoiceListeningInstance(), slot_) << "the running thread keeps its own instance";
  EXPECT_EQ(recognizer.ContextsCreated(), 1);

  EXPECT_EQ(StopVoiceListening(), 0);
  EXPECT_EQ(recognizer.Wakes(), 1);
  EXPECT_EQ(recognizer.ContextsAlive(), 0) << "joined before returning";
  EXPECT_EQ(VoiceListeningInstance(), -1);
  EXPECT_TRUE(g_heard.empty());
}

TEST_F(VoiceCommands, AViewWithoutWindowGetsNoMessageAndListeningGoesOn) {
  View()->Window = platform::Window();
  test::ScriptedRecognizer recognizer;
  recognizer.Say("hello");
  ASSERT_EQ(StartVoiceListening(slot_), 0);
  // The second wait shows that the thread went back for more after a phrase it could not deliver.
  ASSERT_TRUE(PumpUntil([&] { return recognizer.Waits() == 2 && recognizer.Idle(); }));
  EXPECT_TRUE(g_heard.empty());
  EXPECT_EQ(recognizer.ContextsAlive(), 1);

  // The window is read anew for each phrase.
  View()->Window = window_;
  recognizer.Say("again");
  ASSERT_TRUE(PumpUntil([&] { return g_heard.size() == 1; }));
  EXPECT_EQ(g_heard[0].text, "again");
}

TEST_F(VoiceCommands, SendVoiceTextNeedsAnInstance) {
  struct Case {
    int instance;
    int result;
  };
  // The -1 results are for a negative number, the first number past the table, and 200; the one
  // allocated slot gives 0.
  const Case cases[] = {{-1, -1}, {kInstanceSlots, -1}, {200, -1}, {slot_, 0}};
  for (const Case& c : cases) EXPECT_EQ(SendVoiceText(c.instance, "go"), c.result) << c.instance;
  // Nothing was pumped: a send to a window of the same thread calls its procedure directly.
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].text, "go");
  CloseInstance(slot_);
  EXPECT_EQ(SendVoiceText(slot_, "go"), -1) << "a closed slot is empty";
}

TEST_F(VoiceCommands, WithoutARecognizerTheThreadEndsAtOnce) {
  // The start reports 0 even with no recogniser, and the slot counts as listening until the stop,
  // whether or not the thread has ended.
  ASSERT_EQ(StartVoiceListening(slot_), 0);
  EXPECT_EQ(VoiceListeningInstance(), slot_);
  EXPECT_EQ(StopVoiceListening(), 0);

  // Dictation refused: the same.
  test::ScriptedRecognizer recognizer;
  recognizer.RefuseDictation();
  recognizer.Say("hello");
  ASSERT_EQ(StartVoiceListening(slot_), 0);
  ASSERT_TRUE(PumpUntil([&] { return recognizer.ContextsCreated() == 1 && recognizer.ContextsAlive() == 0; }));
  EXPECT_EQ(recognizer.Waits(), 0);
  EXPECT_EQ(StopVoiceListening(), 0);
  EXPECT_TRUE(g_heard.empty());
}

TEST_F(VoiceCommands, StopServesATextBeingSentToThisThread) {
  test::ScriptedRecognizer recognizer;
  recognizer.Say("hello");
  ASSERT_EQ(StartVoiceListening(slot_), 0);
  // Nothing is pumped: the thread waits in its send until the stop serves it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // By now the thread is normally blocked in its send, waiting for this thread. A stop that only
  // joined would leave both waiting for ever, so it has to handle sent messages while it waits.
  EXPECT_EQ(StopVoiceListening(), 0);
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].text, "hello");
  EXPECT_EQ(recognizer.ContextsAlive(), 0);
}

TEST_F(VoiceCommands, ClosingTheInstanceAndShutDownStopTheThreadFirst) {
  test::ScriptedRecognizer recognizer;
  ASSERT_EQ(StartVoiceListening(slot_), 0);
  ASSERT_TRUE(PumpUntil([&] { return recognizer.Idle(); }));
  // The thread looks up the view's window through the instance for each phrase, so it has to be
  // joined before the instance is emptied.
  CloseInstance(slot_);
  EXPECT_EQ(recognizer.ContextsAlive(), 0);
  EXPECT_EQ(VoiceListeningInstance(), -1);

  int other = AllocateInstance();
  ASSERT_EQ(StartVoiceListening(other), 0);
  // The count runs on from the first thread, so 2 means the new one has its context.
  ASSERT_TRUE(PumpUntil([&] { return recognizer.ContextsCreated() == 2 && recognizer.Idle(); }));
  ShutdownEngine();
  EXPECT_EQ(recognizer.ContextsAlive(), 0);
  // Starts the engine again so that TearDown finds it as the other tests leave it.
  InitializeEngine();
}

}  // namespace
}  // namespace krt
