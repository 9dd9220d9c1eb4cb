/*
 * Tests the list of files attached to an open design, from adding, deleting, finding and indexing
 * its nodes to opening their files, measuring the design and preparing it for display. Each test
 * opens a small design in slot 1 whose own node heads the list, then sets fields of the record and
 * its nodes directly to make a case. Calls that take an instance and an index count the live nodes
 * from 0, so the master is 0 and a deleted node has no index. Handles name a node within one
 * instance and stop working once the node is reused.
 */
#include "engine/core/attached_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/reference_attachment.h"
#include "engine/core/design_extents.h"
#include "engine/core/design_preparation.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/core/text_util.h"
#include "engine/core/view_switches.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

class AttachedFiles : public test::EngineTest {
 protected:
  // Opens a small 2D design into slot 1 and gives its record.
  InstanceRecord* OpenMaster(const std::string& name = "master.dgn") {
    // The slot is allocated before it is opened, and it must be number 1 because the tests pass 1
    // to the engine calls. The checks are EXPECT, since ASSERT cannot be used in a function that
    // returns a value; after a failed open the test therefore runs on.
    test::DesignBuilder b;
    b.EndWord();
    master_path_ = b.WriteTo(name);
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, master_path_.c_str(), kKindDgn2d, 0, kFileModeReadWrite, nullptr), 1);
    return GetInstanceRecord(1);
  }
  // Adds the node by name only. The file need not exist, and most names used with it are never
  // written to disk.
  AttachedFileNode* Attach(InstanceRecord* r, const char* name, int kind = kKindDgn2d) {
    return AddAttachedFileNode(kind, r, name, kFileModeReadOnly);
  }
  // Walks the raw list, deleted nodes included and marked with "-", so a test sees both the order
  // and any deleted node left behind.
  static std::vector<std::string> Names(InstanceRecord* r) {
    std::vector<std::string> names;
    for (AttachedFileNode* n = r->AttachedFiles; n; n = n->Next)
      names.push_back(std::string(n->Deleted ? "-" : "") + n->Name);
    return names;
  }
  std::string master_path_;
};

TEST_F(AttachedFiles, DeletedNodeIsReusedAtTheTailAndSkippedByTheNthAccessors) {
  InstanceRecord* r = OpenMaster();
  AttachedFileNode* a = Attach(r, "A.dgn");
  AttachedFileNode* b = Attach(r, "B.dgn");
  AttachedFileNode* c = Attach(r, "C.dgn");
  // Taken before the delete, because reuse gives this same node a new handle.
  int b_handle = b->Handle;
  b->Reference = new ReferenceAttachment{};
  // Makes the attachment the active one too, so the reuse must clear this pointer as well as the
  // node's own.
  r->ReferenceTransform = b->Reference;
  MarkAttachedFileDeleted(r, "b.DGN");
  // The master, a and c; the deleted b is still linked but not counted.
  EXPECT_EQ(GetAttachedFileCount(1), 3);
  // The list master, a, b, c becomes master, a, c, d: b's node is taken out of the middle and
  // linked again at the tail.
  AttachedFileNode* d = Attach(r, "D.dgn");
  EXPECT_EQ(d, b) << "the deleted node is taken again";
  EXPECT_EQ(d->Reference, nullptr);
  EXPECT_EQ(r->ReferenceTransform, nullptr) << "the freed attachment is no longer active";
  EXPECT_EQ(Names(r), (std::vector<std::string>{r->AttachedFiles->Name, "a.dgn", "c.dgn", "d.dgn"}));
  EXPECT_EQ(GetAttachedFileCount(1), 4);

  AttachedFileNode* nth = nullptr;
  const AttachedFileNode* expected[] = {r->AttachedFiles, a, c, d};
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(GetNthAttachedFile(1, n, &nth), 0) << n;
    EXPECT_EQ(nth, expected[n]) << n;
    EXPECT_EQ(GetAttachedFileIndex(1, nth), n);
  }
  // Four live nodes have the indexes 0 to 3, so 4 is the first one past the list. A failed call
  // also sets the result to null, which clears the node left by the loop.
  EXPECT_EQ(GetNthAttachedFile(1, 4, &nth), kNoSuchAttachedFile);
  EXPECT_EQ(nth, nullptr);
  EXPECT_EQ(GetNthAttachedFile(1, -1, &nth), kNoSuchAttachedFile);
  EXPECT_EQ(AttachedFileFromHandle(1, b_handle), nullptr) << "the old handle names nothing now";
  EXPECT_EQ(AttachedFileFromHandle(1, d->Handle), d);
}

TEST_F(AttachedFiles, DeletedMasterIsNeverReused) {
  InstanceRecord* r = OpenMaster();
  AttachedFileNode* master = r->AttachedFiles;
  MarkAttachedFileDeleted(r, master_path_.c_str());
  ASSERT_EQ(master->Deleted, 1);
  // The deleted head is the only free node, yet a new one is made and linked behind it. The head
  // keeps its place while the live index 0 passes to e.
  AttachedFileNode* e = Attach(r, "e.dgn");
  EXPECT_NE(e, master);
  EXPECT_EQ(r->AttachedFiles, master);
  EXPECT_EQ(master->Next, e);
  EXPECT_EQ(GetAttachedFileCount(1), 1);
  AttachedFileNode* first = nullptr;
  ASSERT_EQ(GetNthAttachedFile(1, 0, &first), 0);
  EXPECT_EQ(first, e);
  EXPECT_EQ(GetAttachedFileIndex(1, master), kNoSuchAttachedFile);
}

TEST_F(AttachedFiles, NamesAreExpandedAndLowerCasedAndFoundWithoutRegardToCase) {
  InstanceRecord* r = OpenMaster();
  // A reference to the list head and not a copy, since AddNameValuePair is given its address and
  // may have to set it for a first pair.
  NameValueNode*& names = Engine().dialogs.options.NameList;
  ASSERT_EQ(AddNameValuePair(&names, "REFS", "/Data/Refs", false), kPairAdded);
  // REFS: is replaced by /Data/Refs and a slash, which gives /Data/Refs/Plan.DGN, and the whole is
  // then lower-cased.
  AttachedFileNode* plan = Attach(r, "REFS:Plan.DGN");
  EXPECT_STREQ(plan->Name, "/data/refs/plan.dgn");
  EXPECT_EQ(FindAttachedFileNode(1, "/DATA/Refs/PLAN.dgn"), plan);
  EXPECT_EQ(FindAttachedFileNode(1, "REFS:plan.dgn"), nullptr) << "a sought name is not expanded";
  MarkAttachedFileDeleted(r, "refs:PLAN.dgn");
  EXPECT_EQ(plan->Deleted, 1) << "the name to delete is expanded";
  EXPECT_EQ(FindAttachedFileNode(1, "/data/refs/plan.dgn"), nullptr);
}

TEST_F(AttachedFiles, PackagedNodeNeedsAReferenceAndTheExactPackageName) {
  InstanceRecord* r = OpenMaster();
  Attach(r, "site.dgn");  // not a reference
  // The same name added twice gives two nodes, so the lookups below have to choose between them.
  AttachedFileNode* ref = Attach(r, "site.dgn");
  ref->Reference = new ReferenceAttachment{};
  std::strcpy(ref->Reference->PackageName, "Job.pkg");
  // A null package name accepts any package. The file name is compared without regard to case, but
  // the package name must match exactly.
  EXPECT_EQ(FindPackagedFileNode(1, "SITE.dgn", nullptr), ref);
  EXPECT_EQ(FindPackagedFileNode(1, "site.dgn", "Job.pkg"), ref);
  EXPECT_EQ(FindPackagedFileNode(1, "site.dgn", "job.pkg"), nullptr);
  EXPECT_EQ(FindPackagedFileNode(1, "other.dgn", nullptr), nullptr);
}

TEST_F(AttachedFiles, HandleMembersGiveTheirCodes) {
  InstanceRecord* r = OpenMaster();
  AttachedFileNode* image = Attach(r, "photo.tif", kKindTiff);
  image->Raster = new RasterAttachment{};
  image->Raster->CurrentImage = 2;
  image->Raster->ImageCount = 5;

  // Index 1 is the image, behind the master. Setting writes ImageNumber while getting reads
  // CurrentImage, so after 3 is set the getter still answers 2.
  EXPECT_EQ(SetAttachedImageNumber(1, 1, 3), 0);
  EXPECT_EQ(image->Raster->ImageNumber, 3);
  EXPECT_EQ(GetAttachedImageNumber(1, 1), 2);
  EXPECT_EQ(GetAttachedImageCount(1, 1), 5);
  EXPECT_EQ(SetAttachedUpdateSequence(1, 1, 7), 0);
  EXPECT_EQ(GetAttachedUpdateSequence(1, 1), 7);
  EXPECT_EQ(r->UpdateSequenceChanged, 1);

  struct Case {
    const char* what;
    int instance, n, want;
  };
  const Case cases[] = {
      {"a node without a raster", 1, 0, kNoRasterAttachment},
      {"an index past the list", 1, 2, kNoSuchAttachedFile},
      {"a negative index", 1, -3, kNoSuchAttachedFile},
      {"an empty slot", 9, 0, kNoInstance},
      {"an index outside the table", 400, 0, kNoInstance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SetAttachedImageNumber(c.instance, c.n, 1), c.want);
    EXPECT_EQ(GetAttachedImageNumber(c.instance, c.n), c.want);
    EXPECT_EQ(GetAttachedImageCount(c.instance, c.n), c.want);
    // The master has no raster but does have an update sequence and file information, so these two
    // calls would succeed for that case.
    if (c.want != kNoRasterAttachment) {
      EXPECT_EQ(GetAttachedUpdateSequence(c.instance, c.n), c.want);
      EXPECT_EQ(GetAttachedFileInfo(c.instance, c.n, nullptr, 0, nullptr, nullptr), c.want);
    }
  }
  EXPECT_EQ(GetAttachedFileCount(9), kNoInstance);
}

TEST_F(AttachedFiles, InfoNamesTheNodeItsAccessAndScanPosition) {
  InstanceRecord* r = OpenMaster();
  r->AttachedFiles->File->ScanPosition = 1234;
  char name[kMaxPath];
  // Both start at -1, a value neither expected result has, so an output that is not written shows
  // up.
  int writable = -1;
  int32_t last = -1;
  int handle = GetAttachedFileInfo(1, 0, name, sizeof name, &writable, &last);
  EXPECT_EQ(AttachedFileFromHandle(1, handle), r->AttachedFiles);
  EXPECT_STREQ(name, r->AttachedFiles->Name);
  EXPECT_EQ(writable, 1);
  EXPECT_EQ(last, 1234);
  Attach(r, "unopened.dgn");
  // Four bytes hold three characters and the terminating zero.
  handle = GetAttachedFileInfo(1, 1, name, 4, &writable, &last);
  EXPECT_STREQ(name, "uno") << "the name is cut to the caller's buffer";
  EXPECT_EQ(writable, 0) << "a file not opened yet is not writable";
  EXPECT_EQ(last, 0);
  EXPECT_EQ(AttachedFileFromHandle(1, 0), nullptr);
  EXPECT_EQ(AttachedFileFromHandle(2, handle), nullptr) << "a handle belongs to its instance";
}

TEST_F(AttachedFiles, OpenWalksOpenOnlyTheFilesTheyMayVisit) {
  InstanceRecord* r = OpenMaster();
  test::DesignBuilder b;
  b.Line2d(0, 0, 10, 10);
  b.EndWord();
  std::string path = b.WriteTo("ref.dgn");
  // Most nodes name the same existing file, so a File that stays null means the node was skipped
  // and not that the open failed.
  AttachedFileNode* plain = Attach(r, path.c_str());
  AttachedFileNode* found = Attach(r, path.c_str());
  found->Reference = new ReferenceAttachment{};
  found->Reference->Found = 1;
  AttachedFileNode* unfound = Attach(r, path.c_str());
  unfound->Reference = new ReferenceAttachment{};
  AttachedFileNode* image = Attach(r, path.c_str());
  image->Raster = new RasterAttachment{};
  AttachedFileNode* missing = Attach(r, (test::ScratchDir() + "/absent.dgn").c_str());
  AttachedFileNode* gone = Attach(r, path.c_str());
  gone->Deleted = 1;
  FileBlock* current = GetCurrentFileBlock();

  OpenAttachedFilesForSearch(1);
  EXPECT_NE(plain->File, nullptr);
  EXPECT_EQ(found->File, nullptr) << "a search visits only references whose file is loaded";
  found->Reference->Loaded = 1;
  OpenAttachedFilesForSearch(1);
  EXPECT_EQ(found->File, plain->File);
  // Both fields are put back so the next walk must open the node by itself, with Found set and
  // Loaded clear.
  found->File = nullptr;
  found->Reference->Loaded = 0;

  OpenAndScanAttachedFiles(1);
  EXPECT_EQ(GetCurrentFileBlock(), current);
  ASSERT_NE(plain->File, nullptr);
  EXPECT_EQ(found->File, plain->File) << "both nodes share the one open record";
  EXPECT_EQ(plain->File->ScanLimit, plain->File->EndWord);
  for (AttachedFileNode* skipped : {unfound, image, missing, gone}) EXPECT_EQ(skipped->File, nullptr);
  int number = 0;
  // Numbers run over the whole list, skipped and deleted nodes included: the master is 0 and gone
  // is 6.
  for (AttachedFileNode* n = r->AttachedFiles; n; n = n->Next) EXPECT_EQ(n->Number, number++);
}

TEST_F(AttachedFiles, ExtentsOfADesignWithNothingToShowAreTheEmptyRange) {
  OpenMaster();
  // Filled with other values, so an element the call leaves untouched fails below.
  double extents[6] = {1, 2, 3, 4, 5, 6};
  int result = GetDesignExtents(1, extents);
  EXPECT_TRUE(result == 0 || result == kServiceNotBuilt) << result;
  for (int i = 0; i < 3; ++i) {
    // The minimum is the largest 32-bit integer and the maximum the smallest, so the first point
    // merged into the range replaces both.
    EXPECT_EQ(extents[i], 2147483647.0) << i;
    EXPECT_EQ(extents[i + 3], -2147483648.0) << i;
  }
  EXPECT_EQ(GetDesignExtents(9, extents), kNoInstance);
}

TEST_F(AttachedFiles, RasterMasterSpansItsPixelsWithIntergraphAxesTurnedByRotate90) {
  InstanceRecord* r = OpenMaster();
  r->AttachedFiles->Raster = new RasterAttachment{};
  r->AttachedFiles->Raster->Width = 30;
  r->AttachedFiles->Raster->Height = 20;
  // The option is on for all four kinds, but only the two Intergraph kinds swap the axes: 30 by 20
  // becomes 20 by 30.
  ASSERT_EQ(SetDisplayOption(1, kOptionRotate90, 1), 0);
  struct Case {
    int kind;
    double width, height;
  };
  for (const Case& c : {Case{kKindBmp, 30, 20}, Case{kKindTiff, 30, 20},
                        Case{kKindIngrType9, 20, 30}, Case{kKindIngrTiled, 20, 30}}) {
    r->MasterKind = c.kind;
    double extents[6];
    ASSERT_EQ(GetDesignExtents(1, extents), 0) << c.kind;
    const double want[6] = {0, 0, 0, c.width, c.height, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(extents[i], want[i]) << c.kind << " " << i;
  }
}

TEST_F(AttachedFiles, PreparationSetsTheRasterOptionsAndColoursOnce) {
  InstanceRecord* r = OpenMaster();
  UserOptions& options = Engine().dialogs.options;
  options.RasterWhiteBack = true;
  options.InvertRaster = false;
  auto& tables = r->Settings->ColorTables;
  // Packed with the first component in the lowest byte, this gives 0x332211. The drawing table
  // gets another value so that the copy from the master table can be seen.
  tables[kMasterColors][255] = {0x11, 0x22, 0x33};
  tables[kDrawingColors][255] = {0, 0, 0};

  ASSERT_EQ(PrepareActiveDesign(1), 0);
  EXPECT_EQ(r->Prepared, 1);
  EXPECT_EQ(r->DisplayOptions[kOptionSwapRasterColors], 1);
  EXPECT_EQ(r->DisplayOptions[kOptionInvert], 1);
  EXPECT_EQ(r->BackgroundColor, 0x332211u) << "older servers: entry 255 of the master table";
  EXPECT_EQ(tables[kDrawingColors], tables[kMasterColors]);
  EXPECT_NE(r->Views[r->InitialView], nullptr);
  EXPECT_EQ(r->AttachedFiles->File->Directory, GetDirectoryPart(r->AttachedFiles->Name));

  // A second full preparation would set this back to 1, so the 0 that remains shows that the call
  // returned early.
  r->DisplayOptions[kOptionSwapRasterColors] = 0;
  EXPECT_EQ(PrepareActiveDesign(1), 0);
  EXPECT_EQ(r->DisplayOptions[kOptionSwapRasterColors], 0) << "a prepared design is left alone";
  EXPECT_EQ(PrepareActiveDesign(9), kNoInstance);
}

TEST_F(AttachedFiles, RasterMasterTakesItsBackgroundFromTheDrawingTable) {
  InstanceRecord* r = OpenMaster();
  r->MasterKind = kKindJpeg;
  r->PackageServerVersion = kServerWithOwnBackground;
  // Entry 0 gives the background here, where the test above uses entry 255. The components 1, 2, 3
  // pack to 0x030201.
  r->Settings->ColorTables[kMasterColors][0] = {1, 2, 3};
  Engine().dialogs.options.InvertRaster = true;
  ASSERT_EQ(PrepareActiveDesign(1), 0);
  EXPECT_EQ(r->BackgroundColor, 0x030201u);
  EXPECT_EQ(r->DisplayOptions[kOptionInvert], 1) << "copied from the options at open";
}

TEST_F(AttachedFiles, WriteFileThatCannotBeOpenedIsReportedAndTriedAgain) {
  InstanceRecord* r = OpenMaster();
  AttachedFileNode* redline = Attach(r, (test::ScratchDir() + "/absent.rdl").c_str());
  r->WriteNode = redline;
  // A failed preparation must leave Prepared at 0, or the next call would take the design as done
  // and return without trying again.
  EXPECT_EQ(PrepareActiveDesign(1), kCannotOpenDesign);
  EXPECT_EQ(r->Prepared, 0);
  // The master's own file is already open, so the second attempt can succeed.
  r->WriteNode = r->AttachedFiles;
  EXPECT_EQ(PrepareActiveDesign(1), 0);
  EXPECT_EQ(r->Prepared, 1);
}

}  // namespace
}  // namespace krt
