// Drawing an element in every view of its file, and the pens every primitive draws with.
#pragma once

#include "engine/display/display_state.h"

namespace krt {

struct ElementChain;
struct InstanceRecord;
struct ViewRecord;

// Draws the chain's element in every view that shows its file and into each view's back buffer.
void DrawElementInViews(ElementChain* node, const DisplayParams* params);

// Makes the pen for the params' colour at a width in pixels and a line style 0-7, selects it into
// the current view's context (and its second target) and leaves its colour as the instance's
// current RGB.
void SelectElementPen(InstanceRecord* record, const DisplayParams* params, int width, int style);
// Puts back the pens the view's pen replaced and deletes it.
void ReleaseViewPen(int instance);
void ReleasePenOfView(ViewRecord* view);
// Forgets the width of the last pen, so the next element selects its own.
void InvalidatePenCache();

}  // namespace krt
