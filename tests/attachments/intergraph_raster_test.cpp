// The Intergraph raster reader: real files against GDAL's published checksums, headers, chains
// and colour tables built in code, the run-length load and what corrupt copies do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>

#include "engine/attachments/raster_image.h"
#include "engine/core/file_kind.h"
#include "engine/core/directories.h"
#include "platform/system/files.h"
#include "platform/system/temp_files.h"
#include "tests/attachments/intergraph_fixtures.h"
#include "tests/attachments/raster_fixtures.h"
#include "tests/support/test_files.h"

namespace krt::test {
namespace {

// Opens images over bytes or real files with one shared attachment record. The constructor also
// writes to that record (image count, current image), so a test that opens several images sees the
// values of the latest one.
class IntergraphRaster : public RasterTest {
 protected:
  std::vector<uint8_t> Bytes(const std::string& path) {
    std::string s = ReadWholeFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  // The image reads the bytes in place: the fixture keeps them for the test's length.
  std::unique_ptr<RasterImage> Open(std::vector<uint8_t> bytes, int kind, int image = 0) {
    // Kind and image number are set before the constructor runs, because the image is given only
    // the attachment and the bytes.
    attachment_.Kind = kind;
    attachment_.ImageNumber = image;
    const std::vector<uint8_t>& kept = kept_.emplace_back(std::move(bytes));
    return std::make_unique<RasterImage>(0, &attachment_, kInvalidHandle, kept.data(),
                                         static_cast<int32_t>(kept.size()));
  }
  RasterAttachment attachment_;
  // Growing a deque at its end leaves references to earlier elements valid, so several images can
  // be open over their bytes at once.
  std::deque<std::vector<uint8_t>> kept_;
};

// GDAL's checksum over bytes, rows then columns.
int ByteChecksum(const RasterImage& image) {
  // The primes are used in turn and the turn carries on from row to row. A first row of 10, 20
  // adds 10 % 7 = 3 and 20 % 11 = 9.
  static const int kPrimes[11] = {7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43};
  int sum = 0, prime = 0;
  for (int32_t y = 0; y < image.Lines(); ++y) {
    const uint8_t* row = image.ByteRow(y);
    // A missing row gives -1, which no real sum can equal because sums are masked to 0..65535.
    if (!row) return -1;
    for (int32_t x = 0; x < image.PixelsPerLine(); ++x) {
      sum += row[x] % kPrimes[prime++];
      if (prime > 10) prime = 0;
    }
    sum &= 0xFFFF;
  }
  return sum;
}

// Turns each line's run positions into packed pixels held in a string, the form GdalChecksum
// takes. Strings are built from iterator ranges, so zero bytes inside a row are kept.
std::vector<std::string> RunRows(const RasterImage& image) {
  std::vector<std::string> rows;
  const RunPositionView runs = image.RunPositions();
  for (int32_t y = 0; y < runs.Lines(); ++y) {
    std::vector<uint8_t> row = RowOfPositions(runs.Line(y), runs.PixelsPerLine());
    rows.emplace_back(row.begin(), row.end());
  }
  return rows;
}

// Runs the load in its required order: begin, decode, finish, and only then read the positions.
// The decode result is not checked here; a line that came out wrong shows up when the caller
// compares rows.
std::vector<std::string> LoadGroup4Rows(RasterImage& image) {
  EXPECT_EQ(image.BeginGroup4Load(), kRasterLoadDone);
  image.DecodeGroup4Image();
  EXPECT_EQ(image.FinishGroup4Load(), kRasterLoadDone);
  return RunRows(image);
}

// Both files hold the same 189 by 135 picture in two codings, so one checksum fits both. Comparing
// the decoders row by row then names the first line where they part, which a checksum alone cannot
// do.
TEST_F(IntergraphRaster, RunLengthAndGroup4FilesGiveGdalsChecksumRowByRow) {
  KRT_REQUIRE_TESTDATA(rle_path, "intergraph/frmt09.cot");
  KRT_REQUIRE_TESTDATA(g4_path, "intergraph/frmt24.cit");
  const std::vector<uint8_t> rle_bytes = Bytes(rle_path), g4_bytes = Bytes(g4_path);
  auto rle = Open(rle_bytes, kKindIngrType9);
  ASSERT_EQ(rle->LoadRunLengthImage(), kRasterLoadDone);
  const std::vector<std::string> rle_rows = RunRows(*rle);
  ASSERT_EQ(rle_rows.size(), 135u);
  EXPECT_EQ(GdalChecksum(rle_rows, 189), 23035);

  auto g4 = Open(g4_bytes, kKindIngrType24);
  // Taken before the load: the run-length test below shows that a load makes this offset point
  // into the run-position file instead of the source.
  const int32_t pixel_start = g4->PixelDataOffset();
  const std::vector<std::string> g4_rows = LoadGroup4Rows(*g4);
  ASSERT_EQ(g4_rows.size(), 135u);
  EXPECT_EQ(GdalChecksum(g4_rows, 189), 23035);
  for (size_t y = 0; y < g4_rows.size(); ++y) EXPECT_EQ(g4_rows[y], rle_rows[y]) << "line " << y;

  // libtiff decodes the same data wrapped as a TIFF strip to the same rows.
  const std::vector<uint8_t> strip(g4_bytes.begin() + pixel_start, g4_bytes.end());
  const BitRows reference = LibtiffDecodeGroup4(strip, 189, 135);
  // The reference is shortened when libtiff fails on a line, so this check reports that failure
  // and keeps the loop below from passing with too few rows.
  ASSERT_EQ(reference.size(), 135u);
  for (size_t y = 0; y < reference.size(); ++y)
    EXPECT_EQ(g4_rows[y], std::string(reference[y].begin(), reference[y].end())) << "line " << y;
}

TEST_F(IntergraphRaster, ByteImagesAreReadInPlaceWithTheirPalette) {
  KRT_REQUIRE_TESTDATA(frmt02, "intergraph/frmt02.cot");
  KRT_REQUIRE_TESTDATA(pal, "intergraph/8bit_pal.cot");
  const std::vector<uint8_t> a = Bytes(frmt02), b = Bytes(pal);
  auto image = Open(a, kKindIngrType2);
  EXPECT_EQ(image->PixelsPerLine(), 200);
  EXPECT_EQ(image->Lines(), 150);
  EXPECT_EQ(image->GetScanLineOrientation(), 4);
  EXPECT_EQ(ByteChecksum(*image), 26968);
  // The checksum covers the stored pixel bytes only; the colours they select are checked through
  // the palette.
  auto palette = Open(b, kKindIngrType2);
  EXPECT_EQ(ByteChecksum(*palette), 4855);
  const uint8_t* p = palette->Palette();
  // The palette holds three bytes a slot, so slot 8 starts at byte 24.
  EXPECT_EQ((std::vector<int>{p[24], p[25], p[26]}), (std::vector<int>{8, 8, 8}));
}

TEST_F(IntergraphRaster, FileHandleIsMappedWhole) {
  KRT_REQUIRE_TESTDATA(frmt02, "intergraph/frmt02.cot");
  FileHandle f = OpenFileForRead(frmt02.c_str());
  ASSERT_NE(f, kInvalidHandle);
  attachment_.Kind = kKindIngrType2;
  {
    // With no bytes given, data and size come from the handle: the size is the file's 38704, not
    // the 0 passed in. The inner block destroys the image before the handle is closed.
    RasterImage image(0, &attachment_, f, nullptr, 0);
    EXPECT_EQ(image.DataSize(), 38704);
    EXPECT_EQ(ByteChecksum(image), 26968);
  }
  CloseFileHandle(f);
}

TEST_F(IntergraphRaster, PixelDataStartFollowsTheWordsToFollow) {
  // The last two cases sit on either side of a step: (254 + 2) / 256 is 1, giving 512, but (253 +
  // 2) / 256 is 0, giving a start of 0 that lies inside the header itself.
  const struct {
    int wtf;
    int32_t start;
  } cases[] = {{510, 1024}, {254, 512}, {253, 0}};
  for (const auto& c : cases) {
    IngrHeader h;
    h.wtf = c.wtf;
    h.data_type = kDataTypeBytes;
    auto image = Open(IngrImage(h, std::vector<uint8_t>(8, 7)), kKindIngrType2);
    EXPECT_EQ(image->PixelDataOffset(), c.start) << "WTF " << c.wtf;
  }
}

// Images one after another, each header's block two pointing at the next.
std::vector<uint8_t> Chain(int count, bool distinct) {
  std::vector<uint8_t> file;
  for (int i = 0; i < count; ++i) {
    IngrHeader h;
    h.width = distinct ? 10u + static_cast<uint32_t>(i) : 8u;
    // In a distinct chain the second image has a longer header, 1536 bytes instead of 1024, so a
    // reader that assumes one header length for the whole chain gives wrong offsets.
    h.wtf = distinct && i == 1 ? 766 : 510;
    std::vector<uint8_t> image = IngrImage(h, {});
    if (distinct) {
      PutU16(image, 532, 1);  // IGDS table
      // Red of slot 5 in the colour table at byte 768; its value 40 + i tells which image a
      // palette was read from.
      image[768 + 3 * 5] = static_cast<uint8_t>(40 + i);
    }
    const size_t at = file.size();
    file.insert(file.end(), image.begin(), image.end());
    // The link is the next image's offset from the start of the file, known once this image is
    // appended. The last image keeps 0 there, which ends the chain.
    if (i + 1 < count) PutU32(file, at + 528, static_cast<uint32_t>(file.size()));
  }
  return file;
}

TEST_F(IntergraphRaster, ChainedImagesAreCountedAndSelected) {
  // Counting stops at 256 although the chain has 300 images, and the attachment receives the same
  // count.
  auto many = Open(Chain(300, false), kKindIngrType24);
  EXPECT_EQ(many->ImageCount(), 256);
  EXPECT_EQ(attachment_.ImageCount, 256);

  const std::vector<uint8_t> three = Chain(3, true);
  auto second = Open(three, kKindIngrType24, 1);
  EXPECT_EQ(second->ImageCount(), 3);
  EXPECT_EQ(second->PixelsPerLine(), 11);
  // The offset counts from the selected image, not from the file: 1536 here, though that image
  // itself begins at byte 1024.
  EXPECT_EQ(second->PixelDataOffset(), (766 + 2) / 256 * 512);
  EXPECT_EQ(second->Palette()[15], 41);
  EXPECT_EQ(attachment_.CurrentImage, 1);
  // The tile header lies at the first image's header length from the selected image.
  EXPECT_EQ(std::memcmp(second->TileHeader(), &three[1024 + 1024], kTileHeaderBytes), 0);
}

TEST_F(IntergraphRaster, EnvironVTableNeverSetsSlot255) {
  IngrHeader h;
  h.data_type = kDataTypeBytes;
  std::vector<uint8_t> file = IngrImage(h, std::vector<uint8_t>(8, 0));
  PutU16(file, 532, 2);
  PutU32(file, 536, 2);
  // Slot 3 = (0x1234, 0x5678, 0x9ABC); slot 255 = black.
  PutU16(file, 1024, 3), PutU16(file, 1026, 0x1234), PutU16(file, 1028, 0x5678), PutU16(file, 1030, 0x9ABC);
  PutU16(file, 1032, 255);
  auto image = Open(file, kKindIngrType2);
  const uint8_t* p = image->Palette();
  // Slot 3 starts at palette byte 9, and each 16-bit colour word is reduced to its high byte:
  // 0x5678 becomes 0x56.
  EXPECT_EQ((std::vector<int>{p[9], p[10], p[11]}), (std::vector<int>{0x12, 0x56, 0x9A}));
  EXPECT_EQ((std::vector<int>{p[765], p[766], p[767]}), (std::vector<int>{255, 255, 255}));
  // Slot 0 is not listed in the file's table and stays black.
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{0, 0, 0}));
}

// One run-length line record: words to follow, line number, then the runs.
void PutRunLine(std::vector<uint8_t>& data, int line, const std::vector<int>& runs) {
  const size_t at = data.size();
  // Four head words and then the runs; the zero fill also supplies the fourth head word, which is
  // not set below.
  data.resize(at + 8 + 2 * runs.size(), 0);
  PutU16(data, at, 0x5900);
  // Counts the words after itself: the line number, the zero word and the runs. Runs {2, 3, 5}
  // give 5, and an empty line gives 2.
  PutU16(data, at + 2, static_cast<uint16_t>(runs.size() + 2));
  PutU16(data, at + 4, static_cast<uint16_t>(line));
  // Runs are cut to 16 bits, so 40000 is stored as 0x9C40, which reads as -25536 when taken as
  // signed.
  for (size_t i = 0; i < runs.size(); ++i) PutU16(data, at + 8 + 2 * i, static_cast<uint16_t>(runs[i]));
}

TEST_F(IntergraphRaster, RunLengthLoadWritesHeadIndexAndPositions) {
  std::vector<uint8_t> data;
  PutRunLine(data, 0, {2, 3, 5});
  PutRunLine(data, 1, {});          // W = 2: no positions
  PutRunLine(data, 2, {1, 40000});  // above 32,767: negative, ends the line
  PutRunLine(data, 3, {4, 30});     // past the width: ends the line
  PutRunLine(data, 4, {0, 10});
  IngrHeader h;
  h.data_type = kDataTypeRunLength;
  h.width = 10;
  h.lines = 5;
  auto image = Open(IngrImage(h, data), kKindIngrType9);
  ASSERT_EQ(image->LoadRunLengthImage(), kRasterLoadDone);
  const std::string file = ReadWholeFile(image->TemporaryFileName());
  std::vector<int32_t> words(file.size() / 4);
  std::memcpy(words.data(), file.data(), words.size() * 4);
  const std::vector<int32_t> expected = {0, 5, 10, 4,       // head
                                         0, 3, 3, 4, 5, 7,  // index: lines + 1
                                         2, 5, 10, 1, 4, 0, 10};
  // The first head word is left out of the comparison; every other word in the file must match.
  EXPECT_EQ(std::vector<int32_t>(words.begin() + 1, words.end()),
            std::vector<int32_t>(expected.begin() + 1, expected.end()));
  // The positions follow 4 head words and 6 index words: 16 + 24 = 40 bytes.
  EXPECT_EQ(image->PixelDataOffset(), 4 * 5 + 20);
  EXPECT_EQ(image->MostChanges(), 3);
  EXPECT_EQ(image->RunPositions().Line(1), std::vector<int32_t>{});
  EXPECT_EQ(image->RunPositions().Line(4), (std::vector<int32_t>{0, 10}));
  // Copied before Close so that the name can still be looked up on disk afterwards.
  const std::string name = image->TemporaryFileName();
  EXPECT_NE(name.find("/krt"), std::string::npos);
  image->Close();
  EXPECT_FALSE(platform::FileExists(name)) << "Close deletes the run-position file";
}

TEST_F(IntergraphRaster, UnreadDataTypesGiveNoImage) {
  for (const char* name : {"frmt10.cot", "frmt27.cot", "frmt28.cot", "frmt29.cot",
                           "8bit_rgb.cot", "uint32.cot"}) {
    KRT_REQUIRE_TESTDATA(path, std::string("intergraph/") + name);
    const std::vector<uint8_t> bytes = Bytes(path);
    // The refusal must not depend on the kind the caller sets, so each file is opened under
    // several kinds. The loaders are called even though there is no image, since they must answer
    // with a result code.
    for (int kind : {kKindIngrType24, kKindIngrType9, kKindIngrTiled, kKindIngrType2}) {
      auto image = Open(bytes, kind);
      EXPECT_FALSE(image->HasImage()) << name;
      EXPECT_EQ(image->LoadRunLengthImage(), kRasterNoImage) << name;
      EXPECT_EQ(image->BeginGroup4Load(), kRasterNoImage) << name;
      EXPECT_EQ(image->ByteRow(0), nullptr) << name;
    }
  }
}

// JPEG tiles decode to their pixels, one byte a pixel grey and three in colour; a tile whose
// scan ends early stays background and says why once.
TEST_F(IntergraphRaster, RealJpegTilesDecodeAndACutScanIsBackground) {
  const struct {
    const char* name;
    int components;
  } cases[] = {{"frmt30.cot", 1}, {"frmt31.cot", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KRT_REQUIRE_TESTDATA(path, std::string("intergraph/") + c.name);
    std::vector<uint8_t> bytes = Bytes(path);
    const size_t size = size_t{128} * 128 * static_cast<size_t>(c.components);
    // The uncut pass has to come first, because the cut pass changes the bytes in place. Open
    // takes its own copy, so the first image is not affected.
    for (bool cut : {false, true}) {
      if (cut) {
        // An end-of-image marker 50 bytes into tile 0's scan.
        const size_t header = 2 * size_t{static_cast<uint16_t>(bytes[2] | bytes[3] << 8)} + 4;
        // Tile 0's start comes from the low two bytes of its directory entry and counts from the
        // end of the header, hence the added header length.
        const size_t start = header + (bytes[header + 128] | bytes[header + 129] << 8);
        bytes[start + 50] = 0xFF, bytes[start + 51] = 0xD9;
      }
      // Messages are counted for each pass, so those of the pass before must go.
      host_.Clear();
      auto image = Open(bytes, kKindIngrTiled);
      ASSERT_EQ(image->TileSize(), 128);
      ASSERT_EQ(image->JpegTileComponents(), c.components);
      ASSERT_EQ(image->SetUpTiles(1.0), kRasterLoadDone);
      // Call order for tiles: set up the level, refresh the cache limit, then ask for rows.
      image->RefreshTileLimit();
      for (int32_t t = 0; t < static_cast<int32_t>(image->Tiles().size()); ++t) {
        const uint8_t* rows = image->TileRows(t);
        ASSERT_NE(rows, nullptr);
        const bool blank = std::all_of(rows, rows + size, [](uint8_t b) { return b == 0; });
        // Only the cut tile may be all zero. The other tiles must still decode after it fails, and
        // each must hold at least one byte that is not zero.
        EXPECT_EQ(blank, cut && t == 0) << "tile " << t;
      }
      const std::vector<std::string> said = host_.Texts("message");
      if (!cut) {
        EXPECT_TRUE(said.empty());
      } else {
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("libjpeg cannot decode a tile"), std::string::npos) << said[0];
      }
    }
  }
}

TEST_F(IntergraphRaster, HeaderOnlyAndPixelBufferForms) {
  IngrHeader h;
  h.width = 20;
  h.lines = 10;
  h.orientation = 0;
  RasterHeader header;
  // The temporary file image lives until the end of this statement, long enough for the copy.
  std::memcpy(header.Bytes, IngrImage(h, {}).data(), kRasterHeaderBytes);
  RasterImage alone(0, header);
  EXPECT_FALSE(alone.HasImage());
  EXPECT_EQ(alone.ImageCount(), 1);
  EXPECT_EQ(alone.PixelsPerLine(), 20);
  EXPECT_TRUE(alone.IsVertical());
  int32_t w = 0, l = 0;
  alone.GetRotatedSize(&w, &l);
  // Orientation 0 has vertical scan lines, so the 20 by 10 image is reported as 10 by 20.
  EXPECT_EQ((std::vector<int32_t>{w, l}), (std::vector<int32_t>{10, 20})) << "vertical lines swap";

  attachment_.Palette[3] = 77;
  const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};
  // A buffer of already decoded pixels, 3 wide and 2 high, takes its palette from the attachment.
  // Row 1 therefore starts at the fourth byte, and row 2 is past the end and gives null.
  RasterImage decoded(0, &attachment_, 3, 2, pixels.data());
  EXPECT_EQ(decoded.GetScanLineOrientation(), 4);
  EXPECT_EQ(decoded.Palette()[3], 77);
  EXPECT_EQ(decoded.ByteRow(1)[0], 4);
  EXPECT_EQ(decoded.ByteRow(2), nullptr);
  decoded.GetRotatedSize(&w, &l);
  EXPECT_EQ((std::vector<int32_t>{w, l}), (std::vector<int32_t>{3, 2}));

  // A placed attachment brings its own colours.
  attachment_.Attached = 1;
  attachment_.ForegroundColor = 9;
  attachment_.BackgroundColor = 3;
  h.data_type = kDataTypeBytes;
  auto placed = Open(IngrImage(h, std::vector<uint8_t>(200, 0)), kKindIngrType2);
  EXPECT_EQ(placed->ForegroundSource(), 9);
  EXPECT_EQ(placed->BackgroundSource(), 3);
  attachment_.Attached = 0;
  auto unplaced = Open(IngrImage(h, std::vector<uint8_t>(200, 0)), kKindIngrType2);
  // The attachment still holds 9 and 3, but with Attached at 0 they are ignored in favour of 255
  // and 0.
  EXPECT_EQ(unplaced->ForegroundSource(), 255);
  EXPECT_EQ(unplaced->BackgroundSource(), 0);
}

TEST_F(IntergraphRaster, SourceThatCannotBeReadShowsTheMapBox) {
  KRT_REQUIRE_TESTDATA(frmt02, "intergraph/frmt02.cot");
  FileHandle f = OpenFileForRead(frmt02.c_str());
  ASSERT_NE(f, kInvalidHandle);
  attachment_.Kind = kKindIngrType2;
  // The hook goes in after the file is open, so the open succeeds and only reads fail. A return of
  // 0 lets a call through; any other value is the error it fails with.
  platform::InstallFaultHook([](platform::FaultKind k) { return k == platform::FaultKind::kRead ? EIO : 0; });
  RasterImage image(0, &attachment_, f, nullptr, 0);
  platform::ClearInjectedFaults();
  CloseFileHandle(f);
  EXPECT_FALSE(image.HasImage());
  ASSERT_EQ(host_.Texts("box"), std::vector<std::string>{kFileMapFailed});
  EXPECT_EQ(host_.calls().back().caption, kRasterMapCaption);
}

// A write or open failing at each point of the run-position file: the load gives "no image"
// and leaves no file behind.
TEST_F(IntergraphRaster, RunPositionFileFaultsLeaveNoFile) {
  KRT_REQUIRE_TESTDATA(rle_path, "intergraph/frmt09.cot");
  KRT_REQUIRE_TESTDATA(g4_path, "intergraph/frmt24.cit");
  for (const auto& [path, stored_kind] : {std::pair{rle_path, int{kKindIngrType9}},
                                          std::pair{g4_path, int{kKindIngrType24}}}) {
    const std::vector<uint8_t> bytes = Bytes(path);
    const int kind = stored_kind;  // a lambda may not capture a structured binding in every compiler
    // One full load through either path, giving its result and the temporary file's name. For
    // group 4 the decode and finish steps run even when the start failed, as they must cope with
    // that, and a failure in either the start or the finish counts as no image.
    const auto load = [&] {
      auto image = Open(bytes, kind);
      if (kind == kKindIngrType9) return std::pair{image->LoadRunLengthImage(), image->TemporaryFileName()};
      int result = image->BeginGroup4Load();
      image->DecodeGroup4Image();
      if (image->FinishGroup4Load() != kRasterLoadDone) result = kRasterNoImage;
      return std::pair{result, image->TemporaryFileName()};
    };
    for (platform::FaultKind fault : {platform::FaultKind::kOpen, platform::FaultKind::kWrite}) {
      int calls = 0;
      // A counting pass: the hook returns 0 for every call, so nothing fails, and it tallies how
      // often this kind of call occurs. The loop below then repeats the load once per call,
      // failing the first, the second and so on.
      platform::InstallFaultHook([&](platform::FaultKind k) { return k == fault ? (++calls, 0) : 0; });
      ASSERT_EQ(load().first, kRasterLoadDone);
      platform::ClearInjectedFaults();
      // Without at least one counted call the loop below would not run and the test would pass
      // without checking anything.
      ASSERT_GT(calls, 0);
      for (int n = 1; n <= calls; ++n) {
        platform::FailNthCall(fault, n);
        const auto [result, name] = load();
        // Faults are cleared before the checks, so that listing the directory cannot be hit by
        // them.
        platform::ClearInjectedFaults();
        EXPECT_EQ(result, kRasterNoImage) << path << " call " << n;
        EXPECT_TRUE(name.empty()) << path << " call " << n;
        // The pattern matches any run-position file in the work directory, so one left behind by
        // the successful counting load would be caught here too.
        EXPECT_TRUE(platform::ListMatchingFiles(GetWorkDirectory(), "krt*").empty()) << path << " call " << n;
      }
    }
  }
}

// Every reader path over truncated and bit-flipped copies of the real files: the sanitizers
// catch any read past the bytes given.
TEST_F(IntergraphRaster, TruncatedAndFlippedFilesStayInBounds) {
  if (TestDataDir().empty()) GTEST_SKIP() << "shared test data absent";
  const char* names[] = {"frmt02.cot", "frmt09.cot", "frmt09t.cot", "frmt24.cit",
                         "frmt30.cot", "8bit_pal.cot", "frmt10.cot"};
  for (const char* name : names) {
    const std::string path = TestDataFile(std::string("intergraph/") + name);
    if (path.empty()) continue;
    const std::vector<uint8_t> whole = Bytes(path);
    std::vector<std::vector<uint8_t>> copies;
    // The cuts fall in the first header block, in the second, just past the 1024-byte header,
    // halfway and 3 bytes short of the end.
    for (size_t cut : {size_t{100}, size_t{530}, size_t{1030}, whole.size() / 2, whole.size() - 3})
      copies.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(std::min(cut, whole.size())));
    // The offsets include the words to follow (2), the data type (4), bytes of the width (185) and
    // line count (190), and the link to the next image (530).
    for (size_t at : {size_t{2}, size_t{4}, size_t{120}, size_t{185}, size_t{190}, size_t{530},
                      size_t{540}, whole.size() / 2}) {
      std::vector<uint8_t> flipped = whole;
      // Flips four bits. At byte 190 this turns 135 lines into 0xA50087, about 10.8 million, far
      // more than the data can hold.
      flipped[at] ^= 0xA5;
      copies.push_back(flipped);
    }
    for (const std::vector<uint8_t>& copy : copies)
      for (int kind : {kKindIngrType24, kKindIngrType9, kKindIngrTiled, kKindIngrTiledSub2,
                       kKindIngrType2}) {
        // Each load path gets an image of its own, because a load changes what the image points
        // at. Failing is a valid outcome here; when a load succeeds, its positions are read back
        // in full so that bad ones are followed too.
        auto image = Open(copy, kind);
        if (image->LoadRunLengthImage() == kRasterLoadDone) RunRows(*image);
        auto g4 = Open(copy, kind);
        if (g4->BeginGroup4Load() == kRasterLoadDone) {
          g4->DecodeGroup4Image();
          if (g4->FinishGroup4Load() == kRasterLoadDone) RunRows(*g4);
        }
        auto tiled = Open(copy, kind);
        if (tiled->SetUpTiles(1.0) == kRasterLoadDone) {
          tiled->RefreshTileLimit();
          for (int32_t t = 0; t < static_cast<int32_t>(tiled->Tiles().size()); ++t) tiled->TileRows(t);
        }
        // A flipped size can announce millions of lines; the first and last ones are enough.
        for (int32_t y : {0, 1, tiled->Lines() / 2, tiled->Lines() - 1, tiled->Lines()}) tiled->ByteRow(y);
      }
  }
}

}  // namespace
}  // namespace krt::test
