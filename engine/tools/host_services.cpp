/*
 * Adapts a few platform and plotting calls for use outside the tools. The open-file service passes
 * its arguments through the default instance's record: it fills the dialog fields there, runs the
 * dialog, then reads the chosen name back from the same record. The other services forward
 * directly.
 */
#include "engine/tools/host_services.h"

#include <cstdio>

#include "engine/core/engine_state.h"
#include "engine/core/result_codes.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/geometry/hpgl_writer.h"

namespace krt {

namespace {

// Null becomes an empty text, and longer text is cut to the array size less one, so the result is
// terminated.
void CopyDialogText(std::array<char, kDialogTextChars>* into, const char* text) {
  std::snprintf(into->data(), into->size(), "%s", text ? text : "");
}

}  // namespace

int ShowHostOpenFileDialog(platform::Window owner, const char* caption, uint16_t kind,
                           std::string* file_name, uint16_t filter_id, const char* directory,
                           int mode, int32_t extra) {
  // Cleared before anything can fail, so an early return or a cancelled dialog leaves no stale
  // name.
  if (file_name) file_name->clear();
  InstanceRecord* r = GetInstanceRecord(kDefaultInstance);
  if (!r) return kServiceNotBuilt;
  const DialogRequest request{kDefaultInstance, &GetInstanceTable(), owner};
  r->Options = &Engine().dialogs.options;
  r->ViewWindow = owner;
  // The current view's window is replaced as well, provided the index is in range and that view
  // exists.
  if (r->CurrentView >= 0 && r->CurrentView < kViewsPerInstance && r->Views[static_cast<size_t>(r->CurrentView)])
    r->Views[static_cast<size_t>(r->CurrentView)]->Window = owner;
  r->DialogMode = mode;
  r->DialogExtra = extra;
  CopyDialogText(&r->DialogTexts[0], caption);
  CopyDialogText(&r->DialogTexts[1], "");
  CopyDialogText(&r->DialogTexts[2], directory);
  // The third word keeps just the low 16 bits of extra, so -1 becomes 65535; DialogExtra holds the
  // full value.
  r->DialogWords = {kind, filter_id, static_cast<int32_t>(static_cast<uint16_t>(extra))};
  const int result = ShowCustomOpenDlgBox(request);
  // Text slot 1 was emptied before the call and serves as the dialog's output.
  if (file_name && result == 0) *file_name = r->DialogTexts[1].data();
  return result;
}

bool GetClientRectangle(platform::Window window, platform::Rect* out) {
  return platform::GetClientRect(window, out);
}

bool GetWindowRectangle(platform::Window window, platform::Rect* out) {
  return platform::GetWindowRect(window, out);
}

void SetPlotPenAndStyle(int pen, int style) {
  SetPlotPen(pen);
  SetPlotLineStyle(style);
}

}  // namespace krt
