/*
 * Appends, rewrites and removes elements in a small design and checks the three places that must
 * agree afterwards: the disk, the memory copy and the record's EndWord. A write goes in at the end
 * word, which then moves behind the new element, or over an existing element in place. Single
 * appends need ArmElementAppend first, while chain appends do not. The tests also cover what
 * happens when the file is read-only, when DisableWrite holds edits in memory and when a disk
 * write is made to fail. Positions are counted in words, except for the record's Position, Length
 * and copy capacity, which are in bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/result_codes.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "tests/support/design_builder.h"
#include "engine/tools/settings_services.h"
#include "tests/support/engine_fixture.h"
#include "platform/system/files.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

// A 26-word 2D line, as the builders produce it.
std::vector<uint16_t> LineWords(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  test::DesignBuilder b;
  int at = b.Line2d(x1, y1, x2, y2);
  const auto& w = b.Words();
  // Word 1 of an element counts the words after the first two, so its length is that count plus 2;
  // for a 2D line, 24 + 2 = 26.
  return {w.begin() + at, w.begin() + at + w[static_cast<size_t>(at) + 1] + 2};
}

// Reads the file past the engine, so a change that reached the memory copy alone cannot pass for
// one on disk. An odd last byte is dropped.
std::vector<uint16_t> DiskWords(const std::string& path) {
  std::string bytes = test::ReadWholeFile(path);
  std::vector<uint16_t> w(bytes.size() / 2);
  std::memcpy(w.data(), bytes.data(), w.size() * 2);
  return w;
}

// Holds a two-line design opened as instance 1, with its path and its disk bytes from before the
// test. The first element is at word 768 and a line takes 26 words, so end_ is 768 + 2 * 26 = 820.
// Opening does not scan the design, so EndWord is still 0 afterwards; tests that need the old end
// in the record call ScanDesignFile first.
class DesignWriter : public test::EngineTest {
 protected:
  // Opens a design with two lines; end_ is the word of its end word.
  InstanceRecord* Open(int mode = kFileModeReadWrite, const char* name = "writer.dgn") {
    test::DesignBuilder b;
    b.Line2d(0, 0, 100, 100);
    b.Line2d(5, 5, 50, 60);
    end_ = b.EndWord();
    path_ = b.WriteTo(name);
    disk_before_ = test::ReadWholeFile(path_);
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path_.c_str(), kKindDgn2d, 0, mode, nullptr), 1);
    r_ = GetInstanceRecord(1);
    return r_;
  }
  // Node and File go through r_ on each call, so r_ must be fetched again after an instance is
  // closed and reopened.
  AttachedFileNode* Node() { return r_->AttachedFiles; }
  FileBlock* File() { return r_->AttachedFiles->File; }
  // The element at the position as the engine reads it (through the memory copy when it has one).
  std::vector<uint16_t> EngineWords(int position, int count) {
    const uint16_t* e = ReadElementAtWord(position, File());
    // A failed read gives an empty vector, which makes the comparison fail instead of reading
    // through a null pointer.
    if (!e) return {};
    return {e, e + count};
  }

  std::string path_, disk_before_;
  int end_ = 0;
  InstanceRecord* r_ = nullptr;
};

TEST_F(DesignWriter, OneArmAllowsOneAppendAtTheUnscannedEndAndLeavesTheCallerBufferAlone) {
  Open();
  // Zero means that the end has not been looked for yet. The append below has to find it itself
  // and still returns end_.
  ASSERT_EQ(File()->EndWord, 0);
  std::vector<uint16_t> line = LineWords(10, 20, 30, 40);
  ASSERT_EQ(line.size(), 26u);
  // Kept to show that the append does not change the words of its caller.
  const std::vector<uint16_t> before = line;

  EXPECT_EQ(AppendElement(1, Node(), line.data(), 0), kAppendRefused) << "not armed";
  ArmElementAppend();
  EXPECT_EQ(AppendElement(1, Node(), line.data(), 0), end_);
  EXPECT_EQ(AppendElement(1, Node(), line.data(), 0), kAppendRefused) << "the arm is spent";
  EXPECT_EQ(line, before);
  EXPECT_EQ(File()->EndWord, end_ + 26);
  EXPECT_EQ(File()->LastAppended, end_);

  std::vector<uint16_t> disk = DiskWords(path_);
  // The line takes words 820 to 845 and the new end word stands at 846, so the file needs at least
  // end_ + 27 words.
  ASSERT_GE(disk.size(), static_cast<size_t>(end_ + 27));
  EXPECT_TRUE(std::equal(line.begin(), line.end(), disk.begin() + end_));
  EXPECT_EQ(disk[static_cast<size_t>(end_) + 26], kEndWord);
  if (File()->MemoryMode()) {
    EXPECT_EQ(EngineWords(end_, 26), line);
  }
}

TEST_F(DesignWriter, AppendedLineIsFoundWhenTheFileIsOpenedAgain) {
  Open();
  std::vector<uint16_t> line = LineWords(-7, 8, 9000, -10);
  ArmElementAppend();
  ASSERT_EQ(AppendElement(1, Node(), line.data(), 0), end_);
  CloseInstance(1);

  ASSERT_EQ(AllocateInstance(), 1);
  ASSERT_EQ(OpenInstance(1, path_.c_str(), kKindDgn2d, 0, kFileModeReadWrite, nullptr), 1);
  // The old record pointer belonged to the closed instance, and Node and File would still use it.
  r_ = GetInstanceRecord(1);
  ASSERT_EQ(ScanDesignFile(1, File(), Node()), 0);
  // The scan starts from what the disk holds, so reaching end_ + 26 proves that the appended
  // element and its end word link up with the elements before them.
  EXPECT_EQ(File()->EndWord, end_ + 26);
  EXPECT_EQ(EngineWords(end_, 26), line);
  EXPECT_EQ(EngineWords(end_ + 26, 1), std::vector<uint16_t>{kEndWord});
}

TEST_F(DesignWriter, DisableWriteKeepsTheDiskAndPutsTheElementInTheCopy) {
  Open();
  r_->DisableWrite = 1;
  std::vector<uint16_t> line = LineWords(1, 2, 3, 4);
  ArmElementAppend();
  ASSERT_EQ(AppendElement(1, Node(), line.data(), 0), end_);
  EXPECT_EQ(test::ReadWholeFile(path_), disk_before_);
  // Required here and not just tested for: with the disk left alone, the copy is the one place
  // where the element can be.
  ASSERT_TRUE(File()->MemoryMode());
  EXPECT_EQ(EngineWords(end_, 26), line);
  EXPECT_EQ(EngineWords(end_ + 26, 1), std::vector<uint16_t>{kEndWord});
}

TEST_F(DesignWriter, ReadOnlyFileChangesNeitherCopyNorDiskAndSaysSo) {
  Open(kFileModeReadOnly);
  // Scanning first puts the end in the record, so the check below can tell an end that stayed from
  // one that was never set.
  ASSERT_EQ(ScanDesignFile(1, File(), Node()), 0);
  std::vector<uint16_t> old_end = EngineWords(end_, 1);
  std::vector<uint16_t> line = LineWords(1, 2, 3, 4);
  ArmElementAppend();
  // Without DisableWrite a file opened read-only is a failed write, not an edit kept in memory, so
  // neither the end nor the copy may move.
  EXPECT_EQ(AppendElement(1, Node(), line.data(), 0), kAppendShortWrite);
  EXPECT_EQ(test::ReadWholeFile(path_), disk_before_);
  EXPECT_EQ(EngineWords(end_, 1), old_end);
  EXPECT_EQ(File()->EndWord, end_);
  std::vector<std::string> shown = host_.Texts("message");
  EXPECT_NE(std::find(shown.begin(), shown.end(), "FILE IS READONLY"), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Cannot write element to EOF"), shown.end());
}

TEST_F(DesignWriter, EndWordMovesBackAndRewriteChangesDiskAndCopy) {
  Open();
  std::vector<uint16_t> line = LineWords(1, 2, 3, 4);
  ArmElementAppend();
  ASSERT_EQ(AppendElement(1, Node(), line.data(), 0), end_);
  // Putting the end word back at the old end takes the appended line away: 0xFFFF replaces its
  // first word, and readers stop there. LastAppended is cleared along with it, as it would point
  // past the end.
  ASSERT_EQ(WriteEndWordAt(1, Node(), end_), 0);
  EXPECT_EQ(File()->EndWord, end_);
  EXPECT_EQ(File()->LastAppended, 0);
  EXPECT_EQ(DiskWords(path_)[static_cast<size_t>(end_)], kEndWord);

  // The first line moved: same length, so it is rewritten in place.
  std::vector<uint16_t> moved = LineWords(11, 12, 13, 14);
  // A rewrite returns the position it wrote to. The new line has the 26 words of the old one, so
  // the element after it still starts where the first one ends.
  ASSERT_EQ(RewriteElementAt(1, File(), kFirstElementWord, moved.data()), kFirstElementWord);
  std::vector<uint16_t> disk = DiskWords(path_);
  EXPECT_TRUE(std::equal(moved.begin(), moved.end(), disk.begin() + kFirstElementWord));
  if (File()->MemoryMode()) {
    EXPECT_EQ(EngineWords(kFirstElementWord, 26), moved);
  }
}

TEST_F(DesignWriter, ChainAppendWritesEveryLinkThenTheEndWord) {
  Open();
  std::vector<uint16_t> a = LineWords(1, 2, 3, 4), b = LineWords(5, 6, 7, 8);
  ElementChain chain;
  std::vector<uint16_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  // The end word closes the buffer, and the size passed on is in bytes, hence the factor 2. The
  // end word does not become a link, so Count is 2.
  both.push_back(kEndWord);
  ASSERT_GE(ReadElementsFromBuffer(both.data(), static_cast<int32_t>(both.size() * 2), &chain), 0);
  ASSERT_EQ(chain.Count, 2);
  // No arm is set before this call; the one-append rule belongs to AppendElement.
  ASSERT_EQ(AppendElementChain(1, File(), &chain), end_);
  EXPECT_EQ(File()->EndWord, end_ + 52);
  std::vector<uint16_t> disk = DiskWords(path_);
  ASSERT_GE(disk.size(), static_cast<size_t>(end_ + 53));
  EXPECT_TRUE(std::equal(a.begin(), a.end(), disk.begin() + end_));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), disk.begin() + end_ + 26));
  EXPECT_EQ(disk[static_cast<size_t>(end_) + 52], kEndWord);
}


TEST_F(DesignWriter, ChainRewriteAtTheEndMovesTheEndAndAShortLinkIsReportedButTheRestWritten) {
  Open();
  std::vector<uint16_t> a = LineWords(1, 2, 3, 4), b = LineWords(5, 6, 7, 8);
  std::vector<uint16_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  both.push_back(kEndWord);
  ElementChain chain;
  ASSERT_GE(ReadElementsFromBuffer(both.data(), static_cast<int32_t>(both.size() * 2), &chain), 0);

  // Over the second line's place: the end moves to just after the new pair.
  int at = kFirstElementWord + 26;
  // The pair starts at 768 + 26 = 794, over the second line, and reaches two lines further, so the
  // end goes from 820 to 794 + 52 = 846. The comparison below includes the end word, as it is the
  // last word of the buffer.
  ASSERT_EQ(RewriteElementChain(1, at, Node(), &chain, kRewriteAtEnd, 1), 0);
  EXPECT_EQ(File()->EndWord, at + 52);
  std::vector<uint16_t> disk = DiskWords(path_);
  EXPECT_TRUE(std::equal(both.begin(), both.end(), disk.begin() + at));

  // In place, with the first link's write failing.
  std::vector<uint16_t> c = LineWords(9, 9, 9, 9), d = LineWords(8, 8, 8, 8);
  std::vector<uint16_t> pair = c;
  pair.insert(pair.end(), d.begin(), d.end());
  pair.push_back(kEndWord);
  ASSERT_GE(ReadElementsFromBuffer(pair.data(), static_cast<int32_t>(pair.size() * 2), &chain), 0);
  // Makes the next write call fail, which is the one for the first link. It is set after the
  // earlier writes so that they do not use it up.
  platform::FailNthCall(platform::FaultKind::kWrite, 1);
  // The error is returned although the second link went to disk, so a caller that gets kShortWrite
  // may have a half-changed chain in the file.
  EXPECT_EQ(RewriteElementChain(1, at, Node(), &chain, kRewriteInPlace, 1), kShortWrite);
  EXPECT_EQ(host_.Texts("message"), std::vector<std::string>{"Cannot write descriptor"});
  disk = DiskWords(path_);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), disk.begin() + at)) << "the failed link left the old words";
  EXPECT_TRUE(std::equal(d.begin(), d.end(), disk.begin() + at + 26));
  EXPECT_EQ(File()->EndWord, at + 52);
}

TEST_F(DesignWriter, ShortAppendIsReportedAndTheEndStays) {
  Open();
  ASSERT_EQ(ScanDesignFile(1, File(), Node()), 0);
  std::vector<uint16_t> line = LineWords(1, 2, 3, 4);
  // The failure is set after the scan. EndWord must not move on a failed write, or the next append
  // would leave a gap behind the last good element.
  platform::FailNthCall(platform::FaultKind::kWrite, 1);
  ArmElementAppend();
  EXPECT_EQ(AppendElement(1, Node(), line.data(), 0), kAppendShortWrite);
  EXPECT_EQ(File()->EndWord, end_);
  EXPECT_EQ(host_.Texts("message"), std::vector<std::string>{"Cannot write element to EOF"});
}

TEST_F(DesignWriter, WorkFileIsEmptiedToAnEndWordAtWord1024AndNeverTouchesTheDisk) {
  ASSERT_EQ(AllocateInstance(), 1);
  ASSERT_EQ(CreateWorkFile(1), 0);
  FileBlock* work = nullptr;
  // The work file has no path to open, so its block is looked up in the list by its name, which
  // ends in the instance number here.
  for (FileBlock* f = FirstFileBlock(); f; f = f->Next)
    if (f->InUse && std::string(f->Name) == "***===***1") work = f;
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->EndWord, kWorkFileEndWord);
  ASSERT_NE(work->Copy(), nullptr);
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(work->Copy())[kWorkFileEndWord], kEndWord);

  std::vector<uint16_t> line = LineWords(1, 2, 3, 4);
  ElementChain chain;
  ASSERT_GE(LoadElementIntoChain(line.data(), &chain), 0);
  // An empty work file has its end word at 1024, so the first element goes there and the end word
  // moves to 1024 + 26.
  ASSERT_EQ(AppendElementChain(1, work, &chain), kWorkFileEndWord);
  const uint16_t* w = reinterpret_cast<const uint16_t*>(work->Copy());
  EXPECT_TRUE(std::equal(line.begin(), line.end(), w + kWorkFileEndWord));
  EXPECT_EQ(w[kWorkFileEndWord + 26], kEndWord);
  EXPECT_FALSE(platform::FileExists("***===***1"));
}

TEST_F(DesignWriter, AttachedFileAppendLeavesV8DesignsToTheirDocuments) {
  Open();
  std::vector<uint16_t> line = LineWords(1, 2, 3, 4);
  ElementChain chain;
  ASSERT_GE(LoadElementIntoChain(line.data(), &chain), 0);
  for (int kind : {kKindV8_2d, kKindV8_3d}) {
    SCOPED_TRACE(kind);
    // The Kind alone is changed and the file below stays an ordinary design, so a write made by
    // mistake would show in its bytes.
    Node()->Kind = kind;
    // A V8 design takes the chain and writes nothing.
    EXPECT_EQ(AppendChainToAttachedFile(1, Node(), &chain, 0), 0);
    EXPECT_EQ(test::ReadWholeFile(path_), disk_before_);
  }
  Node()->Kind = kKindDgn2d;
  // With the old Kind back, the same call with the same chain appends, so the 0 returned above was
  // due to the Kind.
  EXPECT_EQ(AppendChainToAttachedFile(1, Node(), &chain, 0), end_);
  EXPECT_EQ(DiskWords(path_)[static_cast<size_t>(end_) + 26], kEndWord);
}

TEST_F(DesignWriter, WhatTheWriterWroteBecomesTheFilesCurrentElement) {
  Open();
  // Fetched once and watched through the test: the writers update this object in place.
  CurrentElement* current = FileCurrentElement(r_);
  ASSERT_NE(current, nullptr);
  std::vector<uint16_t> line = LineWords(1, 2, 3, 4);
  ElementChain chain;
  ASSERT_GE(LoadElementIntoChain(line.data(), &chain), 0);

  ArmElementAppend();
  int32_t appended = AppendElement(1, Node(), line.data(), 0);
  ASSERT_EQ(appended, end_);
  EXPECT_EQ(current->GetFilePosition(), appended);
  EXPECT_EQ(current->GetFileBlock(), File());

  int32_t chained = AppendChainToAttachedFile(1, Node(), &chain, 0);
  // The first append moved the end from end_ to end_ + 26, so the chain lands there.
  ASSERT_EQ(chained, end_ + 26);
  EXPECT_EQ(current->GetFilePosition(), chained);

  ASSERT_EQ(RewriteElementChain(1, kFirstElementWord, Node(), &chain, kRewriteInPlace, 1), 0);
  EXPECT_EQ(current->GetFilePosition(), chained) << "the no-current flag keeps it";
  ASSERT_EQ(RewriteElementChain(1, kFirstElementWord, Node(), &chain, kRewriteInPlace, 0), 0);
  EXPECT_EQ(current->GetFilePosition(), kFirstElementWord);

  ASSERT_EQ(WriteEndWordAt(1, Node(), end_), 0);
  EXPECT_EQ(current->GetFilePosition(), end_) << "the end word's position, as undo leaves it";
}

TEST_F(DesignWriter, HeadRewriteWritesFourWordsOnly) {
  Open();
  // The coordinates differ from those of the line on disk, so writing more than the head would
  // show. Bit 0x8000 of word 0 is the deleted flag.
  std::vector<uint16_t> deleted = LineWords(90, 91, 92, 93);
  deleted[0] |= 0x8000;
  ElementChain chain;
  ASSERT_GE(LoadElementIntoChain(deleted.data(), &chain), 0);
  std::vector<uint16_t> before = DiskWords(path_);
  ASSERT_EQ(RewriteElementHead(1, kFirstElementWord, File(), &chain), 0);
  std::vector<uint16_t> after = DiskWords(path_);
  for (size_t i = 0; i < after.size(); ++i) {
    // For words before the element this subtraction wraps to a huge number, which is why head also
    // tests i, and why deleted[k] is read for the head words alone.
    size_t k = i - kFirstElementWord;
    bool head = i >= kFirstElementWord && k < 4;
    EXPECT_EQ(after[i], head ? deleted[k] : before[i]) << i;
  }
  platform::FailNthCall(platform::FaultKind::kWrite, 1);
  EXPECT_EQ(RewriteElementHead(1, kFirstElementWord, File(), &chain), kShortWrite);
  EXPECT_EQ(host_.Texts("message").back(), "Cannot write element for delete");
}

TEST_F(DesignWriter, WriteFileNameFollowsRedlineMasterAndAccess) {
  char name[kMaxPath];
  // The checks go in order of precedence: no instance gives 1, a redline name beats the master,
  // and the master is named if it can be written or if DisableWrite keeps the edits in memory. A
  // result of 1 for a read-only master comes with an empty name.
  EXPECT_EQ(GetWriteFileName(7, name, sizeof name), 1) << "no instance";
  Open();
  ASSERT_EQ(GetWriteFileName(1, name, sizeof name), 0);
  EXPECT_EQ(std::string(name), path_);
  std::snprintf(r_->RedlineFileName, sizeof r_->RedlineFileName, "%s", "notes.rdl");
  ASSERT_EQ(GetWriteFileName(1, name, sizeof name), 0);
  EXPECT_STREQ(name, "notes.rdl");
  r_->RedlineFileName[0] = 0;
  r_->WriteNode->OpenMode = kFileModeReadOnly;
  EXPECT_EQ(GetWriteFileName(1, name, sizeof name), 1);
  EXPECT_STREQ(name, "");
  r_->DisableWrite = 1;
  ASSERT_EQ(GetWriteFileName(1, name, sizeof name), 0) << "edits stay in memory: the master takes them";
  EXPECT_EQ(std::string(name), path_);
  AttachedFileNode* node = r_->WriteNode;
  r_->WriteNode = nullptr;
  EXPECT_EQ(GetWriteFileName(1, name, sizeof name), 1);
  // The node is taken away for one call and put back, so the record ends the test as it was
  // opened.
  r_->WriteNode = node;
}

TEST_F(DesignWriter, ReleasingTheNamedFileForgetsHandleEndAndCopy) {
  Open();
  ASSERT_EQ(ScanDesignFile(1, File(), Node()), 0);
  // Reading an element first makes sure that there is something loaded to forget.
  ASSERT_NE(ReadElementAtWord(kFirstElementWord, File()), nullptr);
  ASSERT_GT(File()->EndWord, 0);
  // The result tells the cases apart: 1 for an empty name, 2 for a name that no file has, 0 for a
  // file released.
  EXPECT_EQ(ReleaseNamedFile(1, ""), 1);
  EXPECT_EQ(ReleaseNamedFile(1, "absent.dgn"), 2);
  ASSERT_EQ(ReleaseNamedFile(1, path_.c_str()), 0);
  EXPECT_EQ(File()->Handle, 0);
  EXPECT_EQ(File()->EndWord, 0);
  EXPECT_EQ(File()->CopyLoaded(), 0);
  EXPECT_EQ(File()->Words(), nullptr);
  // Read again, the file gives what the disk holds.
  EXPECT_EQ(EngineWords(kFirstElementWord, 26), LineWords(0, 0, 100, 100));
}

TEST_F(DesignWriter, MemoryCopyGrowsToTwiceItsCapacityOrTwiceTheEnd) {
  Open();
  ASSERT_NE(ReadElementAtWord(kFirstElementWord, File()), nullptr);
  ASSERT_TRUE(File()->MemoryMode() && File()->CopyLoaded());
  r_->DisableWrite = 1;  // the copy is what is measured here
  const int32_t capacity = File()->CopyCapacity();
  const std::vector<uint16_t> first = EngineWords(kFirstElementWord, 26);
  const uint16_t marker[4] = {0x1111, 0x2222, 0x3333, 0x4444};

  File()->Position = capacity - 8 - 6;  // ends 2 bytes past the margin of 8
  ASSERT_EQ(WriteAtCurrentPosition(1, File(), marker, 8), 8);
  // The write ends at capacity - 6. Twice that end is less than twice the capacity, so the
  // capacity doubles.
  EXPECT_EQ(File()->CopyCapacity(), 2 * capacity);
  EXPECT_EQ(EngineWords(kFirstElementWord, 26), first) << "what was there is kept";

  int32_t far = 5 * capacity;
  File()->Position = far;
  ASSERT_EQ(WriteAtCurrentPosition(1, File(), marker, 8), 8);
  // The capacity is now 2 * capacity, and doubling it to 4 * capacity would not reach the end at 5
  // * capacity + 8, so twice the end is taken instead.
  EXPECT_EQ(File()->CopyCapacity(), 2 * (far + 8));
  EXPECT_EQ(File()->Length, far + 8);
  EXPECT_EQ(std::memcmp(File()->Copy() + far, marker, 8), 0);
  EXPECT_EQ(File()->Words(), nullptr) << "the copy is still read by position";
}

}  // namespace
}  // namespace krt
