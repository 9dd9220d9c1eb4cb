// The small yellow text window a tool-tip graphic object shows over the view. Only one tip is
// shown at a time: its text, screen point and view window are process-wide.
#pragma once

#include <string>

#include "platform/window/window.h"

namespace krt {

inline constexpr char kToolTipClass[] = "KRTTIP";
inline constexpr size_t kToolTipTextChars = 63;
inline constexpr int kToolTipHeight = 16;
inline constexpr platform::ColorRef kToolTipColor = platform::RgbColor(255, 255, 128);

// The tip being shown (CoreState holds it).
struct ToolTipState {
  std::string text;
  platform::Point position;  // screen
  platform::Window view;
};

class ToolTipWindow {
 public:
  explicit ToolTipWindow(int instance);
  ~ToolTipWindow();
  ToolTipWindow(const ToolTipWindow&) = delete;
  ToolTipWindow& operator=(const ToolTipWindow&) = delete;

  // x and y are client pixels of the instance's view window (screen pixels without one); 0, or
  // -1 when the window cannot be made.
  int Show(int x, int y, const char* text);
  void Hide();
  // To the screen point (x, y), keeping size, activation and z-order.
  void Move(int x, int y);
  platform::Window Handle() const { return window_; }

 private:
  int instance_;
  platform::Window window_;
  int x_ = 0, y_ = 0;
};

platform::LRESULT ToolTipWindowProc(platform::Window window, uint32_t message, platform::WPARAM wParam,
                                    platform::LPARAM lParam);

}  // namespace krt
