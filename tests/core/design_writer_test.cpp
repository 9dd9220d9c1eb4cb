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
#include "engine/elements/element_chain.h"
#include "tests/support/design_builder.h"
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
  return {w.begin() + at, w.begin() + at + w[static_cast<size_t>(at) + 1] + 2};
}

std::vector<uint16_t> DiskWords(const std::string& path) {
  std::string bytes = test::ReadWholeFile(path);
  std::vector<uint16_t> w(bytes.size() / 2);
  std::memcpy(w.data(), bytes.data(), w.size() * 2);
  return w;
}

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
  AttachedFileNode* Node() { return r_->AttachedFiles; }
  FileBlock* File() { return r_->AttachedFiles->File; }
  // The element at the position as the engine reads it (through the memory copy when it has one).
  std::vector<uint16_t> EngineWords(int position, int count) {
    const uint16_t* e = ReadElementAtWord(position, File());
    if (!e) return {};
    return {e, e + count};
  }

  std::string path_, disk_before_;
  int end_ = 0;
  InstanceRecord* r_ = nullptr;
};

TEST_F(DesignWriter, OneArmAllowsOneAppendAtTheUnscannedEndAndLeavesTheCallerBufferAlone) {
  Open();
  ASSERT_EQ(File()->EndWord, 0);
  std::vector<uint16_t> line = LineWords(10, 20, 30, 40);
  ASSERT_EQ(line.size(), 26u);
  const std::vector<uint16_t> before = line;

  EXPECT_EQ(AppendElement(1, Node(), line.data(), 0), kAppendRefused) << "not armed";
  ArmElementAppend();
  EXPECT_EQ(AppendElement(1, Node(), line.data(), 0), end_);
  EXPECT_EQ(AppendElement(1, Node(), line.data(), 0), kAppendRefused) << "the arm is spent";
  EXPECT_EQ(line, before);
  EXPECT_EQ(File()->EndWord, end_ + 26);
  EXPECT_EQ(File()->LastAppended, end_);

  std::vector<uint16_t> disk = DiskWords(path_);
  ASSERT_GE(disk.size(), static_cast<size_t>(end_ + 27));
  EXPECT_TRUE(std::equal(line.begin(), line.end(), disk.begin() + end_));
  EXPECT_EQ(disk[static_cast<size_t>(end_) + 26], kEndWord);
  if (File()->MemoryMode) {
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
  r_ = GetInstanceRecord(1);
  ASSERT_EQ(ScanDesignFile(1, File(), Node()), 0);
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
  ASSERT_TRUE(File()->MemoryMode);
  EXPECT_EQ(EngineWords(end_, 26), line);
  EXPECT_EQ(EngineWords(end_ + 26, 1), std::vector<uint16_t>{kEndWord});
}

TEST_F(DesignWriter, ReadOnlyFileChangesNeitherCopyNorDiskAndSaysSo) {
  Open(kFileModeReadOnly);
  ASSERT_EQ(ScanDesignFile(1, File(), Node()), 0);
  std::vector<uint16_t> old_end = EngineWords(end_, 1);
  std::vector<uint16_t> line = LineWords(1, 2, 3, 4);
  ArmElementAppend();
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
  ASSERT_EQ(WriteEndWordAt(1, Node(), end_), 0);
  EXPECT_EQ(File()->EndWord, end_);
  EXPECT_EQ(File()->LastAppended, 0);
  EXPECT_EQ(DiskWords(path_)[static_cast<size_t>(end_)], kEndWord);

  // The first line moved: same length, so it is rewritten in place.
  std::vector<uint16_t> moved = LineWords(11, 12, 13, 14);
  ASSERT_EQ(RewriteElementAt(1, File(), kFirstElementWord, moved.data()), kFirstElementWord);
  std::vector<uint16_t> disk = DiskWords(path_);
  EXPECT_TRUE(std::equal(moved.begin(), moved.end(), disk.begin() + kFirstElementWord));
  if (File()->MemoryMode) {
    EXPECT_EQ(EngineWords(kFirstElementWord, 26), moved);
  }
}

TEST_F(DesignWriter, ChainAppendWritesEveryLinkThenTheEndWord) {
  Open();
  std::vector<uint16_t> a = LineWords(1, 2, 3, 4), b = LineWords(5, 6, 7, 8);
  ElementChain chain;
  std::vector<uint16_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  both.push_back(kEndWord);
  ASSERT_GE(ReadElementsFromBuffer(both.data(), static_cast<int32_t>(both.size() * 2), &chain), 0);
  ASSERT_EQ(chain.Count, 2);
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
  platform::FailNthCall(platform::FaultKind::kWrite, 1);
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
  for (FileBlock* f = FirstFileBlock(); f; f = f->Next)
    if (f->InUse && std::string(f->Name) == "***===***1") work = f;
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->EndWord, kWorkFileEndWord);
  ASSERT_NE(work->Copy, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(work->Copy)[kWorkFileEndWord], kEndWord);

  std::vector<uint16_t> line = LineWords(1, 2, 3, 4);
  ElementChain chain;
  ASSERT_GE(LoadElementIntoChain(line.data(), &chain), 0);
  ASSERT_EQ(AppendElementChain(1, work, &chain), kWorkFileEndWord);
  const uint16_t* w = reinterpret_cast<const uint16_t*>(work->Copy);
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
    Node()->Kind = kind;
    EXPECT_EQ(AppendChainToAttachedFile(1, Node(), &chain, 0), kServiceNotBuilt);
    EXPECT_EQ(test::ReadWholeFile(path_), disk_before_);
  }
  Node()->Kind = kKindDgn2d;
  EXPECT_EQ(AppendChainToAttachedFile(1, Node(), &chain, 0), end_);
  EXPECT_EQ(DiskWords(path_)[static_cast<size_t>(end_) + 26], kEndWord);
}

}  // namespace
}  // namespace krt
