/*
 * Checks how cells made of filled shapes and holes are painted: a fill pass joins the shapes into
 * regions and fills them, and the outlines are drawn afterwards. Small cells are built word by
 * word, opened as designs and compared by pixel, once drawn directly and once through a recorded
 * display list. Calling the cell renderer on its own shows which cells it takes, since it returns
 * the position after the cell, or the position it was given if it leaves the cell to the ordinary
 * scan. The region calls are also tested alone, because they yield GDI regions when drawing but
 * slot numbers when recording.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/core/element_access.h"
#include "engine/core/linkages.h"
#include "engine/display/display_list.h"
#include "engine/display/element_display.h"
#include "engine/display/region_ops.h"
#include "engine/elements/element_chain.h"
#include "tests/display/update_fixture.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::DesignBuilder;
using test::ElementSpec;
using test::Picture;
using test::Square;
using test::Opcodes;
using Items = std::vector<int32_t>;
namespace op = display_op;

constexpr uint16_t kHole = 0x8000;
// Kept apart from the colour numbers, which start at 0.
constexpr int kNoFill = -1;

// Counts 16-bit words: 18 fixed words, then the body and the linkages. A cell header must state
// the size of everything nested in it, so the sums have to match exactly what the builder writes.
int32_t Words(const ElementSpec& s) { return static_cast<int32_t>(18 + s.body.size() + s.linkages.size()); }

int32_t Words(const std::vector<ElementSpec>& components) {
  int32_t n = 0;
  for (const ElementSpec& c : components) n += Words(c);
  return n;
}

// A cell of the components; extra words in its header make a cell whose nesting never closes.
int AddCell(DesignBuilder& b, const std::vector<ElementSpec>& components, int32_t extra = 0) {
  // The header comes before its components, so their total size is worked out first. Its offset is
  // returned because the tests hand it to the renderer or read the cell from there.
  const int at = b.Element(test::CellHeader(Words(components) + extra, {0, 0, 0, 100, 100, 0}, false));
  for (const ElementSpec& c : components) b.Element(c);
  return at;
}

class FilledCells : public test::UpdateTest {
 protected:
  // The ring: an outer square filled with colour 4 and a hole square inside it.
  int OpenRing() {
    DesignBuilder b;
    const int at = AddCell(b, {Square(20, 80, 1, 4), Square(40, 60, 2, kNoFill, kHole)});
    b.EndWord();
    OpenPrepared(b, "ring.dgn");
    return at;
  }
};

// The same ring is painted by a scan of the file and from a chain held in memory, and both must
// look alike. Along row 50 the probes lie outside (10), on the outer outline (20), in the ring
// (30), on the hole's outline (40) and in the hole (50). FillPass must be back at 0 so that later
// draws are not taken for fills.
TEST_F(FilledCells, ARingShowsTheBackgroundInItsHoleAndBothOutlinesByScanAndFromMemory) {
  const int at = OpenRing();
  for (int from_memory = 0; from_memory < 2; ++from_memory) {
    SCOPED_TRACE(from_memory ? "DrawElementInCurrentView" : "scan");
    canvas_.Clear();
    if (from_memory) {
      ElementChain chain;
      ASSERT_EQ(ReadElementChain(Master()->File, at, &chain), 0);
      DrawElementInCurrentView(kInstance, &chain, nullptr);
    } else {
      Update(true);
    }
    EXPECT_EQ(At(50, 50), test::Canvas::kWhite) << "the hole";
    EXPECT_EQ(At(30, 50), kFill) << "the ring in fill colour 4";
    EXPECT_EQ(At(20, 50), kOuter) << "the outer outline in its own colour";
    EXPECT_EQ(At(40, 50), kInner) << "the hole's outline in its own colour";
    EXPECT_EQ(At(10, 50), test::Canvas::kWhite);
    EXPECT_EQ(view_->FillPass, 0);
  }
}

TEST_F(FilledCells, TheRecordingHoldsBothPassesAndItsReplayIsTheDirectPicture) {
  OpenRing();
  const Picture direct = Update(true);
  const Picture recorded = Update(false);
  ASSERT_EQ(view_->PictureValid, 1);
  EXPECT_EQ(recorded, direct) << "the replay at the end of the recording";
  EXPECT_EQ(Update(false), direct) << "a later replay of the picture";

  std::vector<int32_t> ops = Opcodes(view_->Display->Items());
  std::vector<int32_t> passes;
  // Pens and file marks are left out, so that only the order of the drawing steps is compared.
  for (int32_t code : ops)
    if (code != op::kPen && code != op::kDgnMark && code != op::kFileStart) passes.push_back(code);
  // The outer square becomes a region, then the hole, the two are combined, and the hole's region
  // is deleted before the result is filled and deleted in turn. The two runs at the end are the
  // outlines, which must follow the fill or it would cover them.
  EXPECT_EQ(passes, (std::vector<int32_t>{op::kFillRun, op::kCreateRegion, op::kFillRun, op::kCreateRegion,
                                          op::kCombineRegions, op::kDeleteRegion, op::kFillRegion,
                                          op::kDeleteRegion, op::kRun, op::kRun}));
  const Items& items = view_->Display->Items();
  // Codes and operands share one flat list, so the following word is tested as well. The loop
  // stops four short of the end because it reads the fifth word of the record. Exclusive-or cuts
  // the hole out, since area covered by both squares cancels.
  for (size_t i = 0; i + 4 < items.size(); ++i)
    if (items[i] == op::kCombineRegions && items[i + 1] == 1) {
      EXPECT_EQ(items[i + 4], platform::RGN_XOR);
    }
}

// Which cells the filled-cell pass takes, and what it fills, by the centre of a ring and a pixel
// of the ring itself.
TEST_F(FilledCells, CellsTheFillPassTakesOrLeavesAndWhatItFills) {
  // A centre of 0 means that only the return value is checked, not the picture. That suits the
  // unclosed cell, whose header claims 30 words more than its components have.
  struct Case {
    const char* what;
    std::vector<ElementSpec> components;
    int32_t extra_header_words;
    bool taken;
    platform::ColorRef centre, ring, hole_edge;
  };
  const ElementSpec filled = Square(20, 80, 1, 4), hole = Square(40, 60, 2, kNoFill, kHole);
  const Case cases[] = {
      {"a filled shape without a hole after it", {Square(40, 60, 2, kNoFill, kHole), filled}, 0, false,
       kFill, kFill, kFill},
      {"a nesting that never closes", {filled, hole}, 30, false, 0, 0, 0},
      {"a first hole joins everything by OR",
       {Square(10, 90, 1, kNoFill, kHole), filled, hole}, 0, true, kFill, kFill, kInner},
      {"a hole on a level that is off", {filled, Square(40, 60, 2, kNoFill, kHole, 3)}, 0, true, kFill, kFill, kFill},
      {"a hole of one pixel first adds no region",
       {Square(50, 50, 2, kNoFill, kHole), filled, hole}, 0, true, test::Canvas::kWhite, kFill,
       kInner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DesignBuilder b;
    const int at = AddCell(b, c.components, c.extra_header_words);
    b.EndWord();
    OpenPrepared(b, "cases.dgn");
    // Only the hole in the fourth case lies on level 3. With the level off it neither cuts the
    // fill nor gets an outline, so all three probes show the fill colour.
    record_->LevelDisplay[3] = 0;
    Update(true);
    DisplayParams params;
    const int32_t after = record_->Renderer->DrawCellAtPosition(at, record_->LevelDisplay.data(), &params,
                                                                Master()->File);
    if (c.taken) {
      // A cell header takes 26 words, so the position after a cell that was taken is its start
      // plus 26 plus its components.
      EXPECT_EQ(after, at + 26 + Words(c.components));
    } else {
      EXPECT_EQ(after, at) << "left to the scan";
    }
    if (c.centre) {
      canvas_.Clear();
      Update(true);
      // The probe sits at row 45 rather than 50 to stay clear of the one-pixel hole at (50, 50) in
      // the last case.
      EXPECT_EQ(At(50, 45), c.centre);
      EXPECT_EQ(At(30, 50), c.ring);
      EXPECT_EQ(At(40, 50), c.hole_edge) << "a hole's outline, drawn only on a level that is on";
    }
    Close();
  }
}

TEST_F(FilledCells, ANestedCellHeaderFillsTheRegionSoFarInItsOwnColour) {
  DesignBuilder b;
  const ElementSpec first = Square(5, 35, 1, 4);
  const std::vector<ElementSpec> nested = {Square(50, 90, 1, 5), Square(60, 80, 2, kNoFill, kHole)};
  // The outer header has to count the nested header's own 26 words as well as both sets of
  // components. Otherwise the nesting would close too early.
  b.Element(test::CellHeader(Words(first) + 26 + Words(nested), {0, 0, 0, 100, 100, 0}, false));
  b.Element(first);
  b.Element(test::CellHeader(Words(nested), {50, 50, 0, 90, 90, 0}, true));
  for (const ElementSpec& c : nested) b.Element(c);
  b.EndWord();
  OpenPrepared(b, "nested.dgn");
  Update(true);
  EXPECT_EQ(At(20, 20), kFill) << "the first region, filled at the nested header in its colour";
  // (55, 70) lies between the nested squares, whose edges start at 50 and 60, so it shows the
  // nested cell's own colour 5. The first square keeps colour 4 because its region was closed
  // before the nested cell began.
  EXPECT_EQ(At(55, 70), kOtherFill);
  EXPECT_EQ(At(70, 70), test::Canvas::kWhite) << "the nested cell's hole";
}

TEST_F(FilledCells, RegionsAreGdiRegionsDirectlyAndSlotsWhileRecording) {
  DesignBuilder b;
  b.EndWord();
  OpenPrepared(b, "regions.dgn");
  test::Canvas second;
  // Taken after the second canvas exists, so its objects are part of the count. Every region made
  // below must be deleted for the numbers to match at the end.
  const size_t objects = platform::LiveGdiObjectCount();
  view_->SecondTarget = second.dc();
  RegionValue a = CreateRectRegion(kInstance, 0, 0, 10, 10);
  const int32_t triangle[6] = {0, 0, 20, 0, 0, 20};
  RegionValue t = CreatePolygonRegion(kInstance, triangle, 3, platform::WINDING);
  ASSERT_TRUE(platform::IsValidObject(GdiRegion(a)));
  ASSERT_TRUE(platform::IsValidObject(GdiRegion(t)));
  EXPECT_EQ(CombineRegions(kInstance, a, a, t, platform::RGN_OR), platform::COMPLEXREGION);
  EXPECT_NE(SelectClipRegion(kInstance, view_->Dc, a), platform::RGN_ERROR);
  // GetClipRgn copies into a region that already exists, so an empty one is made for it. It
  // returns 1 if the context has a clip and 0 if it has none.
  platform::RegionHandle clip = platform::CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(platform::GetClipRgn(second.dc(), clip), 1) << "the second target takes the clip too";
  EXPECT_TRUE(platform::EqualRgn(clip, GdiRegion(a)));
  SelectClipRegion(kInstance, view_->Dc, 0);
  EXPECT_EQ(platform::GetClipRgn(second.dc(), clip), 0);
  platform::DeleteObject(clip);
  DeleteRegion(kInstance, a);
  DeleteRegion(kInstance, t);
  // The second canvas is local to this test, so the view must drop its context before it goes.
  view_->SecondTarget = {};
  EXPECT_EQ(platform::LiveGdiObjectCount(), objects);

  view_->Display = new DisplayList(kInstance);
  view_->DisplayListState = 1;
  // Slots are handed out from 1 upwards. 0 is kept to mean no region, which lets it double as the
  // failure result when all are in use.
  for (int slot = 1; slot < kRegionSlots; ++slot)
    ASSERT_EQ(CreateRectRegion(kInstance, 0, 0, slot, slot), static_cast<RegionValue>(slot));
  const int32_t count = view_->Display->Count();
  EXPECT_EQ(CreatePolygonRegion(kInstance, triangle, 3, platform::WINDING), 0u) << "every slot in use";
  EXPECT_EQ(view_->Display->Count(), count) << "and nothing recorded";
  EXPECT_EQ(CombineRegions(kInstance, 0, 0, 1, platform::RGN_OR), 0);
  FillRegionSolid(kInstance, 0, kFill);
  DeleteRegion(kInstance, 7);
  EXPECT_EQ(CreateRectRegion(kInstance, 0, 0, 1, 1), 7u) << "a freed slot is taken again";
  // Recording is switched off first, so that the replay draws on the canvas instead of being
  // recorded.
  view_->DisplayListState = 0;
  canvas_.Clear();
  view_->Display->Replay(kReplayDraw);
  EXPECT_TRUE(canvas_.Inked().empty()) << "combine and fill on slot 0 do nothing";
  EXPECT_EQ(Items(view_->Display->Items().begin(), view_->Display->Items().begin() + 3),
            (Items{op::kCreateRegion, 1, 5}))
      << "a rectangle is recorded as five points";
}

TEST_F(FilledCells, TheFilledShapesInsideTheCellsOfSamp27AreLeftToTheScan) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/samp27.dgn");
  ASSERT_EQ(AllocateInstance(), kInstance);
  ASSERT_EQ(OpenInstance(kInstance, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), kInstance);
  record_ = GetInstanceRecord(kInstance);
  ASSERT_EQ(PrepareActiveDesign(kInstance), 0);
  view_ = record_->Views[record_->CurrentView].get();
  view_->Flags1 |= view_flag::kAreaFill;
  FileBlock* f = record_->AttachedFiles->File ? record_->AttachedFiles->File : GetCurrentFileBlock();
  ASSERT_NE(f, nullptr);
  int cells = 0, filled_in_cells = 0, status = 0;
  bool in_cell = false;
  // The second word of an element holds the number of words that follow the first two, hence the
  // step of e[1] + 2. The walk ends at the end word or when no element can be read.
  for (int p = kFirstElementWord; const uint16_t* e = ReadElementAtWord(p, f, &status); p += e[1] + 2) {
    if (status == kReadEndWord) break;
    const int type = ElementType(e[0]);
    // Only an element that is not a component changes the state, so it stays set through all parts
    // of a cell, nested headers included.
    if (!IsComplexComponent(e[0])) in_cell = type == 2;
    if (in_cell && (type == 6 || type == 14 || type == 15) && (e[16] & 0x800)) {
      int found = 0, colour = 0;
      GetFillColorLinkage(e, &found, &colour);
      if (found) ++filled_in_cells;
    }
    // Only outermost cell headers are offered to the renderer. Getting the same position back
    // means that the cell was not taken.
    if (type != 2 || IsComplexComponent(e[0])) continue;
    ++cells;
    DisplayParams params;
    EXPECT_EQ(record_->Renderer->DrawCellAtPosition(p, record_->LevelDisplay.data(), &params, f), p);
  }
  EXPECT_GT(cells, 0);
  // Proves that the cells do hold filled shapes, so the result above is not down to a file with
  // nothing to fill.
  EXPECT_EQ(filled_in_cells, 58);
}

}  // namespace
}  // namespace krt
