/*
 * Reads the size details of a raster whose kind has already been found. Control branches on the
 * kind in the caller's info record: JPEG and TIFF go through their adapters, BMP and PCX through
 * their size readers, and the Intergraph kinds through a fixed part of their header. The source is
 * either a path or a block of bytes, and the path wins when both are given. 0 means the details
 * were read, -1 that they were not.
 */
#include "engine/attachments/file_probe.h"
#include "engine/attachments/raster_adapters.h"
#include "engine/core/file_kind.h"
#include "engine/core/system_layer.h"
#include "engine/geometry/byte_codecs.h"

#include <cstring>

namespace krt {
namespace {

// 196 bytes reach just past the orientation byte at 194, so one read covers all three fields.
constexpr int32_t kIntergraphHeadBytes = 196;
constexpr size_t kIntergraphWidthByte = 184, kIntergraphLinesByte = 188, kIntergraphOrientationByte = 194;

// The first image's pixels per line, lines and scan-line orientation of an Intergraph raster.
int ProbeIntergraph(int instance, const char* path, const uint8_t* bytes, int32_t count, FileTypeInfo* info) {
  uint8_t head[kIntergraphHeadBytes] = {};
  if (path) {
    FileHandle f = OpenInstanceFileForRead(instance, path);
    if (f == kInvalidHandle) return -1;
    const int32_t read = ReadFileBytes(f, head, kIntergraphHeadBytes);
    CloseFileHandle(f);
    // A file shorter than the head is refused here, so the fields below never come from the zeros
    // the array started with.
    if (read != kIntergraphHeadBytes) return -1;
  } else {
    if (!bytes || count < kIntergraphHeadBytes) return -1;
    std::memcpy(head, bytes, kIntergraphHeadBytes);
  }
  const ByteSpan h{head, sizeof head};
  info->width = h.I32(kIntergraphWidthByte);
  info->height = h.I32(kIntergraphLinesByte);
  info->scanline_orientation = head[kIntergraphOrientationByte];
  // Width and height are stored before this test, so after -1 the record may hold values that are
  // zero or negative.
  return info->width > 0 && info->height > 0 ? 0 : -1;
}

int ProbeJpeg(JpegAdapter& adapter, FileTypeInfo* info) {
  info->width = adapter.GetWidth();
  info->height = adapter.GetHeight();
  return 0;
}

}  // namespace

// info->kind is an input here and must be set before the call; the remaining fields are outputs.
int ProbeRasterDetails(int instance, const char* path, const uint8_t* bytes, int32_t count,
                       FileTypeInfo* info) {
  if (!info) return -1;
  switch (info->kind) {
    case kKindJpeg: {
      if (path) {
        JpegAdapter adapter(instance, path);
        return ProbeJpeg(adapter, info);
      }
      JpegAdapter adapter(instance, bytes, count);
      return ProbeJpeg(adapter, info);
    }
    case kKindTiff: {
      // From memory a TIFF yields only its size and image count; the GeoTIFF and bits-per-sample
      // fields keep what the caller had in them.
      if (!path) {
        TiffAdapter adapter(bytes, count);
        info->width = adapter.GetWidth();
        info->height = adapter.GetHeight();
        info->image_count = adapter.GetNumImages();
        return adapter.HasHandle() ? 0 : -1;
      }
      TiffAdapter adapter(instance, path);
      info->width = adapter.GetWidth();
      info->height = adapter.GetHeight();
      if (!adapter.HasHandle()) return -1;
      info->geotiff_flag = adapter.GetGeoTiff(info->geotiff.bytes);
      info->bits_per_sample = adapter.GetBitsPerSample();
      info->image_count = adapter.GetNumImages();
      return 0;
    }
    case kKindBmp:
      return path ? GetBmpSize(path, &info->width, &info->height) : -1;
    case kKindPcx:
      return path ? GetPcxSize(path, &info->width, &info->height) : -1;
    case kKindIngrType24: case kKindIngrType9: case kKindIngrTiled: case kKindIngrTiledSub2:
    case kKindIngrType2:
      return ProbeIntergraph(instance, path, bytes, count, info);
    default:
      return -1;
  }
}

}  // namespace krt
