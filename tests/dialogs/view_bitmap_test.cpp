#include "engine/dialogs/view_bitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

namespace view_bitmap_tests {

using namespace krt;

// A design whose elements are dark on a light background, as a screen shows it: the bitmap
// still takes every element as ink.
class ViewBitmap : public krt::test::EngineTest {
 protected:
  void SetUp() override {
    krt::test::EngineTest::SetUp();
    krt::test::DesignBuilder b;
    b.ColourTable({255, 255, 255}, std::vector<std::array<uint8_t, 3>>(255, {0, 0, 0}));
    b.Line2d(0, 0, 40, 30);
    b.Line2d(0, 30, 40, 0);
    b.EndWord();
    const std::string path = b.WriteTo("view-bitmap.dgn");
    instance_ = AllocateInstance();
    ASSERT_EQ(OpenInstance(instance_, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance_);
    ASSERT_EQ(PrepareActiveDesign(instance_), 0);
    record_ = GetInstanceRecord(instance_);
    view_ = record_->Views[static_cast<size_t>(record_->CurrentView)].get();
    ASSERT_NE(view_, nullptr);
    // A 40 x 30 window over design units taken one to a pixel.
    view_->State() = ViewState{};
    view_->WindowArea[3] = 40;
    view_->WindowArea[4] = 30;
    view_->PixelRect[2] = view_->PixelWidth = 40;
    view_->PixelRect[3] = view_->PixelHeight = 30;
    view_->XScale = view_->YScale = 1;
  }
  void TearDown() override {
    ReleaseViewPen(instance_);
    CloseInstance(instance_);
    krt::test::EngineTest::TearDown();
  }

  int instance_ = 0;
  InstanceRecord* record_ = nullptr;
  ViewRecord* view_ = nullptr;
};

struct Header {
  int32_t width = 0, height = 0;
  uint16_t bits = 0;
  size_t ink = 0;
};

Header Read(const PackedDib& dib) {
  Header h;
  if (dib.size() < kDibHeaderBytes) return h;
  const platform::BitmapInfoHeader info = DibHeader(dib);
  h.width = info.width;
  h.height = std::abs(info.height);
  h.bits = info.bitCount;
  for (size_t i = DibPixelOffset(dib); i < dib.size(); ++i) h.ink += static_cast<size_t>(__builtin_popcount(dib[i]));
  return h;
}

TEST_F(ViewBitmap, AMissingSideFollowsTheWindowAndTheElementsAreInk) {
  const double x_scale = view_->XScale;
  const auto tables = record_->Settings->ColorTables;
  const uint32_t background = record_->BackgroundColor;
  const std::vector<int32_t> rect(view_->PixelRect, view_->PixelRect + 4);
  const Header twice = Read(RenderViewToBitmap(instance_, 80, 0));
  EXPECT_EQ(twice.width, 80);
  EXPECT_EQ(twice.height, 60);
  EXPECT_EQ(twice.bits, 1);
  // Two diagonals of one pixel a column, black in the file's own table, white in the bitmap.
  EXPECT_GE(twice.ink, 2u * 78u);
  EXPECT_LE(twice.ink, 2u * 81u);
  EXPECT_EQ(Read(RenderViewToBitmap(instance_, 0, 15)).width, 20);
  EXPECT_EQ(view_->XScale, x_scale);
  EXPECT_EQ(std::vector<int32_t>(view_->PixelRect, view_->PixelRect + 4), rect);
  EXPECT_EQ(record_->Settings->ColorTables, tables) << "the colours come back";
  EXPECT_EQ(record_->BackgroundColor, background);
}

TEST_F(ViewBitmap, SizesNoBitmapCanTakeGiveNone) {
  for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {-5, 10}, {40000, 10}, {10, 40000}})
    EXPECT_TRUE(RenderViewToBitmap(instance_, w, h).empty()) << w << " x " << h;
  EXPECT_TRUE(RenderViewToBitmap(instance_ + 1, 10, 10).empty()) << "an instance without a view";
}

}  // namespace view_bitmap_tests
