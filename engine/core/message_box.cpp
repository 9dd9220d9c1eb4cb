/*
 * Shows message boxes through the host, including one whose text is looked up from a system error
 * code.
 */
#include "engine/core/message_box.h"

#include "engine/core/engine_host.h"
#include "engine/core/message_format.h"
#include "engine/core/string_table.h"
#include "engine/tools/tool_services.h"  // kBoxIconInformation

namespace krt {

int ShowMessageBox(int owner, const std::string& text, const std::string& caption, unsigned style) {
  // The host takes the caption ahead of the text.
  return HostMessageBox(owner, caption, text, style);
}

void ShowSystemErrorBox(int code) {
  std::string text;
  GetSystemErrorText(code, text);
  ShowMessageBox(kNoOwner, text, LoadResourceString(kStrErrorCaption), kBoxIconInformation);
}

}  // namespace krt
