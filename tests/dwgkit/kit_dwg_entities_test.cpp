// The kinds of binary drawings beyond the common ones: every object of the real R13, R14 and
// R2000 files decoded by its kind or kept raw with its reason; dimensions whose stored measurement
// agrees with the points they were decoded with; and counts in the object's data held against its
// bits, shown by flipping every bit of one hatch with its CRC made good again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/dwgkit/code_page.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dwg_bits.h"
#include "platform/dwgkit/dwg_reader.h"
#include "platform/dwgkit/dxf_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace platform::dwgkit {
namespace {

// A file that cannot be opened yields an empty vector, not an error, so the failure shows up
// later, in the reader.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The check is an EXPECT because gtest's ASSERT macros return without a value and need a void
// function. After a failed read the test goes on with whatever the drawing holds, so callers still
// guard what they index.
Drawing Read(const std::string& path) {
  std::vector<uint8_t> bytes = FileBytes(path);
  Drawing d;
  KitStatus s;
  EXPECT_TRUE(ReadDwg(bytes.data(), bytes.size(), &d, &s)) << path << ": " << KitErrorText(s);
  return d;
}

// The pointers lead into d.records, so the drawing must outlive them and its records must not be
// moved or added to while they are in use. The order is that of the records.
std::vector<const Record*> OfKind(const Drawing& d, std::string_view kind) {
  std::vector<const Record*> out;
  for (const Record& r : d.records)
    if (d.KindName(r) == kind) out.push_back(&r);
  return out;
}

double Distance(Point3 a, Point3 b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

const char* const kFiles[] = {"dwg/example_r13.dwg", "dwg/example_r14.dwg", "dwg/example_2000.dwg",
                              "dwg/r14_v.dwg", "dwg/text_mtext_attdef_r2000.dwg",
                              "dwg/2000_entities-2d.dwg", "dwg/2000_entities-3d.dwg"};

TEST(KitDwgEntities, EveryObjectIsDecodedOrKeptRawWithItsReason) {
  // Kinds this reader decodes: one of them raw is a fault unless its own bytes were damaged.
  const std::set<std::string> decoded = {
      "DIMENSION", "HATCH", "MLINE", "MLINESTYLE", "LEADER", "TOLERANCE", "SHAPE", "RAY", "XLINE",
      "IMAGE", "WIPEOUT", "IMAGEDEF", "IMAGEDEF_REACTOR", "OLE2FRAME", "LINE", "ARC", "CIRCLE",
      "TEXT", "MTEXT", "ATTDEF", "ATTRIB", "INSERT", "POLYLINE", "VERTEX", "SEQEND", "LWPOLYLINE",
      "SPLINE", "SOLID", "TRACE", "3DFACE", "POINT", "ELLIPSE", "VIEWPORT", "DICTIONARYVAR",
      "ACDBPLACEHOLDER", "ACDBDICTIONARYWDFLT", "DICTIONARY", "VP_ENT_HDR", "VP_ENT_HDR_CONTROL", "LAYER", "LTYPE", "STYLE", "LAYOUT"};
  for (const char* name : kFiles) {
    KRT_REQUIRE_TESTDATA(path, name);
    Drawing d = Read(path);
    // Every object's size, handle and CRC check.
    EXPECT_TRUE(d.damage.empty()) << name << ": " << (d.damage.empty() ? "" : d.damage[0]);
    // Counts raw objects by kind for this file, to be held against the drawing's records once the
    // lines are read.
    std::map<std::string, int> raw;
    for (const std::string& line : d.kept_raw) {
      // "HANDLE KIND: reason"
      size_t space = line.find(' '), colon = line.find(": ");
      // With "1F HATCH: CRC" the space is at 2 and the colon at 8, so the kind is the 5 characters
      // from 3, "HATCH", and the reason starts at 10, "CRC". Without a colon both substrings would
      // be cut from wrapped positions, hence the ASSERT.
      ASSERT_NE(colon, std::string::npos) << line;
      std::string kind = line.substr(space + 1, colon - space - 1);
      std::string why = line.substr(colon + 2);
      ++raw[kind];
      // A kind outside the set may be raw for whatever reason it states; one inside may be raw
      // only because its checksum failed.
      if (decoded.count(kind)) {
        EXPECT_EQ(why, "CRC") << name << ": " << line;
      }
      if (kind == "3DSOLID" || kind == "REGION" || kind == "BODY") {
        EXPECT_EQ(why, "modeler data kept whole") << name << ": " << line;
      }
    }
    // What is not decoded is still there: listed among the drawing's records by its kind.
    for (const auto& [kind, n] : raw) EXPECT_GE(OfKind(d, kind).size(), static_cast<size_t>(n)) << name << " " << kind;
  }
}

TEST(KitDwgEntities, TheDictionaryWithADefaultReadsAlikeInEveryVersion) {
  // The class keeps its cloning flag and hard-owner byte in AC1012 and AC1014 drawings, where a
  // plain dictionary has none: read with the plain layout, its entry's name came out empty.
  const struct {
    const char* file;
    const char* entry;
  } cases[] = {{"dwg/example_r13.dwg", "NORMAL"}, {"dwg/example_r14.dwg", "Normal"},
               {"dwg/example_2000.dwg", "Normal"}};
  for (const auto& c : cases) {
    KRT_REQUIRE_TESTDATA(path, c.file);
    Drawing d = Read(path);
    auto found = OfKind(d, "ACDBDICTIONARYWDFLT");
    // Exactly one is required before found[0] is used, and it makes the values below belong to a
    // known object.
    ASSERT_EQ(found.size(), 1u) << c.file;
    RecordView v(d, *found[0]);
    EXPECT_EQ(v.Integer(281), 1) << c.file << ": cloning flag";
    EXPECT_EQ(v.Text(3), c.entry) << c.file;
    EXPECT_EQ(v.Text(350), "F") << c.file;
    EXPECT_EQ(v.Text(340), "F") << c.file << ": the default is its one entry";
  }
}

TEST(KitDwgEntities, DimensionsMeasureWhatTheirPointsSay) {
  KRT_REQUIRE_TESTDATA(path, "dwg/example_2000.dwg");
  Drawing d = Read(path);
  std::map<int, int> kinds;
  for (const Record* r : OfKind(d, "DIMENSION")) {
    RecordView v(d, *r);
    DimensionFields f = ViewDimension(v);
    // The low three bits of the type give the kind of dimension and the higher ones are flags:
    // type 33 is 32 + 1, so kind 1.
    int kind = f.type & 7;
    ++kinds[kind];
    EXPECT_NE(d.FindBlock(f.block), nullptr) << "dimension " << std::hex << r->handle << " draws block " << f.block;
    // The fallback of -1 lies outside what a distance or angle can be, so a dimension without its
    // measurement fails the comparison below instead of passing by chance.
    const double measured = v.Real(42, -1);
    Point3 p13 = v.Point(13), p14 = v.Point(14), p15 = v.Point(15), p10 = v.Point(10);
    // Stays -1 for the kinds with no formula below, 2 and 6 among them; these are counted and
    // their block is checked, but their measurement is not.
    double expected = -1;
    if (kind == 0) {
      // A rotated dimension measures the span from point 13 to point 14 along its own direction,
      // group 50 in degrees. For a span of (3, 4), an angle of 0 gives 3 and one of 90 gives 4.
      double a = v.Real(50) * M_PI / 180;
      expected = std::fabs((p14.x - p13.x) * std::cos(a) + (p14.y - p13.y) * std::sin(a));
    } else if (kind == 1) {
      // An aligned dimension measures straight between the two points, so the same span of (3, 4)
      // gives 5.
      expected = Distance(p13, p14);
    } else if (kind == 3) {
      // For a diameter, points 10 and 15 are opposite ends of the chord, so their distance is the
      // whole measurement.
      expected = Distance(p10, p15);
    } else if (kind == 4) {
      // For a radius the formula is the same, but point 10 is the centre and point 15 lies on the
      // curve.
      expected = Distance(p10, p15);
    } else if (kind == 5) {
      // The angle at vertex 15 between the directions to 13 and 14, in radians, as the measurement
      // is stored.
      double a1 = std::atan2(p13.y - p15.y, p13.x - p15.x), a2 = std::atan2(p14.y - p15.y, p14.x - p15.x);
      expected = std::fmod(std::fabs(a2 - a1), 2 * M_PI);
      // atan2 jumps at the half turn, so the plain difference can be the long way round:
      // directions of -170 and 170 degrees differ by 340, which folds to 20.
      if (expected > M_PI) expected = 2 * M_PI - expected;
    }
    if (expected >= 0) {
      // The tolerance is relative above 1 and absolute below it: a length of 200 may be off by
      // 2e-4, one of 0.5 by 1e-6.
      EXPECT_NEAR(measured, expected, 1e-6 * std::max(1.0, expected))
          << "dimension kind " << kind << " " << std::hex << r->handle;
    }
  }
  // Guards the loop itself: with no dimensions found, or all of one kind, the checks above would
  // pass having proved little.
  EXPECT_GE(kinds.size(), 4u) << "the drawing holds dimensions of several kinds";
}

TEST(KitDwgEntities, GdalsTenEntitiesInTheirOrderTheUnknownOneByItsKind) {
  KRT_REQUIRE_TESTDATA(path, "dwg/example_2000.dwg");
  if (!std::filesystem::exists("/usr/bin/ogrinfo")) GTEST_SKIP() << "ogrinfo absent (scripts/setup installs gdal-bin)";
  // The exit code is not looked at here; a GDAL that cannot read the file lists no CAD geometry,
  // and the count of listed lines decides below whether to skip.
  std::string peer = krt::test::RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", path}).out;
  // Per layer, the kinds the peer lists in its order; what it cannot read it calls unknown.
  std::map<std::string, std::vector<std::string>> theirs;
  std::istringstream lines(peer);
  std::string layer;
  int listed = 0;
  for (std::string line; std::getline(lines, line);) {
    // "OGRFeature(" is 11 characters long, so "OGRFeature(Tavolo 2):7" gives "Tavolo 2". The name
    // holds for the attribute lines that follow, until the next feature begins.
    if (line.rfind("OGRFeature(", 0) == 0) layer = line.substr(11, line.find(')') - 11);
    size_t at = line.find("cadgeom_type (String) = CAD");
    if (at == std::string::npos) continue;
    // The searched text is 27 characters long and ends in "CAD", so a value of "CADLine" leaves
    // "Line", which becomes "LINE" to match the kit's kind names.
    std::string kind = line.substr(at + 27);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    theirs[layer].push_back(kind);
    ++listed;
  }
  if (listed == 0) GTEST_SKIP() << "ogrinfo without the CAD driver";
  EXPECT_EQ(listed, 10);
  Drawing d = Read(path);
  std::map<std::string, std::vector<std::string>> ours;
  // The model space holds indices into d.records, not the records themselves.
  for (uint32_t i : d.ModelSpace()->entities) {
    RecordView v(d, d.records[i]);
    ours[std::string(v.Layer())].emplace_back(v.Kind());
  }
  for (const auto& [name, kinds] : theirs) {
    // Theirs in ours, in order, each entity as its own kind.
    size_t at = 0;
    // Their list must be a subsequence of ours: entities the peer leaves out are stepped over, and
    // the position never goes back. With ours LINE, XLINE, ARC and theirs LINE, ARC, the walk
    // matches 0, skips 1 and matches 2.
    for (const std::string& kind : kinds) {
      while (at < ours[name].size() && !(ours[name][at] == kind || (kind == "UNKNOWN" && ours[name][at] == "XLINE"))) ++at;
      EXPECT_LT(at, ours[name].size()) << name << ": " << kind << " not found in order";
      // Moves past the match, so one entity of ours cannot answer for two of theirs.
      ++at;
    }
  }
  // Indexing a map by a missing key adds an empty list, so this also catches the layer being
  // absent before its first element is read.
  ASSERT_FALSE(theirs["Tavolo 2"].empty());
  EXPECT_EQ(theirs["Tavolo 2"][0], "UNKNOWN");
  EXPECT_EQ(ours["Tavolo 2"][0], "XLINE") << "the entity GDAL calls unknown";
}

TEST(KitDwgEntities, TheOtherKindsGiveTheirFields) {
  KRT_REQUIRE_TESTDATA(path, "dwg/example_2000.dwg");
  Drawing d = Read(path);
  // GDAL's CAD driver lists the first entity of "Tavolo 2" as unknown: it is an XLINE.
  const Block* model = d.ModelSpace();
  ASSERT_NE(model, nullptr);
  const Record* first = nullptr;
  for (uint32_t i : model->entities)
    if (RecordView(d, d.records[i]).Layer() == "Tavolo 2") {
      first = &d.records[i];
      break;
    }
  ASSERT_NE(first, nullptr);
  RecordView xline(d, *first);
  EXPECT_EQ(xline.Kind(), "XLINE");
  // An entity coloured by layer has no colour of its own to compare, so the peer's yellow is
  // checked on the layer instead.
  EXPECT_EQ(xline.Colour(), 256) << "by layer";
  EXPECT_EQ(ViewLayer(RecordView(d, d.records[d.FindTable("LAYER")->entries[1]])).colour, 2)
      << "\"Tavolo 2\" is yellow, as GDAL's #FFFF00 says";
  // A default point is the origin, so the distance from it is the vector's length.
  EXPECT_NEAR(Distance({}, xline.Point(11)), 1.0, 1e-9) << "the direction is a unit vector";

  auto mlines = OfKind(d, "MLINE");
  ASSERT_EQ(mlines.size(), 1u);
  MLineFields m = ViewMLine(RecordView(d, *mlines[0]));
  EXPECT_EQ(m.style, "STANDARD") << "the style named by its handle";
  // The view's vertex list is built from the groups, while group 72 is the count they state; the
  // two must agree.
  EXPECT_EQ(static_cast<int64_t>(m.vertices.size()), RecordView(d, *mlines[0]).Integer(72));
  EXPECT_GE(m.vertices.size(), 2u);

  auto hatches = OfKind(d, "HATCH");
  ASSERT_EQ(hatches.size(), 1u);
  RecordView hv(d, *hatches[0]);
  HatchFields h = ViewHatch(hv);
  EXPECT_EQ(static_cast<int64_t>(h.paths.size()), hv.Integer(91));
  ASSERT_FALSE(h.paths.empty());
  // A boundary path is given either as one polyline or as a list of edges, so one with neither has
  // lost its data.
  for (const HatchPath& p : h.paths) EXPECT_TRUE(!p.polyline.empty() || !p.edges.empty());

  // Kinds kept whole carry their proxy graphics after their own bytes: the count, then as many
  // bytes in 310 chunks, so the regenerator can draw them.
  for (const char* kind : {"MULTILEADER", "ACAD_TABLE"}) {
    auto kept = OfKind(d, kind);
    ASSERT_EQ(kept.size(), 1u) << kind;
    RecordView pv(d, *kept[0]);
    ASSERT_TRUE(pv.Find(160)) << kind;
    size_t bytes = 0;
    // Two flags pick out the run of 310 chunks directly after group 160. In the order 310, 160,
    // 310, 310, 1, 310 only the two middle chunks count: the first is the object's own bytes, and
    // the last comes after the run has ended.
    bool after = false, ended = false;
    pv.ForEachOwn([&](const Group& g) {
      if (g.code == 160) after = true;
      else if (after && !ended && g.code == 310) bytes += d.Bytes(g).size();
      else if (after) ended = true;
    });
    EXPECT_EQ(static_cast<int64_t>(bytes), pv.Integer(160)) << kind;
    EXPECT_GT(bytes, 8u) << kind;
  }

  for (const Record* r : OfKind(d, "WIPEOUT")) {
    RecordView w(d, *r);
    int n = 0;
    // The comparison adds 1 for a clip vertex and 0 for other groups.
    w.ForEachOwn([&](const Group& g) { n += g.code == 14; });
    EXPECT_EQ(n, w.Integer(91)) << "clip vertices as counted";
    // Two is the least possible, since a rectangular clip is given by two opposite corners.
    EXPECT_GE(n, 2);
  }
  auto tolerances = OfKind(d, "TOLERANCE");
  ASSERT_EQ(tolerances.size(), 1u);
  EXPECT_FALSE(RecordView(d, *tolerances[0]).Text(1).empty()) << "the frame's text";
  auto rays = OfKind(d, "RAY");
  ASSERT_EQ(rays.size(), 1u);
  EXPECT_NEAR(Distance({}, RecordView(d, *rays[0]).Point(11)), 1.0, 1e-9);

  // R2000 viewports carry their view: the default lens of 50 mm, a view direction, a height.
  auto viewports = OfKind(d, "VIEWPORT");
  ASSERT_EQ(viewports.size(), 2u);
  for (const Record* r : viewports) {
    RecordView vp(d, *r);
    EXPECT_EQ(vp.Real(42), 50.0);
    EXPECT_GT(Distance({}, vp.Point(16)), 0);
    EXPECT_GT(vp.Real(45), 0);
  }

  KRT_REQUIRE_TESTDATA(shapes, "dwg/2000_entities-2d.dwg");
  Drawing s = Read(shapes);
  ASSERT_EQ(OfKind(s, "SHAPE").size(), 1u);
  EXPECT_GT(RecordView(s, *OfKind(s, "SHAPE")[0]).Real(40), 0) << "its size";
}

TEST(KitDwgEntities, LaterHeaderValuesAndTheMultiLineStyleAsTheTwinGivesThem) {
  // Each pair has its own list of names because the header variables differ by release: $DIMFIT
  // and $DIMUNIT are asked of the R14 file, $DIMATFIT and $DIMLUNIT of the R2000 one.
  struct Twin {
    const char* dwg;
    const char* dxf;
    std::vector<const char*> names;
  } twins[] = {
      {"dwg/sample_2000.dwg", "dxf/libredwg_sample_2000.dxf",
       {"$ELEVATION", "$DIMSCALE", "$DIMASZ", "$DIMEXO", "$DIMTXT", "$DIMZIN", "$DIMTAD", "$DIMAZIN",
        "$DIMDEC", "$DIMCLRD", "$DIMCLRT", "$DIMGAP", "$DIMLUNIT", "$DIMATFIT", "$DIMLWD", "$DIMTOL",
        "$DIMALTD", "$DIMTSZ", "$DIMDLI", "$DIMLFAC", "$DIMALTF", "$DIMTFAC", "$DIMDSEP", "$DIMTMOVE",
        "$DIMAUNIT", "$DIMFRAC", "$CELWEIGHT", "$ENDCAPS", "$JOINSTYLE", "$LWDISPLAY", "$XEDIT",
        "$EXTNAMES", "$PSTYLEMODE", "$OLESTARTUP", "$INSUNITS", "$CEPSNTYPE", "$FINGERPRINTGUID",
        "$VERSIONGUID", "$DIMPOST", "$HYPERLINKBASE"}},
      {"dwg/r14_v.dwg", "dxf/libredwg_r13_v.dxf",
       {"$ELEVATION", "$DIMSCALE", "$DIMASZ", "$DIMEXO", "$DIMTXT", "$DIMZIN", "$DIMTAD", "$DIMDEC",
        "$DIMCLRD", "$DIMCLRT", "$DIMGAP", "$DIMTOL", "$DIMALTD", "$DIMTSZ", "$DIMFIT", "$DIMUNIT",
        "$DIMBLK", "$DIMPOST"}},
  };
  for (const Twin& t : twins) {
    KRT_REQUIRE_TESTDATA(dwg, t.dwg);
    KRT_REQUIRE_TESTDATA(dxf, t.dxf);
    Drawing d = Read(dwg), twin;
    KitStatus s;
    ASSERT_TRUE(ReadDrawingFile(dxf.c_str(), &twin, &s));
    for (const char* name : t.names) {
      const HeaderVariable* ours = d.FindHeader(name);
      const HeaderVariable* theirs = twin.FindHeader(name);
      // The twin is checked first, so a name missing there is reported as a wrong expectation and
      // not as a value the binary reader lost.
      ASSERT_NE(theirs, nullptr) << name;
      ASSERT_NE(ours, nullptr) << t.dwg << " " << name;
      // The type of the twin's first group decides how to compare: text exactly, anything else as
      // a number within 1e-9.
      const Group& g = twin.groups[theirs->first];
      if (g.type == GroupType::kText) {
        EXPECT_EQ(HeaderText(d, name), HeaderText(twin, name)) << t.dwg << " " << name;
      } else {
        EXPECT_NEAR(HeaderReal(d, name), HeaderReal(twin, name), 1e-9) << t.dwg << " " << name;
      }
    }
  }
  // The multi-line style as the twin writes it, group for group.
  KRT_REQUIRE_TESTDATA(dwg, "dwg/sample_2000.dwg");
  KRT_REQUIRE_TESTDATA(dxf, "dxf/libredwg_sample_2000.dxf");
  Drawing d = Read(dwg), twin;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(dxf.c_str(), &twin, &s));
  // Flattens the style to "code=value" strings, so a mismatch prints the groups that differ and
  // their order counts as well.
  auto own = [](const Drawing& dr) {
    std::vector<std::string> out;
    // The vector of pointers is gone after this statement, but the record belongs to the drawing
    // and stays valid. A drawing without the style makes at() throw, which gtest reports as a
    // failure.
    const Record& r = *OfKind(dr, "MLINESTYLE").at(0);
    RecordView(dr, r).ForEachOwn([&](const Group& g) {
      // The handle, the owner and the subclass markers say where the object sits, not what the
      // style is, so they are left out on both sides.
      if (g.code == 5 || g.code == 330 || g.code == 100) return;
      // to_string prints reals with six decimals, so differences below that do not count.
      std::string value = g.type == GroupType::kReal      ? std::to_string(g.real)
                          : g.type == GroupType::kInteger ? std::to_string(g.integer)
                                                          : std::string(dr.Bytes(g));
      out.push_back(std::to_string(g.code) + "=" + value);
    });
    return out;
  };
  EXPECT_EQ(own(d), own(twin));
}

TEST(KitDwgEntities, TextsAreReadInTheDrawingsCodePage) {
  KRT_REQUIRE_TESTDATA(path, "dwg/text_mtext_attdef_r2000.dwg");
  Drawing d = Read(path);
  EXPECT_EQ(d.code_page, "ANSI_1251");
  auto texts = OfKind(d, "TEXT");
  ASSERT_EQ(texts.size(), 1u);
  std::string_view bytes = RecordView(d, *texts[0]).Text(1);
  // The 12 letters and the space take 13 bytes in the code page; in UTF-8 they would take 25.
  EXPECT_EQ(bytes.size(), 13u) << "one byte a letter in the model, as the file holds them";
  EXPECT_EQ(TextToUtf8(d, bytes), "Русские буквы") << "GDAL reads the same";
  EXPECT_EQ(TextToUtf8(d, ViewMText(RecordView(d, *OfKind(d, "MTEXT")[0])).text), "English letters");
  EXPECT_EQ(ViewText(RecordView(d, *OfKind(d, "ATTDEF")[0])).tag, "TESTTAG");

  // Back into the page; a letter the page lacks travels as the drawing's escape.
  std::string stored;
  ASSERT_TRUE(Utf8ToCodePage(d.code_page, "Жä", &stored));
  // Ж is the single byte C6 in page 1251, while ä is not in that page and becomes the seven
  // characters \U+00E4.
  EXPECT_EQ(stored, "\xC6\\U+00E4");
  EXPECT_EQ(TextToUtf8(d, stored), "Жä");
  ASSERT_TRUE(Utf8ToCodePage("ANSI_1252", "é€", &stored));
  // Page 1252 has both characters, é at E9 and € at 80, so no escape is written.
  EXPECT_EQ(stored, "\xE9\x80");
  // An unknown page is refused, not read as some default.
  EXPECT_FALSE(CodePageToUtf8("NO_SUCH_PAGE", "x", &stored));
}

// ---- the object map rewritten so that a drawing holds only the objects a test names

void PutUmc(std::vector<uint8_t>& out, uint64_t v) {
  // Seven bits a byte, the lowest first, with the high bit set while more follow: 300 becomes AC
  // 02. Zero still writes one byte.
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}
// Like PutUmc, but the last byte has room for only six bits because 0x40 marks a negative number.
// That is why the loop runs down to 0x40: 100 becomes E4 00 and -100 becomes E4 40.
void PutMc(std::vector<uint8_t>& out, int64_t x) {
  // Negating after the cast keeps the most negative value defined, as unsigned arithmetic wraps.
  uint64_t v = x < 0 ? -static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
  while (v >= 0x40) {
    out.push_back(static_cast<uint8_t>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v | (x < 0 ? 0x40 : 0)));
}
// The top byte is widened first because shifting a promoted int by 24 would reach its sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Finds the object map through the section records at the start of the file: a count at 0x15, then
// nine bytes each from 0x19, holding a number, a start and a length. Record number 2 is the map;
// without one the outputs are left untouched.
bool MapSection(const std::vector<uint8_t>& f, size_t* start, size_t* length) {
  uint32_t n = Le32(f.data() + 0x15);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* r = f.data() + 0x19 + i * 9;
    if (r[0] == 2) {
      *start = Le32(r + 1);
      *length = Le32(r + 5);
      return true;
    }
  }
  return false;
}

// Reads the map into handle and file offset, so that a test can find an object's bytes. A file
// without the section gives an empty result.
std::map<uint64_t, size_t> ObjectMap(const std::vector<uint8_t>& f) {
  std::map<uint64_t, size_t> out;
  size_t at = 0, length = 0;
  if (!MapSection(f, &at, &length)) return out;
  uint64_t handle = 0;
  int64_t location = 0;
  while (true) {
    // A page's size is stored high byte first, unlike the section records, and counts its own two
    // bytes; a size of 2 is an empty page, which ends the map.
    uint32_t n = (f[at] << 8) | f[at + 1];
    if (n <= 2) break;
    DwgBits b(f.data() + at + 2, n - 2);
    while (b.ok() && b.Remaining() > 0) {
      // Each pair holds differences from the pair before. Handles only grow, but offsets may go
      // back: -40 after 1000 means 960.
      handle += b.UMC();
      location += b.MC();
      // A pair that ran past the page is not recorded.
      if (b.ok()) out[handle] = static_cast<size_t>(location);
    }
    // The size leaves out the page's two CRC bytes, so they are added to reach the next page.
    at += n + 2;
  }
  return out;
}

// Replaces the map with one page listing just these objects, then an empty page. The objects' own
// bytes do not move, so offsets taken from the original file still hold; the others are simply no
// longer reachable through the map.
void KeepOnly(std::vector<uint8_t>& f, const std::map<uint64_t, size_t>& keep) {
  size_t at = 0, length = 0;
  ASSERT_TRUE(MapSection(f, &at, &length));
  std::vector<uint8_t> s = {0, 0};
  uint64_t handle = 0;
  int64_t location = 0;
  // std::map iterates by ascending handle, which keeps each handle difference non-negative, as the
  // unsigned form needs.
  for (const auto& [h, l] : keep) {
    PutUmc(s, h - handle);
    PutMc(s, static_cast<int64_t>(l) - location);
    handle = h;
    location = static_cast<int64_t>(l);
  }
  // The size must be filled in before the checksum is taken, since the checksum covers it, and
  // before the CRC bytes are added, since it does not count them.
  s[0] = static_cast<uint8_t>(s.size() >> 8);
  s[1] = static_cast<uint8_t>(s.size());
  uint16_t crc = DwgCrc(s.data(), s.size(), 0xC0C1);
  s.push_back(static_cast<uint8_t>(crc >> 8));
  s.push_back(static_cast<uint8_t>(crc));
  s.push_back(0);
  s.push_back(2);
  // The new map is written over the old one in place, so it must not be longer, or it would
  // overwrite what follows.
  ASSERT_LE(s.size(), length);
  std::memcpy(f.data() + at, s.data(), s.size());
}

// The object's data: where it starts and how many bytes; its CRC follows.
void ObjectData(const std::vector<uint8_t>& f, size_t location, size_t* data, uint32_t* n) {
  // The size field in front of the data varies in length, so the reader's bit position after it,
  // divided by 8, tells where the data begins.
  DwgBits head(f.data() + location, f.size() - location);
  *n = head.MS();
  *data = location + head.position() / 8;
}
void FixCrc(std::vector<uint8_t>& f, size_t location) {
  size_t data = 0;
  uint32_t n = 0;
  ObjectData(f, location, &data, &n);
  // The checksum runs from the size field through the last data byte. It is stored low byte first,
  // the other way round from the map page's.
  uint16_t crc = DwgCrc(f.data() + location, data - location + n, 0xC0C1);
  f[data + n] = static_cast<uint8_t>(crc);
  f[data + n + 1] = static_cast<uint8_t>(crc >> 8);
}

TEST(KitDwgEntities, CountsAreHeldAgainstTheObjectsBits) {
  KRT_REQUIRE_TESTDATA(path, "dwg/example_2000.dwg");
  const std::vector<uint8_t> original = FileBytes(path);
  Drawing whole = Read(path);
  auto hatches = OfKind(whole, "HATCH");
  ASSERT_EQ(hatches.size(), 1u);
  const KitHandle hatch = hatches[0]->handle;
  std::map<uint64_t, size_t> map = ObjectMap(original);
  ASSERT_TRUE(map.count(hatch));
  // The hatch alone, with the model space and layer it names, reads as in the whole file.
  std::map<uint64_t, size_t> keep;
  for (const auto& [h, l] : map)
    if (h == hatch || h <= 0x20) keep[h] = l;
  // Same length as the original, with only the map rewritten, so the offsets in map are valid in
  // this copy too.
  std::vector<uint8_t> small = original;
  KeepOnly(small, keep);
  {
    Drawing d;
    KitStatus s;
    ASSERT_TRUE(ReadDwg(small.data(), small.size(), &d, &s)) << KitErrorText(s);
    ASSERT_EQ(OfKind(d, "HATCH").size(), 1u);
    EXPECT_EQ(ViewHatch(RecordView(d, *OfKind(d, "HATCH")[0])).paths.size(), ViewHatch(RecordView(whole, *hatches[0])).paths.size());
  }
  size_t data = 0;
  uint32_t n = 0;
  ObjectData(small, map[hatch], &data, &n);
  int decoded = 0, refused = 0;
  // Every bit of the hatch's data flipped in turn, its CRC made good: the reader decodes it, or
  // keeps it raw and names it, and reads no bit past the object.
  for (size_t bit = 0; bit < size_t{n} * 8; ++bit) {
    // A fresh copy each turn keeps the flips from adding up: each drawing read differs from the
    // small one by one bit and the CRC that goes with it.
    std::vector<uint8_t> f = small;
    // Bits are numbered from the high end of each byte, so bit 10 is mask 0x20 in byte 1.
    f[data + bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
    // Without a matching CRC the object would be rejected for its checksum, and the flipped count
    // or field would never be put to the decoder.
    FixCrc(f, map[hatch]);
    Drawing d;
    KitStatus s;
    // A copy refused as a whole counts as neither decoded nor kept raw.
    if (!ReadDwg(f.data(), f.size(), &d, &s)) continue;
    bool raw = false;
    for (const std::string& line : d.kept_raw) raw |= line.find("HATCH: data does not fit") != std::string::npos;
    (raw ? refused : decoded) += 1;
  }
  // Both totals must be above zero, which shows that the sweep reached bits that matter to the
  // counts as well as bits that merely change a value.
  EXPECT_GT(refused, 0) << "flipped counts are caught";
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace platform::dwgkit
