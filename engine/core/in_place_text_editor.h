// The in-place text editor an instance may have while a text is typed straight into its view.
// The hosts route keys and their timer to it; it does nothing with them yet.
#pragma once

#include <cstdint>

namespace krt {

// The editor's state in which it takes keys, scrolling and its timer tick.
inline constexpr int32_t kTextEditorEditing = 2;

class InPlaceTextEditor {
 public:
  void KeyDown(uint32_t) {}
  void KeyUp(uint32_t) {}
  void Tick() {}
};

}  // namespace krt
