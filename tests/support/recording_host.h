// A host that records every call the engine makes to it, and answers message boxes from a queue.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/engine_host.h"
#include "engine/geometry/geometry_types.h"

namespace krt::test {

struct HostCall {
  std::string op;  // "error", "message", "prompt", "command", "readout", "box", "done", "report",
                  // "settings", "snapped", "located", "dialog",
                  // "rectangle", "save" (text: the proposed name, caption: the filter,
                  // folder: the initial folder), "path" (text: the path asked about),
                  // "navigate", "follow" and "linkage" (text: the URL, caption: the frame;
                  // "linkage" code: the MSLINK, number: the entity), "request" (text: the URL),
                  // "postprint" (code: the printer context, corners: top-left, bottom-right)
  int instance = 0;
  std::string text;
  std::string caption;  // boxes only
  unsigned buttons = 0;
  int code = 0;  // "done" and "report"; the snap mode of "snapped", the accept of "located"
  std::array<double, 3> point{};  // "snapped" and "located"
  int number = 0;                 // "located": the file number
  int position = 0;               // "located": the element position
  std::array<Point3d, 2> corners{};  // "rectangle": the first two tool points (code: their count)
  std::string folder{};              // "save"; "linkage": the database name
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
  void SetAllowsServerMacros(bool value);
  // The instance the host calls active; unset, the host has no answer (-1).
  void SetActiveInstance(int instance);
  // Locate candidates offered to the host, not recorded as calls.
  int pre_locates() const { return pre_locates_; }
  // The next save dialog chooses this path; nothing (or an empty queue) cancels it.
  void QueueSavePath(std::optional<std::string> path) { save_paths_.push_back(std::move(path)); }
  // The access policy the engine asks about paths; unset (the default), the host has none.
  void SetPathPolicy(std::function<bool(const std::string& path)> policy);

 private:
  std::vector<HostCall> calls_;
  std::deque<int> answers_;
  std::deque<std::optional<std::string>> save_paths_;
  int pre_locates_ = 0;
  EngineHost table_;
};

}  // namespace krt::test
