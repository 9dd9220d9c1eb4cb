#include "engine/display/display_small_ops.h"

#include <algorithm>

#include "engine/core/attached_files.h"
#include "engine/core/directories.h"
#include "engine/core/file_block.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/display/display_services.h"
#include "engine/elements/active_linkage.h"
#include "engine/tools/view_operations.h"

namespace krt {

void BuildFillLinkage(uint16_t* words, int* count, int colour) {
  const uint16_t fill[8] = {kFillColourHeader, kFillColourUserId, 0x0802, 1,
                            static_cast<uint16_t>(colour), 0, 0, 0};
  std::copy_n(fill, 8, words);
  *count = 8;
}

int AddNoFillLinkage(uint16_t* element) {
  uint16_t words[8];
  int count = 0;
  BuildFillLinkage(words, &count, -1);
  return AppendElementLinkage(element, count, words);
}

void SetViewRectFromRects(int instance, const platform::Rect& origin, const platform::Rect& size) {
  if (instance == 0) return;
  SetViewWindowRectangle(instance, origin.left, origin.top,
                         origin.left + (size.right - size.left),
                         origin.top + (size.bottom - size.top), 0);
}

void SyncViewRectWithWindow(int instance, platform::Window window) {
  if (instance == 0) return;
  platform::Rect screen, client;
  if (!platform::GetWindowRect(window, &screen) || !platform::GetClientRect(window, &client)) return;
  SetViewWindowRectangle(instance, screen.left, screen.top,
                         screen.left + (client.right - client.left),
                         screen.top + (client.bottom - client.top), 1);
}

int GetTextPixelWidth(platform::Window window, const std::string& text) {
  platform::DcHandle dc = platform::GetDC(window);
  if (!dc) return 0;
  platform::Size size;
  const bool measured = platform::GetTextExtentPoint(dc, text, &size);
  platform::ReleaseDC(window, dc);
  return measured ? size.cx : 0;
}

void PadTextToWidth(platform::Window window, std::string& text, int width) {
  // Measured in one context: the font selected there stays for every step.
  platform::DcHandle dc = platform::GetDC(window);
  if (dc) {
    platform::Size size;
    // A blank that adds no width would never reach the target: the width stops growing then.
    int last = -1;
    while (platform::GetTextExtentPoint(dc, text, &size) && size.cx < width && size.cx > last) {
      last = size.cx;
      text += ' ';
    }
    platform::ReleaseDC(window, dc);
  }
  text += ' ';
}

std::string HelpFilePathIn(const std::string& directory, bool read_only) {
  // The old fixed buffer held 255 characters: a directory that leaves no room for the name gets
  // "?" so that the help call fails visibly rather than opening a cut path.
  constexpr size_t kPathRoom = 255, kNameRoom = 13;
  if (directory.size() + kNameRoom >= kPathRoom) return directory + "?";
  return directory + (read_only ? "vuvevar.hlp" : "krtedit.hlp");
}

std::string GetHelpFilePath(int instance) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  const AttachedFileNode* master = r ? r->AttachedFiles : nullptr;
  const bool read_only = master && (master->OpenMode == kFileModeReadOnly ||
                                    master->OpenMode == kFileModeReadOnlyAlias);
  return HelpFilePathIn(GetModuleDirectory(), read_only);
}

}  // namespace krt
