// krtview as a container of the control: listing its members and driving it by a script.
#pragma once

namespace krtview {

// Runs `--members` or `[DESIGN] --script FILE [--events]` when the command line asks for one
// and returns the exit code; -1 when it asks for neither.
int RunControlCommand(int argc, char** argv);

}  // namespace krtview
