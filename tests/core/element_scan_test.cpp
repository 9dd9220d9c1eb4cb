/*
 * Runs the scan of a design file, and the load pass over the same file, on small designs written
 * by the builder. A test opens its design as instance 1 and calls the fixture's helpers; results
 * are read back from the instance record and its first attached file node, and the texts recorded
 * by host_ show what was reported. Positions count 16-bit words from the start of the file, and
 * the first element a test adds lands at word 768.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/core_state.h"
#include "engine/core/design_extents.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/result_codes.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

class ElementScan : public test::EngineTest {
 protected:
  // Scan and Load address the instance by the number 1, so the allocation has to hand out exactly
  // that one.
  InstanceRecord* Open(const test::DesignBuilder& b, const std::string& name) {
    path_ = b.WriteTo(name);
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path_.c_str(), kKindDgn2d, 0, kFileModeReadWrite, nullptr), 1);
    return GetInstanceRecord(1);
  }
  int Scan(InstanceRecord* r) {
    return ScanDesignFile(1, r->AttachedFiles->File, r->AttachedFiles);
  }
  // The range is reset first, so that DesignRange afterwards holds what this pass gathered. Slots
  // 0 to 2 are the low x, y and z, slots 3 to 5 the high ones.
  int Load(InstanceRecord* r) {
    ResetDesignRange(1);
    return RunLoadPass(r->AttachedFiles->File, 1, nullptr, kLoadPassFull, nullptr, r->AttachedFiles);
  }
  std::string path_;
};

// body_words leaves out the 18-word element header: 214 gives an element of 232 words.
test::ElementSpec Spec(int type, int level, int body_words) {
  test::ElementSpec s;
  s.type = type;
  s.level = level;
  s.body.assign(static_cast<size_t>(body_words), 0);
  return s;
}

// A level-name element: a count, then 52-word entries of level number, name and description.
test::ElementSpec LevelNames(uint16_t count, const std::vector<std::pair<int, std::string>>& entries) {
  // Body word 0 is element word 18, so the entries start at element word 21. The count is passed
  // apart from the entries, which lets a test write one that does not match them.
  test::ElementSpec s = Spec(66, 6, 3 + 52 * static_cast<int>(entries.size()));
  s.body[2] = count;  // element word 20
  for (size_t n = 0; n < entries.size(); ++n) {
    size_t at = 3 + 52 * n;
    s.body[at] = static_cast<uint16_t>(entries[n].first);
    const std::string& name = entries[n].second;
    // Two characters share a word, the first in the low byte: W and A of WALLS become 0x4157. A
    // name must fit the 51 words left in its entry, as the loop does not check.
    for (size_t c = 0; c < name.size(); ++c)
      s.body[at + 1 + c / 2] = static_cast<uint16_t>(s.body[at + 1 + c / 2] | static_cast<uint8_t>(name[c]) << (8 * (c % 2)));
  }
  return s;
}

TEST_F(ElementScan, HeaderAndEndWordOnly) {
  test::DesignBuilder b;
  b.EndWord();
  InstanceRecord* r = Open(b, "empty.dgn");
  EXPECT_EQ(Scan(r), 0);
  EXPECT_EQ(r->AttachedFiles->File->EndWord, 768);
  EXPECT_EQ(r->ElementCount, 1);
  double extents[6];
  ASSERT_EQ(GetDesignExtents(1, extents), 0);
  // With nothing to measure the extents stay inverted, each low value at the 32-bit maximum and
  // each high one at the minimum.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(extents[i], 2147483647.0);
    EXPECT_EQ(extents[i + 3], -2147483648.0);
  }
  EXPECT_TRUE(host_.Texts("error").empty());
}

// A live element with 0 in its second word stops the scan, while the load pass takes it as two
// words long, goes on at word 1,002 and finds the line there.
TEST_F(ElementScan, WordsToFollowZeroIsCorruptForTheScanButNotForTheLoadPass) {
  test::DesignBuilder b;
  ASSERT_EQ(b.Element(Spec(8, 0, 214)), 768);  // 232 words: the next element is at 1,000
  ASSERT_EQ(b.Raw({0x0301, 0}), 1000);
  b.Line2d(10, 20, 30, 40);
  b.EndWord();
  InstanceRecord* r = Open(b, "zero.dgn");

  EXPECT_EQ(Scan(r), kBadElementLength);
  // Word 1,000 is 3 * 256 + 232, and both numbers are reported counting from 1.
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"Corrupted at block 4 word 233"});
  ASSERT_EQ(host_.Texts("box").size(), 1u);
  EXPECT_EQ(host_.calls().back().caption, r->AttachedFiles->File->Name);

  // Forgets the scan's message box, so the last check speaks for the load pass alone.
  host_.Clear();
  Engine().core.disable_popup_errors = true;
  EXPECT_EQ(Load(r), 1) << "the line after the two-word element still counts";
  EXPECT_EQ(r->ScanStatus, kScanEnded);
  EXPECT_EQ(r->DesignRange[0], 10);
  EXPECT_EQ(r->DesignRange[4], 40);
  EXPECT_TRUE(host_.Texts("box").empty()) << "the switch keeps the box away";
}

TEST_F(ElementScan, ElementPastTheEndOfTheFileIsCorruptInEveryPass) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 5, 5);
  test::ElementSpec cut = Spec(3, 1, 8);
  // The element holds 26 words but claims 502, the 500 plus the two that the count leaves out.
  cut.words_to_follow = 500;
  int at = b.Element(cut);
  InstanceRecord* r = Open(b, "cut.dgn");

  // Unlike a zero length, the overrun does not show in the return value; LastError and the error
  // text carry it.
  EXPECT_EQ(Scan(r), 0);
  EXPECT_EQ(r->LastError, kElementPastEnd);
  EXPECT_EQ(r->AttachedFiles->File->EndWord, 0) << "the end of the design is not known";
  EXPECT_EQ(r->ElementCount, 2);
  EXPECT_EQ(host_.Texts("error"),
            std::vector<std::string>{"Corrupted at block " + std::to_string(at / 256 + 1) + " word " +
                                     std::to_string(at % 256 + 1)});
  EXPECT_EQ(Load(r), 1);
  EXPECT_EQ(r->DesignRange[3], 5);
}

// The two-word element differs from the one that stops a scan only by its deleted bit, 0x8000.
// Three elements are written, yet the count is 2.
TEST_F(ElementScan, FileWithoutEndWordEndsAtItsLength) {
  test::DesignBuilder b;
  test::ElementSpec gone = Spec(3, 1, 8);
  gone.deleted = true;
  b.Element(gone);
  b.Raw({0x8301, 0});  // deleted, words to follow 0: stepped over
  b.Line2d(0, 0, 1, 1);
  InstanceRecord* r = Open(b, "open_end.dgn");
  EXPECT_EQ(Scan(r), 0);
  EXPECT_EQ(r->AttachedFiles->File->EndWord, b.Size());
  EXPECT_EQ(r->ElementCount, 2);
}

// After a type 5 element the scan stores the table on the file's node and leaves the master
// colours alone; the load pass then writes the master and user tables.
TEST_F(ElementScan, ColourTableAfterAReferenceIsTheLoadPassesOnly) {
  test::DesignBuilder b;
  b.Element(Spec(5, 9, 40));
  b.ColourTable({1, 2, 3}, {{9, 8, 7}});
  b.EndWord();
  InstanceRecord* r = Open(b, "ref_then_table.dgn");
  ColorTable before = r->Settings->ColorTables[kMasterColors];

  EXPECT_EQ(Scan(r), 0);
  EXPECT_EQ(r->Settings->ColorTables[kMasterColors], before);
  EXPECT_EQ(r->AttachedFiles->HasColorTable, 1) << "the node keeps the file's own table";
  EXPECT_EQ(r->AttachedFiles->NodeColorTable[255], (std::array<uint8_t, 3>{1, 2, 3}));

  Load(r);
  // Slot 0 is the first listed colour and slot 255 the background. BackgroundColor packs the
  // latter with its first component lowest: 1 + 2 * 256 + 3 * 65536 = 0x030201.
  EXPECT_EQ(r->Settings->ColorTables[kMasterColors][0], (std::array<uint8_t, 3>{9, 8, 7}));
  EXPECT_EQ(r->Settings->ColorTables[kUserColors][255], (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(r->BackgroundColor, 0x030201u);
}

TEST_F(ElementScan, ColourTableBeforeAnyReferenceIsTheMasters) {
  test::DesignBuilder b;
  b.ColourTable({4, 5, 6}, {{1, 1, 1}});
  b.EndWord();
  InstanceRecord* r = Open(b, "table.dgn");
  EXPECT_EQ(Scan(r), 0);
  EXPECT_EQ(r->Settings->ColorTableLoaded, 1);
  EXPECT_EQ(r->Settings->ColorTables[kMasterColors][255], (std::array<uint8_t, 3>{4, 5, 6}));
  EXPECT_EQ(r->BackgroundColor, 0x060504u);
}

TEST_F(ElementScan, LevelNames) {
  test::DesignBuilder b;
  // The entry itself is well formed, so its name staying empty shows that the count alone rejects
  // the element.
  b.Element(LevelNames(65, {{3, "IGNORED"}}));
  b.Element(LevelNames(2, {{5, "WALLS"}, {64, "TOP"}}));
  b.EndWord();
  InstanceRecord* r = Open(b, "levels.dgn");
  ASSERT_EQ(Scan(r), 0);
  EXPECT_STREQ(r->LevelNames[3].data(), "") << "a count of 65 is ignored whole";
  EXPECT_STREQ(r->LevelNames[5].data(), "WALLS");
  ASSERT_EQ(r->LevelNameList.size(), 2u);
  EXPECT_EQ(r->LevelNameList[1].Name, "TOP") << "level 64 reaches the list only";
  EXPECT_EQ(r->LevelNameList[1].Level, 64);

  ASSERT_EQ(Scan(r), 0);
  EXPECT_EQ(r->LevelNameList.size(), 2u) << "a rescan replaces the list";
  EXPECT_STREQ(r->LevelNames[5].data(), "WALLS");
}

TEST_F(ElementScan, NothingIsScannedWhileTheFileArrivesOrForOtherKinds) {
  test::DesignBuilder b;
  // Walking these words would report a corrupt element, so a result of 0 without an error text
  // shows that the scan never reached them.
  b.Raw({0x0301, 0});
  b.EndWord();
  InstanceRecord* r = Open(b, "arriving.dgn");
  r->StreamArriving = 1;
  EXPECT_EQ(Scan(r), 0);
  EXPECT_TRUE(host_.Texts("error").empty());
  r->StreamArriving = 0;
  r->AttachedFiles->File->Kind = kKindBmp;
  EXPECT_EQ(Scan(r), kKindNotScanned);
  EXPECT_EQ(ScanDesignFile(1, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace krt
