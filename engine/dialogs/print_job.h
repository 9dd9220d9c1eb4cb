// The print job of an instance and the dialog module's version.
#pragma once

namespace krt {

inline constexpr int kExpectedDialogModuleVersion = 4986;

class PrintJob {
 public:
  explicit PrintJob(int instance);
  int Instance() const { return instance_; }

 private:
  int instance_;
};

int GetDialogVersion();
// The name the engine's start-up reads the dialog version by.
inline int GetDialogModuleVersion() { return GetDialogVersion(); }

}  // namespace krt
