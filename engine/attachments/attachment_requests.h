// Attachment services the control runs for its dialogs' requests.
#pragma once

namespace krt {

// Detaches the index-th reference (1-based) of the instance; with delete_element 1 its
// attachment element is deleted too.
int DetachReferenceByIndex(int index, int instance, int delete_element);

}  // namespace krt
