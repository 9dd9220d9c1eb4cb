// The line-weight sample drawn by the renderer into a dialog's control through instance 0's
// borrowed view: the black box, the line across its middle half at the weight's pixel width,
// and instance 0's record as it was.
#include "engine/dialogs/weight_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_services.h"
#include "engine/display/view_record.h"
#include "engine/tools/view_operations.h"
#include "platform/dialogs/dialogs.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

namespace p = platform;

std::vector<unsigned char> BytesOf(const InstanceRecord& r) {
  const auto* b = reinterpret_cast<const unsigned char*>(&r);
  return std::vector<unsigned char>(b, b + sizeof r);
}

class WeightSample : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    p::DialogTemplate t;
    t.name = "sample";
    t.caption = "Sample";
    t.cx = 160;
    t.cy = 130;
    t.items.push_back(p::MakeDialogItem(p::kButtonClass, p::WS_VISIBLE | p::WS_DISABLED | p::BS_OWNERDRAW,
                                        kWeightSampleItem, 10, 10, 120, 100));
    dialog_ = p::CreateDialogIndirectParam(p::Window(), t, [](p::Window, uint32_t, p::WPARAM, p::LPARAM) -> p::LRESULT { return 0; }, 0);
    ASSERT_TRUE(dialog_);
    p::ShowWindow(dialog_, p::SW_SHOW);
    p::UpdateWindow(dialog_);
    p::PumpMessages();
    // The sample is read from the control's own pixels, in its client coordinates.
    sample_ = p::GetDlgItem(dialog_, kWeightSampleItem);
    p::GetClientRect(sample_, &box_);
  }
  void TearDown() override {
    if (p::IsWindow(dialog_)) p::DestroyWindow(dialog_);
    test::EngineTest::TearDown();
  }
  p::ColorRef At(int x, int y) {
    const p::DcHandle dc = p::GetDC(sample_);
    const p::ColorRef c = p::GetPixel(dc, x, y);
    p::ReleaseDC(sample_, dc);
    return c;
  }
  static bool Light(p::ColorRef c) { return p::RedOf(c) + p::GreenOf(c) + p::BlueOf(c) > 3 * 128; }
  // The light pixels of column x inside the box: their count and their middle row.
  std::pair<int, double> Column(int x) {
    int n = 0;
    double sum = 0;
    for (int y = box_.top + 2; y < box_.bottom - 2; ++y)
      if (Light(At(x, y))) {
        ++n;
        sum += y;
      }
    return {n, n ? sum / n : -1};
  }

  p::Window dialog_, sample_;
  p::Rect box_{};
};

TEST_F(WeightSample, WeightsDrawTheirPixelWidthAcrossTheMiddleHalfOfABlackBox) {
  const UserOptions& o = Engine().dialogs.options;
  const int w = box_.right - box_.left, h = box_.bottom - box_.top;
  ASSERT_GT(w, 40);
  ASSERT_GT(h, 40);
  for (int weight : {31, 0}) {
    SCOPED_TRACE(weight);
    DrawLineWeightPreview(dialog_, weight);
    // The box two pixels in is black where the line is not; the control's edge is not drawn.
    EXPECT_EQ(At(box_.left + 2, box_.top + 2), p::RgbColor(0, 0, 0));
    EXPECT_EQ(At(box_.right - 3, box_.bottom - 3), p::RgbColor(0, 0, 0));
    EXPECT_NE(At(box_.left + 1, box_.top + 5), p::RgbColor(0, 0, 0)) << "the edge keeps the face";
    // Nothing light outside the middle half across, and the line rises to the right.
    for (int x : {box_.left + 3, box_.left + w / 4 - 10, box_.left + 3 * w / 4 + 10, box_.right - 4})
      EXPECT_EQ(Column(x).first, 0) << "column " << x - box_.left;
    const auto left = Column(box_.left + w / 4 + 8), mid = Column(box_.left + w / 2), right = Column(box_.left + 3 * w / 4 - 8);
    ASSERT_GT(mid.first, 0);
    EXPECT_GT(left.second, mid.second);
    EXPECT_GT(mid.second, right.second);
    EXPECT_NEAR(mid.second, box_.top + h / 2.0, 2.0) << "through the box's centre";
    // A pen of n pixels across a slope of h / w is n / cos(atan(h / w)) pixels high.
    const int pixels = o.WeightPixels[static_cast<size_t>(weight)];
    const double expected = std::max(pixels, 1) * std::hypot(w, h) / w;
    EXPECT_NEAR(mid.first, expected, 1.5);
  }
  EXPECT_EQ(o.WeightPixels[31], 15);
}

TEST_F(WeightSample, InstanceZerosRecordIsPutBackWholeAndItsViewKeepsTheSamplesArea) {
  InstanceRecord* first = GetInstanceTable()[kDefaultInstance].get();
  ASSERT_NE(first, nullptr);
  ViewRecord* v = first->Views[0].get();
  first->MasterKind = 5;
  const p::Window own_window = v->Window;
  const std::vector<unsigned char> before = BytesOf(*first);
  DrawLineWeightPreview(dialog_, 7);
  EXPECT_EQ(BytesOf(*first), before);
  EXPECT_EQ(v->Window, own_window);
  EXPECT_FALSE(v->Dc);
  // The sample's range, doubled about its centre, stays with the view.
  EXPECT_EQ(v->WindowArea[0], -2500);
  EXPECT_EQ(v->WindowArea[1], -1500);
  EXPECT_EQ(v->WindowArea[3], 7500);
  EXPECT_EQ(v->WindowArea[4], 4500);
}

TEST_F(WeightSample, ZoomAboutTheCentreTruncatesTheCentreAndTheCorners) {
  InstanceRecord* first = GetInstanceRecord(kDefaultInstance);
  ViewRecord* v = first->Views[0].get();
  struct Case {
    double area[4];  // low x, low y, high x, high y
    double zoom;
    double expected[4];
  };
  const Case cases[] = {
      {{1, 1, 10, 6}, 1.0, {-4, -2, 14, 8}},
      {{1, 1, 10, 6}, 2.0, {0, 0, 9, 5}},
      // The centre (-1.5, -0.5) truncates towards zero to (-1, 0).
      {{-7, -3, 4, 2}, 4.0, {-3, -1, 1, 1}},
  };
  v->PixelRect[0] = v->PixelRect[1] = 0;
  v->PixelRect[2] = 180;
  v->PixelRect[3] = 100;
  for (const Case& c : cases) {
    v->WindowArea[0] = c.area[0];
    v->WindowArea[1] = c.area[1];
    v->WindowArea[3] = c.area[2];
    v->WindowArea[4] = c.area[3];
    ZoomViewAboutCenter(kDefaultInstance, c.zoom);
    EXPECT_EQ(v->WindowArea[0], c.expected[0]);
    EXPECT_EQ(v->WindowArea[1], c.expected[1]);
    EXPECT_EQ(v->WindowArea[3], c.expected[2]);
    EXPECT_EQ(v->WindowArea[4], c.expected[3]);
    EXPECT_DOUBLE_EQ(v->XScale, 180 / (c.expected[2] - c.expected[0]));
    EXPECT_DOUBLE_EQ(v->YScale, 100 / (c.expected[3] - c.expected[1]));
  }
}

TEST_F(WeightSample, NoDialogOrNoWeightDrawsNothing) {
  const std::vector<unsigned char> before = BytesOf(*GetInstanceTable()[kDefaultInstance]);
  const p::DcHandle dc = p::GetDC(sample_);
  p::PatBlt(dc, 0, 0, box_.right, box_.bottom, p::WHITENESS);
  p::ReleaseDC(sample_, dc);
  DrawLineWeightPreview(p::Window(), 3);
  DrawLineWeightPreview(dialog_, 32);
  DrawLineWeightPreview(dialog_, -1);
  EXPECT_EQ(At(box_.left + 5, box_.top + 5), p::RgbColor(255, 255, 255));
  EXPECT_EQ(BytesOf(*GetInstanceTable()[kDefaultInstance]), before);
}

}  // namespace
}  // namespace krt
