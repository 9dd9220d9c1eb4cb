// Opening a design to look at it and fitting it to a window: what every host that shows a
// design does first, whether a container's control or the command-line viewer.
#pragma once

#include <memory>
#include <string>

#include "engine/core/stream_store.h"

namespace krt {

// Opens the design file read-only into a new instance showing `view` (1 to 8, or -1 for the
// design's first open view), checks that every element header lies within the file (a design
// may end without its end word, as seed files do; an element cut off may not) and prepares it
// for display. The instance, or 0 with the reason in *why (the instance is left allocated).
int OpenDesignForViewing(const std::string& path, int view, std::string* why);

// The same into a slot the host already holds, with a file kind the host has probed, an open
// mode and the stream store of a package (or none). The store is the slot's from here on,
// whatever the outcome: closing the slot frees it, and a store the slot never took is freed
// here. False with the reason in *why; the slot may then hold the file half-opened, for the
// host to close.
bool OpenDesignInInstance(int instance, const std::string& path, int kind, int view, int mode,
                          std::unique_ptr<StreamStore> store, std::string* why);

// Sizes the current view to a width x height window and puts the whole design into it, with a
// margin of a twentieth and the short side widened about the middle; with `area` (x0, y0, x1,
// y1 of the view's frame) that rectangle instead, widened to the window's aspect. The back
// buffer goes; a view whose recorded picture is valid replays it onto the rectangle, any other
// fit is a full redraw.
void FitDesignToWindow(int instance, int width, int height, const double* area = nullptr);

}  // namespace krt
