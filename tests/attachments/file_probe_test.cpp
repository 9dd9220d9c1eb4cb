/*
 * Checks how a file's kind is told from its leading bytes and its extension, through two entry
 * points: ProbeFileType, which opens a path, and ProbeFileBuffer, which is handed bytes and a
 * length. The tests either read shared sample files or build headers with Words and PutU32 and
 * write them to scratch files. Where a header is built for both probes, the same bytes go through
 * each, and the two must agree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/attachments/file_probe.h"
#include "engine/core/file_kind.h"
#include "tests/attachments/raster_fixtures.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using FileProbe = test::RasterTest;

// The result is zero-filled and as long as the larger of the two sizes, so the copy can't overrun
// it. Words({0x0908, 766}, 600) gives 600 bytes with only the first four set.
std::string Words(const std::vector<uint16_t>& words, size_t bytes) {
  std::string s(std::max(bytes, words.size() * 2), '\0');
  std::memcpy(s.data(), words.data(), words.size() * 2);
  return s;
}

// Overwrites four bytes in place and never grows the string, so at + 4 must not pass its end.
// memcpy allows offsets that aren't aligned.
void PutU32(std::string& s, size_t at, uint32_t v) { std::memcpy(s.data() + at, &v, 4); }

// A -1 in any field but kind means that value is not compared; kind is checked for every file.
struct RealFile {
  const char* path;
  int kind, width, height, geotiff, bits, images;
};

// What each file stores: gdalinfo's and tiffinfo's sizes, page counts and depths.
TEST_F(FileProbe, RealFilesByKindAndSize) {
  const RealFile files[] = {
      {"tiff/byte.tif", 9, 20, 20, 1, 8, 1},
      {"tiff/g4-multi.tiff", 9, 3307, 4677, 0, 1, 3},
      {"jpeg/albania.jpg", 8, 361, 260, 0, 0, 1},
      {"jpeg/bogus.jpg", 0, -1, -1, -1, -1, -1},
      {"intergraph/frmt24.cit", 5, 189, 135, -1, -1, 1},
      {"intergraph/frmt09.cot", 7, -1, -1, -1, -1, -1},
      {"intergraph/frmt09t.cot", 65, -1, -1, -1, -1, -1},
      {"intergraph/frmt30.cot", 65, -1, -1, -1, -1, -1},
      {"intergraph/frmt02.cot", 67, 200, 150, -1, -1, -1},
      // A raster of a data type no reader takes (28, RGB): no kind, not a design.
      {"intergraph/8bit_rgb.cot", 0, 20, 20, -1, -1, -1},
  };
  for (const RealFile& f : files) {
    std::string path = test::TestDataFile(f.path);
    // The skip returns from the whole test, so one absent file also drops the files after it and
    // the orientation checks below the loop.
    if (path.empty()) GTEST_SKIP() << "shared test data absent: " << f.path;
    SCOPED_TRACE(f.path);
    FileTypeInfo info;
    EXPECT_EQ(ProbeFileType(0, path.c_str(), &info), f.kind);
    EXPECT_EQ(info.kind, f.kind);
    EXPECT_EQ(ProbeFileType(0, path.c_str(), nullptr), f.kind);
    if (f.width >= 0) EXPECT_EQ(info.width, f.width);
    if (f.height >= 0) EXPECT_EQ(info.height, f.height);
    if (f.geotiff >= 0) EXPECT_EQ(info.geotiff_flag, f.geotiff);
    if (f.bits >= 0) EXPECT_EQ(info.bits_per_sample, f.bits);
    if (f.images >= 0) EXPECT_EQ(info.image_count, f.images);
  }
  KRT_REQUIRE_TESTDATA(cit, "intergraph/frmt24.cit");
  FileTypeInfo info;
  ProbeFileType(0, cit.c_str(), &info);
  EXPECT_EQ(info.scanline_orientation, 6);
  EXPECT_EQ(info.matrix[0], 1.0);
  EXPECT_EQ(info.matrix[5], 1.0);
}

TEST_F(FileProbe, BytesWinOverTheExtensionWhichIsLowerCasedFirst) {
  KRT_REQUIRE_TESTDATA(byte, "tiff/byte.tif");
  std::string tiff_as_jpg = test::WriteScratchFile("x.jpg", test::ReadWholeFile(byte));
  EXPECT_EQ(ProbeFileType(0, tiff_as_jpg.c_str(), nullptr), kKindTiff);
  // The z bytes match no signature, so only the extension can decide, and only once it is
  // lower-cased.
  std::string dxf = test::WriteScratchFile("A.DXF", std::string(200, 'z'));
  EXPECT_EQ(ProbeFileType(0, dxf.c_str(), nullptr), kKindDwg);
  FileTypeInfo info;
  // Here the extension alone is not enough: 127 bytes named .dgn still give kind 0.
  std::string small = test::WriteScratchFile("small.dgn", std::string(127, '\x09'));
  EXPECT_EQ(ProbeFileType(0, small.c_str(), &info), 0);
  EXPECT_EQ(ProbeFileType(0, "no/such/file.dgn", &info), kKindUnopenable);
}

TEST_F(FileProbe, DesignStartsBySubKind) {
  struct Case {
    uint16_t word0, words_to_follow;
    int kind, sub_kind;
  } cases[] = {
      {0x09C8, 766, kKindDgn3d, 200},
      {0x0908, 766, kKindDgn2d, 200},
      {0x09C8, 765, kKindDgn3d, 0},
      {0x0908, 510, kKindDgn2d, 0},  // a raster's header length, but no raster data type
      {0x05C1, 23, kKindDgn3d, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word0);
    // The file is longer than the 520 bytes passed to the buffer probe, which must reach the same
    // answer from that prefix.
    std::string bytes = Words({c.word0, c.words_to_follow}, 600);
    std::string path = test::WriteScratchFile("start.dgn", bytes);
    FileTypeInfo info;
    EXPECT_EQ(ProbeFileType(0, path.c_str(), &info), c.kind);
    EXPECT_EQ(info.sub_kind, c.sub_kind);
    // Cleared so that a sub-kind left by the file probe can't satisfy the buffer probe's check.
    info = FileTypeInfo{};
    EXPECT_EQ(ProbeFileBuffer(0, reinterpret_cast<const uint8_t*>(bytes.data()), &info, 520),
              c.kind);
    EXPECT_EQ(info.sub_kind, c.sub_kind);
  }
}

// A raster header of three blocks starts as a design file's header element does: its grid file
// version (byte 511) and its width and height make it a raster; without either it stays a design.
TEST_F(FileProbe, ThreeBlockRasterHeaderIsNoDesign) {
  struct Case {
    uint8_t version;
    uint32_t width;
    int kind;
  } cases[] = {{3, 20, kKindUnknown}, {1, 20, kKindUnknown}, {0, 20, kKindDgn2d}, {4, 20, kKindDgn2d},
               {3, 0, kKindDgn2d}};
  for (const Case& c : cases) {
    // int{} makes the version print as a number, not as a character.
    SCOPED_TRACE(testing::Message() << int{c.version} << " " << c.width);
    // 766 words to follow plus the first two make 768 words, or 1536 bytes: three blocks of 512.
    // The other 1600 bytes hold 20 x 20 pixels of four bytes.
    std::string bytes = Words({0x0908, 766, 4}, 1536 + 1600);
    bytes[511] = static_cast<char>(c.version);
    PutU32(bytes, 184, c.width);
    PutU32(bytes, 188, 20);
    const std::string path = test::WriteScratchFile("uint32.cot", bytes);
    EXPECT_EQ(ProbeFileType(0, path.c_str(), nullptr), c.kind);
    EXPECT_EQ(ProbeFileBuffer(0, reinterpret_cast<const uint8_t*>(bytes.data()), nullptr, 520), c.kind);
  }
}

// Each chained image's block at its offset + 512 names the next; the count stops at 256.
TEST_F(FileProbe, IntergraphChainCountStopsAt256) {
  std::string bytes = Words({0x0908, 510, 24}, 512 + 300 * 100 + 40);
  // Image i's block starts at 512 + 100 * i, and its bytes 16 to 19 hold the next image's offset:
  // i = 1 writes 200 at 628. The last of the 300 blocks keeps a zero there, so the chain is longer
  // than the limit.
  for (uint32_t i = 0; i + 1 < 300; ++i) PutU32(bytes, 512 + 100 * i + 16, 100 * (i + 1));
  std::string path = test::WriteScratchFile("chain.cit", bytes);
  FileTypeInfo info;
  EXPECT_EQ(ProbeFileType(0, path.c_str(), &info), kKindIngrType24);
  EXPECT_EQ(info.image_count, 256);
}

// The buffer probe reads only what it was given and writes only the fields it names.
TEST_F(FileProbe, BufferProbeStaysInsideShortBuffers) {
  // Read as little-endian words these are 0x0908 and 766, the 2D start with sub-kind 200, cut off
  // after five bytes.
  std::vector<uint8_t> five = {0x08, 0x09, 0xFE, 0x02, 0};
  FileTypeInfo info;
  // Marker values: the probe must leave both as they are.
  info.byte_size = 77;
  info.image_count = 5;
  EXPECT_EQ(ProbeFileBuffer(0, five.data(), &info, static_cast<int32_t>(five.size())), kKindDgn2d);
  EXPECT_EQ(info.sub_kind, 200);
  EXPECT_EQ(info.byte_size, 77);
  EXPECT_EQ(info.image_count, 5);

  std::vector<uint8_t> quil = {'Q', 'u', 'i', 'l', 9, 0};
  // info is reused and byte_size still holds 77, so the 0 below shows that this call wrote it.
  EXPECT_EQ(ProbeFileBuffer(0, quil.data(), &info, static_cast<int32_t>(quil.size())), 9);
  EXPECT_EQ(info.byte_size, 0) << "the size lies past the bytes given";
  EXPECT_EQ(ProbeFileBuffer(0, nullptr, &info, 520), 0);
}

}  // namespace
}  // namespace krt
