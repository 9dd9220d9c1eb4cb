/*
 * Checks the layer through which the engine reaches files, from plain handles up to FileBlock
 * records. Handles may stand for disk files, the null device or entries of an instance's store,
 * told apart by their value. A record is found by name, shared between instances and released by
 * CloseInstanceFiles, while ReadElementAtWord fetches elements from it by word position. The tests
 * run that path over a read window, an own copy, a mapped view and memory lent by the caller, and
 * check who holds the data after the close.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/result_codes.h"
#include "engine/core/system_layer.h"
#include "engine/geometry/field_codecs.h"
#include "platform/system/files.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::DesignBuilder;

class FileLayer : public test::EngineTest {
 protected:
  // A design with one line, written to a scratch file of the given name.
  static std::string SmallDesign(const std::string& name) {
    DesignBuilder b;
    b.Line2d(0, 0, 1000, 1000);
    b.EndWord();
    return b.WriteTo(name);
  }

  // With keep at 1 the record holds the file as a copy in memory, with 0 it reads through a window
  // on a handle. The record is handed back after a failed open too, so callers can look at what
  // was left in it.
  int Open(int instance, std::string name, int mode = kFileModeReadOnly, int keep = 1,
           FileBlock** record = nullptr) {
    char buffer[kMaxPath];
    std::snprintf(buffer, sizeof buffer, "%s", name.c_str());
    FileBlock* r = nullptr;
    int rc = OpenFileAndGetRecord(instance, buffer, mode, 0, keep, &r);
    if (record) *record = r;
    return rc;
  }
};

TEST_F(FileLayer, NullDeviceMovesNothingAndReportsFullCounts) {
  char buffer[100];
  // The pattern proves that the read stores nothing although it reports 100 bytes. The null device
  // takes reads, writes and seeks but has no length, hence the -1 from both length calls.
  std::memset(buffer, 0x5A, sizeof buffer);
  EXPECT_EQ(ReadFileBytes(kNullDeviceHandle, buffer, 100), 100);
  EXPECT_TRUE(std::all_of(buffer, buffer + 100, [](char c) { return c == 0x5A; }));
  EXPECT_EQ(WriteFileBytes(kNullDeviceHandle, buffer, 100), 100);
  EXPECT_EQ(SetFilePosition(kNullDeviceHandle, 4096, 0), 4096);
  EXPECT_EQ(CloseFileHandle(kNullDeviceHandle), 0);
  EXPECT_EQ(CloseFileHandle(kReservedHandle), -1);
  int32_t length = 7;
  EXPECT_EQ(QueryFileLength(kNullDeviceHandle, &length), -1);
  EXPECT_EQ(GetFileLength(kNullDeviceHandle), -1);
}

TEST_F(FileLayer, StreamHandlesEncodeSlotAndEntry) {
  // A handle is 8889 + slot * 100 + entry: slot 0, entry 1 gives 8890, and slot 10, entry 99 gives
  // 8889 + 1000 + 99 = 9988, the last value of this range.
  struct Case {
    int slot, entry;
    FileHandle handle;
  } cases[] = {
      {0, 1, 8890},
      {10, 99, 9988},
      {3, 45, 8889 + 300 + 45},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeStreamHandle(c.slot, c.entry), c.handle);
    EXPECT_TRUE(IsStreamHandle(c.handle));
    EXPECT_EQ(GetStreamHandleSlot(c.handle), c.slot);
    EXPECT_EQ(GetStreamHandleEntry(c.handle), c.entry);
  }
  EXPECT_FALSE(IsStreamHandle(9989));
  EXPECT_FALSE(IsStreamHandle(kNullDeviceHandle));
  EXPECT_FALSE(IsStreamHandle(kReservedHandle));
  // Entries run from 1 to 99. Entry 100 of slot 0 would give 8989, the value that slot 1 has for
  // entry 0, so the slot could not be read back from it.
  EXPECT_EQ(MakeStreamHandle(0, 0), kInvalidHandle);
  EXPECT_EQ(MakeStreamHandle(0, 100), kInvalidHandle);

  // Slots above 10 get handles of their own range, never a value a disk file could have.
  for (int slot : {11, 100, 250}) {
    FileHandle h = MakeStreamHandle(slot, 7);
    ASSERT_NE(h, kInvalidHandle);
    EXPECT_TRUE(IsStreamHandle(h));
    EXPECT_EQ(GetStreamHandleSlot(h), slot);
    EXPECT_EQ(GetStreamHandleEntry(h), 7);
    EXPECT_TRUE(h < platform::kFirstOsHandle || h > platform::kLastOsHandle);
  }
  // 250 is the highest slot with handles; the next one is refused.
  EXPECT_EQ(MakeStreamHandle(251, 1), kInvalidHandle);
}

TEST_F(FileLayer, StreamHandlesWithoutAStoreNameNoEntry) {
  char buffer[8];
  FileHandle h = MakeStreamHandle(2, 1);
  // Without a store, reading and asking for the length give 0 as for an empty entry, while writing
  // fails.
  EXPECT_EQ(ReadFileBytes(h, buffer, 8), 0);
  EXPECT_EQ(GetFileLength(h), 0);
  EXPECT_EQ(SetFilePosition(h, 0, 0), 1);
  EXPECT_EQ(WriteFileBytes(h, buffer, 8), -1);
  // Slot 2 holds no instance.
  EXPECT_EQ(CloseFileHandle(h), -1);
  // Numbers are given out in order, so instance 1 has to be taken before slot 2 can be filled.
  ASSERT_EQ(AllocateInstance(), 1);
  ASSERT_EQ(AllocateInstance(), 2);  // reserved: in use, without a store
  EXPECT_EQ(CloseFileHandle(h), 0);  // an instance without a store
}

TEST_F(FileLayer, DiskHandlesStayOutsideTheReservedValues) {
  std::string path = test::WriteScratchFile("handles.bin", std::string(64, 'x'));
  std::vector<FileHandle> handles;
  // The handles stay open together, so the system cannot hand out the same number again and many
  // different values are checked against the range 8888 to 9988.
  for (int i = 0; i < 40; ++i) {
    FileHandle h = OpenFileForRead(path.c_str());
    ASSERT_NE(h, kInvalidHandle);
    EXPECT_TRUE(h < 8888 || h > 9988) << h;
    EXPECT_FALSE(IsStreamHandle(h));
    handles.push_back(h);
  }
  char buffer[100];
  EXPECT_EQ(ReadFileBytes(handles[0], buffer, 100), 64);
  // The first read stops at the end of the file and gives the 64 bytes there are; the next one
  // finds nothing and gives 0.
  EXPECT_EQ(ReadFileBytes(handles[0], buffer, 100), 0);
  // Origin 2 counts from the end: 64 - 10 = 54.
  EXPECT_EQ(SetFilePosition(handles[0], -10, 2), 54);
  EXPECT_EQ(GetFileLength(handles[0]), 64);
  // Closing a disk file succeeds with a value other than 0, whereas the null device gives 0.
  // Callers cannot test both the same way.
  for (FileHandle h : handles) EXPECT_NE(CloseFileHandle(h), 0);
  EXPECT_EQ(OpenFileForRead((test::ScratchDir() + "/missing").c_str()), kInvalidHandle);
}

TEST_F(FileLayer, TextLinesAreSplitAtTheBufferSize) {
  std::string path = test::WriteScratchFile("lines.txt", "abcdefgh\nxy\n");
  TextFile* f = OpenTextFile(0, path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[16];
  // A size of 5 leaves room for four characters and the closing zero. The rest of the line is not
  // lost: the next call returns it, with its newline.
  ASSERT_NE(ReadTextLine(line, 5, f), nullptr);
  EXPECT_STREQ(line, "abcd");
  ASSERT_NE(ReadTextLine(line, 16, f), nullptr);
  EXPECT_STREQ(line, "efgh\n");
  ASSERT_NE(ReadTextLine(line, 16, f), nullptr);
  EXPECT_STREQ(line, "xy\n");
  EXPECT_EQ(ReadTextLine(line, 16, f), nullptr);
  CloseTextFile(f);
  EXPECT_EQ(OpenTextFile(0, (test::ScratchDir() + "/none.txt").c_str(), "r"), nullptr);
}

TEST_F(FileLayer, OneRecordServesEverySpellingOfAName) {
  std::string path = SmallDesign("Plan.DGN");
  std::string upper = path, lower = path;
  // The case of the whole path changes, directories included, so the search has to match more than
  // the file's own name.
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);

  FileBlock* first = nullptr;
  FileBlock* second = nullptr;
  // Neither spelling exists as written; both find the file on disk.
  EXPECT_EQ(Open(1, upper, kFileModeReadOnly, 1, &first), kOpenNew);
  EXPECT_EQ(Open(1, lower, kFileModeReadOnly, 1, &second), kOpenReused);
  EXPECT_EQ(first, second);
  EXPECT_EQ(GetCurrentFileBlock(), first);
  EXPECT_EQ(first->Kind, kKindDgn2d);
  EXPECT_STREQ(first->Name, path.c_str()) << "the record opens the file as it is spelled on disk";
  EXPECT_NE(ReadElementAtWord(kFirstElementWord, first), nullptr);
}

TEST_F(FileLayer, MissingFileLeavesAFreeRecordNamedNothere) {
  FileBlock* r = nullptr;
  EXPECT_EQ(Open(1, test::ScratchDir() + "/absent.dgn", kFileModeReadOnly, 1, &r), kOpenFailed);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->InUse, 0);
  EXPECT_STREQ(r->Name, "nothere");
  // The free record is the one the next open takes.
  FileBlock* again = nullptr;
  EXPECT_EQ(Open(1, SmallDesign("present.dgn"), kFileModeReadOnly, 1, &again), kOpenNew);
  EXPECT_EQ(again, r);
}

TEST_F(FileLayer, UnknownKindIsRefused) {
  std::string path = test::WriteScratchFile("notes.txt", std::string(600, 'z'));
  // The file exists, so this failure comes from its kind and not from a missing name.
  EXPECT_EQ(Open(1, path), kOpenFailed);
}

TEST_F(FileLayer, WorkFileLivesOnlyInMemory) {
  FileBlock* r = nullptr;
  size_t os_before = platform::OpenOsHandleCount();
  // The name itself marks a work file. No such file is looked for or created on disk.
  EXPECT_EQ(Open(1, "***===***7", kFileModeReadWrite, 0, &r), kOpenNew);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->MemoryOnly(), 1);
  EXPECT_EQ(r->MemoryMode(), 1);
  EXPECT_EQ(r->Kind, kKindDgn2d);
  EXPECT_EQ(r->Access, 0);
  // Success without a handle: a record that lives in memory needs none, so Handle stays 0 and the
  // count of system handles does not move.
  EXPECT_EQ(EnsureFileHandle(r), 0);
  EXPECT_EQ(r->Handle, 0);
  EXPECT_EQ(platform::OpenOsHandleCount(), os_before);
  EXPECT_FALSE(platform::FileExists("***===***7"));
}

TEST_F(FileLayer, SharedRecordClosesWithItsLastUser) {
  std::string path = SmallDesign("shared.dgn");
  FileBlock* a = nullptr;
  FileBlock* b = nullptr;
  ASSERT_EQ(Open(1, path, kFileModeReadOnly, 0, &a), kOpenNew);
  ASSERT_EQ(Open(2, path, kFileModeReadOnly, 0, &b), kOpenReused);
  ASSERT_EQ(a, b);
  EXPECT_EQ(a->Users.count(), 2u);
  ASSERT_NE(ReadElementAtWord(kFirstElementWord, a), nullptr);  // window mode: opens a handle
  EXPECT_NE(a->Handle, 0);

  // A null name means the files of the instance in general. Instance 1 leaves the record's users
  // and ownership passes to instance 2, so the open handle must survive.
  CloseInstanceFiles(1, nullptr, -1);
  EXPECT_EQ(a->InUse, 1) << "instance 2 still reads the file";
  EXPECT_EQ(a->Owner, 2);
  const uint16_t* e = ReadElementAtWord(kFirstElementWord, a);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ElementType(e[0]), 3);

  CloseInstanceFiles(2, nullptr, -1);
  EXPECT_EQ(a->InUse, 0);
  EXPECT_EQ(a->Handle, 0);
}

TEST_F(FileLayer, CloseByNameAndKeepOpenRecords) {
  std::string one = SmallDesign("one.dgn"), two = SmallDesign("two.dgn");
  FileBlock* r1 = nullptr;
  FileBlock* r2 = nullptr;
  Open(1, one, kFileModeReadOnly, 1, &r1);
  Open(1, two, kFileModeReadOnly, 1, &r2);
  // With a name given, the close reaches that one file and leaves the instance's other record in
  // use.
  CloseInstanceFiles(1, two.c_str(), 0);
  EXPECT_EQ(r1->InUse, 1);
  EXPECT_EQ(r2->InUse, 0);

  r1->KeepOpen = 1;
  CloseInstanceFiles(1, nullptr, -1);
  EXPECT_EQ(r1->InUse, 1) << "mode -1 leaves a keep-open record";
  // Mode -2 closes records marked KeepOpen as well.
  CloseInstanceFiles(1, nullptr, -2);
  EXPECT_EQ(r1->InUse, 0);
}

TEST_F(FileLayer, ReusedRecordKeepsALargerCopy) {
  DesignBuilder big;
  for (int i = 0; i < 30000; ++i) big.Line2d(i, 0, i + 10, 10);
  big.EndWord();
  std::string big_path = big.WriteTo("big.dgn");
  FileBlock* r = nullptr;
  ASSERT_EQ(Open(1, big_path, kFileModeReadOnly, 1, &r), kOpenNew);
  ASSERT_NE(ReadElementAtWord(kFirstElementWord, r), nullptr);
  // Size and address of the big copy are noted before the close. The record is then free but keeps
  // its buffer, and the small file must load into that buffer without a new allocation.
  int32_t capacity = r->CopyCapacity();
  uint8_t* copy = r->Copy();
  EXPECT_GE(capacity, r->Length);
  CloseInstanceFiles(1, nullptr, -1);

  FileBlock* again = nullptr;
  ASSERT_EQ(Open(1, SmallDesign("small.dgn"), kFileModeReadOnly, 1, &again), kOpenNew);
  ASSERT_EQ(again, r);
  const uint16_t* e = ReadElementAtWord(kFirstElementWord, again);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(again->Copy(), copy);
  EXPECT_EQ(again->CopyCapacity(), capacity);
  // Word 22 holds 1000 from the small design's line. The first line of the big design would give
  // 10 here, so old contents in the reused buffer would show.
  EXPECT_EQ(GetElementLong(e, 22), 1000);
}

TEST_F(FileLayer, MappedFileReadsFromTheView) {
  std::string path = SmallDesign("mapped.dgn");
  FileBlock* r = nullptr;
  ASSERT_EQ(Open(1, path, kFileModeMapped, 0, &r), kOpenNew);
  EXPECT_EQ(r->Mapped(), 1);
  EXPECT_EQ(r->Access, kFileModeReadOnly);
  ASSERT_NE(r->Words(), nullptr);
  const uint16_t* e = ReadElementAtWord(kFirstElementWord, r);
  ASSERT_NE(e, nullptr);
  // The same address, not just equal words: the element is read in the view without a copy. Such a
  // pointer is good until the close, which takes the view away.
  EXPECT_EQ(e, r->Words() + kFirstElementWord);
  CloseInstanceFiles(1, nullptr, -1);
  EXPECT_EQ(r->Mapped(), 0);
  EXPECT_EQ(r->Words(), nullptr);
}

// A mapped open reads every element of a real design in place, word for word as the file holds
// it, and leaves the file as it was.
TEST_F(FileLayer, AMappedOpenReadsEveryElementInPlaceAndLeavesTheFileUntouched) {
  for (const char* name : {"canada.dgn", "samp7.dgn", "samp15.dgn"}) {
    SCOPED_TRACE(name);
    KRT_REQUIRE_TESTDATA(shared, std::string("dgn-v7/") + name);
    const std::string bytes = test::ReadWholeFile(shared);
    // The mapping is tried on a scratch copy, so the shared test data is not at risk. The stamp is
    // taken before the open to show later that the file was not touched.
    const std::string path = test::WriteScratchFile(std::string("mapped_") + name, bytes);
    const platform::FileStamp before = platform::StampOfPath(path);
    const std::vector<uint16_t> words = test::ReadFileWords(path);
    FileBlock* r = nullptr;
    ASSERT_EQ(Open(1, path, kFileModeMapped, 0, &r), kOpenNew);
    ASSERT_EQ(r->Mapped(), 1);
    int elements = 0;
    size_t at = kFirstElementWord;
    while (at + 1 < words.size() && words[at] != kEndWord) {
      // The walk follows a separate reading of the file, not the record, so a wrong length seen
      // through the mapping cannot lead both sides astray.
      const size_t length = size_t{words[at + 1]} + 2;
      const uint16_t* e = ReadElementAtWord(static_cast<int>(at), r);
      ASSERT_NE(e, nullptr) << "element at word " << at;
      EXPECT_EQ(e, r->Words() + at);
      // Must come before the comparison, which would otherwise run past the end of words when the
      // last element is cut short.
      ASSERT_LE(at + length, words.size());
      ASSERT_TRUE(std::equal(words.begin() + static_cast<std::ptrdiff_t>(at),
                             words.begin() + static_cast<std::ptrdiff_t>(at + length), e));
      ++elements;
      at += length;
    }
    // Keeps the test from passing on a walk that stops almost at once.
    EXPECT_GT(elements, 10);
    CloseInstanceFiles(1, nullptr, -1);
    EXPECT_EQ(r->Mapped(), 0);
    EXPECT_EQ(test::ReadWholeFile(path), bytes);
    EXPECT_TRUE(platform::StampOfPath(path) == before);
  }
}

TEST_F(FileLayer, FailedOpenOfAHandleIsReported) {
  EXPECT_EQ(EnsureFileHandle(nullptr), 1);
  ASSERT_EQ(host_.Texts("error").size(), 1u);
  EXPECT_EQ(host_.Texts("error")[0], "Null FileBlock");

  std::string path = SmallDesign("vanishing.dgn");
  FileBlock* r = nullptr;
  // With keep at 0 the open leaves no lasting handle; the first read asks for one. Removing the
  // file in between therefore makes that read fail, and the message names the handle -1 it was
  // left with.
  ASSERT_EQ(Open(1, path, kFileModeReadOnly, 0, &r), kOpenNew);
  platform::RemoveFile(path);
  EXPECT_EQ(ReadElementAtWord(kFirstElementWord, r), nullptr);
  auto messages = host_.Texts("message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "invalid handle -1 on seekfile");
}

TEST_F(FileLayer, SizedMemoryFileOverCallerData) {
  DesignBuilder b;
  b.Line2d(5, 6, 7, 8);
  b.EndWord();
  // The vector is lent to the record, not copied, so it must stay alive and unmoved until the
  // close. The length is passed in bytes, two for each word.
  std::vector<uint16_t> words = b.Words();
  char name[kMaxPath] = "entry.dgn";
  FileBlock* r = nullptr;
  int32_t bytes = static_cast<int32_t>(words.size() * 2);
  ASSERT_EQ(OpenFileOverMemory(1, name, kFileModeReadOnly, bytes, 0, &r, words.data()), kOpenNew);
  EXPECT_EQ(r->MemoryOnly(), 1);
  const uint16_t* e = ReadElementAtWord(kFirstElementWord, r);
  EXPECT_EQ(e, words.data() + kFirstElementWord);
  int status = 0;
  // The last word of the design is the end word. Reading there still gives a pointer, so the
  // status has to tell it from an element.
  EXPECT_NE(ReadElementAtWord(b.Size() - 1, r, &status), nullptr);
  EXPECT_EQ(status, kReadEndWord);
  CloseInstanceFiles(1, nullptr, -1);
  EXPECT_EQ(r->Copy(), nullptr) << "the caller's data is never kept for reuse";
}

TEST_F(FileLayer, EveryRealDesignOpensAndWalks) {
  std::string dir = test::TestDataDir();
  if (dir.empty()) GTEST_SKIP() << "shared test data absent";
  const char* files[] = {"canada.dgn", "knot_oob.dgn", "out.dgn", "samp15.dgn", "samp27.dgn",
                         "samp4.dgn", "samp7.dgn", "seed3d_omni.dgn", "seed_2d.dgn",
                         "seed_3d.dgn", "smalltest.dgn", "tag.dgn", "x.dgn"};
  for (const char* f : files) {
    // Each design is walked both ways, since the window and the memory copy reach the elements by
    // different means.
    for (int keep : {0, 1}) {
      SCOPED_TRACE(std::string(f) + (keep ? " in memory" : " through the window"));
      FileBlock* r = nullptr;
      ASSERT_LE(Open(1, dir + "/dgn-v7/" + f, kFileModeReadOnly, keep, &r), kOpenNew);
      EXPECT_TRUE(IsDgnKind(r->Kind));
      int position = kFirstElementWord, status = 0, count = 0;
      // The walk may end in two ways: at an end word, where the pointer is valid and the status
      // breaks the loop before counting, or with a null pointer when no element is left at the
      // position.
      while (const uint16_t* e = ReadElementAtWord(position, r, &status)) {
        if (status == kReadEndWord) break;
        position += e[1] + 2;
        ++count;
      }
      EXPECT_TRUE(status == kReadEndWord || status == kNoElementAtPosition) << status;
      EXPECT_GT(count, 0);
      CloseInstanceFiles(1, nullptr, -1);
    }
  }
}

}  // namespace
}  // namespace krt
