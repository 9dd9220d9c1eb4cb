// The dimension settings dialog: five panels over the active dimension settings, every change
// stored at once and Cancel putting back what the dialog found.
#pragma once

#include <cstdint>

#include "platform/dialogs/dialogs.h"
#include "platform/window/window.h"

namespace krt {

platform::LRESULT DimensionSettingsDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                          platform::LPARAM lParam);

inline constexpr int kDimCategoryList = 376, kDimPanelFrame = 31111;
// The panels' control ranges, each headed by its group box (the range's first id).
inline constexpr int kDimPanelFirst[5] = {7000, 7100, 7200, 7300, 7400};
inline constexpr int kDimPanelLast[5] = {7007, 7104, 7210, 7309, 7419};
inline constexpr int kDimDialogWidth = 500, kDimDialogHeight = 380;

inline constexpr int kDimOffset = 7002, kDimExtension = 7004, kDimExtensionLines = 7005, kDimStackOffset = 7007,
                     kDimAlignment = 7102, kDimLocation = 7104, kDimTerminators = 7202, kDimArrowhead = 7204,
                     kDimTermWidth = 7206, kDimTermHeight = 7208, kDimMinLeader = 7210, kDimOrientation = 7302,
                     kDimJustification = 7304, kDimTextFrame = 7306, kDimMargin = 7308, kDimUnderline = 7309,
                     kDimFormat = 7402, kDimPrimaryUnits = 7404, kDimPrimaryAccuracy = 7406,
                     kDimShowSecondary = 7407, kDimSecondaryUnitsLabel = 7408, kDimSecondaryAccuracyLabel = 7409,
                     kDimSecondaryUnits = 7410, kDimSecondaryAccuracy = 7411, kDimScaleFactor = 7413,
                     kDimLabelText = 7415, kDimLabel = 7416, kDimSecondaryLabelText = 7418,
                     kDimSecondaryLabel = 7419;

}  // namespace krt
