/*
 * Drives the stream store, which serves the entries of a package, or one plain received file,
 * through file handles. Bytes get in whole, by LoadPackageFile, or block by block, by BeginReceive
 * and then AppendData. The tests open entries by name or kind and read, seek and extract them, on
 * the store itself or through an instance that holds it. A handle is worked out from the store's
 * slot and the entry's number, so a store has to be made with the slot of the instance that will
 * hold it. PackageWriter builds the packages, and some tests damage them on purpose.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/directories.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "engine/core/system_layer.h"
#include "platform/system/files.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/package_writer.h"
#include "tests/support/test_files.h"

namespace krt {

using Store = StreamStore;

namespace {

using test::DesignBuilder;
using test::PackageWriter;

// Bytes that differ from their neighbours, so a read from the wrong offset shows.
std::string Pattern(size_t n, int seed = 0) {
  // The values repeat after 251 bytes, as 7 and 251 share no factor. The seed shifts the start, so
  // entries made with different seeds can be told apart: seed 1 begins 1, 8, 15.
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) % 251);
  return s;
}

// Reads from the handle's current position, not from the start. The loop ends on 0 and on a
// negative result alike, so an error looks like the end of the file.
std::string ReadAll(FileHandle h, int32_t chunk = 333) {
  std::string out;
  std::vector<char> buffer(static_cast<size_t>(chunk));
  for (int32_t n; (n = ReadFileBytes(h, buffer.data(), chunk)) > 0;) out.append(buffer.data(), n);
  return out;
}

// A missing directory gives an empty list, since the error goes to ec and is not thrown. An empty
// prefix matches every name. The order is whatever the directory yields, so callers sort or just
// count.
std::vector<std::string> FilesIn(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
  return out;
}

// Inside this namespace the fixture hides the engine class of the same name, which is why the
// alias Store is declared before it.
class StreamStore : public test::EngineTest {
 protected:
  // An instance slot of its own holding the store; the instance frees it at shut-down.
  int InstanceWith(Store* store) {
    // Allocation picks the slot, not the caller. Tests compare the result with the slot the store
    // was made for, because the handles carry that number.
    int slot = AllocateInstance();
    GetInstanceRecord(slot)->Streams = store;
    return slot;
  }

  static Store* Loaded(int slot, const std::string& bytes, const std::string& name = "pkg.qui") {
    // The caller owns the store until an instance takes it. The check below is an EXPECT because
    // an ASSERT cannot be used in a function that returns a value.
    auto* store = new Store(slot);
    EXPECT_EQ(store->LoadPackageFile(test::WriteScratchFile(name, bytes).c_str()), 0);
    return store;
  }

  static std::string TwoEntryPackage() {
    // The first entry's 1500 bytes need no filler. The second has 601, which are padded to 604, so
    // tests can tell the size of the data from the room it takes.
    return PackageWriter()
        .Add(kKindDgn2d, "MASTER.DGN", "c:\\plans\\master.dgn", Pattern(1500, 1))
        .Add(kEntryReference, "REF.DGN", "c:\\plans\\ref.dgn", Pattern(601, 2))
        .Bytes();
  }
};

TEST_F(StreamStore, PackagedMasterOpensAndReferenceReadsBackIdentical) {
  DesignBuilder master;
  master.Line2d(0, 0, 1000, 1000);
  master.EndWord();
  DesignBuilder reference;
  reference.Line2d(5, 5, 50, 70);
  reference.Line2d(1, 2, 3, 4);
  reference.EndWord();
  std::string ref_path = reference.WriteTo("site-ref.dgn");
  std::string package = PackageWriter()
                            .Add(kKindDgn2d, "MASTER.DGN", "c:\\work\\master.dgn", master.Bytes())
                            .AddFile(kEntryReference, "SITE-REF.DGN", ref_path)
                            .ServerVersion(7)
                            .WriteTo("site.qui");
  // Made for slot 1, the first one AllocateInstance hands out below. The test does not delete the
  // store, as the instance holds it once it is open.
  auto* store = new Store(1);
  ASSERT_EQ(store->LoadPackageFile(package.c_str()), 0);
  EXPECT_EQ(store->GetFirstEntryKind(), kKindDgn2d);
  EXPECT_EQ(store->GetEntryCount(), 2);
  EXPECT_EQ(store->GetHeader()->ServerVersion, 7);

  ASSERT_EQ(AllocateInstance(), 1);
  ASSERT_EQ(OpenInstance(1, "MASTER.DGN", kKindDgn2d, 0, kFileModeReadOnly, store), 1);
  FileBlock* block = GetCurrentFileBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->Length, static_cast<int32_t>(master.Bytes().size()));
  int status = -99;
  // The builder's first element starts at word 768, which is byte 1536. Its type is in the high
  // byte of the first word, and a line is type 3.
  const uint16_t* line = ReadElementAtWord(768, block, &status);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(status, kReadElement);
  EXPECT_EQ(line[0] >> 8, 3);

  // Names from a design file come in any case; the bytes are the source file's.
  FileHandle h = OpenInstanceFileForRead(1, "site-ref.dgn");
  EXPECT_EQ(h, MakeStreamHandle(1, 2));
  EXPECT_EQ(GetFileLength(h), static_cast<int32_t>(reference.Bytes().size()));
  EXPECT_EQ(ReadAll(h), test::ReadWholeFile(ref_path));
  EXPECT_EQ(CloseFileHandle(h), 0);
  // Asked for by the path of the package itself, the store answers with its first entry.
  EXPECT_EQ(GetInstanceRecord(1)->Streams->OpenStream(package.c_str()), MakeStreamHandle(1, 1));
}

TEST_F(StreamStore, HandlesOfOneEntryShareOneClampedPosition) {
  std::string entry = Pattern(600, 3);
  std::unique_ptr<Store> store(
      Loaded(2, PackageWriter().Add(kEntryReference, "A.BIN", "", entry).Bytes()));
  // The same slot and entry give the same number, so a second open yields an equal handle. The
  // position belongs to the entry and not to the handle.
  FileHandle h1 = store->OpenStream("A.BIN");
  ASSERT_EQ(h1, MakeStreamHandle(2, 1));

  char buffer[1000];
  EXPECT_EQ(store->ReadStream(buffer, 1, 100, h1), 100);
  FileHandle h2 = store->OpenStream("a.bin");
  EXPECT_EQ(h2, h1);
  EXPECT_EQ(store->TellStream(h2), 100) << "an open by name keeps the position";
  EXPECT_EQ(store->RewindStream(h2), 0);
  EXPECT_EQ(store->TellStream(h1), 0);

  // From 500 in an entry of 600 bytes, a request for 1000 gets the 100 that are left.
  EXPECT_EQ(store->SeekStream(h1, 500, 0), 0);
  EXPECT_EQ(store->ReadStream(buffer, 1, 1000, h1), 100);
  EXPECT_EQ(std::string(buffer, 100), entry.substr(500));
  EXPECT_EQ(store->TellStream(h1), 600);
  EXPECT_EQ(store->ReadStream(buffer, 1, 1000, h1), 0);
  EXPECT_EQ(store->AtStreamEnd(h1), 1);
  EXPECT_EQ(store->ReadStreamChar(h1), -1);
  // Stepping back from the end at 600 makes the byte at 599 the next one to be read.
  EXPECT_EQ(store->UngetStream(h1), 0);
  EXPECT_EQ(store->ReadStreamChar(h1), static_cast<uint8_t>(entry[599]));

  // Origins 0, 1 and 2 count from the start, the current position and the end. A target outside
  // the entry is clamped and still reported as success: 300 - 1000 ends at 0. The end plus
  // 2147483647 does not fit in 32 bits and must come out as 600, not wrap to a negative position.
  struct Seek {
    int32_t from, offset;
    int origin;
    int32_t at;
  } seeks[] = {
      {0, -10, 2, 590},  {0, 0, 2, 600},       {300, -1000, 1, 0},  {0, -5, 0, 0},
      {0, 5000, 0, 600}, {0, 2147483647, 2, 600}, {10, -2147483647 - 1, 1, 0},
  };
  for (const Seek& s : seeks) {
    store->SeekStream(h1, s.from, 0);
    EXPECT_EQ(store->SeekStream(h1, s.offset, s.origin), 0);
    EXPECT_EQ(store->TellStream(h1), s.at) << s.offset << " from origin " << s.origin;
  }
  store->SeekStream(h1, -10, 2);
  // The result counts bytes, not items: 10 items of 4 bytes are asked for, 10 bytes are left, and
  // 10 is returned.
  EXPECT_EQ(store->ReadStream(buffer, 4, 10, h1), 10);
  EXPECT_EQ(std::string(buffer, 10), entry.substr(590));
  EXPECT_EQ(store->SeekStream(h1, 0, 3), 1) << "an unknown origin moves nothing";
  EXPECT_EQ(store->TellStream(h1), 600);

  // A handle of another slot, of an entry never opened, or of no entry at all names nothing.
  for (FileHandle other : {MakeStreamHandle(3, 1), MakeStreamHandle(2, 2), FileHandle{8989}}) {
    // The refusal differs by method: reads and the size give 0, a line gives null, a seek gives 1
    // and the others give -1. Callers cannot test for one common value.
    EXPECT_EQ(store->ReadStream(buffer, 1, 10, other), 0);
    EXPECT_EQ(store->ReadStreamLine(buffer, 10, other), nullptr);
    EXPECT_EQ(store->ReadStreamChar(other), -1);
    EXPECT_EQ(store->SeekStream(other, 0, 0), 1);
    EXPECT_EQ(store->TellStream(other), -1);
    EXPECT_EQ(store->UngetStream(other), -1);
    EXPECT_EQ(store->AtStreamEnd(other), -1);
    EXPECT_EQ(store->RewindStream(other), -1);
    EXPECT_EQ(store->GetStreamSize(other), 0);
    EXPECT_EQ(store->GetEntryKind(other), -1);
    EXPECT_EQ(store->IsEntryExtracted(other), -1);
  }
}

// Which part of a name has to match depends on the entry's kind. The seven entries cover these
// rules, and the two popup menus show which one wins when a kind occurs twice.
TEST_F(StreamStore, EntriesAreFoundByTheirOwnRules) {
  PackageWriter w;
  w.Add(kKindDgn2d, "MASTER.DGN", "c:\\plans\\master.dgn", "m")
      .Add(kEntryV8Design, "STYLES.LS", "c:\\plans\\lines\\STYLES.LS", "l")
      .Add(kEntryFont, "FONT3.FON", "d:/fonts/font3.fon", "f")
      .Add(kEntryPopupMenu, "whatever", "x:\\menus\\popup.def", "p")
      .Add(kEntryByEntryName, "[cfg]opts.txt", "unrelated.txt", "o")
      .Add(kEntryReference, "REF\\PLAN.DGN", "c:\\plans\\plan.dgn", "r")
      .Add(kEntryPopupMenu, "second", "second.def", "q");
  Store* store = Loaded(0, w.Bytes(), "many.qui");
  struct Case {
    const char* name;
    int kind;
    int entry;  // 0: not found
  } cases[] = {
      {"master.dgn", 0, 1},           // full name
      {"c:\\plans\\master.dgn", 0, 0},  // a master is found by its full name only
      {"styles.ls", 0, 2},            // file name of the source path
      {"/other/dir/STYLES.LS", 0, 2},
      {"font3.fon", 0, 3},
      {"popup.def", 0, 4},
      {"", kEntryPopupMenu, 4},       // by kind: the first of that kind, whatever its name
      {"nonsense", kEntryMainMenu, 0},
      {"opts.txt", 0, 5},             // file name of the entry name
      {"unrelated.txt", 0, 0},
      {"ref\\plan.dgn", 0, 6},
      {"plan.dgn", 0, 0},             // references need the full name
      {"", 0, 0},
  };
  // The lookups also leave their entries open, and the GetEntryHandle checks after the loop depend
  // on that.
  for (const Case& c : cases) {
    FileHandle expected = c.entry ? MakeStreamHandle(0, c.entry) : kInvalidHandle;
    EXPECT_EQ(store->OpenStreamByKind(c.name, c.kind), expected) << c.name << " kind " << c.kind;
  }
  // The index here starts at 0 while handles number entries from 1, so index 5 is entry 6. Index 6
  // is the second popup menu, which no lookup reached because the first one of its kind was taken.
  EXPECT_EQ(store->GetEntryHandle(5), MakeStreamHandle(0, 6));
  EXPECT_EQ(store->GetEntryHandle(6), kInvalidHandle) << "never opened";
  EXPECT_EQ(store->GetEntryHandle(512), kInvalidHandle);
  std::string name;
  EXPECT_EQ(store->GetEntryName(MakeStreamHandle(0, 6), name), 0);
  EXPECT_EQ(name, "REF\\PLAN.DGN");
  EXPECT_EQ(store->GetEntryKind(MakeStreamHandle(0, 4)), kEntryPopupMenu);

  const uint8_t* data = nullptr;
  int32_t size = 0;
  ASSERT_EQ(store->GetEntryData("font3.fon", &data, &size), 0);
  // The size has to be used, as entry data carries no terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "f");
  EXPECT_EQ(store->GetEntryData("absent", &data, &size), -1);
  delete store;
}

TEST_F(StreamStore, OnlyNinetyNineEntriesAndHighSlotsUseTheirOwnRange) {
  PackageWriter w;
  // Each entry gets its own number as the seed, so the bytes read show which entry was served.
  for (int i = 1; i <= 100; ++i) w.Add(kEntryReference, "E" + std::to_string(i), "", Pattern(9, i));
  Store* low = Loaded(10, w.Bytes(), "hundred.qui");
  EXPECT_EQ(low->OpenStream("E99"), 9988);
  EXPECT_EQ(low->OpenStream("E100"), kInvalidHandle) << "it would decode to the next slot";
  // No instance was given this store, so the test has to free it.
  delete low;

  // A store of a slot above 10 still serves its entries, through handles of the second range.
  for (int i = 1; i < 42; ++i) ASSERT_EQ(AllocateInstance(), i);
  // The loop has taken slots 1 to 41, so InstanceWith gets 42, the slot this store is made for.
  Store* high = Loaded(42, w.Bytes(), "hundred-high.qui");
  ASSERT_EQ(InstanceWith(high), 42);
  FileHandle h = OpenInstanceFileForRead(42, "E7");
  EXPECT_EQ(h, MakeStreamHandle(42, 7));
  // Code that knows stream handles just by the first range would take this one for a disk file.
  // The calls below go through the general file functions to show that they do not.
  EXPECT_FALSE(h >= kFirstStreamHandle && h <= kLastStreamHandle);
  EXPECT_EQ(ReadAll(h), Pattern(9, 7));
  // Three bytes before the end of 9 is position 6, so the last three bytes are left to read.
  EXPECT_EQ(SetFilePosition(h, -3, 2), 0);
  EXPECT_EQ(ReadAll(h), Pattern(9, 7).substr(6));
  EXPECT_EQ(CloseFileHandle(h), 0);
}

TEST_F(StreamStore, PlainReceivedFileIsProbedOnceItsHeadArrives) {
  DesignBuilder design;
  design.Line2d(0, 0, 10, 10);
  design.EndWord();
  std::string bytes = design.Bytes();
  // The design must be longer than the 1024 bytes that the probe waits for, or the store would be
  // complete before the checks in between.
  ASSERT_GT(bytes.size(), 1100u);
  Store store(4);
  ASSERT_EQ(store.BeginReceive("***file4", static_cast<int32_t>(bytes.size())), 0);
  // With 1023 bytes the kind is still unknown; the one byte that follows makes 1024 and sets it.
  EXPECT_EQ(store.AppendData(bytes.data(), 1023), 0);
  EXPECT_EQ(store.GetFirstEntryKind(), kKindUnknown);
  EXPECT_EQ(store.AppendData(bytes.data() + 1023, 1), 0);
  EXPECT_EQ(store.GetFirstEntryKind(), kKindDgn2d);
  EXPECT_EQ(store.IsComplete(), 0);
  EXPECT_EQ(store.AppendData(bytes.data() + 1024, static_cast<int32_t>(bytes.size()) - 1024), 0);
  EXPECT_EQ(store.IsComplete(), 1);
  EXPECT_FALSE(store.IsPackage());

  // The marker may stand anywhere in the name. The number after it is not compared: 99 is accepted
  // by the store of slot 4, and so is no number at all.
  for (const char* name : {"***file4", "c:\\x***file99.dgn", "***file"})
    EXPECT_EQ(store.OpenStream(name), MakeStreamHandle(4, 1)) << name;
  EXPECT_EQ(store.OpenStream("design.dgn"), kInvalidHandle);
  EXPECT_EQ(store.OpenStream(nullptr), kInvalidHandle);
  // Every handle names the one file, and shares its position.
  FileHandle a = MakeStreamHandle(4, 1), b = 12345;
  char buffer[2000];
  EXPECT_EQ(store.ReadStream(buffer, 1, 100, a), 100);
  EXPECT_EQ(store.TellStream(b), 100);
  EXPECT_EQ(store.GetStreamSize(b), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(store.SeekStream(b, 0, 0), 0);
  EXPECT_EQ(store.ReadStream(buffer, 1, 2000, a), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(std::string(buffer, bytes.size()), bytes);
  const uint8_t* data = nullptr;
  int32_t size = 0;
  ASSERT_EQ(store.GetEntryData("***file4", &data, &size), 0);
  EXPECT_EQ(size, static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(std::memcmp(data, bytes.data(), bytes.size()), 0);

  // The whole file has arrived here, yet at 1023 bytes it stays below the length needed for a
  // probe.
  Store short_file(5);
  short_file.BeginReceive("***file5", 1023);
  EXPECT_EQ(short_file.AppendData(bytes.data(), 1023), 0);
  EXPECT_EQ(short_file.GetFirstEntryKind(), kKindUnknown) << "too short to be opened as a design";
  EXPECT_EQ(short_file.AppendData(nullptr, 5), -1);
  EXPECT_EQ(short_file.AppendData(bytes.data(), -1), -1);
}

// The first entry's header starts at byte 1816 and takes 544 bytes, so the master's 1500 bytes end
// at 1816 + 544 + 1500 = 3860. The deliveries are chosen to stop before and after these bounds.
TEST_F(StreamStore, ReceivedPackageServesOnlyWhatHasArrived) {
  std::string bytes = TwoEntryPackage();
  Store store(3);
  ASSERT_EQ(store.BeginReceive("***file3", static_cast<int32_t>(bytes.size())), 0);
  size_t at = 0;
  auto deliver = [&](size_t n) {
    // The last delivery is cut to what remains, so the loop at the end can ask for 700 each time.
    n = std::min(n, bytes.size() - at);
    EXPECT_EQ(store.AppendData(bytes.data() + at, static_cast<int32_t>(n)), 0);
    at += n;
  };
  deliver(700);
  EXPECT_TRUE(store.IsPackage());
  deliver(700);
  EXPECT_EQ(store.GetEntryCount(), 0) << "1,400 bytes do not hold the header";
  EXPECT_EQ(store.OpenStream("***file3"), kInvalidHandle);
  deliver(700);
  // 2,100 bytes hold the package header but not the master's data, so the count and the kind are
  // known before the entry can be opened.
  EXPECT_EQ(store.GetEntryCount(), 2);
  EXPECT_EQ(store.GetFirstEntryKind(), kKindDgn2d);
  EXPECT_EQ(store.OpenStream("MASTER.DGN"), kInvalidHandle) << "its data is still arriving";
  // This makes 3,900 bytes: 40 past the end of the master, but not even the whole header of the
  // second entry.
  deliver(1800);
  FileHandle master = store.OpenStream("***FILE3");
  ASSERT_EQ(master, MakeStreamHandle(3, 1));
  EXPECT_EQ(store.GetStreamSize(master), 1500);
  EXPECT_EQ(store.OpenStream("REF.DGN"), kInvalidHandle);
  while (at < bytes.size()) deliver(700);
  EXPECT_EQ(store.IsComplete(), 1);
  FileHandle ref = store.OpenStream("ref.dgn");
  ASSERT_EQ(ref, MakeStreamHandle(3, 2));
  char buffer[700];
  // The entry takes 604 bytes in the package, and the read must stop after the 601 that belong to
  // it.
  EXPECT_EQ(store.ReadStream(buffer, 1, 700, ref), 601);
  EXPECT_EQ(std::string(buffer, 601), Pattern(601, 2)) << "the filler is never read";
}

TEST_F(StreamStore, DamagedPackagesAreRefusedWithoutReadingPastTheirEnd) {
  const std::string good = TwoEntryPackage();
  // Offset of the second entry's header. Names and contents do not affect it, so a writer with a
  // first entry of the same size is enough to find it.
  const size_t second = PackageWriter()
                            .Add(kKindDgn2d, "", "", Pattern(1500))
                            .Add(kEntryReference, "", "", "")
                            .EntryOffset(1);
  // The package is taken by value, so each row changes a copy and the good bytes stay as they are.
  auto put = [](std::string b, size_t at, uint32_t v) {
    PackageWriter::PutLe32(b, at, v);
    return b;
  };
  auto fill = [](std::string b, size_t at, size_t n) {
    b.replace(at, n, n, 'A');
    return b;
  };
  // Each damaged row pairs its change with what a received copy still serves. Cutting 10 bytes
  // takes 3 of filler and 7 of the second entry, so that entry is refused. A huge padded size on
  // the master leaves the master readable, since its own size is right, but the way to the next
  // entry is lost.
  struct Case {
    const char* what;
    std::string bytes;
    int load;          // 0 when the store takes it as a package at all
    bool master, ref;  // which entries a received copy serves
  } cases[] = {
      {"whole", good, 0, true, true},
      {"cut inside the second entry's data", good.substr(0, good.size() - 10), 0, true, false},
      {"cut inside the second entry's header", good.substr(0, second + 100), 0, true, false},
      {"cut inside the package header", good.substr(0, 1000), -1, false, false},
      {"no magic", put(good, 0, 0), -1, false, false},
      {"entry count past 512", put(good, 16, 513), -1, false, false},
      {"negative entry count", put(good, 16, 0xFFFFFFFF), -1, false, false},
      {"total length below the header", put(good, 8, 100), -1, false, false},
      {"total length past the file", put(good, 8, 0x7FFFFFFF), 0, true, true},
      {"total length ends after the master", put(good, 8, static_cast<uint32_t>(second)), 0, true,
       false},
      {"entry size past the data", put(good, second + 8, 0x7FFFFFF0), 0, true, false},
      {"negative entry size", put(good, second + 8, 0xFFFFFFF0), 0, true, false},
      {"padded size below the size", put(good, second + 12, 4), 0, true, false},
      {"first entry size past the data", put(put(good, 1816 + 8, 0x7FFFFFF0), 1816 + 12, 0x7FFFFFF0),
       0, false, false},
      {"huge padded size on the master", put(good, 1816 + 12, 0x7FFFFFFF), 0, true, false},
      {"wrong entry magic", put(good, second, 87654321), 0, true, false},
      {"name without a terminator", fill(good, second + 24, 260), 0, true, false},
      {"source without a terminator", fill(good, 1816 + 284, 256), 0, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares addresses, so just the first row counts as whole. The loop variable has to stay a
    // reference for this to work.
    const bool whole = &c == &cases[0];
    std::string path = test::WriteScratchFile("damaged" + std::to_string(n++) + ".qui", c.bytes);
    // A package file is opened whole or not at all: a damaged one is refused and serves nothing.
    Store loaded(1);
    EXPECT_EQ(loaded.LoadPackageFile(path.c_str()), whole ? 0 : -1);
    EXPECT_EQ(loaded.OpenStream("MASTER.DGN") != kInvalidHandle, whole);
    // Rows that are no package at all stop here. Received in blocks they would follow other rules,
    // such as those for a plain file.
    if (c.load != 0) continue;
    // The same bytes as they arrive in blocks: no entry is served past what the store holds,
    // and the stream's end finds the damage.
    Store store(1);
    ASSERT_EQ(store.BeginReceive("***file1", static_cast<int32_t>(c.bytes.size())), 0);
    ASSERT_EQ(store.AppendData(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), 0);
    // An entry can be served although the package is not whole, so this check and the opens below
    // have to be made separately.
    EXPECT_EQ(store.EntriesWhole(), whole);
    // Open by name, by kind and by the store's own name: none gets past what the file holds.
    FileHandle master = store.OpenStream("MASTER.DGN");
    FileHandle ref = store.OpenStreamByKind("", kEntryReference);
    EXPECT_EQ(master != kInvalidHandle, c.master);
    EXPECT_EQ(ref != kInvalidHandle, c.ref);
    EXPECT_EQ(store.OpenStream("***file1") != kInvalidHandle, c.master);
    char buffer[2000];
    for (FileHandle h : {master, ref}) {
      // For a refused handle both the size and the read are 0, so one check covers both cases. The
      // buffer holds 2000 bytes, enough for the larger entry in one read.
      int32_t size = store.GetStreamSize(h);
      EXPECT_EQ(store.ReadStream(buffer, 1, sizeof buffer, h), size);
    }
  }
}

// Every entry a store will serve, read every way; the sanitizers catch any read past the data.
void ReadEverything(Store& store) {
  // Deliberately smaller than the master's 1500 bytes, so that reading an entry takes several
  // calls and the last one is short.
  char buffer[700];
  for (int kind : {0, int{kKindDgn2d}, int{kEntryReference}}) {
    for (const char* name : {"MASTER.DGN", "REF.DGN", "***file1", "ref.dgn"}) {
      // The handle may be invalid. It is used all the same: the size is then 0 and each loop below
      // must end at once.
      FileHandle h = store.OpenStreamByKind(name, kind);
      int32_t size = store.GetStreamSize(h);
      int32_t total = 0;
      store.RewindStream(h);
      for (int32_t n; (n = store.ReadStream(buffer, 1, sizeof buffer, h)) > 0;) total += n;
      EXPECT_EQ(total, size);
      // Starting three bytes before the end puts the line reader right at the limit of the entry,
      // where it has to stop without a line end to guide it.
      store.SeekStream(h, -3, 2);
      while (store.ReadStreamLine(buffer, sizeof buffer, h)) {
      }
      store.RewindStream(h);
      while (store.ReadStreamChar(h) >= 0) {
      }
      const uint8_t* data = nullptr;
      if (store.GetEntryDataByHandle(h, &data, &size) == 0 && size > 0) {
        // volatile keeps the compiler from dropping a read whose result is not used. Touching the
        // last byte is what lets a sanitizer notice a size that is too large.
        volatile uint8_t last = data[size - 1];  // the pointer must reach the whole entry
        (void)last;
      }
    }
  }
}

TEST_F(StreamStore, EveryCutAndCorruptionIsServedWithinTheHeldBytes) {
  const std::string good = TwoEntryPackage();
  // The full length is announced but just n bytes arrive, so each store is left in the middle of a
  // transfer. Steps of 7 make the cuts fall at varying places within the 4-byte fields.
  for (size_t n = 0; n <= good.size(); n += 7) {
    Store store(1);
    store.BeginReceive("***file1", static_cast<int32_t>(good.size()));
    store.AppendData(good.data(), static_cast<int32_t>(n));
    ReadEverything(store);
  }
  // Fixed seed: the same hostile fields each run, aimed at the header and entry headers.
  uint32_t state = 12345;
  // Unsigned arithmetic wraps by definition, so the generator has no overflow to guard against.
  auto next = [&] { return state = state * 1103515245u + 12345u; };
  // Counted back from the end: 544 bytes of entry header and 604 bytes of padded data.
  const size_t second = good.size() - 544 - 604;
  for (int i = 0; i < 400; ++i) {
    std::string bad = good;
    for (int k = 0; k < 3; ++k) {
      // These are the total length and the entry count of the package, then the size, the padded
      // size and the position of each entry. Three writes a round let wrong values meet, though
      // two may hit the same field.
      size_t fields[] = {8, 16, 1816 + 8, 1816 + 12, 1816 + 20, second + 8, second + 12, second + 20};
      PackageWriter::PutLe32(bad, fields[next() % 8], next());
    }
    Store store(1);
    store.BeginReceive("***file1", static_cast<int32_t>(bad.size()));
    store.AppendData(bad.data(), static_cast<int32_t>(bad.size()));
    ReadEverything(store);
  }
}

TEST_F(StreamStore, LyingFieldsStayInsideTheirBounds) {
  std::string bytes = TwoEntryPackage();
  // An entry's header also carries a read position, and a loaded package starts from it. One past
  // the end is clamped to the size, so the first read finds nothing.
  PackageWriter::PutLe32(bytes, 1816 + 20, 0x7FFFFFFF);
  bytes.replace(1304, 512, 512, 'N');  // a notice without its terminator
  Store* store = Loaded(0, bytes);
  FileHandle h = store->OpenStream("MASTER.DGN");
  char buffer[16];
  EXPECT_EQ(store->TellStream(h), 1500);
  EXPECT_EQ(store->ReadStream(buffer, 1, 16, h), 0);
  // An open by the package's own path starts the first entry again at 0, unlike an open by entry
  // name, which keeps the position.
  EXPECT_EQ(store->OpenStream((test::ScratchDir() + "/pkg.qui").c_str()), h) << "the own name rewinds the first entry";
  EXPECT_EQ(store->ReadStream(buffer, 1, 16, h), 16);
  EXPECT_EQ(std::string(buffer, 16), Pattern(1500, 1).substr(0, 16));
  // The notice is the last field of the package header, 1304 + 512 = 1816. Without a terminator a
  // string read would run on into the first entry, so 511 characters are kept and the last byte
  // ends the text.
  EXPECT_EQ(std::strlen(store->GetHeader()->Notice), 511u);
  delete store;

  // A store whose load failed must still answer calls: it finds no entry, not even by the path it
  // was given.
  Store missing(0);
  EXPECT_EQ(missing.LoadPackageFile((test::ScratchDir() + "/absent.qui").c_str()), -1);
  EXPECT_EQ(missing.OpenStream("MASTER.DGN"), kInvalidHandle);
  EXPECT_EQ(missing.OpenStream((test::ScratchDir() + "/absent.qui").c_str()), kInvalidHandle);
}

TEST_F(StreamStore, PackageWinsOverDiskAndReadsByLines) {
  // The file on disk and the entry share one name but differ in content, so the text that is read
  // shows which of the two was opened.
  std::string disk = test::WriteScratchFile("options.txt", "from the disk\n");
  std::string text = "abcdefgh\nsecond line\nlast";
  Store* store = Loaded(1, PackageWriter()
                               .Add(kKindDgn2d, "MASTER.DGN", "", Pattern(100))
                               .Add(kEntryReference, disk, disk, text)
                               .Bytes());
  ASSERT_EQ(InstanceWith(store), 1);
  FileHandle h = OpenInstanceFileForRead(1, disk.c_str());
  EXPECT_EQ(h, MakeStreamHandle(1, 2));
  EXPECT_EQ(ReadAll(h), text);
  EXPECT_EQ(CloseFileHandle(h), 0);
  // Without a store the same name is the disk file.
  int other = AllocateInstance();
  // This instance holds no store, so the same call falls through to the disk.
  FileHandle d = OpenInstanceFileForRead(other, disk.c_str());
  EXPECT_FALSE(IsStreamHandle(d));
  EXPECT_EQ(ReadAll(d), "from the disk\n");
  CloseFileHandle(d);

  TextFile* f = OpenTextFile(1, disk.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[64];
  std::vector<std::string> lines;
  // A size includes the terminator. Size 5 takes "abcd" and size 6 takes the four letters left and
  // the line end. The last line has no line end and is returned as it is, and the call after it
  // returns null.
  int sizes[] = {5, 6, 64, 64, 64};
  for (int size : sizes) {
    const char* got = ReadTextLine(line, size, f);
    lines.push_back(got ? got : "<end>");
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"abcd", "efgh\n", "second line\n", "last", "<end>"}));
  // A size of 1 leaves room for the terminator alone, so there is no line to return.
  EXPECT_EQ(ReadTextLine(line, 1, f), nullptr);
  CloseTextFile(f);
  f = OpenTextFile(1, disk.c_str(), "r");
  ASSERT_NE(ReadTextLine(line, 64, f), nullptr);
  EXPECT_STREQ(line, "abcdefgh\n") << "a close rewinds the entry";
  CloseTextFile(f);
}

// Sets an environment variable for the length of a scope, so that a test does not change the work
// directory of the tests after it. It keeps the pointer to the name without copying it; the name
// must outlive the object, as a string literal does.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer
    // hold it afterwards.
    const char* old = std::getenv(name);
    // Tells a variable that was not set from one that was set to an empty text: the first has to
    // be removed again, the second put back.
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvironmentValue() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST_F(StreamStore, ResourceEntriesAreWrittenOutOnceAndNoOtherFileIsTouched) {
  std::string work = test::ScratchDir() + "/work-resources";
  std::filesystem::create_directory(work);
  // Set before the packages are loaded, since loading is what writes the resource files into this
  // directory.
  EnvironmentValue krtpath("KRTPATH", work);
  // Another program's file of the same pattern in a shared work directory.
  test::WriteScratchFile("work-resources/p~f1.tmp", "not ours");

  Store* first = Loaded(1, PackageWriter()
                               .Add(kKindDgn2d, "MASTER.DGN", "", "m")
                               .Add(kEntryResource, "c:\\fonts\\a.rsc", "c:\\fonts\\a.rsc", "first")
                               .Add(kEntryResource, "b.rsc", "b.rsc", "")
                               .Bytes(),
                    "first.qui");
  std::vector<std::string> written = FilesIn(work, "p~f");
  // One file was there before and two come from the package. The empty resource gets a file of its
  // own too.
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(test::ReadWholeFile(work + "/p~f1.tmp"), "not ours");
  std::vector<std::string> contents;
  for (const auto& p : written)
    if (p != work + "/p~f1.tmp") contents.push_back(test::ReadWholeFile(p));
  // The directory gives its files in no fixed order, so the contents are sorted before they are
  // compared.
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"", "first"}));

  Store* second = Loaded(2, PackageWriter()
                                .Add(kKindDgn2d, "MASTER.DGN", "", "m")
                                .Add(kEntryResource, "c.rsc", "c.rsc", "second")
                                .Bytes(),
                     "second.qui");
  // Still 1 + 2 files: the second package has a resource, but none is written for it while the
  // first store exists.
  EXPECT_EQ(FilesIn(work, "p~f").size(), 3u) << "the first package's resources stay the ones";
  delete first;
  delete second;
}

TEST_F(StreamStore, DesignEntriesAreWrittenOutOnceAndFoundBySourceName) {
  std::string work = test::ScratchDir() + "/work-designs";
  std::filesystem::create_directory(work);
  EnvironmentValue krtpath("KRTPATH", work);
  std::string v8 = Pattern(3001, 9);
  Store* store = Loaded(1, PackageWriter()
                               .Add(kKindV8_2d, "MASTER", "c:\\jobs\\main.dgn", v8)
                               .Add(kEntryV8Design, "dash.ls", "c:\\jobs\\dash.ls", "style")
                               .Bytes());
  // A master of this kind is found by the file name of its source path, although its entry name is
  // just "MASTER".
  FileHandle h = store->OpenStream("main.dgn");
  ASSERT_EQ(h, MakeStreamHandle(1, 1));
  EXPECT_EQ(store->IsEntryExtracted(h), 0);
  EXPECT_EQ(store->ExtractDesignFiles(), 0);
  // The second call must succeed without writing again; the count of two files below would show a
  // repeat.
  EXPECT_EQ(store->ExtractDesignFiles(), 0);
  std::string name;
  ASSERT_EQ(store->GetEntryName(h, name), 0);
  EXPECT_EQ(store->IsEntryExtracted(h), 1);
  // Once an entry is extracted, GetEntryName gives the path of the file on disk in place of the
  // name in the package.
  EXPECT_EQ(name.rfind(GetWorkDirectory() + "krt", 0), 0u) << name;
  EXPECT_EQ(test::ReadWholeFile(name), v8);
  EXPECT_EQ(FilesIn(GetWorkDirectory(), "krt").size(), 2u);
  EXPECT_EQ(store->OpenStream("c:/elsewhere/MAIN.DGN"), h) << "the source name still finds it";
  // Extraction leaves the entry in the store, which can still be opened and reports its full size.
  EXPECT_EQ(store->GetStreamSize(h), 3001);
  delete store;
  EXPECT_FALSE(platform::FileExists(name)) << "the store's own extracted files go with it";
}

TEST_F(StreamStore, MatchingFilesAreSizedAndDeleted) {
  std::string dir = test::ScratchDir() + "/fonts-dir";
  std::filesystem::create_directory(dir);
  test::WriteScratchFile("fonts-dir/a.rsc", "abc");
  test::WriteScratchFile("fonts-dir/B.RSC", "defgh");
  test::WriteScratchFile("fonts-dir/c.txt", "keep");
  // The pattern ignores case, so a.rsc with 3 bytes and B.RSC with 5 make 8. The directory may be
  // given with or without a slash at its end, and a pattern that matches nothing gives 0.
  EXPECT_EQ(TotalFileSize(dir.c_str(), "*.rsc"), 8);
  EXPECT_EQ(TotalFileSize((dir + "/").c_str(), "*.none"), 0);
  DeleteMatchingFiles(dir.c_str(), "*.rsc");
  // Both resource files are gone and c.txt is left, whose 4 bytes are the total checked next.
  EXPECT_EQ(FilesIn(dir, "").size(), 1u);
  EXPECT_EQ(TotalFileSize(dir.c_str(), "*"), 4);
}

}  // namespace
}  // namespace krt
