// The compound-file reader against a real V8 design, against files the fixture writer makes in
// both versions, and against each broken chain or tree it must refuse by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/storage/compound_file.h"
#include "platform/system/files.h"
#include "tests/support/child_process.h"
#include "tests/support/compound_file_writer.h"
#include "tests/support/test_files.h"

namespace {

using platform::CompoundFile;
using platform::StorageEntry;
using platform::StorageError;
using krt::test::CompoundFileWriter;

// The span only points into the string, so the string must outlive what reads through it.
std::span<const uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The seed shifts the whole pattern by 7 a step, so the streams of one file differ. The i / 251
// term breaks the period of 256 that i * 31 alone would have: with seed 1, byte 0 is 7 and byte
// 256 is 8. Without it 512-byte sectors would look alike, and a reader that swapped two of them
// would still pass.
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
  return s;
}

// A missing path gives "<missing>" and leaves error untouched. After a failed read the result is
// whatever the reader left in bytes, so the fault tests that compare with "" also check that no
// partial data comes out.
std::string ReadAll(CompoundFile& file, const std::string& path, StorageError* error = nullptr) {
  const StorageEntry* e = file.Find(path);
  if (!e) return "<missing>";
  std::vector<uint8_t> bytes;
  StorageError got = file.ReadStream(*e, &bytes);
  if (error) *error = got;
  return std::string(bytes.begin(), bytes.end());
}

// Overwrites a field in place in the host's byte order, which agrees with the file's little-endian
// fields on a little-endian host. The string does not grow, so the whole field must already lie
// inside it.
void Put32(std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }
void Put16(std::string& s, size_t at, uint16_t v) { std::memcpy(&s[at], &v, 2); }

struct RealEntry {
  const char* path;  // null: a stream whose name is not spelled here, checked by size
  uint8_t type;
  uint64_t size;
};

TEST(CompoundFile, RealDesignWalksEachStorageInTreeOrder) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v8/test_dgnv8.dgn");
  StorageError error = StorageError::kNone;
  auto file = CompoundFile::OpenPath(path, &error);
  ASSERT_TRUE(file) << platform::StorageErrorText(error);
  EXPECT_EQ(file->Version(), 3);
  // Slots count whole directory sectors: seven of 512 bytes with four 128-byte entries each. The
  // list below has 24 entries, because the root and unused slots are not listed.
  EXPECT_EQ(file->DirectorySlots(), 28u);
  const uint8_t S = platform::kEntryStorage, F = platform::kEntryStream;
  // A storage is followed by everything below it before its next sibling comes, so Dgn-Md and its
  // whole subtree stand before Dgn^Ix. Storages have size 0 here.
  const std::vector<RealEntry> expected = {
      {"Dgn~H", F, 68},
      {"Dgn~S", F, 208},
      {"Dgn-Md", S, 0},
      {"Dgn-Md\\#000000", S, 0},
      {"Dgn-Md\\#000000\\Dgn^C", S, 0},
      {"Dgn-Md\\#000000\\Dgn^G", S, 0},
      {"Dgn-Md\\#000000\\Dgn^G\\$1", F, 1496},
      {"Dgn-Md\\#000000\\Dgn^CA", S, 0},
      {"Dgn-Md\\#000000\\Dgn^CA\\^AH", F, 4},
      {"Dgn-Md\\#000000\\Dgn^GA", S, 0},
      {"Dgn-Md\\#000000\\Dgn^GA\\$1", F, 16},
      {"Dgn-Md\\#000000\\Dgn^GA\\^AH", F, 4},
      {"Dgn-Md\\#000000\\Dgn~Mh", F, 208},
      {"Dgn^Ix", S, 0},
      {"Dgn^Ix\\Dgn~Mix", F, 69},
      {"Dgn^Nm", S, 0},
      {"Dgn^Nm\\$1", F, 1912},
      {"Dgn~Mf", F, 14},
      {nullptr, F, 16},
      {"Dgn^NmA", S, 0},
      {"Dgn^NmA\\$1", F, 152},
      {"Dgn^NmA\\^AH", F, 4},
      {"\005SummaryInformation", F, 17176},
      {"\005DocumentSummaryInformation", F, 188},
  };
  const auto& entries = file->Entries();
  // An assertion, not an expectation: the loop indexes both lists by the same i.
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    if (expected[i].path) EXPECT_EQ(entries[i].Path, expected[i].path);
    EXPECT_EQ(entries[i].Type, expected[i].type);
    EXPECT_EQ(entries[i].Size, expected[i].size);
    if (entries[i].Type == F) {
      std::vector<uint8_t> bytes;
      // Reading the stream whole makes the reader follow its full chain in a real file, where the
      // size field alone would prove nothing about the data.
      EXPECT_EQ(file->ReadStream(entries[i], &bytes), StorageError::kNone);
      EXPECT_EQ(bytes.size(), expected[i].size);
    }
  }
  // The same tree and sizes as a second reader lists, when it is installed (it shows an empty
  // storage as a stream, so kinds are not compared).
  krt::test::ProgramOutcome gsf = krt::test::RunProgram("/usr/bin/gsf", {"list", path});
  // RunProgram gives 127 when the program cannot be started, so a missing gsf ends here like one
  // that fails. The checks above have already run and keep their results.
  if (gsf.exit_code != 0) {
    GTEST_SKIP() << "gsf (libgsf-bin) not installed: the cross-check is skipped";
  }
  std::istringstream lines(gsf.out);
  std::string line;
  std::vector<std::pair<std::string, uint64_t>> listed;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind, date, time, name;
    uint64_t size = 0;
    // Lines that do not begin with three words and a number, such as headings, are passed over.
    if (!(fields >> kind >> date >> time >> size)) continue;
    // The name is the rest of the line, not one more word, so a name with blanks in it stays
    // whole.
    std::getline(fields >> std::ws, name);
    // The reader's entries leave the root out, so it must go from this list too or the counts
    // would differ by one.
    if (name == "*root*") continue;
    listed.emplace_back(name, size);
  }
  ASSERT_EQ(listed.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string ours = entries[i].Path;
    // gsf parts the path with slashes and the reader with backslashes.
    for (char& c : ours) c = c == '\\' ? '/' : c;
    EXPECT_EQ(listed[i].first, ours) << i;
    EXPECT_EQ(listed[i].second, entries[i].Size) << ours;
  }
}

class CompoundFileVersions : public ::testing::TestWithParam<int> {};

TEST_P(CompoundFileVersions, WrittenTreeReadsBackWholeAndSeeked) {
  CompoundFileWriter w(GetParam());
  // The sizes pick the way a stream is stored: 1000 bytes lie below the cutoff of 4096 and go to
  // the mini stream, 20000 go to sectors of their own, and exactly 4096 is the first size that
  // does so.
  const std::string small = Pattern(1000, 1), big = Pattern(20000, 2), cutoff = Pattern(4096, 3);
  w.AddStream("Beta", small);
  w.AddStream("Alpha\\Deep\\Long stream name", big);
  w.AddStream("Alpha\\x", cutoff);
  // An empty stream has no sector at all; its start is the end mark, and it must read back as
  // empty without an error.
  w.AddStream("Alpha\\Empty", "");
  w.AddStream("a", Pattern(64, 4));
  const std::string bytes = w.Write();
  StorageError error = StorageError::kNone;
  auto file = CompoundFile::OpenMemory(Span(bytes), &error);
  ASSERT_TRUE(file) << platform::StorageErrorText(error);
  EXPECT_EQ(file->SectorSize(), GetParam() == 4 ? 4096u : 512u);
  std::vector<std::string> order;
  for (const StorageEntry& e : file->Entries()) order.push_back(e.Path);
  // Shorter names first, then by upper case, within each storage; a storage's children follow it.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "Beta", "Alpha", "Alpha\\x", "Alpha\\Deep",
                                             "Alpha\\Deep\\Long stream name", "Alpha\\Empty"}));
  EXPECT_EQ(ReadAll(*file, "Beta"), small);
  EXPECT_EQ(ReadAll(*file, "Alpha\\Deep\\Long stream name"), big);
  EXPECT_EQ(ReadAll(*file, "Alpha\\x"), cutoff);
  EXPECT_EQ(ReadAll(*file, "Alpha\\Empty"), "");
  // Seeked reads cross sector boundaries of both kinds and stop at the stream's end.
  for (const char* name : {"Beta", "Alpha\\Deep\\Long stream name"}) {
    const StorageEntry* e = file->Find(name);
    // The two names have different sizes, 1000 and 20000, so the size tells which pattern to
    // compare with.
    const std::string& whole = e->Size == small.size() ? small : big;
    // 63, 511 and 4095 are the last bytes of a 64-byte mini sector, a 512-byte sector and a
    // 4096-byte sector, so a read of 300 bytes from there crosses the edge. 900 comes after 4095
    // to make the reader go backwards.
    for (uint64_t offset : {0ull, 63ull, 511ull, 4095ull, 900ull}) {
      char buffer[300];
      size_t got = 0;
      ASSERT_EQ(file->ReadStreamAt(*e, offset, buffer, sizeof buffer, &got), StorageError::kNone);
      // For the 1000-byte stream, offset 900 leaves 100 bytes, fewer than the buffer holds, and
      // offset 4095 lies past the end and leaves none, which is still a successful read.
      const size_t want = offset >= whole.size() ? 0 : std::min<size_t>(sizeof buffer, whole.size() - offset);
      ASSERT_EQ(got, want) << name << " at " << offset;
      // substr throws when its start is beyond the string, so the offset is held to the size.
      EXPECT_EQ(std::string(buffer, got), whole.substr(std::min<size_t>(offset, whole.size()), got));
    }
  }
  // The same file from disk.
  const std::string path = krt::test::WriteScratchFile("written.cfb", bytes);
  auto from_disk = CompoundFile::OpenPath(path, &error);
  ASSERT_TRUE(from_disk);
  EXPECT_EQ(ReadAll(*from_disk, "Alpha\\Deep\\Long stream name"), big);
  EXPECT_EQ(ReadAll(*from_disk, "a"), Pattern(64, 4));
}

INSTANTIATE_TEST_SUITE_P(Versions, CompoundFileVersions, ::testing::Values(3, 4));

TEST(CompoundFile, FatBeyondTheHeadersDifatEntries) {
  CompoundFileWriter w(3);
  // 110 FAT sectors hold more than 14,000 sectors: the DIFAT needs a sector of its own.
  const std::string big = Pattern(7300000, 5);
  w.AddStream("Big", big);
  w.AddStream("Small", "tail");
  const std::string bytes = w.Write();
  // These two guard the fixture: if the file came out smaller, the reads below would pass without
  // touching a DIFAT sector.
  ASSERT_GT(w.FatSectorCount(), 109u);
  ASSERT_GE(w.DifatSectorCount(), 1u);
  auto file = CompoundFile::OpenMemory(Span(bytes), nullptr);
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadAll(*file, "Big"), big);
  EXPECT_EQ(ReadAll(*file, "Small"), "tail");
}

// Each hostile file is a sound one with one field changed.
struct Fault {
  const char* what;
  // Runs on the finished bytes; the writer is passed along because it knows where Write put the
  // sectors and entries.
  std::function<void(std::string&, const CompoundFileWriter&)> damage;
  StorageError at_open;     // kNone: the open succeeds and the read of "Two\\Normal" fails
  StorageError at_read;
};

TEST(CompoundFile, BrokenChainsAndTreesNameTheirCase) {
  using E = StorageError;
  // The offset of the FAT slot for the sector that lies step places into the stream. Adding to the
  // start is enough because the writer lays a stream's sectors in a row.
  auto fat_of = [](const CompoundFileWriter& w, const char* path, uint32_t step) {
    return w.FatEntryOffset(w.StartSector(path) + step);
  };
  // The header fields at 30 and 32 are powers of two: 12 there means sectors of 4096 bytes and 7
  // means mini sectors of 128. The field at 76 is the first FAT sector number. Faults in the
  // header stop the open, while faults in one stream's chain must wait until that stream is read.
  const std::vector<Fault> faults = {
      {"signature", [](std::string& b, const CompoundFileWriter&) { b[0] = 0; }, E::kBadSignature, E::kNone},
      {"byte order", [](std::string& b, const CompoundFileWriter&) { Put16(b, 28, 0xFEFF); }, E::kBadByteOrder, E::kNone},
      {"version 3 with 4096-byte sectors", [](std::string& b, const CompoundFileWriter&) { Put16(b, 30, 12); },
       E::kBadVersion, E::kNone},
      {"mini sectors of 128", [](std::string& b, const CompoundFileWriter&) { Put16(b, 32, 7); }, E::kBadMiniSector, E::kNone},
      {"cutoff", [](std::string& b, const CompoundFileWriter&) { Put32(b, 56, 8192); }, E::kBadMiniSector, E::kNone},
      {"short file", [](std::string& b, const CompoundFileWriter&) { b.resize(300); }, E::kTooShort, E::kNone},
      {"FAT sector past the end", [](std::string& b, const CompoundFileWriter&) { Put32(b, 76, 900000); },
       E::kSectorPastEnd, E::kNone},
      {"DIFAT that loops", [](std::string& b, const CompoundFileWriter& w) {
         Put32(b, 44, 200);  // more FAT sectors than the header lists: the DIFAT must hold them
         Put32(b, 68, 1);
         Put32(b, 72, 2);
         // The last four bytes of a DIFAT sector name the next one, so sector 1 now follows
         // itself.
         const size_t at = w.SectorOffset(1) + w.SectorSize() - 4;
         Put32(b, at, 1);
       }, E::kSectorPastEnd, E::kNone},
      {"FAT cycle", [&](std::string& b, const CompoundFileWriter& w) { Put32(b, fat_of(w, "Two\\Normal", 1), w.StartSector("Two\\Normal")); },
       E::kNone, E::kFatCycle},
      {"chain into a sector past the end", [&](std::string& b, const CompoundFileWriter& w) { Put32(b, fat_of(w, "Two\\Normal", 0), 0x00FFFFFF); },
       E::kNone, E::kSectorPastEnd},
      {"chain shorter than the size", [&](std::string& b, const CompoundFileWriter& w) { Put32(b, fat_of(w, "Two\\Normal", 2), 0xFFFFFFFE); },
       E::kNone, E::kChainTooShort},
      {"file cut inside a stream", [&](std::string& b, const CompoundFileWriter& w) { b.resize(w.SectorOffset(w.StartSector("Two\\Normal") + 3)); },
       E::kNone, E::kSectorPastEnd},
      {"size beyond the chain", [](std::string& b, const CompoundFileWriter& w) { Put32(b, w.EntryOffset(w.EntryId("Two\\Normal")) + 120, 9000); },
       E::kNone, E::kChainTooShort},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    // A new writer and new bytes for each fault, so that no damage carries over to the next.
    CompoundFileWriter w(3);
    w.AddStream("One", "first");
    // 5000 bytes fill ten sectors, 5 to 14. An end mark in the third slot leaves 1536 bytes, the
    // cut file keeps three sectors, and a size of 9000 asks for 18 sectors from a chain of ten.
    w.AddStream("Two\\Normal", Pattern(5000, 6));
    w.AddStream("Two\\Mini", Pattern(300, 7));
    std::string bytes = w.Write();
    f.damage(bytes, w);
    StorageError error = StorageError::kNone;
    auto file = CompoundFile::OpenMemory(Span(bytes), &error);
    EXPECT_EQ(error, f.at_open) << platform::StorageErrorText(error);
    if (f.at_open != E::kNone) {
      EXPECT_FALSE(file);
      continue;
    }
    ASSERT_TRUE(file);
    StorageError read = StorageError::kNone;
    EXPECT_EQ(ReadAll(*file, "Two\\Normal", &read), "") << "no short or wrong read";
    EXPECT_EQ(read, f.at_read) << platform::StorageErrorText(read);
    char some[16];
    // A value the read cannot give by chance, so the check below shows that a refused read sets
    // the count to zero.
    size_t got = 99;
    // These 16 bytes lie in the stream's first sector, which is still whole. They are refused all
    // the same: a broken chain must be found before part of the stream is given out.
    EXPECT_EQ(file->ReadStreamAt(*file->Find("Two\\Normal"), 0, some, sizeof some, &got), f.at_read);
    EXPECT_EQ(got, 0u);
    // The rest of the file still reads.
    EXPECT_EQ(ReadAll(*file, "One"), "first");
  }
}

// A broken link or entry ends the enumeration of its storage only: what was met before it and
// the storages around it stay readable, and the first case is told with the entry it lies in.
TEST(CompoundFile, ADamagedDirectoryEntryEndsItsStorageOnly) {
  using E = StorageError;
  struct Case {
    const char* what;
    std::function<void(std::string&, const CompoundFileWriter&)> damage;
    E error;
    const char* entry;  // where the damage is told
    std::vector<std::string> kept;
  };
  // The offset of a field inside a path's directory entry: 64 is the name's length in bytes, 66
  // the type, 68 and 72 the left and right siblings, and 76 the first child.
  auto at = [](const CompoundFileWriter& w, const char* path, size_t field) {
    return w.EntryOffset(w.EntryId(path)) + field;
  };
  // The writer makes Two\Normal the top of its storage's tree, with Two\Mini on its left and
  // nothing on its right. The left side is walked first, so a fault there loses both streams,
  // while a bad right link comes after both were met. A name length of 66 bytes is 33 units, one
  // too many.
  const std::vector<Case> cases = {
      {"child that loops back", [&](std::string& b, const CompoundFileWriter& w) { Put32(b, at(w, "Two", 76), w.EntryId("Two")); },
       E::kTreeLoop, "Two", {"One", "Two", "Three", "Three\\Deep"}},
      {"sibling that loops back", [&](std::string& b, const CompoundFileWriter& w) { Put32(b, at(w, "Two\\Normal", 68), w.EntryId("Two")); },
       E::kTreeLoop, "Two\\Normal", {"One", "Two", "Three", "Three\\Deep"}},
      {"sibling beyond the directory", [&](std::string& b, const CompoundFileWriter& w) { Put32(b, at(w, "Two\\Normal", 72), 5000); },
       E::kBadEntryId, "Two\\Normal", {"One", "Two", "Two\\Mini", "Two\\Normal", "Three", "Three\\Deep"}},
      {"entry of no known type", [&](std::string& b, const CompoundFileWriter& w) { b[at(w, "Two\\Mini", 66)] = 7; },
       E::kBadEntryId, "Two\\Mini", {"One", "Two", "Three", "Three\\Deep"}},
      {"name over 32 units", [&](std::string& b, const CompoundFileWriter& w) { Put16(b, at(w, "Three\\Deep", 64), 66); },
       E::kNameTooLong, "Three\\Deep", {"One", "Two", "Two\\Mini", "Two\\Normal", "Three"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompoundFileWriter w(3);
    w.AddStream("One", "first");
    w.AddStream("Two\\Normal", Pattern(5000, 6));
    w.AddStream("Two\\Mini", Pattern(300, 7));
    w.AddStream("Three\\Deep", "deep");
    std::string bytes = w.Write();
    c.damage(bytes, w);
    StorageError error = StorageError::kNone;
    auto file = CompoundFile::OpenMemory(Span(bytes), &error);
    ASSERT_TRUE(file) << platform::StorageErrorText(error);
    EXPECT_EQ(file->Damage().Error, c.error) << platform::StorageErrorText(file->Damage().Error);
    // The writer gives its nodes their directory slots in the order they were made, so its id is
    // the number the reader must tell.
    EXPECT_EQ(file->Damage().Entry, w.EntryId(c.entry));
    std::vector<std::string> paths;
    for (const StorageEntry& e : file->Entries()) paths.push_back(e.Path);
    // Sorted on both sides: this test asks which entries survive, not in what order they come.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> kept = c.kept;
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(paths, kept);
    EXPECT_EQ(ReadAll(*file, "One"), "first");
    // Two\Normal survives in only some of the cases; where it does, its data must be whole.
    if (file->Find("Two\\Normal")) EXPECT_EQ(ReadAll(*file, "Two\\Normal"), Pattern(5000, 6));
  }
  // A root whose child names no entry holds nothing to read: the file is refused.
  CompoundFileWriter w(3);
  w.AddStream("One", "first");
  std::string bytes = w.Write();
  // The root has no path in the writer, so its entry is addressed by its number, 0.
  Put32(bytes, w.EntryOffset(0) + 76, 5000);
  StorageError error = StorageError::kNone;
  EXPECT_FALSE(CompoundFile::OpenMemory(Span(bytes), &error));
  EXPECT_EQ(error, E::kBadEntryId);
}

TEST(CompoundFile, BrokenMiniChainsAreRefusedToo) {
  CompoundFileWriter w(3);
  w.AddStream("Mini", Pattern(300, 8));
  w.AddStream("Other", Pattern(200, 9));
  const std::string sound = w.Write();
  // 300 bytes take the five mini sectors from this one on, and the 200 bytes of the other stream
  // take the four after them. The cycle links the third back to the first, 4000 lies far beyond
  // the nine mini sectors there are, and an end mark in the first leaves 64 bytes.
  const uint32_t first = w.StartSector("Mini");
  struct Case {
    const char* what;
    uint32_t step, value;
    StorageError expected;
  };
  for (const Case& c : {Case{"mini cycle", 2, first, StorageError::kFatCycle},
                        Case{"mini sector past the mini stream", 1, 4000, StorageError::kSectorPastEnd},
                        Case{"mini chain cut short", 0, 0xFFFFFFFE, StorageError::kChainTooShort}}) {
    SCOPED_TRACE(c.what);
    // The sound file is written once and copied here, so the offsets the writer knows hold for
    // each copy.
    std::string bytes = sound;
    Put32(bytes, w.MiniFatEntryOffset(first + c.step), c.value);
    auto file = CompoundFile::OpenMemory(Span(bytes), nullptr);
    // A broken mini chain does not stop the open; it is told when its stream is read.
    ASSERT_TRUE(file);
    StorageError read = StorageError::kNone;
    EXPECT_EQ(ReadAll(*file, "Mini", &read), "");
    EXPECT_EQ(read, c.expected) << platform::StorageErrorText(read);
    EXPECT_EQ(ReadAll(*file, "Other"), Pattern(200, 9));
  }
}

TEST(CompoundFile, MissingFileAndHandleUpkeep) {
  // Counted before the first open, so the checks below do not depend on handles the process
  // already holds.
  const size_t open_before = platform::OpenOsHandleCount();
  StorageError error = StorageError::kNone;
  EXPECT_FALSE(CompoundFile::OpenPath(krt::test::ScratchDir() + "/absent.dgn", &error));
  EXPECT_EQ(error, StorageError::kCannotOpen);
  // 4096 bytes are more than a header needs, so the refusal is about the signature and not the
  // length.
  const std::string junk = krt::test::WriteScratchFile("junk.dgn", std::string(4096, 'x'));
  EXPECT_FALSE(CompoundFile::OpenPath(junk, &error));
  EXPECT_EQ(error, StorageError::kBadSignature);
  {
    // The inner scope closes the file before the last count is taken.
    CompoundFileWriter w(4);
    w.AddStream("S", "x");
    auto file = CompoundFile::OpenPath(krt::test::WriteScratchFile("ok.cfb", w.Write()), &error);
    ASSERT_TRUE(file);
    // A handle left behind by the refused file above would make this count one too high.
    EXPECT_EQ(platform::OpenOsHandleCount(), open_before + 1) << "the file stays open while it is read";
  }
  EXPECT_EQ(platform::OpenOsHandleCount(), open_before);
}

}  // namespace
