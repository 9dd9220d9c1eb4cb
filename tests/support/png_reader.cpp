/*
 * Decodes a PNG through libpng into a tightly packed pixel buffer and counts the pixels that are
 * not pure white.
 */
#include "tests/support/png_reader.h"

#include <png.h>

#include <cstdio>

namespace krt::test {

bool ReadPng(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so a file that is no PNG or breaks off ends in
  // this branch. The outputs may already have been changed by then.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  *w = static_cast<int>(png_get_image_width(png, info));
  *h = static_cast<int>(png_get_image_height(png, info));
  // Both conversions must be requested before png_read_update_info, which makes them take effect
  // for the rows.
  png_set_strip_alpha(png);
  png_set_palette_to_rgb(png);
  png_read_update_info(png, info);
  rgb->assign(static_cast<size_t>(*w) * *h * 3, 0);
  for (int y = 0; y < *h; ++y) png_read_row(png, rgb->data() + static_cast<size_t>(y) * *w * 3, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

int NonWhitePixels(const std::string& path) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  if (!ReadPng(path, &w, &h, &rgb)) return -1;
  int ink = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) ink += !(rgb[i] == 255 && rgb[i + 1] == 255 && rgb[i + 2] == 255);
  return ink;
}

}  // namespace krt::test
