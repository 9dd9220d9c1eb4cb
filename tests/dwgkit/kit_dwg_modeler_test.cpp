// REGION, 3DSOLID and BODY of a DXF drawing written as DWG: their modeler text goes out as the
// binary file stores it, whether the DXF held it transformed or plain; a file that keeps it in
// binary form elsewhere is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dwg_bits.h"
#include "platform/dwgkit/dwg_reader.h"
#include "platform/dwgkit/dwg_writer.h"
#include "platform/dwgkit/dxf_reader.h"
#include "tests/dwgkit/dxf_peers.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace platform::dwgkit {
namespace {

namespace fs = std::filesystem;

const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string Transformed(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) > 32 && static_cast<unsigned char>(c) < 127) c = static_cast<char>(159 - static_cast<unsigned char>(c));
  return s;
}

// The modeler text of an R2000 modeler entity the reader kept as its bytes, as stored (still
// transformed); "" when the data is empty or not in the first form.
std::string StoredModelerText(const Drawing& d, const Record& r) {
  std::string bytes;
  RecordView(d, r).ForEachOwn([&](const Group& g) {
    if (g.code == 310) bytes += d.Bytes(g);
  });
  DwgBits b(U8(bytes), bytes.size());
  b.BS();
  b.RL();
  b.H();
  for (int n = b.BS(); n != 0 && b.ok(); n = b.BS()) {
    b.H();
    b.Seek(b.position() + uint64_t{static_cast<uint16_t>(n)} * 8);
  }
  if (b.B()) b.Seek(b.position() + uint64_t{b.RL()} * 8);
  b.BB();
  b.BL();
  b.B();
  b.BS();
  b.BD();
  b.BB();
  b.BB();
  b.BS();
  b.RC();
  if (b.B()) return "";  // empty
  b.B();
  if (b.BS() != 1) return "";
  std::string text;
  for (int32_t n = b.BL(); n > 0 && b.ok(); n = b.BL())
    for (int32_t k = 0; k < n && b.ok(); ++k) text += static_cast<char>(b.RC());
  return b.ok() ? text : "";
}

const Record* ByKind(const Drawing& d, std::string_view kind, int nth = 0) {
  for (uint32_t e : d.ModelSpace()->entities)
    if (d.KindName(d.records[e]) == kind && nth-- == 0) return &d.records[e];
  return nullptr;
}

std::string Pair(int code, std::string_view value) { return std::to_string(code) + "\n" + std::string(value) + "\n"; }

// The text as DXF groups: a 1 per line, a line longer than 255 bytes continued in 3s.
std::string AcisGroups(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    out += Pair(1, line.substr(0, 255));
    for (size_t k = 255; k < line.size(); k += 255) out += Pair(3, line.substr(k, 255));
    at = end + 1;
  }
  return out;
}

std::string ModelerDxf(const std::string& region_text, const std::string& solid_text) {
  std::string s = Pair(0, "SECTION") + Pair(2, "HEADER") + Pair(9, "$ACADVER") + Pair(1, "AC1015") + Pair(0, "ENDSEC") +
                  Pair(0, "SECTION") + Pair(2, "ENTITIES");
  s += Pair(0, "REGION") + Pair(5, "40") + Pair(8, "0") + Pair(100, "AcDbModelerGeometry") + Pair(70, "1") + AcisGroups(region_text);
  s += Pair(0, "3DSOLID") + Pair(5, "41") + Pair(8, "0") + Pair(62, "3") + Pair(100, "AcDbModelerGeometry") + Pair(70, "1") +
       AcisGroups(solid_text) + Pair(100, "AcDb3dSolid") + Pair(350, "0");
  s += Pair(0, "LINE") + Pair(5, "42") + Pair(8, "0") + Pair(10, "0") + Pair(20, "0") + Pair(11, "1") + Pair(21, "1");
  return s + Pair(0, "ENDSEC") + Pair(0, "EOF");
}

TEST(KitDwgWriter, ModelerEntitiesOfADxfGoOutWithTheirText) {
  // The solid of a real AC1015 file: its text (transformed) as a DXF of that version holds it.
  KRT_REQUIRE_TESTDATA(example, "dwg/example_2000.dwg");
  Drawing original;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(example.c_str(), &original, &s));
  const Record* solid = ByKind(original, "3DSOLID");
  ASSERT_NE(solid, nullptr);
  const std::string solid_text = StoredModelerText(original, *solid);
  ASSERT_GT(solid_text.size(), 4096u);  // more than one block
  ASSERT_EQ(solid_text.back(), '\n');
  ASSERT_EQ(Transformed(solid_text).rfind("400 133 1 0", 0), 0u);
  // A region held plain, as later DXF files hold it, with a line of more than 255 bytes.
  std::string region_plain = "400 0 1 0\n8 kit 13 ASM 223.0.1.1930\n1 9.9999999999999995e-07 1e-10\nregion $-1 #\n";
  region_plain += "point $-1 " + std::string(300, '7') + " #\n";
  const std::string dxf = ModelerDxf(region_plain.substr(0, region_plain.size() - 1),
                                     solid_text.substr(0, solid_text.size() - 1));
  Drawing d;
  ASSERT_TRUE(ReadDxf(U8(dxf), dxf.size(), &d, &s)) << KitErrorText(s);
  std::string bytes;
  ASSERT_TRUE(WriteDwg(d, nullptr, 0, &bytes, &s)) << KitErrorText(s);
  Drawing back;
  ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &back, &s)) << KitErrorText(s);
  EXPECT_TRUE(back.damage.empty());
  const Record* region_back = ByKind(back, "REGION");
  const Record* solid_back = ByKind(back, "3DSOLID");
  ASSERT_NE(region_back, nullptr);
  ASSERT_NE(solid_back, nullptr);
  EXPECT_EQ(StoredModelerText(back, *solid_back), solid_text);
  EXPECT_EQ(StoredModelerText(back, *region_back), Transformed(region_plain));
  EXPECT_EQ(RecordView(back, *solid_back).Colour(), 3);
  ASSERT_NE(ByKind(back, "LINE"), nullptr);
  if (peers::HaveOgrinfo()) {
    const std::string path = krt::test::WriteScratchFile("dwg_modeler.dwg", bytes);
    EXPECT_EQ(krt::test::RunProgram("/usr/bin/ogrinfo", {"-ro", "-so", "-al", path}).exit_code, 0);
    fs::remove(path);
  }
}

TEST(KitDwgWriter, ModelerDataInBinaryFormIsRefused) {
  KRT_REQUIRE_TESTDATA(path, "dxf/gdal_3d.dxf");
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s));
  std::string bytes = "left";
  EXPECT_FALSE(WriteDwg(d, nullptr, 0, &bytes, &s));
  EXPECT_EQ(s.error, kKitCannotEncode);
  EXPECT_EQ(KitErrorText(s), "Cannot write as DWG: 3DSOLID with binary modeler data EEFB6");
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace platform::dwgkit
