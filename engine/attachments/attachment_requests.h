// Attachment services the control runs for its dialogs' requests.
#pragma once

namespace krt {

// Detaches the index-th reference (1-based) of the instance; with delete_element 1 its
// attachment element is deleted too.
int DetachReferenceByIndex(int index, int instance, int delete_element);

// Attaches the reference a dialog left in the instance's exchange area (file name, logical name,
// description, level mask; the URL flag asks the package server for a session attach); write 1
// also writes the attachment element when the instance is in edit mode. The attach result.
int AttachReferenceFromDialogArea(int instance, int write);

}  // namespace krt
