// The raster writers on fixed bitmaps: the group 4 coder's codes bit by bit, the Intergraph
// header, round trips of real pictures through the engine's decoder and libtiff, the TIFF
// writer's progress, and failed writes that leave nothing behind.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/attachments/raster_image.h"
#include "engine/attachments/raster_writers.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "platform/system/files.h"
#include "platform/window/window.h"
#include "tests/attachments/intergraph_fixtures.h"
#include "tests/attachments/raster_fixtures.h"
#include "tests/support/test_files.h"

namespace krt::test {
namespace {

namespace fs = std::filesystem;

// A 1-bit packed DIB of the rows (top first, most significant bit first, 1 = ink).
PackedDib MonoDib(int width, const BitRows& rows) {
  const int height = static_cast<int>(rows.size());
  const size_t stride = static_cast<size_t>(DibRowStride(width, 1));
  // The 8 bytes are the two palette entries. DIB rows are padded to four bytes, so 37 pixels need
  // 5 bytes but take 8; the padding stays zero.
  PackedDib dib(static_cast<size_t>(kDibHeaderBytes) + 8 + stride * static_cast<size_t>(height), 0);
  platform::BitmapInfoHeader h;
  h.width = width;
  h.height = height;
  h.bitCount = 1;
  h.clrUsed = 2;
  SetDibHeader(dib, h);
  // Three bytes, not four: the last byte of a palette entry is reserved and stays zero, as does
  // the whole second entry.
  std::memset(&dib[kDibHeaderBytes], 0xFF, 3);  // colour 0 white, colour 1 black
  for (int y = 0; y < height; ++y) {
    const std::vector<uint8_t>& row = rows[static_cast<size_t>(y)];
    // A DIB with positive height is stored bottom row first, so of 3 rows row 0 goes to place 2.
    // The smaller of the two sizes keeps the copy inside both buffers.
    std::memcpy(&dib[static_cast<size_t>(kDibHeaderBytes) + 8 + stride * static_cast<size_t>(height - 1 - y)],
                row.data(), std::min(row.size(), stride));
  }
  return dib;
}

// Zero bits are white, and rows are packed without padding to four bytes: 37 pixels take 5 bytes.
BitRows BlankRows(int width, int height) {
  return BitRows(static_cast<size_t>(height), std::vector<uint8_t>(static_cast<size_t>((width + 7) / 8), 0));
}

// Inks the pixels from up to but not including to, so 0 to 4 sets the first byte to 0xF0. The
// range is not checked against the row.
void Ink(BitRows& rows, int y, int from, int to) {
  for (int x = from; x < to; ++x)
    rows[static_cast<size_t>(y)][static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  const std::string s = ReadWholeFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Reads up to four bytes as a little-endian number, so 08 09 gives 0x0908. The caller makes sure
// that the bytes exist.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

// The data the coder must write for these codes: the end-of-facsimile block after them, then
// 16 zero bits, of which whole words go out.
std::vector<uint8_t> CodedData(const std::string& codes) {
  Group4Writer w;
  const std::string all = codes + "000000000001000000000001";
  w.Put(all);
  std::vector<uint8_t> bytes = w.Bytes();
  // Three codes and the 24-bit block make 27 bits, and (27 + 16) / 16 = 2 words or 4 bytes. At
  // exactly 32 bits the result is 3 words, the last one all zero.
  bytes.resize((all.size() + 16) / 16 * 2, 0);
  return bytes;
}

// The file must be at least kCitDataStart bytes long, or the range would start past its end.
std::vector<uint8_t> DataOf(const std::vector<uint8_t>& file) {
  return std::vector<uint8_t>(file.begin() + kCitDataStart, file.end());
}

// The rows of a group 4 Intergraph file as the engine's decoder reads them, packed.
BitRows DecodeCit(const std::vector<uint8_t>& file) {
  RasterAttachment attachment;
  attachment.Kind = kKindIngrType24;
  RasterImage image(0, &attachment, kInvalidHandle, file.data(), static_cast<int32_t>(file.size()));
  // The load takes three calls in this order, and the run positions are read only after the last.
  // The checks are EXPECT because gtest's ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_EQ(image.BeginGroup4Load(), kRasterLoadDone);
  image.DecodeGroup4Image();
  EXPECT_EQ(image.FinishGroup4Load(), kRasterLoadDone);
  const RunPositionView runs = image.RunPositions();
  BitRows rows;
  for (int32_t y = 0; y < runs.Lines(); ++y) rows.push_back(RowOfPositions(runs.Line(y), runs.PixelsPerLine()));
  return rows;
}

// Gives rows the type that StoredRows and GdalChecksum use, so results from either side compare
// directly.
std::vector<std::string> AsStrings(const BitRows& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.emplace_back(r.begin(), r.end());
  return out;
}

// The names in a directory, to see that no temporary was left.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted.
  std::sort(names.begin(), names.end());
  return names;
}

// Shared between ProgressProc, which is a plain function without access to the fixture, and the
// tests. SetUp empties it, since it outlives each test.
std::vector<int>& Positions() {
  static std::vector<int> positions;
  return positions;
}

platform::LRESULT ProgressProc(platform::Window w, uint32_t message, platform::WPARAM wp, platform::LPARAM lp) {
  // The message is recorded and still passed on to the default procedure.
  if (message == kProgressSetPosition) Positions().push_back(static_cast<int>(wp));
  return platform::DefWindowProc(w, message, wp, lp);
}

// Instance 0 reports the TIFF writer's progress to a window that records the positions.
class RasterWriters : public RasterTest {
 protected:
  // The class must be registered before its window is created, and the window must exist before
  // instance 0 points to it. The positions are cleared last, so each test starts with none.
  void SetUp() override {
    RasterTest::SetUp();
    platform::WindowClass c;
    c.className = "krt-test-progress";
    c.proc = ProgressProc;
    platform::RegisterWindowClass(c);
    bar_ = platform::CreateWindowEx(0, c.className, "", 0, 0, 0, 100, 10, platform::Window(), platform::Menu());
    GetInstanceRecord(0)->ProgressWindow = bar_;
    Positions().clear();
  }
  void TearDown() override {
    // Undone in reverse: the instance lets go of the window before it is destroyed, and the class
    // goes after its last window.
    GetInstanceRecord(0)->ProgressWindow = platform::Window();
    platform::DestroyWindow(bar_);
    platform::UnregisterWindowClass("krt-test-progress");
    RasterTest::TearDown();
  }
  std::string Path(const std::string& name) {
    // Each test gets a directory of its own name. dir_ is set here, so Path must be called before
    // Names(dir_), and calling it again brings back a removed directory.
    dir_ = ScratchDir() + "/writers-" + testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
    return dir_ + "/" + name;
  }
  std::string dir_;
  platform::Window bar_;
};

TEST_F(RasterWriters, CitHeaderAndAllWhiteLinesAreOneV0Each) {
  const std::string path = Path("white.cit");
  ASSERT_EQ(WriteCitFile(path.c_str(), MonoDib(37, BlankRows(37, 3))), 0);
  const std::vector<uint8_t> file = FileBytes(path);
  // Checked first, because Le and DataOf index into the file without a check of their own.
  ASSERT_GE(file.size(), static_cast<size_t>(kCitDataStart));
  EXPECT_EQ(Le(file, 0, 2), 0x0908u);
  EXPECT_EQ(Le(file, 2, 2), 510u);
  EXPECT_EQ(Le(file, 4, 2), 24u);
  EXPECT_EQ(Le(file, 184, 4), 37u);
  EXPECT_EQ(Le(file, 188, 4), 3u);
  EXPECT_EQ(Le(file, 192, 2), 0xFE70u);
  EXPECT_EQ(file[194], 4);
  EXPECT_EQ(file[515], 3);
  // Every header byte not checked above must be zero: the loop skips only bytes 0 to 5, 184 to 194
  // and 515.
  for (size_t i = 0; i < static_cast<size_t>(kCitDataStart); ++i) {
    if (i < 6 || (i >= 184 && i < 195) || i == 515) continue;
    ASSERT_EQ(file[i], 0) << "byte " << i;
  }
  // The line above the first counts as white, so each of the three white lines matches its
  // reference up to the end and costs a single 1 bit.
  EXPECT_EQ(DataOf(file), CodedData("111"));
}

TEST_F(RasterWriters, ModesAndRunsAreCodedAsTheStandardTables) {
  // Horizontal mode is followed by a white and a black run length. V0 puts a change right below
  // the reference line's change b1, and VL1 puts it one pixel to the left.
  const std::string kH = "001", kV0 = "1", kVL1 = "010";
  struct Case {
    const char* what;
    int width;
    BitRows rows;
    std::string codes;
  };
  std::vector<Case> cases;
  {
    // 3,000 white: make-up 2560, make-up 384, terminating 56; then 10 black, then V0 to the end.
    BitRows rows = BlankRows(3100, 1);
    Ink(rows, 0, 3000, 3010);
    // After the black run, the next change is the end of the line in both the coding and the
    // reference line, hence the closing V0.
    cases.push_back({"white run of 3000", 3100, rows,
                     kH + "000000011111" + "00110111" + "01011001" + "0000100" + kV0});
  }
  {
    // Black from the first pixel, b1 far away: horizontal with a white run of 0.
    BitRows rows = BlankRows(64, 1);
    Ink(rows, 0, 0, 4);
    // The reference is all white, so b1 is at 64, further than the three pixels that vertical mode
    // can reach from 0.
    cases.push_back({"black start, horizontal", 64, rows, kH + "00110101" + "011" + kV0});
  }
  {
    // Line 1 starts black one pixel before the reference's black run: vertical against b1.
    BitRows rows = BlankRows(64, 2);
    Ink(rows, 0, 1, 5);
    Ink(rows, 1, 0, 5);
    cases.push_back({"black start, vertical", 64, rows, kH + "000111" + "011" + kV0 + kVL1 + kV0 + kV0});
  }
  {
    // A reference run the coding line lacks is passed; a black run of 2,700 uses 2560 first.
    BitRows rows = BlankRows(3000, 2);
    Ink(rows, 0, 10, 12);
    Ink(rows, 1, 20, 2720);
    cases.push_back({"pass, long black", 3000, rows,
                     kH + "00111" + "11" + kV0 +                     // line 0: white 10, black 2
                         // line 1: pass, white 8, black 2560 + 128 + 12
                         "0001" + kH + "10011" + "000000011111" + "000011001000" + "0000111" + kV0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("modes.cit");
    ASSERT_EQ(WriteCitFile(path.c_str(), MonoDib(c.width, c.rows)), 0);
    const std::vector<uint8_t> file = FileBytes(path);
    // The exact bits are compared as well as the decoded rows, since a picture can be coded in
    // more than one way and still decode alike.
    EXPECT_EQ(DataOf(file), CodedData(c.codes));
    EXPECT_EQ(AsStrings(DecodeCit(file)), AsStrings(c.rows));
  }
}

TEST_F(RasterWriters, EachFileStartsItsDataAtAWordWithTheFirstCode) {
  BitRows odd = BlankRows(64, 1);
  // With the 24-bit closing block this makes 39 bits, which end in the middle of a word.
  Ink(odd, 0, 0, 4);  // 3 + 8 + 3 + 1 bits of codes
  const std::string alone = Path("alone.cit"), first = Path("first.cit"), second = Path("second.cit");
  ASSERT_EQ(WriteCitFile(alone.c_str(), MonoDib(64, BlankRows(64, 1))), 0);
  ASSERT_EQ(WriteCitFile(first.c_str(), MonoDib(64, odd)), 0);
  ASSERT_EQ(WriteCitFile(second.c_str(), MonoDib(64, BlankRows(64, 1))), 0);
  // The same picture written before and after the odd file must give the same data, so no leftover
  // bits may pass from one call to the next.
  EXPECT_EQ(DataOf(FileBytes(second)), DataOf(FileBytes(alone)));
  EXPECT_EQ(DataOf(FileBytes(second)), CodedData("1"));
}

TEST_F(RasterWriters, WideLinesRoundTripAndWidthsPast65535AreRefused) {
  // Past the 8,198 pixels of fixed line buffers, with runs across the whole width.
  const int width = 9000;
  BitRows rows = BlankRows(width, 4);
  // This run crosses pixel 8198; the next row is black from edge to edge, and the last has a
  // single black pixel.
  Ink(rows, 0, 8190, 8999);
  Ink(rows, 1, 0, 9000);
  Ink(rows, 2, 1, 8998);
  Ink(rows, 3, 4000, 4001);
  const std::string path = Path("wide.cit");
  ASSERT_EQ(WriteCitFile(path.c_str(), MonoDib(width, rows)), 0);
  const std::vector<uint8_t> file = FileBytes(path);
  EXPECT_EQ(AsStrings(DecodeCit(file)), AsStrings(rows));
  // Bare group 4 data carries no size, so libtiff is told it, while DecodeCit works from the whole
  // file with its header.
  EXPECT_EQ(AsStrings(LibtiffDecodeGroup4(DataOf(file), width, 4)), AsStrings(rows));

  // 65536 is the first width past the limit. Both writers must refuse it before they create the
  // file.
  for (int too_wide : {65536, 70000}) {
    const std::string refused = Path("too-wide.cit");
    EXPECT_EQ(WriteCitFile(refused.c_str(), MonoDib(too_wide, BlankRows(too_wide, 1))), kWriterNoBitmap);
    EXPECT_EQ(WriteTiffG4File(0, refused.c_str(), MonoDib(too_wide, BlankRows(too_wide, 1))), kWriterNoBitmap);
    EXPECT_FALSE(fs::exists(refused));
  }
  EXPECT_EQ(WriteCitFile(path.c_str(), PackedDib{}), kWriterNoBitmap);
}

// The Intergraph run-length picture, written as a cit file, decodes to the same rows in the
// engine's reader and in libtiff.
TEST_F(RasterWriters, RunLengthPictureRoundTripsThroughTheDecoders) {
  KRT_REQUIRE_TESTDATA(rle_path, "intergraph/frmt09.cot");
  const std::vector<uint8_t> rle = FileBytes(rle_path);
  RasterAttachment attachment;
  attachment.Kind = kKindIngrType9;
  RasterImage image(0, &attachment, kInvalidHandle, rle.data(), static_cast<int32_t>(rle.size()));
  ASSERT_EQ(image.LoadRunLengthImage(), kRasterLoadDone);
  BitRows rows;
  const RunPositionView runs = image.RunPositions();
  for (int32_t y = 0; y < runs.Lines(); ++y) rows.push_back(RowOfPositions(runs.Line(y), runs.PixelsPerLine()));
  ASSERT_EQ(rows.size(), 135u);
  // The source rows are checked before they are written, so a later mismatch points to the writer
  // or the decoders and not to this load.
  ASSERT_EQ(GdalChecksum(AsStrings(rows), 189), 23035);

  const std::string path = Path("frmt09.cit");
  ASSERT_EQ(WriteCitFile(path.c_str(), MonoDib(189, rows)), 0);
  const std::vector<uint8_t> file = FileBytes(path);
  const BitRows back = DecodeCit(file);
  EXPECT_EQ(AsStrings(back), AsStrings(rows));
  EXPECT_EQ(GdalChecksum(AsStrings(back), 189), 23035);
  EXPECT_EQ(AsStrings(LibtiffDecodeGroup4(DataOf(file), 189, 135)), AsStrings(rows));
}

TEST_F(RasterWriters, ScannedPageRoundTripsThroughTheDecoders) {
  KRT_REQUIRE_TESTDATA(tiff, "tiff/g4-multi.tiff");
  const StoredRows page = ReadStoredRows(tiff, 0);
  ASSERT_EQ(page.width, 3307);
  ASSERT_EQ(page.height, 4677);
  // The rows are used as they are stored, with 1 as ink, which holds only for a min-is-white page.
  ASSERT_EQ(page.photometric, PHOTOMETRIC_MINISWHITE);
  BitRows rows;
  for (const std::string& r : page.rows) rows.emplace_back(r.begin(), r.end());
  const std::string path = Path("page.cit");
  ASSERT_EQ(WriteCitFile(path.c_str(), MonoDib(page.width, rows)), 0);
  const std::vector<uint8_t> file = FileBytes(path);
  // Bits past the width are no pixels: compare what both decoders give.
  std::vector<std::string> want = AsStrings(rows);
  // For width 3307 the remainder is 3, and 0xFF00 >> 3 has the low byte 0xE0, which keeps the
  // three real pixels. A remainder of 0 must be left out, as the mask would then clear a whole
  // byte of pixels.
  if (page.width % 8)
    for (std::string& r : want) r.back() = static_cast<char>(r.back() & (0xFF00 >> (page.width % 8)));
  EXPECT_EQ(AsStrings(DecodeCit(file)), want);
  EXPECT_EQ(AsStrings(LibtiffDecodeGroup4(DataOf(file), page.width, page.height)), want);
}

// ---- TIFF writer ----------------------------------------------------------------------------

TEST_F(RasterWriters, TiffOfHeight100ReportsEveryTwoRowsAndReadsBackInLibtiff) {
  const int width = 45, height = 100;
  BitRows rows = BlankRows(width, height);
  // The run starts at column 39 at most and ends before 44, inside the 45 pixels.
  for (int y = 0; y < height; ++y) Ink(rows, y, y % 40, y % 40 + 5);
  const std::string path = Path("page.tif");
  ASSERT_EQ(WriteTiffG4File(0, path.c_str(), MonoDib(width, rows)), 0);
  // Position 0 comes at the start, then one step for every two of the 100 rows, which gives 1 to
  // 50, and 100 at the end.
  std::vector<int> want = {0};
  for (int i = 1; i <= 50; ++i) want.push_back(i);
  want.push_back(100);
  EXPECT_EQ(Positions(), want);

  // Opened directly for the compression tag, which ReadStoredRows does not return.
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint16_t compression = 0;
  uint32_t length = 0;
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
  TIFFClose(tif);
  EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
  EXPECT_EQ(length, 100u);
  const StoredRows back = ReadStoredRows(path, 0);
  EXPECT_EQ(back.photometric, PHOTOMETRIC_MINISWHITE);
  EXPECT_EQ(back.rows, AsStrings(rows));
}

TEST_F(RasterWriters, ViewWritersWithoutAViewCreateNoFile) {
  const std::string bmp = Path("view.bmp"), cit = Path("view.cit"), tif = Path("view.tif");
  ClearNotBuilt();
  EXPECT_EQ(CreateViewMonochromeBmp(0, bmp.c_str(), 64, 48), kWriterNoBitmap);
  // Looked at before the other two calls, so it speaks for the BMP writer alone.
  EXPECT_EQ(NotBuiltService(), "");
  EXPECT_EQ(CreateViewCit(0, cit.c_str(), 64, 48), kWriterNoBitmap);
  EXPECT_EQ(CreateViewTiffG4(0, tif.c_str(), 64, 48), kWriterNoBitmap);
  ClearNotBuilt();
  // The TIFF writer's first position goes out before the view is rendered.
  EXPECT_EQ(Positions(), std::vector<int>{0});
  // Path has created the directory, so it can be listed; none of the three writers may have put a
  // file in it.
  EXPECT_TRUE(Names(dir_).empty());
}

// ---- BMP, and failures of all three ---------------------------------------------------------

TEST_F(RasterWriters, MonochromeBmpHoldsTheDibAfterItsFileHeader) {
  BitRows rows = BlankRows(20, 3);
  Ink(rows, 1, 2, 9);
  const PackedDib dib = MonoDib(20, rows);
  const std::string path = Path("mono.bmp");
  ASSERT_EQ(WriteMonochromeBmp(path.c_str(), dib), 0);
  const std::vector<uint8_t> file = FileBytes(path);
  // For 20 pixels by 3 rows the DIB is 40 + 8 + 3 * 4 = 60 bytes, and the file 74.
  ASSERT_EQ(file.size(), 14 + dib.size());
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(Le(file, 2, 4), file.size());
  // The pixels start after the file header, the DIB header and the two palette entries, at byte
  // 62.
  EXPECT_EQ(Le(file, 10, 4), 14u + 40u + 8u);
  EXPECT_TRUE(std::equal(dib.begin(), dib.end(), file.begin() + 14));
}

TEST_F(RasterWriters, FailedWritesLeaveTheTargetWholeAndNoTemporary) {
  BitRows rows = BlankRows(300, 80);
  for (int y = 0; y < 80; ++y) Ink(rows, y, y, 300 - y);
  const PackedDib dib = MonoDib(300, rows);
  EXPECT_EQ(WriteCitFile((ScratchDir() + "/no-such-dir/x.cit").c_str(), dib), kWriterFileFailed);
  EXPECT_EQ(WriteTiffG4File(0, (ScratchDir() + "/no-such-dir/x.tif").c_str(), dib), kWriterFileFailed);
  EXPECT_EQ(WriteMonochromeBmp((ScratchDir() + "/no-such-dir/x.bmp").c_str(), dib), kWriterFileFailed);

  using Writer = int (*)(const char*, const PackedDib&);
  // A lambda without captures converts to the function pointer type, which lets the TIFF writer,
  // with its extra instance argument, share the loop.
  const std::pair<const char*, Writer> writers[] = {
      {"old.cit", WriteCitFile},
      {"old.bmp", WriteMonochromeBmp},
      {"old.tif", [](const char* p, const PackedDib& d) { return WriteTiffG4File(0, p, d); }},
  };
  for (const auto& [name, write] : writers) {
    SCOPED_TRACE(name);
    const std::string target = Path(name);
    // WriteScratchFile takes a name relative to the scratch directory, while target is the full
    // path.
    WriteScratchFile(fs::path(target).lexically_relative(ScratchDir()).string(), "what was there");
    int failed = 0;
    for (platform::FaultKind kind : {platform::FaultKind::kWrite, platform::FaultKind::kRename, platform::FaultKind::kClose}) {
      // Fails the first call of this kind, then the second and so on, until the writer makes fewer
      // than n such calls and succeeds. With three writes, n = 1 to 3 fail and n = 4 ends the
      // loop.
      for (int n = 1;; ++n) {
        platform::FailNthCall(kind, n);
        const int result = write(target.c_str(), dib);
        // Cleared before the checks, so that their own file calls cannot meet the fault.
        platform::ClearInjectedFaults();
        if (result == 0) break;
        ++failed;
        ASSERT_EQ(result, kWriterFileFailed);
        ASSERT_EQ(ReadWholeFile(target), "what was there") << "fault " << n;
        ASSERT_EQ(Names(dir_).size(), 1u) << "a temporary was left";
      }
      // The run that ended the loop replaced the target, so the old text is put back for the next
      // kind of fault.
      WriteScratchFile(fs::path(target).lexically_relative(ScratchDir()).string(), "what was there");
    }
    // Without this the test would also pass if no injected fault ever reached the writer.
    EXPECT_GT(failed, 0);
    ASSERT_EQ(write(target.c_str(), dib), 0);
    EXPECT_NE(ReadWholeFile(target), "what was there");
    std::error_code ec;
    // The next writer counts the names in the same directory, so this target has to go first; Path
    // then creates the directory again.
    fs::remove_all(dir_, ec);
  }
}

}  // namespace
}  // namespace krt::test
