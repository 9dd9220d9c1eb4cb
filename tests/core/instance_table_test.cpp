/*
 * Checks how instance slots are reserved, opened, shared and closed. A test reserves a slot with
 * AllocateInstance, opens a scratch or real design into it with OpenInstance, then follows
 * pointers from the record to its settings, its attached-file node and the file block behind that
 * node. Two instances showing the same file meet at one settings record and one file block, so the
 * closing steps look at what is left for the remaining instance. The fixed indexes 1 and 2 rely on
 * slots being handed out in ascending order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/attachments/file_probe.h"
#include "engine/core/attached_files.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/dgn_format.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "engine/core/view_switches.h"
#include "engine/tools/tool_services.h"
#include "platform/system/files.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

// Design writes one line and the end word and gives back the path. Open fixes the 2D kind, view 0
// and no stream store, so its result is that of OpenInstance: the instance index on success, 0 on
// failure.
class InstanceTable : public test::EngineTest {
 protected:
  // A small 2D design in the scratch folder.
  static std::string Design(const std::string& name) {
    test::DesignBuilder b;
    b.Line2d(0, 0, 100, 100);
    b.EndWord();
    return b.WriteTo(name);
  }
  static int Open(int index, const std::string& path, int mode = kFileModeReadWrite) {
    return OpenInstance(index, path.c_str(), kKindDgn2d, 0, mode, nullptr);
  }
};

TEST_F(InstanceTable, HandsOutSlotsOneToTwoFiftyAndReusesAClosedOne) {
  // Slot 0 is the default instance and is not handed out, so the loop starts at 1. Once the last
  // slot is taken, the next call reports a full table with -1.
  for (int expected = 1; expected < kInstanceSlots; ++expected)
    ASSERT_EQ(AllocateInstance(), expected);
  EXPECT_EQ(AllocateInstance(), -1);
  // The pointer is held across the close on purpose: closing keeps the record object, so comparing
  // the address afterwards is meaningful.
  InstanceRecord* kept = GetInstanceRecord(77);
  CloseInstance(77);
  // With the other slots still taken, 77 is the one possible answer, whatever order the search
  // uses.
  EXPECT_EQ(AllocateInstance(), 77);
  EXPECT_EQ(GetInstanceRecord(77), kept) << "the closed record is reused, not replaced";
  EXPECT_EQ(kept->State, kInstanceReserved);
}

TEST_F(InstanceTable, RecordOfABadIndexOrAnEmptySlotIsNone) {
  ASSERT_EQ(AllocateInstance(), 1);
  ASSERT_NE(GetInstanceRecord(0), nullptr) << "the default instance exists from start-up";
  // Below the table, two empty slots inside it, the first index past it, and one far beyond.
  for (int index : {-1, 2, 250, 251, 100000}) {
    EXPECT_EQ(GetInstanceRecord(index), nullptr) << index;
  }
  // Called for the side effect: looking up a valid index also makes it the current instance. The
  // lookup of -5 must leave that choice alone.
  GetInstanceRecord(1);
  GetInstanceRecord(-5);
  EXPECT_EQ(CurrentInstanceIndex(), 1) << "an index outside the table is not made current";
  // Callers of a missing instance refuse instead of touching memory.
  EXPECT_EQ(SetElementTypeDisplay(300, 3, 1), -1);
  // 0 is the failure result here, since a successful open returns the index it was given.
  EXPECT_EQ(OpenInstance(251, "x.dgn", kKindDgn2d, 0, 0, nullptr), 0);
  CloseInstance(-3);
}

TEST_F(InstanceTable, NamesDifferingInCaseShareSettingsUntilBothClose) {
  std::string upper = Design("A.DGN");
  // Cuts the five characters of "A.DGN" and puts the lower-case name in the same folder. One file
  // was written, so the second open works just when the lookup ignores case.
  std::string lower = upper.substr(0, upper.size() - 5) + "a.dgn";  // found by case-blind lookup
  ASSERT_EQ(AllocateInstance(), 1);
  ASSERT_EQ(AllocateInstance(), 2);
  ASSERT_EQ(Open(1, upper), 1);
  ASSERT_EQ(Open(2, lower), 2);
  FileSettings* shared = GetInstanceRecord(1)->Settings;
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(GetInstanceRecord(2)->Settings, shared);
  // The cell library is planted as a marker: if reuse of the settings record rebuilt its contents,
  // the pointer comparison further down would fail.
  shared->Cells = std::make_unique<CellLibrary>(1);
  CellLibrary* cells = shared->Cells.get();

  CloseInstance(1);
  EXPECT_EQ(shared->InUse, 1) << "instance 2 still shows the file";
  CloseInstance(2);
  EXPECT_EQ(shared->InUse, 0);

  std::string other = Design("other.dgn");
  // Instance 1 was closed and is opened again without a new AllocateInstance call, so a closed
  // record accepts an open directly.
  ASSERT_EQ(Open(1, other), 1);
  EXPECT_EQ(GetInstanceRecord(1)->Settings, shared) << "a free record is reused";
  EXPECT_EQ(shared->Cells.get(), cells) << "and keeps its cell library object";
  EXPECT_STREQ(shared->FileName, other.c_str());
  // Two spellings of one file and then a second file were opened, yet one settings record was
  // enough, because the second file came after both closes.
  EXPECT_EQ(Engine().core.settings_count, 1);
}

TEST_F(InstanceTable, OpenedInstanceStartsWithTheDefaultSwitches) {
  ASSERT_EQ(AllocateInstance(), 1);
  ASSERT_EQ(OpenInstance(1, Design("d.dgn").c_str(), kKindDgn2d, 4, 0, nullptr), 1);
  InstanceRecord* r = GetInstanceRecord(1);
  EXPECT_EQ(r->State, kInstanceOpen);
  EXPECT_EQ(r->InitialView, 4);
  EXPECT_EQ(r->NoFillColor, -1);
  EXPECT_EQ(r->GridColor, 0xFFFFFFu);
  for (int type : {2, 3, 4, 6, 7, 11, 12, 14, 19, 21, 24, 28, 33, 37, 87, 88})
    EXPECT_EQ(GetElementTypeDisplay(1, type), 1) << type;
  for (int type : {1, 5, 8, 9, 10, 13, 20, 29, 34, 66})
    EXPECT_EQ(GetElementTypeDisplay(1, type), 0) << type;
  EXPECT_EQ(GetViewAreaFill(1), 1);
  EXPECT_EQ(r->ReferenceOptions[1], 1);
  EXPECT_EQ(GetDisplayOption(1, kOptionRasterOn), 1);
  EXPECT_EQ(GetDisplayOption(1, kOptionRasterFirst), 1);
  EXPECT_EQ(GetDisplayOption(1, kOptionRotate90), 0);
  ASSERT_NE(r->AttachedFiles, nullptr);
  EXPECT_EQ(r->AttachedFiles->IsMaster, 1);
  // Right after opening, the write node is the master file's own node.
  EXPECT_EQ(r->WriteNode, r->AttachedFiles);
  EXPECT_EQ(r->Settings->ColorTables[kUserColors][22], (std::array<uint8_t, 3>{240, 122, 0}));
}

TEST_F(InstanceTable, ReadOnlyFileOpensReadOnlyAndSaysSo) {
  std::string path = Design("readonly.dgn");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // A superuser may write anyway: the update open is made to fail as it would for a user.
  if (::geteuid() == 0) platform::FailNthCall(platform::FaultKind::kOpen, 2);
  ASSERT_EQ(AllocateInstance(), 1);
  ASSERT_EQ(Open(1, path), 1);
  InstanceRecord* r = GetInstanceRecord(1);
  // Open asked for read-write, so the read-only mode on both the node and its file block shows
  // that the open fell back after the update attempt failed.
  EXPECT_EQ(r->AttachedFiles->OpenMode, kFileModeReadOnly);
  EXPECT_EQ(r->AttachedFiles->File->Access, kFileModeReadOnly);
  // Comparing whole vectors also proves that the text went out exactly once through each of the
  // three operations.
  for (const char* op : {"error", "prompt", "message"})
    EXPECT_EQ(host_.Texts(op), std::vector<std::string>{"FILE IS READONLY"}) << op;
  int status = 0;
  EXPECT_NE(ReadElementAtWord(kFirstElementWord, r->AttachedFiles->File, &status), nullptr);
}

TEST_F(InstanceTable, FileThatCannotBeOpenedLeavesTheSlotClosed) {
  ASSERT_EQ(AllocateInstance(), 1);
  std::string missing = test::ScratchDir() + "/absent.dgn";
  EXPECT_EQ(Open(1, missing), 0);
  InstanceRecord* r = GetInstanceRecord(1);
  // A failed open gives up the reservation too: the state is free, not the reserved one that
  // AllocateInstance had set.
  EXPECT_EQ(r->State, kInstanceFree);
  EXPECT_EQ(r->AttachedFiles, nullptr);
  EXPECT_EQ(Engine().core.settings[0]->InUse, 0) << "the settings taken for it are free again";
  // The exact count matters: one box is shown, and no further message about the same failure
  // reaches the host.
  ASSERT_EQ(host_.calls().size(), 1u);
  EXPECT_EQ(host_.calls()[0].op, "box");
  EXPECT_EQ(host_.calls()[0].caption, missing);
  EXPECT_EQ(host_.calls()[0].text, std::strerror(ENOENT));
  EXPECT_EQ(host_.calls()[0].buttons, kBoxOkCancel | kBoxIconInformation);
  EXPECT_EQ(FindInstancesShowingFile(nullptr, nullptr, nullptr), 0);
}

TEST_F(InstanceTable, StreamStoreGivenToOpenStaysWithTheInstance) {
  ASSERT_EQ(AllocateInstance(), 1);
  std::string path = Design("streamed.dgn");
  auto* store = new StreamStore;
  ASSERT_EQ(OpenInstance(1, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, store), 1);
  EXPECT_EQ(GetInstanceRecord(1)->Streams, store);
  // Opening again with the same store keeps it instead of freeing it in the close.
  ASSERT_EQ(OpenInstance(1, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, store), 1);
  EXPECT_EQ(GetInstanceRecord(1)->Streams, store);
}  // the instance owns the store: shut-down frees it, as the leak check shows

TEST_F(InstanceTable, TwoInstancesOfOneRealFileShareItsRecords) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/samp15.dgn");
  int kind = ProbeFileType(0, path.c_str(), nullptr);
  ASSERT_EQ(kind, kKindDgn2d);
  ASSERT_EQ(AllocateInstance(), 1);
  ASSERT_EQ(AllocateInstance(), 2);
  ASSERT_EQ(OpenInstance(1, path.c_str(), kind, 0, kFileModeReadOnly, nullptr), 1);
  ASSERT_EQ(OpenInstance(2, path.c_str(), kind, 0, kFileModeReadOnly, nullptr), 2);
  InstanceRecord* a = GetInstanceRecord(1);
  InstanceRecord* b = GetInstanceRecord(2);
  EXPECT_EQ(a->Settings, b->Settings);
  FileBlock* block = a->AttachedFiles->File;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(b->AttachedFiles->File, block);
  // Users holds one entry per instance, while InUse stays 1 with two users. InUse therefore says
  // whether the block is open, not how many instances share it.
  EXPECT_EQ(block->Users.count(), 2u);
  int open_blocks = 0;
  for (FileBlock* f = FirstFileBlock(); f; f = f->Next) open_blocks += f->InUse;
  EXPECT_EQ(open_blocks, 1);
  EXPECT_EQ(FindInstancesShowingFile(path.c_str(), nullptr, nullptr), 2);
  // With instance 0 the path selects the views, one from each instance. With instance 2 and no
  // path, that instance's single view is counted.
  EXPECT_EQ(CollectOpenViews(0, path.c_str(), nullptr, nullptr), 2);
  EXPECT_EQ(CollectOpenViews(2, nullptr, nullptr, nullptr), 1);

  // Closing one of two users must leave the file open, which the read through the same block
  // pointer then proves.
  CloseInstance(1);
  EXPECT_EQ(block->InUse, 1);
  EXPECT_EQ(block->Users.count(), 1u);
  int status = -1;
  const uint16_t* first = ReadElementAtWord(kFirstElementWord, block, &status);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(status, kReadElement);
  InstanceRecord* showing[2] = {};
  EXPECT_EQ(FindInstancesShowingFile(path.c_str(), showing, nullptr), 1);
  // Matches are packed from the front of the array, so instance 2 lands in entry 0 once instance 1
  // is gone.
  EXPECT_EQ(showing[0], b);
  CloseInstance(2);
  EXPECT_EQ(block->InUse, 0);
}

TEST_F(InstanceTable, RescanReplacesTheLevelNameList) {
  ASSERT_EQ(AllocateInstance(), 1);
  InstanceRecord* r = GetInstanceRecord(1);
  for (int scan = 0; scan < 2; ++scan) {
    // Without this clear, the second scan would append to the first and leave four entries instead
    // of two.
    ClearLevelNames(r);
    AddLevelName(r, "WALLS", "outer walls", 4);
    AddLevelName(r, "DOORS", "", 5);
  }
  EXPECT_EQ(r->LevelNameList.size(), 2u);
  EXPECT_STREQ(r->LevelNames[4].data(), "WALLS");
  EXPECT_STREQ(r->LevelDescriptions[4].data(), "outer walls");
  AddLevelName(r, "FAR", "", 900);  // a level outside the table names no slot
  EXPECT_EQ(r->LevelNameList.size(), 3u);
}

}  // namespace
}  // namespace krt
