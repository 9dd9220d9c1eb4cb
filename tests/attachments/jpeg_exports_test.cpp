/*
 * Runs the exported JPEG calls on small generated pictures and on sample files, and checks the
 * indices, palettes, strides, return values and messages they leave. A handle carries its size and
 * row stride from one decode to the next until DeleteDjpeg, so the order of calls on one handle
 * matters: a bitmap decode changes the row spacing of a later Decompress. The palette from
 * JpegGetPalette256, the message text and the memory limit are reached without a handle, so a test
 * reads the palette or message right after the call it belongs to. Injected faults are cleared
 * before results are compared, so none reaches a later call.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/attachments/jpeg_exports.h"
#include "platform/gdi/gdi.h"
#include "platform/system/files.h"
#include "tests/attachments/raster_fixtures.h"
#include "tests/support/canvas.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

// Fills output buffers before a decode. Bytes past the expected end must still hold it afterwards,
// which shows an overrun. It is also a possible palette index, so a written row is judged as a
// whole where that matters.
constexpr uint8_t kGuard = 0xEE;

std::string Jpeg(const std::string& name) { return test::TestDataFile("jpeg/" + name); }

// A 10 x 3 colour image: red, green and blue bands across, darker downwards.
std::string SmallJpeg() {
  std::vector<uint8_t> pixels;
  // Levels are 250, 170 and 90 for rows 0, 1 and 2. Columns 0-3 are red, 4-6 green and 7-9 blue,
  // with 20 in the other two channels.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) {
      uint8_t level = static_cast<uint8_t>(250 - 80 * y);
      pixels.push_back(x < 4 ? level : 20);
      pixels.push_back(x >= 4 && x < 7 ? level : 20);
      pixels.push_back(x >= 7 ? level : 20);
    }
  return test::EncodeJpeg(10, 3, 3, pixels);
}

std::string WriteSmallJpeg() { return test::WriteScratchFile("small.jpg", SmallJpeg()); }

// A grey gradient of the given size.
std::string GreyJpeg(int width, int height, bool progressive) {
  // The cast comes first so that the product is formed in size_t and not in int.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>((x + y) & 0xFF);
  return test::EncodeJpeg(width, height, 1, pixels, progressive);
}

// Byte i is i * 37 / 16 cut to 8 bits: byte 16 is 37, byte 110 is 254 and byte 111 wraps to 0. The
// channels keep changing across the picture, so it needs many colours.
std::string ColourJpeg(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 37) >> 4);
  return test::EncodeJpeg(width, height, 3, pixels);
}

class JpegExports : public test::RasterTest {};

TEST_F(JpegExports, ThreeShapesOfASmallImage) {
  std::string path = WriteSmallJpeg();
  DjpegHandle* h = NewDjpeg(0, path.c_str());
  ASSERT_EQ(JpegGetWidth(h), 10);
  ASSERT_EQ(JpegGetHeight(h), 3);
  // Before any bitmap decode the stride is the plain width, without padding.
  EXPECT_EQ(JpegHandleStride(h), 10);

  // 10 x 3 indices, then 8 guard bytes.
  std::vector<uint8_t> rows(30 + 8, kGuard);
  EXPECT_EQ(Decompress(h, rows.data()), 0);
  EXPECT_EQ(std::vector<uint8_t>(rows.begin() + 30, rows.end()), std::vector<uint8_t>(8, kGuard));
  uint8_t palette[kJpegPaletteBytes];
  JpegGetPalette256(palette);
  // The red band decodes to a red colour, the blue band to a blue one.
  const uint8_t* red = palette + 3 * rows[0];
  const uint8_t* blue = palette + 3 * rows[9];
  // Loose bounds, because JPEG is lossy and the colours are reduced to 256 entries; the source
  // pixels were 250, 20, 20 and 20, 20, 90.
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[2], 60);
  EXPECT_GT(blue[2], blue[0] + 100);
  EXPECT_GT(blue[2], blue[1] + 100);

  // Bitmap rows are padded to a multiple of 4 bytes: 10 becomes 12, and 3 rows take 36.
  std::vector<uint8_t> bitmap(36 + 8, kGuard);
  EXPECT_EQ(DecompressToBitMap256(h, bitmap.data(), 0, 3), 0);
  EXPECT_EQ(JpegHandleStride(h), 12);
  // The bitmap is stored bottom row first, so image row 0 starts at byte 24. Only 10 bytes of each
  // row are compared; the 2 padding bytes are left open.
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(std::memcmp(bitmap.data() + (2 - r) * 12, rows.data() + r * 10, 10), 0) << r;
  EXPECT_EQ(std::vector<uint8_t>(bitmap.begin() + 36, bitmap.end()), std::vector<uint8_t>(8, kGuard));

  std::string out = test::ScratchDir() + "/small.idx";
  EXPECT_EQ(DecompressToTempFile(h, out.c_str()), 0);
  std::string file = test::ReadWholeFile(out);
  // 30 indices followed by 768 palette bytes. The file's rows are packed 10 bytes apart although
  // the handle's stride is 12 by now.
  ASSERT_EQ(file.size(), 798u);
  EXPECT_EQ(file.substr(0, 30), std::string(rows.begin(), rows.begin() + 30));
  JpegGetPalette256(palette);
  EXPECT_EQ(file.substr(30), std::string(reinterpret_cast<char*>(palette), kJpegPaletteBytes));
  DeleteDjpeg(h);
}

// A bitmap shorter than the image takes its own rows only; the stride is the handle's own.
TEST_F(JpegExports, StrideAndBitmapHeightBelongToTheHandle) {
  KRT_REQUIRE_TESTDATA(albania, "jpeg/albania.jpg");
  std::string path = WriteSmallJpeg();
  DjpegHandle* a = NewDjpeg(0, path.c_str());
  // Room for two padded rows of 12 bytes, while the image has three; the height argument of 2 must
  // stop the third.
  std::vector<uint8_t> bitmap(24 + 8, kGuard);
  DecompressToBitMap256(a, bitmap.data(), 0, 2);
  EXPECT_EQ(std::vector<uint8_t>(bitmap.begin() + 24, bitmap.end()), std::vector<uint8_t>(8, kGuard));
  EXPECT_EQ(JpegHandleStride(a), 12);

  DjpegHandle* b = NewDjpeg(0, albania.c_str());
  // Not rounded up to 364, since this handle has made no bitmap, and a keeps its 12.
  EXPECT_EQ(JpegHandleStride(b), 361);
  EXPECT_EQ(JpegHandleStride(a), 12);
  // A buffer of width times height, 30 bytes, would be overrun here. After a bitmap decode the
  // caller must allow for the handle's stride, 3 x 12.
  std::vector<uint8_t> rows(36 + 8, kGuard);
  Decompress(a, rows.data());
  // Rows of a stay 12 bytes apart: the third row ends at byte 34.
  EXPECT_NE(rows[24], kGuard);
  EXPECT_EQ(std::vector<uint8_t>(rows.begin() + 36, rows.end()), std::vector<uint8_t>(8, kGuard));
  DeleteDjpeg(a);
  DeleteDjpeg(b);
}

TEST_F(JpegExports, RealFilesAndMemory) {
  KRT_REQUIRE_TESTDATA(albania, "jpeg/albania.jpg");
  struct Case {
    const char* name;
    int width, height;
  } cases[] = {{"albania.jpg", 361, 260}, {"rgbsmall_rgb.jpg", 50, 50}, {"byte_with_xmp.jpg", 20, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DjpegHandle* h = NewDjpeg(0, Jpeg(c.name).c_str());
    EXPECT_EQ(JpegGetWidth(h), c.width);
    EXPECT_EQ(JpegGetHeight(h), c.height);
    DeleteDjpeg(h);
  }

  DjpegHandle* grey = NewDjpeg(0, Jpeg("byte_with_xmp.jpg").c_str());
  std::vector<uint8_t> pixels(400);
  Decompress(grey, pixels.data());
  uint8_t palette[kJpegPaletteBytes];
  JpegGetPalette256(palette);
  // A grey picture must give a grey palette: red, green and blue equal in all 256 entries.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(palette[3 * i], palette[3 * i + 1]) << i;
    EXPECT_EQ(palette[3 * i], palette[3 * i + 2]) << i;
  }
  DeleteDjpeg(grey);

  std::string bytes = test::ReadWholeFile(albania);
  DjpegHandle* file = NewDjpeg(0, albania.c_str());
  DjpegHandle* memory =
      NewDjpegbuffer(0, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
  bytes.assign(bytes.size(), '\0');  // the handle keeps its own copy
  ASSERT_EQ(JpegGetWidth(memory), 361);
  ASSERT_EQ(JpegGetHeight(memory), 260);
  // The two buffers start with different values, so two decodes that wrote nothing could not
  // compare equal.
  std::vector<uint8_t> from_file(361 * 260), from_memory(361 * 260, 1);
  Decompress(file, from_file.data());
  uint8_t file_palette[kJpegPaletteBytes], memory_palette[kJpegPaletteBytes];
  JpegHandlePalette(file, file_palette);
  Decompress(memory, from_memory.data());
  JpegHandlePalette(memory, memory_palette);
  EXPECT_TRUE(from_file == from_memory);
  EXPECT_EQ(std::memcmp(file_palette, memory_palette, kJpegPaletteBytes), 0);
  DeleteDjpeg(file);
  DeleteDjpeg(memory);
}

// Missing, truncated, corrupt and 12-bit files return with the library's message kept; nothing
// ends the process.
TEST_F(JpegExports, BrokenFilesReturnWithTheirMessage) {
  std::string missing = test::ScratchDir() + "/missing.jpg";
  // A file that cannot be opened still gives a handle, with size 0 x 0, which is deleted like any
  // other.
  DjpegHandle* h = NewDjpeg(0, missing.c_str());
  EXPECT_EQ(JpegGetWidth(h), 0);
  EXPECT_EQ(JpegGetHeight(h), 0);
  EXPECT_EQ(JpegMessageText(), "can't open " + missing);
  EXPECT_EQ(DecompressToTempFile(h, (test::ScratchDir() + "/missing.idx").c_str()), 1);
  EXPECT_FALSE(platform::FileExists(test::ScratchDir() + "/missing.idx"));
  DeleteDjpeg(h);

  KRT_REQUIRE_TESTDATA(bogus, "jpeg/bogus.jpg");
  const std::pair<const char*, const char*> cases[] = {
      {"bogus.jpg", "JPEG datastream contains no image"},
      {"byte_corrupted.jpg", "Corrupt JPEG data"},
      {"12bit_rose_extract.jpg", "Unsupported JPEG data precision 12"}};
  for (auto [name, message] : cases) {
    SCOPED_TRACE(name);
    h = NewDjpeg(0, Jpeg(name).c_str());
    // The extra byte keeps the buffer from being empty when the handle reports no size.
    std::vector<uint8_t> out(static_cast<size_t>(JpegGetWidth(h)) * JpegGetHeight(h) + 1);
    Decompress(h, out.data());
    std::string out_file = test::ScratchDir() + "/broken.idx";
    DecompressToTempFile(h, out_file.c_str());
    EXPECT_FALSE(JpegMessageText().empty());
    EXPECT_NE(JpegMessageText().find(message), std::string::npos) << JpegMessageText();
    DeleteDjpeg(h);
  }
  h = NewDjpegbuffer(0, nullptr, 0);
  EXPECT_EQ(JpegGetWidth(h), 0);
  DeleteDjpeg(h);
}

// Above the limit a baseline file decodes in one pass; a progressive file whose coefficients
// alone exceed it is refused before anything is decoded or written.
TEST_F(JpegExports, MemoryLimitIsReal) {
  std::string progressive = test::WriteScratchFile("progressive.jpg", GreyJpeg(2000, 2000, true));
  DjpegHandle* p = NewDjpeg(0, progressive.c_str());
  ASSERT_EQ(JpegGetWidth(p), 2000);
  // Set after the handle is made, so the limit is seen to act at decode time. The call gives back
  // the value set.
  EXPECT_EQ(SetMemoryLimit(4000000), 4000000);
  std::vector<uint8_t> block(2000 * 2000, kGuard);
  // Cleared so that the refusal below must be the one error reported.
  host_.Clear();
  Decompress(p, block.data());
  // 250 x 250 blocks of 128 bytes: 8,000,000 bytes.
  std::string refusal = "Cannot open JPEG " + progressive + ": it needs 8 MB, more than the 4 MB allowed";
  EXPECT_EQ(JpegMessageText(), refusal);
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{refusal});
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == kGuard; }));
  std::string out = test::ScratchDir() + "/refused.idx";
  EXPECT_EQ(DecompressToTempFile(p, out.c_str()), 1);
  EXPECT_FALSE(platform::FileExists(out));
  // A refusal does not spoil the handle: with the default limit back, the same one decodes.
  SetMemoryLimit(kDefaultJpegMemoryLimit);
  Decompress(p, block.data());
  EXPECT_FALSE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == kGuard; }));
  DeleteDjpeg(p);

  std::string baseline = test::WriteScratchFile("baseline.jpg", ColourJpeg(1000, 1000));
  DjpegHandle* b = NewDjpeg(0, baseline.c_str());
  SetMemoryLimit(1000000);
  std::vector<uint8_t> rows(1000 * 1000 + 8, kGuard);
  host_.Clear();
  Decompress(b, rows.data());
  EXPECT_TRUE(host_.Texts("error").empty());
  EXPECT_EQ(std::vector<uint8_t>(rows.end() - 8, rows.end()), std::vector<uint8_t>(8, kGuard));
  // Every row was written: the last row's indices are not the guard throughout.
  EXPECT_FALSE(std::all_of(rows.end() - 1008, rows.end() - 8, [](uint8_t v) { return v == kGuard; }));
  DeleteDjpeg(b);
}

// A read that fails anywhere in a decode ends it with a message, never the process.
TEST_F(JpegExports, FailedReadsAtEveryPoint) {
  KRT_REQUIRE_TESTDATA(albania, "jpeg/albania.jpg");
  auto decode = [&] {
    DjpegHandle* h = NewDjpeg(0, albania.c_str());
    std::vector<uint8_t> rows(361 * 260, 0);
    Decompress(h, rows.data());
    DeleteDjpeg(h);
    return rows;
  };
  // The undisturbed decode is made before any fault, as the reference. After the loop, last holds
  // the run for n = 8.
  std::vector<uint8_t> whole = decode(), last;
  int differing = 0;
  for (int n = 1; n <= 8; ++n) {
    platform::FailNthCall(platform::FaultKind::kRead, n);
    last = decode();
    platform::ClearInjectedFaults();
    differing += last != whole;
  }
  // At least one failed read must change the picture, or the faults never reached the decode. The
  // run for n = 8 must match the reference, which shows that the range extends past the last read
  // that matters.
  EXPECT_GT(differing, 0);
  EXPECT_TRUE(last == whole);
}

TEST_F(JpegExports, PaletteAndPixelOutput) {
  std::string path = WriteSmallJpeg();
  DjpegHandle* h = NewDjpeg(0, path.c_str());
  std::vector<uint8_t> rows(30);
  Decompress(h, rows.data());
  uint8_t colours[kJpegPaletteBytes];
  JpegGetPalette256(colours);
  auto palette = platform::PaletteHandle(JpegGetPalette());
  ASSERT_TRUE(palette);
  platform::PaletteEntry entries[256];
  ASSERT_EQ(platform::GetPaletteEntries(palette, 0, 256, entries), 256);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(entries[i].red, colours[3 * i]);
    EXPECT_EQ(entries[i].blue, colours[3 * i + 2]);
  }

  test::Canvas canvas;
  platform::PaletteHandle old = platform::SelectPalette(canvas.dc(), palette, false);
  EXPECT_EQ(JpegPixelOutImage(h, canvas.dc().raw()), 0);
  // One point in each band: red, blue and green. Indexing by y * 10 + x holds because this handle
  // has made no bitmap, so its stride is still 10.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{9, 2}, std::pair{5, 1}}) {
    const uint8_t* c = colours + 3 * rows[static_cast<size_t>(y * 10 + x)];
    EXPECT_EQ(canvas.At(x, y), platform::RgbColor(c[0], c[1], c[2])) << x << "," << y;
  }
  // The column just right of the image stays background.
  EXPECT_EQ(canvas.At(10, 0), test::Canvas::kWhite);
  // The old palette is selected back before the new one is deleted, so the device context never
  // holds a deleted object.
  platform::SelectPalette(canvas.dc(), old, false);
  platform::DeleteObject(palette);
  DeleteDjpeg(h);
}

// The output name is a symbolic link to another file. The call must put a regular file in the
// link's place and leave the target's contents alone.
TEST_F(JpegExports, OutputFileNeverFollowsAPlantedLink) {
  std::string path = WriteSmallJpeg();
  std::string victim = test::WriteScratchFile("jpeg_victim.txt", "keep me");
  std::string out = test::ScratchDir() + "/planted.idx";
  ::unlink(out.c_str());
  ASSERT_EQ(::symlink(victim.c_str(), out.c_str()), 0);
  DjpegHandle* h = NewDjpeg(0, path.c_str());
  EXPECT_EQ(DecompressToTempFile(h, out.c_str()), 0);
  EXPECT_EQ(test::ReadWholeFile(victim), "keep me");
  struct stat st;
  // lstat examines the name itself; stat would follow a link and describe its target.
  ASSERT_EQ(::lstat(out.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 798);
  // A failed write at any point leaves the file made before.
  for (int n = 1; n < 50; ++n) {
    // Fails the first write, then the second and so on, until a call succeeds because the chosen
    // write no longer stops it. The bound of 50 only ends the loop.
    platform::FailNthCall(platform::FaultKind::kWrite, n);
    int result = DecompressToTempFile(h, out.c_str());
    platform::ClearInjectedFaults();
    if (result == 0) break;
    EXPECT_EQ(platform::FileSizeOfPath(out), 798) << n;
  }
  DeleteDjpeg(h);
  // A deleted handle reads as having no size, and deleting it again, or deleting null, must be
  // harmless.
  EXPECT_EQ(JpegGetWidth(h), 0);
  DeleteDjpeg(h);
  DeleteDjpeg(nullptr);
}

}  // namespace
}  // namespace krt
