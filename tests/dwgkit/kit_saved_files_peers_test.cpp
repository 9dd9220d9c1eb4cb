// Files the kit saves, read back by python3-ezdxf: DXF drawings saved as DWG and that DWG as DXF
// keep their layouts on their spaces, their entities, layers and handles; a DWG's DXF reads as
// the DWG (an old drawing's handle items, an XRECORD's data of any code, a diameter dimension's
// points).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/dwg_reader.h"
#include "platform/dwgkit/dwg_writer.h"
#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/dxf_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace platform::dwgkit {
namespace {

namespace fs = std::filesystem;

const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The facts saved_file_facts.py prints, each line split at its tabs; nullopt without the peer.
std::optional<std::vector<std::vector<std::string>>> Facts(const std::string& path, const std::string& handle = "") {
  const std::string script = std::string(KRT_DWGKIT_TEST_DIR) + "/saved_file_facts.py";
  if (!fs::exists("/usr/bin/python3")) return std::nullopt;
  std::vector<std::string> args{script, path};
  if (!handle.empty()) args.push_back(handle);
  const krt::test::ProgramOutcome out = krt::test::RunProgram("/usr/bin/python3", args);
  if (out.exit_code == 2 || out.exit_code < 0) return std::nullopt;
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(out.out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    if (!f.empty()) lines.push_back(f);
  }
  return lines;
}

std::vector<std::string> Of(const std::vector<std::vector<std::string>>& facts, const std::string& what) {
  std::vector<std::string> out;
  for (const auto& f : facts) {
    if (f[0] != what) continue;
    std::string joined;
    for (size_t i = 1; i < f.size(); ++i) joined += (i > 1 ? " " : "") + f[i];
    out.push_back(joined);
  }
  return out;
}

// The handles the file itself gave its model-space entities, each once (a handle two entities
// share and those the reader gave are left out).
std::vector<KitHandle> FileHandles(const Drawing& d) {
  std::unordered_map<KitHandle, int> seen;
  for (const Record& r : d.records) ++seen[r.handle];
  std::vector<KitHandle> out;
  if (const Block* model = d.ModelSpace())
    for (uint32_t e : model->entities)
      if (!(d.records[e].flags & kHandleGiven) && seen[d.records[e].handle] == 1) out.push_back(d.records[e].handle);
  std::sort(out.begin(), out.end());
  return out;
}

bool SharesHandles(const Drawing& d) {
  std::unordered_map<KitHandle, int> seen;
  for (const Record& r : d.records) ++seen[r.handle];
  return std::any_of(seen.begin(), seen.end(), [](const auto& x) { return x.second > 1; });
}

bool Holds(const Drawing& d, KitHandle h) {
  if (const Block* model = d.ModelSpace())
    for (uint32_t e : model->entities)
      if (d.records[e].handle == h) return true;
  return false;
}

TEST(KitSavedFilesPeers, DxfSavedAsDwgAndBackKeepsLayoutsEntitiesAndHandles) {
  if (krt::test::TestDataDir().empty()) GTEST_SKIP() << "shared test data absent";
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "dxf dwg dxf";
  fs::create_directories(folder);
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(krt::test::TestDataDir() + "/dxf")) {
    const std::string name = entry.path().filename().string();
    Drawing d;
    KitStatus s;
    if (!ReadDrawingFile(entry.path().c_str(), &d, &s)) continue;
    std::string dwg;
    if (!WriteDwg(d, nullptr, 0, &dwg, &s)) continue;  // the writer's refusals are tested with it
    Drawing back;
    ASSERT_TRUE(ReadDwg(U8(dwg), dwg.size(), &back, &s)) << name << ": " << KitErrorText(s);
    const std::string out = (folder / (name + ".dxf")).string();
    ASSERT_TRUE(WriteDxfFile(out.c_str(), back, kDxfAscii, &s)) << name << ": " << KitErrorText(s);
    // Every handle the DXF gave once stays on its entity.
    for (KitHandle h : FileHandles(d)) EXPECT_TRUE(Holds(back, h)) << name << std::hex << " handle " << h;
    const auto saved = Facts(out);
    if (!saved) GTEST_SKIP() << "python3-ezdxf absent";
    EXPECT_EQ(Of(*saved, "recover"), std::vector<std::string>{"ok"}) << name;
    for (const std::string& layout : Of(*saved, "layout")) EXPECT_TRUE(layout.ends_with(" ok")) << name << ": " << layout;
    // Read as the peer reads the original: one it reads strictly and audits clean, likewise.
    // (One it refuses, it recovers with losses; one with a handle two entities share, it reads
    // with one of them lost: the kit keeps both.)
    const auto original = Facts(entry.path().string());
    if (!original || Of(*original, "read") != std::vector<std::string>{"ok"}) continue;
    EXPECT_EQ(Of(*saved, "read"), std::vector<std::string>{"ok"}) << name;
    if (Of(*original, "audit") == std::vector<std::string>{"0"}) EXPECT_EQ(Of(*saved, "audit"), Of(*original, "audit")) << name;
    if (SharesHandles(d)) continue;
    std::vector<std::string> was = Of(*original, "entity"), now = Of(*saved, "entity");
    // AC1015 has no helix: it comes back as the spline that draws it.
    for (std::string& kind : was)
      if (kind.starts_with("HELIX ")) kind.replace(0, 5, "SPLINE");
    std::sort(was.begin(), was.end());
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, was) << name;
    ++compared;
  }
  EXPECT_GE(compared, 25);
  fs::remove_all(folder);
}

TEST(KitSavedFilesPeers, OldDrawingsHandleItemsReadAsHandlesAndTheirListsClose) {
  KRT_REQUIRE_TESTDATA(path, "dwg/r11_ACEB10.dwg");
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s)) << KitErrorText(s);
  const std::string out = (fs::path(krt::test::ScratchDir()) / "aceb10.dxf").string();
  ASSERT_TRUE(WriteDxfFile(out.c_str(), d, kDxfAscii, &s));
  const auto facts = Facts(out, "7E04B");
  if (!facts) GTEST_SKIP() << "python3-ezdxf absent";
  EXPECT_EQ(Of(*facts, "recover"), std::vector<std::string>{"ok"});
  EXPECT_EQ(Of(*facts, "audit"), std::vector<std::string>{"0"});
  // The file holds this handle item as eight zero bytes.
  EXPECT_EQ(Of(*facts, "xdata"),
            (std::vector<std::string>{"1001 ACAD", "1000 R13OBJECT", "1002 {", "1005 0", "1002 }"}));
}

TEST(KitSavedFilesPeers, XRecordDataOfAnyCodeKeepItsCloningFlagFirst) {
  KRT_REQUIRE_TESTDATA(path, "dwg/sample_2000.dwg");
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s)) << KitErrorText(s);
  // A record as the DWG reader gives one whose data hold extended data codes: the data, then the
  // cloning flag.
  KitHandle root = 0;
  Section* objects = nullptr;
  for (Section& sec : d.sections)
    if (sec.name == "OBJECTS") objects = &sec;
  ASSERT_NE(objects, nullptr);
  for (uint32_t rec : objects->records)
    if (d.KindName(d.records[rec]) == "DICTIONARY") {
      root = d.records[rec].handle;
      break;
    }
  char owner[24];
  std::snprintf(owner, sizeof owner, "%llX", static_cast<unsigned long long>(root));
  const uint32_t x = RecordBuilder(d, "XRECORD")
                         .Text(330, owner)
                         .Text(1001, "ACAD")
                         .Integer(1071, 70000)
                         .Text(1004, "0A0B0C")
                         .Integer(280, 2)
                         .Finish();
  objects->records.push_back(x);
  char own[24];
  std::snprintf(own, sizeof own, "%llX", static_cast<unsigned long long>(d.records[x].handle));
  std::string dwg;
  ASSERT_TRUE(WriteDwg(d, nullptr, 0, &dwg, &s)) << KitErrorText(s);
  Drawing back;
  ASSERT_TRUE(ReadDwg(U8(dwg), dwg.size(), &back, &s)) << KitErrorText(s);
  std::string dxf;
  ASSERT_TRUE(WriteDxf(back, kDxfAscii, &dxf, &s));
  // Its marker, then the flag, then the data as the record held them.
  const size_t at = dxf.find("\n  5\n" + std::string(own) + "\n");
  ASSERT_NE(at, std::string::npos);
  const size_t marker = dxf.find("AcDbXrecord\n", at);
  ASSERT_NE(marker, std::string::npos);
  const std::string expected = "280\n2\n1001\nACAD\n1071\n70000\n1004\n0A0B0C\n";
  EXPECT_EQ(dxf.substr(marker + 12, expected.size()), expected);
  const std::string out = krt::test::WriteScratchFile("xrecord.dxf", dxf);
  const auto facts = Facts(out, own);
  if (!facts) GTEST_SKIP() << "python3-ezdxf absent";
  EXPECT_EQ(Of(*facts, "recover"), std::vector<std::string>{"ok"});
  EXPECT_EQ(Of(*facts, "tag").front(), "280 2");
}

TEST(KitSavedFilesPeers, DiameterDimensionKeepsItsChordPoints) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 absent";
  const std::string made = (fs::path(krt::test::ScratchDir()) / "diameter.dxf").string();
  const krt::test::ProgramOutcome peer = krt::test::RunProgram(
      "/usr/bin/python3",
      {"-c",
       "import sys, ezdxf\n"
       "doc = ezdxf.new('R2000')\n"
       "dim = doc.modelspace().add_diameter_dim(center=(1, 2), radius=3, angle=30)\n"
       "dim.render()\n"
       "doc.saveas(sys.argv[1])\n"
       "print(dim.dimension.dxf.handle)\n",
       made});
  if (peer.exit_code != 0) GTEST_SKIP() << "python3-ezdxf absent: " << peer.err;
  const std::string handle = peer.out.substr(0, peer.out.find('\n'));
  const auto before = Facts(made, handle);
  ASSERT_TRUE(before);
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(made.c_str(), &d, &s)) << KitErrorText(s);
  std::string dwg;
  ASSERT_TRUE(WriteDwg(d, nullptr, 0, &dwg, &s)) << KitErrorText(s);
  Drawing back;
  ASSERT_TRUE(ReadDwg(U8(dwg), dwg.size(), &back, &s)) << KitErrorText(s);
  const std::string out = (fs::path(krt::test::ScratchDir()) / "diameter back.dxf").string();
  ASSERT_TRUE(WriteDxfFile(out.c_str(), back, kDxfAscii, &s));
  const auto after = Facts(out, handle);
  ASSERT_TRUE(after);
  ASSERT_EQ(Of(*before, "point").size(), 2u);
  EXPECT_NE(Of(*before, "point")[0].substr(3), Of(*before, "point")[1].substr(3));
  EXPECT_EQ(Of(*after, "point"), Of(*before, "point"));
}

// AC1015 has no helix: a DWG holds it as the spline that draws it, which both peers read.
TEST(KitSavedFilesPeers, HelixGoesToDwgAsItsSpline) {
  KRT_REQUIRE_TESTDATA(path, "dxf/gdal_additional-entities.dxf");
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s)) << KitErrorText(s);
  std::string dwg;
  ASSERT_TRUE(WriteDwg(d, nullptr, 0, &dwg, &s)) << KitErrorText(s);
  Drawing back;
  ASSERT_TRUE(ReadDwg(U8(dwg), dwg.size(), &back, &s)) << KitErrorText(s);
  EXPECT_TRUE(back.kept_raw.empty());
  const std::string out = (fs::path(krt::test::ScratchDir()) / "helix.dxf").string();
  ASSERT_TRUE(WriteDxfFile(out.c_str(), back, kDxfAscii, &s));
  const auto before = Facts(path, "D4"), after = Facts(out, "D4");
  if (!before || !after) GTEST_SKIP() << "python3-ezdxf absent";
  EXPECT_EQ(Of(*after, "read"), std::vector<std::string>{"ok"});
  EXPECT_EQ(Of(*after, "audit"), std::vector<std::string>{"0"});
  std::vector<std::string> control;
  for (const std::string& x : Of(*before, "helix"))
    if (x.starts_with("control ")) control.push_back(x);
  EXPECT_EQ(control.size(), 12u);
  EXPECT_EQ(Of(*after, "spline"), control);
  if (std::filesystem::exists("/usr/bin/ogrinfo")) {
    const std::string file = krt::test::WriteScratchFile("helix.dwg", dwg);
    const krt::test::ProgramOutcome gdal = krt::test::RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", "-so", file});
    EXPECT_NE(gdal.out.find("Feature Count: 4"), std::string::npos) << gdal.out.substr(0, 400);
  }
}

}  // namespace
}  // namespace platform::dwgkit
