/*
 * Checks the view record and the tables around it: its starting state, update requests, saved
 * states, display lists, view slots and the decoding of stored view ranges. Most tests work on the
 * current view of a one-line design opened on instance 1, changing its fields directly and then
 * calling either a method of the view or an engine function that takes the instance number.
 * Display lists and pens belong to the view, so several tests follow what happens to them when the
 * view is cleared, restored or freed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/element_display.h"
#include "engine/display/scan_registrations.h"
#include "engine/display/view_record.h"
#include "engine/geometry/field_codecs.h"
#include "platform/gdi/gdi.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

// Fixture whose design is opened before each test. The base SetUp must run first, since the engine
// calls that follow depend on it.
class ViewRecords : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    test::DesignBuilder b;
    b.Line2d(0, 0, 100, 100);
    b.EndWord();
    ASSERT_EQ(AllocateInstance(), 1);
    ASSERT_EQ(OpenInstance(1, b.WriteTo("views.dgn").c_str(), kKindDgn2d, 1, 0, nullptr), 1);
    record_ = GetInstanceRecord(1);
    view_ = record_->Views[static_cast<size_t>(record_->CurrentView)].get();
    ASSERT_NE(view_, nullptr);
  }

  // A display list holding one recorded point, owned by the view.
  DisplayList* GiveDisplayList(ViewRecord* v) {
    // The view's pointer is overwritten without releasing an earlier list, so this may be called
    // only on a view that has none.
    v->Display = new DisplayList;
    v->Display->MoveTo(1, 2);
    v->PictureValid = 1;
    return v->Display;
  }

  // Both are borrowed from the instance. After FreeAllViews the view is gone and view_ must not be
  // used.
  InstanceRecord* record_ = nullptr;
  ViewRecord* view_ = nullptr;
};

TEST_F(ViewRecords, NewViewHasZeroStateWithUnitReplayZoom) {
  ViewRecord v(3, 7);
  EXPECT_EQ(v.GetInstanceIndex(), 3);
  EXPECT_EQ(v.GetViewNumber(), 7);
  EXPECT_EQ(v.ReplayZoomX, 1.0);
  EXPECT_EQ(v.ReplayZoomY, 1.0);
  EXPECT_EQ(v.XScale, 0);
  EXPECT_EQ(v.PictureValid, 0);
  EXPECT_EQ(v.DisplayListState, 0);
  EXPECT_EQ(v.GetDisplayListMode(), display_list_mode::kNone);
  EXPECT_EQ(v.Display, nullptr);
  for (double w : v.WindowArea) EXPECT_EQ(w, 0);
  // The saved slots start with unit zoom too, so restoring one that was never filled does not
  // bring in a zoom of zero.
  EXPECT_EQ(v.SavedStates[1].ReplayZoomX, 1.0);
}

TEST_F(ViewRecords, UpdateRequestsFollowTheirRules) {
  struct Case {
    int pending, request, expected;
  } cases[] = {
      {3, 2, 3},    // a pending full redraw is not lowered to a replay
      {2, 3, 3},
      {0, 2, 2},
      {3, 32, 32},
      {0, 256, 3},  // becomes a full redraw
      {2, 128, 3},
  };
  for (const Case& c : cases) {
    // The pending value is set directly, so each row starts from a known state and does not depend
    // on the one before.
    view_->UpdateRequest = c.pending;
    RequestViewUpdate(1, c.request);
    EXPECT_EQ(GetViewUpdateRequest(1), c.expected) << c.pending << " then " << c.request;
  }
}

TEST_F(ViewRecords, InvalidateRequestClearsTheDisplayListsOfTheFilesViews) {
  DisplayList* list = GiveDisplayList(view_);
  // A second view of the same instance shows the same file and is cleared too.
  record_->Views[5] = std::make_unique<ViewRecord>(1, 5);
  DisplayList* other = GiveDisplayList(record_->Views[5].get());
  const int32_t current = record_->CurrentView;

  view_->UpdateRequest = 0;
  RequestViewUpdate(1, kUpdateInvalidate);

  // The index noted before the call is put back, so the request is read from the view it was made
  // on even if walking the other views moved it.
  record_->CurrentView = current;
  EXPECT_EQ(GetViewUpdateRequest(1), kUpdateFullRedraw);
  EXPECT_TRUE(list->Items().empty());
  EXPECT_EQ(view_->PictureValid, 0);
  EXPECT_TRUE(other->Items().empty());
  EXPECT_EQ(record_->Views[5]->PictureValid, 0);
}

// Four numbered slots hold a view's geometry and flags. Device handles stay out of a restore
// because a saved one may have been deleted since, while the present one would be lost.
TEST_F(ViewRecords, SaveAndRestoreBringBackGeometryButNeverHandles) {
  view_->WindowArea[3] = 500;
  view_->XScale = 2;
  view_->PixelRect[2] = 400;
  view_->Flags1 = view_flag::kWeights;
  view_->SaveState(1);

  view_->WindowArea[3] = 900;
  view_->XScale = 7;
  view_->PixelRect[2] = 40;
  view_->Flags1 = 0;
  // Handles taken while the view was away, say by a print, stay as they are now.
  const platform::DcHandle dc(0x1234);
  const platform::PenHandle pen(0x5678);
  view_->Dc = dc;
  view_->Pen = pen;
  view_->RestoreState(1);

  EXPECT_EQ(view_->WindowArea[3], 500);
  EXPECT_EQ(view_->XScale, 2);
  EXPECT_EQ(view_->PixelRect[2], 400);
  EXPECT_EQ(view_->Flags1, view_flag::kWeights);
  EXPECT_EQ(view_->Dc, dc);
  EXPECT_EQ(view_->Pen, pen);
  // The two handles are made-up numbers. They are cleared because a view that is freed deletes the
  // pen it holds.
  view_->Dc = {};
  view_->Pen = {};

  // Slots outside 0-3 are refused rather than written past.
  view_->SaveState(4);
  view_->RestoreState(-1);
  EXPECT_EQ(view_->XScale, 2);
}

// Clearing drops the recorded items, while invalidating only marks the picture as out of date.
// Both set the reference scale back to 1, so it is put to 0 beforehand to make that visible.
TEST_F(ViewRecords, ClearingEmptiesAListInvalidatingKeepsIt) {
  view_->PictureValid = 1;
  view_->ClearDisplayList();  // no list: only the picture flag
  EXPECT_EQ(view_->PictureValid, 0);

  DisplayList* list = GiveDisplayList(view_);
  list->ReferenceScale = 0;
  view_->InvalidateDisplayList();
  EXPECT_EQ(view_->PictureValid, 0);
  EXPECT_EQ(list->Items().size(), 4u) << "its one run of one point";
  EXPECT_EQ(list->ReferenceScale, 1);

  view_->PictureValid = 1;
  list->ReferenceScale = 0;
  view_->ClearDisplayList();
  EXPECT_EQ(view_->PictureValid, 0);
  EXPECT_TRUE(list->Items().empty());
  EXPECT_EQ(list->ReferenceScale, 1);
}

TEST_F(ViewRecords, FreeSlotsAreFoundUntilAllSixteenAreTaken) {
  const int first = FindFreeViewSlot(1);
  ASSERT_GE(first, 0);
  for (int n = 0; n < kViewsPerInstance; ++n) {
    auto& slot = record_->Views[static_cast<size_t>(n)];
    // Views made when the design was opened are kept, and only empty slots are filled.
    if (!slot) slot = std::make_unique<ViewRecord>(1, n);
  }
  GiveDisplayList(record_->Views[9].get());
  EXPECT_EQ(FindFreeViewSlot(1), -1);

  record_->Views[12].reset();
  // Slot 12 is the one gap, so it must be the answer. With every slot empty the search gives 0,
  // the lowest.
  EXPECT_EQ(FindFreeViewSlot(1), 12);

  // The views go with their display lists; the sanitizer sees any that stays behind.
  FreeAllViews(1);
  for (const auto& slot : record_->Views) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(FindFreeViewSlot(1), 0);
  EXPECT_EQ(FindFreeViewSlot(77), -1);  // no such instance
}

TEST_F(ViewRecords, AFreedViewDeletesThePenItHeld) {
  platform::DcHandle dc = platform::CreateCompatibleDC({});
  // The count is taken after the device context exists, so the pen alone accounts for the
  // difference of one.
  const size_t before = platform::LiveGdiObjectCount();
  view_->Dc = dc;
  SelectElementPen(record_, nullptr, 3, 0);
  ASSERT_TRUE(view_->Pen);
  EXPECT_EQ(platform::LiveGdiObjectCount(), before + 1);

  FreeAllViews(1);
  EXPECT_EQ(platform::LiveGdiObjectCount(), before);
  // The view deletes its pen but not the context it was lent, which stays with the test and is
  // deleted after the count is checked.
  platform::DeleteDC(dc);
}

// Builds one view block: flags at word 0, origin from 5, delta from 11, conversion at 53 and
// active z at 57. The other words stay zero.
std::vector<uint16_t> ViewInfoWords(uint16_t flags, std::array<int32_t, 3> origin,
                                    std::array<int32_t, 3> delta) {
  std::vector<uint16_t> w(kViewInfoWords, 0);
  w[0] = flags;
  for (int i = 0; i < 3; ++i) {
    SetElementLong(w.data(), 5 + 2 * i, origin[static_cast<size_t>(i)]);
    SetElementLong(w.data(), 11 + 2 * i, delta[static_cast<size_t>(i)]);
  }
  SetElementDouble(w.data(), 53, 2.5);
  SetElementLong(w.data(), 57, -40);
  return w;
}

TEST_F(ViewRecords, StoredViewRangesTakeTheirDeltas) {
  const auto words = ViewInfoWords(0x80, {100, 200, -5}, {-300, -50, 10});
  const ViewInfo info = DecodeViewInfo(words.data());
  EXPECT_EQ(info.Flags, 0x80);
  EXPECT_EQ(info.Conversion, 2.5);
  EXPECT_EQ(info.ActiveZ, -40);

  // A header view takes a negative x delta by its size; its y delta keeps its sign.
  double header[6];
  DecodeViewInfoRange(info, header);
  // High x is 100 + 300 = 400 because the delta of -300 counts by its size. High y is 200 - 50 =
  // 150, and high z is -5 + 10 = 5.
  const double header_expected[6] = {100, 200, -5, 400, 150, 5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(header[i], header_expected[i]) << i;

  double saved[6];
  DecodeSavedViewRange(info, saved);
  // A saved view adds the same delta with its sign, so high x is 100 - 300 = -200.
  const double saved_expected[6] = {100, 200, -5, -200, 150, 5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(saved[i], saved_expected[i]) << i;

  // The most negative delta has no 32-bit absolute value; it is taken widened.
  const auto extreme = ViewInfoWords(0, {0, 0, 0}, {INT32_MIN, 0, 0});
  DecodeViewInfoRange(DecodeViewInfo(extreme.data()), header);
  EXPECT_EQ(header[3], 2147483648.0);
}

TEST_F(ViewRecords, RangesEncodeAsOriginAndDeltaHeldToThirtyTwoBits) {
  uint16_t words[12] = {};
  // Values are cut towards zero, -10.7 giving -10. The x delta is taken before cutting: 989.9 +
  // 10.7 = 1000.6 gives 1000, where cutting the ends first would give 999. The z delta of 5e12
  // does not fit and is held at the largest 32-bit value.
  const double range[6] = {-10.7, 20.2, 0, 989.9, 220.9, 5e12};
  EncodeViewOriginDelta(range, words);
  EXPECT_EQ(GetElementLong(words, 0), -10);
  EXPECT_EQ(GetElementLong(words, 2), 20);
  EXPECT_EQ(GetElementLong(words, 6), 1000);
  EXPECT_EQ(GetElementLong(words, 8), 200);
  EXPECT_EQ(GetElementLong(words, 10), INT32_MAX);
}

}  // namespace
}  // namespace krt
