// Raster attachments of an instance's files and the format plug-ins.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/system_layer.h"

namespace krt {

class PluginRasterFile;

struct RasterAttachment {
  char FileName[kMaxPath] = {};
  int32_t Kind = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Orientation = 0;  // 8: exchanged axes
  int32_t ImageNumber = 0;
  int32_t CurrentImage = 0;
  int32_t ImageCount = 0;
  // Where the image lies in the design: its lower-left corner and the design units a pixel
  // covers on each axis.
  double Origin[2] = {};
  double PixelScale[2] = {};
  int16_t DisplayFlag = 1;
};

// Frees the decoders, temporary files and data copies of the instance's raster attachments.
void ReleaseRasterAttachments(int instance);
// Frees the file object a format plug-in made for an attached file; null is ignored.
void FreePluginRasterFile(PluginRasterFile* file);

// Loads the format plug-ins of a directory once; later calls do nothing.
void LoadFormatPlugins(const std::string& directory);
void UnloadFormatPlugins();
void CleanupJpegAdapter();
void CleanupTiffAdapter();

}  // namespace krt
