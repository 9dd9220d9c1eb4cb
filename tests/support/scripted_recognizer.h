// A speech recogniser that says what the test scripts: each phrase in turn, then it waits (as a
// real one waits for speech) until more is said or it is woken.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/speech.h"

namespace krt::test {

class ScriptedRecognizer {
 public:
  // Installs itself as the system's recogniser until destroyed.
  ScriptedRecognizer();
  ~ScriptedRecognizer();
  ScriptedRecognizer(const ScriptedRecognizer&) = delete;
  ScriptedRecognizer& operator=(const ScriptedRecognizer&) = delete;

  // A phrase to hear next; nullopt for one whose text cannot be fetched.
  void Say(std::optional<std::string> phrase);
  // Dictation is refused from now on.
  void RefuseDictation();

  // What the listening thread did: contexts made, waits begun, wakes, dictation switches.
  int ContextsCreated() const;
  int ContextsAlive() const;
  int Waits() const;
  int Wakes() const;
  std::vector<bool> DictationSwitches() const;
  // The thread waits for speech with nothing left to say.
  bool Idle() const;

 private:
  struct Script;
  class Context;
  int Counter(int Script::*field) const;
  std::shared_ptr<Script> script_;
};

}  // namespace krt::test
