// What the raster suites share: a clean engine whose decoder handle tables end where they began,
// libtiff's and libjpeg's own reading and writing of the fixtures, and GDAL's checksum.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/attachments/jpeg_exports.h"
#include "engine/attachments/tiff_exports.h"
#include "tests/support/engine_fixture.h"

namespace krt::test {

class RasterTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    tiff_handles_ = LiveTiffHandleCount();
    jpeg_handles_ = LiveJpegHandleCount();
  }
  void TearDown() override {
    SetMemoryLimit(kDefaultJpegMemoryLimit);
    EXPECT_EQ(LiveTiffHandleCount(), tiff_handles_) << "a TIFF handle was not deleted";
    EXPECT_EQ(LiveJpegHandleCount(), jpeg_handles_) << "a JPEG handle was not deleted";
    EngineTest::TearDown();
  }

 private:
  size_t tiff_handles_ = 0;
  size_t jpeg_handles_ = 0;
};

// The packed rows of one directory as libtiff's scan-line reader gives them, in stored order.
struct StoredRows {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t photometric = 0;
  std::vector<std::string> rows;
};
StoredRows ReadStoredRows(const std::string& path, int directory);

// A tiled, uncompressed, min-is-white 1-bit TIFF; a pixel is black where Ink(x, y).
bool TiledInk(int x, int y);
void WriteTiled1BitTiff(const std::string& path, int width, int height, int tile);

// An 8-bit JPEG of the given pixels (3 components per pixel, or 1 for grey).
std::string EncodeJpeg(int width, int height, int components, const std::vector<uint8_t>& pixels,
                       bool progressive = false);

// Noise over a ramp across, at any width: every error path of a colour mapping is taken.
std::string NoisyJpeg(int width, int height, int components);
// libjpeg's own decode of JPEG bytes with its one-pass quantiser (Floyd-Steinberg, 256
// colours), at scale 1 / denominator: top-down packed rows and 768 palette bytes.
struct LibraryMapping {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> indices;
  std::vector<uint8_t> palette;
};
LibraryMapping MapWithLibrary(const std::string& bytes, int denominator);

// GDAL's checksum of 1-bit rows (set bit = 1), rows then columns.
int GdalChecksum(const std::vector<std::string>& rows, int width);
// The band checksum gdalinfo prints for the file, or -1 when gdalinfo is not installed.
int GdalinfoChecksum(const std::string& path);

// The rows of a bilevel raster (the row start from its header).
std::vector<std::string> BilevelRows(const std::string& raster, int width, int height);

}  // namespace krt::test
