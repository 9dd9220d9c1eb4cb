/*
 * Turns design points into a pixel rectangle and runs the modal text dialogs around the engine's
 * one text record. The text and text node calls share a path that sets the type, empties the line
 * list and counts what the dialog stored there. The edit call works on the record's Text instead
 * and restores it on Cancel.
 */
#include "engine/dialogs/tool_dialogs.h"
#include "engine/dialogs/view_bitmap.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/result_codes.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/display/device_points.h"

namespace krt {

int GetPixelBoundingBox(int instance, const Point3d* points, int count, platform::Rect* box) {
  if (!points || count <= 0 || !box) return -1;
  // Entries 0 and 1 become the left and top corner, 3 and 4 the right and bottom; 2 and 5 are not
  // used.
  double range[6];
  if (GetProjectedRange(instance, points, count, range) != 0) return -1;
  *box = platform::Rect{static_cast<int32_t>(std::lround(range[0])), static_cast<int32_t>(std::lround(range[1])),
                        static_cast<int32_t>(std::lround(range[3])), static_cast<int32_t>(std::lround(range[4]))};
  return 0;
}

namespace {

int RunTextDialog(const DialogRequest& request, int type) {
  TextDialogRecord& d = Engine().dialogs.text_dialog;
  d.RequestedType = type;
  // Lines left from an earlier dialog would otherwise be counted in the result.
  d.Lines.clear();
  const int result = type == kTextDialogText ? ShowTnodeDlgBoxForText(request) : ShowTnodeDlgBox(request);
  if (result == kTextDialogCancelled) {
    d.Lines.clear();
    return kTextDialogCancelled;
  }
  return static_cast<int>(d.Lines.size());
}

}  // namespace

int ShowTextDialog(const DialogRequest& request) { return RunTextDialog(request, kTextDialogText); }
int ShowTextNodeDialog(const DialogRequest& request) { return RunTextDialog(request, kTextDialogTextNode); }

int ShowTextEditDialog(const DialogRequest& request) {
  TextDialogRecord& d = Engine().dialogs.text_dialog;
  const std::string before = d.Text;
  if (ShowTextEditDlgBox(request) == kTextDialogCancelled) {
    d.Text = before;  // Cancel keeps the buffer as it was handed in
    return kTextDialogCancelled;
  }
  return 0;
}

}  // namespace krt
