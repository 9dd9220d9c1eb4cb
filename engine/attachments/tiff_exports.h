// The exported TIFF functions: describe a TIFF (size, depth, photometric, orientation, pages,
// GeoTIFF data), turn a page into a bilevel raster of Intergraph layout or into libtiff's RGBA
// raster, and write bilevel CCITT Group 4 TIFFs row by row.
//
// The functions have C linkage and default visibility so that the control library can export
// them by these plain names through its version script; krtTiffVersion alone keeps its C++
// name. Handles are opaque values checked against the module's table on every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#define KRT_RASTER_EXPORT __attribute__((visibility("default")))

struct TiffHandle;

inline constexpr int kTiffInterfaceVersion = 59;
inline constexpr int kGeoTiffInfoBytes = 224;
inline constexpr int kBilevelHeaderBytes = 520;
inline constexpr int kTiffPaletteBytes = 768;

// The interface version, 59.
KRT_RASTER_EXPORT int krtTiffVersion();

extern "C" {

// None when the file cannot be opened as a TIFF.
KRT_RASTER_EXPORT TiffHandle* Newtiff(const char* path);
// A handle for writing a width x height bilevel TIFF to the path.
KRT_RASTER_EXPORT TiffHandle* NewtiffWH(const char* path, int32_t width, int32_t height);
// Selects the directory and reads its width, height, bits, photometric and orientation; 0.
KRT_RASTER_EXPORT int32_t SetImage(TiffHandle* handle, int32_t image);
KRT_RASTER_EXPORT int32_t GetNumImages(TiffHandle* handle);
KRT_RASTER_EXPORT int32_t GetWidth(TiffHandle* handle);
KRT_RASTER_EXPORT int32_t GetHeight(TiffHandle* handle);
KRT_RASTER_EXPORT int32_t GetBitsPerSample(TiffHandle* handle);
KRT_RASTER_EXPORT uint32_t GetPhotoMetric(TiffHandle* handle);
KRT_RASTER_EXPORT uint32_t GetOrientation(TiffHandle* handle);
// Copies the handle's 768 palette bytes (no operation fills them: zeros).
KRT_RASTER_EXPORT void GetPalette256(TiffHandle* handle, uint8_t* palette);
// Copies the handle's 224-byte GeoTIFF record when a buffer is given; 1 when the file had GeoKeys.
KRT_RASTER_EXPORT int32_t GetGeoTiff(TiffHandle* handle, uint8_t* record);
// The bilevel raster file with the default header: 0, or 1 when the file cannot be made whole.
KRT_RASTER_EXPORT int32_t DecompressToFile(TiffHandle* handle, const char* output);
// The same with the caller's 520-byte header; the rows start after its word 1.
KRT_RASTER_EXPORT int32_t DecompressToFileEx(TiffHandle* handle, const char* output,
                                             const uint8_t* header);
// Header (the caller's or the default) and rows into the caller's block; 0.
KRT_RASTER_EXPORT int32_t DecompressToBufferEx(TiffHandle* handle, uint8_t* block,
                                               const uint8_t* header);
// libtiff's RGBA raster of the image (width x height 32-bit pixels, bottom row first); 0.
KRT_RASTER_EXPORT int32_t DecompressToBuffer(TiffHandle* handle, uint32_t* block);
KRT_RASTER_EXPORT int32_t PixelOutImage(TiffHandle* handle);
// Opens the writer's TIFF: 0, or 1 when it cannot be created.
KRT_RASTER_EXPORT int32_t Create(TiffHandle* handle);
// Appends one packed row; the rows written so far.
KRT_RASTER_EXPORT int32_t WriteScanLine(TiffHandle* handle, const uint8_t* row);
// Finishes the writer's file: 0, or 1 when it could not be written whole (nothing is left).
KRT_RASTER_EXPORT int32_t Close(TiffHandle* handle);
KRT_RASTER_EXPORT void Deletetiff(TiffHandle* handle);

}  // extern "C"

namespace krt {

// Handles not yet deleted; tests check that every one was freed.
size_t LiveTiffHandleCount();
// The row start of a bilevel raster header: ((word 1 + 2) / 256) x 512 bytes.
int64_t BilevelRowStart(const uint8_t* header);
// The default 520-byte header of a width x height bilevel raster.
void MakeBilevelHeader(int32_t width, int32_t height, uint8_t* header);
// Why the handle's current image cannot be decoded ("" when it can): libtiff cannot open it or
// has no decoder for its form, or one of its strips or tiles holds no bytes or runs past the
// file's end.
std::string TiffDecodeRefusal(TiffHandle* handle);

}  // namespace krt
