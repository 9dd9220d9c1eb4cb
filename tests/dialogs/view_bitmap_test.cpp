/*
 * Renders views to packed one-bit bitmaps and checks their size and ink, along with colour table
 * writes and the projected range of points. The fixture writes a design of two crossing lines,
 * opens it read-only, prepares it, and sets a 40 x 30 window at one pixel per unit, so the
 * expected numbers follow from that geometry. Read reduces a bitmap to the few values the tests
 * compare. Rendering works on the live instance, so tests note scales, colours or offsets
 * beforehand and compare them afterwards.
 */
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
#include "engine/tools/fence_services.h"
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
    // Indices 3 and 4 are the high x and y of the area, and 2 and 3 of PixelRect the right and
    // bottom. The scales below must agree with both: 40 pixels over 40 units is 1.
    view_->WindowArea[3] = 40;
    view_->WindowArea[4] = 30;
    view_->PixelRect[2] = view_->PixelWidth = 40;
    view_->PixelRect[3] = view_->PixelHeight = 30;
    view_->XScale = view_->YScale = 1;
  }
  void TearDown() override {
    // Takes the instance number, so it runs while the instance is still open.
    ReleaseViewPen(instance_);
    CloseInstance(instance_);
    krt::test::EngineTest::TearDown();
  }

  int instance_ = 0;
  // Both pointers are borrowed: the view belongs to the record's Views, and neither is to be used
  // once the instance is closed.
  InstanceRecord* record_ = nullptr;
  ViewRecord* view_ = nullptr;
};

struct Header {
  int32_t width = 0, height = 0;
  uint16_t bits = 0;
  size_t ink = 0;
};

// A bitmap shorter than its header, such as the empty one of a refused size, gives all zeros.
Header Read(const PackedDib& dib) {
  Header h;
  if (dib.size() < kDibHeaderBytes) return h;
  const platform::BitmapInfoHeader info = DibHeader(dib);
  h.width = info.width;
  // A DIB may store its height as negative to mark rows running from the top down.
  h.height = std::abs(info.height);
  h.bits = info.bitCount;
  // Counts set bits over whole bytes, row padding included, so the count equals the ink pixels
  // only while the padding bits are clear.
  for (size_t i = DibPixelOffset(dib); i < dib.size(); ++i) h.ink += static_cast<size_t>(__builtin_popcount(dib[i]));
  return h;
}

// A side of 0 is worked out from the window's 40 x 30: 80 wide gives 80 * 30 / 40 = 60 high, and
// 15 high gives 15 * 40 / 30 = 20 wide.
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
  // Two lines over 80 columns make about 160 pixels; the bounds of 156 and 162 leave room for
  // shared pixels at the crossing and for rounding at the ends.
  EXPECT_LE(twice.ink, 2u * 81u);
  EXPECT_EQ(Read(RenderViewToBitmap(instance_, 0, 15)).width, 20);
  EXPECT_EQ(view_->XScale, x_scale);
  EXPECT_EQ(std::vector<int32_t>(view_->PixelRect, view_->PixelRect + 4), rect);
  EXPECT_EQ(record_->Settings->ColorTables, tables) << "the colours come back";
  EXPECT_EQ(record_->BackgroundColor, background);
}

TEST_F(ViewBitmap, SizesNoBitmapCanTakeGiveNone) {
  // With both sides 0 there is nothing to work the other out from; a negative or too large side is
  // refused in either place.
  for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {-5, 10}, {40000, 10}, {10, 40000}})
    EXPECT_TRUE(RenderViewToBitmap(instance_, w, h).empty()) << w << " x " << h;
  EXPECT_TRUE(RenderViewToBitmap(instance_ + 1, 10, 10).empty()) << "an instance without a view";
}

TEST_F(ViewBitmap, WithAFenceOnlyTheFencedAreaIsDrawn) {
  // The top-left quarter of the window, pixels (0, 0)-(20, 15): one of the diagonals crosses it
  // corner to corner, the other only touches its far corner.
  const Point3d corners[] = {{0, 15, 0}, {20, 30, 0}, {0, 30, 0}, {20, 15, 0}};
  // The points come as two diagonal pairs, not in order round the rectangle.
  ASSERT_EQ(PlaceFenceFromPoints(instance_, corners, 4), 0);
  ASSERT_EQ(IsFenceActive(instance_), 1);
  const int32_t offset_x = record_->PlotOffsetX, offset_y = record_->PlotOffsetY;
  const Header fenced = Read(RenderViewToBitmap(instance_, 80, 0));
  EXPECT_EQ(fenced.width, 80);
  EXPECT_EQ(fenced.height, 60) << "the fence's proportions";
  // One diagonal across 80 columns, where the whole window at this size would hold two.
  EXPECT_GE(fenced.ink, 78u);
  // A second full diagonal would bring the count near 160, so 100 still tells one line from two.
  EXPECT_LE(fenced.ink, 100u);
  EXPECT_EQ(IsFenceActive(instance_), 1);
  EXPECT_EQ(record_->PlotOffsetX, offset_x);
  EXPECT_EQ(record_->PlotOffsetY, offset_y);
}

TEST_F(ViewBitmap, ColourEntriesAndProjectedRanges) {
  const auto tables = record_->Settings->ColorTables;
  const uint32_t background = record_->BackgroundColor;
  // The nearest indices outside 0 to 255 on each side.
  for (int index : {-1, 256}) EXPECT_EQ(StoreColorTableEntry(instance_, index, 0x00112233), -1) << index;
  EXPECT_EQ(record_->Settings->ColorTables, tables);
  ASSERT_EQ(StoreColorTableEntry(instance_, 3, platform::RgbColor(1, 2, 3)), 0);
  EXPECT_EQ(record_->BackgroundColor, background) << "only entry 255 is the background";
  ASSERT_EQ(StoreColorTableEntry(instance_, 255, platform::RgbColor(10, 20, 30)), 0);
  EXPECT_EQ(record_->BackgroundColor, platform::RgbColor(10, 20, 30));
  // A store reaches every table of the settings, not just one of them.
  for (const ColorTable& table : record_->Settings->ColorTables) {
    EXPECT_EQ(table[3], (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(table[255], (std::array<uint8_t, 3>{10, 20, 30}));
  }

  double range[6];
  ASSERT_EQ(GetProjectedRange(instance_, nullptr, 0, range), 0);
  // With no points the box stays inverted, lows at the largest 32-bit integer and highs at the
  // smallest, so a caller can tell it from a real range.
  EXPECT_EQ(range[0], 2147483647.0);
  EXPECT_EQ(range[1], 2147483647.0);
  EXPECT_EQ(range[3], -2147483648.0);
  EXPECT_EQ(range[4], -2147483648.0);
  EXPECT_EQ(range[2], 0);
  EXPECT_EQ(range[5], 0);
  // Design y runs up, pixels down: the box takes the lowest and highest of each.
  const Point3d points[] = {{0, 0, 0}, {40, 30, 0}, {10, 20, 0}};
  ASSERT_EQ(GetProjectedRange(instance_, points, 3, range), 0);
  EXPECT_NEAR(range[0], 0, 1);
  EXPECT_NEAR(range[1], 0, 1);
  EXPECT_NEAR(range[3], 40, 1);
  EXPECT_NEAR(range[4], 30, 1);
}

}  // namespace view_bitmap_tests
