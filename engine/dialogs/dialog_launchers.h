// The launchers of the engine's dialogs that a container opens by number. Each takes the
// request (instance, instance table, owner window); a modeless one gives its window back.
#pragma once

#include "engine/dialogs/precision_input.h"
#include "platform/window/window.h"

namespace krt {

platform::Window ShowCellDlgBox(const DialogRequest& request);
platform::Window ShowColorPaletteDlgBox(const DialogRequest& request);
platform::Window ShowElementTypesDlgBox(const DialogRequest& request);
platform::Window ShowGridDlgBox(const DialogRequest& request);
platform::Window ShowHatchDlgBox(const DialogRequest& request);
// Modeless; shown again when it was hidden.
platform::Window ShowAreaFillDlgBox(const DialogRequest& request);
platform::Window ShowLevelsDlgBox(const DialogRequest& request);
platform::Window ShowLevelsUsedDlgBox(const DialogRequest& request);
platform::Window ShowReferenceDlgBox(const DialogRequest& request);
platform::Window ShowSavedViewDlgBox(const DialogRequest& request);
platform::Window ShowSettingDlgBox(const DialogRequest& request);
platform::Window ShowOptionsDlgBox(const DialogRequest& request);
platform::Window ShowViewAttributesDlgBox(const DialogRequest& request);
platform::Window ShowWorkDlgBox(const DialogRequest& request);
platform::Window ShowRasterDisplayDlgBox(const DialogRequest& request);
platform::Window ShowFenceDlgBox(const DialogRequest& request);
platform::Window ShowCoordinateReadoutDlgBox(const DialogRequest& request);
platform::Window ShowImportFontDlgBox(const DialogRequest& request);
platform::Window ShowLinkSearchDlgBox(const DialogRequest& request);
platform::Window ShowTextSearchDlgBox(const DialogRequest& request);
platform::Window ShowViewRotDlgBox(const DialogRequest& request);
platform::Window ShowLayerManagerDlgBox(const DialogRequest& request);
platform::Window ShowDimensionSettingsDlgBox(const DialogRequest& request);
platform::Window ShowKeyinDlgBox(const DialogRequest& request);
platform::Window ShowImageSelectDlgBox(const DialogRequest& request);
platform::Window ShowTiffCreateDialog(const DialogRequest& request);
platform::Window ShowLocksDlgBox(const DialogRequest& request);
platform::Window ShowStreamDigitizeDlgBox(const DialogRequest& request);
platform::Window ShowAboutPluginsDlgBox(const DialogRequest& request);
platform::Window ShowLayOutManagerDlgBox(const DialogRequest& request);
// The viewer's own Open File dialog, modal: its parameters wait in the request instance's
// dialog texts and words. 0 when a file was chosen.
int ShowCustomOpenDlgBox(const DialogRequest& request);

}  // namespace krt
