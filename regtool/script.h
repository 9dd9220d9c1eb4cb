// Runs the form headless from a script of actions, one a line:
//   cell ROW TEXT   types TEXT into the existing row ROW of the grid (replacing what it holds)
//   edit TEXT       types TEXT into the edit beside "Unregister Extension"
//   click CAPTION   clicks the button of that caption
//   menu Help       chooses the menu item
//   answer ok|yes|no  queues the button for the next message box (none queued: no button)
//   file PATH | file cancel  queues the answer of the next open-file dialog (none: Cancel)
// Each message box is written to `out` as "box: <text>", a help request as "open <path>", and at
// the end the grid's rows as "rows: <r0>|<r1>|...".
#pragma once

#include <ostream>
#include <string>

namespace quilla {

// 0 when every line ran; 1 when the script cannot be read or the form not built; 2 for a line
// that is not an action (reported on `err` with its number; the lines after it do not run).
int RunScript(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace quilla
