// Small display operations for neighbours: the no-fill linkage, keeping a view's pixel rectangle
// in step with its window or a caller's rectangle, widening list-box columns with blanks, and the
// help file's path.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace krt {

// Appends the fill-colour linkage with colour -1 to the element's attribute area; 0, or the
// append's refusal when the element has no room for it.
int AddNoFillLinkage(uint16_t* element);
// The current view's window rectangle becomes origin's top-left corner with size's extent (not as
// the full rectangle). Nothing for instance 0.
void SetViewRectFromRects(int instance, const platform::Rect& origin, const platform::Rect& size);
// The current view's window rectangle, also as the full rectangle, becomes the window's screen
// position with its client size. Nothing for instance 0 or a window that is gone.
void SyncViewRectWithWindow(int instance, platform::Window window);
// The text's width in pixels in the window's context with the font selected there; 0 when the
// window has no context.
int GetTextPixelWidth(platform::Window window, const std::string& text);
// Blanks are appended while the text is narrower than width, then one more.
void PadTextToWidth(platform::Window window, std::string& text, int width);
// The module directory with "vuvevar.hlp" when the instance's file is open read-only, else
// "krtedit.hlp"; "?" in place of the name when the directory is too long for it.
std::string GetHelpFilePath(int instance);
// The help path in that directory (ending with its separator).
std::string HelpFilePathIn(const std::string& directory, bool read_only);

}  // namespace krt
