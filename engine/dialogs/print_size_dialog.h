// The print command's "Print Size" dialog ("KRTPRINTEX"): the picture's width, height or scale in
// inches or centimetres, orientation, colour options, cut lines, page numbers and label, with
// printer defaults kept per user in the registry.
#pragma once

#include <string>

#include "engine/dialogs/size_edits.h"
#include "platform/dialogs/dialogs.h"
#include "platform/window/window.h"

namespace krt {

// Results of the dialog, kept in the print settings' dialog result.
inline constexpr int kPrintDialogClose = 1, kPrintDialogPreview = 2, kPrintDialogSetup = 3,
                     kPrintDialogPrint = 4;

// Besides the standard messages: refresh the scale, reload from the printer, and (as for the plot
// dialog) size_edits::kMsgApplyAsCommand.
inline constexpr uint32_t kMsgRefreshScale = platform::WM_USER + 87;
inline constexpr uint32_t kMsgReloadPrinter = platform::WM_USER + 99;

// Controls: 99 the printer name, 150 the orientation and size line, 200 the unit caption, 901-903
// width, height and scale, 298 "Centimeters", 299 "Fence Present", 1003-1005 the sheet counts,
// 1037 the scale's unit, 1035/1036 Portrait/Landscape, 160 and 152 the colour options, 1006 and
// 1007 cut lines and page numbers, 904 the label, 1110 "Set as Default"; 1000 Print, 1001 Preview,
// 1002 Print Setup, 303 OK and 153 Cancel.
platform::LRESULT PrintSizeDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                  platform::LPARAM lParam);

// Text 150: the orientation, then the printable size (millimetres over the divisor) with the unit.
void ShowPrintPageText(int instance, platform::Window dialog, double printable_width, double printable_height,
                       double divisor, const std::string& unit);
// Texts 1003-1005: the sheets across, down and in all that a picture of that size takes.
void ShowPageCounts(platform::Window dialog, double width, double page_width, double height, double page_height);

// The registry keys the dialog keeps its defaults under, in the current user's part.
inline constexpr char kPrintDefaultsKey[] = "SOFTWARE\\Morvane Works\\Common";
inline constexpr char kPrintInfoKey[] = "SOFTWARE\\Morvane Works\\Brenlox";

}  // namespace krt
