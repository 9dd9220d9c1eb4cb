// Samples of elements drawn by the renderer into a dialog's control: the default instance's
// view is borrowed, pointed at the control, fitted to the sample and given back. The line-weight
// sample of the options dialog (DrawLineWeightPreview, dialog_services.h) is drawn this way.
#pragma once

#include "platform/window/window.h"

namespace krt {

struct ElementChain;

// The control the line-weight sample is drawn into, and the sample line's far corner.
inline constexpr int kWeightSampleItem = 350;
inline constexpr int kWeightSampleX = 5000, kWeightSampleY = 3000;

// The instance's current view shows the same centre (truncated) with each half-side the side
// over the zoom, every corner truncated to whole units; then the scale follows. Zoom 1 doubles
// the area, so what filled it fills its middle half.
void ZoomViewAboutCenter(int instance, double zoom);

// Draws the chain of the shared sample buffer into the control of the dialog through instance
// 0's current view, as a file of that kind, over a black box 2 pixels inside the control. Instance 0's record is as it was
// afterwards; its view keeps the sample's area, scale and rotation.
void DrawElementsInDlgItem(int file_kind, platform::Window dialog, int control_id, double zoom);
// The chain the samples are built in (the shared sample buffer).
ElementChain& SampleElementChain();

}  // namespace krt
