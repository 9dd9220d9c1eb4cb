// Attachment services the control runs for its dialogs' requests and its keys.
#pragma once

namespace krt {

// Detaches the index-th reference (1-based) of the instance; with delete_element 1 its
// attachment element is deleted too.
int DetachReferenceByIndex(int index, int instance, int delete_element);
// Shows the previous (-1) or next (+1) image of the instance's multi-image raster.
int StepRasterImage(int instance, int step);

}  // namespace krt
