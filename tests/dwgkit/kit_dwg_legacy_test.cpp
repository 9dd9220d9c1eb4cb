// Drawings of the releases before R13: the real files of AC2.10 .. AC1009 against their DXF twins
// (read by the kit's DXF reader and by ezdxf), every entity of the other real ones decoded or kept
// raw with its reason, and cut and flipped copies refused as damaged or read up to the damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dwg_legacy_reader.h"
#include "platform/dwgkit/dwg_reader.h"
#include "platform/dwgkit/dwg_writer.h"
#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/dxf_writer.h"
#include "tests/dwgkit/dxf_peers.h"
#include "tests/support/test_files.h"

namespace platform::dwgkit {
namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

const char* const kLegacyFiles[] = {
    "dwg/r1.4_entities.dwg", "dwg/r2.10_entities.dwg", "dwg/r2.10_block.dwg", "dwg/r2.6_entities.dwg",
    "dwg/r2.6_dim.dwg",      "dwg/r9_entities.dwg",    "dwg/r10_entities.dwg", "dwg/r11_entities-2d.dwg",
    "dwg/r11_entities-3d.dwg", "dwg/r11_ACEB10.dwg"};

// The groups a twin must agree on: kind, layer, colour, points, sizes, angles, texts, names.
bool Compared(const Group& g) {
  const int c = g.code;
  return c == 1 || c == 2 || c == 8 || c == 62 || (c >= 10 && c <= 53) || c == 66 || c == 70;
}

struct Entity {
  std::string kind;
  std::vector<std::pair<int, std::string>> texts;
  std::vector<std::pair<int, double>> numbers;
};

std::vector<Entity> ModelEntities(const Drawing& d) {
  std::vector<Entity> out;
  for (uint32_t r : d.ModelSpace()->entities) {
    const Record& rec = d.records[r];
    Entity e;
    e.kind = std::string(d.KindName(rec));
    for (uint32_t k = 1; k < rec.count; ++k) {
      const Group& g = d.GroupOf(rec, k);
      if (!Compared(g)) continue;
      if (g.type == GroupType::kText) e.texts.push_back({g.code, std::string(d.Bytes(g))});
      else if (g.type == GroupType::kReal) e.numbers.push_back({g.code, g.real});
      else if (g.type == GroupType::kInteger) e.numbers.push_back({g.code, static_cast<double>(g.integer)});
    }
    out.push_back(std::move(e));
  }
  return out;
}

double Number(const Entity& e, int code, double fallback = 0) {
  for (const auto& [c, v] : e.numbers)
    if (c == code) return v;
  return fallback;
}
std::string TextOf(const Entity& e, int code) {
  for (const auto& [c, v] : e.texts)
    if (c == code) return v;
  return "";
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Drawing ReadOk(const std::string& path) {
  Drawing d;
  KitStatus s;
  EXPECT_TRUE(ReadDrawingFile(path.c_str(), &d, &s)) << path << ": " << KitErrorText(s);
  return d;
}

TEST(KitDwgLegacy, TwinsAgreeWithTheirDxfFiles) {
  struct Twin {
    const char* dwg;
    const char* dxf;
  } twins[] = {{"dwg/r2.10_entities.dwg", "dxf/libredwg_r2.10_entities.dxf"},
               {"dwg/r11_entities-2d.dwg", "dxf/libredwg_r11_entities-2d.dxf"},
               {"dwg/r11_entities-3d.dwg", "dxf/libredwg_r11_entities-3d.dxf"}};
  for (const Twin& t : twins) {
    KRT_REQUIRE_TESTDATA(dwg_path, t.dwg);
    KRT_REQUIRE_TESTDATA(dxf_path, t.dxf);
    Drawing dwg = ReadOk(dwg_path), dxf = ReadOk(dxf_path);
    ASSERT_TRUE(dwg.ModelSpace() && dxf.ModelSpace()) << t.dwg;
    EXPECT_EQ(dwg.kind, kKindDwg);
    EXPECT_EQ(dwg.acadver, dxf.acadver) << t.dwg;
    EXPECT_TRUE(dwg.damage.empty()) << t.dwg << ": " << dwg.damage.front();
    std::vector<Entity> a = ModelEntities(dwg), b = ModelEntities(dxf);
    ASSERT_EQ(a.size(), b.size()) << t.dwg;
    for (size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE(std::string(t.dwg) + " entity " + std::to_string(i) + " " + b[i].kind);
      EXPECT_EQ(a[i].kind, b[i].kind);
      EXPECT_EQ(Upper(TextOf(a[i], 8)), Upper(TextOf(b[i], 8)));
      EXPECT_EQ(Number(a[i], 62, 256), Number(b[i], 62, 256));
      if (b[i].kind != "SHAPE") { EXPECT_EQ(TextOf(a[i], 2), TextOf(b[i], 2)); }
      if (b[i].kind == "TEXT" || b[i].kind == "ATTDEF" || b[i].kind == "ATTRIB") {
        EXPECT_EQ(TextOf(a[i], 1), TextOf(b[i], 1));
      }
      // Points, sizes and angles, as far as the twin states them: it prints six decimals, so
      // they agree to half of the last one.
      for (const auto& [code, v] : b[i].numbers) {
        if (code < 10 || code > 53 || (code >= 37 && code <= 39)) continue;
        EXPECT_NEAR(Number(a[i], code, 0), v, 5e-7 + 1e-12 * std::fabs(v)) << "group " << code;
      }
    }
    // The layers in order, and the blocks by name.
    const Table* la = dwg.FindTable("LAYER");
    const Table* lb = dxf.FindTable("LAYER");
    ASSERT_TRUE(la && lb);
    std::vector<std::string> na, nb;
    for (uint32_t r : la->entries) na.push_back(Upper(std::string(RecordView(dwg, dwg.records[r]).Text(2))));
    for (uint32_t r : lb->entries) nb.push_back(Upper(std::string(RecordView(dxf, dxf.records[r]).Text(2))));
    EXPECT_EQ(na, nb) << t.dwg;
    for (const Block& blk : dxf.blocks)
      if (blk.begin != UINT32_MAX) { EXPECT_NE(dwg.FindBlock(blk.name), nullptr) << t.dwg << " " << blk.name; }
    // ezdxf reads the twin with the same model-space kinds.
    if (auto peer = peers::ReadWithEzdxf(dxf_path)) {
      ASSERT_FALSE(peer->refused) << t.dxf;
      ASSERT_EQ(peer->entities.size(), a.size()) << t.dxf;
      for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(peer->entities[i][0], a[i].kind) << t.dxf << " " << i;
      std::vector<std::string> peer_layers;
      for (const std::string& l : peer->layers) peer_layers.push_back(Upper(l));
      EXPECT_EQ(na, peer_layers) << t.dxf;
    }
  }
}

TEST(KitDwgLegacy, BlocksByTheirTableNamesAndTheInsertsOfThem) {
  KRT_REQUIRE_TESTDATA(path, "dwg/r2.10_block.dwg");
  Drawing d = ReadOk(path);
  ASSERT_NE(d.ModelSpace(), nullptr);
  EXPECT_TRUE(d.ModelSpace()->entities.empty()) << "this drawing holds only its blocks";
  // A name fills its 32 bytes but for its NUL.
  for (const char* name : {"ABCDEFGHIJKLMNOPQRSTUVWXYZ12345", "BLOCK"}) {
    const Block* b = d.FindBlock(name);
    ASSERT_NE(b, nullptr) << name;
    ASSERT_EQ(b->entities.size(), 1u) << name;
    EXPECT_EQ(d.KindName(d.records[b->entities[0]]), "LINE");
  }
  KRT_REQUIRE_TESTDATA(twin, "dwg/r2.10_entities.dwg");
  d = ReadOk(twin);
  for (uint32_t r : d.ModelSpace()->entities) {
    RecordView v(d, d.records[r]);
    if (v.Kind() != "INSERT") continue;
    const Block* b = d.FindBlock(v.Text(2));
    ASSERT_NE(b, nullptr) << v.Text(2);
    EXPECT_FALSE(b->entities.empty()) << v.Text(2);
  }
}

TEST(KitDwgLegacy, DimensionsNameTheBlocksThatDrawThem) {
  KRT_REQUIRE_TESTDATA(path, "dwg/r2.6_dim.dwg");
  Drawing d = ReadOk(path);
  int dimensions = 0;
  std::set<std::string> blocks;
  for (uint32_t r : d.ModelSpace()->entities) {
    RecordView v(d, d.records[r]);
    if (v.Kind() != "DIMENSION") continue;
    ++dimensions;
    const Block* b = d.FindBlock(v.Text(2));
    ASSERT_NE(b, nullptr) << v.Text(2);
    EXPECT_FALSE(b->entities.empty()) << v.Text(2);
    blocks.insert(std::string(v.Text(2)));
  }
  EXPECT_EQ(dimensions, 5);
  EXPECT_EQ(blocks.size(), 5u) << "each dimension has its own picture";
}

TEST(KitDwgLegacy, EveryEntityIsOfAKnownKindOrKeptRawWithItsReason) {
  const std::set<std::string> known = {"LINE", "POINT", "CIRCLE", "ARC", "TEXT", "SHAPE", "TRACE", "SOLID",
                                       "INSERT", "ATTDEF", "POLYLINE", "DIMENSION", "VIEWPORT", "3DFACE",
                                       "REPEAT", "ENDREP", "LOAD"};
  for (const char* file : kLegacyFiles) {
    KRT_REQUIRE_TESTDATA(path, file);
    Drawing d = ReadOk(path);
    if (!d.ModelSpace()) continue;
    EXPECT_TRUE(d.damage.empty()) << file << ": " << d.damage.front();
    if (std::string(file) != "dwg/r2.10_block.dwg") { EXPECT_FALSE(d.ModelSpace()->entities.empty()) << file; }
    EXPECT_LE(d.version, kVersionR12) << file;
    size_t raw = 0;
    for (uint32_t r : d.ModelSpace()->entities) {
      std::string kind(d.KindName(d.records[r]));
      if (!known.count(kind)) ++raw;
      // Files before AC1009 store no handles: the kit's own, marked so.
      if (d.version < kVersionR12) { EXPECT_TRUE(d.records[r].flags & kHandleGiven) << file; }
    }
    EXPECT_LE(raw, d.kept_raw.size()) << file;
    for (const std::string& line : d.kept_raw) EXPECT_NE(line.find(": "), std::string::npos) << line;
  }
  // The real drawing has its handles and all of its 1,800 entities decoded.
  KRT_REQUIRE_TESTDATA(real, "dwg/r11_ACEB10.dwg");
  Drawing d = ReadOk(real);
  EXPECT_TRUE(d.kept_raw.empty()) << d.kept_raw.front();
  EXPECT_EQ(d.FindTable("LAYER")->entries.size(), 13u);
  EXPECT_FALSE(d.records[d.ModelSpace()->entities.front()].flags & kHandleGiven);
}

TEST(KitDwgLegacy, TheFirstReleasesReadAsTheirTextTwinSays) {
  // The twin of this drawing is in the first releases' own text form, which ezdxf does not
  // read; its values are these.
  KRT_REQUIRE_TESTDATA(path, "dwg/r1.4_entities.dwg");
  Drawing d = ReadOk(path);
  ASSERT_NE(d.ModelSpace(), nullptr);
  EXPECT_EQ(d.acadver, "AC1.40");
  EXPECT_EQ(d.version, kVersionR1);
  EXPECT_TRUE(d.damage.empty()) << d.damage.front();
  std::vector<Entity> e = ModelEntities(d);
  std::vector<std::string> kinds;
  for (const Entity& x : e) kinds.push_back(x.kind);
  EXPECT_EQ(kinds, std::vector<std::string>({"POINT", "LINE", "ARC", "CIRCLE", "TEXT", "TRACE", "REPEAT",
                                             "POINT", "ENDREP", "INSERT", "LOAD", "SHAPE", "SOLID"}));
  ASSERT_EQ(e.size(), 13u);
  EXPECT_EQ(TextOf(e[0], 8), "1") << "layers are numbers";
  EXPECT_EQ(std::vector<double>({Number(e[1], 10), Number(e[1], 20), Number(e[1], 11), Number(e[1], 21)}),
            std::vector<double>({2, 3, 3, 4}));
  EXPECT_NEAR(Number(e[2], 50), 270, 1e-9);
  EXPECT_EQ(TextOf(e[4], 1), "FOO");
  EXPECT_NEAR(Number(e[4], 40), 0.75, 1e-9);
  EXPECT_EQ(TextOf(e[9], 2), "BLOCK1");
  EXPECT_NEAR(Number(e[9], 50), 30, 1e-9);
  EXPECT_EQ(TextOf(e[11], 2), "#131") << "the shape's number, its file not read";
  EXPECT_EQ(std::vector<double>({Number(e[12], 13), Number(e[12], 23)}), std::vector<double>({8, 4}));
  const Block* b = d.FindBlock("BLOCK1");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->entities.size(), 1u);
  EXPECT_EQ(d.KindName(d.records[b->entities[0]]), "LINE");
  for (uint32_t r : d.ModelSpace()->entities) EXPECT_TRUE(d.records[r].flags & kHandleGiven);
}

TEST(KitDwgLegacy, DamagedCopiesAreRefusedOrReadUpToTheDamage) {
  for (const char* file : kLegacyFiles) {
    KRT_REQUIRE_TESTDATA(path, file);
    const std::vector<uint8_t> whole = FileBytes(path);
    const size_t step = std::max<size_t>(1, whole.size() / 97);
    for (size_t n = 0; n < whole.size(); n += step) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
      Drawing d;
      KitStatus s;
      if (ReadDwg(cut.data(), cut.size(), &d, &s)) {
        EXPECT_NE(d.ModelSpace(), nullptr) << file << " cut at " << n;
        continue;
      }
      EXPECT_TRUE(s.error == kKitDamagedAtOffset || s.error == kKitNotADrawing ||
                  s.error == kKitVersionNotSupported)
          << file << " cut at " << n << ": " << KitErrorText(s);
      EXPECT_TRUE(d.records.empty());
    }
    for (size_t at = 0; at < whole.size(); at += step) {
      std::vector<uint8_t> bad = whole;
      bad[at] ^= 0x5A;
      Drawing d;
      KitStatus s;
      if (!ReadDwg(bad.data(), bad.size(), &d, &s)) {
        EXPECT_TRUE(s.error == kKitDamagedAtOffset || s.error == kKitVersionNotSupported ||
                    s.error == kKitNotADrawing)
            << file << " flipped at " << at << ": " << KitErrorText(s);
      }
    }
  }
  // Cut inside its entities, the drawing keeps those before the cut and says where it ended.
  KRT_REQUIRE_TESTDATA(path, "dwg/r11_ACEB10.dwg");
  std::vector<uint8_t> bytes = FileBytes(path);
  bytes.resize(0x3000);
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDwg(bytes.data(), bytes.size(), &d, &s)) << KitErrorText(s);
  ASSERT_FALSE(d.damage.empty());
  EXPECT_EQ(d.damage.front(), "entities: section ends past the file");
  EXPECT_GT(d.ModelSpace()->entities.size(), 50u);
}

TEST(KitDwgLegacy, JumpsLeadIntoTheExtraSectionAndBackOnce) {
  KRT_REQUIRE_TESTDATA(path, "dwg/r10_entities.dwg");
  std::vector<uint8_t> bytes = FileBytes(path);
  Drawing whole;
  KitStatus s;
  ASSERT_TRUE(ReadDwg(bytes.data(), bytes.size(), &whole, &s));
  // The second polyline starts in the extra section and its vertices follow back in the entity
  // section: it is in its place, with its three vertices and closed.
  std::vector<std::string> kinds;
  for (uint32_t r : whole.ModelSpace()->entities) kinds.emplace_back(whole.KindName(whole.records[r]));
  ASSERT_EQ(std::count(kinds.begin(), kinds.end(), "POLYLINE"), 2);
  const uint32_t second = whole.ModelSpace()->entities[std::find(kinds.rbegin(), kinds.rend(), "POLYLINE").base() - kinds.begin() - 1];
  EXPECT_EQ(whole.records[second].children, 4u);
  EXPECT_EQ(RecordView(whole, whole.records[second]).Integer(70), 1);
  EXPECT_TRUE(whole.kept_raw.empty()) << whole.kept_raw.front();
  // The jump back made to lead to the first jump again: the walk ends there, with what it read.
  ASSERT_EQ(bytes[0x10c9], 18);
  bytes[0x10cd] = 0x47;
  Drawing d;
  ASSERT_TRUE(ReadDwg(bytes.data(), bytes.size(), &d, &s));
  ASSERT_EQ(d.damage.size(), 1u);
  EXPECT_EQ(d.damage[0], "entities: jump at 2119");
  EXPECT_LT(d.ModelSpace()->entities.size(), whole.ModelSpace()->entities.size());
}

TEST(KitDwgLegacy, ACrcThatDoesNotMatchKeepsTheEntityRaw) {
  KRT_REQUIRE_TESTDATA(path, "dwg/r11_entities-2d.dwg");
  std::vector<uint8_t> bytes = FileBytes(path);
  bytes[0x6cf + 8] ^= 0x01;  // inside the first entity, a point
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDwg(bytes.data(), bytes.size(), &d, &s)) << KitErrorText(s);
  ASSERT_EQ(d.kept_raw.size(), 1u);
  EXPECT_EQ(d.kept_raw[0], "6CF POINT: CRC");
  ASSERT_EQ(d.damage.size(), 1u);
  EXPECT_EQ(d.damage[0], "entity at 6CF: CRC");
  EXPECT_EQ(d.ModelSpace()->entities.size(), 13u) << "the entity keeps its place";
}

TEST(KitDwgLegacy, AWrongSentinelOrHeaderCrcIsDamage) {
  // r11_entities-2d.dwg: its header's CRC at 1725 and the entity section's sentinel at 1727,
  // the entities to 2860, the tables' sentinels around each, the blocks from 4559 to 5198, an
  // empty extra section at 5230 and the second header from 5246 to the file's end.
  struct Case {
    size_t at;
    int64_t refused_at;  // -1: the drawing reads, with the line below as its only damage
    const char* what;
  } cases[] = {
      {1725, 1725, "file header CRC"},
      {0x13A, 1725, "file header CRC"},  // a header variable: the CRC covers them all
      {1727 + 5, 1727, "file header sentinel"},
      {2860, -1, "entities: sentinel at 2860"},
      {2876 + 15, -1, "BLOCK: sentinel at 2876"},
      {3141 + 7, -1, "LAYER: sentinel at 3141"},
      {4527, -1, "VX: sentinel at 4527"},
      {4543 + 1, -1, "blocks: sentinel at 4543"},
      {5198 + 2, -1, "blocks: sentinel at 5198"},
      {5214, -1, "extras: sentinel at 5214"},
      {5230 + 9, -1, "extras: sentinel at 5230"},
      {5246, -1, "second header: sentinel at 5246"},
      {5300, -1, "second header: CRC at 5398"},
      {5398, -1, "second header: CRC at 5398"},
      {5400 + 15, -1, "second header: sentinel at 5400"},
  };
  KRT_REQUIRE_TESTDATA(path, "dwg/r11_entities-2d.dwg");
  const std::vector<uint8_t> whole = FileBytes(path);
  ASSERT_EQ(whole.size(), 5416u);
  for (const Case& c : cases) {
    SCOPED_TRACE("flipped at " + std::to_string(c.at));
    std::vector<uint8_t> bytes = whole;
    bytes[c.at] ^= 0x10;
    Drawing d;
    KitStatus s;
    const bool read = ReadDwg(bytes.data(), bytes.size(), &d, &s);
    if (c.refused_at >= 0) {
      ASSERT_FALSE(read);
      EXPECT_EQ(s.error, kKitDamagedAtOffset);
      EXPECT_EQ(s.where, c.refused_at);
      EXPECT_EQ(s.name, c.what);
      EXPECT_TRUE(d.records.empty());
      continue;
    }
    ASSERT_TRUE(read) << KitErrorText(s);
    EXPECT_EQ(d.damage, std::vector<std::string>{c.what});
    EXPECT_TRUE(d.kept_raw.empty()) << d.kept_raw.front();
    EXPECT_EQ(d.ModelSpace()->entities.size(), 13u) << "the entities read before the damage stay";
    const std::string what = c.what;
    // A table or section whose opening sentinel is wrong is left out; the rest is read.
    const Block* block = d.FindBlock("BLOCK1");
    if (what.starts_with("blocks: sentinel at 4543")) {
      EXPECT_TRUE(block == nullptr || block->entities.empty());
    } else if (what.starts_with("BLOCK:")) {
      EXPECT_EQ(block, nullptr) << "a block is named by its table";
    } else {
      ASSERT_NE(block, nullptr);
      EXPECT_FALSE(block->entities.empty());
    }
    EXPECT_EQ(d.FindTable("LAYER")->entries.size(), 2u);
  }
}

TEST(KitDwgLegacy, HeaderVariablesAtTheirPlacesAgreeWithTheTwins) {
  const char* const reals[] = {"$LTSCALE", "$TEXTSIZE", "$TRACEWID", "$SKETCHINC", "$DIMSCALE", "$DIMASZ",
                               "$DIMEXO",  "$DIMDLI",   "$DIMEXE",   "$DIMTP",     "$DIMTM",    "$DIMTXT",
                               "$DIMCEN",  "$LIMMAX"};
  const char* const others[] = {"$LUNITS", "$LUPREC", "$CLAYER", "$MENU"};
  struct Twin {
    const char* dwg;
    const char* dxf;
  } twins[] = {{"dwg/r2.10_entities.dwg", "dxf/libredwg_r2.10_entities.dxf"},
               {"dwg/r11_entities-2d.dwg", "dxf/libredwg_r11_entities-2d.dxf"},
               {"dwg/r11_entities-3d.dwg", "dxf/libredwg_r11_entities-3d.dxf"}};
  for (const Twin& t : twins) {
    KRT_REQUIRE_TESTDATA(dwg_path, t.dwg);
    KRT_REQUIRE_TESTDATA(dxf_path, t.dxf);
    Drawing dwg = ReadOk(dwg_path), dxf = ReadOk(dxf_path);
    for (const char* name : reals) {
      ASSERT_NE(dxf.FindHeader(name), nullptr) << t.dxf << " " << name;
      ASSERT_NE(dwg.FindHeader(name), nullptr) << t.dwg << " " << name;
      EXPECT_NEAR(HeaderReal(dwg, name, -1), HeaderReal(dxf, name, -2), 1e-9) << t.dwg << " " << name;
    }
    for (const char* name : others) {
      ASSERT_NE(dwg.FindHeader(name), nullptr) << t.dwg << " " << name;
      EXPECT_EQ(HeaderText(dwg, name), HeaderText(dxf, name)) << t.dwg << " " << name;
    }
    // No twin names a code page: the texts are read as 1252.
    EXPECT_EQ(dwg.code_page, "ANSI_1252") << t.dwg;
  }
  // The real drawing's current layer is not the first: it names one of its layers.
  KRT_REQUIRE_TESTDATA(real, "dwg/r11_ACEB10.dwg");
  Drawing d = ReadOk(real);
  const std::string current = HeaderText(d, "$CLAYER");
  std::vector<std::string> layers;
  for (uint32_t r : d.FindTable("LAYER")->entries) layers.emplace_back(RecordView(d, d.records[r]).Text(2));
  EXPECT_NE(std::find(layers.begin(), layers.end(), current), layers.end()) << current;
  EXPECT_NE(current, "0");
}

TEST(KitDwgLegacy, SavedAsDxfReadsBackAsR12WithTheSameEntities) {
  for (const char* file : {"dwg/r11_entities-2d.dwg", "dwg/r2.10_entities.dwg", "dwg/r11_ACEB10.dwg",
                           "dwg/r1.4_entities.dwg", "dwg/r10_entities.dwg"}) {
    KRT_REQUIRE_TESTDATA(path, file);
    Drawing d = ReadOk(path);
    std::string bytes;
    KitStatus s;
    ASSERT_TRUE(WriteDxf(d, kDxfAscii, &bytes, &s)) << KitErrorText(s);
    std::string out = krt::test::WriteScratchFile("legacy.dxf", bytes);
    Drawing back = ReadOk(out);
    EXPECT_EQ(back.acadver, "AC1009") << file;
    std::vector<Entity> a = ModelEntities(d), b = ModelEntities(back);
    ASSERT_EQ(a.size(), b.size()) << file;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].kind, b[i].kind) << file << " " << i;
      EXPECT_EQ(TextOf(a[i], 8), TextOf(b[i], 8)) << file << " " << i;
      EXPECT_EQ(Number(a[i], 10), Number(b[i], 10)) << file << " " << i;
      EXPECT_EQ(Number(a[i], 21), Number(b[i], 21)) << file << " " << i;
    }
    if (auto peer = peers::ReadWithEzdxf(out)) {
      ASSERT_FALSE(peer->refused) << file;
      ASSERT_EQ(peer->entities.size(), a.size()) << file;
      for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(peer->entities[i][0], a[i].kind) << file << " " << i;
        // ezdxf keeps the kinds of the first releases without their layer.
        if (a[i].kind != "REPEAT" && a[i].kind != "ENDREP" && a[i].kind != "LOAD") {
          EXPECT_EQ(Upper(peer->entities[i][2]), Upper(TextOf(a[i], 8))) << file << " " << i;
        }
      }
    }
  }
}

// Saved as AC1015 on the bytes it was read from, as the document's Save As does, each drawing
// reads back with its model space's kinds, layers and coordinates.
TEST(KitDwgLegacy, SavedAsDwgReadsBackWithTheSameEntities) {
  for (const char* file : kLegacyFiles) {
    KRT_REQUIRE_TESTDATA(path, file);
    SCOPED_TRACE(file);
    const std::vector<uint8_t> base = FileBytes(path);
    Drawing d = ReadOk(path);
    std::string bytes;
    KitStatus s;
    ASSERT_TRUE(WriteDwg(d, base.data(), base.size(), &bytes, &s)) << KitErrorText(s);
    Drawing back;
    ASSERT_TRUE(ReadDwg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &back, &s)) << KitErrorText(s);
    EXPECT_EQ(back.acadver, "AC1015");
    // The first releases' kinds AC1015 lacks: a REPEAT .. ENDREP run becomes one INSERT of
    // what it repeats (checked by kind only), and LOAD, which draws nothing, is left out.
    std::vector<Entity> a, b = ModelEntities(back);
    std::vector<bool> repeat;
    bool inside = false;
    for (Entity& e : ModelEntities(d)) {
      if (e.kind == "REPEAT") {
        a.push_back({"INSERT", {}, {}});
        repeat.push_back(true);
        inside = true;
      } else if (e.kind == "ENDREP") {
        inside = false;
      } else if (!inside && e.kind != "LOAD") {
        a.push_back(std::move(e));
        repeat.push_back(false);
      }
    }
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE("entity " + std::to_string(i) + " " + a[i].kind);
      EXPECT_EQ(a[i].kind, b[i].kind);
      if (repeat[i]) continue;
      EXPECT_EQ(TextOf(a[i], 8), TextOf(b[i], 8));
      for (int code : {10, 20, 30, 11, 21, 31}) EXPECT_EQ(Number(a[i], code), Number(b[i], code)) << "group " << code;
    }
  }
}

}  // namespace
}  // namespace platform::dwgkit
