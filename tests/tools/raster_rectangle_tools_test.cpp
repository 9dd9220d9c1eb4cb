// The raster rectangle tools through their handler slots: the rubber band held to the image's
// ratio or free with stretching, Attach Raster File from the active raster settings into the
// rectangle, and Scale Raster File bringing a marked rectangle of an attached raster onto the
// fence.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/attachments/attached_file_lookup.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/tools/dialog_requests.h"
#include "engine/tools/fence_services.h"
#include "engine/tools/raster_tools.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_state.h"
#include "platform/window/window.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"
#include "tests/tools/view_window.h"

namespace krt {
namespace {

constexpr int kWidth = 400, kHeight = 300;
// The fixture image: twice as high as wide.
constexpr int kImageWidth = 40, kImageHeight = 80;

void PutLe(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An 8-bit grey BMP, bottom-up rows of a width that needs no padding.
std::string GreyBmp(int width, int height) {
  const uint32_t palette = 256 * 4, pixels = static_cast<uint32_t>(width * height);
  std::string s = "BM";
  PutLe(s, 14 + 40 + palette + pixels, 4);
  PutLe(s, 0, 4);
  PutLe(s, 14 + 40 + palette, 4);
  PutLe(s, 40, 4);
  PutLe(s, static_cast<uint32_t>(width), 4);
  PutLe(s, static_cast<uint32_t>(height), 4);
  PutLe(s, 1, 2);
  PutLe(s, 8, 2);
  PutLe(s, 0, 4);
  PutLe(s, pixels, 4);
  PutLe(s, 2835, 4);
  PutLe(s, 2835, 4);
  PutLe(s, 256, 4);
  PutLe(s, 0, 4);
  for (uint32_t i = 0; i < 256; ++i) PutLe(s, i | i << 8 | i << 16, 4);
  for (uint32_t i = 0; i < pixels; ++i) s.push_back(static_cast<char>(i % 251));
  return s;
}

class RasterRectangleTools : public test::EngineTest {
 protected:
  void TearDown() override {
    for (platform::Window w : windows_) platform::DestroyWindow(w);
    EngineTest::TearDown();
  }

  // A 2D design in one view of 400 x 300 pixels over (0, 0)-(400, 300): a pixel is a unit.
  bool Open(int mode = kFileModeReadOnly) {
    test::DesignBuilder b;
    b.Line2d(0, 0, 10, 10);
    end_ = b.EndWord();
    path_ = b.WriteTo("raster-tools.dgn");
    instance_ = AllocateInstance();
    EXPECT_EQ(OpenInstance(instance_, path_.c_str(), kKindDgn2d, 0, mode, nullptr), instance_);
    r_ = GetInstanceRecord(instance_);
    if (!r_) return false;
    ViewRecord* v = r_->Views[static_cast<size_t>(r_->CurrentView)].get();
    v->PixelRect[0] = v->PixelRect[1] = 0;
    v->PixelRect[2] = kWidth;
    v->PixelRect[3] = kHeight;
    v->WindowArea[0] = v->WindowArea[1] = 0;
    v->WindowArea[3] = kWidth;
    v->WindowArea[4] = kHeight;
    v->XScale = v->YScale = 1;
    v->PixelWidth = kWidth;
    v->PixelHeight = kHeight;
    v->Window = test::MakeViewWindow(kWidth, kHeight);
    windows_.push_back(v->Window);
    event_.Instance = instance_;
    event_.Window = v->Window.raw();
    image_ = test::WriteScratchFile("tall.bmp", GreyBmp(kImageWidth, kImageHeight));
    host_.Clear();
    return true;
  }
  void SetActiveRaster(const std::string& file, int stretch) {
    std::snprintf(r_->ActiveRaster.FileName, sizeof r_->ActiveRaster.FileName, "%s", file.c_str());
    r_->ActiveRaster.PlaceByPoints = 1;
    r_->ActiveRaster.Stretch = static_cast<uint8_t>(stretch);
  }
  // A data point at a design position, as the host's SendDataPoint gives it.
  int PointAt(double x, double y) { return SendDataPointToTool(instance_, {x, y, 0}); }
  // The cursor at a pixel: here the pixel (x, y) is the design point (x, 300 - y).
  void MoveTo(double x, double y) {
    event_.X = static_cast<int>(x);
    event_.Y = static_cast<int>(kHeight - y);
    CallToolHandler(instance_, ToolSlot::Motion, event_);
  }
  // The rubber band's low and high corners.
  std::vector<double> Band() {
    CurrentElement element(instance_);
    element.SetFromNode(&Engine().tools.ToolElementC);
    const Point3d* v = nullptr;
    const int n = element.GetVertices(&v, 0);
    if (n < 4 || !v) return {};
    double lx = v[0].x, ly = v[0].y, hx = v[0].x, hy = v[0].y;
    for (int i = 1; i < n; ++i) {
      lx = std::min(lx, v[i].x), ly = std::min(ly, v[i].y);
      hx = std::max(hx, v[i].x), hy = std::max(hy, v[i].y);
    }
    return {lx, ly, hx, hy};
  }
  RasterAttachment* Raster(int n) {
    AttachedFileNode* node = GetAttachedFileNode(instance_, n, kLookupRasters);
    return node ? node->Raster : nullptr;
  }
  // A fence over (x, y) to (x + w, y + h).
  void PlaceFence(double x, double y, double w, double h) {
    const Point3d corners[5] = {{x, y, 0}, {x + w, y, 0}, {x + w, y + h, 0}, {x, y + h, 0}, {x, y, 0}};
    ASSERT_EQ(PlaceFenceFromPoints(instance_, corners, 5), 0);
    ASSERT_EQ(IsFenceActive(instance_), 1);
  }
  std::vector<std::string> Texts(const std::string& op) const { return host_.Texts(op); }

  std::vector<platform::Window> windows_;
  std::string path_, image_;
  int instance_ = 0;
  int end_ = 0;
  InstanceRecord* r_ = nullptr;
  ToolEvent event_;
};

TEST_F(RasterRectangleTools, TheRubberBandKeepsTheImageRatioUnlessStretched) {
  ASSERT_TRUE(Open());
  struct Case {
    int stretch;
    double cursor_y;  // the cursor 100 units right of the first corner at (100, 100)
    std::vector<double> band;
  } cases[] = {
      {0, 250, {100, 100, 200, 300}},   // above: 200 high, twice the width
      {0, 40, {100, -100, 200, 100}},   // below, nearer the cursor than above
      {0, 101, {100, 100, 200, 300}},   // just above the first corner: the band goes up
      {0, 99, {100, -100, 200, 100}},   // just below: down
      {1, 250, {100, 100, 200, 250}},   // stretched: the cursor itself
      {1, 40, {100, 40, 200, 100}},
  };
  for (const Case& c : cases) {
    SetActiveRaster(image_, c.stretch);
    ASSERT_EQ(AttachActiveRasterFile(instance_, 0), 0);
    ASSERT_EQ(PointAt(100, 100), 0);
    MoveTo(200, c.cursor_y);
    EXPECT_EQ(Band(), c.band) << "stretch " << c.stretch << ", cursor y " << c.cursor_y;
    ResetTool(instance_);
  }
  // The raster dialog may switch stretching while the band follows the cursor.
  SetActiveRaster(image_, 0);
  ASSERT_EQ(AttachActiveRasterFile(instance_, 0), 0);
  ASSERT_EQ(PointAt(100, 100), 0);
  r_->ActiveRaster.Stretch = 1;
  MoveTo(200, 250);
  EXPECT_EQ(Band(), (std::vector<double>{100, 100, 200, 250}));
}

TEST_F(RasterRectangleTools, AttachRasterFilePlacesTheImageIntoTheRectangleAndEnds) {
  ASSERT_TRUE(Open());
  SetActiveRaster(image_, 0);
  ASSERT_EQ(AttachActiveRasterFile(instance_, 0), 0);
  EXPECT_EQ(Texts("command"), (std::vector<std::string>{"Attach Raster File"}));
  EXPECT_EQ(Texts("prompt"), (std::vector<std::string>{"Give First Corner Point"}));
  ASSERT_EQ(PointAt(100, 100), 0);
  EXPECT_EQ(Texts("prompt").back(), "Give Other Corner Point");
  // The corner given below and a little right: the rectangle keeps the image's ratio.
  ASSERT_EQ(PointAt(200, 90), 0);

  RasterAttachment* a = Raster(1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->PlacementMode, kPlaceFitWidth);
  EXPECT_EQ(a->Attached, 1);
  EXPECT_DOUBLE_EQ(a->PixelScale[0], 100.0 / kImageWidth);
  EXPECT_DOUBLE_EQ(a->PixelScale[1], 100.0 / kImageWidth);
  double extents[6];
  ASSERT_EQ(GetRasterExtents(instance_, 1, extents), 0);
  EXPECT_EQ(std::vector<double>(extents, extents + 6), (std::vector<double>{100, -100, 0, 200, 100, 0}));
  // One rectangle, and the tool is over: no slot waits for a further corner.
  const ToolHandlerSlots* s = GetToolHandlerSlots(instance_);
  EXPECT_EQ(s->DataPoint, nullptr);
  EXPECT_EQ(s->Motion, nullptr);
  EXPECT_EQ(Engine().tools.ToolElementC.Count, 0);
  EXPECT_EQ(PointAt(300, 300), 0);
  EXPECT_EQ(Raster(2), nullptr);
  EXPECT_TRUE(Texts("error").empty());
}

TEST_F(RasterRectangleTools, AStretchedAttachTakesBothSidesAndWritesWhenAsked) {
  ASSERT_TRUE(Open(kFileModeReadWrite));
  r_->AttachmentWriteEnabled = 1;
  SetActiveRaster(image_, 1);
  ASSERT_EQ(AttachActiveRasterFile(instance_, 1), 0);
  ASSERT_EQ(PointAt(100, 100), 0);
  ASSERT_EQ(PointAt(300, 140), 0);
  RasterAttachment* a = Raster(1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->PlacementMode, kPlaceStretch);
  EXPECT_DOUBLE_EQ(a->PixelScale[0], 200.0 / kImageWidth);
  EXPECT_DOUBLE_EQ(a->PixelScale[1], 40.0 / kImageHeight);
  // The write flag reached the attach: the design holds the attachment element at its old end,
  // placed at the rectangle's low corner with its size.
  const uint16_t* e = ReadElementAtWord(end_, r_->AttachedFiles->File);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ElementType(e[0]), 90);
  EXPECT_EQ(e[1], kRasterElementWords - 2);
  EXPECT_EQ(a->Origin[0], 100);
  EXPECT_EQ(a->Origin[1], 100);
}

TEST_F(RasterRectangleTools, ScaleRasterFileNeedsAFence) {
  ASSERT_TRUE(Open());
  ASSERT_EQ(AttachRasterFromString(instance_, ("FILE=" + image_ + ",XY=50 50,WIDTH=100").c_str(), 0, nullptr, 0), 0);
  host_.Clear();
  EXPECT_EQ(StartScaleRaster(0, instance_), 0);
  EXPECT_EQ(Texts("error"), (std::vector<std::string>{"No Fence Active", " "}));
  EXPECT_EQ(Texts("message"), (std::vector<std::string>{" "}));
  EXPECT_TRUE(Texts("command").empty());
  EXPECT_EQ(GetToolHandlerSlots(instance_)->DataPoint, nullptr);
}

TEST_F(RasterRectangleTools, ScaleRasterFileBringsTheMarkedRectangleOntoTheFence) {
  ASSERT_TRUE(Open());
  // The image at (50, 50), 100 wide: 2.5 units a pixel, 200 high.
  ASSERT_EQ(AttachRasterFromString(instance_, ("FILE=" + image_ + ",XY=50 50,WIDTH=100").c_str(), 0, nullptr, 0), 0);
  ASSERT_DOUBLE_EQ(Raster(1)->PixelScale[0], 2.5);
  PlaceFence(1000, 2000, 200, 400);
  host_.Clear();
  ASSERT_EQ(StartScaleRaster(0, instance_), 0);
  EXPECT_EQ(Texts("command"), (std::vector<std::string>{"Scale Raster File"}));
  EXPECT_EQ(Texts("prompt"), (std::vector<std::string>{"Give Lower Left Corner of Image"}));
  // A rectangle 100 wide whose low corner lies 10 right of and 20 above the image's.
  ASSERT_EQ(PointAt(60, 70), 0);
  EXPECT_EQ(Texts("prompt").back(), "Give Other Corner Point");
  ASSERT_EQ(PointAt(160, 260), 0);
  RasterAttachment* a = Raster(1);
  EXPECT_DOUBLE_EQ(a->PixelScale[0], 5.0);
  EXPECT_DOUBLE_EQ(a->PixelScale[1], 5.0);
  // The marked corner was 4 by 8 pixels into the image: 20 by 40 units now, at the fence's corner.
  EXPECT_EQ(a->Origin[0], 1000 - 20);
  EXPECT_EQ(a->Origin[1], 2000 - 40);
  EXPECT_EQ(GetToolHandlerSlots(instance_)->DataPoint, nullptr);
}

TEST_F(RasterRectangleTools, ScaleRasterOfAnUnreadableOrMissingRasterGivesThree) {
  ASSERT_TRUE(Open());
  PlaceFence(0, 0, 100, 100);
  const std::string gone = test::WriteScratchFile("gone.bmp", GreyBmp(8, 8));
  ASSERT_EQ(AttachRasterFromString(instance_, ("FILE=" + gone + ",XY=0 0,WIDTH=10").c_str(), 0, nullptr, 0), 0);
  std::remove(gone.c_str());
  host_.Clear();
  EXPECT_EQ(StartScaleRaster(0, instance_), kScaleRasterUnreadable);
  // Past the last raster there is none to read.
  EXPECT_EQ(StartScaleRaster(1, instance_), kScaleRasterUnreadable);
  EXPECT_EQ(StartScaleRaster(-1, instance_), kScaleRasterUnreadable);
  EXPECT_TRUE(Texts("command").empty());
  EXPECT_EQ(GetToolHandlerSlots(instance_)->DataPoint, nullptr);
}

TEST_F(RasterRectangleTools, ARasterOfNoWidthIsScaledWithRatioOne) {
  ASSERT_TRUE(Open());
  PlaceFence(0, 0, 100, 100);
  // A file of no known kind: the probe reads it but reports no size.
  const std::string odd = test::WriteScratchFile("odd.img", std::string(600, 'x'));
  r_->ActiveRaster.Stretch = 0;
  AttachRasterFromString(instance_, ("FILE=" + odd + ",XY=0 0,WIDTH=10").c_str(), 0, nullptr, 0);
  ASSERT_NE(Raster(1), nullptr);
  ASSERT_EQ(StartScaleRaster(0, instance_), 0);
  ASSERT_EQ(PointAt(100, 100), 0);
  MoveTo(200, 250);
  EXPECT_EQ(Band(), (std::vector<double>{100, 100, 200, 200}));
}

}  // namespace
}  // namespace krt
