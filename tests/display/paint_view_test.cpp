/*
 * Paints an open design into an in-memory surface and checks pixels, view state and host messages
 * afterwards. The fixture writes a design of one line, opens it read-only and opens its current
 * view; a test then requests an update and calls krt::PaintView. The request has to be made before
 * the paint, since a normal paint uses it up, and the number of "done" texts at the host tells a
 * redraw from a mere copy. Other tests call the background, scroll and transparent copy routines
 * directly. Where live GDI objects are counted, the surface has to be gone before the second
 * count.
 */
#include "engine/display/paint_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/view_record.h"
#include "engine/geometry/hpgl_writer.h"
#include "tests/display/render_fixture.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

namespace paint_view_tests {

using namespace krt;
using platform::RgbColor;

constexpr int kW = 40, kH = 30;
const platform::Rect kBounds{0, 0, kW, kH};

// A 32-bit surface with its context, standing in for a window's paint target.
struct Surface {
  explicit Surface(int w = kW, int h = kH) {
    bitmap = platform::CreateBitmap(w, h, 1, 32);
    dc = platform::CreateDeviceContext(bitmap, {});
  }
  // The context goes first, because GDI does not want a bitmap deleted while a context still has
  // it selected.
  ~Surface() {
    platform::DeleteDC(dc);
    platform::DeleteObject(bitmap);
  }
  // The default rectangle covers a surface of the default size; a surface of another size passes
  // its own. Right and bottom edges are not filled, as usual with FillRect.
  void Fill(platform::ColorRef c, platform::Rect r = kBounds) {
    platform::BrushHandle b = platform::CreateSolidBrush(c);
    platform::FillRect(dc, r, b);
    platform::DeleteObject(b);
  }
  // Reads kW x kH pixels row by row whatever size the surface was given, so it suits surfaces of
  // the default size. Two results can be compared directly as pictures.
  std::vector<platform::ColorRef> Pixels() const {
    std::vector<platform::ColorRef> out;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) out.push_back(platform::GetPixel(dc, x, y));
    return out;
  }
  platform::BitmapHandle bitmap;
  platform::DcHandle dc;
};

// The fixture has the same name as the function under test. Inside the tests the plain name means
// this class, which is why the calls are written krt::PaintView.
class PaintView : public krt::test::EngineTest {
 protected:
  void SetUp() override {
    krt::test::EngineTest::SetUp();
    krt::test::DesignBuilder b;
    b.Line2d(0, 0, 1000, 1000);
    b.EndWord();
    Open(b, "paint.dgn");
  }
  // The design as the painted instance, with its view open.
  void Open(const krt::test::DesignBuilder& b, const char* name) {
    const std::string path = b.WriteTo(name);
    instance_ = AllocateInstance();
    // Success is the instance's own number coming back. A failed ASSERT leaves only this helper,
    // not the test that called it.
    ASSERT_EQ(OpenInstance(instance_, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr),
              instance_);
    // Taken anew at each Open, because a test may close the first instance and open another
    // design; the old pointer must not be used after that.
    record_ = GetInstanceRecord(instance_);
    OpenView(instance_, record_->CurrentView, 0, 0);
    ASSERT_NE(View(), nullptr);
  }
  ViewRecord* View() { return record_->Views[record_->CurrentView].get(); }
  // Counts from the start of the test, not since the last paint. A paint that only copies leaves
  // the number as it was.
  int Updates() { return static_cast<int>(host_.Texts("done").size()); }

  int instance_ = 0;
  InstanceRecord* record_ = nullptr;
};

TEST_F(PaintView, RepaintWithoutRequestOnlyCopiesTheBackBuffer) {
  Surface target;
  RequestViewUpdate(instance_, kUpdateFullRedraw);
  krt::PaintView(instance_, target.dc, kBounds, nullptr);
  EXPECT_EQ(Updates(), 1);
  ASSERT_TRUE(View()->BackBuffer);
  EXPECT_EQ(GetViewUpdateRequest(instance_), kUpdateNone);
  const auto first = target.Pixels();

  // Spoils the picture first, so that the second paint has to bring it back. Without this a paint
  // that did nothing would pass as well.
  target.Fill(RgbColor(200, 10, 10));
  krt::PaintView(instance_, target.dc, kBounds, nullptr);
  EXPECT_EQ(Updates(), 1);
  EXPECT_EQ(target.Pixels(), first);
}

TEST_F(PaintView, APictureIsBlittedOncePerTarget) {
  // The design from SetUp is closed before Open replaces instance_ and record_, as nothing would
  // refer to it afterwards.
  CloseInstance(instance_);
  krt::test::DesignBuilder b;
  b.Element(krt::test::RasterHeader(9, 4, 2));
  b.Element(krt::test::RasterRow(0, 0, 4, {1, 2, 1}));
  b.Element(krt::test::RasterRow(0, 1, 4, {4}));
  b.EndWord();
  Open(b, "picture.dgn");
  Surface target;
  // Double-buffered, the view's context is the back buffer: one blit. Kept only, the window and
  // the buffer are two targets.
  DisplayState& ds = Engine().display;
  for (int draw : {1, 0}) {
    SCOPED_TRACE(draw);
    ds.DoubleBufferDraw = draw;
    // Without a buffer to start from, each pass has to set one up under the draw mode just chosen.
    FreeBackBuffer(instance_);
    RequestViewUpdate(instance_, kUpdateFullRedraw);
    // The call count is a running total, so the blits of one paint are the difference: 1 with
    // drawing into the buffer, 2 when window and buffer are drawn separately.
    const uint64_t before = platform::StretchDIBitsCallCount();
    krt::PaintView(instance_, target.dc, kBounds, nullptr);
    EXPECT_EQ(platform::StretchDIBitsCallCount() - before, draw ? 1u : 2u);
  }
  ds.DoubleBufferDraw = 1;
}

TEST_F(PaintView, NothingIsPaintedForInstanceZeroOrRequest32) {
  Surface target;
  target.Fill(RgbColor(1, 2, 3));
  const auto before = target.Pixels();
  krt::PaintView(0, target.dc, kBounds, nullptr);
  RequestViewUpdate(instance_, kUpdatePaintNothing);
  krt::PaintView(instance_, target.dc, kBounds, nullptr);
  // The request is still pending, whereas a paint that goes through resets it to kUpdateNone.
  EXPECT_EQ(GetViewUpdateRequest(instance_), kUpdatePaintNothing);
  EXPECT_EQ(Updates(), 0);
  EXPECT_EQ(target.Pixels(), before);
}

TEST_F(PaintView, DisabledUpdatesRedrawButCopyNothing) {
  Surface target;
  target.Fill(RgbColor(1, 2, 3));
  const auto before = target.Pixels();
  // Corresponds to the plan that draws into kNone: the scan runs and the host hears of it, but no
  // pixel of the target changes.
  record_->UpdatesDisabled = 1;
  RequestViewUpdate(instance_, kUpdateFullRedraw);
  krt::PaintView(instance_, target.dc, kBounds, nullptr);
  EXPECT_EQ(Updates(), 1);
  EXPECT_EQ(target.Pixels(), before);
}

TEST_F(PaintView, BackBufferFollowsTheWindowSizeAndIsFreedWhole) {
  // Taken with the design and its view already open, so the comparison covers just what painting
  // adds.
  size_t objects = platform::LiveGdiObjectCount();
  {
    Surface target;
    RequestViewUpdate(instance_, kUpdateFullRedraw);
    krt::PaintView(instance_, target.dc, kBounds, nullptr);
    const platform::Rect smaller{0, 0, 20, 10};
    // Requested again because the first paint used the request up. The 40 x 30 buffer does not fit
    // the 20 x 10 bounds and has to be replaced.
    RequestViewUpdate(instance_, kUpdateFullRedraw);
    krt::PaintView(instance_, target.dc, smaller, nullptr);
    platform::BitmapDescription d;
    ASSERT_TRUE(platform::GetBitmapDescription(View()->BackBuffer, &d));
    EXPECT_EQ(d.width, 20);
    EXPECT_EQ(d.height, 10);
    FreeBackBuffer(instance_);
    EXPECT_FALSE(View()->BackBuffer);
    EXPECT_FALSE(View()->BackBufferContext);
  }
  // The recorded picture keeps its replay's pens until its view goes.
  delete View()->Display;
  // Cleared because the view is still open and must not come upon the deleted picture when it is
  // closed later.
  View()->Display = nullptr;
  EXPECT_EQ(platform::LiveGdiObjectCount(), objects);
}

TEST_F(PaintView, ClosingThePaintedInstanceFreesItsBackBuffer) {
  size_t objects = platform::LiveGdiObjectCount();
  {
    Surface target;
    RequestViewUpdate(instance_, kUpdateFullRedraw);
    krt::PaintView(instance_, target.dc, kBounds, nullptr);
    ASSERT_TRUE(View()->BackBuffer);
  }
  // Closing is the only clean-up here: back buffer, its context and the recorded picture all have
  // to go with the instance for the counts to agree.
  CloseInstance(instance_);
  EXPECT_EQ(platform::LiveGdiObjectCount(), objects);
}

TEST_F(PaintView, BackgroundIsFilledOnScreenOnly) {
  record_->BackgroundColor = RgbColor(0, 0, 255);
  for (int mode : {0, 2, 6}) {
    Surface target;
    target.Fill(RgbColor(9, 9, 9));
    SetOutputMode(mode);
    // Covers x 2 to 4 and y 3 to 6, as right and bottom are left out. So (2, 3) and (4, 6) are its
    // opposite corners, and (5, 7) lies just outside.
    FillViewBackground(instance_, target.dc, platform::Rect{2, 3, 5, 7});
    // The mode is not tied to the instance in this call, so it is set back at once, before the
    // next pass or a failed check.
    SetOutputMode(0);
    platform::ColorRef expect = mode == 0 ? RgbColor(0, 0, 255) : RgbColor(9, 9, 9);
    EXPECT_EQ(platform::GetPixel(target.dc, 2, 3), expect) << "mode " << mode;
    EXPECT_EQ(platform::GetPixel(target.dc, 4, 6), expect) << "mode " << mode;
    EXPECT_EQ(platform::GetPixel(target.dc, 5, 7), RgbColor(9, 9, 9)) << "mode " << mode;
  }
}

TEST_F(PaintView, ScrollShiftsTheBackBufferAndShowsIt) {
  Surface target;
  RequestViewUpdate(instance_, kUpdateFullRedraw);
  krt::PaintView(instance_, target.dc, kBounds, nullptr);
  // The scroll works from the view's pixel size, which is set here to that of the buffer.
  View()->PixelWidth = kW;
  View()->PixelHeight = kH;
  platform::SetPixel(View()->BackBufferContext, 10, 10, RgbColor(255, 0, 0));
  // The picture moves against the offsets: the pixel at (10, 10) goes to (10 - 3, 10 + 2) = (7,
  // 12). The target shows it too, without another PaintView.
  ScrollBackBuffer(instance_, 3, -2);
  EXPECT_EQ(platform::GetPixel(target.dc, 7, 12), RgbColor(255, 0, 0));
  EXPECT_EQ(platform::GetPixel(View()->BackBufferContext, 7, 12), RgbColor(255, 0, 0));
}

// The three transparent copies: a blue 4 x 4 bitmap with one red pixel over a green target.
TEST_F(PaintView, TransparentCopiesLeaveOutTheColour) {
  enum Kind { kPlain, kRect, kVia };
  for (Kind kind : {kPlain, kRect, kVia}) {
    for (bool present : {true, false}) {
      Surface target(8, 8);
      target.Fill(RgbColor(0, 255, 0), {0, 0, 8, 8});
      platform::DcHandle memory = platform::CreateCompatibleDC(target.dc);
      platform::BitmapHandle bitmap = platform::CreateCompatibleBitmap(target.dc, 4, 4);
      platform::BitmapHandle old = platform::SelectObject(memory, bitmap);
      platform::BrushHandle blue = platform::CreateSolidBrush(RgbColor(0, 0, 255));
      platform::FillRect(memory, {0, 0, 4, 4}, blue);
      platform::DeleteObject(blue);
      platform::SetPixel(memory, 1, 2, RgbColor(255, 0, 0));
      // Yellow does not occur in the bitmap, so in that pass nothing is left out and the red pixel
      // has to arrive as well.
      platform::ColorRef colour = present ? RgbColor(255, 0, 0) : RgbColor(255, 255, 0);
      if (kind == kPlain) {
        BlitTransparent(target.dc, memory, bitmap, 2, 2, colour);
      } else {
        // These two copies take the bitmap itself. GDI lets a bitmap be selected into one context
        // at a time, so it has to leave this one first.
        platform::SelectObject(memory, old);
        platform::DcHandle work = platform::CreateCompatibleDC(target.dc);
        if (kind == kRect) BlitTransparentRect(target.dc, 2, 2, 4, 4, bitmap, colour);
        if (kind == kVia) BlitTransparentVia(target.dc, work, bitmap, 2, 2, colour);
        platform::DeleteDC(work);
        // Selected again so that the check of the source and the clean-up below are the same for
        // the three kinds.
        old = platform::SelectObject(memory, bitmap);
      }
      SCOPED_TRACE(testing::Message() << "kind " << kind << " present " << present);
      // The red pixel (1, 2) lands at (2 + 1, 2 + 2) = (3, 4). The copy covers 2 to 5 both ways,
      // so (2, 2) and (5, 5) are its corners and (6, 6) is still the target's green.
      EXPECT_EQ(platform::GetPixel(target.dc, 3, 4),
                present ? RgbColor(0, 255, 0) : RgbColor(255, 0, 0));
      EXPECT_EQ(platform::GetPixel(target.dc, 2, 2), RgbColor(0, 0, 255));
      EXPECT_EQ(platform::GetPixel(target.dc, 5, 5), RgbColor(0, 0, 255));
      EXPECT_EQ(platform::GetPixel(target.dc, 6, 6), RgbColor(0, 255, 0));
      // The source bitmap itself comes out unchanged.
      EXPECT_EQ(platform::GetPixel(memory, 1, 2), RgbColor(255, 0, 0));
      platform::SelectObject(memory, old);
      platform::DeleteObject(bitmap);
      platform::DeleteDC(memory);
    }
  }
}

}  // namespace paint_view_tests
