// The colour dialogs over the file's 16 x 16 colour table: the modal "Color Palette" that sets
// the view background and can invert the table, and the two borderless pickers, dialog 131 for
// the active colour and "ColorPicker2DlgBox" for the property grid, which share one window slot.
#pragma once

#include <cstdint>

#include "platform/window/window.h"

namespace krt {

// Palette dialog controls.
inline constexpr int kPaletteColorText = 676;
inline constexpr int kPaletteBlack = 677;
inline constexpr int kPaletteWhite = 678;
inline constexpr int kPaletteInvert = 679;
inline constexpr int kPaletteTableNote = 4444;
// Picker controls: the "By Layer" and "By Block" boxes of dialog 131 and the pickers' text.
inline constexpr int kPickerByLayer = 1008;
inline constexpr int kPickerByBlock = 1009;
inline constexpr int kPickerColorText = 179;
inline constexpr int kActivePickerTemplate = 131;
// What a picker sends its notify window: lParam the instance (dialog 131) or the colour number.
inline constexpr uint32_t kMsgColorPicked = platform::WM_USER + 2;
inline constexpr int kColorTableAttachedString = 7290;

// The window a picker of the instance reports to, and the colour "ColorPicker2DlgBox" picked
// (the caller puts the cell's colour there first). Process-wide, by instance.
platform::Window& ColorPickerNotifyWindow(int instance);
int32_t& PickedColor(int instance);

platform::LRESULT ColorPaletteDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                     platform::LPARAM lParam);
platform::LRESULT ActiveColorPickerDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                          platform::LPARAM lParam);
platform::LRESULT ColorPicker2Dialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                     platform::LPARAM lParam);

}  // namespace krt
