// Copy Parallel: an offset copy of one identified line, line string or shape, at the cursor's
// distance from the picked segment and on its side, or at a typed distance; a construction line
// shows the offset from the pick. The start is declared with the other commands
// (command_starts.h).
#pragma once

namespace krt {

inline constexpr int kStrCopyParallel = 11136;
// What the tool reports through HostCommandDone; also its locate command number.
inline constexpr int kCopyParallelDone = 11;
// The construction line's colour and line style.
inline constexpr int kConstructionColour = 0;
inline constexpr int kConstructionStyle = 1;

}  // namespace krt
