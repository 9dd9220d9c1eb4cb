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
  double range[6];
  if (GetProjectedRange(instance, points, count, range) != 0) return -1;
  *box = platform::Rect{static_cast<int32_t>(std::lround(range[0])), static_cast<int32_t>(std::lround(range[1])),
                        static_cast<int32_t>(std::lround(range[3])), static_cast<int32_t>(std::lround(range[4]))};
  return 0;
}

namespace {

// The edit control's text as stored lines: each cut to its length, an empty line other than
// the last one blank; the empty line after a closing line break is no line.
std::vector<std::string> SplitDialogText(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (last) {
      if (!line.empty()) lines.push_back(line.substr(0, kTextDialogLineChars));
      break;
    }
    lines.push_back(line.empty() ? std::string(" ") : line.substr(0, kTextDialogLineChars));
    start = end + 1;
  }
  return lines;
}

int RunTextDialog(const DialogRequest& request, int type) {
  TextDialogRecord& d = Engine().dialogs.text_dialog;
  d.RequestedType = type;
  d.Text.clear();
  d.Lines.clear();
  if (HostRunModalDialog(request.Instance, "TnodeDlgBox") == kTextDialogCancelled)
    return kTextDialogCancelled;
  d.Lines = SplitDialogText(d.Text);
  return static_cast<int>(d.Lines.size());
}

}  // namespace

int ShowTextDialog(const DialogRequest& request) { return RunTextDialog(request, 17); }
int ShowTextNodeDialog(const DialogRequest& request) { return RunTextDialog(request, 7); }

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
