// The database link tool: the user identifies an element, edits its linkage words in the Edit
// Linkage dialog, and on OK the element is written again with them.
#pragma once

namespace krt {

struct ToolEvent;

// StartLinkTool stands with the other numbered commands (command_starts.h).
inline constexpr int kLinkToolLocateMode = 7;

// The accept of the link tool: the dialog on the identified element; after OK the element, read
// from its own file, is appended with the edited linkages and the old one deleted, as one undo
// step. The tool starts again either way. 0, or the gate's or the write's refusal.
int LinkToolAccept(ToolEvent& event);

}  // namespace krt
