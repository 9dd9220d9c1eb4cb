// The speech recogniser the voice commands listen through: a shared recogniser context with a
// free dictation grammar, the phrases it recognises, and the user interface language.
//
// The recogniser is the system's own (speech_recognizer.h) unless a factory is installed (a
// test's scripted recogniser); without either there is none, as on a machine without speech
// recognition.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Results of RecognizerContext::WaitForPhrase.
inline constexpr int kPhraseRecognized = 0;
inline constexpr int kRecognizerFailed = -1;
inline constexpr int kRecognizerWoken = -2;

struct RecognizedPhrase {
  // False when the phrase's text could not be fetched.
  bool has_text = false;
  std::string text;  // UTF-8, with the recogniser's text replacements applied
};

class RecognizerContext {
 public:
  virtual ~RecognizerContext() = default;
  // Dictation on or off: false when the recogniser refuses.
  virtual bool SetDictation(bool active) = 0;
  // Blocks without a time limit until the next phrase is recognised (kPhraseRecognized) or the
  // recogniser fails (kRecognizerFailed) or Wake is called (kRecognizerWoken).
  virtual int WaitForPhrase(RecognizedPhrase* out) = 0;
  // From any thread: the wait under way, or the next one, returns kRecognizerWoken at once.
  virtual void Wake() = 0;
};

using RecognizerFactory = std::function<std::unique_ptr<RecognizerContext>()>;

// The shared recogniser's context, or null when the system has no speech recognition.
std::unique_ptr<RecognizerContext> CreateSharedRecognizerContext();
// Installs the recogniser CreateSharedRecognizerContext gives; an empty factory removes it.
void InstallRecognizerFactory(RecognizerFactory factory);

// Windows language ids: Japanese 0x0411, US English 0x0409, ...
inline constexpr uint16_t kLanguageJapanese = 0x0411;
inline constexpr uint16_t kLanguageEnglishUs = 0x0409;
inline constexpr uint16_t kLanguageNeutral = 0x0000;
// The user interface language from the locale (LC_ALL, LC_MESSAGES, then LANG); the C and
// POSIX locales are US English, a language without an id here is neutral.
uint16_t GetUserDefaultUILanguage();

}  // namespace platform
