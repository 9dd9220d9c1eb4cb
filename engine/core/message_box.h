// Message boxes of the engine, shown through the host.
#pragma once

#include <string>

namespace krt {

inline constexpr int kNoOwner = -1;

// The box belongs to the owner instance's window (kNoOwner: none). Returns the button pressed.
int ShowMessageBox(int owner, const std::string& text, const std::string& caption, unsigned style);
// The system's text for the code (0: the thread's last error) captioned "error".
void ShowSystemErrorBox(int code);

}  // namespace krt
