// Process-wide state of the display.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/display/view_record.h"

namespace krt {

struct AttachedFileNode;

inline constexpr int kDevicePointCapacity = 4096;

// The pixel points the drawing primitives collect: a buffer of 32-bit values and a parallel
// buffer of the same capacity for polygon output.
struct DevicePointList {
  int32_t Capacity = 0;  // in 32-bit values
  int32_t Count = 0;
  std::unique_ptr<int32_t[]> Points;
  std::unique_ptr<int64_t[]> PolygonPoints;
};

// The parameters of one element draw call.
struct DisplayParams {
  int32_t Flags = 0;  // 1 own colour, 2 explicit RGB, 4 highlight, 0x10 level symbology off
  int32_t Mode = 0;
  uint32_t Rgb = 0;
};

struct DisplayState {
  DevicePointList device_points;
  std::unique_ptr<TrueTypeFontMap> fonts;
  // The records the tools draw rubber bands with.
  DisplayParams rubber_band[2];
  // Painting: a redraw draws into the back buffer, and each view keeps one.
  int32_t DoubleBufferDraw = 1;
  int32_t DoubleBufferKeep = 1;
  // The time mark in whole seconds and the last reading of the clock.
  int64_t TimeMark = 0, TimeNow = 0;
  // The redraw: the file being drawn, and the view rotation in use (none for an unrotated view).
  AttachedFileNode* NodeBeingDrawn = nullptr;
  const RotationMatrix* ViewRotationInUse = nullptr;
};

}  // namespace krt
