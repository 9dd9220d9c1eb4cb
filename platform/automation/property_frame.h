// The property frame a container shows for a control: every property page the control names,
// made by that page class's factory, in one modal dialog. A button per page brings its page up;
// Apply writes what the user changed on every page, OK applies and closes, Cancel closes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/automation/control.h"
#include "platform/window/window.h"

namespace platform {

// The frame's buttons: the pages' from kFramePageButton on, in the control's order.
inline constexpr int kFrameApply = 0x3021, kFramePageButton = 200;

using PageFactoryLookup = std::function<HResult(std::string_view class_id, ClassFactory** out)>;

// S_OK with IDOK or IDCANCEL in *result once the user closed the frame; E_INVALIDARG without an
// object, or the failure of a page that could not be made or filled (nothing is shown then).
// On OK or Apply a page whose setter fails keeps the frame open and the failure is shown.
HResult ShowPropertyFrame(Window owner, const std::string& caption, Control* object,
                          const PageFactoryLookup& factories, int* result);

}  // namespace platform
