// A host that records every call the engine makes to it, and answers message boxes from a queue.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "engine/core/engine_host.h"

namespace krt::test {

struct HostCall {
  std::string op;  // "error", "message", "prompt", "command", "readout", "box", "done", "report",
                  // "settings"
  int instance = 0;
  std::string text;
  std::string caption;  // boxes only
  unsigned buttons = 0;
  int code = 0;  // "done" and "report" only
};

class RecordingHost {
 public:
  // Installs itself as the engine's host; uninstalls on destruction.
  RecordingHost();
  ~RecordingHost();
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  const std::vector<HostCall>& calls() const { return calls_; }
  std::vector<std::string> Texts(const std::string& op) const;
  void Clear() { calls_.clear(); }
  // The next message box returns this; an empty queue answers Cancel.
  void QueueAnswer(int answer) { answers_.push_back(answer); }
  void SetRunsInPlugin(bool value);

 private:
  std::vector<HostCall> calls_;
  std::deque<int> answers_;
  EngineHost table_;
};

}  // namespace krt::test
