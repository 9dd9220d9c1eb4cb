/*
 * Runs edits, drawing and animation calls on an element of a read-write design and compares the
 * outcome with pixels, words read from disk and undo journal entries. Current() binds the file's
 * one current element to a file position, so a test names its target by the word position it got
 * when placing it. Pixel checks read a canvas whose rows run downwards, which puts design y 30 at
 * row 70. Journal checks clear the journal first, so the kinds listed belong to the edit just
 * made.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/file_settings.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/elements/arc_builders.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/elements_state.h"
#include "engine/geometry/field_codecs.h"
#include "engine/tools/tool_services.h"
#include "platform/gdi/gdi.h"
#include "tests/elements/current_element_canvas.h"
#include "tests/support/canvas.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::CurrentElementEdit;
using test::kBlack;

TEST_F(CurrentElementEdit, HighlightStandsOutFromTheElementsColour) {
  int white = Line(10, 90, 50, 0);
  back_.Clear();
  // White is drawn mid-grey when highlighted, whereas the red line further down turns green.
  EXPECT_EQ(Current(white)->Highlight(-1, 1), 0);
  EXPECT_EQ(back_.At(50, 50), platform::RgbColor(127, 127, 127));
  EXPECT_EQ(FileCurrentElement(Record())->GetHighlightState(), 1);

  int red = Line(10, 90, 30, 1);
  EXPECT_EQ(Current(red)->Highlight(-1, 1), 0);
  EXPECT_EQ(back_.At(50, 70), platform::RgbColor(0, 200, 0));
  // Binding the element again before UnHighlight does not lose the way back: the pixel returns to
  // the line's own red and the state to 0.
  EXPECT_EQ(Current(red)->UnHighlight(), 0);
  EXPECT_EQ(back_.At(50, 70), platform::RgbColor(255, 0, 0));
  EXPECT_EQ(FileCurrentElement(Record())->GetHighlightState(), 0);

  // Built with an instance number but bound to no element, so Highlight has nothing to draw and
  // returns an error code.
  CurrentElement unbound(kInstance);
  EXPECT_EQ(unbound.Highlight(-1, 1), kNoInstance);
}

TEST_F(CurrentElementEdit, BlinkAlternates) {
  int red = Line(10, 90, 30, 1);
  CurrentElement* c = Current(red);
  // The first step highlights, the second restores the line's red and the third highlights again.
  const platform::ColorRef seen[3] = {platform::RgbColor(0, 200, 0), platform::RgbColor(255, 0, 0),
                                      platform::RgbColor(0, 200, 0)};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c->BlinkStep(), 0);
    EXPECT_EQ(back_.At(50, 70), seen[i]);
    // A blink in its highlighted phase reports state 2, where a plain Highlight reports 1; the
    // restored phase reports 0 in both cases.
    EXPECT_EQ(c->GetHighlightState(), i == 1 ? 0 : 2);
  }
}

TEST_F(CurrentElementEdit, DrawAndEraseTouchOnlyTheScreen) {
  int red = Line(10, 90, 30, 1);
  // The snapshot is taken after the line has been appended, so a later difference could come from
  // nothing but Draw or Erase.
  std::string disk = test::ReadWholeFile(path_);
  EXPECT_EQ(Current(red)->Draw(), 0);
  EXPECT_EQ(back_.At(50, 70), platform::RgbColor(255, 0, 0));
  EXPECT_EQ(Current(red)->Erase(), 0);
  EXPECT_EQ(back_.At(50, 70), kBlack);
  EXPECT_EQ(test::ReadWholeFile(path_), disk);
}

TEST_F(CurrentElementEdit, WindowAreaWidensAFlatRange) {
  // Both ends have y 50, so the range has no height of its own to fit a window to.
  int line = Line(10, 90, 50);
  // A wide window, so the widened height sets the scale.
  view_->PixelRect[2] = 400;
  view_->PixelRect[3] = 50;
  EXPECT_EQ(Current(line)->WindowArea(2), 0);
  // Entries 1 and 4 are the low and high y: the flat range became 20 units high, 40 to 60, centred
  // on the line. For x just the centre, (10 + 90) / 2 = 50, is checked.
  EXPECT_DOUBLE_EQ(view_->WindowArea[1], 40);
  EXPECT_DOUBLE_EQ(view_->WindowArea[4], 60);
  EXPECT_DOUBLE_EQ((view_->WindowArea[0] + view_->WindowArea[3]) / 2, 50);
  EXPECT_EQ(view_->UpdateRequest, kUpdateFullRedraw);
}

TEST_F(CurrentElementEdit, EllipseHandlesSitAtTheQuarterPoints) {
  ElementAttributes a = Active();
  a.Origin = {50, 50, 0};
  // Equal axes make a circle of radius 40 about (50, 50), so the quarter points fall on whole
  // pixels such as (90, 50).
  a.PrimaryAxis = a.SecondaryAxis = 40;
  a.SweepAngle = 360;
  ElementChain ellipse;
  ASSERT_EQ(CreateCircleElement(kInstance, &a, &ellipse), 0);
  int at = Append(ellipse);
  // Clearing here keeps ink from before the handles out of the pixel count below.
  back_.Clear();
  EXPECT_EQ(Current(at)->DrawSelectionHandles(1), 0);
  // Pixel rows run down from the top: design y 50 + 40 is row 10.
  // Each handle is the outline of a block 3 pixels about its point.
  EXPECT_EQ(back_.Inked().size(), 4u * 24u);
  for (auto [x, y] : {std::pair{90, 50}, {50, 10}, {10, 50}, {50, 90}}) {
    SCOPED_TRACE(x * 1000 + y);
    // The block's inked box about the point, within a pixel of rounding.
    int lo_x = 100, hi_x = -1, lo_y = 100, hi_y = -1;
    for (auto [px, py] : back_.Inked()) {
      // Five pixels take in the 3-pixel reach plus rounding, and stay far from the neighbouring
      // handles.
      if (std::abs(px - x) > 5 || std::abs(py - y) > 5) continue;
      lo_x = std::min(lo_x, px), hi_x = std::max(hi_x, px);
      lo_y = std::min(lo_y, py), hi_y = std::max(hi_y, py);
    }
    // From 3 pixels left of the point to 3 pixels right is a difference of 6, although the block
    // is 7 pixels wide.
    EXPECT_NEAR(hi_x - lo_x, 6, 1);
    EXPECT_NEAR(hi_y - lo_y, 6, 1);
    EXPECT_NEAR((lo_x + hi_x) / 2.0, x, 1);
    EXPECT_NEAR((lo_y + hi_y) / 2.0, y, 1);
  }
  EXPECT_EQ(Current(at)->DrawSelectionHandles(0), 0);
  // The check accepts an empty list as well as pixels that were painted back to black.
  const auto left = back_.Inked();
  EXPECT_TRUE(std::all_of(left.begin(), left.end(),
                          [&](auto p) { return back_.At(p.first, p.second) == kBlack; }));
}

TEST_F(CurrentElementEdit, DisplayInDCLeavesTheViewAsItWas) {
  int line = Line(10, 90, 50, 1);
  platform::DcHandle dc = platform::CreateCompatibleDC({});
  platform::BitmapHandle bitmap = platform::CreateBitmap(200, 100, 1, 32);
  // The previous bitmap is kept because it has to be selected back before the new one can be
  // deleted.
  platform::BitmapHandle old = platform::SelectObject(dc, bitmap);
  // A new bitmap has no defined content, so it is filled with white before red pixels are counted.
  platform::PatBlt(dc, 0, 0, 200, 100, platform::WHITENESS);
  // A copy, not a reference, since DisplayInDC works through the same view and the comparison
  // needs the earlier values.
  ViewState before = view_->State();
  platform::DcHandle view_dc = view_->Dc;
  back_.Clear();
  EXPECT_EQ(Current(line)->DisplayInDC(dc, {0, 0, 200, 100}, 2), 0);
  EXPECT_EQ(std::memcmp(&before, &view_->State(), sizeof before), 0);
  EXPECT_EQ(view_->Dc, view_dc);
  // Fitted: the line runs through the middle row across most of the bitmap.
  int red = 0;
  for (int x = 0; x < 200; ++x) red += platform::GetPixel(dc, x, 50) == platform::RgbColor(255, 0, 0);
  EXPECT_GT(red, 150);
  // Nothing reached the host's view.
  EXPECT_TRUE(back_.Inked().empty());
  platform::SelectObject(dc, old);
  platform::DeleteObject(bitmap);
  platform::DeleteDC(dc);
}

TEST_F(CurrentElementEdit, CopyAppendsAnOffsetCopy) {
  int line = Line(10, 30, 20);
  std::vector<uint16_t> before = DiskElement(line);
  // The end of the design before the copy is the position where the copy will begin.
  int end = File()->EndWord;
  EXPECT_EQ(Current(line)->Copy({0, 0, 0}, {100, 50, 0}), 0);
  std::vector<uint16_t> copy = DiskElement(end);
  // The offset is the second point less the first, (100, 50): the start (10, 20) becomes (110, 70)
  // and the end's x goes from 30 to 130.
  EXPECT_EQ(Long(copy, 18), 110);
  EXPECT_EQ(Long(copy, 20), 70);
  EXPECT_EQ(Long(copy, 22), 130);
  EXPECT_EQ(DiskElement(line), before);
  EXPECT_EQ(FileCurrentElement(Record())->GetFilePosition(), line);
}

TEST_F(CurrentElementEdit, MoveRotateAndScaleRecordOneModifyEntryEach) {
  int line = Line(10, 30, 20);
  const double pending = Record()->Settings->ActiveXScale;
  ClearJournal();
  // The shift (5, 7) takes the line from (10, 20)-(30, 20) to (15, 27)-(35, 27). The length in
  // words does not change, so the element is rewritten at its old position.
  EXPECT_EQ(Current(line)->Move({0, 0, 0}, {5, 7, 0}), 0);
  std::vector<uint16_t> e = DiskElement(line);
  EXPECT_EQ(Long(e, 18), 15);
  EXPECT_EQ(Long(e, 20), 27);
  EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoModify});
  EXPECT_EQ(FileCurrentElement(Record())->GetFilePosition(), line);

  ClearJournal();
  // The pivot is the line's start, so the end, 20 units to its right at (35, 27), swings up to
  // (15, 47).
  EXPECT_EQ(Current(line)->Rotate({15, 27, 0}, 90), 0);
  e = DiskElement(line);
  EXPECT_EQ(Long(e, 22), 15);
  EXPECT_EQ(Long(e, 24), 47);
  EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoModify});

  ClearJournal();
  // The end lies 20 above the pivot and doubling makes that 40, so its y becomes 27 + 40 = 67.
  EXPECT_EQ(Current(line)->Scale({15, 27, 0}, 2, 2, 1), 0);
  e = DiskElement(line);
  EXPECT_EQ(Long(e, 24), 67);
  EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoModify});
  // The pending move values are back.
  EXPECT_EQ(Record()->Settings->ActiveXScale, pending);
}

TEST_F(CurrentElementEdit, DeleteAndDrop) {
  int line = Line(10, 30, 20);
  ClearJournal();
  EXPECT_EQ(Current(line)->Delete(), 0);
  // Deleting marks the element in its header word and leaves its words at the same position, which
  // is why it can still be read there.
  EXPECT_TRUE(IsDeletedElement(DiskElement(line)[0]));
  EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoDelete});
  EXPECT_EQ(FileCurrentElement(Record())->CheckFor(), kNoValidCurrentElement);

  test::ChainDesign d = test::MakeChainDesign();
  // The words from the cell header up to the deleted element go in as one chain, so the header
  // keeps its components behind it.
  int cell = AppendWords(d.builder, d.cell, d.deleted);
  ClearJournal();
  EXPECT_EQ(Current(cell)->Drop(), 0);
  EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoDrop});
  EXPECT_EQ(FileCurrentElement(Record())->CheckFor(), kNoValidCurrentElement);
  EXPECT_TRUE(IsDeletedElement(DiskElement(cell)[0]));
  // The first component stands alone now.
  std::vector<uint16_t> first = DiskElement(cell + 26);
  EXPECT_FALSE(IsDeletedElement(first[0]));
  // Bit 0x80 of the first word marks a component of a complex element; dropping the cell has to
  // clear it.
  EXPECT_FALSE(first[0] & 0x80);
  EXPECT_EQ(first[0] >> 8, 3);
}

TEST_F(CurrentElementEdit, AnimationsAddAndRemoveTheirBits) {
  int line = Line(10, 30, 20);
  CurrentElement* c = Current(line);
  EXPECT_EQ(c->AnimateFlowAlong(1, 4, 2.5), 0);
  EXPECT_EQ(c->AnimateBlink(1), 0);
  const ElementAnimationList& list = *Record()->Settings->Animations;
  // Both animations are held as bits for the same element, 4 | 16 = 20, so adding the blink must
  // keep the flow's bit.
  EXPECT_EQ(list.GetBits(c->GetFileBlock(), line), 4 | 16);
  ASSERT_NE(list.First(), nullptr);
  // The flow's settings survive the blink that was added after it.
  EXPECT_EQ(list.First()->Steps, 4);
  EXPECT_EQ(list.First()->ArrowSize, 2.5);
  EXPECT_EQ(c->AnimateBlink(0), 0);
  EXPECT_EQ(c->AnimateFlowAlong(0, 0, 0), 0);
  EXPECT_EQ(list.GetBits(c->GetFileBlock(), line), 0);
  // With the bits back at 0, switching off an animation that is not there is reported rather than
  // ignored.
  EXPECT_EQ(c->AnimateFlash(0), kNotAnimated);
  CurrentElement unbound(kInstance);
  EXPECT_EQ(unbound.AnimateFlash(1), kNoValidCurrentElement);
}

}  // namespace
}  // namespace krt
