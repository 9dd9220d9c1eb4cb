// The exported decodes map colours in one pass with error diffusion themselves; every index and
// every palette entry must be the one libjpeg's own one-pass quantiser gives for the same file,
// in each output shape, at full size and reduced.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <string>
#include <vector>

#include "engine/attachments/jpeg_exports.h"
#include "tests/attachments/raster_fixtures.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

struct Mapped {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> indices;  // top-down rows, packed
  std::vector<uint8_t> palette;  // 768 bytes, unused entries 0
};

// The peer: libjpeg decoding with its own quantiser, one pass, Floyd-Steinberg, 256 colours.
Mapped LibraryMapping(const std::string& bytes, int denominator) {
  Mapped m;
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&c, TRUE);
  if (c.jpeg_color_space == JCS_GRAYSCALE) c.out_color_space = JCS_GRAYSCALE;
  c.quantize_colors = TRUE;
  c.two_pass_quantize = FALSE;
  c.dither_mode = JDITHER_FS;
  c.desired_number_of_colors = 256;
  c.scale_num = 1;
  c.scale_denom = static_cast<unsigned>(denominator);
  jpeg_start_decompress(&c);
  m.width = static_cast<int32_t>(c.output_width);
  m.height = static_cast<int32_t>(c.output_height);
  m.indices.resize(static_cast<size_t>(m.width) * static_cast<size_t>(m.height));
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = m.indices.data() + static_cast<size_t>(c.output_scanline) * static_cast<size_t>(m.width);
    jpeg_read_scanlines(&c, &row, 1);
  }
  m.palette.assign(kJpegPaletteBytes, 0);
  for (int i = 0; i < c.actual_number_of_colors; ++i)
    for (int k = 0; k < 3; ++k) m.palette[static_cast<size_t>(3 * i + k)] = c.colormap[c.out_color_components == 1 ? 0 : k][i];
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return m;
}

// Noise with structure: every error path of the diffusion is taken, at an odd width.
std::string NoisyJpeg(int width, int height, int components) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(components));
  uint32_t seed = 12345;
  for (size_t i = 0; i < pixels.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    const size_t x = i / static_cast<size_t>(components) % static_cast<size_t>(width);
    pixels[i] = static_cast<uint8_t>(x * 255 / static_cast<size_t>(width) / 2 + (seed >> 24) / 2);
  }
  return test::EncodeJpeg(width, height, components, pixels);
}

class JpegOnePassMapping : public test::RasterTest {
 protected:
  void TearDown() override {
    SetMemoryLimit(kDefaultJpegMemoryLimit);
    test::RasterTest::TearDown();
  }
};

TEST_F(JpegOnePassMapping, EveryShapeGivesTheLibrarysIndicesAndPalette) {
  struct Case {
    std::string name;
    std::string bytes;
    // Small enough that colour takes the one pass (grey always does); a progressive file
    // still needs room for its coefficients.
    int64_t limit = 1;
  };
  std::vector<Case> cases = {
      {"noisy colour 333 x 97", NoisyJpeg(333, 97, 3)},
      {"noisy grey 101 x 64", NoisyJpeg(101, 64, 1)},
      {"progressive grey", [] {
         std::vector<uint8_t> p(120 * 90);
         for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 13 >> 3);
         return test::EncodeJpeg(120, 90, 1, p, true);
       }(), kDefaultJpegMemoryLimit},
  };
  for (const char* name : {"albania.jpg", "rgbsmall_rgb.jpg", "byte_with_xmp.jpg", "masked.jpg"}) {
    const std::string path = test::TestDataFile(std::string("jpeg/") + name);
    if (!path.empty()) cases.push_back({name, test::ReadWholeFile(path)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMemoryLimit(c.limit);
    const Mapped want = LibraryMapping(c.bytes, 1);
    const int32_t w = want.width, h = want.height;
    DjpegHandle* handle = NewDjpegbuffer(0, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                         static_cast<int32_t>(c.bytes.size()));
    ASSERT_EQ(JpegGetWidth(handle), w);
    ASSERT_EQ(JpegGetHeight(handle), h);

    std::vector<uint8_t> rows(static_cast<size_t>(w) * static_cast<size_t>(h));
    Decompress(handle, rows.data());
    EXPECT_TRUE(rows == want.indices);
    uint8_t palette[kJpegPaletteBytes];
    JpegHandlePalette(handle, palette);
    EXPECT_EQ(std::memcmp(palette, want.palette.data(), kJpegPaletteBytes), 0);

    // The bitmap: bottom-up rows 4-byte aligned.
    const int32_t stride = (w + 3) / 4 * 4;
    std::vector<uint8_t> bitmap(static_cast<size_t>(stride) * static_cast<size_t>(h));
    DecompressToBitMap256(handle, bitmap.data(), 0, h);
    int wrong_rows = 0;
    for (int32_t y = 0; y < h; ++y)
      wrong_rows += std::memcmp(bitmap.data() + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(stride),
                                want.indices.data() + static_cast<size_t>(y) * static_cast<size_t>(w),
                                static_cast<size_t>(w)) != 0;
    EXPECT_EQ(wrong_rows, 0);

    const std::string out = test::ScratchDir() + "/one_pass.idx";
    ASSERT_EQ(DecompressToTempFile(handle, out.c_str()), 0);
    const std::string file = test::ReadWholeFile(out);
    ASSERT_EQ(file.size(), want.indices.size() + kJpegPaletteBytes);
    EXPECT_TRUE(file.compare(0, want.indices.size(), std::string(want.indices.begin(), want.indices.end())) == 0);
    EXPECT_EQ(file.compare(want.indices.size(), kJpegPaletteBytes,
                           reinterpret_cast<const char*>(want.palette.data()), kJpegPaletteBytes), 0);

    for (int denominator : {2, 4, 8}) {
      SCOPED_TRACE(denominator);
      const Mapped reduced = LibraryMapping(c.bytes, denominator);
      ASSERT_EQ(ReducedJpegSide(w, denominator), reduced.width);
      std::vector<uint8_t> small(reduced.indices.size());
      ASSERT_EQ(DecompressReduced(handle, denominator, small.data()), 0);
      EXPECT_TRUE(small == reduced.indices);
    }
    DeleteDjpeg(handle);
  }
}

}  // namespace
}  // namespace krt
