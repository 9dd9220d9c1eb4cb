// The launchers of the engine's dialogs, in their three shapes.
//  - Modeless: 1 when the dialog is already open (a re-show launcher first shows it again when
//    hidden); else 0, with the new dialog's window in its slot and in *out, or nothing made when
//    the precondition failed.
//  - Modal: runs the dialog with the request as its parameter; 0, or the dialog's result where
//    noted (0 when the precondition failed).
//  - Pickers: the instance itself, the output window and the parent; shown without activating.
// A launcher whose dialog procedure is not built yet runs its precondition, then marks its road
// (ReportNotBuilt) and makes no window.
#pragma once

#include "engine/dialogs/precision_input.h"
#include "platform/window/window.h"

namespace krt {

// Modeless.
int ShowReferenceDlgBox(const DialogRequest& request, platform::Window* out);
int ShowKeyinDlgBox(const DialogRequest& request, platform::Window* out);
int ShowElementTypesDlgBox(const DialogRequest& request, platform::Window* out);
int ShowDimensionSettingsDlgBox(const DialogRequest& request, platform::Window* out);
int ShowCoordinateReadoutDlgBox(const DialogRequest& request, platform::Window* out);
int ShowFenceDlgBox(const DialogRequest& request, platform::Window* out);
int ShowPropertyWindow(const DialogRequest& request, platform::Window* out);
int ShowViewAttributesDlgBox(const DialogRequest& request, platform::Window* out);
int ShowLevelsDlgBox(const DialogRequest& request, platform::Window* out);
int ShowHatchDlgBox(const DialogRequest& request, platform::Window* out);
int ShowCellDlgBox(const DialogRequest& request, platform::Window* out);
int ShowSavedViewDlgBox(const DialogRequest& request, platform::Window* out);
int ShowImageSelectDlgBox(const DialogRequest& request, platform::Window* out);
int ShowSettingDlgBox(const DialogRequest& request, platform::Window* out);
int ShowViewRotDlgBox(const DialogRequest& request, platform::Window* out);
int ShowTagTextDlgBox(const DialogRequest& request, platform::Window* out);
int ShowAreaFillDlgBox(const DialogRequest& request, platform::Window* out);
int ShowStreamDigitizeDlgBox(const DialogRequest& request, platform::Window* out);
int ShowGridDlgBox(const DialogRequest& request, platform::Window* out);
int ShowLocksDlgBox(const DialogRequest& request, platform::Window* out);
int ShowRasterRotDlgBox(const DialogRequest& request, platform::Window* out);
int ShowRasterDisplayDlgBox(const DialogRequest& request, platform::Window* out);
int ShowAnalyzeDlgBox(const DialogRequest& request, platform::Window* out);
int ShowLinkSearchDlgBox(const DialogRequest& request, platform::Window* out);
int ShowTextSearchDlgBox(const DialogRequest& request, platform::Window* out);
int ShowLayOutManagerDlgBox(const DialogRequest& request, platform::Window* out);
int ShowLayerManagerDlgBox(const DialogRequest& request, platform::Window* out);

// Modal.
// The viewer's own Open File dialog: its parameters wait in the request instance's dialog texts
// and words. 0 when a file was chosen.
int ShowCustomOpenDlgBox(const DialogRequest& request);
int ShowWorkDlgBox(const DialogRequest& request);
int ShowTnodeDlgBox(const DialogRequest& request);         // result
int ShowTnodeDlgBoxForText(const DialogRequest& request);  // result
int ShowAboutPluginDlgBox(const DialogRequest& request);
int ShowAboutCustomDlgBox(const DialogRequest& request);
int ShowTiffCreateDialog(const DialogRequest& request);
int ShowLevelsUsedDlgBox(const DialogRequest& request);
int ShowColorPaletteDlgBox(const DialogRequest& request);
int ShowTextEditDlgBox(const DialogRequest& request);    // result
int ShowImportFontDlgBox(const DialogRequest& request);  // result
int ShowPrintExDlgBox(const DialogRequest& request);
int ShowPlotDlgBox(const DialogRequest& request);
// Refused with a message box while the served package sets the options.
int ShowOptionsDlgBox(const DialogRequest& request);
int ShowPrintPreviewDlgBox(const DialogRequest& request);

// Pickers.
int ShowActiveColorPicker(int instance, platform::Window* out, platform::Window parent);
int ShowColorPicker2DlgBox(int instance, platform::Window* out, platform::Window parent);

// The dialog procedures of the about boxes and the layout manager.
platform::LRESULT AboutPluginDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                    platform::LPARAM lParam);
platform::LRESULT AboutDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                              platform::LPARAM lParam);
platform::LRESULT LayOutManagerDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                      platform::LPARAM lParam);
// The print preview: buttons IDCANCEL "Ok", 1000 Next, 1033 Prev, 1034 PaperColor, the page
// line 1038 and the picture control 350; WM_USER+5 with a page number draws that page.
platform::LRESULT PrintPreviewDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                     platform::LPARAM lParam);
inline constexpr uint32_t kMsgDrawPreviewPage = platform::WM_USER + 5;
// Sent by the layout manager to the request's parent: wParam the layout (0 model space),
// lParam the instance.
inline constexpr uint32_t kMsgApplyLayout = platform::WM_USER + 91;

}  // namespace krt
