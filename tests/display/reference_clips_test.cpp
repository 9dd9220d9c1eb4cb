/*
 * Exercises how a reference drawing is clipped by its boundary polygon and mask polygons. A test
 * first opens a master with the reference attached, then packs a ClipTable into the attachment's
 * flat vertex array, and only then updates the view or calls the region builder directly. Results
 * are read back as canvas pixels, as opcodes in the recorded display list, or as handles left in
 * the instance record. Several tests also compare the count of live GDI objects before and after,
 * so a region that is not freed fails them.
 */
#include "engine/display/reference_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_list.h"
#include "engine/elements/element_chain.h"
#include "engine/geometry/reference_transform.h"
#include "tests/display/update_fixture.h"

namespace krt {
namespace {

using test::DesignBuilder;
using test::Picture;
using test::Square;
namespace op = display_op;

constexpr IntPoint2d kSeparator = {kClipBreakMarker, kClipBreakMarker};

// Returns a closed ring: the first corner is repeated, so a square takes five table entries, not
// four. The run starts and counts expected further down rest on this.
std::vector<IntPoint2d> SquareVertices(int32_t lo, int32_t hi) {
  return {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}, {lo, lo}};
}

// The vertex table: the boundary, then each mask after a separator.
struct ClipTable {
  std::vector<IntPoint2d> boundary;
  std::vector<std::vector<IntPoint2d>> masks;
};

class ReferenceClips : public test::UpdateTest {
 protected:
  // An empty master with a reference over it whose one filled square covers the whole window.
  void OpenWithReference(const DesignBuilder& master) {
    OpenPrepared(master, "clip_master.dgn");
    DesignBuilder r;
    r.Element(Square(0, 100, 1, 4, 0, 1, false));
    r.EndWord();
    const std::string path = r.WriteTo("clip_reference.dgn");
    node_ = AddAttachedFileNode(kKindDgn2d, record_, path.c_str(), kFileModeReadOnly);
    ASSERT_NE(node_, nullptr);
    node_->Reference = new ReferenceAttachment;
    reference_ = node_->Reference;
    reference_->DisplayFlag = 1;
    reference_->Kind = kKindDgn2d;
    reference_->LevelDisplay.fill(1);
    record_->ReferenceOptions[1] = 1;
  }
  void OpenWithReference() {
    DesignBuilder master;
    master.EndWord();
    OpenWithReference(master);
  }

  // Flattens the table into boundary, separator, mask, separator, mask. A boundary and one mask of
  // five vertices each give 5 + 1 + 5 = 11 entries. Call it after OpenWithReference, whose
  // attachment it fills.
  void SetClip(const ClipTable& t) {
    std::vector<IntPoint2d> all = t.boundary;
    for (const auto& mask : t.masks) {
      all.push_back(kSeparator);
      all.insert(all.end(), mask.begin(), mask.end());
    }
    // The attachment's array has a fixed size; a longer table stops here, before the copy could
    // write past its end.
    ASSERT_LE(all.size(), static_cast<size_t>(kMaxClipVertices));
    std::copy(all.begin(), all.end(), reference_->ClipVertices);
    // The boundary count leaves out the separator, while the total counts separators too. With a
    // mask present, the first separator therefore sits at index ClipBoundaryCount.
    reference_->ClipBoundaryCount = static_cast<int16_t>(t.boundary.size());
    reference_->ClipVertexCount = static_cast<int16_t>(all.size());
    // The clip points in master coordinates, as the redraw prepares them.
    BuildReferenceTransform(kKindDgn2d, reference_, view_->Rotation);
  }

  AttachedFileNode* node_ = nullptr;
  ReferenceAttachment* reference_ = nullptr;
};

// What shows of the reference: a pixel outside the boundary, inside it, and inside the mask.
TEST_F(ReferenceClips, BoundaryAndMasksClipTheReferenceDirectlyAndInTheRecordedPicture) {
  // The sampled points suit a boundary of 20 to 80 and a mask of 40 to 60: (10, 50) lies outside
  // both, (30, 30) between them, (50, 50) in the mask.
  struct Case {
    const char* what;
    int no_boundary, clip_off;
    bool masked;
    platform::ColorRef outside, inside, in_mask;
  };
  const platform::ColorRef none = test::Canvas::kWhite, fill = kFill;
  const Case cases[] = {
      {"boundary only", 0, 0, false, none, fill, fill},
      {"boundary with a mask", 0, 0, true, none, fill, none},
      {"boundary cleared, the mask cut out of the whole window", 1, 0, true, fill, fill, none},
      {"reference clipping off in the view", 0, 1, true, fill, fill, fill},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenWithReference();
    ClipTable table{SquareVertices(20, 80), {}};
    if (c.masked) table.masks.push_back(SquareVertices(40, 60));
    SetClip(table);
    reference_->NoBoundary = c.no_boundary;
    view_->ReferenceClipOff = c.clip_off;
    for (bool direct : {true, false}) {
      SCOPED_TRACE(direct ? "direct" : "recorded");
      const Picture picture = Update(direct);
      EXPECT_EQ(At(10, 50), c.outside);
      EXPECT_EQ(At(30, 30), c.inside);
      EXPECT_EQ(At(50, 50), c.in_mask);
      // The clip regions last no longer than the drawing of the reference, so after an update the
      // record holds none.
      EXPECT_EQ(record_->ReferenceClipRegion, 0u);
      EXPECT_EQ(record_->MaskRegionCount, 0);
      if (!direct) {
        EXPECT_EQ(Update(false), picture) << "the replay rebuilds the same clip";
      }
    }
    Close();
  }
}

TEST_F(ReferenceClips, ARecordedClipIsBuiltSelectedAndMovesWithTheReferenceWhenPanned) {
  OpenWithReference();
  SetClip({SquareVertices(20, 80), {SquareVertices(40, 60)}});
  Update(false);
  ASSERT_EQ(view_->PictureValid, 1);
  const std::vector<int32_t> ops = test::Opcodes(view_->Display->Items());
  auto first = [&](int32_t code) { return std::find(ops.begin(), ops.end(), code) - ops.begin(); };
  EXPECT_EQ(std::count(ops.begin(), ops.end(), op::kCreateRegion), 2) << "boundary and mask";
  EXPECT_LT(first(op::kCreateRegion), first(op::kSelectClip));
  EXPECT_LT(first(op::kSelectClip), first(op::kCombineRegions)) << "the boundary first, then its mask";
  EXPECT_EQ(std::count(ops.begin(), ops.end(), op::kSelectClip), 3)
      << "the boundary, the boundary with its mask, then the clip put back";
  EXPECT_EQ(std::count(ops.begin(), ops.end(), op::kDeleteRegion), 2);
  const std::vector<int32_t>& items = view_->Display->Items();
  // The scan goes word by word, not item by item, so the bound keeps items[i + 4] inside the list
  // wherever the opcode's value turns up.
  for (size_t i = 0; i + 4 < items.size(); ++i)
    if (items[i] == op::kCombineRegions && items[i + 1] == 1) {
      EXPECT_EQ(items[i + 4], platform::RGN_XOR);
    }

  // The window moves 10 units right: the picture, and its clip, 10 pixels left.
  const int32_t recorded = view_->Display->Count();
  // Both x limits move together, which keeps the scale: pixel x now shows design x + 10. Pixel 15
  // shows 25, inside the boundary; 75 shows 85, past it; 40 shows 50, in the mask; 25 shows 35,
  // left of the mask.
  view_->WindowArea[0] += 10;
  view_->WindowArea[3] += 10;
  Update(false);
  EXPECT_EQ(view_->Display->Count(), recorded) << "replayed, not recorded again";
  EXPECT_EQ(At(15, 30), kFill);
  EXPECT_EQ(At(75, 30), test::Canvas::kWhite);
  EXPECT_EQ(At(40, 50), test::Canvas::kWhite) << "the mask moved too";
  EXPECT_EQ(At(25, 50), kFill);
}

TEST_F(ReferenceClips, AFenceClippedUpdateDrawsInsideTheFenceAndDropsAReferenceOutsideIt) {
  DesignBuilder master;
  master.Line2d(0, 70, 100, 70);
  master.EndWord();
  OpenWithReference(master);
  SetClip({SquareVertices(20, 40), {}});
  DesignBuilder fence;
  const int at = fence.Element(Square(60, 90, 0, -1, 0, 1, false));
  record_->FenceChain = new ElementChain;
  ASSERT_EQ(LoadElementIntoChain(&fence.Words()[static_cast<size_t>(at)], record_->FenceChain), 0);
  record_->FenceShown = 1;
  // The fence is drawn again after each update: the canvas stays the view's context.
  view_->FixedContext = 1;
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct" : "recorded");
    // The update clears the flag, so it has to be set again for the second pass.
    record_->ClipToFence = 1;
    Update(direct);
    EXPECT_EQ(canvas_.Row(100 - 70), [] {
      std::vector<int> xs;
      for (int x = 60; x <= 90; ++x) xs.push_back(x);
      return xs;
    }()) << "the master's line inside the fence only (x = 90: the fence drawn again after it)";
    EXPECT_EQ(At(30, 30), test::Canvas::kWhite) << "the reference lies outside the fence";
    EXPECT_EQ(record_->ClipToFence, 0) << "the flag holds for one update";
    EXPECT_FALSE(record_->OuterClipRegion);
  }
  Update(false);
  EXPECT_EQ(canvas_.Row(100 - 70).size(), 100u) << "the next update is not clipped";

  // Against the fence the boundary leaves nothing: the reference is not drawn.
  const size_t objects = platform::LiveGdiObjectCount();
  // This region starts at pixel column 60 and the boundary ends at 40. They do not meet, so the
  // builder reports the reference as outside.
  record_->OuterClipRegion = platform::CreateRectRgn(60, 0, 100, 100);
  EXPECT_EQ(BuildReferenceClip(kInstance, reference_), kReferenceClipOutside);
  EXPECT_EQ(record_->ReferenceClipRegion, 0u);
  platform::DeleteObject(record_->OuterClipRegion);
  record_->OuterClipRegion = {};
  EXPECT_EQ(platform::LiveGdiObjectCount(), objects);
}

TEST_F(ReferenceClips, ABoundaryThatEnclosesNothingLeavesNothingSelected) {
  OpenWithReference();
  // Each point has y 20, so the outline runs along one line and has no area. This gives a
  // different code from a boundary that lies outside the outer clip.
  SetClip({{{20, 20}, {80, 20}, {50, 20}, {20, 20}}, {}});
  const size_t objects = platform::LiveGdiObjectCount();
  EXPECT_EQ(BuildReferenceClip(kInstance, reference_), kReferenceClipEmpty);
  EXPECT_EQ(record_->ReferenceClipRegion, 0u);
  // GetClipRgn fills an existing region, so one must be created first. It returns 0 when the
  // context has no clip and 1 when it has one.
  platform::RegionHandle clip = platform::CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(platform::GetClipRgn(view_->Dc, clip), 0) << "no clip left behind";
  platform::DeleteObject(clip);
  EXPECT_EQ(platform::LiveGdiObjectCount(), objects);
  Update(true);
  EXPECT_TRUE(canvas_.Inked().empty()) << "the reference is not drawn";
}

TEST_F(ReferenceClips, MaskRunsEndAtSeparatorsAndShortRunsCutNothing) {
  OpenWithReference();
  // Nineteen entries: boundary 0 to 4, separator 5, triangle 6 to 8, separators 9 and 10 around
  // the empty mask, square 11 to 15, separator 16, pair 17 and 18.
  SetClip({SquareVertices(10, 90), {{{30, 30}, {40, 30}, {30, 40}}, {}, SquareVertices(50, 70), {{1, 1}, {2, 2}}}});
  struct Run {
    int start, count;
  };
  std::vector<Run> runs;
  // The walk starts at the boundary's end, index 5. Each call moves position on and returns the
  // length of the next run; 0 ends the loop.
  int position = 5, start = -1;
  while (int n = NextClipMaskRun(*reference_, &position, &start)) runs.push_back({start, n});
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].start, 6);
  EXPECT_EQ(runs[0].count, 3);
  EXPECT_EQ(runs[1].start, 11) << "past two separators";
  EXPECT_EQ(runs[1].count, 5);
  EXPECT_EQ(runs[2].start, 17);
  // The walk still reports the pair. Dropping a run too short to enclose an area is left to
  // BuildReferenceClip, which makes two mask regions from these three runs.
  EXPECT_EQ(runs[2].count, 2);
  EXPECT_EQ(position, reference_->ClipVertexCount);

  // The fence's clip stands while the reference is drawn and comes back after it.
  platform::RegionHandle outer = platform::CreateRectRgn(0, 0, 100, 60);
  record_->OuterClipRegion = outer;
  platform::SelectClipRgn(view_->Dc, outer);
  const size_t objects = platform::LiveGdiObjectCount();
  ASSERT_EQ(BuildReferenceClip(kInstance, reference_), kReferenceClipDrawn);
  EXPECT_EQ(record_->MaskRegionCount, 2) << "the two-vertex run is skipped";
  EXPECT_NE(record_->ReferenceClipRegion, 0u);
  FreeReferenceClipRegions(kInstance);
  EXPECT_EQ(record_->MaskRegionCount, 0);
  EXPECT_EQ(record_->ReferenceClipRegion, 0u);
  EXPECT_EQ(platform::LiveGdiObjectCount(), objects);
  platform::RegionHandle clip = platform::CreateRectRgn(0, 0, 0, 0);
  ASSERT_EQ(platform::GetClipRgn(view_->Dc, clip), 1);
  EXPECT_TRUE(platform::EqualRgn(clip, outer)) << "the outer clip is put back";
  platform::DeleteObject(clip);
  platform::SelectClipRgn(view_->Dc, {});
  platform::DeleteObject(outer);
  // The handle was just deleted, so the record must not keep it for later drawing or the teardown.
  record_->OuterClipRegion = {};
}

TEST_F(ReferenceClips, PolygonsOfAnySizeAndCountsPastTheTableAreSafe) {
  OpenWithReference();
  // More vertices than any fixed pixel array held.
  std::vector<Point3d> circle;
  // Steps of half a degree: 720 of them make a full turn without repeating the first vertex.
  // Vertex 0 is (90, 50) and vertex 180, at 90 degrees, is (50, 90).
  for (int i = 0; i < 720; ++i) {
    const double a = i * std::numbers::pi / 360;
    circle.push_back({50 + 40 * std::cos(a), 50 + 40 * std::sin(a), 0});
  }
  std::vector<Point3d> pixels(circle.size());
  RegionValue region = BuildClipPolygonRegion(kInstance, circle.data(), static_cast<int>(circle.size()), 1,
                                              pixels.data());
  ASSERT_NE(region, 0u);
  EXPECT_TRUE(platform::PtInRegion(GdiRegion(region), 50, 50));
  EXPECT_EQ(pixels[0].x, 90);
  EXPECT_EQ(pixels[0].y, 50);
  EXPECT_EQ(pixels[180].x, 50);
  EXPECT_EQ(pixels[180].y, 10) << "design y 90 is pixel row 10";
  platform::DeleteObject(GdiRegion(region));

  // An open outline keeps its last vertex.
  const Point3d triangle[3] = {{10, 10, 0}, {90, 10, 0}, {10, 90, 0}};
  region = BuildClipPolygonRegion(kInstance, triangle, 3, 1, nullptr);
  platform::Rect box{};
  EXPECT_NE(platform::GetRgnBox(GdiRegion(region), &box), platform::NULLREGION);
  EXPECT_LT(box.top, 15) << "the region reaches up to the last vertex at row 10";
  platform::DeleteObject(GdiRegion(region));
  EXPECT_EQ(BuildClipPolygonRegion(kInstance, triangle, 0, 1, nullptr), 0u);
  EXPECT_EQ(BuildClipPolygonRegion(kInstance, triangle, 3, 0, nullptr), 0u) << "projected, not made";

  // Counts a file could carry: bounded by the table.
  SetClip({SquareVertices(20, 80), {SquareVertices(40, 60)}});
  // The table has 11 entries in use. The counts are set far past them, then below zero, and the
  // builder must still report a drawn clip.
  reference_->ClipVertexCount = 30000;
  reference_->ClipBoundaryCount = 200;
  EXPECT_EQ(BuildReferenceClip(kInstance, reference_), kReferenceClipDrawn);
  FreeReferenceClipRegions(kInstance);
  reference_->ClipBoundaryCount = -4;
  EXPECT_EQ(BuildReferenceClip(kInstance, reference_), kReferenceClipDrawn);
  FreeReferenceClipRegions(kInstance);
}

}  // namespace
}  // namespace krt
