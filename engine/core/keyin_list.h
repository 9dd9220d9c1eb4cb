// A list of key-ins in one text, each sent to a window as a user's typed command would be.
#pragma once

#include <string_view>

#include "platform/window/window.h"

namespace krt {

// Splits the text at ';' into at most six fields and sends each field that is neither empty nor
// begins with a blank to the window as WM_USER with the wParam and the field's text as lParam,
// each handled before the next is sent. The number of fields the split gave (sent or not); 0,
// with nothing sent, for a text of more than six.
int SendKeyinList(std::string_view text, platform::Window window, platform::WPARAM wParam);

}  // namespace krt
