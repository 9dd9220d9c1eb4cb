// The group 4 decoder: hand-written codes for the modes' edge cases, the change arrays'
// growth, progress and abort, and tiles that libtiff coded, decoded through the tile cache.
#include <gtest/gtest.h>

#include <memory>

#include "engine/attachments/raster_image.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "platform/system/files.h"
#include "platform/system/memory.h"
#include "platform/window/window.h"
#include "tests/attachments/intergraph_fixtures.h"
#include "tests/attachments/raster_fixtures.h"

namespace krt::test {
namespace {

// Mode codes and the run codes the cases need.
const std::string kV0 = "1", kH = "001", kPass = "0001";
const std::string kWhite0 = "00110101", kWhite1 = "000111", kWhite2 = "0111", kWhite4 = "1011";
const std::string kWhite5 = "1100";
const std::string kBlack0 = "0000110111", kBlack1 = "010", kBlack2 = "11", kBlack3 = "10";

class Group4Decode : public RasterTest {
 protected:
  void TearDown() override {
    platform::SetAvailablePhysicalMemory(0);
    RasterTest::TearDown();
  }
  // A type-24 file of the coded lines, loaded whole.
  std::unique_ptr<RasterImage> Load(const Group4Writer& codes, uint32_t width, uint32_t lines,
                                    int* decode_result = nullptr) {
    IngrHeader h;
    h.width = width;
    h.lines = lines;
    bytes_ = IngrImage(h, codes.Bytes());
    attachment_.Kind = kKindIngrType24;
    auto image = std::make_unique<RasterImage>(0, &attachment_, kInvalidHandle, bytes_.data(),
                                               static_cast<int32_t>(bytes_.size()));
    EXPECT_EQ(image->BeginGroup4Load(), kRasterLoadDone);
    const int r = image->DecodeGroup4Image();
    if (decode_result) *decode_result = r;
    EXPECT_EQ(image->FinishGroup4Load(), kRasterLoadDone);
    return image;
  }
  std::vector<uint8_t> bytes_;
  RasterAttachment attachment_;
};

TEST_F(Group4Decode, ModeCasesStoreTheirRuns) {
  Group4Writer codes;
  codes.Put(kV0);                                 // line 0: all white
  codes.Put(kH + kWhite0 + kBlack3).Put(kV0);     // line 1: black from the first pixel
  codes.Put(kV0);                                 // line 2: V0 under (1, 4) -> black from 1 ...
  codes.Put(kV0);                                 // ... to 4 -> the same run
  codes.Put(kV0);                                 // ... then white to the end
  codes.EndOfBlock();
  int result = -1;
  auto image = Load(codes, 8, 3, &result);
  EXPECT_EQ(result, kGroup4EndOfBlock);
  const RunPositionView runs = image->RunPositions();
  EXPECT_EQ(runs.Line(0), std::vector<int32_t>{});
  EXPECT_EQ(runs.Line(1), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(runs.Line(2), (std::vector<int32_t>{0, 3}));
}

TEST_F(Group4Decode, PassRunContinuedByHorizontalRunIsOnePair) {
  Group4Writer codes;
  // Line 0: runs 3-4 and 9-10 (from 1); line 1: V0 to 3, pass to 9, then black 1 and white 2;
  // a0 stays black after a horizontal mode, so black 0 and white 5 end the line.
  codes.Put(kH + kWhite2 + kBlack2).Put(kH + kWhite4 + kBlack2).Put(kV0);
  codes.Put(kV0).Put(kPass).Put(kH + kBlack1 + kWhite2).Put(kH + kBlack0 + kWhite5);
  auto image = Load(codes, 16, 2);
  EXPECT_EQ(image->RunPositions().Line(0), (std::vector<int32_t>{2, 4, 8, 10}));
  EXPECT_EQ(image->RunPositions().Line(1), (std::vector<int32_t>{2, 9}));
}

TEST_F(Group4Decode, ManyPositionsDoubleTheChangeArraysForLaterImages) {
  EXPECT_EQ(Engine().attachments.group4.Capacity, kChangeArrayStart);
  Group4Writer codes;
  for (int i = 0; i < 150; ++i) codes.Put(kH + kWhite1 + kBlack1);
  codes.Put(kV0);
  auto image = Load(codes, 400, 1);
  const std::vector<int32_t> line = image->RunPositions().Line(0);
  ASSERT_EQ(line.size(), 300u);
  EXPECT_EQ(line[0], 1);
  EXPECT_EQ(line[299], 300);
  EXPECT_EQ(Engine().attachments.group4.Capacity, 512);
  Group4Writer small;
  small.Put(kV0);
  Load(small, 8, 1);
  EXPECT_EQ(Engine().attachments.group4.Capacity, 512);
}

TEST_F(Group4Decode, CorruptCodesEndTheImageWithTheLinesSoFar) {
  const struct {
    const char* what;
    std::string bits;
  } cases[] = {
      {"extension mode code", "0000001111"},
      {"no white code in 12 bits", kH + "000000000000"},
      {"no black code in 13 bits", kH + kWhite2 + "0000000000000"},
      {"data ends inside a code", kH + "00"},
  };
  for (const auto& c : cases) {
    Group4Writer codes;
    codes.Put(kH + kWhite2 + kBlack2).Put(kV0).Put(c.bits);  // line 1 is corrupt
    int result = -1;
    auto image = Load(codes, 8, 3, &result);
    EXPECT_EQ(result, kGroup4DataEnded) << c.what;
    const RunPositionView runs = image->RunPositions();
    EXPECT_EQ(runs.Line(0), (std::vector<int32_t>{2, 4})) << c.what;
    EXPECT_EQ(runs.Line(1), std::vector<int32_t>{}) << c.what;
    EXPECT_EQ(runs.Line(2), std::vector<int32_t>{}) << c.what;
  }
}

TEST_F(Group4Decode, RunsAreClampedToTheLine) {
  // A white run of 64 + 4 on an 8-pixel line ends the line; a vertical code past the end too.
  Group4Writer codes;
  codes.Put(kH + "11011" + kWhite4 + kBlack2);
  codes.Put(kH + kWhite4 + "0000001111" + "10");  // black 64 + 3 from pixel 5
  auto image = Load(codes, 8, 2);
  EXPECT_EQ(image->RunPositions().Line(0), std::vector<int32_t>{});
  EXPECT_EQ(image->RunPositions().Line(1), (std::vector<int32_t>{4, 8}));
}

TEST_F(Group4Decode, ProgressEveryTwoThousandFiveHundredLinesAndAbort) {
  // Every line holds the run 3-4 (from 1): the first codes it, the others copy it.
  Group4Writer codes;
  codes.Put(kH + kWhite2 + kBlack2).Put(kV0);
  for (int i = 1; i < 10000; ++i) codes.Put(kV0 + kV0 + kV0);
  Load(codes, 8, 10000);
  EXPECT_EQ(host_.Texts("prompt"),
            (std::vector<std::string>{"Loading 25 %", "Loading 50 %", "Loading 75 %",
                                      "Loading 100 %", "Loaded 100 %"}));
  host_.Clear();
  platform::PostMessage({}, platform::WM_RBUTTONDOWN, 0, 0);
  int result = -1;
  auto image = Load(codes, 8, 10000, &result);
  EXPECT_EQ(result, kGroup4Aborted);
  EXPECT_EQ(host_.Texts("prompt"),
            (std::vector<std::string>{"Loading 25 %", "Raster Load Aborted", "Loaded 100 %"}));
  // The lines so far are kept; the first line not decoded has the total count.
  const RunPositionView runs = image->RunPositions();
  EXPECT_EQ(runs.Lines(), 10000);
  EXPECT_EQ(runs.Line(2499), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(runs.bytes.I32(kRunPositionHeadBytes + 4 * 2500), 5000);
  EXPECT_EQ(runs.Line(2500), std::vector<int32_t>{});
}

TEST_F(Group4Decode, NoChangeArraysIsOutOfMemory) {
  IngrHeader h;
  Group4Writer codes;
  codes.Put(kV0);
  bytes_ = IngrImage(h, codes.Bytes());
  attachment_.Kind = kKindIngrType24;
  RasterImage image(0, &attachment_, kInvalidHandle, bytes_.data(), static_cast<int32_t>(bytes_.size()));
  platform::FailNthCall(platform::FaultKind::kAllocate, 1);
  EXPECT_EQ(image.BeginGroup4Load(), kRasterNoImage);
  EXPECT_EQ(host_.Texts("prompt"), std::vector<std::string>{"Out of Memory"});
  platform::ClearInjectedFaults();
  EXPECT_EQ(image.DecodeGroup4Image(), kGroup4DataEnded);
  EXPECT_EQ(image.FinishGroup4Load(), kRasterNoImage);
  EXPECT_FALSE(image.HasImage());
}

// Ink of the tiled test page: diagonal strokes, boxes and a solid band.
bool Ink(int x, int y) {
  return (x + 2 * y) % 37 < 3 || (x / 10 % 7 == 0 && y % 23 < 15) || (y >= 60 && y < 64) ||
         (x > 250 && y > 150 && (x ^ y) % 5 == 0);
}

BitRows TileSource(int x0, int y0, int width, int lines) {
  BitRows rows(static_cast<size_t>(lines), std::vector<uint8_t>(static_cast<size_t>((width + 7) / 8)));
  for (int y = 0; y < lines; ++y)
    for (int x = 0; x < width; ++x)
      if (Ink(x0 + x, y0 + y)) rows[static_cast<size_t>(y)][static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return rows;
}

constexpr int kTile = 128;
constexpr int kPageWidth = 300, kPageLines = 200;  // 3 x 2 tiles, the last ones partial

// A kind-65 file: header, tile header (group 4, 128), the directory, then each tile's strip.
// Tile 4 has no data (start 0) and tile 5 starts with a zero word.
std::vector<uint8_t> TiledFile() {
  IngrHeader h;
  h.data_type = kDataTypeTiled;
  h.width = kPageWidth;
  h.lines = kPageLines;
  const int across = 3, down = 2;
  std::vector<uint8_t> head(kTileHeaderBytes + kTileEntryBytes * across * down, 0);
  PutU16(head, 18, kDataTypeGroup4);
  PutU32(head, 120, kTile);
  std::vector<uint8_t> file = IngrImage(h, head);
  for (int t = 0; t < across * down; ++t) {
    const int tx = t % across, ty = t / across;
    const int w = tx == across - 1 ? kPageWidth - 2 * kTile : kTile;
    const int l = ty == down - 1 ? kPageLines - kTile : kTile;
    std::vector<uint8_t> strip = LibtiffGroup4(TileSource(tx * kTile, ty * kTile, w, l), w);
    if (t == 4) continue;
    if (t == 5) strip.insert(strip.begin(), {0, 0});
    if (strip.size() % 2) strip.push_back(0);  // tile data is read in 16-bit words
    PutU32(file, 1024 + kTileHeaderBytes + kTileEntryBytes * static_cast<size_t>(t),
           static_cast<uint32_t>(file.size() - 1024));
    file.insert(file.end(), strip.begin(), strip.end());
  }
  return file;
}

TEST_F(Group4Decode, TilesDecodeToLibtiffsPixels) {
  const std::vector<uint8_t> file = TiledFile();
  attachment_.Kind = kKindIngrTiled;
  RasterImage image(0, &attachment_, kInvalidHandle, file.data(), static_cast<int32_t>(file.size()));
  EXPECT_EQ(image.TileSize(), kTile);
  EXPECT_EQ(image.LastColumnWidth(), kPageWidth - 2 * kTile);
  EXPECT_EQ(image.LastRowHeight(), kPageLines - kTile);
  ASSERT_EQ(image.SetUpTiles(1.0), kRasterLoadDone);
  EXPECT_EQ(image.TilesAcross(), 3);
  EXPECT_EQ(image.TilesDown(), 2);
  image.RefreshTileLimit();
  for (int t = 0; t < 6; ++t) {
    const int tx = t % 3, ty = t / 3;
    const int w = tx == 2 ? image.LastColumnWidth() : kTile;
    const int l = ty == 1 ? image.LastRowHeight() : kTile;
    const uint8_t* rows = image.TileRows(t);
    ASSERT_NE(rows, nullptr) << "tile " << t;
    const BitRows blank(static_cast<size_t>(l), std::vector<uint8_t>(static_cast<size_t>((w + 7) / 8)));
    const BitRows expected = t >= 4 ? blank : TileSource(tx * kTile, ty * kTile, w, l);
    EXPECT_EQ(TileBitRows(rows, w, l), expected) << "tile " << t;
  }
  // libtiff itself reads tile 0's strip as the same pixels.
  EXPECT_EQ(LibtiffDecodeGroup4(LibtiffGroup4(TileSource(0, 0, kTile, kTile), kTile), kTile, kTile),
            TileBitRows(image.TileRows(0), kTile, kTile));
}

TEST_F(Group4Decode, OtherTileTypesStayBackgroundAndAreNamedOnce) {
  std::vector<uint8_t> file = TiledFile();
  PutU16(file, 1024 + 18, 27);  // a tile type no decoder here reads
  attachment_.Kind = kKindIngrTiled;
  RasterImage image(0, &attachment_, kInvalidHandle, file.data(), static_cast<int32_t>(file.size()));
  ASSERT_EQ(image.SetUpTiles(1.0), kRasterLoadDone);
  image.RefreshTileLimit();
  for (int t = 0; t < 6; ++t) {
    const uint8_t* rows = image.TileRows(t);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(TileBitRows(rows, 8, 1), (BitRows{{0}}));
  }
  EXPECT_EQ(host_.Texts("message"), std::vector<std::string>{"Raster tile type 27 is not supported"});
}

TEST_F(Group4Decode, FullCacheGivesTheOldestBufferToTheNewTile) {
  const std::vector<uint8_t> file = TiledFile();
  attachment_.Kind = kKindIngrTiled;
  RasterImage image(0, &attachment_, kInvalidHandle, file.data(), static_cast<int32_t>(file.size()));
  ASSERT_EQ(image.SetUpTiles(1.0), kRasterLoadDone);
  const uint64_t buffer = PackedRowBytes(kTile) * kTile;
  platform::SetAvailablePhysicalMemory(buffer * 3);  // room for two tiles
  image.RefreshTileLimit();
  EXPECT_EQ(image.HeldTileLimit(), 2);
  image.TileRows(0);
  image.TileRows(1);
  EXPECT_TRUE(image.TileHeld(0) && image.TileHeld(1));
  const uint8_t* third = image.TileRows(2);
  EXPECT_FALSE(image.TileHeld(0));
  EXPECT_TRUE(image.TileHeld(1) && image.TileHeld(2));
  EXPECT_EQ(TileBitRows(third, 44, 128), TileSource(256, 0, 44, 128));
}

TEST_F(Group4Decode, LevelOfLeastMisfitIsChosenForByteTiles) {
  // Kind 66: a 512-pixel image with levels of 256 and 128 pixels; at half scale the 256 level
  // fits a tile to a tile.
  IngrHeader h;
  h.data_type = kDataTypeTiled;
  h.width = 512;
  h.lines = 256;
  std::vector<uint8_t> body(kTileHeaderBytes + kTileEntryBytes * 8, 0);
  PutU16(body, 18, kDataTypeBytes);
  PutU32(body, 120, kTile);
  std::vector<uint8_t> file = IngrImage(h, body);
  const size_t packet = file.size();
  PutU32(file, 540, static_cast<uint32_t>(packet));
  std::vector<uint8_t> levels(20 + 2 * 16 + 2 * 12, 0);
  PutU32(levels, 16, 2);
  PutU32(levels, 20, 128), PutU32(levels, 24, 256);       // level 0: 128 lines of 256
  PutU32(levels, 36, 64), PutU32(levels, 40, 128);        // level 1: 64 lines of 128
  const size_t level_dir = packet + levels.size();
  PutU32(levels, 52, static_cast<uint32_t>(level_dir - 1024));
  PutU32(levels, 64, static_cast<uint32_t>(level_dir - 1024));
  file.insert(file.end(), levels.begin(), levels.end());
  std::vector<uint8_t> dir(kTileHeaderBytes + kTileEntryBytes * 2, 0);
  PutU32(dir, kTileHeaderBytes, 77);
  file.insert(file.end(), dir.begin(), dir.end());
  attachment_.Kind = kKindIngrTiledSub2;
  RasterImage image(0, &attachment_, kInvalidHandle, file.data(), static_cast<int32_t>(file.size()));
  ASSERT_EQ(image.SetUpTiles(0.5), kRasterLoadDone);
  EXPECT_EQ(image.LevelWidth(), 256);
  EXPECT_EQ(image.LevelHeight(), 128);
  EXPECT_EQ(image.TilesAcross(), 2);
  EXPECT_EQ(image.Tiles()[0].Start, 77u);
  image.SetScales(1.0, 1.0);
  image.ApplyLevelScale();
  EXPECT_DOUBLE_EQ(image.ScaleX(), 0.5);
  ASSERT_EQ(image.SetUpTiles(1.0), kRasterLoadDone);
  EXPECT_EQ(image.TilesAcross(), 4) << "at full scale the image itself fits best";
}

}  // namespace
}  // namespace krt::test
