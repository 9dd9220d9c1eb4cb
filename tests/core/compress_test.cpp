/*
 * Tests that compressing a design drops its deleted elements and keeps the live ones in order,
 * both for a file given by path and for a design open in an instance. A design is a run of 16-bit
 * words in which each element starts with a type word and a count of the words that follow, up to
 * an end word. The tests walk these words themselves before and after, so the engine's own reading
 * is not the judge. Each file is placed in an emptied directory, where a temporary left behind
 * would show as a second entry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "platform/system/files.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace fs = std::filesystem;

// Copies the bytes in the machine's own byte order. An odd last byte would be dropped by the
// halving.
std::vector<uint16_t> WordsOf(const std::string& bytes) {
  std::vector<uint16_t> w(bytes.size() / 2);
  std::memcpy(w.data(), bytes.data(), w.size() * 2);
  return w;
}

// The live elements of a design in file order, found by a walk of our own.
std::vector<std::vector<uint16_t>> LiveElements(const std::vector<uint16_t>& w, int* deleted) {
  // Expects whole elements: the count is taken as it stands, so each element must lie inside w.
  std::vector<std::vector<uint16_t>> live;
  *deleted = 0;
  size_t at = 0;
  while (at + 1 < w.size() && w[at] != kEndWord) {
    // The count leaves out the two words at the head, so a count of 253 makes an element of 255
    // words.
    size_t words = w[at + 1] + 2u;
    // The top bit of the type word marks a deleted element.
    if (w[at] & 0x8000) {
      ++*deleted;
    } else {
      live.emplace_back(w.begin() + static_cast<long>(at), w.begin() + static_cast<long>(at + words));
    }
    at += words;
  }
  return live;
}

// Eight body words and the words the builder puts before them make 26 words, the 52 bytes that the
// in-memory compress reports as recovered.
test::ElementSpec DeletedLine() {
  test::ElementSpec s;
  s.deleted = true;
  s.body.assign(8, 0);
  return s;
}

class Compress : public test::EngineTest {
 protected:
  // A directory of its own, so a temporary left behind shows.
  std::string Place(const std::string& name, const std::string& bytes) {
    dir_ = test::ScratchDir() + "/compress-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A test may call this more than once, and every call starts from an empty directory. The file
    // placed before is gone afterwards.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string path = dir_ + "/" + name;
    // The unnamed stream closes at the end of the statement, so the bytes are written before the
    // path is returned.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  size_t FilesInPlace() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  std::string dir_;
};

TEST_F(Compress, FileWithoutDeletedElementsIsLeftAsItWas) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 10, 10);
  b.Line2d(1, 1, 2, 2);
  b.EndWord();
  std::string path = Place("clean.dgn", b.Bytes());
  // Starting from -1 lets the checks tell a reported 0 from an output that was never set.
  int32_t old_size = -1, new_size = -1, deleted = -1;
  EXPECT_EQ(CompressFileInPlace(path.c_str(), 0, &old_size, &new_size, &deleted), 0);
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(old_size, static_cast<int32_t>(b.Bytes().size()));
  EXPECT_EQ(test::ReadWholeFile(path), b.Bytes());
  EXPECT_EQ(FilesInPlace(), 1u);
}

TEST_F(Compress, DeletedElementsGoAndTheRestIsPaddedToABlock) {
  // live bytes + end word: 1536 + 52 + 2 = 1590 -> 2048; 1536 + 510 = 2046 + 2 = 2048 -> 2560.
  struct Case {
    const char* name;
    std::vector<uint16_t> extra;  // a raw live element after the two lines, or none
    int32_t size;
  };
  std::vector<uint16_t> fills_block(255, 0);
  fills_block[0] = 0x0701;  // type 7, level 1
  // 253 and the two head words make 255 words or 510 bytes, which leaves just the two bytes of the
  // end word in a 512-byte block.
  fills_block[1] = 253;
  for (const Case& c : {Case{"short of a block", {}, 2048}, Case{"on a block", fills_block, 2560}}) {
    SCOPED_TRACE(c.name);
    test::DesignBuilder b;
    b.Element(DeletedLine());
    b.Line2d(0, 0, 10, 10);
    // With one deleted element before the first line and one after it, the two live elements have
    // to move by different distances.
    b.Element(DeletedLine());
    if (!c.extra.empty()) {
      b.Raw(c.extra);
    } else {
      b.Line2d(1, 1, 2, 2);
    }
    b.EndWord();
    int expected_deleted = 0;
    // Taken from the builder's words, so the expected list does not depend on the file that is
    // about to change.
    auto live = LiveElements(b.Words(), &expected_deleted);
    std::string path = Place("deleted.dgn", b.Bytes());
    namespace fs = std::filesystem;
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    // A mode set on purpose, because the compressed file takes the original's place by a rename
    // and would otherwise bring its own mode.
    fs::permissions(path, mode);

    int32_t old_size = 0, new_size = 0, deleted = 0;
    ASSERT_EQ(CompressFileInPlace(path.c_str(), 0, &old_size, &new_size, &deleted), 0);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(fs::status(path).permissions(), mode) << "the compressed file keeps the original's mode";
    EXPECT_EQ(new_size, c.size);
    std::vector<uint16_t> after = WordsOf(test::ReadWholeFile(path));
    EXPECT_EQ(static_cast<int32_t>(after.size() * 2), c.size);
    int none = -1;
    EXPECT_EQ(LiveElements(after, &none), live);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(FilesInPlace(), 1u) << "the temporary is gone";
  }
}

TEST_F(Compress, RefusedFilesStayWholeWithNoTemporaryLeft) {
  std::string not_design = Place("notes.dgn", std::string(2048, 'x'));
  EXPECT_EQ(CompressFileInPlace(not_design.c_str(), 0, nullptr, nullptr, nullptr), kCompressNotDesign);
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"Not a Design File"});
  EXPECT_EQ(test::ReadWholeFile(not_design), std::string(2048, 'x'));

  test::DesignBuilder b;
  // Gives the compress something to remove, so the file is not left alone merely for having no
  // deleted elements.
  b.Element(DeletedLine());
  b.Line2d(0, 0, 10, 10);
  test::ElementSpec long_one;
  long_one.body.assign(800, 0);  // longer than any element may be
  b.Element(long_one);
  b.EndWord();
  std::string corrupt = Place("corrupt.dgn", b.Bytes());
  EXPECT_EQ(CompressFileInPlace(corrupt.c_str(), 0, nullptr, nullptr, nullptr), kCompressBadElement);
  EXPECT_EQ(test::ReadWholeFile(corrupt), b.Bytes());
  EXPECT_EQ(FilesInPlace(), 1u);

  // A fresh builder, since the old one still holds the overlong element.
  b = test::DesignBuilder();
  b.Element(DeletedLine());
  b.Line2d(0, 0, 10, 10);
  b.EndWord();
  std::string unrenamed = Place("unrenamed.dgn", b.Bytes());
  // Makes the first rename fail. The compressed data is ready by then, so both the original and
  // the clearing up of the temporary are put to the test.
  platform::FailNthCall(platform::FaultKind::kRename, 1);
  EXPECT_EQ(CompressFileInPlace(unrenamed.c_str(), 0, nullptr, nullptr, nullptr), kCompressRenameFailed);
  EXPECT_EQ(test::ReadWholeFile(unrenamed), b.Bytes());
  EXPECT_EQ(FilesInPlace(), 1u);

  EXPECT_EQ(CompressFileInPlace((dir_ + "/absent.dgn").c_str(), 0, nullptr, nullptr, nullptr),
            kCompressCannotOpen);
}

TEST_F(Compress, RealDesignsKeepEveryLiveElementInOrderAndStillScan) {
  for (const char* name : {"samp7.dgn", "tag.dgn"}) {
    SCOPED_TRACE(name);
    KRT_REQUIRE_TESTDATA(source, std::string("dgn-v7/") + name);
    std::string original = test::ReadWholeFile(source);
    int expected_deleted = 0;
    auto live = LiveElements(WordsOf(original), &expected_deleted);
    std::string path = Place(name, original);

    int32_t old_size = 0, new_size = 0, deleted = 0;
    ASSERT_EQ(CompressFileInPlace(path.c_str(), 0, &old_size, &new_size, &deleted), 0);
    EXPECT_EQ(deleted, expected_deleted);
    EXPECT_EQ(old_size, static_cast<int32_t>(original.size()));
    std::vector<uint16_t> after = WordsOf(test::ReadWholeFile(path));
    EXPECT_EQ(static_cast<int32_t>(after.size() * 2), new_size);
    EXPECT_EQ(new_size % 512, 0);
    int none = -1;
    EXPECT_EQ(LiveElements(after, &none), live);
    EXPECT_EQ(none, 0);

    // A first word of 0x09C8 marks a 3D design; any other is opened as 2D.
    int kind = after[0] == 0x09C8 ? kKindDgn3d : kKindDgn2d;
    ASSERT_EQ(AllocateInstance(), 1);
    ASSERT_EQ(OpenInstance(1, path.c_str(), kind, 0, kFileModeReadWrite, nullptr), 1);
    InstanceRecord* r = GetInstanceRecord(1);
    // The walk above checks the words, while this checks that the engine itself can still read the
    // result.
    EXPECT_EQ(ScanDesignFile(1, r->AttachedFiles->File, r->AttachedFiles), 0);
    // Frees slot 1, which the next round expects to be given again.
    CloseInstance(1);
  }
}

TEST_F(Compress, DesignCompressReportsAndDisableWriteTouchesOnlyTheCopy) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 10, 10);
  // The word where the deleted element starts. After the compress the second line must stand
  // there.
  int gone = b.Element(DeletedLine());
  b.Line2d(1, 1, 2, 2);
  b.EndWord();
  for (int disable : {1, 0}) {
    SCOPED_TRACE(disable);
    // Drops the messages of the earlier round, since the whole list is compared below.
    host_.Clear();
    std::string path = Place("design.dgn", b.Bytes());
    ASSERT_EQ(AllocateInstance(), 1);
    ASSERT_EQ(OpenInstance(1, path.c_str(), kKindDgn2d, 0, kFileModeReadWrite, nullptr), 1);
    InstanceRecord* r = GetInstanceRecord(1);
    r->DisableWrite = disable;
    ASSERT_EQ(CompressDesign(1), 0);
    FileBlock* f = r->AttachedFiles->File;
    const uint16_t* at_gone = ReadElementAtWord(gone, f);
    ASSERT_NE(at_gone, nullptr);
    EXPECT_EQ(at_gone[0] & 0x8000, 0) << "the second line moved up";
    // In memory nothing is padded, so the gain is just the deleted element's 52 bytes. On disk the
    // new size is rounded up to 2048, and the gain is the old size less that; the cast to long
    // keeps the difference signed if padding makes the file larger.
    if (disable) {
      EXPECT_EQ(test::ReadWholeFile(path), b.Bytes());
      EXPECT_EQ(host_.Texts("message"),
                std::vector<std::string>{"1 deleted elements removed 52 bytes recovered"});
    } else {
      EXPECT_EQ(host_.Texts("message"),
                std::vector<std::string>{"1 deleted elements removed " +
                                         std::to_string(static_cast<long>(b.Bytes().size()) - 2048) +
                                         " bytes recovered"});
    }
    CloseInstance(1);
  }
}

}  // namespace
}  // namespace krt
