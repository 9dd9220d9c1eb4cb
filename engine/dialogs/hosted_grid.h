// A property grid drawn inside a control of a dialog: the control's messages go to the grid
// first and its own procedure gets what the grid leaves (never the paint, which would cover the
// grid). The managers of layers and of V8 references host theirs this way.
#pragma once

#include <memory>

#include "engine/dialogs/property_grid.h"
#include "platform/window/window.h"

namespace krt {

struct HostedGrid {
  std::unique_ptr<PropWindow> grid;
  platform::Window control;
  platform::WindowProc previous = nullptr;
};

// Puts h's grid into the dialog's control id, laid out on the control's client area; nothing
// when the control or the grid is missing.
void HostGrid(platform::Window dialog, int id, HostedGrid& h);
// Gives the control its own procedure back and lets the grid go.
void UnhostGrid(HostedGrid& h);
// Draws the grid into its control at once.
void RedrawHostedGrid(const HostedGrid& h);

}  // namespace krt
