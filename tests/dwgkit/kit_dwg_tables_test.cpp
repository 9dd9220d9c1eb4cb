// The view, UCS, viewport and dimension style entries: decoded from R14 and R2000 files as their
// DXF twins hold them, written as DWG from a DXF drawing's model and from a DWG's, and read back
// field for field; dimensions, leaders and tolerances keep the style they name.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/dwgkit/dimstyle_fields.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dwg_reader.h"
#include "platform/dwgkit/dwg_writer.h"
#include "platform/dwgkit/dxf_reader.h"
#include "tests/dwgkit/dxf_peers.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace platform::dwgkit {
namespace {

namespace fs = std::filesystem;

// The pointer looks into the string's own buffer without copying, so it holds only while that
// string lives and stays unchanged. Every reader and writer call below passes it with the string's
// size, since a DWG's bytes may include zeros.
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Code and value lines.
std::string Dxf(std::initializer_list<std::pair<int, const char*>> groups) {
  // Each pair becomes two lines: {0, "SECTION"} turns into "0\nSECTION\n". Values go in as they
  // stand, and order and repeats are kept, which the UCS origins and the leader's points rely on.
  std::string out;
  for (const auto& [code, value] : groups) out += std::to_string(code) + "\n" + value + "\n";
  return out;
}

// A drawing with an entry of every field the four tables hold set away from its default, two
// views (one with its UCS), a UCS with orthographic origins, a dimension style naming a text
// style and arrow blocks, and a dimension, leader and tolerance of that style.
std::string TablesFixture() {
  // AC1015 is R2000. The handle seed is hexadecimal 100, above every handle given below (the
  // highest is 72), so a handle taken from the seed cannot clash with one in use. A handle added
  // to this text must stay below the seed and be unique.
  std::string s = Dxf({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}, {9, "$HANDSEED"}, {5, "100"},
                       {0, "ENDSEC"}, {0, "SECTION"}, {2, "TABLES"}});
  // Most numbers here, such as 0.125 and -7.25, are exact in binary, so a difference after the
  // round trip points at the field and not at decimal rounding. The owner in group 330 is the
  // table's handle, 8.
  s += Dxf({{0, "TABLE"}, {2, "VPORT"}, {5, "8"}, {70, "1"},
            {0, "VPORT"}, {5, "30"}, {330, "8"}, {2, "*Active"}, {70, "0"}, {10, "0.125"}, {20, "0.25"},
            {11, "0.875"}, {21, "0.75"}, {12, "12.5"}, {22, "-7.25"}, {13, "1"}, {23, "2"}, {14, "0.5"},
            {24, "0.25"}, {15, "2"}, {25, "3"}, {16, "0.5"}, {26, "-0.5"}, {36, "0.75"}, {17, "1"}, {27, "2"},
            {37, "3"}, {40, "120.5"}, {41, "1.5"}, {42, "35"}, {43, "1.25"}, {44, "-2.5"}, {50, "15"},
            {51, "30"}, {71, "27"}, {72, "500"}, {73, "0"}, {74, "1"}, {75, "1"}, {76, "1"}, {77, "1"},
            {78, "2"}, {281, "3"}, {65, "0"}, {110, "1"}, {120, "2"}, {130, "3"}, {111, "0"}, {121, "1"},
            {131, "0"}, {112, "-1"}, {122, "0"}, {132, "0"}, {79, "2"}, {146, "4.5"}, {0, "ENDTAB"}});
  // Group 71 comes twice, each time followed by its own 13, 23 and 33: type 1 has the origin (5,
  // 6, 7), type 3 the origin (-1, -2, -3). The pairing lies in the order alone, so these groups
  // must not be sorted or merged.
  s += Dxf({{0, "TABLE"}, {2, "UCS"}, {5, "9"}, {70, "1"},
            {0, "UCS"}, {5, "40"}, {330, "9"}, {2, "Tilted"}, {70, "0"}, {10, "1"}, {20, "2"}, {30, "3"},
            {11, "0"}, {21, "1"}, {31, "0"}, {12, "-1"}, {22, "0"}, {32, "0"}, {79, "0"}, {146, "2.5"},
            {71, "1"}, {13, "5"}, {23, "6"}, {33, "7"}, {71, "3"}, {13, "-1"}, {23, "-2"}, {33, "-3"},
            {0, "ENDTAB"}});
  // "Front" has 72 set to 1, so the UCS groups follow, and 345 names the UCS "Tilted" by its
  // handle 40. "Plain" has 72 set to 0 and none of those groups, which covers the short form of
  // the entry.
  s += Dxf({{0, "TABLE"}, {2, "VIEW"}, {5, "6"}, {70, "2"},
            {0, "VIEW"}, {5, "50"}, {330, "6"}, {2, "Front"}, {70, "1"}, {40, "80"}, {10, "4"}, {20, "5"},
            {41, "120"}, {11, "0"}, {21, "-1"}, {31, "0"}, {12, "10"}, {22, "20"}, {32, "30"}, {42, "50"},
            {43, "0.5"}, {44, "-0.5"}, {50, "45"}, {71, "17"}, {281, "1"}, {72, "1"}, {110, "1"}, {120, "2"},
            {130, "3"}, {111, "0"}, {121, "1"}, {131, "0"}, {112, "-1"}, {122, "0"}, {132, "0"}, {146, "1.5"},
            {79, "3"}, {345, "40"},
            {0, "VIEW"}, {5, "51"}, {330, "6"}, {2, "Plain"}, {70, "0"}, {40, "10"}, {10, "0"}, {20, "0"},
            {41, "20"}, {11, "0"}, {21, "0"}, {31, "1"}, {12, "0"}, {22, "0"}, {32, "0"}, {42, "50"},
            {43, "0"}, {44, "0"}, {50, "0"}, {71, "0"}, {281, "0"}, {72, "0"}, {0, "ENDTAB"}});
  // The dimension styles name these by handle in group 340: "Standard" names 11 and "Metric" names
  // 12. Two text styles are needed to show that a dimension style keeps its own and does not fall
  // back to the first.
  s += Dxf({{0, "TABLE"}, {2, "STYLE"}, {5, "3"}, {70, "2"},
            {0, "STYLE"}, {5, "11"}, {330, "3"}, {2, "Standard"}, {70, "0"}, {40, "0"}, {41, "1"}, {50, "0"},
            {71, "0"}, {42, "2.5"}, {3, "txt"}, {4, ""},
            {0, "STYLE"}, {5, "12"}, {330, "3"}, {2, "Narrow"}, {70, "0"}, {40, "0"}, {41, "0.75"}, {50, "0"},
            {71, "0"}, {42, "2.5"}, {3, "romans.shx"}, {4, ""}, {0, "ENDTAB"}});
  // "_Dot", handle 60, is the block that 341 to 344 of "Metric" point at. Its contents come in the
  // BLOCKS section below, whose BLOCK names the same record as its owner.
  s += Dxf({{0, "TABLE"}, {2, "BLOCK_RECORD"}, {5, "1"}, {70, "3"},
            {0, "BLOCK_RECORD"}, {5, "1F"}, {330, "1"}, {2, "*Model_Space"},
            {0, "BLOCK_RECORD"}, {5, "1B"}, {330, "1"}, {2, "*Paper_Space"},
            {0, "BLOCK_RECORD"}, {5, "60"}, {330, "1"}, {2, "_Dot"}, {0, "ENDTAB"}});
  // An entry in this table has its own handle in group 105, not 5. "Standard" gives nothing but
  // its text style, so its remaining fields test the defaults, while "Metric" sets fields
  // explicitly.
  s += Dxf({{0, "TABLE"}, {2, "DIMSTYLE"}, {5, "A"}, {70, "2"},
            {0, "DIMSTYLE"}, {105, "27"}, {330, "A"}, {2, "Standard"}, {70, "0"}, {340, "11"},
            {0, "DIMSTYLE"}, {105, "28"}, {330, "A"}, {2, "Metric"}, {70, "0"}, {3, "<> mm"}, {4, "[]"},
            {40, "2"}, {41, "2.5"}, {42, "0.625"}, {43, "3.75"}, {44, "1.25"}, {45, "0.5"}, {46, "0.25"},
            {47, "0.125"}, {48, "0.0625"}, {71, "1"}, {72, "1"}, {73, "0"}, {74, "0"}, {75, "1"}, {76, "1"},
            {77, "1"}, {78, "8"}, {79, "3"}, {140, "3.5"}, {141, "-2.5"}, {142, "0.75"}, {143, "0.03937"},
            {144, "2"}, {145, "0.5"}, {146, "0.8"}, {147, "0.625"}, {148, "0.01"}, {170, "1"}, {171, "3"},
            {172, "1"}, {173, "1"}, {174, "1"}, {175, "1"}, {176, "1"}, {177, "2"}, {178, "3"}, {179, "1"},
            {271, "2"}, {272, "3"}, {273, "1"}, {274, "3"}, {275, "1"}, {276, "2"}, {277, "4"}, {278, "44"},
            {279, "2"}, {280, "3"}, {281, "1"}, {282, "1"}, {283, "0"}, {284, "8"}, {285, "4"}, {286, "12"},
            {288, "1"}, {289, "2"}, {371, "25"}, {372, "-1"}, {340, "12"}, {341, "60"}, {342, "60"},
            {343, "60"}, {344, "60"}, {0, "ENDTAB"}});
  // The three entities name "Metric" in group 3, by name and not by handle. The leader's 76 says
  // two vertices and two points follow; the count and the points must change together. The
  // dimension's block name is empty, so no drawn picture of it is supplied.
  s += Dxf({{0, "ENDSEC"}, {0, "SECTION"}, {2, "BLOCKS"},
            {0, "BLOCK"}, {5, "61"}, {330, "60"}, {8, "0"}, {2, "_Dot"}, {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"},
            {0, "CIRCLE"}, {5, "62"}, {330, "60"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "0.5"},
            {0, "ENDBLK"}, {5, "63"}, {330, "60"}, {8, "0"},
            {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"},
            {0, "DIMENSION"}, {5, "70"}, {8, "0"}, {2, ""}, {10, "0"}, {20, "5"}, {30, "0"}, {11, "5"}, {21, "5"},
            {31, "0"}, {70, "1"}, {3, "Metric"}, {13, "0"}, {23, "0"}, {33, "0"}, {14, "10"}, {24, "0"}, {34, "0"},
            {0, "LEADER"}, {5, "71"}, {8, "0"}, {3, "Metric"}, {71, "1"}, {72, "0"}, {73, "3"}, {76, "2"},
            {10, "0"}, {20, "0"}, {30, "0"}, {10, "5"}, {20, "5"}, {30, "0"},
            {0, "TOLERANCE"}, {5, "72"}, {8, "0"}, {3, "Metric"}, {10, "1"}, {20, "2"}, {30, "0"},
            {1, "{\\Fgdt;j}%%v0.1"}, {11, "1"}, {21, "0"}, {31, "0"},
            {0, "ENDSEC"}, {0, "EOF"}});
  return s;
}

// Finds a table's entry by its name in group 2, or gives null when the table or the entry is
// absent. The match is exact in case: "*Active" does not find "*ACTIVE". The result points into
// the drawing's own records, so the drawing must outlive it.
const Record* Entry(const Drawing& d, const char* table, std::string_view name) {
  const Table* t = d.FindTable(table);
  if (!t) return nullptr;
  // A table's entries are indices into d.records, not handles.
  for (uint32_t e : t->entries)
    if (RecordView(d, d.records[e]).Text(2) == name) return &d.records[e];
  return nullptr;
}

// Every field group of want (its head aside) has its value in got: numbers to the last bits an
// angle's trip through radians leaves, texts and handles exactly.
// The name of the block record under a handle text.
std::string BlockRecordName(const Drawing& d, std::string_view handle) {
  KitHandle h = 0;
  // A handle that does not parse, or that belongs to no block record, gives "?", so an arrow whose
  // block was lost differs from one that still names "_Dot".
  if (!ParseHandle(handle, &h)) return "?";
  for (const Record& r : d.records)
    if (r.handle == h && d.KindName(r) == "BLOCK_RECORD") return std::string(RecordView(d, r).Text(2));
  return "?";
}

// Arrow blocks (341 .. 344) compare by their names: a block's record may take a new handle.
// only: the codes to compare, all when empty.
void ExpectFields(const Drawing& wd, const Record& want, const Drawing& gd, const Record& got, const std::string& what,
                  const std::set<int>& only = {}) {
  RecordView w(wd, want), g(gd, got);
  // Counts how often each code has come so far, so a repeated code is compared with its own
  // repeat. For the UCS "Tilted" the second 71, value 3, has k = 1 and is checked against the
  // second 71 of got, not the first.
  std::map<int, int> nth;
  w.ForEachOwn([&](const Group& x) {
    // Left out are the record's kind, its own handle (5 or 105), the subclass markers and the
    // owner. The comparison runs from want to got, so a group that got alone holds is not noticed
    // here; a caller that cares compares the group counts as well.
    if (x.code == 0 || x.code == 5 || x.code == 105 || x.code == 100 || x.code == 330) return;
    if (!only.empty() && !only.count(x.code)) return;
    const int k = nth[x.code]++;
    const Group* y = g.Find(x.code, k);
    // A fatal assertion inside the lambda leaves the lambda alone, so a missing group is reported
    // and the groups after it are still compared.
    ASSERT_NE(y, nullptr) << what << " group " << x.code << " #" << k;
    if (x.type == GroupType::kReal) {
      // The tolerance is relative, with a floor for small values: 120.5 may be off by about
      // 1.2e-10, 0.0625 by 1e-12.
      EXPECT_NEAR(y->real, x.real, 1e-12 * std::max(1.0, std::fabs(x.real))) << what << " group " << x.code;
    } else if (x.type == GroupType::kInteger) {
      EXPECT_EQ(y->integer, x.integer) << what << " group " << x.code;
    } else if (x.code >= 341 && x.code <= 344) {
      EXPECT_EQ(BlockRecordName(gd, gd.Bytes(*y)), BlockRecordName(wd, wd.Bytes(x))) << what << " group " << x.code;
    } else {
      EXPECT_EQ(gd.Bytes(*y), wd.Bytes(x)) << what << " group " << x.code;
    }
  });
}

// Takes the fixture from DXF text to the model, to DWG bytes and back to a second model, then
// compares the two models entry by entry. The original DXF model is the reference throughout.
TEST(KitDwgWriter, ViewUcsViewportAndDimstyleEntriesGoOutFromADxfModel) {
  const std::string dxf = TablesFixture();
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDxf(U8(dxf), dxf.size(), &d, &s)) << KitErrorText(s);
  std::string bytes;
  // With no base file given, nothing can be carried over from older bytes: each entry has to be
  // encoded from the model.
  ASSERT_TRUE(WriteDwg(d, nullptr, 0, &bytes, &s)) << KitErrorText(s);
  Drawing back;
  ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &back, &s)) << KitErrorText(s);
  EXPECT_TRUE(back.damage.empty());
  EXPECT_TRUE(back.kept_raw.empty());
  struct Case { const char* table; const char* name; };
  for (const Case& c : {Case{"VPORT", "*Active"}, Case{"UCS", "Tilted"}, Case{"VIEW", "Front"}, Case{"VIEW", "Plain"},
                        Case{"DIMSTYLE", "Metric"}, Case{"DIMSTYLE", "Standard"}}) {
    const Record* want = Entry(d, c.table, c.name);
    const Record* got = Entry(back, c.table, c.name);
    ASSERT_NE(want, nullptr) << c.name;
    ASSERT_NE(got, nullptr) << c.table << " " << c.name << " not read back";
    // ExpectFields skips an entry's own handle, so it is checked here. It matters because 345 of
    // "Front" and 340 of the styles are compared as handle text, which holds only if the entries
    // they name keep their handles.
    EXPECT_EQ(got->handle, want->handle) << c.name;
    ExpectFields(d, *want, back, *got, std::string(c.table) + " " + c.name);
  }
  // A style's fields the DXF left out read back as the values their absence means.
  const RecordView standard(back, *Entry(back, "DIMSTYLE", "Standard"));
  // The -99 is what Real gives when the group is absent, so a field not read back shows up as -99
  // instead of passing as its default. Text fields are passed over, having no number to compare.
  for (const DimField& f : kDimFieldsR2000)
    if (f.bits != DimCode::kText) EXPECT_EQ(standard.Real(f.code, -99), f.fallback) << "DIMSTYLE group " << f.code;
  // Each entity names its style.
  for (const Record& r : back.records) {
    const std::string_view kind = back.KindName(r);
    if (kind == "DIMENSION" || kind == "LEADER" || kind == "TOLERANCE") EXPECT_EQ(RecordView(back, r).Text(3), "Metric") << kind;
  }
  // An independent reader must also accept the bytes. Where ogrinfo is not installed this step is
  // skipped and the test rests on the kit's own reader.
  if (peers::HaveOgrinfo()) {
    const std::string path = krt::test::WriteScratchFile("dwg_tables.dwg", bytes);
    EXPECT_EQ(krt::test::RunProgram("/usr/bin/ogrinfo", {"-ro", "-so", "-al", path}).exit_code, 0);
    fs::remove(path);
  }
}

// With no tables in the input, the writer has to supply the style entry and also the dimension's
// reference to it; the checks below cover both halves.
TEST(KitDwgWriter, ADrawingWithoutDimensionStylesGetsStandardForItsDimensions) {
  // An R12 DXF has no dimension style table: its dimensions name STANDARD, which is written.
  std::string dxf = Dxf({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1009"}, {0, "ENDSEC"},
                         {0, "SECTION"}, {2, "ENTITIES"},
                         {0, "DIMENSION"}, {8, "0"}, {2, ""}, {10, "0"}, {20, "5"}, {30, "0"}, {11, "5"}, {21, "5"},
                         {31, "0"}, {70, "1"}, {13, "0"}, {23, "0"}, {33, "0"}, {14, "10"}, {24, "0"}, {34, "0"},
                         {0, "ENDSEC"}, {0, "EOF"}});
  Drawing d, back;
  KitStatus s;
  ASSERT_TRUE(ReadDxf(U8(dxf), dxf.size(), &d, &s)) << KitErrorText(s);
  std::string bytes;
  ASSERT_TRUE(WriteDwg(d, nullptr, 0, &bytes, &s)) << KitErrorText(s);
  ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &back, &s)) << KitErrorText(s);
  const Record* standard = Entry(back, "DIMSTYLE", "Standard");
  ASSERT_NE(standard, nullptr);
  // The DXF says nothing of this value, so 0.18 can come only from the style's defaults.
  EXPECT_EQ(RecordView(back, *standard).Real(140), 0.18);
  ASSERT_EQ(back.ModelSpace()->entities.size(), 1u);
  // The input dimension has no group 3 at all, so the name read back was filled in on the way.
  EXPECT_EQ(RecordView(back, back.records[back.ModelSpace()->entities[0]]).Text(3), "Standard");
}

// The entries as a peer's DXF of the same drawing holds them: the R2000 and the R14 form.
TEST(KitDwgWriter, TableEntriesDecodeAsTheDxfTwinHoldsThem) {
  // Each row is one entry to compare, and its pair of files is read afresh. Names are spelled as
  // the files hold them, since Entry matches case: "*ACTIVE" here, "*Active" in the fixture above.
  struct Twin { const char* dwg; const char* dxf; const char* table; const char* name; };
  for (const Twin& t : {Twin{"dwg/sample_2000.dwg", "dxf/libredwg_sample_2000.dxf", "DIMSTYLE", "ISO-25"},
                        Twin{"dwg/sample_2000.dwg", "dxf/libredwg_sample_2000.dxf", "DIMSTYLE", "Standard"},
                        Twin{"dwg/r14_v.dwg", "dxf/libredwg_r13_v.dxf", "VPORT", "*ACTIVE"},
                        Twin{"dwg/r14_v.dwg", "dxf/libredwg_r13_v.dxf", "DIMSTYLE", "STANDARD"}}) {
    KRT_REQUIRE_TESTDATA(dwg, t.dwg);
    KRT_REQUIRE_TESTDATA(dxf, t.dxf);
    // a is the DWG under test and b the DXF that serves as the reference.
    Drawing a, b;
    KitStatus s;
    ASSERT_TRUE(ReadDrawingFile(dwg.c_str(), &a, &s));
    ASSERT_TRUE(ReadDrawingFile(dxf.c_str(), &b, &s));
    const Record* got = Entry(a, t.table, t.name);
    const Record* want = Entry(b, t.table, t.name);
    ASSERT_NE(got, nullptr) << t.dwg << " " << t.name;
    ASSERT_NE(want, nullptr) << t.dxf << " " << t.name;
    RecordView w(b, *want), g(a, *got);
    const std::string what = std::string(t.dwg) + " " + t.name;
    // The DXF leaves out a style's defaults; its R13 viewport writes six digits.
    w.ForEachOwn([&](const Group& x) {
      // Besides the groups ExpectFields leaves out, the flags in 70 are not compared here.
      if (x.code == 0 || x.code == 5 || x.code == 105 || x.code == 100 || x.code == 330 || x.code == 70) return;
      const Group* y = g.Find(x.code);
      ASSERT_NE(y, nullptr) << what << " group " << x.code;
      if (x.type == GroupType::kReal) EXPECT_NEAR(y->real, x.real, 1e-6 * std::max(1.0, std::fabs(x.real))) << what << " group " << x.code;
      else if (x.type == GroupType::kInteger) EXPECT_EQ(y->integer, x.integer) << what << " group " << x.code;
      else EXPECT_EQ(a.Bytes(*y), b.Bytes(x)) << what << " group " << x.code;
    });
    // Completes the comparison for the R2000 rows: a field the DXF holds was compared above, and
    // one it leaves out must have been decoded as its default. The R14 style is not put through
    // this.
    if (std::string_view(t.table) == "DIMSTYLE" && std::string_view(t.dwg).find("2000") != std::string_view::npos)
      for (const DimField& f : kDimFieldsR2000)
        if (f.bits != DimCode::kText && !w.Find(f.code)) EXPECT_EQ(g.Real(f.code, -99), f.fallback) << what << " group " << f.code;
  }
}

// Read from a DWG, written from its model alone, read again: the same groups, entry for entry.
TEST(KitDwgWriter, ADwgWrittenFromItsModelKeepsItsTableEntries) {
  // Two R2000 drawings and one R14 drawing, so the last is also converted on its way out.
  for (const char* name : {"dwg/sample_2000.dwg", "dwg/example_2000.dwg", "dwg/r14_v.dwg"}) {
    KRT_REQUIRE_TESTDATA(path, name);
    Drawing d, back;
    KitStatus s;
    ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s));
    std::string bytes;
    ASSERT_TRUE(WriteDwg(d, nullptr, 0, &bytes, &s)) << name << ": " << KitErrorText(s);
    ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &back, &s)) << name << ": " << KitErrorText(s);
    int entries = 0;
    for (const char* table : {"VPORT", "VIEW", "UCS", "DIMSTYLE"}) {
      const Table* t = d.FindTable(table);
      // A drawing need not have all four tables; the count of entries at the end keeps such skips
      // from emptying the test.
      if (!t) continue;
      for (uint32_t e : t->entries) {
        const Record& want = d.records[e];
        const std::string entry = std::string(RecordView(d, want).Text(2));
        const Record* got = Entry(back, table, entry);
        ASSERT_NE(got, nullptr) << name << " " << table << " " << entry;
        ++entries;
        // An R13 or R14 style goes out in the R2000 form, which names its arrows by handle.
        std::set<int> only;
        // For such a style the comparison is limited to the codes the R2000 field list knows, so
        // groups that exist in the older form alone are not looked for. In all other cases the set
        // stays empty, which ExpectFields takes as every code.
        const bool r14_style = d.version < kVersionR2000 && std::string_view(table) == "DIMSTYLE";
        if (r14_style)
          for (const DimField& f : kDimFieldsR2000) only.insert(f.code);
        ExpectFields(d, want, back, *got, std::string(name) + " " + table + " " + entry, only);
        // ExpectFields finds groups that were lost or changed; equal counts also rule out groups
        // that were added. This holds for R2000 input alone, as an older drawing's entries change
        // form.
        if (d.version == kVersionR2000) EXPECT_EQ(got->count, want.count) << name << " " << entry;
      }
    }
    // Without this, a drawing whose tables were not read would compare nothing and still pass.
    EXPECT_GE(entries, 2) << name;
  }
}

}  // namespace
}  // namespace platform::dwgkit
