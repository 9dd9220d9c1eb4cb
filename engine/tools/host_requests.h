// The requests the engine's dialogs and commands send to the window of their host (the
// control's or the plug-in's): WM_USER plus these offsets, sent rather than posted, so that
// texts given by pointer stay valid while the host answers. Each host says what it does with
// them; what a host does not know goes on unhandled.
#pragma once

#include <cstdint>

namespace krt {

enum HostRequest : uint32_t {
  kOpenFileName = 0x00,
  kStartAnimationTimer = 0x04,  // the plug-in's timer 1
  kStopAnimationTimer = 0x05,
  kDetachReference = 0x26,
  kDetachDeleteReference = 0x27,
  kAttachReferenceFromDialog = 0x28,
  kAttachReferenceLocally = 0x29,
  kApplySavedView = 0x2B,
  kViewRotationChanged = 0x2C,
  kMotion = 0x32,  // the active settings changed: the motion handler runs again
  kWeightPreview = 0x37,
  kFillCellList = 0x3C,
  kCellDialogAction = 0x3D,
  kAttachCellLibrary = 0x3E,  // the cell dialog named a library
  kScaleRaster = 0x3F,
  kAttachRasterWrite = 0x42,
  kReviewSetting = 0x43,
  kPlaceFence = 0x45,
  kFenceOperation = 0x46,
  kShowError = 0x47,
  kCompileFonts = 0x48,
  kAttachRaster = 0x49,
  kDetachRaster = 0x4A,
  kDetachDeleteRaster = 0x4B,
  kAnalyzeStep = 0x4C,
  kOpenUrlInFrame = 0x4F,
  kOpenRedline = 0x51,
  kCloseRedline = 0x52,
  kMenuCommand = 0x56,
  kTagTexts = 0x5A,
  kDwgDialogAction = 0x5B,
};

}  // namespace krt
