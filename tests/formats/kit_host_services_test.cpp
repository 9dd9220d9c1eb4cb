// The kit's host services over the engine's file layer, stream store, resources and host.
#include "engine/formats/kit_host_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "engine/core/system_layer.h"
#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/kit_errors.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/package_writer.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

constexpr int kDrawingInstance = 2;
constexpr int32_t kByEntryName = 21;

// Puts a bare record into the drawing's slot without opening a file. Tests that need a package
// call Package, which also makes the instance current; the others run with no store attached.
class KitHostServices : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    auto& slot = GetInstanceTable()[kDrawingInstance];
    slot = std::make_unique<InstanceRecord>();
    // Borrowed: the table's slot owns the record, so the pointer is good only until TearDown
    // resets that slot.
    record_ = slot.get();
  }
  void TearDown() override {
    // The current instance is unset before its store and record go, so nothing can look up a
    // package through them while they are being torn down.
    SetCurrentDwgInstance(-1);
    delete record_->Streams;
    // The store was made with a plain new in Package. Clearing the pointer keeps the record from
    // holding a deleted store when the slot is reset; without a package the delete acts on null
    // and does nothing.
    record_->Streams = nullptr;
    GetInstanceTable()[kDrawingInstance].reset();
    // Some tests install the engine's host; removing it here for every test keeps it from reaching
    // the next one.
    platform::dwgkit::InstallKitHost(nullptr);
    EngineTest::TearDown();
  }
  // The drawing's package, its entries named as a package names them.
  void Package(const std::vector<std::pair<std::string, std::string>>& entries) {
    test::PackageWriter w;
    for (const auto& [name, data] : entries) w.Add(kByEntryName, name, name, data);
    auto* store = new StreamStore(kDrawingInstance);
    ASSERT_EQ(store->LoadPackageFile(w.WriteTo("drawing.pkg").c_str()), 0);
    record_->Streams = store;
    SetCurrentDwgInstance(kDrawingInstance);
  }
  InstanceRecord* record_ = nullptr;
};

TEST_F(KitHostServices, OpenReadAsksTheDrawingsPackageFirst) {
  std::string disk = test::WriteScratchFile("ondisk.dxf", "disk bytes");
  Package({{"PLAN.DXF", "package bytes"}});
  KitFile f = KitIoOpenRead("PLAN.DXF");
  // The handle's number tells where the bytes come from: a stream handle means the package's
  // entry, any other a disk file.
  ASSERT_TRUE(IsStreamHandle(static_cast<FileHandle>(f)));
  EXPECT_EQ(GetStreamHandleSlot(static_cast<FileHandle>(f)), kDrawingInstance);
  EXPECT_EQ(KitIoLength(f), 13);
  char buf[32] = {};
  EXPECT_EQ(KitIoRead(buf, 1, 7, f), 7u);
  EXPECT_STREQ(buf, "package");
  EXPECT_EQ(KitIoTell(f), 7);
  EXPECT_EQ(KitIoAtEnd(f), 0);
  // Origin 2 counts from the end: 13 - 5 is offset 8, the 'b' of "bytes".
  EXPECT_EQ(KitIoSeek(f, -5, 2), 0);
  EXPECT_EQ(KitIoGetChar(f), 'b');
  // Closing leaves the entry in the store, rewound.
  EXPECT_EQ(KitIoClose(f), 0);
  EXPECT_EQ(KitIoTell(f), 0);
  EXPECT_EQ(KitIoOpenRead("PLAN.DXF"), f);

  // A name the package lacks is looked for on disk, for opening and for the existence test.
  KitFile d = KitIoOpenRead(disk.c_str());
  ASSERT_NE(d, 0);
  EXPECT_FALSE(IsStreamHandle(static_cast<FileHandle>(d)));
  EXPECT_EQ(KitIoLength(d), 10);
  EXPECT_EQ(KitIoClose(d), 0);
  // A name stored in another case than the disk's is found without regard to case.
  std::string upper = disk.substr(0, disk.size() - 10) + "ONDISK.DXF";
  // Only the file name, the last ten characters, is raised; the directory keeps its case.
  KitFile u = KitIoOpenRead(upper.c_str());
  ASSERT_NE(u, 0);
  EXPECT_EQ(KitIoLength(u), 10);
  EXPECT_EQ(KitIoClose(u), 0);
  // 0 means found and -1 not found, so the result must not be read as a truth value.
  EXPECT_EQ(KitIoExists("PLAN.DXF", 0), 0);
  EXPECT_EQ(KitIoExists(disk.c_str(), 0), 0);
  EXPECT_EQ(KitIoExists("NOWHERE.DXF", 0), -1);
  EXPECT_EQ(KitIoOpenRead("NOWHERE.DXF"), 0);
}

TEST_F(KitHostServices, StreamHandlesNoStoreServes) {
  // A stream handle is 8889 plus 100 for each instance number plus the entry. 8889 + 500 + 1 is
  // entry 1 of instance 5, and 8889 + 200 + 40 is entry 40 of instance 2, whose package holds one
  // entry.
  Package({{"A.DXF", "abc"}});
  // Instance 5 has no record, instance 2 has no entry 40: both are handles nobody serves.
  for (KitFile h : {KitFile{8889 + 500 + 1}, KitFile{8889 + 200 + 40}}) {
    char buf[4];
    // The failure value differs by call: 0 for read and length, 1 for seek, -1 for tell, end test
    // and close, and EOF for a character.
    EXPECT_EQ(KitIoRead(buf, 1, 4, h), 0u) << h;
    EXPECT_EQ(KitIoSeek(h, 0, 0), 1) << h;
    EXPECT_EQ(KitIoTell(h), -1) << h;
    EXPECT_EQ(KitIoAtEnd(h), -1) << h;
    EXPECT_EQ(KitIoClose(h), -1) << h;
    EXPECT_EQ(KitIoLength(h), 0) << h;
    EXPECT_EQ(KitIoGetChar(h), EOF) << h;
  }
}

TEST_F(KitHostServices, ReadGivesTheBytesLeft) {
  Package({{"A.DXF", "0123456"}});
  KitFile f = KitIoOpenRead("A.DXF");
  ASSERT_EQ(KitIoSeek(f, 4, 0), 0);
  char buf[8] = {};
  // The count returned is in bytes, not items: four items of two are asked for, three bytes are
  // left, and 3 comes back where fread would give 1.
  EXPECT_EQ(KitIoRead(buf, 2, 4, f), 3u);
  EXPECT_STREQ(buf, "456");
  // A stream is at its end as soon as the position reaches it, with no failed read needed, unlike
  // the disk file further down.
  EXPECT_EQ(KitIoAtEnd(f), 1);
  EXPECT_EQ(KitIoRead(buf, 4, 1, f), 0u);
}

TEST_F(KitHostServices, GetLineKeepsEveryCharacter) {
  // A line ends at either CR or LF, which is kept. The other of the two right after it is dropped,
  // while a repeat of the same one makes a line of its own: "B\r\rC" gives "B\r", "\r", "C".
  struct Case {
    std::string bytes;
    // The size of the buffer with its terminator, so 3 lets at most two characters through in one
    // call.
    int length;
    std::vector<std::string> lines;
  } cases[] = {
      {"AB\r\nCD", 100, {"AB\r", "CD"}},
      {"ABCDE", 3, {"AB", "CD", "E"}},
      {"A\n\rB\r\rC", 100, {"A\n", "B\r", "\r", "C"}},
  };
  // All cases go into one package, because each call of Package attaches a new store and TearDown
  // deletes only the one attached last.
  std::vector<std::pair<std::string, std::string>> entries;
  for (size_t i = 0; i < std::size(cases); ++i) entries.push_back({"L" + std::to_string(i), cases[i].bytes});
  Package(entries);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The same lines from the package and from a disk file.
    KitFile sources[] = {KitIoOpenRead(entries[i].first.c_str()),
                         KitIoOpen(test::WriteScratchFile("line" + std::to_string(i), c.bytes).c_str(), "rb")};
    for (KitFile f : sources) {
      ASSERT_NE(f, 0);
      std::vector<std::string> got;
      char buf[100];
      while (char* line = KitIoGetLine(buf, c.length, f)) got.push_back(line);
      EXPECT_EQ(got, c.lines) << i << (IsStreamHandle(static_cast<FileHandle>(f)) ? " stream" : " file");
      KitIoClose(f);
    }
  }
}

TEST_F(KitHostServices, DiskFilesThroughTheFileLayer) {
  std::string path = test::ScratchDir() + "/kit_written.bin";
  KitFile f = KitIoOpen(path.c_str(), "wb");
  ASSERT_NE(f, 0);
  std::vector<uint8_t> block(20000);
  // The pattern runs through all 256 byte values before repeating, so a lost or shifted byte shows
  // in the comparison.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  // A full write answers in items, 5000 of four bytes; the text then brings the position to 20004.
  EXPECT_EQ(KitIoWrite(block.data(), 4, 5000, f), 5000u);
  EXPECT_EQ(KitIoPutText("tail", f), 0);
  EXPECT_EQ(KitIoTell(f), 20004);
  EXPECT_EQ(KitIoTellPlain(f), 20004);
  EXPECT_EQ(KitIoLength(f), 20004);
  EXPECT_EQ(KitIoClose(f), 0);

  f = KitIoOpenRead(path.c_str());
  ASSERT_NE(f, 0);
  std::vector<uint8_t> back(20000);
  EXPECT_EQ(KitIoReadPlain(back.data(), 1, back.size(), f), back.size());
  EXPECT_EQ(back, block);
  EXPECT_EQ(KitIoSeek(f, -2, 2), 0);
  EXPECT_EQ(KitIoGetChar(f), 'i');
  EXPECT_EQ(KitIoGetChar(f), 'l');
  // Both last characters are read, yet the end is not reported until one more read has failed, as
  // with feof.
  EXPECT_EQ(KitIoAtEnd(f), 0);
  EXPECT_EQ(KitIoGetChar(f), EOF);
  EXPECT_NE(KitIoAtEnd(f), 0);
  EXPECT_EQ(KitIoClose(f), 0);
  // The first close gives the handle up, so a second one is refused.
  EXPECT_EQ(KitIoClose(f), -1);
  EXPECT_EQ(KitIoOpen((path + ".missing").c_str(), "rb"), 0);
}

TEST_F(KitHostServices, InitialisationDataFromTheModule) {
  const auto* data = static_cast<const char*>(KitInitDataOpen());
  ASSERT_NE(data, nullptr);
  std::string banner = std::string(platform::dwgkit::kKitDataBanner) + "\n";
  EXPECT_EQ(std::string(data, banner.size()), banner);
  // Looking at the data through the pointer does not move the read position, so the first
  // character is still the banner's.
  EXPECT_EQ(KitInitDataGetChar(), banner[0]);
  size_t size = Engine().core.kit.init_size;
  ASSERT_GT(size, banner.size());
  ASSERT_EQ(KitInitDataSeek(0, static_cast<long>(size - 1)), 0);
  // The last byte must differ from 0xFF, the value given past the end, or this check could not
  // tell the two apart.
  EXPECT_NE(KitInitDataGetChar(), 0xFF);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(KitInitDataGetChar(), 0xFF);
  // Reads past the end leave the position at the size instead of running on.
  EXPECT_EQ(Engine().core.kit.init_position, size);
  char buf[8];
  EXPECT_EQ(KitInitDataRead(buf, 2, 4), 0u);
  KitInitDataSeek(0, static_cast<long>(size - 3));
  // Here too the answer is in bytes: 3 left of the 8 asked for.
  EXPECT_EQ(KitInitDataRead(buf, 2, 4), 3u);
  EXPECT_EQ(KitInitDataClose(), 0);
  // The kit starts on it: its banner is the one the kit knows.
  InstallEngineKitHost();
  // Stopped first, so that the start below cannot merely find a kit that is already running.
  platform::dwgkit::StopKit();
  EXPECT_TRUE(platform::dwgkit::StartKit());
  size_t kit_size = 0;
  platform::dwgkit::KitData(&kit_size);
  // The kit's own data begins after the banner line, so it is shorter by the banner and its
  // newline.
  EXPECT_EQ(kit_size, size - banner.size());
  platform::dwgkit::StopKit();
}

TEST_F(KitHostServices, MemoryCopiesTheWholeLength) {
  // 65537 is one more than 16 bits can count; a length cut to 16 bits would copy a single byte.
  std::vector<uint8_t> from(65537, 0xAB), to(65537, 0);
  EXPECT_EQ(KitMemCopy(to.data(), from.data(), from.size()), 1);
  EXPECT_EQ(to, from);
  char overlap[] = "abcdef";
  // Source and target overlap by three bytes. A plain forward byte loop would smear the first
  // letter into "aaaaaf", so the copy must behave like memmove.
  KitMemCopy(overlap + 1, overlap, 4);
  EXPECT_STREQ(overlap, "aabcdf");
  void* z = KitMemAllocZeroed(64);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(z)[63], 0);
  EXPECT_EQ(KitMemFree(z), 0);
  EXPECT_EQ(KitMemFreeFlag(KitMemAlloc(8)), 1);
  EXPECT_EQ(KitMemFree(nullptr), 0);
  EXPECT_EQ(KitMemStart(), 1);
  EXPECT_EQ(KitMemStop(), 1);
}

TEST_F(KitHostServices, ErrorsShowUnlessSuppressed) {
  // The answer the host's box will give, which ShowKitError hands back to its caller.
  host_.QueueAnswer(1);
  EXPECT_EQ(ShowKitError("Cannot open plan.dwg"), 1);
  platform::dwgkit::SetKitLastError({platform::dwgkit::kKitDamagedAtLine, 7, ""});
  EXPECT_EQ(KitCriticalErrorHandler(), 1);
  std::vector<test::HostCall> boxes;
  for (const test::HostCall& c : host_.calls())
    if (c.op == "box") boxes.push_back(c);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Cannot open plan.dwg");
  EXPECT_EQ(boxes[0].caption, "error");
  EXPECT_EQ(boxes[0].buttons, kBoxIconInformation);
  EXPECT_EQ(boxes[0].instance, -1);
  EXPECT_EQ(boxes[1].text, "Critical error: Drawing damaged at line 7\nAborting . . .");
  EXPECT_EQ(boxes[1].caption, "error");

  // Forgets the two boxes above, so the empty list below speaks only of the suppressed calls.
  host_.Clear();
  Engine().core.disable_popup_errors = true;
  EXPECT_EQ(ShowKitError("quiet"), 0);
  // Suppression hides the box but does not change this handler's answer, while ShowKitError
  // answers 0 without asking.
  EXPECT_EQ(KitCriticalErrorHandler(), 1);
  EXPECT_TRUE(host_.Texts("box").empty());
}

TEST_F(KitHostServices, KitReadsAPackagedDrawing) {
  Package({{"PLAN.DXF", "  0\nSECTION\n  2\nENTITIES\n  0\nCIRCLE\n 40\n2.5\n  0\nENDSEC\n  0\nEOF\n"}});
  // Installing the host is what lets the kit's reader find the packaged name; nothing called
  // PLAN.DXF is written to disk.
  InstallEngineKitHost();
  platform::dwgkit::Drawing d;
  platform::dwgkit::KitStatus s;
  ASSERT_TRUE(platform::dwgkit::ReadDrawingFile("PLAN.DXF", &d, &s)) << platform::dwgkit::KitErrorText(s);
  ASSERT_EQ(d.ModelSpace()->entities.size(), 1u);
  EXPECT_FALSE(platform::dwgkit::ReadDrawingFile("OTHER.DXF", &d, &s));
  EXPECT_EQ(platform::dwgkit::KitErrorText(s), "Error opening file OTHER.DXF");
}

}  // namespace
}  // namespace krt
