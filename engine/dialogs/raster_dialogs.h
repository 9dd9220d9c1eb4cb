// The raster attachment dialogs: the list of an instance's rasters ("Raster Files"), the
// instance-wide raster display options ("Raster Options") and the image choice of a multi-image
// raster open as the document ("Image Select").
#pragma once

#include <cstdint>

#include "platform/window/window.h"

namespace krt {

// "Raster Files".
inline constexpr int kRasterFilesOn = 201, kRasterFilesFirst = 202, kRasterCount = 203, kRasterList = 205;
inline constexpr int kRasterDisplay = 1008, kRasterInvert = 1009, kRasterDescription = 208;
inline constexpr int kRasterDefinePlacement = 211, kRasterAllowShear = 214, kRasterFileName = 213;
inline constexpr int kRasterFileAssist = 204, kRasterScale = 215, kRasterApply = 212;
inline constexpr int kRasterAttachSession = 210, kRasterDetachSession = 217, kRasterAttach = 209;
inline constexpr int kRasterDetach = 216, kRasterOk = 10234;
// What the list asks of the control window; lParam the instance.
inline constexpr uint32_t kMsgRasterAttach = platform::WM_USER + 0x42;
inline constexpr uint32_t kMsgRasterAttachSession = platform::WM_USER + 0x49;
inline constexpr uint32_t kMsgRasterDetach = platform::WM_USER + 0x4B;
inline constexpr uint32_t kMsgRasterDetachSession = platform::WM_USER + 0x4A;
inline constexpr uint32_t kMsgRasterScale = platform::WM_USER + 0x3F;
// Sent to the list by whoever changed the attachments; only wParam kRasterRefill refills.
inline constexpr uint32_t kMsgRasterRefresh = platform::WM_USER + 0x40;
inline constexpr platform::WPARAM kRasterRefill = 222;
inline constexpr int kRasterFileFilter = 964;
inline constexpr int kRasterListExtent = 2000;

// "Raster Options".
inline constexpr int kRotate90 = 1101, kMirrorVertical = 1102, kMirrorHorizontal = 1103, kRotateByAngle = 1104;
inline constexpr int kRasterInvertOption = 1105, kRotateAngle = 1106, kRasterOptionsApply = 10234;
// The angle is read with at most this many characters.
inline constexpr int kRotateAngleChars = 14;

// "Image Select".
inline constexpr int kImageCount = 203, kImageList = 205, kImageAttach = 210;

platform::LRESULT RasterDisplayDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                      platform::LPARAM lParam);
platform::LRESULT RasterRotDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                  platform::LPARAM lParam);
platform::LRESULT ImageSelectDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                    platform::LPARAM lParam);

// The angle text of the options as the rotation angle: 0 unless a number from 0 to 360.
double RasterAngleOfText(const char* text);

}  // namespace krt
