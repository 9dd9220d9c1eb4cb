// Services of the interactive tools that the engine core calls.
#pragma once

#include <array>
#include <string>

namespace krt {

struct ElementChain;

// The twelve handler slots of the running command.
struct ToolHandlerSlots {
  std::array<void*, 12> Slots{};
};

// Elements with animation linkages, gathered by the scans of one file.
class ElementAnimationList {
 public:
  explicit ElementAnimationList(int instance);
  void Rebind(int instance) { instance_ = instance; }
  int Instance() const { return instance_; }
  // Advances every animation by one step.
  void Step();

 private:
  int instance_;
};


// A modal box with an information icon and OK and Cancel; gives the button pressed.
int ShowInformationBox(int instance, const std::string& caption, const std::string& text);
// Removes the rubber-band image of a chain from the views of its file.
void HideDynamicElement(ElementChain* chain);
void FreeUndoJournal();
void UnregisterToolWindowClass();

}  // namespace krt
