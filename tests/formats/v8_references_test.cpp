// The V8 sample attached for the session to a copy of the empty 2D seed: its own V8 document,
// its elements drawn through the master's view with the reference's level switches, and its
// levels listed and switched through the reference iterator.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/attachments/reference_attach.h"
#include "engine/attachments/reference_iterator.h"
#include "engine/core/design_preparation.h"
#include "engine/display/redraw.h"
#include "tests/formats/v8_element_fixtures.h"
#include "tests/support/primitive_trace.h"

namespace krt {
namespace {

namespace fs = std::filesystem;

class V8References : public test::V8ElementTest {
 protected:
  size_t DrawnBy(AttachedFileNode* node) {
    test::PrimitiveTrace trace;
    DrawAttachedFile(node, record_, 0);
    return trace.Log().size();
  }
};

TEST_F(V8References, TheSampleAsAReferenceDrawsWithItsOwnLevels) {
  KRT_REQUIRE_TESTDATA(seed, "dgn-v7/seed_2d.dgn");
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  const fs::path folder = fs::path(test::ScratchDir()) / "v8_references";
  fs::create_directories(folder);
  fs::copy_file(seed, folder / "master.dgn", fs::copy_options::overwrite_existing);
  fs::copy_file(sample, folder / "test_dgnv8.dgn", fs::copy_options::overwrite_existing);
  OpenDesign((folder / "master.dgn").string(), kFileModeReadOnly, kKindDgn2d);
  ASSERT_NE(record_, nullptr);
  ASSERT_EQ(record_->MasterKind, kKindDgn2d);
  // Design (-30000, -30000)-(70000, 70000) on the 100 x 100 canvas.
  view_->WindowArea[0] = view_->WindowArea[1] = -30000;
  view_->WindowArea[3] = view_->WindowArea[4] = 70000;
  view_->XScale = view_->YScale = 0.001;
  EXPECT_EQ(DrawnBy(record_->AttachedFiles), 0u) << "the empty master draws nothing";

  ASSERT_EQ(AttachReferenceFromText(kInstance, ("FILE=" + (folder / "test_dgnv8.dgn").string()).c_str(), 0), 0);
  ReferenceFileIterator it(kInstance);
  ASSERT_EQ(it.GetCount(), 1);
  ASSERT_EQ(it.Select(0), 0);
  AttachedFileNode* node = it.node();
  ASSERT_NE(node, nullptr);
  ASSERT_NE(node->V8, nullptr) << "the reference gets a V8 document of its own";
  EXPECT_EQ(record_->AttachedFiles->V8, nullptr);
  EXPECT_EQ(record_->MasterKind, kKindDgn2d) << "the reference leaves the master's kind alone";
  EXPECT_EQ(node->Kind, kKindV8_2d);

  EXPECT_EQ(it.GetLevelCount(), 1);
  std::string name;
  EXPECT_EQ(it.GetLevelInfo(0, &name), 1);
  EXPECT_EQ(name, "Default");
  EXPECT_EQ(it.FindLevelByName("Default"), 64);
  EXPECT_EQ(it.FindLevelByName("Absent"), -1);

  const size_t shown = DrawnBy(node);
  EXPECT_GT(shown, 40u);
  // Every graphic of the sample lies on level 64 but its first record, a line of no length on
  // level 1: with 64 off in the reference only that one is drawn, with 1 off too none.
  ASSERT_EQ(it.SetLevelOnOffQuiet(64, 0), 0);
  EXPECT_EQ(it.GetLevelInfo(0, &name), 0);
  EXPECT_EQ(DrawnBy(node), 1u);
  ASSERT_EQ(it.SetLevelOnOffQuiet(1, 0), 0);
  EXPECT_EQ(DrawnBy(node), 0u);
  ASSERT_EQ(it.SetLevelOnOffQuiet(64, 1), 0);
  ASSERT_EQ(it.SetLevelOnOffQuiet(1, 1), 0);
  EXPECT_EQ(DrawnBy(node), shown);
}

// A V8 master's reference shows its elements; that reference's own reference is not followed.
TEST_F(V8References, AV8MastersReferenceIsDrawnAndItsReferencesAreNotFollowed) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  const fs::path folder = fs::path(test::ScratchDir()) / "v8_nested";
  fs::create_directories(folder);
  fs::copy_file(sample, folder / "far.dgn", fs::copy_options::overwrite_existing);
  auto naming = [](const char* name) {
    test::V8DesignContents d;
    d.control = {{"$1", test::FrameRecords({test::V8RecordBuilder(100, 372).Linkage(31, name, true).Bytes()})}};
    return test::WriteV8Design(d);
  };
  // The middle design holds the sample's records and names the far one.
  test::V8DesignContents middle;
  middle.graphics = {{"$1", test::FrameRecords({test::Line2d(10, 10, 90, 90).Bytes()})}};
  middle.control = {{"$1", test::FrameRecords({test::V8RecordBuilder(100, 372).Linkage(31, "far.dgn", true).Bytes()})}};
  test::WriteScratchFile("v8_nested/middle.dgn", test::WriteV8Design(middle));
  ASSERT_TRUE(OpenDesign(test::WriteScratchFile("v8_nested/master.dgn", naming("middle.dgn"))));
  int nodes = 0;
  AttachedFileNode* reference = nullptr;
  for (AttachedFileNode* n = record_->AttachedFiles; n; n = n->Next) {
    if (n->Deleted) continue;
    ++nodes;
    if (n->Reference) reference = n;
  }
  EXPECT_EQ(nodes, 2) << "the master and its one reference";
  ASSERT_NE(reference, nullptr);
  ASSERT_NE(reference->V8, nullptr);
  EXPECT_EQ(DrawnBy(reference), 1u);
}

// Attached into the file, the V8 reference comes back with the design: read from its attachment
// element, it gets its document again and draws.
TEST_F(V8References, AttachedIntoTheFileItIsDrawnWhenTheDesignOpensAgain) {
  KRT_REQUIRE_TESTDATA(seed, "dgn-v7/seed_2d.dgn");
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  const fs::path folder = fs::path(test::ScratchDir()) / "v8_kept_reference";
  fs::create_directories(folder);
  fs::copy_file(seed, folder / "master.dgn", fs::copy_options::overwrite_existing);
  fs::copy_file(sample, folder / "test_dgnv8.dgn", fs::copy_options::overwrite_existing);
  const std::string master = (folder / "master.dgn").string();
  OpenDesign(master, kFileModeReadWrite, kKindDgn2d);
  ASSERT_NE(record_, nullptr);
  ASSERT_EQ(AttachReferenceFromText(kInstance, "FILE=test_dgnv8.dgn", 1), 0);
  ReleaseViewPen(kInstance);
  CloseInstance(kInstance);
  record_ = nullptr;
  EXPECT_NE(test::ReadWholeFile(master), test::ReadWholeFile(seed)) << "the attachment element was written";

  OpenDesign(master, kFileModeReadOnly, kKindDgn2d);
  ASSERT_NE(record_, nullptr);
  ASSERT_EQ(PrepareActiveDesign(kInstance), 0);
  view_->WindowArea[0] = view_->WindowArea[1] = -30000;
  view_->WindowArea[3] = view_->WindowArea[4] = 70000;
  view_->XScale = view_->YScale = 0.001;
  ReferenceFileIterator it(kInstance);
  ASSERT_EQ(it.GetCount(), 1);
  ASSERT_EQ(it.Select(0), 0);
  ASSERT_NE(it.node()->V8, nullptr);
  EXPECT_GT(DrawnBy(it.node()), 40u);
}

}  // namespace
}  // namespace krt
