#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_storage.h"
#include "engine/core/result_codes.h"
#include "engine/core/system_layer.h"
#include "platform/system/files.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

namespace krt::storage_test {
namespace {

using test::DesignBuilder;

// The suite shares its name with the type: the type is written krt::FileStorage here.
class FileStorage : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    b_.Line2d(0, 0, 1000, 1000);
    b_.EndWord();
    path_ = b_.WriteTo("storage.dgn");
  }
  FileBlock* Open(int mode, int keep) {
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path_.c_str());
    FileBlock* r = nullptr;
    EXPECT_EQ(OpenFileAndGetRecord(1, name, mode, 0, keep, &r), kOpenNew);
    return r;
  }
  DesignBuilder b_;
  std::string path_;
};

struct Flags {
  bool memory_mode, memory_only, copy_loaded, borrowed, mapped, in_place;
};

void ExpectFlags(const FileBlock* r, const Flags& f, const char* what) {
  EXPECT_EQ(r->MemoryMode(), f.memory_mode) << what;
  EXPECT_EQ(r->MemoryOnly(), f.memory_only) << what;
  EXPECT_EQ(r->CopyLoaded(), f.copy_loaded) << what;
  EXPECT_EQ(r->CopyBorrowed(), f.borrowed) << what;
  EXPECT_EQ(r->Mapped(), f.mapped) << what;
  EXPECT_EQ(r->Words() != nullptr, f.in_place) << what;
}

// Each way of holding a file gives the flags the record always had, before and after the first
// read, and the words present in memory are the whole file or none.
TEST_F(FileStorage, EachHoldingGivesItsFlagsAndItsWords) {
  const size_t file_words = b_.Words().size();
  struct Case {
    const char* what;
    int mode, keep;
    Flags before, after;
    size_t words_after;
  } cases[] = {
      {"window", kFileModeReadOnly, 0, {false, false, false, false, false, false},
       {false, false, false, false, false, false}, 0},
      {"owned copy", kFileModeReadOnly, 1, {true, false, false, false, false, false},
       {true, false, true, false, false, false}, file_words},
      {"mapped", kFileModeMapped, 0, {true, true, true, false, true, true},
       {true, true, true, false, true, true}, file_words},
  };
  for (const Case& c : cases) {
    FileBlock* r = Open(c.mode, c.keep);
    ASSERT_NE(r, nullptr);
    ExpectFlags(r, c.before, c.what);
    ASSERT_NE(ReadElementAtWord(kFirstElementWord, r), nullptr) << c.what;
    ExpectFlags(r, c.after, c.what);
    EXPECT_EQ(r->MemoryWords().size(), c.words_after) << c.what;
    CloseInstanceFiles(1, nullptr, -2);
  }

  std::vector<uint16_t> lent = b_.Words();
  char name[kMaxPath] = "lent.dgn";
  FileBlock* r = nullptr;
  ASSERT_EQ(OpenFileOverMemory(1, name, kFileModeReadOnly, static_cast<int32_t>(lent.size() * 2),
                               0, &r, lent.data()),
            kOpenNew);
  ExpectFlags(r, {true, true, true, true, false, true}, "borrowed");
  EXPECT_EQ(r->MemoryWords().data(), lent.data());
  EXPECT_EQ(r->MemoryWords().size(), file_words);
}

// A copy counts no further than the file: the margin beyond it is held but not present.
TEST_F(FileStorage, WordsStopAtTheFileLength) {
  FileBlock* r = Open(kFileModeReadOnly, 1);
  EnsureCopyLoaded(r);
  ASSERT_TRUE(r->CopyLoaded());
  EXPECT_GT(r->CopyCapacity(), r->Length);
  EXPECT_EQ(r->MemoryWords().size(), static_cast<size_t>(r->Length / 2));
  EXPECT_EQ(r->storage.Words(10).size(), 5u);
  EXPECT_TRUE(r->storage.Words(-4).empty());
}

// Lent and mapped data are copied out, never freed or written in place; the copy is then the
// record's own and the file stays memory-only.
TEST_F(FileStorage, AdoptingABufferEndsLentAndMappedData) {
  std::vector<uint16_t> lent = b_.Words();
  krt::FileStorage borrowed;
  borrowed.Borrow(lent.data(), static_cast<int32_t>(lent.size() * 2));
  krt::FileStorage mapped;
  platform::MappedView view;
  ASSERT_TRUE(platform::MapFileReadOnly(path_, &view));
  mapped.Map(view);
  for (krt::FileStorage* s : {&borrowed, &mapped}) {
    auto* copy = static_cast<uint8_t*>(AllocateZeroedMemory(64, 1));
    s->AdoptBuffer({copy, 64});
    ASSERT_TRUE(s->Holds<krt::FileStorage::OwnedCopy>());
    EXPECT_TRUE(s->copy_loaded());
    EXPECT_TRUE(s->memory_only());
    EXPECT_EQ(s->InPlaceWords(), nullptr);
    EXPECT_EQ(s->OwnBuffer()->bytes, copy);
    s->Release();
    EXPECT_TRUE(s->Holds<krt::FileStorage::ReadWindow>());
    EXPECT_EQ(s->OwnBuffer()->bytes, nullptr);
  }
  EXPECT_EQ(lent, b_.Words()) << "the lender's words are untouched";
}

// A record taken for a new open keeps only a buffer of its own; a rewrite drops what the old
// file left in memory unless the copy is the file.
TEST_F(FileStorage, ReuseAndRewriteKeepOnlyWhatIsTheEnginesOwn) {
  struct Case {
    const char* what;
    bool memory_only;
    bool kept_on_rewrite;
  } cases[] = {{"disk copy", false, false}, {"memory-only copy", true, true}};
  for (const Case& c : cases) {
    krt::FileStorage s;
    s.UseMemoryCopy(c.memory_only);
    auto* copy = static_cast<uint8_t*>(AllocateZeroedMemory(64, 1));
    s.AdoptBuffer({copy, 64});
    s.SetCopyLoaded(true);
    s.DropFileContent();
    EXPECT_FALSE(s.copy_loaded()) << c.what;
    EXPECT_EQ(s.OwnBuffer()->bytes != nullptr, c.kept_on_rewrite) << c.what;
    s.KeepBufferOnly();
    EXPECT_FALSE(s.memory_mode()) << c.what;
    EXPECT_EQ(s.OwnBuffer()->bytes, c.kept_on_rewrite ? copy : nullptr) << c.what;
    s.Release();
  }
  std::vector<uint16_t> lent = b_.Words();
  krt::FileStorage s;
  s.Borrow(lent.data(), 8);
  s.KeepBufferOnly();
  EXPECT_TRUE(s.Holds<krt::FileStorage::ReadWindow>());
  EXPECT_EQ(s.OwnBuffer()->bytes, nullptr) << "lent data is never kept for reuse";
}

// Window reads are taken back only while nothing was loaded.
TEST_F(FileStorage, WindowReadsReturnOnlyBeforeTheCopyLoads) {
  krt::FileStorage s;
  s.UseMemoryCopy();
  s.UseWindowReads();
  EXPECT_FALSE(s.memory_mode());
  s.UseMemoryCopy();
  s.SetCopyLoaded(true);
  s.UseWindowReads();
  EXPECT_TRUE(s.memory_mode());
}

}  // namespace
}  // namespace krt::storage_test
