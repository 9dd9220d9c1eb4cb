// The DIB toolkit: BMP files read into packed DIBs and checked against GDAL's checksums, hostile
// BMPs read within their bytes, DIBs made and written, and bitmaps drawn with a transparent
// colour.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/attachments/dib_toolkit.h"
#include "engine/attachments/file_probe.h"
#include "engine/attachments/raster_bitmap.h"
#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "tests/attachments/dib_fixtures.h"
#include "tests/attachments/raster_fixtures.h"
#include "tests/support/canvas.h"
#include "tests/support/test_files.h"

namespace krt::test {
namespace {

using DibToolkit = RasterTest;

struct ChecksumCase {
  const char* file;
  int band;  // -1: the indices
  int expected;
};

TEST_F(DibToolkit, ReadDibFileGivesGdalsChecksums) {
  // Several files hold the same picture in different forms, hence the repeated 19193: header
  // version, row order and run-length packing must not change the indices. A 24-bit picture takes
  // three cases, one for each band.
  const ChecksumCase cases[] = {
      {"bmp/gdal_1bit.bmp", -1, 200},           {"bmp/gdal_4bit_pal.bmp", -1, 2587},
      {"bmp/gdal_8bit_pal.bmp", -1, 4672},      {"bmp/bmpsuite_g_pal1.bmp", -1, 2400},
      {"bmp/bmpsuite_g_pal8.bmp", -1, 19193},   {"bmp/bmpsuite_g_pal8os2.bmp", -1, 19193},
      {"bmp/bmpsuite_g_pal8topdown.bmp", -1, 19193}, {"bmp/bmpsuite_g_pal8v4.bmp", -1, 19193},
      {"bmp/bmpsuite_g_pal8v5.bmp", -1, 19193}, {"bmp/bmpsuite_g_rgb24.bmp", 0, 19413},
      {"bmp/bmpsuite_g_rgb24.bmp", 1, 18937},   {"bmp/bmpsuite_g_rgb24.bmp", 2, 19575},
      // Run-length rows and masked pixels come back plain.
      {"bmp/gdal_byte_rle8.bmp", -1, 4672},     {"bmp/bmpsuite_g_pal8rle.bmp", -1, 19193},
      // GDAL reads these masks wrong; ImageMagick decodes them to the picture of rgb24.
      {"bmp/bmpsuite_g_rgb32bf.bmp", 0, 19413}, {"bmp/bmpsuite_g_rgb32bf.bmp", 1, 18937},
      {"bmp/bmpsuite_g_rgb32bf.bmp", 2, 19575},
  };
  KRT_REQUIRE_TESTDATA(dir, "bmp");
  for (const ChecksumCase& c : cases) {
    SCOPED_TRACE(c.file);
    PackedDib dib = ReadDibFile(TestDataFile(c.file).c_str());
    // The checksum reads the header without checking for an empty DIB, so the case has to stop
    // here if the read failed.
    ASSERT_FALSE(dib.empty());
    EXPECT_EQ(DibChecksum(dib, c.band), c.expected);
  }
}

TEST_F(DibToolkit, CoreHeaderBecomesAnInfoHeaderWithTheSameColours) {
  KRT_REQUIRE_TESTDATA(os2, "bmp/bmpsuite_g_pal8os2.bmp");
  PackedDib core = ReadDibFile(os2.c_str());
  PackedDib info = ReadDibFile(TestDataFile("bmp/bmpsuite_g_pal8.bmp").c_str());
  ASSERT_FALSE(core.empty());
  // The file's short core header has 3-byte colour entries. The reader widens both, so code
  // working on the packed DIB meets one layout: a 40-byte header, then 256 entries of 4 bytes,
  // then pixels at 1064.
  const platform::BitmapInfoHeader h = DibHeader(core);
  EXPECT_EQ(h.size, 40u);
  EXPECT_EQ(h.clrUsed, 256u);
  EXPECT_EQ(h.clrImportant, 256u);
  EXPECT_EQ(DibPixelOffset(core), 40u + 256 * 4);
  // The same picture stored with 4-byte entries gives the same colours.
  const platform::BitmapInfoHeader hi = DibHeader(info);
  // A count of 0 in the header stands for the full table, which is 256 entries at 8 bits.
  const size_t used = hi.clrUsed ? hi.clrUsed : 256;
  // Three bytes are compared because the fourth of each entry is reserved and carries no colour.
  for (size_t i = 0; i < used; ++i)
    EXPECT_EQ(std::memcmp(core.data() + 40 + 4 * i, info.data() + 40 + 4 * i, 3), 0) << i;
}

TEST_F(DibToolkit, TrueColourHasNoTableAndTheStockPalette) {
  KRT_REQUIRE_TESTDATA(rgb, "bmp/bmpsuite_g_rgb24.bmp");
  PackedDib dib = ReadDibFile(rgb.c_str());
  ASSERT_FALSE(dib.empty());
  EXPECT_EQ(DibPixelOffset(dib), 40u);
  // Without a colour table there is nothing to build a palette from, so the shared stock object
  // comes back. It is not deleted here because stock objects belong to the system.
  platform::PaletteHandle p = CreateDibPalette(dib);
  EXPECT_EQ(p, platform::PaletteHandle::From(platform::GetStockObject(platform::DEFAULT_PALETTE)));
}

TEST_F(DibToolkit, BmpWithoutFileHeaderReadsItsRowsAfterTheColourTable) {
  // 3 x 2, 8 bits, three colours; the rows follow the table at once.
  std::string bytes = BmpBytes(3, 2, 8, {0x0000FF, 0x00FF00, 0xFF0000}, {{0, 1, 2}, {2, 1, 0}},
                               /*file_header=*/false);
  std::string path = WriteScratchFile("headerless.bmp", bytes);
  PackedDib dib = ReadDibFile(path.c_str());
  ASSERT_FALSE(dib.empty());
  EXPECT_EQ(DibHeader(dib).clrUsed, 3u);
  // There is no file header to state where the pixels begin, so the place follows from the table:
  // 40 + 3 * 4 = 52.
  const uint8_t* rows = DibPixels(dib);
  // Bottom row first: the second row given.
  EXPECT_EQ(std::vector<uint8_t>(rows, rows + 3), (std::vector<uint8_t>{2, 1, 0}));
  // The second stored row starts at byte 4, since three pixels are padded with one byte.
  EXPECT_EQ(std::vector<uint8_t>(rows + 4, rows + 7), (std::vector<uint8_t>{0, 1, 2}));
}

TEST_F(DibToolkit, MonoDibWrittenAsBmpAndReadBack) {
  int32_t stride = 0, image = 0, total = 0;
  PackedDib dib = CreateMonoDib(37, 11, &stride, &image, &total);
  // A row of 37 bits rounds up to 64 bits, or 8 bytes, and 11 rows make 88. The header and the two
  // colour entries add 40 + 8, giving 136.
  EXPECT_EQ(stride, 8);
  EXPECT_EQ(image, 88);
  EXPECT_EQ(total, 136);
  // One byte that is not zero lets the comparison after the round trip notice pixels that were
  // lost.
  DibPixels(dib)[3] = 0xA5;
  std::string path = ScratchDir() + "/mono.bmp";
  ASSERT_EQ(WriteBmpFile(path.c_str(), dib), 1);
  std::string file = ReadWholeFile(path);
  // The file is the DIB with 14 bytes in front: 136 + 14 = 150, and the pixels start at 14 + 40 +
  // 8 = 62.
  ASSERT_EQ(file.size(), 150u);
  EXPECT_EQ(file.substr(0, 2), "BM");
  uint32_t size = 0, offset = 0;
  std::memcpy(&size, file.data() + 2, 4);
  std::memcpy(&offset, file.data() + 10, 4);
  EXPECT_EQ(size, 150u);
  EXPECT_EQ(offset, 62u);
  // The whole packed DIB is compared, header and colour table included.
  EXPECT_EQ(ReadDibFile(path.c_str()), dib);
  int32_t w = 0, h = 0;
  EXPECT_EQ(GetBmpSize(path.c_str(), &w, &h), 0);
  EXPECT_EQ(w, 37);
  EXPECT_EQ(h, 11);
  // The probe reports the size from the reader.
  FileTypeInfo info;
  EXPECT_EQ(ProbeFileType(0, path.c_str(), &info), 6);
  EXPECT_EQ(info.width, 37);
  EXPECT_EQ(info.height, 11);
  // An empty DIB is turned down with 0, where a written file gives 1.
  EXPECT_EQ(WriteBmpFile(path.c_str(), PackedDib{}), 0);
}

TEST_F(DibToolkit, CreationFamilyTables) {
  // What each creation function should deliver: fill is the value expected in the second pixel
  // byte, and rows tells whether pixels follow the colour table or the result ends there.
  struct Case {
    const char* name;
    PackedDib dib;
    int bits, colours;
    uint8_t fill;
    bool rows;
  };
  uint8_t rgb[768];
  // A grey ramp: the three bytes of entry n all hold n.
  for (int i = 0; i < 768; ++i) rgb[i] = static_cast<uint8_t>(i / 3);
  int32_t s = 0;
  // The grey DIB takes its fill value from the call. The two created without pixel data are
  // expected to hold 238 in their rows.
  Case cases[] = {
      {"mono header", CreateMonoDibHeader(9, 3), 1, 2, 0, false},
      {"grey", CreateGreyDib(9, 3, &s, 7), 8, 256, 7, true},
      {"palette", CreatePaletteDib(9, 3, rgb, nullptr, nullptr, nullptr), 8, 256, 238, true},
      {"true colour", CreateTrueColourDib(9, 3, nullptr, nullptr, nullptr), 24, 0, 238, true},
      {"true colour header", CreateTrueColourDibHeader(9, 3), 24, 0, 0, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::BitmapInfoHeader h = DibHeader(c.dib);
    EXPECT_EQ(h.bitCount, c.bits);
    EXPECT_EQ(h.clrUsed, static_cast<uint32_t>(c.colours));
    // Nine pixels take 4 bytes a row at 1 bit, 12 at 8 bits and 28 at 24 bits, times three rows.
    // The header-only DIBs state this size too, although they hold no pixels.
    EXPECT_EQ(h.sizeImage, static_cast<uint32_t>(DibRowStride(9, c.bits) * 3));
    const size_t head = 40 + 4 * static_cast<size_t>(c.colours);
    EXPECT_EQ(c.dib.size(), head + (c.rows ? h.sizeImage : 0));
    if (c.rows) {
      EXPECT_EQ(c.dib[head + 1], c.fill);
    }
  }
  PackedDib mono = CreateMonoDibHeader(1, 1);
  EXPECT_EQ(std::vector<uint8_t>(mono.begin() + 40, mono.end()),
            (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 255}));
  // Triples red, green, blue become entries blue, green, red, 0.
  rgb[3 * 5] = 10, rgb[3 * 5 + 1] = 20, rgb[3 * 5 + 2] = 30;
  PackedDib pal = CreateRgbPaletteDibHeader(2, 2, rgb);
  EXPECT_EQ(std::vector<uint8_t>(pal.begin() + 40 + 20, pal.begin() + 44 + 20),
            (std::vector<uint8_t>{30, 20, 10, 0}));
  EXPECT_TRUE(CreateGreyDib(0, 3, &s, 0).empty());
  // A row would take 210000 bytes and the image 14.7 thousand million, more than the 32-bit size
  // field can hold. The result is empty, not a DIB with a wrapped size.
  EXPECT_TRUE(CreateTrueColourDib(70000, 70000, nullptr, nullptr, nullptr).empty());
}

// Every file of the shared BMPs, hostile ones included, gives a DIB or nothing, read within its
// bytes (the sanitizers see any read past them).
TEST_F(DibToolkit, EverySharedBmpReadsWithinItsBytes) {
  KRT_REQUIRE_TESTDATA(dir, "bmp");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().string());
    const std::string path = entry.path().string();
    PackedDib dib = ReadDibFile(path.c_str());
    if (!dib.empty()) {
      const platform::BitmapInfoHeader h = DibHeader(dib);
      // Holds for every DIB the reader hands out, damaged sources included: the pixels end exactly
      // where the header says they do.
      EXPECT_EQ(dib.size(), DibPixelOffset(dib) + h.sizeImage);
      DrawDibOnCanvas(dib);
    }
    std::string bytes = ReadWholeFile(path);
    // A vector of exactly the file's length puts its end at the end of the bytes, so a read of
    // even one byte too many leaves the buffer.
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    EXPECT_EQ(ReadDibBytes(exact.data(), exact.size()), dib);
    ++files;
  }
  // Without this the test would pass on an empty directory.
  EXPECT_GT(files, 20);
}

TEST_F(DibToolkit, HostileHeadersAreRefused) {
  struct Case {
    const char* file;
    bool read;
  };
  // A file cut short is still read, while impossible sizes or depths and an embedded JPEG are not.
  // The two files marked true keep the test from passing with a reader that refuses everything.
  const Case cases[] = {
      {"bmp/bmpsuite_b_reallybig.bmp", false},   {"bmp/bmpsuite_b_badheadersize.bmp", false},
      {"bmp/bmpsuite_b_badbitcount.bmp", false}, {"bmp/bmpsuite_b_badwidth.bmp", false},
      {"bmp/bmpsuite_b_shortfile.bmp", true},    {"bmp/bmpsuite_g_pal8rle.bmp", true},
      {"bmp/bmpsuite_q_rgb24jpeg.bmp", false},   {"bmp/bmpsuite_q_pal2.bmp", false},
  };
  KRT_REQUIRE_TESTDATA(dir, "bmp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string why;
    EXPECT_EQ(!ReadDibFile(TestDataFile(c.file).c_str(), &why).empty(), c.read);
    // A refusal gives its reason.
    EXPECT_EQ(why.empty(), c.read) << why;
  }
  // A header size no BMP uses.
  std::string bytes = BmpBytes(2, 2, 8, {0}, {{0, 0}, {0, 0}}, true);
  // Byte 14 is the low byte of the header size, right after the file header. It changes from 40 to
  // 44.
  bytes[14] = 44;
  EXPECT_TRUE(ReadDibFile(WriteScratchFile("size44.bmp", bytes).c_str()).empty());
  // More colours than the depth has.
  bytes = BmpBytes(2, 2, 1, {0, 0xFFFFFF}, {{0, 1}, {1, 0}}, true);
  // The colour count stands 32 bytes into the info header. One bit per pixel can address two
  // colours, so a count of 3 contradicts the depth.
  bytes[14 + 32] = 3;
  EXPECT_TRUE(ReadDibFile(WriteScratchFile("colours3.bmp", bytes).c_str()).empty());
}

TEST_F(DibToolkit, ShortFileLeavesTheMissingRowsZero) {
  KRT_REQUIRE_TESTDATA(shortfile, "bmp/bmpsuite_b_shortfile.bmp");
  PackedDib dib = ReadDibFile(shortfile.c_str());
  ASSERT_FALSE(dib.empty());
  const std::string bytes = ReadWholeFile(shortfile);
  uint32_t offset = 0;
  std::memcpy(&offset, bytes.data() + 10, 4);
  // The pixel bytes that the file really has, counted from the offset stored at byte 10.
  const size_t present = bytes.size() - offset;
  const uint8_t* rows = DibPixels(dib);
  const size_t image = DibHeader(dib).sizeImage;
  // Confirms that the file is indeed short. It also keeps the comparison below inside the DIB's
  // pixels.
  ASSERT_LT(present, image);
  EXPECT_EQ(std::memcmp(rows, bytes.data() + offset, present), 0);
  for (size_t i = present; i < image; ++i) ASSERT_EQ(rows[i], 0) << i;
}

// The stretch of a whole DIB reads its own rows; its pixels are those the DIB copied into a
// section and stretched from there gives, for every shared BMP of 8 bits or more (and the rest,
// which still go through a section), shrunk, enlarged, cut and partly outside, in both
// stretch modes.
TEST_F(DibToolkit, StretchFromTheDibsOwnRowsEqualsTheSections) {
  KRT_REQUIRE_TESTDATA(dir, "bmp");
  // The target rectangle comes first, then the source rectangle in the DIB's own pixels.
  struct Placement {
    int x, y, w, h, sx, sy, sw, sh;
  };
  int drawn = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const PackedDib dib = ReadDibFile(entry.path().string().c_str());
    if (dib.empty()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const platform::BitmapInfoHeader h = DibHeader(dib);
    const int w = h.width, hh = h.height < 0 ? -h.height : h.height;
    // In turn: the whole picture over the canvas, the whole picture in a small area, a part
    // starting left of the canvas, and the right half starting above it. The + 1 and the w - w / 2
    // keep the source at least one pixel wide, even for a picture of width 1. For 20 x 20 pixels
    // the third takes 11 x 11 from (5, 6) and stretches them to 60 x 40.
    const Placement placements[] = {
        {0, 0, Canvas::kSize, Canvas::kSize, 0, 0, w, hh},
        {5, 7, 13, 9, 0, 0, w, hh},
        {-20, 10, 3 * w, 2 * hh, w / 4, hh / 3, w / 2 + 1, hh / 2 + 1},
        {30, -5, 61, 77, w / 2, 0, w - w / 2, hh},
    };
    for (int mode : {platform::COLORONCOLOR, platform::BLACKONWHITE}) {
      for (const Placement& p : placements) {
        Canvas in_place, through_section;
        platform::SetStretchBltMode(in_place.dc(), mode);
        platform::SetStretchBltMode(through_section.dc(), mode);
        StretchDibToDc(in_place.dc(), p.x, p.y, p.w, p.h, dib, p.sx, p.sy, p.sw, p.sh, platform::SRCCOPY);
        platform::DcHandle memory = platform::CreateCompatibleDC(through_section.dc());
        void* bits = nullptr;
        // A packed DIB begins with its header and colour table back to back, so its data can stand
        // in for the bitmap info that the call expects. The section then has the same row layout,
        // and the pixels are copied over in one piece.
        platform::BitmapHandle section = platform::CreateDIBSection(
            memory, reinterpret_cast<const platform::BitmapInfoHeader*>(dib.data()), platform::DIB_RGB_COLORS, &bits);
        ASSERT_TRUE(section && bits);
        std::memcpy(bits, DibPixels(dib), h.sizeImage);
        platform::BitmapHandle old = platform::SelectObject(memory, section);
        platform::StretchBlt(through_section.dc(), p.x, p.y, p.w, p.h, memory, p.sx, p.sy, p.sw, p.sh,
                             platform::SRCCOPY);
        // The section has to leave the DC before it can be deleted. With hundreds of passes,
        // handles left behind would pile up.
        platform::SelectObject(memory, old);
        platform::DeleteObject(section);
        platform::DeleteDC(memory);
        int wrong = 0;
        for (int y = 0; y < Canvas::kSize; ++y)
          for (int x = 0; x < Canvas::kSize; ++x) wrong += in_place.At(x, y) != through_section.At(x, y);
        EXPECT_EQ(wrong, 0) << "mode " << mode << " at " << p.x << "," << p.y;
        ++drawn;
      }
    }
  }
  // Each readable DIB is drawn 8 times, in two modes at four placements, so more than 100 draws
  // need at least 13 DIBs.
  EXPECT_GT(drawn, 100);
}

TEST_F(DibToolkit, IndexPastTheColourTableDrawsBlack) {
  // Two colours used; index 7 has no entry.
  std::string bytes = BmpBytes(2, 1, 8, {0x0000FF, 0x00FF00}, {{1, 7}}, true);
  // The DIB has 40 + 8 + 4 = 52 bytes, while entry 7 would start at 40 + 28 = 68, beyond its end.
  // The draw has to give black without looking there.
  PackedDib dib = ReadDibFile(WriteScratchFile("badindex.bmp", bytes).c_str());
  ASSERT_FALSE(dib.empty());
  Canvas canvas;
  StretchDibToDc(canvas.dc(), 0, 0, 2, 1, dib, 0, 0, 2, 1, platform::SRCCOPY);
  EXPECT_EQ(canvas.At(0, 0), platform::RgbColor(0, 255, 0));
  EXPECT_EQ(canvas.At(1, 0), platform::RgbColor(0, 0, 0));
}

TEST_F(DibToolkit, TransparentColourLeavesTargetAndBitmapUnchanged) {
  Canvas canvas;
  // The target is blue, a colour the bitmap does not contain, so a pixel left alone can be told
  // from a drawn one.
  platform::BrushHandle blue = platform::CreateSolidBrush(platform::RgbColor(0, 0, 255));
  platform::FillRect(canvas.dc(), platform::Rect{0, 0, 100, 100}, blue);
  platform::DeleteObject(blue);
  // A 4 x 1 bitmap: red, magenta (transparent), green, magenta.
  const platform::ColorRef magenta = platform::RgbColor(255, 0, 255);
  const platform::ColorRef colours[4] = {platform::RgbColor(255, 0, 0), magenta,
                                         platform::RgbColor(0, 255, 0), magenta};
  platform::BitmapHandle bitmap = platform::CreateBitmap(4, 1, 1, 32);
  {
    platform::DcHandle dc = platform::CreateCompatibleDC({});
    platform::BitmapHandle old = platform::SelectObject(dc, bitmap);
    for (int x = 0; x < 4; ++x) platform::SetPixel(dc, x, 0, colours[x]);
    // A bitmap can be selected into one DC at a time, so it is released here before the drawing
    // function receives it.
    platform::SelectObject(dc, old);
    platform::DeleteDC(dc);
  }
  DrawTransparentBitmap(canvas.dc(), bitmap, 10, 20, magenta);
  EXPECT_EQ(canvas.At(10, 20), colours[0]);
  EXPECT_EQ(canvas.At(11, 20), platform::RgbColor(0, 0, 255));
  EXPECT_EQ(canvas.At(12, 20), colours[2]);
  EXPECT_EQ(canvas.At(13, 20), platform::RgbColor(0, 0, 255));
  // The first pixel to the right of the four: nothing is drawn past the bitmap's width.
  EXPECT_EQ(canvas.At(14, 20), platform::RgbColor(0, 0, 255));
  platform::DcHandle dc = platform::CreateCompatibleDC({});
  platform::BitmapHandle old = platform::SelectObject(dc, bitmap);
  // The source is read back because drawing with a transparent colour may work on the source's
  // pixels; here they must be as they were set.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(platform::GetPixel(dc, x, 0), colours[x]) << x;
  platform::SelectObject(dc, old);
  platform::DeleteDC(dc);
  platform::DeleteObject(bitmap);
}

TEST_F(DibToolkit, BitmapRoundTripsThroughDibs) {
  std::string bytes = BmpBytes(3, 2, 24, {}, {{0x112233, 0x445566, 0x778899}, {0xAABBCC, 0, 0xFFFFFF}}, true);
  PackedDib dib = ReadDibFile(WriteScratchFile("rgb.bmp", bytes).c_str());
  ASSERT_FALSE(dib.empty());
  platform::BitmapHandle bitmap = CreateBitmapFromDib(dib, {});
  ASSERT_TRUE(bitmap);
  Canvas canvas;
  EXPECT_EQ(BlitBitmap(canvas.dc(), 5, 5, bitmap, platform::SRCCOPY), 1);
  EXPECT_EQ(canvas.At(5, 5), platform::RgbColor(0x11, 0x22, 0x33));
  // Target (7, 6) is pixel (2, 1) of the picture, the last of the lower row, so a flipped picture
  // would fail here.
  EXPECT_EQ(canvas.At(7, 6), platform::RgbColor(0xFF, 0xFF, 0xFF));
  PackedDib back = CreateDibFromBitmap(bitmap, platform::BI_RGB, 24, {});
  platform::DeleteObject(bitmap);
  ASSERT_FALSE(back.empty());
  // A row has 9 colour bytes and 3 of padding. The 18 bytes cover the bottom row with its padding
  // and the first two pixels of the row above.
  EXPECT_EQ(std::vector<uint8_t>(DibPixels(back), DibPixels(back) + 18),
            std::vector<uint8_t>(DibPixels(dib), DibPixels(dib) + 18));
  EXPECT_FALSE(CreateBitmapFromDib(PackedDib{}, {}));
}

TEST_F(DibToolkit, RasterBitmapRowsAndColours) {
  uint8_t rgb[768] = {};
  rgb[3] = 200;  // entry 1 red
  // The colour count selects the format: 256 gives 8-bit pixels with a table, 0 gives 24-bit
  // pixels, and 2 gives one bit per pixel, as the three bitmaps of this test show.
  RasterBitmap indexed(nullptr, 3, 2, 256, rgb);
  ASSERT_NE(indexed.GetBits(), nullptr);
  EXPECT_EQ(indexed.rowStride, 4);
  EXPECT_EQ(indexed.GetBits()[0], 238);
  const uint8_t top_down[6] = {1, 2, 3, 4, 5, 6};
  // The source rows lie one after the other without padding, top row first. The copy turns them
  // over and spaces them by the stride of 4, so 1 ends up at the top left and 6 at the bottom
  // right.
  indexed.CopyRowsFlipped(top_down);
  EXPECT_EQ(DibValue(indexed.dib, 0, 0), 1u);
  EXPECT_EQ(DibValue(indexed.dib, 2, 1), 6u);
  EXPECT_EQ(std::vector<uint8_t>(indexed.dib.begin() + 44, indexed.dib.begin() + 48),
            (std::vector<uint8_t>{0, 0, 200, 0}));
  RasterBitmap rgb24(nullptr, 2, 1, 0, nullptr);
  // These values carry red in the lowest byte, so 0x00332211 is stored as 0x33, 0x22, 0x11: blue,
  // green, red.
  const uint32_t values[2] = {0x00332211, 0x00FFEEDD};
  rgb24.CopyRgbValues(values);
  EXPECT_EQ(std::vector<uint8_t>(rgb24.GetBits(), rgb24.GetBits() + 6),
            (std::vector<uint8_t>{0x33, 0x22, 0x11, 0xFF, 0xEE, 0xDD}));
  rgb24.InvertRgb();
  EXPECT_EQ(rgb24.GetBits()[0], 0xCC);
  RasterBitmap mono(nullptr, 9, 2, 2, nullptr);
  // Nine pixels of one bit need 2 bytes, padded to 4, and two rows make 8. The fill reaches the
  // last of them, padding included.
  EXPECT_EQ(mono.imageSize, 8);
  mono.Fill(0xFF);
  EXPECT_EQ(mono.GetBits()[7], 0xFF);
  mono.FreeDib();
  EXPECT_EQ(mono.GetBits(), nullptr);
}

TEST_F(DibToolkit, DiagonalAndWorkDibSpans) {
  PackedDib diagonal = CreateDiagonalTestDib(0, 4, 3);
  // The 5s climb from the lower-left corner, which is why the row is counted from the bottom with
  // 2 - y.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(DibValue(diagonal, x, 2 - y), x == y ? 5u : 255u);
  InstanceRecord* r = GetInstanceRecord(0);
  ASSERT_NE(r, nullptr);
  // The view's width is made the same as the work DIB's 16 pixels before the spans are cut to
  // size.
  if (ViewRecord* v = RasterCurrentView(r)) v->PixelWidth = 16;
  r->WorkDib = CreateMonoDib(16, 2, nullptr, nullptr, nullptr);
  FillInstanceDib(0, 0);
  // Both ends of a span count. The start of -5 is cut to 0, so pixels 0 to 2 are inverted and the
  // first byte becomes 0xE0.
  InvertInstanceDibSpan(r, -5, 2, 0);
  // The end of 40 is cut to 15. Row 1 starts at byte 4; pixels 9 to 15 fill all but the first bit
  // of byte 5, giving 0x7F.
  InvertInstanceDibSpan(r, 9, 40, 1);
  InvertInstanceDibSpan(r, 20, 30, 1);  // past the width: nothing
  const uint8_t* bits = DibPixels(r->WorkDib);
  EXPECT_EQ(bits[0], 0xE0);
  EXPECT_EQ(bits[4], 0x00);
  EXPECT_EQ(bits[5], 0x7F);
  // The DIB hangs on the slot's record, so it is emptied here and not left for later users of the
  // record.
  r->WorkDib.clear();
}

TEST_F(DibToolkit, LoadForDisplayTellsWhatFailed) {
  const std::string good = WriteScratchFile(
      "shown.bmp", BmpBytes(2, 1, 8, {0xFF0000, 0x00FF00}, {{0, 1}}, true));
  // The file exists and can be opened but does not begin like a BMP, which separates this failure
  // from that of a missing file.
  const std::string bad = WriteScratchFile("bad.bmp", std::string(64, 'x'));
  const std::string missing = ScratchDir() + "/missing.bmp";
  struct Case {
    std::string path;
    bool memory;
    int result;
    std::string message;
  };
  const Case cases[] = {
      {missing, false, 0, "Can't open file '" + missing + "'"},
      {bad, false, 0, bad + " is not a Legitimate DIB File!"},
      {good, false, 1, ""},
      {good, true, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The host keeps the messages of earlier cases, so each case is judged by what it adds.
    const size_t before = host_.Texts("message").size();
    // The load takes no arguments. It reads the path and the memory switch from this shared state
    // and leaves its results there, so both are set before the call.
    DibState& s = GetDibState();
    s.path = c.path;
    s.memory_dibs = c.memory;
    EXPECT_EQ(LoadDibForDisplay(), c.result);
    const std::vector<std::string> messages = host_.Texts("message");
    if (c.message.empty()) {
      EXPECT_EQ(messages.size(), before);
      EXPECT_TRUE(s.drawable);
      EXPECT_TRUE(s.palette_indices);
      // Read whole into memory, the DIB has its bitmap.
      EXPECT_EQ(static_cast<bool>(s.bitmap), c.memory);
    } else {
      ASSERT_EQ(messages.size(), before + 1);
      EXPECT_EQ(messages.back(), c.message);
    }
    // The state is shared by all cases. Freeing it keeps a DIB or bitmap of one case from being
    // taken for a result of the next.
    FreeDibState();
  }
}

}  // namespace
}  // namespace krt::test
