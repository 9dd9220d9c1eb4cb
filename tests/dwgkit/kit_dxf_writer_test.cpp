// The kit's DXF writer: every real file read and written again gives the same group stream and
// the same drawing to the peers; records added and changed go out with fresh handles and exact
// numbers; a write that fails leaves the file it would have replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/dxf_writer.h"
#include "platform/dwgkit/kit_host.h"
#include "tests/dwgkit/dxf_peers.h"
#include "tests/dwgkit/kit_fault_host.h"
#include "tests/support/test_files.h"

namespace platform::dwgkit {
namespace {

namespace fs = std::filesystem;

bool ReadBytes(const std::string& bytes, Drawing* d, KitStatus* s) {
  return ReadDxf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), d, s);
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// One group as a comparable text: its code and value, whatever form held it (a chunk as hex,
// a real by its bits).
std::string GroupKey(const Drawing& d, const Group& g) {
  std::string key = std::to_string(g.code) + ":";
  switch (g.type) {
    case GroupType::kReal: {
      uint64_t bits;
      std::memcpy(&bits, &g.real, 8);
      return key + "r" + std::to_string(bits);
    }
    case GroupType::kInteger: return key + "i" + std::to_string(g.integer);
    case GroupType::kText: {
      std::string_view t = d.Bytes(g);
      if ((g.code >= 310 && g.code <= 319) || g.code == 1004) {
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        return key + "b" + Upper(t);
      }
      return key + "t" + std::string(t);
    }
    case GroupType::kBinary: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      std::string hex;
      for (unsigned char c : d.Bytes(g)) hex += {kHex[c >> 4], kHex[c & 15]};
      return key + "b" + hex;
    }
  }
  return key;
}

// The groups the file held: those up to its 0 EOF, ahead of what the reader added; comments
// only where the form holds them.
std::vector<std::string> FileGroups(const Drawing& d, bool comments = true) {
  std::vector<std::string> out;
  for (const Group& g : d.groups) {
    if (g.code == 999 && !comments) continue;
    out.push_back(GroupKey(d, g));
    if (g.code == 0 && d.Bytes(g) == "EOF") break;
  }
  return out;
}

bool Write(const Drawing& d, int form, std::string* bytes) {
  KitStatus s;
  return WriteDxf(d, form, bytes, &s);
}

// The files of the shared data the reader reads, with the drawing it reads of each.
std::vector<std::pair<std::string, fs::path>> ReadableFiles() {
  std::vector<std::pair<std::string, fs::path>> out;
  for (const auto& entry : fs::directory_iterator(krt::test::TestDataDir() + "/dxf")) {
    Drawing d;
    KitStatus s;
    if (ReadDrawingFile(entry.path().c_str(), &d, &s)) out.emplace_back(entry.path().filename().string(), entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(KitDxfWriter, RealFilesKeepTheirGroupStreamInBothForms) {
  if (krt::test::TestDataDir().empty()) GTEST_SKIP() << "shared test data absent";
  // Files whose form the reader mends, so the writer's stream is the mended one: a section
  // named without its 0 SECTION, a last section that never ends.
  const std::set<std::string> mended = {"gdal_text.dxf", "gdal_hatch.dxf", "gdal_header_extended.dxf"};
  int compared = 0;
  for (const auto& [name, path] : ReadableFiles()) {
    Drawing original;
    KitStatus s;
    ASSERT_TRUE(ReadDrawingFile(path.c_str(), &original, &s)) << name;
    const int own_form = original.kind == kKindBinaryDxf ? kDxfBinary : kDxfAscii;
    for (int form : {own_form, own_form == kDxfAscii ? kDxfBinary : kDxfAscii}) {
      std::string bytes;
      ASSERT_TRUE(Write(original, form, &bytes)) << name;
      Drawing back;
      ASSERT_TRUE(ReadBytes(bytes, &back, &s)) << name << " form " << form << ": " << KitErrorText(s);
      EXPECT_EQ(back.kind, form == kDxfBinary ? kKindBinaryDxf : kKindAsciiDxf);
      EXPECT_EQ(back.acadver, original.acadver) << name;
      EXPECT_EQ(back.version, original.version) << name;
      const std::vector<std::string> want = FileGroups(original, form == kDxfAscii);
      const std::vector<std::string> got = FileGroups(back);
      if (mended.count(name)) {
        // The mended stream reads to the same model.
        EXPECT_EQ(back.ModelSpace()->entities.size(), original.ModelSpace()->entities.size()) << name;
        EXPECT_EQ(FileGroups(back), got);
        continue;
      }
      ++compared;
      ASSERT_EQ(got.size(), want.size()) << name << " form " << form;
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << name << " form " << form << " group " << i;
      // What goes out unchanged comes back byte for byte when written again.
      std::string again;
      ASSERT_TRUE(Write(back, form, &again));
      EXPECT_EQ(again, bytes) << name;
    }
  }
  EXPECT_GT(compared, 60);
}

TEST(KitDxfWriter, PeersReadOurFilesAsTheOriginals) {
  if (krt::test::TestDataDir().empty()) GTEST_SKIP() << "shared test data absent";
  if (!peers::ReadWithEzdxf(krt::test::TestDataFile("dxf/gdal_circle.dxf")) || !peers::HaveOgrinfo())
    GTEST_SKIP() << "python3-ezdxf or gdal-bin absent (scripts/setup installs them)";
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "dxf_writer_peers";
  fs::create_directories(folder);
  int compared = 0;
  for (const auto& [name, path] : ReadableFiles()) {
    std::optional<peers::PeerModel> theirs = peers::ReadWithEzdxf(path);
    ASSERT_TRUE(theirs);
    Drawing d;
    KitStatus s;
    ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s));
    const std::string ours = (folder / name).string();
    ASSERT_TRUE(WriteDxfFile(ours.c_str(), d, d.kind == kKindBinaryDxf ? kDxfBinary : kDxfAscii, &s))
        << name << ": " << KitErrorText(s);
    std::optional<peers::PeerModel> read_back = peers::ReadWithEzdxf(ours);
    ASSERT_TRUE(read_back);
    // Where the peer refuses the original there is nothing to compare.
    if (!theirs->refused) {
      ++compared;
      EXPECT_EQ(read_back->entities, theirs->entities) << name;
      EXPECT_EQ(read_back->layers, theirs->layers) << name;
    }
    // GDAL's DXF driver reads the ASCII form only.
    if (d.kind == kKindAsciiDxf) {
      EXPECT_EQ(peers::OgrFeatureCount(ours), peers::OgrFeatureCount(path.string())) << name;
    }
  }
  EXPECT_GT(compared, 30);
  fs::remove_all(folder);
}

// The kinds of a layout with their counts, in kind order.
using KindCounts = std::map<std::string, int>;

KindCounts OurKinds(const Drawing& d, const Block* b) {
  KindCounts out;
  if (b)
    for (uint32_t r : b->entities) ++out[std::string(d.KindName(d.records[r]))];
  return out;
}

KindCounts PeerKinds(const std::vector<std::array<std::string, 3>>& entities) {
  KindCounts out;
  for (const auto& e : entities) ++out[e[0]];
  return out;
}

// Every reference of a record read back leads to a record of the file; an XRECORD's data is
// its owner's and stays as it was.
std::vector<std::string> ReferencesLeadingNowhere(const Drawing& d) {
  std::set<KitHandle> handles;
  for (const Record& r : d.records)
    if (!(r.flags & kHandleGiven)) handles.insert(r.handle);
  std::vector<std::string> out;
  for (const Record& r : d.records) {
    if (d.KindName(r) == "XRECORD") continue;
    for (uint32_t i = 1; i < r.count; ++i) {
      const Group& g = d.groups[r.first + i];
      if (!((g.code >= 330 && g.code <= 369) || (g.code >= 390 && g.code <= 399))) continue;
      KitHandle h = 0;
      if (!ParseHandle(d.Bytes(g), &h) || h == 0 || !handles.count(h))
        out.push_back(std::string(d.KindName(r)) + " " + std::to_string(g.code) + " " + std::string(d.Bytes(g)));
    }
  }
  return out;
}

// The groups of the first record of a kind read back, as "code value" texts.
std::vector<std::string> FirstOfKind(const Drawing& d, std::string_view kind) {
  std::vector<std::string> out;
  for (const Record& r : d.records) {
    if (d.KindName(r) != kind) continue;
    for (uint32_t i = 0; i < r.count; ++i) {
      const Group& g = d.groups[r.first + i];
      out.push_back(std::to_string(g.code) + " " +
                    (g.type == GroupType::kText ? std::string(d.Bytes(g)) : std::string("#")));
    }
    break;
  }
  return out;
}

TEST(KitDxfWriter, DwgDrawingsSavedAsDxfReadByThePeersWithTheirEntities) {
  if (krt::test::TestDataDir().empty()) GTEST_SKIP() << "shared test data absent";
  if (!peers::ReadWithEzdxf(krt::test::TestDataFile("dxf/gdal_circle.dxf")) || !peers::HaveOgrinfo())
    GTEST_SKIP() << "python3-ezdxf or gdal-bin absent (scripts/setup installs them)";
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "dxf_writer_dwg";
  fs::create_directories(folder);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(krt::test::TestDataDir() + "/dwg")) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  int compared = 0, later = 0;
  for (const fs::path& path : files) {
    const std::string name = path.filename().string();
    Drawing d;
    KitStatus s;
    if (!ReadDrawingFile(path.c_str(), &d, &s)) continue;  // releases after R2000
    ++compared;
    later += d.version >= kVersionR13;
    const KindCounts model = OurKinds(d, d.ModelSpace()), paper = OurKinds(d, d.PaperSpace());
    for (int form : {kDxfAscii, kDxfBinary}) {
      const std::string ours = (folder / (name + (form == kDxfAscii ? ".dxf" : ".bin.dxf"))).string();
      ASSERT_TRUE(WriteDxfFile(ours.c_str(), d, form, &s)) << name << ": " << KitErrorText(s);
      std::optional<peers::PeerModel> peer = peers::ReadWithEzdxf(ours);
      ASSERT_TRUE(peer);
      ASSERT_FALSE(peer->refused) << name << " form " << form;
      EXPECT_EQ(PeerKinds(peer->entities), model) << name << " form " << form;
      EXPECT_EQ(PeerKinds(peer->paper), paper) << name << " form " << form;

      Drawing back;
      ASSERT_TRUE(ReadDrawingFile(ours.c_str(), &back, &s)) << name << ": " << KitErrorText(s);
      EXPECT_EQ(OurKinds(back, back.ModelSpace()), model) << name;
      EXPECT_EQ(OurKinds(back, back.PaperSpace()), paper) << name;
      if (d.version < kVersionR13) continue;
      EXPECT_EQ(ReferencesLeadingNowhere(back), std::vector<std::string>()) << name;
      // The first object is the root dictionary, as readers take it.
      const Section* objects = nullptr;
      for (const Section& x : back.sections)
        if (x.name == "OBJECTS") objects = &x;
      ASSERT_TRUE(objects && !objects->records.empty()) << name;
      EXPECT_EQ(back.KindName(back.records[objects->records.front()]), "DICTIONARY") << name;
    }
    // GDAL's DXF driver finds at least the features its DWG driver finds in the original.
    const long original = peers::OgrFeatureCount(path.string());
    const long written = peers::OgrFeatureCount((folder / (name + ".dxf")).string());
    EXPECT_GE(written, std::max(original, 0L)) << name;
  }
  EXPECT_GT(compared, 15);
  EXPECT_GT(later, 8);
  fs::remove_all(folder);
}

TEST(KitDxfWriter, DwgRecordsTakeTheirSubclassesAndTheDimensionStyleHandleCode) {
  KRT_REQUIRE_TESTDATA(path, "dwg/example_2000.dwg");
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s)) << KitErrorText(s);
  std::string bytes;
  ASSERT_TRUE(Write(d, kDxfAscii, &bytes));
  Drawing back;
  ASSERT_TRUE(ReadBytes(bytes, &back, &s)) << KitErrorText(s);
  auto markers = [&](std::string_view kind) {
    std::vector<std::string> out;
    for (const std::string& g : FirstOfKind(back, kind))
      if (g.rfind("100 ", 0) == 0 || g.rfind("105 ", 0) == 0 || g.rfind("5 ", 0) == 0) out.push_back(g.substr(0, g.find(' ') + 1) + (g[0] == '1' && g[1] == '0' && g[2] == '0' ? g.substr(4) : ""));
    return out;
  };
  struct Case {
    const char* kind;
    std::vector<std::string> want;
  } cases[] = {
      {"LWPOLYLINE", {"5 ", "100 AcDbEntity", "100 AcDbPolyline"}},
      {"ARC", {"5 ", "100 AcDbEntity", "100 AcDbCircle", "100 AcDbArc"}},
      {"TEXT", {"5 ", "100 AcDbEntity", "100 AcDbText", "100 AcDbText"}},
      {"LAYER", {"5 ", "100 AcDbSymbolTableRecord", "100 AcDbLayerTableRecord"}},
      {"DIMSTYLE", {"105 ", "100 AcDbSymbolTableRecord", "100 AcDbDimStyleTableRecord"}},
      {"TABLE", {"5 ", "100 AcDbSymbolTable"}},
      {"DICTIONARY", {"5 ", "100 AcDbDictionary"}},
      {"MTEXT", {"5 ", "100 AcDbEntity", "100 AcDbMText"}},
  };
  for (const Case& c : cases) EXPECT_EQ(markers(c.kind), c.want) << c.kind;
  // A field stays in the class that holds it: an ARC's angles after its second marker.
  const std::vector<std::string> arc = FirstOfKind(back, "ARC");
  auto index = [&](const std::string& g) {
    for (size_t i = 0; i < arc.size(); ++i)
      if (arc[i].rfind(g, 0) == 0) return i;
    return arc.size();
  };
  EXPECT_LT(index("100 AcDbArc"), index("50 "));
  EXPECT_LT(index("40 "), index("100 AcDbArc"));
  EXPECT_LT(index("8 "), index("100 AcDbCircle"));
  // No null reference is written.
  EXPECT_EQ(bytes.find("\n330\n0\n"), std::string::npos);
  EXPECT_EQ(bytes.find("\n360\n0\n"), std::string::npos);
}

// Records in the DWG reader's form: a hatch's boundary objects after its seeds, one of them
// an object the drawing lacks; an extension dictionary of handle 0; an owner (1F) that is not
// in the drawing.
TEST(KitDxfWriter, DwgReferencesThatLeadNowhereAreLeftOutAndBoundariesFollowTheirPaths) {
  const std::string groups =
      "  0\nSECTION\n  2\nENTITIES\n"
      "  0\nHATCH\n  5\n30\n330\n1F\n  8\n0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n  2\nSOLID\n 70\n1\n 71\n1\n"
      " 91\n2\n 92\n1\n 93\n0\n 97\n1\n 92\n1\n 93\n0\n 97\n1\n 75\n0\n 76\n1\n 98\n0\n330\n2A\n330\n2B\n"
      "  0\nLWPOLYLINE\n  5\n2A\n102\n{ACAD_XDICTIONARY\n360\n0\n102\n}\n330\n1F\n  8\n0\n 90\n2\n 70\n0\n"
      " 10\n0.0\n 20\n0.0\n 10\n1.0\n 20\n1.0\n"
      "  0\nENDSEC\n  0\nEOF\n";
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadBytes(groups, &d, &s)) << KitErrorText(s);
  d.kind = kKindDwg;
  d.version = kVersionR2000;
  std::string bytes;
  ASSERT_TRUE(Write(d, kDxfAscii, &bytes));
  EXPECT_NE(bytes.find("100\nAcDbHatch\n 10\n0.0\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find(" 97\n1\n330\n2A\n 92\n1\n 93\n0\n 97\n1\n 75\n0\n 76\n1\n 98\n0\n  0\nLWPOLYLINE\n"),
            std::string::npos)
      << bytes;
  EXPECT_EQ(bytes.find("2B"), std::string::npos);
  EXPECT_EQ(bytes.find("ACAD_XDICTIONARY"), std::string::npos);
  EXPECT_EQ(bytes.find("330\n1F\n"), std::string::npos);
  EXPECT_NE(bytes.find("  0\nLWPOLYLINE\n  5\n2A\n100\nAcDbEntity\n  8\n0\n100\nAcDbPolyline\n 90\n2\n"),
            std::string::npos)
      << bytes;
}

TEST(KitDxfWriter, AddedAndChangedRecordsGoOutWithHandlesFromTheSeed) {
  KRT_REQUIRE_TESTDATA(path, "dxf/libredwg_sample_2000.dxf");
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s));
  KitHandle seed = 0;
  ASSERT_TRUE(ParseHandle(HeaderText(d, "$HANDSEED"), &seed));
  const size_t entities = d.ModelSpace()->entities.size();
  // A record the file has: a number changed in place to one with all its digits.
  const uint32_t first = d.ModelSpace()->entities[0];
  const int changed_code = RecordView(d, d.records[first]).Find(10) ? 10 : 11;
  SetRecordReal(d, first, changed_code, -50.31873725478131);
  // A new line at the end of model space.
  uint32_t line = RecordBuilder(d, "LINE")
                      .Text(330, "1F").Text(100, "AcDbEntity").Text(8, "0").Text(100, "AcDbLine")
                      .Real(10, 0).Real(20, 0).Real(30, 0).Real(11, 100).Real(21, 50).Real(31, 0)
                      .Finish();
  d.records[line].type = kTypeLine;
  const_cast<Block*>(d.ModelSpace())->entities.push_back(line);
  const KitHandle given = d.records[line].handle;
  EXPECT_GE(given, seed);

  std::string bytes;
  ASSERT_TRUE(Write(d, kDxfAscii, &bytes));
  EXPECT_NE(bytes.find("\n-50.31873725478131\n"), std::string::npos);
  Drawing back;
  ASSERT_TRUE(ReadBytes(bytes, &back, &s)) << KitErrorText(s);
  ASSERT_EQ(back.ModelSpace()->entities.size(), entities + 1);
  const Record& added = back.records[back.ModelSpace()->entities.back()];
  EXPECT_EQ(added.handle, given);
  LineFields l = ViewLine(RecordView(back, added));
  EXPECT_EQ(l.end.x, 100);
  EXPECT_EQ(l.end.y, 50);
  EXPECT_EQ(RecordView(back, back.records[back.ModelSpace()->entities[0]]).Real(changed_code), -50.31873725478131);
  KitHandle new_seed = 0;
  ASSERT_TRUE(ParseHandle(HeaderText(back, "$HANDSEED"), &new_seed));
  EXPECT_EQ(new_seed, given + 1);
  // The layers the reader supplies for a file without them stay the kit's.
  EXPECT_EQ(bytes.find("Defpoints") != std::string::npos,
            [&] {
              std::string file = krt::test::ReadWholeFile(path);
              return file.find("Defpoints") != std::string::npos;
            }());
}

// A new LINE at the end of model space, owned by the space's block record.
uint32_t AddLine(Drawing& d) {
  const Block* model = d.ModelSpace();
  std::string owner = "1F";
  if (model && model->begin != UINT32_MAX)
    if (const Group* g = RecordView(d, d.records[model->begin]).Find(330)) owner = std::string(d.Bytes(*g));
  uint32_t line = RecordBuilder(d, "LINE")
                      .Text(330, owner).Text(100, "AcDbEntity").Text(8, "0").Text(100, "AcDbLine")
                      .Real(10, 1).Real(20, 2).Real(30, 0).Real(11, 3).Real(21, 4).Real(31, 0)
                      .Finish();
  d.records[line].type = kTypeLine;
  const_cast<Block*>(model)->entities.push_back(line);
  return line;
}

// The groups of the last model-space record of a drawing read back, handle and owner values
// left out.
std::vector<std::string> LastEntityForm(const Drawing& d) {
  const Record& r = d.records[d.ModelSpace()->entities.back()];
  std::vector<std::string> out;
  for (uint32_t i = r.first; i < r.first + r.count; ++i) {
    const Group& g = d.groups[i];
    out.push_back(g.code == 5 || g.code == 330 ? std::to_string(g.code) : GroupKey(d, g));
  }
  return out;
}

TEST(KitDxfWriter, LaterVersionKeepsItsVersionAndGroupsWithNewEntitiesInR2000Form) {
  KRT_REQUIRE_TESTDATA(path, "dxf/gdal_3d.dxf");
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s)) << KitErrorText(s);
  ASSERT_EQ(HeaderText(d, "$ACADVER"), "AC1027");
  const std::vector<std::string> original = FileGroups(d);
  AddLine(d);

  std::string bytes;
  ASSERT_TRUE(Write(d, kDxfAscii, &bytes));
  Drawing back;
  ASSERT_TRUE(ReadBytes(bytes, &back, &s)) << KitErrorText(s);
  EXPECT_EQ(HeaderText(back, "$ACADVER"), "AC1027");
  EXPECT_EQ(back.version, d.version);
  // Every group as read, in its order; only the seed moved on and the new record came in.
  const Record& added = back.records[back.ModelSpace()->entities.back()];
  std::vector<std::string> got;
  const std::vector<std::string> all = FileGroups(back);
  for (size_t i = 0; i < all.size(); ++i)
    if (i < added.first || i >= added.first + added.count) got.push_back(all[i]);
  ASSERT_EQ(got.size(), original.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (i > 0 && original[i - 1] == "9:t$HANDSEED") continue;
    ASSERT_EQ(got[i], original[i]) << "group " << i;
  }

  // The new LINE goes out as it would into an R2000 drawing.
  Drawing r2000;
  MakeSeedDrawing(&r2000, kVersionR2000);
  r2000.kind = kKindAsciiDxf;
  AddLine(r2000);
  std::string seed_bytes;
  ASSERT_TRUE(Write(r2000, kDxfAscii, &seed_bytes));
  Drawing seed_back;
  ASSERT_TRUE(ReadBytes(seed_bytes, &seed_back, &s)) << KitErrorText(s);
  const std::vector<std::string> form = LastEntityForm(back);
  ASSERT_FALSE(form.empty());
  EXPECT_EQ(form.front(), "0:tLINE");
  EXPECT_NE(std::find(form.begin(), form.end(), "100:tAcDbLine"), form.end());
  EXPECT_EQ(form, LastEntityForm(seed_back));
}

// A DWG drawing changed and added to: the new group goes to the class it belongs to, the new
// entity keeps the markers the kit built it with, and the peer reads both.
TEST(KitDxfWriter, ChangedAndAddedRecordsOfADwgDrawingKeepTheirClasses) {
  KRT_REQUIRE_TESTDATA(path, "dwg/sample_2000.dwg");
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s)) << KitErrorText(s);
  KindCounts model = OurKinds(d, d.ModelSpace());
  uint32_t polyline = UINT32_MAX;
  for (uint32_t r : d.ModelSpace()->entities)
    if (d.KindName(d.records[r]) == "LWPOLYLINE") polyline = r;
  ASSERT_NE(polyline, UINT32_MAX);
  ASSERT_EQ(RecordView(d, d.records[polyline]).Find(62), nullptr);
  SetRecordInteger(d, polyline, 62, 3);
  AddLine(d);
  ++model["LINE"];

  const std::string out = krt::test::ScratchDir() + "/dwg_changed.dxf";
  ASSERT_TRUE(WriteDxfFile(out.c_str(), d, kDxfAscii, &s)) << KitErrorText(s);
  Drawing back;
  ASSERT_TRUE(ReadDrawingFile(out.c_str(), &back, &s)) << KitErrorText(s);
  std::vector<std::string> groups = FirstOfKind(back, "LWPOLYLINE");
  auto index = [&](const std::string& g) {
    return std::find(groups.begin(), groups.end(), g) - groups.begin();
  };
  EXPECT_LT(index("100 AcDbEntity"), index("62 #"));
  EXPECT_LT(index("62 #"), index("100 AcDbPolyline"));
  EXPECT_LT(index("100 AcDbPolyline"), static_cast<long>(groups.size()));
  const std::vector<std::string> line = LastEntityForm(back);
  EXPECT_EQ(std::count(line.begin(), line.end(), "100:tAcDbLine"), 1);
  EXPECT_EQ(std::count(line.begin(), line.end(), "100:tAcDbEntity"), 1);
  if (auto peer = peers::ReadWithEzdxf(out)) {
    ASSERT_FALSE(peer->refused);
    EXPECT_EQ(PeerKinds(peer->entities), model);
  }
}

TEST(KitDxfWriter, SeedDrawingReadsBackInEachVersion) {
  for (int version : {kVersionR12, kVersionR2000}) {
    Drawing d;
    MakeSeedDrawing(&d, version);
    d.kind = kKindAsciiDxf;
    for (int form : {kDxfAscii, kDxfBinary}) {
      std::string bytes;
      ASSERT_TRUE(Write(d, form, &bytes));
      Drawing back;
      KitStatus s;
      ASSERT_TRUE(ReadBytes(bytes, &back, &s)) << KitErrorText(s);
      EXPECT_EQ(back.version, version);
      EXPECT_NE(back.FindTable("LAYER"), nullptr);
      EXPECT_NE(back.FindBlock("*Model_Space"), nullptr);
      // Classes and objects belong to R13 and later.
      bool objects = std::any_of(back.sections.begin(), back.sections.end(),
                                 [](const Section& x) { return x.name == "OBJECTS"; });
      EXPECT_EQ(objects, version >= kVersionR13) << version;
    }
  }
}

TEST(KitDxfWriter, FormsAndTheirValueTexts) {
  struct RealCase {
    double value;
    const char* text;
  } reals[] = {{1, "1.0"}, {0, "0.0"}, {-50.31873725478131, "-50.31873725478131"}, {0.1, "0.1"},
               {1e-5, "1e-05"}, {6.283185307179586, "6.283185307179586"}, {-2.5e20, "-2.5e+20"}};
  for (const RealCase& c : reals) EXPECT_EQ(RealText(c.value), c.text);

  // Chunks held as hex in ASCII become bytes in binary and hex again; longer ones than a binary
  // group holds go on in a second group. A text with a line end keeps it in caret form.
  std::string hex(600, 'A');
  std::string ascii = "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  5\n2A\n  8\n0\n 10\n1.5\n1001\nAPP\n1004\n" +
                      hex + "\n  0\nENDSEC\n  0\nEOF\n";
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadBytes(ascii, &d, &s));
  std::string binary;
  ASSERT_TRUE(Write(d, kDxfBinary, &binary));
  Drawing back;
  ASSERT_TRUE(ReadBytes(binary, &back, &s)) << KitErrorText(s);
  std::vector<const Group*> chunks;
  for (const Group& g : back.groups)
    if (g.code == 1004) chunks.push_back(&g);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0]->type, GroupType::kBinary);
  EXPECT_EQ(back.Bytes(*chunks[0]).size() + back.Bytes(*chunks[1]).size(), 300u);
  EXPECT_EQ(static_cast<unsigned char>(back.Bytes(*chunks[0])[0]), 0xAA);
  std::string ascii_again;
  ASSERT_TRUE(Write(back, kDxfAscii, &ascii_again));
  EXPECT_NE(ascii_again.find("1004\n" + std::string(510, 'A') + "\n"), std::string::npos);

  EXPECT_FALSE(WriteDxf(d, 3, &binary, &s));
  EXPECT_EQ(s.error, kKitWriteFailed);
}

TEST(KitDxfWriter, FailedWriteLeavesTheTargetWhole) {
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "dxf_writer_faults";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string target = (folder / "drawing.dxf").string();
  Drawing d;
  MakeSeedDrawing(&d, kVersionR2000);
  static KitHost host = FaultHost::Make();
  InstallKitHost(&host);
  for (auto fault : {FaultHost::kOpen, FaultHost::kWrite, FaultHost::kClose, FaultHost::kRename}) {
    krt::test::WriteScratchFile("dxf_writer_faults/drawing.dxf", "what was there");
    FaultHost::Current().fault = fault;
    KitStatus s;
    EXPECT_FALSE(WriteDxfFile(target.c_str(), d, kDxfAscii, &s)) << fault;
    EXPECT_EQ(s.error, kKitWriteFailed);
    EXPECT_EQ(KitErrorText(s), "Error writing file " + target);
    EXPECT_EQ(krt::test::ReadWholeFile(target), "what was there") << fault;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << fault;
  }
  FaultHost::Current().fault = FaultHost::kNone;
  KitStatus s;
  EXPECT_TRUE(WriteDxfFile(target.c_str(), d, kDxfAscii, &s));
  InstallKitHost(nullptr);
  Drawing back;
  ASSERT_TRUE(ReadDrawingFile(target.c_str(), &back, &s));
  EXPECT_EQ(back.version, kVersionR2000);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace platform::dwgkit
