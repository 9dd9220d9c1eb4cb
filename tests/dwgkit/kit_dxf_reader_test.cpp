// The kit's DXF reader: real files against what their content says and against a peer reader,
// hostile files refused whole, and small fixtures for the forms and bounds the real files miss.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "platform/dwgkit/data_stream.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/kit_dump.h"
#include "platform/dwgkit/kit_host.h"
#include "tests/dwgkit/dxf_peers.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace platform::dwgkit {
namespace {

using krt::test::TestDataFile;

bool Read(const std::string& bytes, Drawing* d, KitStatus* s) {
  // The length goes along with the pointer, so bytes after a NUL inside a fixture still reach the
  // reader. The binary fixtures rely on this.
  return ReadDxf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), d, s);
}

// An ASCII file from code/value pairs, written as the common writers do (codes right-aligned).
std::string Ascii(const std::vector<std::pair<int, std::string>>& groups, const char* eol = "\n") {
  std::string out;
  for (const auto& [code, value] : groups) {
    char c[16];
    std::snprintf(c, sizeof c, "%3d", code);
    out += c;
    out += eol;
    out += value;
    out += eol;
  }
  return out;
}

std::vector<std::string> Kinds(const Drawing& d, const Block* b) {
  std::vector<std::string> out;
  // A null block gives an empty list, so a space or block that was not found shows up as a failed
  // comparison instead of a crash.
  if (b)
    for (uint32_t r : b->entities) out.emplace_back(d.KindName(d.records[r]));
  return out;
}
using Kinds_ = std::vector<std::string>;

// Returns a reference into d.records, not a copy. The index i counts within the model space list,
// whose values are in turn indexes into d.records; at() throws when i is past the end of that
// list.
const Record& Entity(const Drawing& d, size_t i) { return d.records[d.ModelSpace()->entities.at(i)]; }

TEST(KitDxfReader, BinaryFilesGiveTheirContent) {
  struct Case {
    const char* file;
    int version;
    Kinds_ kinds;
  } cases[] = {
      {"dxf/ezdxf_bin_dxf_r12.dxf", kVersionR12, {"LINE", "LINE", "LINE"}},
      {"dxf/ezdxf_bin_dxf_r13.dxf", kVersionR13, {"LINE", "LINE", "LINE"}},
      {"dxf/ezdxf_bin_dxf_r14.dxf", kVersionR14, {"LINE", "LINE", "LINE"}},
      {"dxf/ezdxf_bin_dxf_r2000.dxf", kVersionR2000, {"TEXT"}},
  };
  for (const Case& c : cases) {
    KRT_REQUIRE_TESTDATA(path, c.file);
    Drawing d;
    KitStatus s;
    // ASSERT leaves the test at the first failure, which matters here because the checks below use
    // ModelSpace() without testing it for null.
    ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s)) << c.file << ": " << KitErrorText(s);
    EXPECT_EQ(d.kind, kKindBinaryDxf) << c.file;
    EXPECT_EQ(d.version, c.version) << c.file;
    // Comparing the lists checks number and order of the entities as well as their kinds.
    EXPECT_EQ(Kinds(d, d.ModelSpace()), c.kinds) << c.file;
    // The numbers survive the binary form: every line of these files is a real segment.
    for (uint32_t r : d.ModelSpace()->entities)
      if (d.records[r].type == kTypeLine) {
        LineFields l = ViewLine(RecordView(d, d.records[r]));
        // Looks at x and y alone: a segment whose ends differ just in z would fail here.
        EXPECT_TRUE(l.start.x != l.end.x || l.start.y != l.end.y) << c.file;
      }
  }
}

TEST(KitDxfReader, Sample2000AsItsContentSays) {
  KRT_REQUIRE_TESTDATA(path, "dxf/libredwg_sample_2000.dxf");
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s)) << KitErrorText(s);
  EXPECT_EQ(d.version, kVersionR2000);
  EXPECT_EQ(d.kind, kKindAsciiDxf);
  struct Want {
    const char* kind;
    KitHandle handle;
    const char* layer;
  } want[] = {{"CIRCLE", 0x8D, "0"}, {"TEXT", 0x8E, "0"},  {"LWPOLYLINE", 0x8F, "0"},
              {"LINE", 0x90, "0"},   {"LINE", 0x91, "0"}, {"LINE", 0x92, "0"}};
  // The sizes have to agree before the loop, since Entity() throws on an index the list does not
  // have.
  ASSERT_EQ(d.ModelSpace()->entities.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const Record& r = Entity(d, i);
    RecordView v(d, r);
    EXPECT_EQ(v.Kind(), want[i].kind) << i;
    EXPECT_EQ(r.handle, want[i].handle) << i;
    // An unset kHandleGiven means the handle was stored in the file and not handed out by the
    // reader.
    EXPECT_FALSE(r.flags & kHandleGiven) << i;
  }
  EXPECT_EQ(ViewText(RecordView(d, Entity(d, 1))).text, "Jen teksto simpla, cxu ne?");
  EXPECT_EQ(RecordView(d, Entity(d, 3)).Colour(), 3);
  EXPECT_EQ(Entity(d, 0).type, kTypeCircle);
  // CIRCLE has a fixed type constant, but LWPOLYLINE has a number the drawing itself assigns, from
  // kFirstDrawingType upward. Such a number has meaning only within its drawing, so the name is
  // looked up through TypeName().
  EXPECT_GE(Entity(d, 2).type, kFirstDrawingType);
  EXPECT_EQ(d.TypeName(Entity(d, 2).type), "LWPOLYLINE");

  // Keyed by name, so two entries of the same name would count once in the size check below.
  std::map<std::string, int> layers;
  for (uint32_t r : d.FindTable("LAYER")->entries) {
    LayerFields f = ViewLayer(RecordView(d, d.records[r]));
    layers[f.name] = f.colour;
  }
  EXPECT_EQ(layers.size(), 3u);
  EXPECT_TRUE(layers.count("0"));
  EXPECT_EQ(layers["Tavolo 1"], 2);
  EXPECT_TRUE(layers.count("Defpoints"));
  // The file has no "Defpoints": the kit gives every drawing one.
  const Record& defpoints = d.records[d.FindTable("LAYER")->entries.back()];
  // Layers the kit adds go after those read from the file, which is why back() finds this one.
  EXPECT_TRUE(defpoints.flags & kAddedByKit);

  // LAYOUT records have no table of their own; they are found by walking the records of the
  // OBJECTS section. A set is used so that their order in the file does not matter.
  std::set<std::string> layouts;
  for (const Section& sec : d.sections)
    if (sec.name == "OBJECTS")
      for (uint32_t r : sec.records)
        if (d.KindName(d.records[r]) == "LAYOUT") layouts.insert(ViewLayout(RecordView(d, d.records[r])).name);
  EXPECT_EQ(layouts, (std::set<std::string>{"Layout1", "Layout2", "Model"}));

  EXPECT_EQ(HeaderText(d, "$CLAYER"), "0");
  EXPECT_EQ(HeaderInteger(d, "$CECOLOR"), 256);
  EXPECT_EQ(HeaderInteger(d, "$LUNITS"), 2);
  EXPECT_EQ(HeaderInteger(d, "$LUPREC"), 4);
  EXPECT_EQ(HeaderInteger(d, "$TILEMODE"), 1);
  // Tables keep the file's order, and the seed lies past every handle the file holds.
  std::vector<std::string> order;
  for (const Table& t : d.tables) order.push_back(t.name);
  EXPECT_EQ(order, (Kinds_{"VPORT", "LTYPE", "LAYER", "STYLE", "VIEW", "UCS", "APPID", "DIMSTYLE",
                           "BLOCK_RECORD"}));
  // The comparison is strict because the next record built takes the seed itself as its handle. A
  // seed equal to a stored handle would give two records the same one.
  for (const Record& r : d.records) EXPECT_LT(r.handle, d.handle_seed);
}

TEST(KitDxfReader, ReadsOnWhereThePeerReadsOn) {
  {
    // A section name straight after ENDSEC; the MTEXT's embedded object carries a 10/20/30 of its own.
    KRT_REQUIRE_TESTDATA(path, "dxf/gdal_text.dxf");
    Drawing d;
    KitStatus s;
    ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s)) << KitErrorText(s);
    ASSERT_EQ(Kinds(d, d.ModelSpace()), Kinds_{"MTEXT"});
    MTextFields m = ViewMText(RecordView(d, Entity(d, 0)));
    // The insertion point must come from the MTEXT's own 10/20/30 groups. If the embedded object's
    // groups were taken as fields of the entity, they could stand in for these values.
    EXPECT_EQ(m.insert.x, 1.0);
    EXPECT_EQ(m.insert.y, 2.0);
    EXPECT_EQ(m.insert.z, 3.0);
    EXPECT_EQ(m.height, 10.0);
    EXPECT_EQ(m.style, "abc");
    ASSERT_NE(d.FindTable("STYLE"), nullptr);
  }
  {
    KRT_REQUIRE_TESTDATA(path, "dxf/ezdxf_R12_with_trash_beyond_EOF.dxf");
    Drawing d;
    KitStatus s;
    ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s)) << KitErrorText(s);
    // Exactly one entity: what follows the EOF group neither fails the read nor adds anything to
    // the model.
    EXPECT_EQ(Kinds(d, d.ModelSpace()), Kinds_{"CIRCLE"});
    EXPECT_EQ(ViewCircle(RecordView(d, Entity(d, 0))).radius, 1.5);
  }
  {
    KRT_REQUIRE_TESTDATA(path, "dxf/ezdxf_Minimal_DXF_AC1009.dxf");
    Drawing d;
    KitStatus s;
    ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s)) << KitErrorText(s);
    // Both spaces have to exist even when nothing is in them, as callers go through these pointers
    // without a null check.
    EXPECT_TRUE(d.ModelSpace()->entities.empty());
    EXPECT_TRUE(d.PaperSpace()->entities.empty());
  }
  {
    // Its ENTITIES section never ends.
    KRT_REQUIRE_TESTDATA(path, "dxf/gdal_hatch.dxf");
    Drawing d;
    KitStatus s;
    ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s)) << KitErrorText(s);
    const Block* ms = d.ModelSpace();
    // The search goes by kind name and not by position, so other entities in the model space do
    // not disturb the test.
    auto hatch = std::find_if(ms->entities.begin(), ms->entities.end(),
                              [&](uint32_t r) { return d.KindName(d.records[r]) == "HATCH"; });
    ASSERT_NE(hatch, ms->entities.end());
    HatchFields h = ViewHatch(RecordView(d, d.records[*hatch]));
    ASSERT_EQ(h.paths.size(), 1u);
    ASSERT_EQ(h.paths[0].edges.size(), 4u);
    // Each edge is checked, not just the first, because one path holds the groups of all its edges
    // in a row and they have to be split at the right places.
    for (const HatchEdge& e : h.paths[0].edges) {
      EXPECT_EQ(e.type, 2);
      EXPECT_GT(e.radius, 0);
    }
  }
}

TEST(KitDxfReader, RefusesDamagedFilesWhole) {
  struct Case {
    const char* file;
    // Lines count from 1, so a file that is wrong from its very start reports 1 and not 0.
    int64_t line;
  } cases[] = {
      {"dxf/gdal_clusterfuzz-testcase-minimized-dxf_fuzzer-5400376672124928.dxf", 1},
      {"dxf/gdal_insert-too-many-errors.dxf", 19},
      {"dxf/libredwg_r1.4_entities.dxf", 1},
  };
  for (const Case& c : cases) {
    KRT_REQUIRE_TESTDATA(path, c.file);
    Drawing d;
    KitStatus s;
    EXPECT_FALSE(ReadDrawingFile(path.c_str(), &d, &s)) << c.file;
    EXPECT_EQ(s.error, kKitDamagedAtLine) << c.file;
    EXPECT_EQ(s.where, c.line) << c.file;
    EXPECT_EQ(KitErrorText(s), "Drawing damaged at line " + std::to_string(c.line));
    // The same error can also be fetched without the KitStatus of the call, through
    // KitLastError().
    EXPECT_EQ(KitLastError().error, kKitDamagedAtLine);
    // A refused file leaves no records, groups or blocks behind, so a caller cannot mistake the
    // part read before the damage for a drawing.
    EXPECT_TRUE(d.records.empty() && d.groups.empty() && d.blocks.empty()) << c.file;
  }
}

using peers::PeerModel;
// Two kinds of failure are kept apart: an empty optional means the peer gave no answer at all,
// while a model with refused set means it ran and turned the file down.
std::optional<PeerModel> ReadWithPeer(const std::string& path) { return peers::ReadWithEzdxf(path); }

bool OgrinfoReads(const std::string& path) {
  // A missing program counts as "does not read", so the caller's expectation fails instead of
  // being skipped.
  if (!std::filesystem::exists("/usr/bin/ogrinfo")) return false;
  krt::test::ProgramOutcome out = krt::test::RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", "-so", path});
  // A zero exit code is not enough; the output must also list a feature count, which shows that a
  // layer was really opened.
  return out.exit_code == 0 && out.out.find("Feature Count") != std::string::npos;
}

TEST(KitDxfReader, ModelSpaceEqualsThePeers) {
  if (krt::test::TestDataDir().empty()) GTEST_SKIP() << "shared test data absent";
  // One plain file serves as a probe: if the peer gives no answer for it, the whole comparison is
  // skipped. After this point a missing answer is a failure.
  if (!ReadWithPeer(TestDataFile("dxf/gdal_circle.dxf")))
    GTEST_SKIP() << "python3-ezdxf absent (scripts/setup installs it)";
  // The same three files as in RefusesDamagedFilesWhole, here by bare file name. A new damaged
  // file in the folder has to be added to this set, or the test stops at it.
  const std::set<std::string> refused = {
      "gdal_clusterfuzz-testcase-minimized-dxf_fuzzer-5400376672124928.dxf",
      "gdal_insert-too-many-errors.dxf", "libredwg_r1.4_entities.dxf"};
  // The peer gives new handles to the entities stored after a subclass marker in this R12 file,
  // though the file stores handles for them.
  const std::set<std::string> peer_renumbers = {"ezdxf_Leica_Disto_S910.dxf"};
  int compared = 0;
  // Walks the whole folder, so a file dropped into it joins the comparison without a change here.
  for (const auto& entry : std::filesystem::directory_iterator(krt::test::TestDataDir() + "/dxf")) {
    std::string path = entry.path().string(), name = entry.path().filename().string();
    Drawing d;
    KitStatus s;
    bool ok = ReadDrawingFile(path.c_str(), &d, &s);
    if (refused.count(name)) {
      // Works both ways: a listed file that begins to read successfully fails the test too.
      EXPECT_FALSE(ok) << name;
      continue;
    }
    ASSERT_TRUE(ok) << name << ": " << KitErrorText(s);
    std::optional<PeerModel> peer = ReadWithPeer(path);
    ASSERT_TRUE(peer) << name;
    if (peer->refused) {
      // The second peer reads what the first refuses: so do we.
      EXPECT_TRUE(OgrinfoReads(path)) << name;
      continue;
    }
    ++compared;
    const Block* ms = d.ModelSpace();
    // Must hold before the loop, which walks both lists with one index.
    ASSERT_EQ(ms->entities.size(), peer->entities.size()) << name;
    for (size_t i = 0; i < ms->entities.size(); ++i) {
      const Record& r = d.records[ms->entities[i]];
      RecordView v(d, r);
      // Each peer entity is a row of texts: kind at 0, handle in hex at 1 and layer at 2.
      EXPECT_EQ(v.Kind(), peer->entities[i][0]) << name << " #" << i;
      // The view gives the layer name as the drawing holds it, so it is converted to UTF-8 with
      // the help of the drawing before it is compared with the peer's.
      EXPECT_EQ(TextToUtf8(d, v.Layer()), peer->entities[i][2]) << name << " #" << i;
      KitHandle theirs = 0;
      // A handle the kit gave out itself has no stored value to agree on, so only handles read
      // from the file are compared.
      if (!(r.flags & kHandleGiven) && !peer_renumbers.count(name)) {
        ASSERT_TRUE(ParseHandle(peer->entities[i][1], &theirs)) << name;
        EXPECT_EQ(r.handle, theirs) << name << " #" << i;
      }
    }
    // Layers are compared as sets, because order and repeated names are not at issue here.
    std::set<std::string> ours, theirs(peer->layers.begin(), peer->layers.end());
    for (uint32_t r : d.FindTable("LAYER")->entries)
      ours.insert(TextToUtf8(d, ViewLayer(RecordView(d, d.records[r])).name));
    EXPECT_EQ(ours, theirs) << name;
  }
  // Guards against a pass without substance: an almost empty folder, or a peer that refuses nearly
  // everything, would otherwise leave the loop with nothing compared.
  EXPECT_GT(compared, 30);
}

TEST(KitDxfReader, AsciiFormsGiveOneModel) {
  const std::vector<std::pair<int, std::string>> groups = {
      {0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {5, "2A"}, {8, "Walls"}, {10, "1.5"},
      {20, "-2"},     {30, "0"},       {11, "1e3"}, {21, "+4"}, {31, "0"}, {62, "     5"},
      {0, "ENDSEC"},  {0, "EOF"}};
  std::string lf = Ascii(groups), crlf = Ascii(groups, "\r\n");
  // Blanks around codes, as some writers put them.
  std::string blanks = lf;
  // The search text and what it replaces are both 5 bytes: newline, blank, "10", newline. The
  // replacement has a tab after the newline, so it cannot match again, and ++p moves the search
  // on.
  for (size_t p = 0; (p = blanks.find("\n 10\n", p)) != std::string::npos; ++p) blanks.replace(p, 5, "\n\t10  \n");
  for (const std::string& bytes : {lf, crlf, blanks}) {
    Drawing d;
    KitStatus s;
    ASSERT_TRUE(Read(bytes, &d, &s)) << KitErrorText(s);
    ASSERT_EQ(Kinds(d, d.ModelSpace()), Kinds_{"LINE"});
    const Record& r = Entity(d, 0);
    RecordView v(d, r);
    // Handles are hexadecimal text: "2A" is 42.
    EXPECT_EQ(r.handle, 0x2Au);
    EXPECT_EQ(v.Layer(), "Walls");
    EXPECT_EQ(v.Colour(), 5);
    LineFields l = ViewLine(v);
    EXPECT_EQ(l.start.x, 1.5);
    EXPECT_EQ(l.start.y, -2.0);
    // The fixture writes this as "1e3" and the next value as "+4", so exponents and a leading plus
    // sign are both covered.
    EXPECT_EQ(l.end.x, 1000.0);
    EXPECT_EQ(l.end.y, 4.0);
    // The record holds every group as read, its 0 group first.
    ASSERT_EQ(r.count, 10u);
    // The ten groups are 0, 5, 8, 10, 20, 30, 11, 21, 31 and 62 in file order. Index 9 is thus the
    // colour, written with leading blanks, and index 2 the layer.
    EXPECT_EQ(d.GroupOf(r, 9).type, GroupType::kInteger);
    EXPECT_EQ(d.Bytes(d.GroupOf(r, 2)), "Walls");
  }
}

TEST(KitDxfReader, ValueTypesFollowTheCodeRange) {
  // Several codes sit on either side of a boundary, such as 9 and 10, 59 and 60, or 99 and 100, so
  // a range that is off by one is caught.
  struct Case {
    int code;
    GroupType type;
  } cases[] = {{0, GroupType::kText},      {9, GroupType::kText},      {10, GroupType::kReal},
               {59, GroupType::kReal},     {60, GroupType::kInteger},  {99, GroupType::kInteger},
               {100, GroupType::kText},    {105, GroupType::kText},    {110, GroupType::kReal},
               {160, GroupType::kInteger}, {170, GroupType::kInteger}, {210, GroupType::kReal},
               {270, GroupType::kInteger}, {290, GroupType::kInteger}, {300, GroupType::kText},
               {310, GroupType::kText},    {330, GroupType::kText},    {370, GroupType::kInteger},
               {390, GroupType::kText},    {400, GroupType::kInteger}, {410, GroupType::kText},
               {420, GroupType::kInteger}, {430, GroupType::kText},    {440, GroupType::kInteger},
               {460, GroupType::kReal},    {470, GroupType::kText},    {999, GroupType::kText},
               {1000, GroupType::kText},   {1004, GroupType::kText},   {1010, GroupType::kReal},
               {1060, GroupType::kInteger}, {1071, GroupType::kInteger}};
  for (const Case& c : cases) EXPECT_EQ(TypeOfCode(c.code), c.type) << c.code;
  // A number with no digits at all is damage, reported at its own line.
  Drawing d;
  KitStatus s;
  EXPECT_FALSE(Read(Ascii({{0, "SECTION"}, {2, "ENTITIES"}, {0, "CIRCLE"}, {40, "abc"}}), &d, &s));
  EXPECT_EQ(s.error, kKitDamagedAtLine);
  EXPECT_EQ(s.where, 8);
  // A code without its value line.
  EXPECT_FALSE(Read("  0\nSECTION\n  2\n", &d, &s));
  EXPECT_EQ(s.where, 4);
}

TEST(KitDxfReader, VersionIndexOfEachRelease) {
  // Several texts share one index: "AC2.10", "AC1001" and "AC1002" all give 1, and "AC1018" and
  // "AC1032" both give 8. The result -1 stands for a text that is not a known version.
  struct Case {
    const char* text;
    int index;
  } cases[] = {{"AC1.2", 0},   {"AC1.50", 0},  {"AC2.10", 1},  {"AC1001", 1}, {"AC1002", 1},
               {"AC1003", 2},  {"AC1004", 2},  {"AC1006", 3},  {"AC1009", 4}, {"AC1012", 5},
               {"AC1014", 6},  {"AC1015", 7},  {"AC1018", 8},  {"AC1032", 8}, {"AC", -1},
               {"XX1015", -1}, {"AC9999", -1}, {"AC10x5", -1}};
  for (const Case& c : cases) EXPECT_EQ(VersionIndexOf(c.text), c.index) << c.text;
  Drawing d;
  KitStatus s;
  EXPECT_FALSE(Read(Ascii({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC9999"}, {0, "ENDSEC"}}), &d, &s));
  EXPECT_EQ(s.error, kKitVersionNotSupported);
  // Binary drawings the kit reads are damaged when cut short; the others are not supported.
  EXPECT_FALSE(Read("AC1015\0\0\0\0\0", &d, &s));
  // Binary input has no lines, so its damage is reported by byte offset.
  EXPECT_EQ(s.error, kKitDamagedAtOffset);
  EXPECT_FALSE(Read("AC1018\0\0\0\0\0", &d, &s));
  EXPECT_EQ(s.error, kKitVersionNotSupported);
  // The status carries the version text, so that the message can say which version was turned
  // down.
  EXPECT_EQ(s.name, "AC1018");
  // Input that is empty or holds just blanks and line ends is "not a drawing" and not "damaged",
  // as there is no place to point at.
  for (const char* empty : {"", " \r\n\n"}) {
    EXPECT_FALSE(Read(empty, &d, &s));
    EXPECT_EQ(s.error, kKitNotADrawing);
  }
  EXPECT_FALSE(Read(Ascii({{999, "only a comment"}}), &d, &s));
  // The pair itself is well formed, yet a comment alone does not make a drawing.
  EXPECT_EQ(s.error, kKitNotADrawing);
}

TEST(KitDxfReader, HandlesFromTheSeedAndSpacesByFlag) {
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(Read(Ascii({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1009"},
                          {9, "$HANDSEED"}, {5, "40"}, {0, "ENDSEC"},
                          {0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {2, "*model_space"}, {0, "ENDBLK"},
                          {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"},
                          {0, "LINE"}, {8, "0"}, {0, "CIRCLE"}, {5, "7"}, {0, "ARC"}, {67, "1"},
                          {0, "ENDSEC"}, {0, "EOF"}}), &d, &s)) << KitErrorText(s);
  // The model space block is the file's own, found by any case.
  EXPECT_EQ(d.ModelSpace()->name, "*model_space");
  // Group 67 with value 1 sends the ARC to paper space. LINE and CIRCLE lack the group and go to
  // model space, although all three stand in the same ENTITIES section.
  ASSERT_EQ(Kinds(d, d.ModelSpace()), (Kinds_{"LINE", "CIRCLE"}));
  ASSERT_EQ(Kinds(d, d.PaperSpace()), Kinds_{"ARC"});
  const Record& line = Entity(d, 0);
  const Record& circle = Entity(d, 1);
  const Record& arc = d.records[d.PaperSpace()->entities[0]];
  EXPECT_EQ(circle.handle, 7u);
  EXPECT_FALSE(circle.flags & kHandleGiven);
  // BLOCK and ENDBLK come first in the file and take the first handles given.
  EXPECT_EQ(line.handle, 0x42u);
  EXPECT_TRUE(line.flags & kHandleGiven);
  EXPECT_EQ(arc.handle, 0x43u);
  // Then the LAYER table and the layers "0" and "Defpoints" the file lacks.
  EXPECT_EQ(d.handle_seed, 0x47u);
}

TEST(KitDxfReader, RepeatedTableNamesArePurgedAndEditsAppend) {
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(Read(Ascii({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"},
                          {0, "LAYER"}, {2, "0"}, {62, "7"}, {0, "LAYER"}, {2, "Walls"}, {62, "3"},
                          {0, "LAYER"}, {2, "WALLS"}, {62, "4"}, {0, "LAYER"}, {2, "Doors"},
                          {1001, "APP"}, {1000, "x"},
                          {0, "ENDTAB"}, {0, "ENDSEC"}, {0, "EOF"}}), &d, &s)) << KitErrorText(s);
  const Table* layers = d.FindTable("LAYER");
  ASSERT_NE(layers, nullptr);
  ASSERT_EQ(layers->entries.size(), 5u);  // "Defpoints" added last
  std::vector<bool> purged;
  // A purged entry stays in the table and is merely flagged, so indexes into entries do not shift.
  // Code that lists layers has to test the flag.
  for (uint32_t r : layers->entries) purged.push_back(d.records[r].flags & kPurged);
  // "WALLS" repeats "Walls" once case is ignored. The first entry is kept and the later one is
  // purged.
  EXPECT_EQ(purged, (std::vector<bool>{false, false, true, false, false}));

  // A field set in place, and one added: the record moves to the end whole, its XDATA after.
  uint32_t doors = layers->entries[3];
  SetRecordInteger(d, layers->entries[1], 62, -3);
  // Doors has no group 70, so this one is the added field. The record's index stays good although
  // its groups move.
  SetRecordInteger(d, doors, 70, 4);
  EXPECT_EQ(RecordView(d, d.records[layers->entries[1]]).Integer(62), -3);
  // The view is made after both edits, so that it sees the groups at their new place.
  RecordView v(d, d.records[doors]);
  EXPECT_EQ(v.Integer(70), 4);
  EXPECT_EQ(v.Text(2), "Doors");
  ASSERT_EQ(ViewExtendedData(d, d.records[doors]).size(), 1u);
  EXPECT_EQ(ViewExtendedData(d, d.records[doors])[0].application, "APP");

  // Saved before the build, because Finish() hands out the seed as the handle of the new record.
  KitHandle seed = d.handle_seed;
  uint32_t added = RecordBuilder(d, "LAYER").Text(2, "NEW").Integer(62, 5).Finish();
  EXPECT_EQ(d.records[added].handle, seed);
  EXPECT_EQ(FindRecordByHandle(d, seed), added);
  KitHandle stored = 0;
  // The handle is also written into the record as a group 5 text, and the two must agree.
  ASSERT_TRUE(ParseHandle(RecordView(d, d.records[added]).Text(5), &stored));
  EXPECT_EQ(stored, seed);
  // Asking for a table that exists returns that same table, not a copy or a second one; asking for
  // one that is missing creates it, as the next line shows.
  EXPECT_EQ(&TableFor(d, "LAYER"), layers);
  EXPECT_TRUE(d.records[TableFor(d, "STYLE").record].flags & kAddedByKit);
}

TEST(KitDxfReader, CountsInTheFileAreNotTrusted) {
  std::string long_text(5000, 'x');
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(Read(Ascii({{0, "SECTION"}, {2, "ENTITIES"},
                          {0, "LWPOLYLINE"}, {90, "2147483647"}, {10, "0"}, {20, "0"}, {10, "5"}, {20, "1"}, {42, "0.5"},
                          {0, "SPLINE"}, {71, "3"}, {72, "2147483647"}, {73, "99999999"}, {40, "0"}, {40, "1"}, {10, "1"}, {20, "2"},
                          {0, "TEXT"}, {1, long_text},
                          // A POLYLINE without SEQEND ends at the first entity that is no vertex.
                          {0, "POLYLINE"}, {66, "1"}, {0, "VERTEX"}, {10, "1"}, {0, "VERTEX"}, {10, "2"}, {0, "LINE"},
                          {0, "ENDSEC"}}), &d, &s)) << KitErrorText(s);
  ASSERT_EQ(Kinds(d, d.ModelSpace()), (Kinds_{"LWPOLYLINE", "SPLINE", "TEXT", "POLYLINE", "LINE"}));
  LwPolylineFields lw = ViewLwPolyline(RecordView(d, Entity(d, 0)));
  // The file claims 2147483647 vertices in group 90 but holds two 10/20 pairs. The list grows with
  // the groups found; sizing it by the claim would ask for an enormous block of memory.
  ASSERT_EQ(lw.vertices.size(), 2u);
  EXPECT_EQ(lw.vertices[1].point.x, 5.0);
  // A 42 belongs to the vertex whose 10 and 20 came before it, here the second.
  EXPECT_EQ(lw.vertices[1].bulge, 0.5);
  SplineFields sp = ViewSpline(RecordView(d, Entity(d, 1)));
  // Two groups of code 40 and one 10/20 pair are present, whatever 72 and 73 claim.
  EXPECT_EQ(sp.knots.size(), 2u);
  EXPECT_EQ(sp.control_points.size(), 1u);
  TextFields t = ViewText(RecordView(d, Entity(d, 2)));
  // The view cuts the text to kMaxTextBytes, while the record keeps the full 5000 bytes, so the
  // cut loses nothing from the drawing.
  EXPECT_EQ(t.text.size(), kMaxTextBytes);
  EXPECT_EQ(RecordView(d, Entity(d, 2)).Text(1).size(), 5000u);
  uint32_t poly = d.ModelSpace()->entities[3];
  // The two VERTEX records are children of the POLYLINE and do not appear in the model space list.
  // LINE is not counted among them.
  EXPECT_EQ(d.records[poly].children, 2u);
  EXPECT_EQ(ViewPolyline(d, poly).vertices.size(), 2u);
}

TEST(KitDxfReader, BlocksChildrenAndUnknownsKeptWhole) {
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(Read(Ascii({{0, "SECTION"}, {2, "OWN_SECTION"}, {1, "kept"}, {0, "THING"}, {70, "3"}, {0, "ENDSEC"},
                          {0, "SECTION"}, {2, "BLOCKS"},
                          {0, "BLOCK"}, {2, "A"}, {0, "LINE"},
                          // A BLOCK before the ENDBLK of the one before ends it: blocks never nest.
                          {0, "BLOCK"}, {2, "B"}, {0, "CIRCLE"}, {0, "ENDBLK"}, {0, "ENDSEC"},
                          {0, "SECTION"}, {2, "ENTITIES"},
                          {0, "INSERT"}, {2, "B"}, {66, "1"}, {0, "ATTRIB"}, {1, "v1"}, {2, "T1"},
                          {0, "ATTRIB"}, {1, "v2"}, {2, "T2"}, {0, "SEQEND"},
                          {0, "WIDGET"}, {5, "9"}, {102, "{ACAD_REACTORS"}, {330, "1F"}, {102, "}"},
                          {10, "7"}, {1001, "APP1"}, {1000, "a"}, {1040, "2.5"}, {1001, "APP2"}, {1070, "4"},
                          {0, "ENDSEC"}, {0, "EOF"}}), &d, &s)) << KitErrorText(s);
  // Block names are looked up without regard to case: "a" finds "A".
  ASSERT_NE(d.FindBlock("a"), nullptr);
  EXPECT_EQ(Kinds(d, d.FindBlock("A")), Kinds_{"LINE"});
  EXPECT_EQ(Kinds(d, d.FindBlock("B")), Kinds_{"CIRCLE"});
  ASSERT_EQ(Kinds(d, d.ModelSpace()), (Kinds_{"INSERT", "WIDGET"}));
  uint32_t insert = d.ModelSpace()->entities[0];
  // Two ATTRIB records and the SEQEND that closes them. ViewAttributes() leaves the SEQEND out,
  // hence 2 below.
  EXPECT_EQ(d.records[insert].children, 3u);
  std::vector<TextFields> attributes = ViewAttributes(d, insert);
  ASSERT_EQ(attributes.size(), 2u);
  EXPECT_EQ(attributes[1].tag, "T2");
  EXPECT_EQ(attributes[1].text, "v2");

  const Record& widget = Entity(d, 1);
  EXPECT_GE(widget.type, kFirstDrawingType);
  // The count takes in the reactor brackets and the extended data: 0, 5, 102, 330, 102, 10, 1001,
  // 1000, 1040, 1001 and 1070.
  EXPECT_EQ(widget.count, 11u);
  RecordView v(d, widget);
  // The reactor's handle is not a field of the entity; extended data belongs to its application.
  EXPECT_EQ(v.Find(330), nullptr);
  // Fields after the closing bracket are found again, so skipping the bracketed part must stop at
  // "}".
  EXPECT_EQ(v.Real(10), 7.0);
  std::vector<ExtendedData> xdata = ViewExtendedData(d, widget);
  ASSERT_EQ(xdata.size(), 2u);
  EXPECT_EQ(xdata[0].application, "APP1");
  // The 1001 that names the application is not counted, which leaves 1000 and 1040.
  EXPECT_EQ(xdata[0].count, 2u);
  // first is an index into d.groups as a whole, not into the record, so it is used without
  // GroupOf().
  EXPECT_EQ(d.groups[xdata[0].first + 1].real, 2.5);
  EXPECT_EQ(xdata[1].application, "APP2");
  EXPECT_EQ(d.groups[xdata[1].first].integer, 4);

  // BLOCKS and ENTITIES do not show up here, as their content goes into the blocks. The section
  // with the unknown name is kept.
  ASSERT_EQ(d.sections.size(), 1u);
  const Section& own = d.sections[0];
  EXPECT_EQ(own.name, "OWN_SECTION");
  // Lead groups are those between the section's name and its first 0 group, here just the 1 with
  // "kept".
  EXPECT_EQ(own.lead_count, 1u);
  ASSERT_EQ(own.records.size(), 1u);
  EXPECT_EQ(d.KindName(d.records[own.records[0]]), "THING");
}

// Binary groups as the two code widths write them.
struct BinaryWriter {
  bool wide;
  std::string bytes = std::string(reinterpret_cast<const char*>(BinaryDxfSentinel()), kBinarySentinelSize);
  void Code(int c) {
    // The wide form writes two bytes, low byte first: 1001 is E9 03. The narrow form writes one
    // byte below 255 and otherwise FF followed by the same two bytes, so 1001 becomes FF E9 03.
    if (wide) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    } else if (c >= 255) {
      bytes.push_back('\xFF');
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    } else {
      bytes.push_back(static_cast<char>(c));
    }
  }
  BinaryWriter& Text(int c, const std::string& t) {
    Code(c);
    bytes += t;
    // Appending the string does not bring its terminator along, and the reader needs the NUL to
    // find the end of the text.
    bytes.push_back('\0');
    return *this;
  }
  BinaryWriter& Real(int c, double v) {
    Code(c);
    // Copies the number as it lies in memory, so the fixture is right on a little-endian machine
    // with 8-byte doubles.
    bytes.append(reinterpret_cast<const char*>(&v), 8);
    return *this;
  }
  BinaryWriter& Int(int c, int64_t v, int width) {
    Code(c);
    // Takes the first width bytes of the 64-bit value, which are the low ones on a little-endian
    // machine: -2 in two bytes gives FE FF.
    bytes.append(reinterpret_cast<const char*>(&v), width);
    return *this;
  }
  // The stated length is passed apart from the data so that a fixture can claim more bytes than it
  // holds. It is stored in a single byte.
  BinaryWriter& Chunk(int c, const std::string& data, int stated) {
    Code(c);
    bytes.push_back(static_cast<char>(stated));
    bytes += data;
    return *this;
  }
};

TEST(KitDxfReader, BinaryFormsAndTheirBounds) {
  for (bool wide : {false, true}) {
    BinaryWriter w{wide};
    // The widths must be those the reader expects for each code: two bytes for 62, four for 1071,
    // one for 290. Binary groups have no separators, so one wrong width would shift everything
    // after it.
    w.Text(0, "SECTION").Text(2, "ENTITIES").Text(0, "CIRCLE").Text(8, "L").Real(10, 1.25).Real(40, 3)
        .Int(62, -2, 2).Text(1001, "APP").Real(1010, 9).Int(1071, 70000, 4);
    if (wide) w.Int(290, 1, 1).Chunk(310, std::string("\x01\x00\x02", 3), 3);
    w.Text(0, "ENDSEC").Text(0, "EOF");
    Drawing d;
    KitStatus s;
    ASSERT_TRUE(Read(w.bytes, &d, &s)) << wide << KitErrorText(s);
    EXPECT_EQ(d.kind, kKindBinaryDxf);
    ASSERT_EQ(Kinds(d, d.ModelSpace()), Kinds_{"CIRCLE"});
    RecordView v(d, Entity(d, 0));
    EXPECT_EQ(ViewCircle(v).center.x, 1.25);
    EXPECT_EQ(ViewCircle(v).radius, 3.0);
    EXPECT_EQ(v.Colour(), -2);
    std::vector<ExtendedData> x = ViewExtendedData(d, Entity(d, 0));
    ASSERT_EQ(x.size(), 1u);
    EXPECT_EQ(x[0].application, "APP");
    EXPECT_EQ(d.groups[x[0].first].real, 9.0);
    EXPECT_EQ(d.groups[x[0].first + 1].integer, 70000);
    if (wide) {
      const Record& r = Entity(d, 0);
      // 290 and 310 were written last, so they are counted from the end of the record. They exist
      // in the wide form alone.
      EXPECT_EQ(d.GroupOf(r, r.count - 2).integer, 1);
      EXPECT_EQ(d.Bytes(d.GroupOf(r, r.count - 1)), std::string("\x01\x00\x02", 3));
    }
  }
  // A chunk that says it runs past the file, a text without its NUL, a number cut short.
  std::string cut_real = BinaryWriter{true}.Text(0, "SECTION").Text(2, "ENTITIES").Text(0, "LINE").bytes + "\x0a\x00\x01\x02";
  // States 200 bytes where 2 follow. The bytes are copied out of the temporary writer before it
  // goes away at the end of the statement.
  std::string chunk = BinaryWriter{true}.Text(0, "SECTION").Text(2, "ENTITIES").Text(0, "X").Chunk(310, "ab", 200).bytes;
  // The length 5 is given because the literal begins with NULs: two bytes for code 0, then "LIN"
  // with no terminator.
  std::string open_text = BinaryWriter{true}.Text(0, "SECTION").Text(2, "ENTITIES").bytes + std::string("\0\0LIN", 5);
  for (const std::string& bad : {cut_real, chunk, open_text}) {
    Drawing d;
    KitStatus s;
    EXPECT_FALSE(Read(bad, &d, &s));
    EXPECT_EQ(s.error, kKitDamagedAtOffset);
    // The reported offset has to lie past the start of the file and before its end, so that it
    // points at something that can be looked up.
    EXPECT_GT(s.where, 22);
    EXPECT_LT(s.where, static_cast<int64_t>(bad.size()));
    EXPECT_TRUE(d.groups.empty());
  }
}

TEST(KitDxfReader, DumpListsTheModel) {
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(Read(Ascii({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}, {0, "ENDSEC"},
                          {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"},
                          {0, "LAYER"}, {5, "10"}, {2, "Walls"}, {62, "-3"}, {0, "ENDTAB"}, {0, "ENDSEC"},
                          {0, "SECTION"}, {2, "ENTITIES"},
                          {0, "POLYLINE"}, {5, "A1"}, {8, "Walls"}, {0, "VERTEX"}, {5, "A2"}, {0, "SEQEND"}, {5, "A3"},
                          {0, "TEXT"}, {5, "B"}, {67, "1"}, {0, "ENDSEC"}, {0, "EOF"}}), &d, &s));
  // The vertices and the SEQEND get no line of their own, and the POLYLINE counts as one entity of
  // its block. TEXT has no group 8 and is listed on layer "0". Walls keeps its negative colour as
  // stored.
  EXPECT_EQ(DumpDrawing(d),
            "version\tAC1015\t7\t1\n"
            "layer\tWalls\t-3\n"
            "layer\t0\t7\n"
            "layer\tDefpoints\t7\n"
            "block\t*Model_Space\t1\n"
            "block\t*Paper_Space\t1\n"
            "entity\tmodel\tPOLYLINE\tA1\tWalls\n"
            "entity\tpaper\tTEXT\tB\t0\n");
}

// A host that serves the standalone operations and counts what the kit asks of it.
struct CountingHost {
  // The counters are shared by the whole process and are not set back, so the exact counts below
  // need the test to be their sole user.
  static inline int opens = 0, reads = 0, closes = 0, allocations = 0;
  static KitHost Make() {
    KitHost h = StandaloneKitHost();
    // The replaced operations count and then pass the call on to the standalone host. The
    // functions not replaced here keep their standalone form and go uncounted.
    h.io_open_read = [](const char* p) { ++opens; return StandaloneKitHost().io_open_read(p); };
    h.io_read = [](void* b, size_t s, size_t n, KitFile f) { ++reads; return StandaloneKitHost().io_read(b, s, n, f); };
    h.io_close = [](KitFile f) { ++closes; return StandaloneKitHost().io_close(f); };
    h.mem_alloc = [](size_t n) { ++allocations; return StandaloneKitHost().mem_alloc(n); };
    return h;
  }
};

TEST(KitDxfReader, ReadsOnlyThroughItsHost) {
  std::string path = krt::test::WriteScratchFile("host.dxf", Ascii({{0, "SECTION"}, {2, "ENTITIES"}, {0, "POINT"}, {0, "ENDSEC"}}));
  // Static, because the kit is handed a pointer to the host, which therefore has to outlive the
  // call.
  static KitHost host = CountingHost::Make();
  InstallKitHost(&host);
  Drawing d;
  KitStatus s;
  EXPECT_TRUE(ReadDrawingFile(path.c_str(), &d, &s));
  EXPECT_EQ(CountingHost::opens, 1);
  EXPECT_GE(CountingHost::reads, 1);
  EXPECT_EQ(CountingHost::closes, 1);
  // One allocation through the host serves the whole read, however many calls to io_read it takes.
  EXPECT_EQ(CountingHost::allocations, 1);
  EXPECT_FALSE(ReadDrawingFile((path + ".none").c_str(), &d, &s));
  EXPECT_EQ(s.error, kKitFileNotFound);
  EXPECT_EQ(KitErrorText(s), "Error opening file " + path + ".none");
  // Still 1: the open that failed gave no file, so there must be no close for it.
  EXPECT_EQ(CountingHost::closes, 1);
  // Takes the counting host out again, so that tests run later in the same process do not go
  // through it.
  InstallKitHost(nullptr);
}

TEST(KitDataStream, PagesWrittenAndReadInOrder) {
  DataStream stream;
  for (int32_t i = 0; i < 1500; ++i) ASSERT_TRUE(stream.WriteInt(i));
  ASSERT_TRUE(stream.WriteDouble(0.1));
  std::string tail(5000, 'q');
  ASSERT_TRUE(stream.WriteBytes(tail.data(), tail.size()));
  int32_t v = 0;
  EXPECT_FALSE(stream.ReadInt(&v)) << "nothing is readable before the flush";
  stream.Flush();
  // The 11008 bytes written are rounded up to whole pages, so values are packed without gaps from
  // one page to the next.
  EXPECT_EQ(stream.PageCount(), (1500 * 4 + 8 + 5000 + kDataStreamPage - 1) / kDataStreamPage);
  for (int32_t i = 0; i < 1500; ++i) {
    ASSERT_TRUE(stream.ReadInt(&v));
    ASSERT_EQ(v, i);
  }
  stream.Close();
  EXPECT_FALSE(stream.WriteInt(1));
  ASSERT_TRUE(stream.ReadInt(&v));  // closing starts reading again at the first byte
  EXPECT_EQ(v, 0);
  // One integer was just read again, so 1499 remain before the double.
  std::vector<char> rest(1499 * 4);
  ASSERT_TRUE(stream.ReadBytes(rest.data(), rest.size()));
  double x = 0;
  ASSERT_TRUE(stream.ReadDouble(&x));
  // Exact equality is meant: the bytes of the double are stored, not a rounded text.
  EXPECT_EQ(x, 0.1);
  std::string back(5000, '\0');
  // Asks for one byte more than is left. The read fails as a whole and does not move the position,
  // since the next line still gets all 5000 bytes.
  EXPECT_FALSE(stream.ReadBytes(back.data(), 5001));
  ASSERT_TRUE(stream.ReadBytes(back.data(), 5000));
  EXPECT_EQ(back, tail);
  stream.Free();
  EXPECT_EQ(stream.PageCount(), 0u);
  EXPECT_FALSE(stream.ReadInt(&v));
}

}  // namespace
}  // namespace platform::dwgkit
