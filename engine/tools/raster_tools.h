// The raster rectangle tools: Attach Raster File places the active raster into a rectangle of
// two corners, Scale Raster File marks a rectangle on an attached raster and moves and rescales
// the raster so that the rectangle covers the fence. Both keep the image's height-to-width
// ratio unless the instance's raster settings allow stretching. They take their corners as tool
// points and write nothing through the redline gate.
#pragma once

#include "engine/tools/tool_engine.h"

namespace krt {

inline constexpr int kStrAttachRasterFile = 11127;
inline constexpr int kStrScaleRasterFile = 11128;
inline constexpr int kStrGiveLowerLeftCornerOfImage = 27;

// RasterToolState::Mode
inline constexpr int kRasterToolAttach = 0;
inline constexpr int kRasterToolScale = 1;

// StartScaleRaster: the raster's file cannot be read (or there is no such raster).
inline constexpr int kScaleRasterUnreadable = 3;

// The image's height / width that the rectangle keeps while stretching is off.
void SetRasterAspectRatio(double ratio);

// Attach Raster File for the raster the instance's settings name; the ratio, the stretch flag
// and the write flag were stored before.
int StartAttachRasterByCorners(ToolEvent& event);
// Scale Raster File for the stored target raster; without a fence it shows "No Fence Active"
// and does not start.
int StartScaleRasterByCorners(ToolEvent& event);

}  // namespace krt
