// The dialog services the tools call: the pixel box of design points and the modal text dialogs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dialogs/precision_input.h"
#include "engine/geometry/geometry_types.h"
#include "platform/gdi/gdi.h"

namespace krt {

// The pixel bounding box of the points in the instance's current view, corners rounded to the
// nearest pixel (right and bottom are the largest pixel reached). 0, or -1 with the box untouched
// without points or without an instance.
int GetPixelBoundingBox(int instance, const Point3d* points, int count, platform::Rect* box);

// The modal text dialogs' exchange: the element type asked for, the lines the text node dialog
// stored, and the text the text edit dialog edits in place (lines apart by CR LF, or LF).
struct TextDialogRecord {
  int32_t RequestedType = 0;
  std::string Text;
  std::vector<std::string> Lines;
};
inline constexpr int kTextDialogLineChars = 256;
inline constexpr int kTextDialogCancelled = -1;
inline constexpr int kTextDialogText = 17, kTextDialogTextNode = 7;

// "TnodeDlgBox" for a text (type 17, captioned "Place Text") or a text node (type 7): the lines
// stored, or -1 on Cancel.
int ShowTextDialog(const DialogRequest& request);
int ShowTextNodeDialog(const DialogRequest& request);
// "TextEditDlgBox" over the text record's Text: 0, or -1 on Cancel.
int ShowTextEditDialog(const DialogRequest& request);

}  // namespace krt
