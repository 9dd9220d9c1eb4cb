// BMP and TIFF attachments drawn into a view: the placement rule, the drawn pixels, a missing
// file, and a TIFF page decoded once by the memory limit and stepped through when shown alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/attachments/dib_toolkit.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_bitmap.h"
#include "engine/attachments/raster_drawers.h"
#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/stream_store.h"
#include "engine/core/view_switches.h"
#include "engine/core/instance_table.h"
#include "engine/display/paint_view.h"
#include "engine/display/redraw.h"
#include "engine/display/view_record.h"
#include "platform/system/memory.h"
#include "tests/attachments/dib_fixtures.h"
#include "tests/attachments/raster_attach_support.h"
#include "tests/support/canvas.h"
#include "tests/support/package_writer.h"
#include "tests/support/test_files.h"

namespace krt::test {
namespace {

// Gives each test an opened master record whose current view draws into canvas_, so a test
// attaches a raster, draws it and reads the pixels back. The record and view pointers are borrowed
// from the slot's record; the fixture does not free them.
class BmpRaster : public RasterAttachTest {
 protected:
  void SetUp() override {
    RasterAttachTest::SetUp();
    record_ = OpenMaster();
    ASSERT_NE(record_, nullptr);
    // One design unit per pixel, the design's origin at the window's lower-left corner.
    view_ = record_->Views[static_cast<size_t>(record_->CurrentView)].get();
    ASSERT_NE(view_, nullptr);
    view_->WindowArea[0] = view_->WindowArea[1] = 0;
    view_->XScale = view_->YScale = 1;
    view_->PixelWidth = view_->PixelHeight = Canvas::kSize;
    view_->Dc = canvas_.dc();
  }
  // googletest runs this even when an assertion in SetUp failed, hence the check of view_. The
  // view's Dc is emptied before the base fixture closes down, because the canvas belongs to this
  // object and not to the record. The available memory is set back to 0 since a TIFF test changes
  // it.
  void TearDown() override {
    if (view_) view_->Dc = {};
    platform::SetAvailablePhysicalMemory(0);
    RasterAttachTest::TearDown();
  }
  // The raster attached last, from an attach text.
  RasterAttachment* Attach(const std::string& text) {
    // The attach result is not looked at here. The list is walked to its end and the last live
    // node with a raster wins, so with two attachments the one further down the list is returned,
    // and with none the result is null.
    AttachRasterFromString(slot_, text.c_str(), 0, nullptr, 0);
    RasterAttachment* last = nullptr;
    for (AttachedFileNode* n = record_->AttachedFiles; n; n = n->Next)
      if (!n->Deleted && n->Raster) last = n->Raster;
    return last;
  }

  Canvas canvas_;
  InstanceRecord* record_ = nullptr;
  ViewRecord* view_ = nullptr;
};

TEST_F(BmpRaster, FourColoursFillTheFourQuadrants) {
  // Room for 32 colours: the probe takes files of 128 bytes and more.
  std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  // With four entries the file would have 14 + 40 + 16 + 8 = 78 bytes. With 32 it has 14 + 40 +
  // 128 + 8 = 190 and passes the probe.
  palette.resize(32);
  const std::string path =
      WriteScratchFile("quad.bmp", BmpBytes(2, 2, 8, palette, {{0, 1}, {2, 3}}, true));
  // Two source pixels over a width of 100 make cells of 50 x 50 window pixels, so 25 and 75 are
  // cell centres.
  RasterAttachment* a = Attach("FILE=" + path + ",XY=0 0,WIDTH=100");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Kind, kKindBmp);
  EXPECT_EQ(DrawRasterAttachment(a, record_), kRasterDrawn);
  EXPECT_EQ(canvas_.At(25, 25), platform::RgbColor(255, 0, 0));
  EXPECT_EQ(canvas_.At(75, 25), platform::RgbColor(0, 255, 0));
  EXPECT_EQ(canvas_.At(25, 75), platform::RgbColor(0, 0, 255));
  EXPECT_EQ(canvas_.At(75, 75), platform::RgbColor(255, 255, 0));
  // The outermost pixels show that the picture reaches the window's edges without a gap or a shift
  // by one.
  EXPECT_EQ(canvas_.At(0, 0), platform::RgbColor(255, 0, 0));
  EXPECT_EQ(canvas_.At(99, 99), platform::RgbColor(255, 255, 0));
  // The redraw draws it through the same drawer, and not while rasters are switched off.
  canvas_.Clear();
  // The raster's node is the second in the list. The assertion below confirms that before the node
  // is handed to the redraw.
  AttachedFileNode* node = record_->AttachedFiles->Next;
  ASSERT_EQ(node->Raster, a);
  record_->DisplayOptions[7] = 0;
  DrawAttachedFile(node, record_, kDrawFile);
  EXPECT_TRUE(canvas_.Inked().empty());
  record_->DisplayOptions[7] = 1;
  DrawAttachedFile(node, record_, kDrawFile);
  EXPECT_EQ(canvas_.At(75, 75), platform::RgbColor(255, 255, 0));
}

// The paint records the raster beside the design's elements; its replay draws it again.
TEST_F(BmpRaster, PaintRecordsTheRasterAndItsReplayDrawsItAgain) {
  std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  palette.resize(32);
  const std::string path =
      WriteScratchFile("quad.bmp", BmpBytes(2, 2, 8, palette, {{0, 1}, {2, 3}}, true));
  ASSERT_NE(Attach("FILE=" + path + ",XY=0 0,WIDTH=100"), nullptr);
  // With the view's own Dc emptied, the pixels checked below have to come through the DC passed to
  // PaintView.
  view_->Dc = {};
  const platform::Rect bounds{0, 0, Canvas::kSize, Canvas::kSize};
  // The order matters: the full redraw makes the recording that the replay then plays. The canvas
  // is cleared in each pass, so the second pass cannot succeed on pixels left by the first.
  for (int request : {kUpdateFullRedraw, kUpdateReplay}) {
    SCOPED_TRACE(request);
    canvas_.Clear();
    // The window stays on the design's 100 x 100 units at one pixel each.
    view_->WindowArea[0] = view_->WindowArea[1] = 0;
    view_->WindowArea[3] = view_->WindowArea[4] = 100;
    view_->XScale = view_->YScale = 1;
    RequestViewUpdate(slot_, request);
    PaintView(slot_, canvas_.dc(), bounds, nullptr);
    EXPECT_EQ(canvas_.At(25, 25), platform::RgbColor(255, 0, 0));
    EXPECT_EQ(canvas_.At(75, 75), platform::RgbColor(255, 255, 0));
  }
  // Still valid after both passes, so the replay has not used up the recording.
  EXPECT_EQ(view_->PictureValid, 1);
  FreeBackBuffer(slot_);
}

TEST_F(BmpRaster, PlacementDrawsTheVisiblePartOnlyOfAnImageFarBeyondTheWindow) {
  // No file is needed, since the rule takes the image size as arguments. Origin and PixelScale are
  // the fields the cases vary.
  RasterAttachment a;
  struct Case {
    const char* name;
    // The image's lower-left corner in design units, followed by the design units that one source
    // pixel covers in x and y.
    int32_t origin[2];
    double scale[2];
    int32_t width, height;
    // Both are x, y, width and height: the destination in window pixels with y counted downwards,
    // the source in image pixels.
    int32_t destination[4], source[4];
  };
  // Design y runs up and window y runs down, so an uncut image has its top at 100 - origin y -
  // height. In the last case 20 x 10 pixels at scale 2 and 3 give 40 x 30, and the top is 100 - 20
  // - 30 = 50. In the first case the image spans -100 to 200 both ways, so the window's 0 to 100
  // falls on source pixels 10 to 19.
  const Case cases[] = {
      // 300 x 300 pixels, the window its middle ninth: the middle 10 x 10 source pixels.
      {"3x both ways", {-100, -100}, {10, 10}, 30, 30, {0, 0, 100, 100}, {10, 10, 10, 10}},
      // 300 wide, 50 high: stretched whole.
      {"3x wide, half high", {-100, 0}, {10, 10}, 30, 5, {-100, 50, 300, 50}, {0, 0, 30, 5}},
      {"inside", {10, 20}, {2, 3}, 20, 10, {10, 50, 40, 30}, {0, 0, 20, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a.Origin[0] = c.origin[0], a.Origin[1] = c.origin[1];
    a.PixelScale[0] = c.scale[0], a.PixelScale[1] = c.scale[1];
    const RasterPlacement p = ComputeRasterPlacement(a, c.width, c.height, *view_, *record_);
    EXPECT_TRUE(p.visible);
    EXPECT_EQ(std::vector<int32_t>(p.destination, p.destination + 4),
              std::vector<int32_t>(c.destination, c.destination + 4));
    EXPECT_EQ(std::vector<int32_t>(p.source, p.source + 4), std::vector<int32_t>(c.source, c.source + 4));
  }
}

TEST_F(BmpRaster, VisiblePartShowsTheMiddleOfALargeImage) {
  // 3 x 3 cells of 10 pixels each, scaled 10: the window sees the middle cell alone.
  std::vector<std::vector<uint32_t>> rows(30, std::vector<uint32_t>(30));
  // Each pixel holds the number of its cell, counted along the rows: pixel (15, 15) gives 1 * 3 +
  // 1 = 4, the middle one.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) rows[y][x] = static_cast<uint32_t>(y / 10 * 3 + x / 10);
  std::vector<uint32_t> palette;
  // Nine different greys from 0 to 0xE0E0E0, so a pixel from a neighbouring cell cannot pass for
  // the middle one.
  for (uint32_t i = 0; i < 9; ++i) palette.push_back(i * 0x1C1C1C);
  const std::string path = WriteScratchFile("cells.bmp", BmpBytes(30, 30, 8, palette, rows, true));
  // 300 units over 30 pixels give a scale of 10. With the origin at -100 the window begins 100
  // units into the image, at source pixel 10.
  RasterAttachment* a = Attach("FILE=" + path + ",XY=-100 -100,WIDTH=300");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(DrawRasterAttachment(a, record_), kRasterDrawn);
  const platform::ColorRef middle = platform::RgbColor(4 * 0x1C, 4 * 0x1C, 4 * 0x1C);
  // The corners are where a source rectangle that is off by one pixel would let a neighbouring
  // cell show.
  for (auto [x, y] : {Pixel{0, 0}, Pixel{99, 0}, Pixel{50, 50}, Pixel{0, 99}, Pixel{99, 99}})
    EXPECT_EQ(canvas_.At(x, y), middle) << x << "," << y;
}

TEST_F(BmpRaster, MissingFileShowsThePromptAndGivesFive) {
  const std::string path = WriteScratchFile(
      "gone.bmp", BmpBytes(2, 2, 8, std::vector<uint32_t>(32, 0xFF0000), {{0, 0}, {0, 0}}, true));
  RasterAttachment* a = Attach("FILE=" + path + ",XY=0 0,WIDTH=100");
  ASSERT_NE(a, nullptr);
  // The file is there while it is attached and goes away afterwards, so the failure below comes
  // from the draw and not from the attach.
  std::filesystem::remove(path);
  EXPECT_EQ(DrawBmpRaster(a, record_), kRasterCannotOpen);
  ASSERT_FALSE(host_.Texts("prompt").empty());
  EXPECT_EQ(host_.Texts("prompt").back(), "Cannot open raster file");
  EXPECT_TRUE(canvas_.Inked().empty());
}

TEST_F(BmpRaster, PackageBytesDrawWithoutAFile) {
  const std::string bytes =
      BmpBytes(8, 8, 24, {}, std::vector<std::vector<uint32_t>>(8, std::vector<uint32_t>(8, 0x00FF00)), true);
  const std::string path = WriteScratchFile("packaged.bmp", bytes);
  RasterAttachment* a = Attach("FILE=" + path + ",XY=0 0,WIDTH=100");
  ASSERT_NE(a, nullptr);
  // The attachment now carries the file's bytes itself. With the file removed below, a successful
  // draw shows that these bytes were used.
  a->PackageData.assign(bytes.begin(), bytes.end());
  a->PackageSize = static_cast<uint32_t>(bytes.size());
  std::filesystem::remove(path);
  EXPECT_EQ(DrawBmpRaster(a, record_), kRasterDrawn);
  EXPECT_EQ(canvas_.At(50, 50), platform::RgbColor(0, 255, 0));
}

TEST_F(BmpRaster, RleBmpDrawsItsPicture) {
  KRT_REQUIRE_TESTDATA(rle, "bmp/gdal_byte_rle8.bmp");
  RasterAttachment* a = Attach("FILE=" + rle + ",XY=0 0,WIDTH=100");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(DrawBmpRaster(a, record_), kRasterDrawn);
  // 20 x 20 pixels of 5 x 5 window pixels: each centre shows its pixel's grey index.
  const PackedDib dib = ReadDibFile(rle.c_str());
  ASSERT_FALSE(dib.empty());
  int wrong = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      // The colour table starts after the 40-byte header, and its entries are stored blue, green,
      // red, 0. That is why red is taken from entry[2].
      const uint8_t* entry = dib.data() + 40 + 4 * DibValue(dib, x, y);
      if (canvas_.At(5 * x + 2, 5 * y + 2) != platform::RgbColor(entry[2], entry[1], entry[0])) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(BmpRaster, UndecodableBmpIsSaidOnceAndDrawsNothing) {
  KRT_REQUIRE_TESTDATA(jpeg, "bmp/bmpsuite_q_rgb24jpeg.bmp");
  RasterAttachment* a = Attach("FILE=" + jpeg + ",XY=0 0,WIDTH=100");
  ASSERT_NE(a, nullptr);
  // Each draw reports the failure to its caller, but the prompt and the error text appear once for
  // both. A window that is repainted often thus does not repeat them.
  for (int draw = 0; draw < 2; ++draw) EXPECT_EQ(DrawBmpRaster(a, record_), kRasterCannotOpen);
  EXPECT_EQ(host_.Texts("prompt"), std::vector<std::string>{"Cannot open raster file"});
  ASSERT_EQ(host_.Texts("error").size(), 1u);
  EXPECT_NE(host_.Texts("error")[0].find("JPEG"), std::string::npos);
  EXPECT_TRUE(canvas_.Inked().empty());
  EXPECT_EQ(RasterDecodeRefusal(a, record_), "it holds a JPEG image, which a BMP reader does not decode");
}

// ---- TIFF pages -------------------------------------------------------------------------------

using TiffRasterDraw = BmpRaster;

TEST_F(TiffRasterDraw, BilevelPageGoesToMemoryOrPastTheLimitToATemporaryFile) {
  KRT_REQUIRE_TESTDATA(tiff, "tiff/oddsize1bit.tif");
  // What the TIFF conversion itself writes.
  TiffHandle* h = Newtiff(tiff.c_str());
  ASSERT_NE(h, nullptr);
  const int32_t width = GetWidth(h), height = GetHeight(h);
  const std::string converted = ScratchDir() + "/converted.rst";
  ASSERT_EQ(DecompressToFile(h, converted.c_str()), 0);
  Deletetiff(h);
  const std::vector<std::string> expected = BilevelRows(ReadWholeFile(converted), width, height);
  ASSERT_EQ(expected.size(), static_cast<size_t>(height));
  // A row takes whole bytes, so a width of 9 would need (9 + 7) / 8 = 2.
  const size_t row_bytes = static_cast<size_t>((width + 7) / 8);
  for (bool over : {false, true}) {
    SCOPED_TRACE(over ? "over the limit" : "in memory");
    // The rows plus 1024 bytes for what precedes them. Giving exactly this much as available
    // memory puts the limit below it: for 12000 bytes the limit is 10000, and the page goes to a
    // file. The other pass offers 4 GiB, which leaves ample room.
    const int64_t decoded = int64_t(row_bytes) * height + 1024;
    // The limit is the available memory / 1.2.
    platform::SetAvailablePhysicalMemory(over ? static_cast<uint64_t>(decoded) : uint64_t{1} << 32);
    RasterAttachment* a = Attach("FILE=" + tiff + ",XY=0 0,WIDTH=100");
    ASSERT_NE(a, nullptr);
    // The draw sets this flag when it decodes. Clearing it first makes the value read afterwards
    // speak for this draw alone, here and for the second draw below.
    record_->RasterDecoded = 0;
    EXPECT_EQ(DrawTiffRaster(a, record_), kRasterDrawn);
    EXPECT_EQ(record_->RasterDecoded, 1);
    EXPECT_EQ(a->DecodedDepth, 1);
    std::string block;
    if (over) {
      EXPECT_TRUE(a->DecodedImage.empty());
      ASSERT_NE(a->TemporaryFileName[0], 0);
      EXPECT_EQ(std::filesystem::path(a->TemporaryFileName).filename().string().substr(0, 3), "krt");
      block = ReadWholeFile(a->TemporaryFileName);
    } else {
      EXPECT_EQ(a->TemporaryFileName[0], 0);
      block.assign(a->DecodedImage.begin(), a->DecodedImage.end());
    }
    // The place of the first row is read from the block itself. The size check that follows keeps
    // the substr calls below from starting past the end, which would throw.
    const int64_t start = BilevelRowStart(reinterpret_cast<const uint8_t*>(block.data()));
    ASSERT_GE(static_cast<int64_t>(block.size()), start + int64_t(row_bytes) * height);
    for (int y = 0; y < height; ++y)
      EXPECT_EQ(block.substr(static_cast<size_t>(start) + row_bytes * static_cast<size_t>(y), row_bytes),
                expected[static_cast<size_t>(y)].substr(0, row_bytes))
          << y;
    // Drawn again, the page is not decoded again; hanging from its top edge at the view's top,
    // it lands in the view.
    record_->RasterDecoded = 0;
    EXPECT_EQ(DrawTiffRaster(a, record_), kRasterDrawn);
    EXPECT_EQ(record_->RasterDecoded, 0);
    EXPECT_FALSE(canvas_.Inked().empty());
    ReleaseRasterDecoders(a);
  }
}

TEST_F(TiffRasterDraw, EightBitPageDecodesToPixelsAfterTheHeader) {
  const std::string tiff = WriteGeoTiff("grey.tif", 5, 3, 0, 0, 1);
  RasterAttachment* a = Attach("FILE=" + tiff + ",XY=0 0,WIDTH=100");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(DrawTiffRaster(a, record_), kRasterDrawn);
  EXPECT_EQ(a->DecodedDepth, 8);
  // Although the page's depth is 8, each pixel is stored in four bytes: 5 x 3 x 4 + 1024 = 1084
  // bytes.
  ASSERT_EQ(a->DecodedImage.size(), 5u * 3 * 4 + 1024);
  uint32_t pixel = 0;
  std::memcpy(&pixel, a->DecodedImage.data() + 1024, 4);
  // The top byte is masked off because the colour alone is of interest. With three equal channels
  // their order plays no part.
  EXPECT_EQ(pixel & 0xFFFFFF, 0x808080u);
  ReleaseRasterDecoders(a);
}

// The bytes of a stream-store entry stay the store's: the attachment borrows them and its
// release frees only what it owns (the sanitizers see a second free).
TEST_F(TiffRasterDraw, StoreEntryBytesAreBorrowedNeverFreed) {
  const std::string tiff = WriteGeoTiff("stored.tif", 4, 2, 0, 0, 1);
  const std::string bytes = ReadWholeFile(tiff);
  RasterAttachment* a = Attach("FILE=" + tiff + ",XY=0 0,WIDTH=100");
  ASSERT_NE(a, nullptr);
  // The record must have no store yet, or the assignment below would drop the pointer to it.
  ASSERT_EQ(record_->Streams, nullptr);
  record_->Streams = new StreamStore(slot_);
  const std::string package = PackageWriter().Add(9, "stored.tif", "stored.tif", bytes).WriteTo("stored.pkg");
  ASSERT_EQ(record_->Streams->LoadPackageFile(package.c_str()), 0);
  // The attachment is renamed to the store's entry and the file on disk is removed, so the bytes
  // can be found through the store alone.
  std::snprintf(a->FileName, sizeof a->FileName, "%s", "stored.tif");
  std::filesystem::remove(tiff);
  const uint8_t* entry = nullptr;
  int32_t size = 0;
  ASSERT_EQ(record_->Streams->GetEntryData("stored.tif", &entry, &size), 0);
  // While the stream still arrives, nothing is drawn.
  record_->StreamArriving = 1;
  EXPECT_EQ(DrawTiffRaster(a, record_), kRasterNothingToDraw);
  record_->StreamArriving = 0;
  EXPECT_EQ(DrawTiffRaster(a, record_), kRasterDrawn);
  // The same address, not just the same content, shows that the entry was not copied.
  EXPECT_EQ(a->BorrowedData, entry);
  EXPECT_EQ(a->DecodedImage.size(), 4u * 2 * 4 + 1024);
  // The attachment object itself outlives this call, which is why its fields can be read below.
  // What it held is gone: the borrowed pointer, the decoded page and the decoder.
  ReleaseRasterAttachments(slot_);
  EXPECT_EQ(a->BorrowedData, nullptr);
  EXPECT_TRUE(a->DecodedImage.empty());
  EXPECT_FALSE(a->Tiff);
  // The store still holds its bytes.
  ASSERT_EQ(record_->Streams->GetEntryData("stored.tif", &entry, &size), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry), static_cast<size_t>(size)), bytes);
}

TEST_F(TiffRasterDraw, StepWrapsThroughThePagesOfATiffShownAlone) {
  KRT_REQUIRE_TESTDATA(multi, "tiff/g4-multi.tiff");
  RasterAttachment* a = Attach("FILE=" + multi + ",XY=0 0,WIDTH=100");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->ImageCount, 3);
  EXPECT_EQ(StepRasterImage(slot_, 1), 0) << "a design master is no TIFF";
  // From here on the TIFF counts as the thing shown, so stepping acts on its pages.
  record_->MasterKind = kKindTiff;
  // Page numbers count from 0 while the message counts from 1. Stepping forward from 2, the last
  // page, wraps to 0 and reads as 1 of 3; stepping back from 0 wraps to 2 and reads as 3 of 3.
  a->ImageNumber = 2;
  EXPECT_EQ(StepRasterImage(slot_, 1), 0);
  EXPECT_EQ(a->ImageNumber, 0);
  ASSERT_FALSE(host_.Texts("message").empty());
  EXPECT_EQ(host_.Texts("message").back(), "display image # 1 of 3");
  EXPECT_EQ(StepRasterImage(slot_, -1), 0);
  EXPECT_EQ(a->ImageNumber, 2);
  EXPECT_EQ(host_.Texts("message").back(), "display image # 3 of 3");
  EXPECT_EQ(ReleaseTiffRasterDecoder(slot_), 0);
  EXPECT_FALSE(a->Tiff);
}

TEST_F(TiffRasterDraw, StepOnASinglePageTiffGivesMinusOneAndShowsNothing) {
  KRT_REQUIRE_TESTDATA(single, "tiff/hopper_g4.tif");
  RasterAttachment* a = Attach("FILE=" + single + ",XY=0 0,WIDTH=100");
  ASSERT_NE(a, nullptr);
  record_->MasterKind = kKindTiff;
  // Attaching may already have produced messages, so the count is compared and not expected to be
  // zero.
  const size_t messages = host_.Texts("message").size();
  EXPECT_EQ(StepRasterImage(slot_, 1), -1);
  EXPECT_EQ(host_.Texts("message").size(), messages);
}

}  // namespace
}  // namespace krt::test
