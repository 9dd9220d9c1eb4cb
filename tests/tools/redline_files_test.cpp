/*
 * Drives the redline functions against real files: choosing the path, finding or creating the
 * redline, sending placed lines into it and closing it. Several tests copy a shared design, open
 * it read-only and let OpenRedlineFile make or open the .rdl beside it. From then on the record's
 * write node is the redline, so placing, undo and redo act there until CloseRedlineFile gives the
 * node back to the master. Results are read back from disk and from the calls the test host
 * records, and byte snapshots of the master show that it did not change.
 */
#include "engine/tools/redline_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/engine_state.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/tools/place_line.h"
#include "engine/tools/redline_gate.h"
#include "platform/dwgkit/dxf_reader.h"
#include "platform/system/files.h"
#include "tests/support/design_builder.h"
#include "tests/tools/tools_fixture.h"

namespace krt {
namespace {

class RedlineFiles : public test::ToolsTest {
 protected:
  // A read-only copy of the shared design, opened, with the options as the test sets them.
  bool OpenReadOnlyCopy(const std::string& name) {
    // An empty path means the shared test data is absent, and the caller then skips its test.
    master_ = CopyOf(test::kSmallTest, name + ".dgn");
    if (master_.empty()) return false;
    redline_ = test::ScratchDir() + "/" + name + ".rdl";
    // A redline left in the scratch directory by an earlier run would be opened instead of
    // created, and the tests expect the creating path.
    platform::RemoveFile(redline_);
    AllocateUndoJournal("64");
    return Open(master_, kFileModeReadOnly) != nullptr;
  }
  UserOptions& Options() { return Engine().dialogs.options; }
  int PlaceAt(double x) { return PlaceLineByPoints(instance_, {x, 0, 0}, {x, 500, 0}); }
  std::vector<std::string> Messages() { return host_.Texts("message"); }
  std::string master_, redline_;
};

TEST_F(RedlineFiles, ThePathIsBesideTheDesignOrInTheRedlineFolder) {
  UserOptions o;
  o.RedlineSameDirectory = true;
  EXPECT_EQ(DefaultRedlinePath(o, "plans/floor.dgn"), "plans/floor.rdl");
  // Just the last extension is replaced, so "floor.v1.dgn" keeps its ".v1".
  EXPECT_EQ(DefaultRedlinePath(o, "plans/floor.v1.dgn"), "plans/floor.v1.rdl");
  o.RedlineSameDirectory = false;
  o.RedlinePath = "red";
  EXPECT_EQ(DefaultRedlinePath(o, "plans/floor.dgn"), "red/floor.rdl");
  o.RedlinePath = "red/";
  // The folder's own slash is not doubled, and a backslash also ends the directory part of the
  // design's path.
  EXPECT_EQ(DefaultRedlinePath(o, "plans\\floor.dgn"), "red/floor.rdl");
}

TEST_F(RedlineFiles, AReadOnlyDesignGetsItsRedlineAndStaysUntouched) {
  if (!OpenReadOnlyCopy("untouched")) GTEST_SKIP() << "shared test data absent";
  const std::vector<uint8_t> master = DiskBytes(master_);
  Options().AskRedline = false;
  ASSERT_EQ(OpenRedlineFile(instance_, Options(), nullptr), 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Redline file " + redline_ + " created"});

  const std::vector<uint8_t> red = DiskBytes(redline_);
  // 2,048 bytes copied from the master, then one 512-byte block: the two-byte end word and 510
  // zeros.
  ASSERT_EQ(red.size(), 2560u);
  EXPECT_TRUE(std::equal(red.begin(), red.begin() + 2048, master.begin()));
  EXPECT_EQ(red[2048], 0xFF);
  EXPECT_EQ(red[2049], 0xFF);
  EXPECT_EQ(std::count(red.begin() + 2050, red.end(), 0), 510);
  EXPECT_EQ(Record()->WriteNode->File->Name, redline_);

  ASSERT_EQ(PlaceAt(100), 0);
  ASSERT_EQ(PlaceAt(200), 0);
  const std::vector<uint8_t> placed = DiskBytes(redline_);
  EXPECT_FALSE(placed == red) << "the lines went into the redline file";
  // The second byte of an element holds its type in the low seven bits; the mask drops the top
  // bit. Type 3 is a line, written over the old end word.
  EXPECT_EQ(placed[2049] & 0x7F, 0x03) << "a line where the end word was";
  UndoLastChange(instance_);
  UndoLastChange(instance_);
  // Two lines were placed, so two undos must give back the new redline byte for byte, end word and
  // zeros included.
  EXPECT_TRUE(DiskBytes(redline_) == red) << "undone there";
  RedoLastChange(instance_);
  RedoLastChange(instance_);
  EXPECT_TRUE(DiskBytes(redline_) == placed) << "redone there";
  EXPECT_EQ(CloseRedlineFile(instance_), kRedlineClosed);
  // Both lines were redone just before, so there was still something to undo; closing empties the
  // journal, whose steps belong to the closed redline.
  EXPECT_EQ(GetUndoJournal().UndoCount, 0);
  EXPECT_EQ(GetUndoJournal().RedoCount, 0);
  EXPECT_EQ(Record()->WriteNode, Master());
  EXPECT_TRUE(DiskBytes(master_) == master) << "the drawing is never written";
  // Without a write file now, the gate refuses and nothing is written.
  host_.Clear();
  EXPECT_EQ(PlaceAt(300), kPlaceLineRefused);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Redlining disabled in this file"});
  EXPECT_TRUE(DiskBytes(master_) == master);
  EXPECT_TRUE(DiskBytes(redline_) == placed);
}

TEST_F(RedlineFiles, ADrawingGetsAnEmptyDrawingOfItsOwnForItsRedline) {
  master_ = CopyOf("dwg/sample_2000.dwg", "drawing.dwg");
  if (master_.empty()) GTEST_SKIP() << "shared test data absent";
  redline_ = test::ScratchDir() + "/drawing.rdl";
  platform::RemoveFile(redline_);
  ASSERT_NE(Open(master_, kFileModeReadOnly), nullptr);
  const std::vector<uint8_t> master = DiskBytes(master_);
  Options().AskRedline = false;
  // The start value is no kind the call could be mistaken for having set, so the check below
  // proves that it filled the argument in.
  int kind = -1;
  ASSERT_EQ(FindOrCreateRedlineFile(instance_, Options(), nullptr, &kind), 0);
  EXPECT_EQ(kind, kKindDwg);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Redline file " + redline_ + " created"});
  platform::dwgkit::Drawing red;
  platform::dwgkit::KitStatus status;
  ASSERT_TRUE(platform::dwgkit::ReadDrawingFile(redline_.c_str(), &red, &status)) << platform::dwgkit::KitErrorText(status);
  // AC1015 is the version mark of the AutoCAD 2000 format. Unlike a design's redline, this one
  // takes over none of the master's contents: its model space is empty.
  EXPECT_EQ(red.acadver, "AC1015");
  EXPECT_TRUE(red.ModelSpace()->entities.empty());
  EXPECT_TRUE(DiskBytes(master_) == master) << "the drawing is never written";
}

TEST_F(RedlineFiles, AskingFirstAndCancelling) {
  if (!OpenReadOnlyCopy("asked")) GTEST_SKIP() << "shared test data absent";
  Options().AskRedline = true;
  host_.QueueAnswer(kAnswerCancel);
  EXPECT_EQ(OpenRedlineFile(instance_, Options(), nullptr), kRedlineOpenFailed);
  ASSERT_EQ(host_.Texts("box").size(), 1u);
  const test::HostCall* box = nullptr;
  // Texts gives the text alone, so the recorded calls are searched for the box to check its
  // caption too.
  for (const auto& c : host_.calls())
    if (c.op == "box") box = &c;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, "Create " + redline_ + " ?");
  EXPECT_EQ(box->caption, "Redline file does not exist");
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"Cannot Open Redline File"});
  EXPECT_FALSE(platform::FileExists(redline_));
  // After Cancel there is neither a file on disk nor a redline name in the record.
  EXPECT_EQ(Record()->RedlineFileName[0], 0);
}

TEST_F(RedlineFiles, AnExistingFileOfAnotherKindIsCorrupt) {
  if (!OpenReadOnlyCopy("raster")) GTEST_SKIP() << "shared test data absent";
  const std::string tif = test::TestDataFile("tiff/byte.tif");
  if (tif.empty()) GTEST_SKIP() << "shared test data absent";
  // The file lies at the default redline path, so it is found and not created. Its contents
  // decide: a TIFF is refused although its name ends in .rdl.
  test::WriteScratchFile("raster.rdl", test::ReadWholeFile(tif));
  EXPECT_EQ(OpenRedlineFile(instance_, Options(), nullptr), kRedlineOpenFailed);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Redline file Corrupted " + redline_});
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"Cannot Open Redline File"});
}

TEST_F(RedlineFiles, ARedlineThatOpensOnlyForReadingSaysSo) {
  if (!OpenReadOnlyCopy("readonly")) GTEST_SKIP() << "shared test data absent";
  Options().AskRedline = false;
  ASSERT_EQ(OpenRedlineFile(instance_, Options(), nullptr), 0);
  // The first open creates the redline; it must be closed again so that the next open meets an
  // existing file.
  ASSERT_EQ(CloseRedlineFile(instance_), kRedlineClosed);
  host_.Clear();
  // The read/write open of the existing file is refused; the read-only one is not.
  platform::InstallFaultHook([calls = 0](platform::FaultKind kind) mutable {
    // The first open is the probe's; the second the read/write one.
    return kind == platform::FaultKind::kOpen && ++calls == 2 ? EACCES : 0;
  });
  // Falling back to reading still counts as success, so the return value cannot tell the two cases
  // apart and the message box has to.
  EXPECT_EQ(OpenRedlineFile(instance_, Options(), nullptr), 0);
  platform::ClearInjectedFaults();
  bool said = false;
  for (const auto& c : host_.calls())
    if (c.op == "box" && c.text.find("Opened Read Only instead") != std::string::npos) said = true;
  EXPECT_TRUE(said);
}

TEST_F(RedlineFiles, TheGateAnswersForAnElementsOwnFile) {
  if (!OpenReadOnlyCopy("ownfile")) GTEST_SKIP() << "shared test data absent";
  Options().AskRedline = false;
  ASSERT_EQ(OpenRedlineFile(instance_, Options(), nullptr), 0);
  FileBlock* red = Record()->WriteNode->File;
  // The gate goes by the file block an element belongs to: the redline's passes, while the
  // master's is refused even though a redline is open.
  EXPECT_EQ(PrepareRedlineWriteFor(instance_, red), 0);
  host_.Clear();
  EXPECT_EQ(PrepareRedlineWriteFor(instance_, File()), kRedlineNotWriteFile);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Element is not in the file being written"});
}

TEST_F(RedlineFiles, OnlyWholeElementsOfTheMasterAreCopied) {
  // The header and ten lines of 52 bytes: the tenth crosses byte 2,048.
  test::DesignBuilder b;
  for (int n = 0; n < 10; ++n) b.Line2d(0, n, 100, n);
  b.EndWord();
  const std::string path = b.WriteTo("short.dgn");
  Open(path, kFileModeReadOnly);
  const std::string target = test::ScratchDir() + "/short-red.rdl";
  platform::RemoveFile(target);
  // Called directly with a target path, so neither the options nor a question to the user plays a
  // part here.
  ASSERT_EQ(WriteRedlineFromMaster(instance_, File(), target.c_str()), 0);
  const std::vector<uint8_t> red = DiskBytes(target);
  const std::vector<uint8_t> master = DiskBytes(path);
  ASSERT_EQ(red.size(), 2560u);
  // Nine lines end at 1,536 + 468 = 2,004. The tenth would end at 2,056, past the 2,048 bytes
  // taken from the master, so it is dropped whole. The end word goes to 2,004 and 554 zeros fill
  // the file up to 2,560.
  const long end = 1536 + 9 * 52;
  EXPECT_TRUE(std::equal(red.begin(), red.begin() + end, master.begin()));
  EXPECT_EQ(red[end], 0xFF);
  EXPECT_EQ(red[end + 1], 0xFF);
  EXPECT_EQ(std::count(red.begin() + end + 2, red.end(), 0), 2560 - end - 2);
}

TEST_F(RedlineFiles, CopyingFailsCleanly) {
  // Large enough that the copy takes more than one write, which the injected failure below depends
  // on.
  const std::string source = test::WriteScratchFile("copy-source.bin", std::string(200000, 'x'));
  const std::string target = test::ScratchDir() + "/copy-target.bin";
  EXPECT_EQ(CopyFileBytes((source + ".missing").c_str(), target.c_str(), -1),
            kCopySourceUnreadable);
  // The last argument limits the bytes copied; -1 copies the whole source.
  EXPECT_EQ(CopyFileBytes(source.c_str(), target.c_str(), 1000), 0);
  EXPECT_EQ(platform::FileSizeOfPath(target), 1000);
  EXPECT_EQ(CopyFileBytes(source.c_str(), target.c_str(), -1), 0);
  EXPECT_EQ(platform::FileSizeOfPath(target), 200000);
  // The first write succeeds, so part of the copy is in the target when the second fails. The
  // target also held the complete copy from before, and the failure removes it all the same.
  platform::FailNthCall(platform::FaultKind::kWrite, 2);
  EXPECT_EQ(CopyFileBytes(source.c_str(), target.c_str(), -1), kCopyTargetFailed);
  platform::ClearInjectedFaults();
  EXPECT_FALSE(platform::FileExists(target)) << "no half-written copy";
}

}  // namespace
}  // namespace krt
