// JPEG attachments drawn by their decode place: through the bitmap, from memory, from the cache
// file; DisableUpdates, an image of no size, the palette indices of a real file at 1:1, the
// reduced decode a reduced picture takes, and a picture opened alone shown smaller than its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/attachments/jpeg_exports.h"
#include "engine/attachments/raster_adapters.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_bitmap.h"
#include "engine/attachments/raster_drawers.h"
#include "engine/attachments/raster_image.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "platform/system/memory.h"
#include "tests/attachments/raster_attach_support.h"
#include "tests/support/canvas.h"
#include "tests/support/test_files.h"

namespace krt::test {
namespace {

class JpegDisplay : public RasterViewTest {
 protected:
  void SetUp() override {
    RasterViewTest::SetUp();
    if (!view_) return;
    Scale(1.0);
    view_->Dc = canvas_.dc();
  }
  void Scale(double scale) {
    view_->WindowArea[0] = view_->WindowArea[1] = 0;
    view_->WindowArea[3] = view_->WindowArea[4] = Canvas::kSize / scale;
    view_->XScale = view_->YScale = scale;
    view_->PixelWidth = view_->PixelHeight = Canvas::kSize;
  }
  std::unique_ptr<RasterAttachment> Jpeg(const std::string& path, int32_t w, int32_t h, bool placed) {
    auto a = std::make_unique<RasterAttachment>();
    a->Kind = kKindJpeg;
    a->Attached = placed ? 1 : 0;
    a->Width = w;
    a->Height = h;
    std::snprintf(a->FileName, sizeof a->FileName, "%s", path.c_str());
    return a;
  }

  Canvas canvas_;
};

TEST_F(JpegDisplay, DecodePlaceFollowsPlacementAndFreeMemory) {
  const std::string path = WriteJpeg("thousand.jpg", 1000, 1000);
  struct Case {
    const char* name;
    uint64_t free;
    bool placed;
    double pixel_scale;
    int place;
    bool bitmap;
    int reduction;
  };
  // Shown at a tenth of its size, every picture in memory is decoded at 1/8.
  const Case cases[] = {
      {"alone, plenty free, shown at 1:1", 100000000, false, 1.0, kJpegNotDecoded, true, 1},
      {"alone, plenty free, shown small", 100000000, false, 0.1, kJpegDecodedToMemory, true, 8},
      {"placed, plenty free", 100000000, true, 0.1, kJpegDecodedToMemory, false, 8},
      {"placed, short of memory", 5000000, true, 0.1, kJpegDecodedToCacheFile, false, 1},
      {"alone, short of memory", 5000000, false, 0.1, kJpegDecodedToCacheFile, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetAvailablePhysicalMemory(c.free);
    canvas_.Clear();
    auto a = Jpeg(path, 1000, 1000, c.placed);
    a->PixelScale[0] = a->PixelScale[1] = c.pixel_scale;
    EXPECT_EQ(DrawJpegRaster(a.get(), record_), kRasterDrawn);
    ASSERT_TRUE(a->Jpeg);
    EXPECT_EQ(a->Jpeg->State(), c.place);
    EXPECT_EQ(static_cast<bool>(a->JpegRaster), c.bitmap);
    EXPECT_EQ(a->Jpeg->Reduction(), c.reduction);
    // Every place draws the grey picture.
    EXPECT_FALSE(canvas_.Inked().empty());
  }
}

TEST_F(JpegDisplay, DisableUpdatesDrawsNothingButAnUndecodedOneGetsItsBitmap) {
  const std::string path = WriteJpeg("quiet.jpg", 200, 200);
  record_->UpdatesDisabled = 1;
  for (bool placed : {false, true}) {
    SCOPED_TRACE(placed);
    auto a = Jpeg(path, 200, 200, placed);
    EXPECT_EQ(DrawJpegRaster(a.get(), record_), kRasterDrawn);
    EXPECT_TRUE(canvas_.Inked().empty());
    EXPECT_EQ(static_cast<bool>(a->JpegRaster), !placed);
    EXPECT_EQ(a->Jpeg->State(), placed ? kJpegDecodedToMemory : kJpegNotDecoded);
  }
  record_->UpdatesDisabled = 0;
}

TEST_F(JpegDisplay, ImageOfNoSizeShowsTheErrorAndGivesThree) {
  auto a = Jpeg("", 0, 0, false);
  a->PackageData = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
  EXPECT_EQ(DrawJpegRaster(a.get(), record_), kRasterNothingToDraw);
  const std::vector<std::string> errors = host_.Texts("error");
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), "Cannot open JPEG");
  EXPECT_TRUE(a->Jpeg);
  EXPECT_TRUE(canvas_.Inked().empty());
}

// At 1:1 each pixel is the palette colour of the index the exported decode gives.
TEST_F(JpegDisplay, RealFileAtOneToOneShowsTheDecodedIndices) {
  KRT_REQUIRE_TESTDATA(path, "jpeg/albania.jpg");
  DjpegHandle* h = NewDjpeg(slot_, path.c_str());
  ASSERT_NE(h, nullptr);
  const int32_t w = JpegGetWidth(h), hh = JpegGetHeight(h);
  ASSERT_GT(w, 0);
  std::vector<uint8_t> indices(static_cast<size_t>(w) * static_cast<size_t>(hh) + 4 * static_cast<size_t>(hh));
  Decompress(h, indices.data());
  const int32_t stride = JpegHandleStride(h);
  uint8_t palette[kJpegPaletteBytes];
  JpegHandlePalette(h, palette);
  DeleteDjpeg(h);

  auto a = Jpeg(path, w, hh, true);
  // The image's top-left corner at the window's top-left corner.
  a->Origin[1] = Canvas::kSize - hh;
  ASSERT_EQ(DrawJpegRaster(a.get(), record_), kRasterDrawn);
  ASSERT_EQ(a->Jpeg->State(), kJpegDecodedToMemory);
  EXPECT_EQ(a->Jpeg->Reduction(), 1);
  int wrong = 0;
  for (int y = 0; y < std::min(hh, Canvas::kSize); ++y)
    for (int x = 0; x < std::min(w, Canvas::kSize); ++x) {
      const uint8_t i = indices[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x)];
      if (canvas_.At(x, y) != platform::RgbColor(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2])) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

// A JPEG opened alone with memory to spare is decoded whole into its bitmap and drawn from it;
// with no room for the two-pass mapping, every pixel at 1:1 is the colour libjpeg's own
// one-pass mapping gives it, for a real file and a generated one.
TEST_F(JpegDisplay, OpenedAloneShowsTheLibrarysOnePassMapping) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"noisy.jpg", WriteScratchFile("noisy.jpg", NoisyJpeg(173, 141, 3))}};
  if (const std::string real = TestDataFile("jpeg/albania.jpg"); !real.empty()) files.push_back({"albania.jpg", real});
  platform::SetAvailablePhysicalMemory(1000000000);
  SetMemoryLimit(1);
  for (const auto& [name, path] : files) {
    SCOPED_TRACE(name);
    const LibraryMapping want = MapWithLibrary(ReadWholeFile(path), 1);
    const int32_t w = want.width, h = want.height;
    canvas_.Clear();
    auto a = Jpeg(path, w, h, false);
    a->Origin[1] = Canvas::kSize - h;
    ASSERT_EQ(DrawJpegRaster(a.get(), record_), kRasterDrawn);
    ASSERT_EQ(a->Jpeg->State(), kJpegNotDecoded);
    ASSERT_TRUE(a->JpegRaster);
    int wrong = 0;
    for (int y = 0; y < std::min(h, Canvas::kSize); ++y)
      for (int x = 0; x < std::min(w, Canvas::kSize); ++x) {
        const uint8_t* rgb = want.palette.data() + 3 * want.indices[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
        if (canvas_.At(x, y) != platform::RgbColor(rgb[0], rgb[1], rgb[2])) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// A picture shown at a quarter of its size decodes at 1/4; zooming in decodes again finer, and
// zooming out again keeps the finer decode.
TEST_F(JpegDisplay, ReducedPictureDecodesReducedAndAgainFinerOnZoom) {
  const std::string path = WriteJpeg("reduce.jpg", 400, 400);
  auto a = Jpeg(path, 400, 400, true);
  struct Step {
    double scale;
    int reduction;
  };
  for (const Step& s : {Step{0.25, 4}, Step{0.5, 2}, Step{0.25, 2}, Step{1.0, 1}}) {
    SCOPED_TRACE(s.scale);
    Scale(s.scale);
    canvas_.Clear();
    ASSERT_EQ(DrawJpegRaster(a.get(), record_), kRasterDrawn);
    EXPECT_EQ(a->Jpeg->Reduction(), s.reduction);
    EXPECT_EQ(a->Jpeg->DecodedWidth(), 400 / s.reduction);
    // The picture fills the window whatever the reduction.
    EXPECT_GT(canvas_.Inked().size(), 9000u);
    EXPECT_EQ(a->Image->DrawState().screen_w, static_cast<int32_t>(400 * s.scale));
  }
}

// A picture opened alone and shown smaller than its size, against the full-size decode of the
// same file at the same zoom.
class JpegShownSize : public JpegDisplay {
 protected:
  // Flat 16 x 16 blocks of grey whose levels the encoder's DC step (3 at its quality) keeps
  // exactly: every 8 x 8 block is flat and lossless, so libjpeg's reduced decode holds exactly
  // the full decode's values and any pixel of difference is the display's.
  static std::string BlockyJpeg(const std::string& name, int side) {
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * static_cast<size_t>(side));
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        pixels[static_cast<size_t>(y) * static_cast<size_t>(side) + static_cast<size_t>(x)] =
            static_cast<uint8_t>(128 + 3 * (((x / 16) * 37 + (y / 16) * 91) % 80 - 40));
    return WriteScratchFile(name, EncodeJpeg(side, side, 1, pixels));
  }
  // What the canvas shows after drawing the attachment.
  std::vector<platform::ColorRef> Shown(RasterAttachment& a) {
    canvas_.Clear();
    EXPECT_EQ(DrawJpegRaster(&a, record_), kRasterDrawn);
    std::vector<platform::ColorRef> pixels;
    for (int y = 0; y < Canvas::kSize; ++y)
      for (int x = 0; x < Canvas::kSize; ++x) pixels.push_back(canvas_.At(x, y));
    return pixels;
  }
  // The full-size decode at the current zoom: an adapter made ahead of the first draw and
  // left undecoded takes the full-size bitmap whatever the zoom.
  std::vector<platform::ColorRef> ShownFullSize(const std::string& path, int side) {
    auto a = Jpeg(path, side, side, false);
    a->Jpeg = std::make_unique<JpegAdapter>(slot_, path.c_str());
    std::vector<platform::ColorRef> pixels = Shown(*a);
    EXPECT_TRUE(a->JpegRaster);
    return pixels;
  }
};

// Zooming in step by step decodes again at each finer scale, each picture the one the full-size
// decode shows; at 1:1 and beyond the picture goes to its full-size bitmap.
TEST_F(JpegShownSize, EveryZoomShowsWhatTheFullSizeDecodeShows) {
  platform::SetAvailablePhysicalMemory(1000000000);
  constexpr int kSide = 512;
  const std::string path = BlockyJpeg("blocks.jpg", kSide);
  auto a = Jpeg(path, kSide, kSide, false);
  struct Step {
    double scale;
    int reduction;
  };
  // 512 shown at 51, 77 and 154 pixels: the smallest of 64, 128 and 256 that covers it.
  for (const Step& s : {Step{0.1, 8}, Step{0.15, 4}, Step{0.3, 2}}) {
    SCOPED_TRACE(s.scale);
    Scale(s.scale);
    const std::vector<platform::ColorRef> want = ShownFullSize(path, kSide);
    const std::vector<platform::ColorRef> got = Shown(*a);
    ASSERT_EQ(a->Jpeg->State(), kJpegDecodedToMemory);
    EXPECT_EQ(a->Jpeg->Reduction(), s.reduction);
    EXPECT_EQ(a->Jpeg->DecodedWidth(), kSide / s.reduction);
    // Every pixel is the full decode's block; the reduced rows of the blocks along the top and
    // left edges come out one grey level apart, so a level of difference is let through.
    int differing = 0;
    for (size_t i = 0; i < want.size(); ++i)
      for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((want[i] >> shift) & 0xFF) - static_cast<int>((got[i] >> shift) & 0xFF)) > 1) {
          ++differing;
          break;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_LT(static_cast<size_t>(std::count(got.begin(), got.end(), Canvas::kWhite)), got.size());
  }
  for (double scale : {1.0, 0.3}) {
    SCOPED_TRACE(scale);
    Scale(scale);
    const std::vector<platform::ColorRef> want = ShownFullSize(path, kSide);
    EXPECT_EQ(Shown(*a), want);
    EXPECT_EQ(a->Jpeg->State(), kJpegNotDecoded);
    EXPECT_EQ(a->Jpeg->GetDecodedBuffer(), nullptr);
    EXPECT_TRUE(a->JpegRaster);
  }
}

}  // namespace
}  // namespace krt::test
