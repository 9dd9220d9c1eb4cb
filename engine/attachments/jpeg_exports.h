// The exported JPEG functions: a JPEG is described by a handle and decoded by libjpeg to 8-bit
// indices into a quantised palette of at most 256 colours, as top-down rows in memory, as a
// bottom-up bitmap, or as rows written to a file followed by the palette.
//
// C linkage and default visibility, so that the control library can export them by these
// plain names through its version script. No library error ends the process: the message goes
// to the module's message text and the function returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/attachments/tiff_exports.h"

struct DjpegHandle;

inline constexpr int kJpegPaletteBytes = 768;
inline constexpr int64_t kDefaultJpegMemoryLimit = 100000000;

extern "C" {

// Reads the header of the file the owner instance's file layer opens under the path.
KRT_RASTER_EXPORT DjpegHandle* NewDjpeg(int32_t owner, const char* path);
// The same over JPEG bytes in memory; the handle keeps its own copy of them.
KRT_RASTER_EXPORT DjpegHandle* NewDjpegbuffer(int32_t owner, const uint8_t* data, int32_t size);
// Fills width and height (0 on any failure); 0.
KRT_RASTER_EXPORT int32_t ReadJPEGHeader(DjpegHandle* handle);
// Top-down rows of indices, the handle's stride apart; 0.
KRT_RASTER_EXPORT int32_t Decompress(DjpegHandle* handle, uint8_t* output);
// Bottom-up rows of a bitmap of the given height, stride rounded up to 4 bytes; 0.
KRT_RASTER_EXPORT int32_t DecompressToBitMap256(DjpegHandle* handle, uint8_t* output,
                                                int32_t unused, int32_t height);
// Rows of width indices, then the 768-byte palette, into a file: 0, or 1 when the file
// could not be made whole (nothing is left under the name then).
KRT_RASTER_EXPORT int32_t DecompressToTempFile(DjpegHandle* handle, const char* path);
KRT_RASTER_EXPORT int32_t JpegGetWidth(DjpegHandle* handle);
KRT_RASTER_EXPORT int32_t JpegGetHeight(DjpegHandle* handle);
// A new 256-entry logical palette of the last decode's colours; the caller deletes it.
KRT_RASTER_EXPORT uint32_t JpegGetPalette();
// The last decode's 768 palette bytes (RGB per entry).
KRT_RASTER_EXPORT void JpegGetPalette256(uint8_t* palette);
// Draws the handle's last Decompress output pixel by pixel with palette-index colours; 0.
KRT_RASTER_EXPORT int32_t JpegPixelOutImage(DjpegHandle* handle, uint32_t dc);
// The memory limit of later decodes; returns it.
KRT_RASTER_EXPORT int64_t SetMemoryLimit(int64_t bytes);
KRT_RASTER_EXPORT void DeleteDjpeg(DjpegHandle* handle);

}  // extern "C"

namespace krt {

// The module's message text: the last library message, open failure or refusal.
std::string JpegMessageText();
// The handle's own palette, the one its last decode filled.
void JpegHandlePalette(DjpegHandle* handle, uint8_t* palette);
// The handle's row stride: the width, rounded up to 4 bytes once a bitmap or file was decoded.
int32_t JpegHandleStride(DjpegHandle* handle);
size_t LiveJpegHandleCount();
// The display's reduced decode: rows of ReducedJpegSide(width) indices, packed, at libjpeg's
// scale 1 / denominator (2, 4 or 8; anything else decodes full size). 0, or -1 on failure.
int32_t DecompressReduced(DjpegHandle* handle, int denominator, uint8_t* output);
int32_t ReducedJpegSide(int32_t side, int denominator);

}  // namespace krt
