#include "engine/core/voice_commands.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "platform/system/speech.h"
#include "platform/window/window.h"

namespace krt {

// What the listening thread shares with the engine thread; the thread holds it by its own
// reference and touches nothing else of the engine but SendVoiceText.
struct VoiceSession {
  int instance = 0;
  std::mutex lock;
  bool stop = false;                              // guarded by lock
  platform::RecognizerContext* context = nullptr;  // guarded by lock; the thread's own
  std::atomic<bool> finished{false};
  std::thread thread;
  // Engine thread only: told to stop without being waited for (it stays held until a stop
  // waits for it), and the threads released so before this one was started.
  bool released = false;
  std::shared_ptr<VoiceSession> released_before;
};

namespace {

constexpr size_t kPhraseBufferChars = 1024;

bool SameWord(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

void ListenUntilStopWord(VoiceSession& session, platform::RecognizerContext& context) {
  const std::string stop_word = GetVoiceStopWord();
  std::printf("I will repeat everything you say.\nSay \"%s\" to exit.\n", stop_word.c_str());
  std::fflush(stdout);
  for (;;) {
    platform::RecognizedPhrase phrase;
    if (WaitForRecognition(context, &phrase) != platform::kPhraseRecognized) return;
    context.SetDictation(false);
    if (phrase.has_text) {
      // The window sees a copy that stays put until the send returns.
      char text[kPhraseBufferChars];
      std::snprintf(text, sizeof text, "%s", phrase.text.c_str());
      SendVoiceText(session.instance, text);
    }
    if (phrase.has_text && SameWord(phrase.text, stop_word)) return;
    {
      std::lock_guard<std::mutex> guard(session.lock);
      if (session.stop) return;
    }
    if (!context.SetDictation(true)) return;
  }
}

void VoiceListenThread(std::shared_ptr<VoiceSession> session) {
  std::unique_ptr<platform::RecognizerContext> context = platform::CreateSharedRecognizerContext();
  if (context && context->SetDictation(true)) {
    bool stopping;
    {
      std::lock_guard<std::mutex> guard(session->lock);
      stopping = session->stop;
      if (!stopping) session->context = context.get();
    }
    if (!stopping) ListenUntilStopWord(*session, *context);
    std::lock_guard<std::mutex> guard(session->lock);
    session->context = nullptr;
  }
  context.reset();
  session->finished = true;
}

std::shared_ptr<VoiceSession>& HeldSession() { return Engine().core.voice_session; }

}  // namespace

int StartVoiceListening(int instance) {
  std::shared_ptr<VoiceSession>& held = HeldSession();
  if (held && !held->released) return 0;
  auto session = std::make_shared<VoiceSession>();
  session->instance = instance;
  try {
    session->thread = std::thread(VoiceListenThread, session);
  } catch (const std::system_error&) {
    return kVoiceThreadNotCreated;
  }
  // Threads released before are waited for by the next stop that waits.
  session->released_before = std::move(held);
  held = std::move(session);
  return 0;
}

int StopVoiceListening(bool wait) {
  if (!EngineStateExists()) return 0;
  std::shared_ptr<VoiceSession>& held = HeldSession();
  if (held && !held->released) {
    std::lock_guard<std::mutex> guard(held->lock);
    held->stop = true;
    if (held->context) held->context->Wake();
    held->released = true;
  }
  if (!wait) return 0;
  for (std::shared_ptr<VoiceSession> session = std::move(held); session;
       session = std::move(session->released_before)) {
    // The thread may be sending its last text to a window of this thread: serve it, or the
    // two would wait for each other.
    platform::WaitServingSentMessages([&session] { return session->finished.load(); });
    session->thread.join();
  }
  return 0;
}

int VoiceListeningInstance() {
  if (!EngineStateExists()) return -1;
  const std::shared_ptr<VoiceSession>& held = HeldSession();
  return held && !held->released ? held->instance : -1;
}

int SendVoiceText(int instance, const char* text) {
  if (instance < 0 || instance >= kInstanceSlots || !EngineStateExists()) return -1;
  // Read in place: GetInstanceRecord would make the instance current under the engine thread.
  const InstanceRecord* record = Engine().core.instances[static_cast<size_t>(instance)].get();
  if (!record || record->State == kInstanceFree) return -1;
  int view = record->CurrentView;
  if (view < 0 || view >= kViewsPerInstance) return 0;
  const ViewRecord* v = record->Views[static_cast<size_t>(view)].get();
  platform::Window window = v ? v->Window : platform::Window();
  if (window)
    platform::SendMessage(window, kVoiceTextMessage, static_cast<platform::WPARAM>(instance),
                          reinterpret_cast<platform::LPARAM>(text ? text : ""));
  return 0;
}

int WaitForRecognition(platform::RecognizerContext& context, platform::RecognizedPhrase* result) {
  return context.WaitForPhrase(result);
}

std::string GetVoiceStopWord() {
  return platform::GetUserDefaultUILanguage() == platform::kLanguageJapanese
             ? kVoiceStopWordJapanese
             : kVoiceStopWord;
}

}  // namespace krt
