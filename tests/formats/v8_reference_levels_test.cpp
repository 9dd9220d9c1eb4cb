// A V8 design attached to a V8 master: its levels 1-320 start on, the attachment's mask sets
// the levels its words reach, and the reference iterator reads and switches levels past 63.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/attachments/reference_iterator.h"
#include "engine/display/redraw.h"
#include "tests/formats/v8_element_fixtures.h"
#include "tests/formats/v8_sample_copies.h"
#include "tests/support/primitive_trace.h"

namespace krt {
namespace {

namespace fs = std::filesystem;

// Written both as the attachment record's id and into the level mask at offset 40, which ties the
// mask to its attachment.
constexpr uint32_t kAttachmentId = 77;

// A reference design of one line string on the level, which its level table defines.
std::string ReferenceDesign(uint32_t level) {
  // The line string lies inside the 100 x 100 view, so whether it is drawn depends on its level
  // alone. The name table defines that level, which is what lets GetLevels list it past 63.
  test::V8DesignContents d;
  d.graphics = {{"$1", test::FrameRecords({test::Vertices2d(4, {{10, 10}, {90, 90}}, level).Bytes()})}};
  d.name_table = test::FrameRecords({test::LevelDefinition(level, "Default")});
  return test::WriteV8Design(d);
}

std::string AttachmentRecords(const char* name) {
  return test::FrameRecords({test::V8RecordBuilder(100, 372).Id(kAttachmentId).Linkage(31, name, true).Bytes()});
}

// The master's first view and the attachment's level mask in it.
std::string ViewAndMask(std::initializer_list<uint32_t> words) {
  // The record's length follows the number of words, so it tells how far the mask reaches. Each
  // word holds 32 levels from the lowest bit up: level 64 is the top bit of the second word.
  test::V8RecordBuilder mask(99, 52 + 4 * words.size());
  mask.U32(40, kAttachmentId);
  size_t at = 52;
  for (uint32_t w : words) mask.U32(at, w), at += 4;
  return test::FrameRecords({test::V8RecordBuilder(98, 268).Variant(1).U32(264, 0).F64s(40, {1, 0, 0, 0, 1, 0, 0, 0, 1})
                                 .F64s(168, {100, 100, 1}).Bytes(),
                             mask.Bytes()});
}

class V8ReferenceLevels : public test::V8ElementTest {
 protected:
  // Finds the first attached node that is a reference and not deleted, or null when there is none
  // or no design is open.
  AttachedFileNode* Reference() {
    for (AttachedFileNode* n = record_ ? record_->AttachedFiles : nullptr; n; n = n->Next)
      if (!n->Deleted && n->Reference) return n;
    return nullptr;
  }
  // Counts the primitives logged while the reference is drawn. It also gives 0 when there is no
  // reference, so a test that expects 0 has to establish first that one exists.
  size_t Drawn() {
    AttachedFileNode* node = Reference();
    if (!node) return 0;
    test::PrimitiveTrace trace;
    DrawAttachedFile(node, record_, 0);
    return trace.Log().size();
  }
};

TEST_F(V8ReferenceLevels, AV8ReferenceOfTheSampleShowsItsDefaultLevelAsItsTwinShowsLevel5) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  const fs::path folder = fs::path(test::ScratchDir()) / "v8_reference_levels";
  fs::create_directories(folder);
  // One level on each side of 63; both must draw the single line string.
  for (uint32_t level : {64u, 5u}) {
    SCOPED_TRACE(level);
    test::WriteScratchFile("v8_reference_levels/ref.dgn", ReferenceDesign(level));
    const std::string master = test::SampleCopy(
        sample, "v8_reference_levels/master.dgn",
        {{test::kSampleControl, std::string(16, '\0') + test::Deflate(AttachmentRecords("ref.dgn"))}});
    ASSERT_TRUE(OpenDesign(master));
    ASSERT_NE(Reference(), nullptr);
    ASSERT_NE(Reference()->V8, nullptr);
    EXPECT_EQ(Drawn(), 1u);
    // The pen is released before its instance closes, and record_ is cleared because Reference()
    // would otherwise walk the closed design.
    ReleaseViewPen(kInstance);
    CloseInstance(kInstance);
    record_ = nullptr;
  }
}

TEST_F(V8ReferenceLevels, TheMaskSetsTheLevelsItsWordsReachAndTheMembersReachPast63) {
  fs::create_directories(fs::path(test::ScratchDir()) / "v8_mask_levels");
  test::WriteScratchFile("v8_mask_levels/ref.dgn", ReferenceDesign(64));
  struct Case {
    const char* what;
    std::string name_table;
    bool shown;
  };
  // 0x7FFFFFFF clears the top bit of the second word, which is level 64. Ten words cover levels
  // 1-320, so level 300 is on there by its own bit; with two words it lies beyond the mask and
  // keeps its default.
  const Case cases[] = {
      {"no mask", "", true},
      {"two words: levels 1-64 on", ViewAndMask({0xFFFFFFFF, 0xFFFFFFFF}), true},
      {"ten words with level 64 clear", ViewAndMask({~0u, 0x7FFFFFFF, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::V8DesignContents master;
    master.name_table = c.name_table;
    master.control = {{"$1", AttachmentRecords("ref.dgn")}};
    ASSERT_TRUE(OpenDesign(test::WriteScratchFile("v8_mask_levels/master.dgn", test::WriteV8Design(master))));
    ReferenceFileIterator it(kInstance);
    ASSERT_EQ(it.GetCount(), 1);
    ASSERT_EQ(it.Select(0), 0);
    EXPECT_EQ(it.GetLevelOnOff(64), c.shown ? 1 : 0);
    EXPECT_EQ(it.GetLevelOnOff(300), 1) << "levels past the mask's words stay on";
    EXPECT_EQ(Drawn(), c.shown ? 1u : 0u);
    ReleaseViewPen(kInstance);
    CloseInstance(kInstance);
    record_ = nullptr;
  }

  // The members: level 64 on, then off and gone; the list names 1-63 and the defined 64.
  test::V8DesignContents master;
  master.control = {{"$1", AttachmentRecords("ref.dgn")}};
  ASSERT_TRUE(OpenDesign(test::WriteScratchFile("v8_mask_levels/master.dgn", test::WriteV8Design(master))));
  ReferenceFileIterator it(kInstance);
  ASSERT_EQ(it.Select(0), 0);
  std::string all;
  // Builds "1,2,...,64". Levels 65-320 start on too but are not defined in the reference, so they
  // must not appear.
  for (int level = 1; level <= 64; ++level) all += (level > 1 ? "," : "") + std::to_string(level);
  std::string levels;
  ASSERT_EQ(it.GetLevels(&levels), 0);
  EXPECT_EQ(levels, all) << "past 63 only what the reference defines";
  // Levels end at 320, so asking for 321 gives -1 rather than off.
  EXPECT_EQ(it.GetLevelOnOff(321), -1);
  ASSERT_EQ(it.SetLevelOnOff(64, 0), 0);
  EXPECT_EQ(it.GetLevelOnOff(64), 0);
  EXPECT_EQ(Drawn(), 0u);
  // The list replaces the whole state: level 1, not named, goes off, and 64 comes back on. The
  // out-of-range 321 does not make the call fail.
  ASSERT_EQ(it.SetLevels("2,64,300,321"), 0);
  EXPECT_EQ(it.GetLevelOnOff(1), 0);
  EXPECT_EQ(it.GetLevelOnOff(2), 1);
  EXPECT_EQ(it.GetLevelOnOff(64), 1);
  EXPECT_EQ(it.GetLevelOnOff(300), 1);
  ASSERT_EQ(it.GetLevels(&levels), 0);
  // Level 300 is on but undefined, so the list read back is shorter than the one set.
  EXPECT_EQ(levels, "2,64");
  EXPECT_EQ(Drawn(), 1u);
}

}  // namespace
}  // namespace krt
