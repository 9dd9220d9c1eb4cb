#include "engine/attachments/file_probe.h"
#include "engine/attachments/raster_adapters.h"
#include "engine/core/file_kind.h"

namespace krt {
namespace {

int ProbeJpeg(JpegAdapter& adapter, FileTypeInfo* info) {
  info->width = adapter.GetWidth();
  info->height = adapter.GetHeight();
  return 0;
}

}  // namespace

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
    default:
      return -1;
  }
}

}  // namespace krt
