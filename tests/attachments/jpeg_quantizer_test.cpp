// The exported decodes map colours in one pass with error diffusion themselves; every index and
// every palette entry must be the one libjpeg's own one-pass quantiser gives for the same file,
// in each output shape, at full size and reduced.
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "engine/attachments/jpeg_exports.h"
#include "tests/attachments/raster_fixtures.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

class JpegOnePassMapping : public test::RasterTest {};

TEST_F(JpegOnePassMapping, EveryShapeGivesTheLibrarysIndicesAndPalette) {
  struct Case {
    std::string name;
    std::string bytes;
    // Small enough that colour takes the one pass (grey always does); a progressive file
    // still needs room for its coefficients.
    int64_t limit = 1;
  };
  std::vector<Case> cases = {
      {"noisy colour 333 x 97", test::NoisyJpeg(333, 97, 3)},
      {"noisy grey 101 x 64", test::NoisyJpeg(101, 64, 1)},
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
    const test::LibraryMapping want = test::MapWithLibrary(c.bytes, 1);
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
      const test::LibraryMapping reduced = test::MapWithLibrary(c.bytes, denominator);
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
