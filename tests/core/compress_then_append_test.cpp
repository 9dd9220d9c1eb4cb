/*
 * Tests that a design can still be written correctly after a compress, and that a corrupt deleted
 * element stops the compress without changing the file. The first test appends and deletes many
 * lines, compresses, appends once more, and then restarts the engine so that the comparison rests
 * on the disk alone. The second runs the file compress and the open-design compress over the same
 * corrupt bytes, with writing both enabled and disabled. The expected elements come from a
 * separate walk of the words and not from the engine.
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
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/elements/element_chain.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace fs = std::filesystem;

using Element = std::vector<uint16_t>;

std::vector<uint16_t> WordsOf(const std::string& bytes) {
  std::vector<uint16_t> w(bytes.size() / 2);
  std::memcpy(w.data(), bytes.data(), w.size() * 2);
  return w;
}

// The live elements in file order by a walk of our own, and the word of the end word (-1 if none).
std::vector<Element> Live(const std::vector<uint16_t>& w, int* end_word) {
  std::vector<Element> live;
  *end_word = -1;
  size_t at = 0;
  while (at + 1 < w.size()) {
    if (w[at] == kEndWord) {
      *end_word = static_cast<int>(at);
      break;
    }
    size_t words = w[at + 1] + 2u;
    // An element that claims more words than remain ends the walk, and the end word stays at -1.
    if (at + words > w.size()) break;
    if (!(w[at] & 0x8000)) live.emplace_back(w.begin() + static_cast<long>(at), w.begin() + static_cast<long>(at + words));
    at += words;
  }
  return live;
}

// Builds a throwaway design and cuts the line's words out of it, because AppendElement takes a
// bare element. The count leaves out the two head words, hence the 2 added to the end.
Element LineWords(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  test::DesignBuilder b;
  int at = b.Line2d(x1, y1, x2, y2);
  const auto& w = b.Words();
  return {w.begin() + at, w.begin() + at + w[static_cast<size_t>(at) + 1] + 2};
}

std::string Place(const std::string& name, const std::string& bytes) {
  std::string dir = test::ScratchDir() + "/cta-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

class CompressThenAppend : public test::EngineTest {
 protected:
  InstanceRecord* Open(const std::string& path) {
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path.c_str(), kKindDgn2d, 0, kFileModeReadWrite, nullptr), 1);
    return GetInstanceRecord(1);
  }
  // Marks the element as deleted through the engine, by setting the top bit of its type word and
  // rewriting its head. Its length does not change, so the positions of the other elements stay
  // valid. A failed ASSERT leaves only this helper and not the test.
  void Delete(InstanceRecord* r, int position) {
    FileBlock* f = r->AttachedFiles->File;
    const uint16_t* e = ReadElementAtWord(position, f);
    ASSERT_NE(e, nullptr);
    ElementChain chain;
    ASSERT_GE(LoadElementIntoChain(e, &chain), 0);
    LinkElement(&chain)[0] |= 0x8000;
    ASSERT_EQ(RewriteElementHead(1, position, f, &chain), 0);
  }
};

TEST_F(CompressThenAppend, AGrownCopyIsReadAgainFromDiskAndTheNextAppendFollowsTheLastLiveElement) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 1, 1);
  b.EndWord();
  std::string path = Place("grown.dgn", b.Bytes());
  InstanceRecord* r = Open(path);

  // Enough appends to take the memory copy past its margin, so the writer grows it.
  std::vector<int> positions;
  for (int n = 0; n < 4000; ++n) {
    Element line = LineWords(n, n, n + 10, n + 20);
    ArmElementAppend();
    int at = AppendElement(1, r->AttachedFiles, line.data(), 0);
    ASSERT_GT(at, 0) << n;
    positions.push_back(at);
  }
  // Every seventh append from 0 to 3997 is deleted, 572 in all, which leaves 2 + 4000 - 572 = 3430
  // live elements.
  for (int n = 0; n < 4000; n += 7) Delete(r, positions[static_cast<size_t>(n)]);
  int end_word = -1;
  // Read from the disk before the compress, so the appends and deletions must already have reached
  // the file.
  std::vector<Element> expected = Live(WordsOf(test::ReadWholeFile(path)), &end_word);
  ASSERT_EQ(expected.size(), 2u + 4000 - 572) << "the header, the first line, the appends left";

  ASSERT_EQ(CompressDesign(1), 0);
  Element last = LineWords(-5, -6, -7, -8);
  ArmElementAppend();
  // The record is fetched again, so the append uses what the compress left in slot 1.
  int at = AppendElement(1, GetInstanceRecord(1)->AttachedFiles, last.data(), 0);
  ASSERT_GT(at, 0);
  expected.push_back(last);
  CloseInstance(1);

  // A fresh engine reads only the disk.
  ShutdownEngine();
  InitializeEngine();
  std::vector<uint16_t> disk = WordsOf(test::ReadWholeFile(path));
  std::vector<Element> after = Live(disk, &end_word);
  EXPECT_EQ(after.size(), expected.size());
  // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing both long lists.
  EXPECT_TRUE(after == expected) << "every live element and the last one, in order";
  // The sum equals the end word's position only when no deleted elements remain, as those would
  // take up words that are not counted here.
  int live_words = 0;
  for (const Element& e : after) live_words += static_cast<int>(e.size());
  EXPECT_EQ(end_word, live_words) << "the end word follows the last element";
  EXPECT_EQ(at, end_word - static_cast<int>(last.size()));

  r = Open(path);
  EXPECT_EQ(ScanDesignFile(1, r->AttachedFiles->File, r->AttachedFiles), 0);
  // The engine's scan must find the end word at the same place as the walk above.
  EXPECT_EQ(r->AttachedFiles->File->EndWord, end_word);
  CloseInstance(1);
}

TEST_F(CompressThenAppend, ACorruptDeletedElementStopsBothCompressesAndLeavesTheFileAlone) {
  // A deleted element that claims more words than the file holds, then a live line.
  struct Case {
    const char* name;
    uint16_t words_to_follow;
  };
  for (const Case& c : {Case{"past the file", 2000}, Case{"past the end word", 800}}) {
    for (int disable : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (disable ? " in memory" : " on disk"));
      test::DesignBuilder b;
      b.Line2d(0, 0, 10, 10);
      test::ElementSpec bad;
      bad.deleted = true;
      bad.body.assign(8, 0);
      // Overrides the count that the eight body words would give, so the head claims far more than
      // was written.
      bad.words_to_follow = c.words_to_follow;
      b.Element(bad);
      b.Line2d(1, 1, 2, 2);
      b.EndWord();
      // Filler past the end word, so the skip of 800 words lands inside the file, beyond the
      // live line and the end word.
      std::string bytes = b.Bytes();
      // The filler adds 2048 words, so the skip stays within the file. The claim of 2000 needs
      // none, as it must reach past the end.
      if (c.words_to_follow == 800) bytes.append(4096, '\0');
      std::string path = Place("corrupt.dgn", bytes);
      if (c.words_to_follow == 2000) {
        // The file is shorter than the claim.
        ASSERT_LT(bytes.size(), size_t{2000} * 2);
      }
      // Run before the design is opened. It must leave the bytes alone, because the open-design
      // compress below starts from the same file.
      EXPECT_EQ(CompressFileInPlace(path.c_str(), 0, nullptr, nullptr, nullptr), kCompressBadElement);
      EXPECT_EQ(test::ReadWholeFile(path), bytes);

      InstanceRecord* r = Open(path);
      r->DisableWrite = disable;
      EXPECT_EQ(CompressDesign(1), kCompressBadElement);
      EXPECT_EQ(test::ReadWholeFile(path), bytes) << "the original, byte for byte";
      EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()),
                              fs::directory_iterator()),
                1)
          << "no temporary left";
      // Frees slot 1, which Open expects to be given in the next round.
      CloseInstance(1);
    }
  }
}

}  // namespace
}  // namespace krt
