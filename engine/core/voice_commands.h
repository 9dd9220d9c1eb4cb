// Voice commands: a listening thread hands every phrase the speech recogniser hears to the
// window of an instance's current view, until the stop word.
//
// The thread never enters the engine. It reaches the instance only through SendVoiceText, which
// reads the view window without making the instance current and sends the text through the
// window layer's checked handle; the window's own thread handles it while the sender waits.
#pragma once

#include <string>

namespace platform {
class RecognizerContext;
struct RecognizedPhrase;
}  // namespace platform

namespace krt {

inline constexpr unsigned kVoiceTextMessage = 0x400 + 88;  // WM_USER+88, wParam instance
inline constexpr int kVoiceThreadNotCreated = -143;
inline constexpr char kVoiceStopWordJapanese[] =
    "\u7D42\u4E86\\\u30B7\u30E5\u30FC\u30EA\u30E7\u30FC/\u3057\u3085\u3046\u308A\u3087\u3046";
inline constexpr char kVoiceStopWord[] = "Stop";

// 0, or kVoiceThreadNotCreated. While a listening thread is held (running or ended by itself)
// nothing more happens.
int StartVoiceListening(int instance);
// Wakes the recogniser, waits for the thread to end and forgets it; 0. Texts the thread is
// sending meanwhile are still delivered to windows of the calling thread. From inside the
// handling of a text the thread sent, the thread cannot end before that handler returns:
// without wait it is only told to stop, a start may follow at once, and the next stop that
// waits also waits for it.
int StopVoiceListening(bool wait = true);
// The instance the listening thread reports to, -1 when none listens.
int VoiceListeningInstance();
// 0, or -1 for a negative index or an empty instance slot. Sends kVoiceTextMessage to the
// current view's window when it has one.
int SendVoiceText(int instance, const char* text);
// The next phrase of the recogniser, waiting for it without a time limit: the recogniser's
// status (platform::kPhraseRecognized, or a failure or wake that ends the listening).
int WaitForRecognition(platform::RecognizerContext& context, platform::RecognizedPhrase* result);
// "Stop", or the Japanese stop word when the user interface language is Japanese (UTF-8).
std::string GetVoiceStopWord();

}  // namespace krt
