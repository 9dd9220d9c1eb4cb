// The kit's DWG writer on AC1012 and AC1014 drawings: written in their own version on the file
// they were read from, every object the model holds unchanged goes out bit for bit, changed and
// new ones in the version's form; what the version has no form for is refused by kind and
// version. No peer here reads these versions: the kit's reader (every CRC and sentinel checked)
// and ezdxf over the saved drawing's DXF stand in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dwg_bits.h"
#include "platform/dwgkit/dwg_reader.h"
#include "platform/dwgkit/dwg_writer.h"
#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/dxf_writer.h"
#include "platform/dwgkit/kit_dump.h"
#include "platform/dwgkit/kit_host.h"
#include "tests/dwgkit/dwg_writer_checks.h"
#include "tests/dwgkit/dxf_peers.h"
#include "tests/dwgkit/kit_fault_host.h"
#include "tests/support/test_files.h"

namespace platform::dwgkit {
namespace {

using namespace writer_checks;

constexpr const char* kFiles[] = {"dwg/r14_v.dwg", "dwg/example_r13.dwg", "dwg/example_r14.dwg"};

uint32_t Le32At(const std::string& s, size_t at) {
  const uint8_t* p = U8(s) + at;
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Each object's bytes (size, data and CRC) by handle, where the file's object map places it.
std::map<uint64_t, std::string> ObjectBytes(const std::string& file) {
  std::map<uint64_t, std::string> out;
  size_t at = 0, end = 0;
  for (uint32_t i = 0, n = Le32At(file, 0x15); i < n; ++i)
    if (file[0x19 + i * 9] == 2) at = Le32At(file, 0x19 + i * 9 + 1), end = at + Le32At(file, 0x19 + i * 9 + 5);
  while (at + 2 <= end) {
    const uint32_t size = static_cast<uint8_t>(file[at]) << 8 | static_cast<uint8_t>(file[at + 1]);
    if (size <= 2 || at + size > end) break;
    DwgBits b(U8(file) + at + 2, size - 2);
    uint64_t handle = 0;
    int64_t location = 0;
    while (b.ok() && b.Remaining() > 0) {
      handle += b.UMC();
      location += b.MC();
      if (!b.ok() || location < 0 || static_cast<size_t>(location) >= file.size()) break;
      DwgBits head(U8(file) + location, file.size() - static_cast<size_t>(location));
      const uint32_t n = head.MS();
      out[handle] = file.substr(static_cast<size_t>(location), head.position() / 8 + n + 2);
    }
    at += size + 2;
  }
  return out;
}

TEST(KitDwgWriterR13R14, UnchangedDrawingsKeepTheirVersionAndEveryObjectBitForBit) {
  for (const char* file : kFiles) {
    KRT_REQUIRE_TESTDATA(path, file);
    const std::string base = FileBytes(path);
    Drawing d;
    KitStatus s;
    ASSERT_TRUE(ReadDwg(U8(base), base.size(), &d, &s)) << file;
    std::string bytes;
    ASSERT_TRUE(WriteDwg(d, U8(base), base.size(), &bytes, &s)) << file << ": " << KitErrorText(s);
    EXPECT_EQ(bytes.substr(0, 6), base.substr(0, 6)) << file;
    Drawing back;
    ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &back, &s)) << file << ": " << KitErrorText(s);
    EXPECT_EQ(back.damage, d.damage) << file;
    EXPECT_EQ(ModelGroups(back), ModelGroups(d)) << file;
    const auto was = ObjectBytes(base), now = ObjectBytes(bytes);
    EXPECT_GT(was.size(), 40u) << file;
    EXPECT_EQ(now.size(), was.size()) << file;
    std::vector<uint64_t> differing;
    for (const auto& [handle, object] : was)
      if (auto at = now.find(handle); at == now.end() || at->second != object) differing.push_back(handle);
    EXPECT_TRUE(differing.empty()) << file << ": " << differing.size() << " objects differ, the first " << std::hex
                                   << (differing.empty() ? 0 : differing.front());
    // The preview goes with the file, wherever the base kept it.
    const std::string preview(reinterpret_cast<const char*>(kPreviewBegin), 16);
    EXPECT_EQ(bytes.substr(Le32At(bytes, 0x0D), 16), preview) << file;
    std::string again;
    ASSERT_TRUE(WriteDwg(back, U8(bytes), bytes.size(), &again, &s)) << file;
    EXPECT_TRUE(again == bytes) << file << ": written again, the bytes drift";
  }
}

// Every entity recoloured is encoded anew in the version's form: each comes back with the
// fields its reading gave.
TEST(KitDwgWriterR13R14, EveryEntityChangedOnItsBaseReadsBackFieldForField) {
  std::set<std::string> kinds;
  for (const char* file : kFiles) {
    KRT_REQUIRE_TESTDATA(path, file);
    EXPECT_FALSE(RecolourEveryEntity(FileBytes(path), file, &kinds).empty()) << file;
  }
  EXPECT_GE(kinds.size(), 20u);
}

// Kinds none of the three files holds, added: each reads back with its fields in both versions.
TEST(KitDwgWriterR13R14, AddedErasedAndRecolouredEntitiesGoOutInTheVersionsForm) {
  for (const char* file : {"dwg/r14_v.dwg", "dwg/example_r13.dwg"}) {
    KRT_REQUIRE_TESTDATA(path, file);
    const std::string base = FileBytes(path);
    Drawing d;
    KitStatus s;
    ASSERT_TRUE(ReadDwg(U8(base), base.size(), &d, &s));
    const Block& model = *d.ModelSpace();
    ASSERT_GE(model.entities.size(), 2u);
    const KitHandle erased = d.records[model.entities[0]].handle;
    d.records[model.entities[0]].flags |= kPurged;
    const KitHandle recoloured = d.records[model.entities[1]].handle;
    SetRecordInteger(d, model.entities[1], 62, 5);
    const KitHandle line = d.records[AddEntity(d, "LINE", kTypeLine, [](RecordBuilder& b) {
      b.Text(8, "0").Real(10, 0).Real(20, 0).Real(30, 0).Real(11, 100).Real(21, 50).Real(31, 0).Real(39, 2);
    })].handle;
    const KitHandle text = d.records[AddEntity(d, "TEXT", kTypeText, [](RecordBuilder& b) {
      b.Text(8, "0").Real(10, 1).Real(20, 2).Real(30, 0.5).Real(40, 2).Text(1, "Saved in its version");
      b.Real(50, 30).Real(41, 1.5).Integer(72, 1).Real(11, 3).Real(21, 4).Real(31, 0.5);
    })].handle;
    const KitHandle face = d.records[AddEntity(d, "3DFACE", d.TypeCode("3DFACE"), [](RecordBuilder& b) {
      b.Text(8, "0").Real(10, 0).Real(20, 0).Real(30, 1).Real(11, 5).Real(21, 0).Real(31, 1);
      b.Real(12, 5).Real(22, 5).Real(32, 2).Real(13, 0).Real(23, 5).Real(33, 2).Integer(70, 2);
    })].handle;
    std::string bytes;
    ASSERT_TRUE(WriteDwg(d, U8(base), base.size(), &bytes, &s)) << file << ": " << KitErrorText(s);
    EXPECT_EQ(bytes.substr(0, 6), base.substr(0, 6));
    Drawing back;
    ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &back, &s)) << file << ": " << KitErrorText(s);
    EXPECT_TRUE(back.damage.empty()) << file << ": " << back.damage.front();
    // The same model written again on the file just saved: the same bytes (a save after a save).
    std::string again;
    EXPECT_TRUE(WriteDwg(d, U8(bytes), bytes.size(), &again, &s)) << file << ": " << KitErrorText(s);
    EXPECT_TRUE(again == bytes) << file;
    EXPECT_EQ(ByHandle(back, erased), nullptr) << file;
    EXPECT_EQ(back.ModelSpace()->entities.size(), model.entities.size() - 1) << file;
    ASSERT_NE(ByHandle(back, recoloured), nullptr);
    EXPECT_EQ(RecordView(back, *ByHandle(back, recoloured)).Colour(), 5);
    RecordView lv(back, *ByHandle(back, line));
    EXPECT_EQ(ViewLine(lv).end.x, 100);
    EXPECT_EQ(ViewLine(lv).end.y, 50);
    EXPECT_EQ(lv.Real(39), 2);
    TextFields tf = ViewText(RecordView(back, *ByHandle(back, text)));
    EXPECT_EQ(tf.text, "Saved in its version");
    EXPECT_EQ(tf.insert.z, 0.5);
    EXPECT_NEAR(tf.rotation, 30, 1e-9);
    EXPECT_EQ(tf.width_factor, 1.5);
    EXPECT_EQ(tf.align.x, 3);
    RecordView fv(back, *ByHandle(back, face));
    EXPECT_EQ(fv.Point(12).z, 2);
    EXPECT_EQ(fv.Integer(70), 2);
    // The chain runs through the new entities to the end: the kit's dump lists them in order.
    const std::string dump = DumpDrawing(back);
    EXPECT_LT(dump.find("\tLINE\t"), dump.rfind("\t3DFACE\t")) << file;

    // Its DXF is read by ezdxf as the original's, less the one erased, with the three added.
    const std::string before = krt::test::WriteScratchFile("r13_writer_before.dxf", [&] {
      Drawing original;
      ReadDwg(U8(base), base.size(), &original, &s);
      std::string dxf;
      WriteDxf(original, kDxfAscii, &dxf, &s);
      return dxf;
    }());
    std::string dxf;
    ASSERT_TRUE(WriteDxf(back, kDxfAscii, &dxf, &s));
    const std::string after = krt::test::WriteScratchFile("r13_writer_after.dxf", dxf);
    const auto theirs = peers::ReadWithEzdxf(before), ours = peers::ReadWithEzdxf(after);
    if (theirs && ours) {
      EXPECT_FALSE(ours->refused) << file;
      auto expected = theirs->entities;
      expected.erase(std::remove_if(expected.begin(), expected.end(),
                                    [&](const auto& e) { return std::stoull(e[1], nullptr, 16) == erased; }),
                     expected.end());
      auto got = ours->entities;
      for (KitHandle h : {line, text, face}) {
        auto at = std::find_if(got.begin(), got.end(), [&](const auto& e) { return std::stoull(e[1], nullptr, 16) == h; });
        ASSERT_NE(at, got.end()) << file << " " << std::hex << h;
        got.erase(at);
      }
      EXPECT_EQ(got, expected) << file;
      EXPECT_EQ(ours->layers, theirs->layers) << file;
    }
    std::filesystem::remove(before);
    std::filesystem::remove(after);
  }
}

// R13 has no light-weight polyline or hatch: one added is refused by kind and version, and
// nothing is written. R14 holds them as classes of their own.
TEST(KitDwgWriterR13R14, KindsTheVersionLacksAreRefusedByKindAndVersion) {
  auto add_polyline = [](Drawing& d) {
    return AddEntity(d, "LWPOLYLINE", d.TypeCode("LWPOLYLINE"), [](RecordBuilder& b) {
      b.Text(8, "0").Integer(90, 3).Integer(70, 1);
      b.Real(10, 0).Real(20, 0).Real(42, 0.5).Real(10, 10).Real(20, 0).Real(10, 10).Real(20, 10);
    });
  };
  {
    KRT_REQUIRE_TESTDATA(path, "dwg/example_r13.dwg");
    const std::string base = FileBytes(path);
    Drawing d;
    KitStatus s;
    ASSERT_TRUE(ReadDwg(U8(base), base.size(), &d, &s));
    add_polyline(d);
    std::string bytes = "left";
    EXPECT_FALSE(WriteDwg(d, U8(base), base.size(), &bytes, &s));
    EXPECT_EQ(s.error, kKitCannotEncode);
    EXPECT_NE(s.name.find("LWPOLYLINE cannot be held by an AC1012 drawing"), std::string::npos) << s.name;
    EXPECT_TRUE(bytes.empty());
  }
  KRT_REQUIRE_TESTDATA(path, "dwg/example_r14.dwg");
  const std::string base = FileBytes(path);
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDwg(U8(base), base.size(), &d, &s));
  const KitHandle polyline = d.records[add_polyline(d)].handle;
  std::string bytes;
  ASSERT_TRUE(WriteDwg(d, U8(base), base.size(), &bytes, &s)) << KitErrorText(s);
  Drawing back;
  ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &back, &s));
  EXPECT_TRUE(back.damage.empty()) << back.damage.front();
  LwPolylineFields pf = ViewLwPolyline(RecordView(back, *ByHandle(back, polyline)));
  ASSERT_EQ(pf.vertices.size(), 3u);
  EXPECT_EQ(pf.vertices[0].bulge, 0.5);
  EXPECT_EQ(pf.vertices[2].point.y, 10);
}

TEST(KitDwgWriterR13R14, FailedWriteLeavesTheFileWhole) {
  KRT_REQUIRE_TESTDATA(path, "dwg/r14_v.dwg");
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "r13_writer_faults";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string target = (folder / "r14.dwg").string();
  fs::copy_file(path, target);
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(target.c_str(), &d, &s));
  AddEntity(d, "LINE", kTypeLine, [](RecordBuilder& b) { b.Text(8, "0").Real(10, 0).Real(20, 0).Real(11, 100).Real(21, 50); });
  static KitHost host = FaultHost::Make();
  InstallKitHost(&host);
  for (auto fault : {FaultHost::kOpen, FaultHost::kWrite, FaultHost::kClose, FaultHost::kRename}) {
    FaultHost::Current().fault = fault;
    EXPECT_FALSE(WriteDwgFile(target.c_str(), d, target.c_str(), &s)) << fault;
    EXPECT_EQ(FileBytes(target), FileBytes(path)) << fault;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << fault;
  }
  FaultHost::Current().fault = FaultHost::kNone;
  EXPECT_TRUE(WriteDwgFile(target.c_str(), d, target.c_str(), &s)) << KitErrorText(s);
  InstallKitHost(nullptr);
  Drawing back;
  ASSERT_TRUE(ReadDrawingFile(target.c_str(), &back, &s));
  EXPECT_EQ(back.acadver, "AC1014");
  EXPECT_EQ(back.ModelSpace()->entities.size(), d.ModelSpace()->entities.size());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace platform::dwgkit
