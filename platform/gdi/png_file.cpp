// A bitmap as a PNG file, written through libpng into a temporary beside the target and renamed
// over it, so that a failed write leaves any earlier file whole.
#include <png.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>

#include "platform/gdi/gdi_objects.h"

namespace platform {

bool WritePngFile(BitmapHandle bitmap, const std::string& path) {
  gdi::Bitmap* b = gdi::GetBitmap(bitmap);
  if (!b || path.empty()) return false;
  // Made exclusively and never through a link, so no file planted under the name is written.
  std::string temp;
  int fd = -1;
  for (int n = 0; n < 100 && fd < 0; ++n) {
    temp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(n);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(static_cast<size_t>(b->width) * 3);
  volatile bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(b->width), static_cast<png_uint_32>(b->height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < b->height; ++y) {
      for (int x = 0; x < b->width; ++x) {
        uint32_t rgb = b->RgbOf(b->Get(x, y));
        row[3 * x] = RedOf(rgb);
        row[3 * x + 1] = GreenOf(rgb);
        row[3 * x + 2] = BlueOf(rgb);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  if (std::fclose(f) != 0) ok = false;
  bool written = ok;
  if (written && std::rename(temp.c_str(), path.c_str()) != 0) written = false;
  if (!written) std::remove(temp.c_str());
  return written;
}

}  // namespace platform
