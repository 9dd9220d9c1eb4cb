// The kit's binary drawing reader: the bit codes by exact values, real files against their DXF
// twins (read by the kit's DXF reader) and against GDAL's CAD driver, later versions refused, and
// damaged copies refused or read in part, never read past the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dwg_bits.h"
#include "platform/dwgkit/dwg_reader.h"
#include "platform/dwgkit/dxf_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace platform::dwgkit {
namespace {

// Writes bits the way the file stores them: each byte's most significant bit first.
class BitWriter {
 public:
  BitWriter& Bits(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bit_ % 8 == 0) bytes_.push_back(0);
      if ((v >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bit_ % 8));
      ++bit_;
    }
    return *this;
  }
  BitWriter& Byte(uint8_t v) { return Bits(v, 8); }
  BitWriter& Bytes(std::initializer_list<uint8_t> v) {
    for (uint8_t b : v) Byte(b);
    return *this;
  }
  BitWriter& Double(double d) {
    uint8_t b[8];
    std::memcpy(b, &d, 8);
    for (uint8_t c : b) Byte(c);
    return *this;
  }
  DwgBits Reader() const { return DwgBits(bytes_.data(), bytes_.size(), bit_); }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bit_ = 0;
};

TEST(KitDwgReader, BitCodesGiveTheirValues) {
  struct Case {
    const char* what;
    BitWriter bits;
    double (*read)(DwgBits&);
    double expected;
  } cases[] = {
      {"BS 00: a short follows, low byte first", BitWriter().Bits(0, 2).Bytes({0x34, 0x12}),
       [](DwgBits& b) { return double(b.BS()); }, 0x1234},
      {"BS 01: an unsigned byte", BitWriter().Bits(1, 2).Byte(0xF0), [](DwgBits& b) { return double(b.BS()); }, 240},
      {"BS 10: zero", BitWriter().Bits(2, 2), [](DwgBits& b) { return double(b.BS()); }, 0},
      {"BS 11: 256", BitWriter().Bits(3, 2), [](DwgBits& b) { return double(b.BS()); }, 256},
      {"BL 00: a long follows", BitWriter().Bits(0, 2).Bytes({0x78, 0x56, 0x34, 0x12}),
       [](DwgBits& b) { return double(b.BL()); }, 0x12345678},
      {"BL 01: a byte", BitWriter().Bits(1, 2).Byte(7), [](DwgBits& b) { return double(b.BL()); }, 7},
      {"BD 00: a double follows", BitWriter().Bits(0, 2).Double(-2.5), [](DwgBits& b) { return b.BD(); }, -2.5},
      {"BD 01: one", BitWriter().Bits(1, 2), [](DwgBits& b) { return b.BD(); }, 1.0},
      {"BD 10: zero", BitWriter().Bits(2, 2), [](DwgBits& b) { return b.BD(); }, 0.0},
      {"DD 00: the default", BitWriter().Bits(0, 2), [](DwgBits& b) { return b.DD(7.25); }, 7.25},
      {"DD 11: a double follows", BitWriter().Bits(3, 2).Double(3.5), [](DwgBits& b) { return b.DD(7.25); }, 3.5},
      // Code 10 puts two bytes at 4..5, then four at 0..3: 4.0 is 00 00 00 00 00 00 10 40, and
      // 0x80 in byte 5 is the mantissa's bit 2^-5, so the value is 4 * (1 + 2^-5).
      {"DD 10: six bytes patch the default", BitWriter().Bits(2, 2).Bytes({0x00, 0x80, 0, 0, 0, 0}),
       [](DwgBits& b) { return b.DD(4.0); }, 4.125},
      {"MC, two bytes, unsigned", BitWriter().Bytes({0x82, 0x01}), [](DwgBits& b) { return double(b.UMC()); }, 130},
      {"MC, sign in the last byte", BitWriter().Bytes({0x82, 0x41}), [](DwgBits& b) { return double(b.MC()); }, -130},
      {"MC, one byte, negative", BitWriter().Byte(0x45), [](DwgBits& b) { return double(b.MC()); }, -5},
      {"MS, two words", BitWriter().Bytes({0x01, 0x80, 0x02, 0x00}), [](DwgBits& b) { return double(b.MS()); }, 65537},
      {"3B: 110", BitWriter().Bits(6, 3), [](DwgBits& b) { return double(b.ThreeB()); }, 6},
      {"3B: 0", BitWriter().Bits(0, 1), [](DwgBits& b) { return double(b.ThreeB()); }, 0},
      {"BT, R2000: one bit for zero", BitWriter().Bits(1, 1), [](DwgBits& b) { return b.BT(true); }, 0},
      {"BE, R2000: one bit for the Z axis", BitWriter().Bits(1, 1), [](DwgBits& b) { return b.BE(true).z; }, 1},
  };
  for (Case& c : cases) {
    DwgBits b = c.bits.Reader();
    EXPECT_EQ(c.read(b), c.expected) << c.what;
    EXPECT_TRUE(b.ok()) << c.what;
    EXPECT_EQ(b.Remaining(), 0u) << c.what << ": every bit written is read";
  }
}

TEST(KitDwgReader, HandlesAndTextsAndTheirBounds) {
  BitWriter handles;
  handles.Bytes({0x52, 0x01, 0x2C}).Bytes({0xC1, 0x03}).Byte(0x60);
  DwgBits b = handles.Reader();
  DwgRef hard = b.H();
  EXPECT_EQ(hard.code, 5);
  EXPECT_EQ(hard.value, 0x12Cu);
  EXPECT_EQ(b.H().Absolute(0x100), 0xFDu) << "code C: the referrer's handle less the offset";
  EXPECT_EQ(b.H().Absolute(0x100), 0x101u) << "code 6: the next handle";
  EXPECT_TRUE(b.ok());

  BitWriter abc;
  abc.Bits(1, 2).Byte(3).Bytes({'a', 'b', 'c'});
  DwgBits text = abc.Reader();
  EXPECT_EQ(text.TV(), "abc");

  // Past the end every read gives zero and the reader stays failed.
  BitWriter three;
  three.Bits(0, 2).Bytes({1, 2, 3});
  DwgBits shortd = three.Reader();
  EXPECT_EQ(shortd.BD(), 0.0);
  EXPECT_FALSE(shortd.ok());
  // A text longer than the data is refused before anything is made of it.
  BitWriter x;
  x.Bits(0, 2).Bytes({0xFF, 0xFF}).Byte('x');
  DwgBits longtext = x.Reader();
  EXPECT_EQ(longtext.TV(), "");
  EXPECT_FALSE(longtext.ok());
  // A handle of more than eight bytes is damage.
  BitWriter nine;
  nine.Byte(0x09);
  DwgBits wide = nine.Reader();
  wide.H();
  EXPECT_FALSE(wide.ok());
  // The check value of the file's blocks is CRC-16 (reflected 0x8005).
  const char check[] = "123456789";
  EXPECT_EQ(DwgCrc(reinterpret_cast<const uint8_t*>(check), 9, 0), 0xBB3D);
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> ModelKinds(const Drawing& d) {
  std::vector<std::string> out;
  for (uint32_t r : d.ModelSpace()->entities) out.emplace_back(d.KindName(d.records[r]));
  return out;
}

TEST(KitDwgReader, RealFilesGiveTheirEntities) {
  struct Case {
    const char* file;
    int version;
    std::vector<std::string> kinds;
    std::vector<std::string> layers;  // of the entities, in order
  } cases[] = {
      {"dwg/line_r2000.dwg", kVersionR2000, {"LINE"}, {"0"}},
      {"dwg/point2d_r2000.dwg", kVersionR2000, {"POINT"}, {"0"}},
      {"dwg/ellipse_r2000.dwg", kVersionR2000, {"ELLIPSE"}, {"0"}},
      {"dwg/triple_circles_r2000.dwg", kVersionR2000, {"CIRCLE", "CIRCLE", "CIRCLE"}, {"0", "2", "1"}},
      {"dwg/text_mtext_attdef_r2000.dwg", kVersionR2000, {"TEXT", "MTEXT", "ATTDEF"}, {"0", "0", "0"}},
      {"dwg/r14_v.dwg", kVersionR14, {}, {}},
      {"dwg/example_r13.dwg", kVersionR13, {}, {}},
  };
  for (const Case& c : cases) {
    KRT_REQUIRE_TESTDATA(path, c.file);
    Drawing d;
    KitStatus s;
    ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s)) << c.file << ": " << KitErrorText(s) << " " << s.name;
    EXPECT_EQ(d.kind, kKindDwg) << c.file;
    EXPECT_EQ(d.version, c.version) << c.file;
    if (c.kinds.empty()) continue;
    std::vector<std::string> kinds = ModelKinds(d), layers;
    for (uint32_t r : d.ModelSpace()->entities) layers.emplace_back(RecordView(d, d.records[r]).Layer());
    EXPECT_EQ(kinds, c.kinds) << c.file;
    EXPECT_EQ(layers, c.layers) << c.file;
    EXPECT_TRUE(d.damage.empty()) << c.file << ": " << d.damage.front();
  }
}

TEST(KitDwgReader, OwnersCarryTheirVerticesAndAttributes) {
  // A block's entities follow its links; a POLYLINE's vertices and an INSERT's attributes follow
  // it as its children, closed by their SEQEND.
  KRT_REQUIRE_TESTDATA(entities, "dwg/2000_entities-2d.dwg");
  KRT_REQUIRE_TESTDATA(example, "dwg/example_2000.dwg");
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(entities.c_str(), &d, &s));
  ASSERT_NE(d.FindBlock("BLOCK2"), nullptr);
  EXPECT_EQ(d.FindBlock("BLOCK2")->entities.size(), 1u);
  bool seen = false;
  for (uint32_t r : d.ModelSpace()->entities) {
    InsertFields f = ViewInsert(RecordView(d, d.records[r]));
    if (d.records[r].type != kTypeInsert || f.block != "BLOCK2") continue;
    seen = true;
    EXPECT_TRUE(f.has_attributes);
    ASSERT_EQ(d.records[r].children, 2u);
    EXPECT_EQ(d.KindName(d.records[r + 2]), "SEQEND");
    std::vector<TextFields> attributes = ViewAttributes(d, r);
    ASSERT_EQ(attributes.size(), 1u);
    EXPECT_EQ(attributes[0].tag, "ATTR2");
    EXPECT_EQ(attributes[0].text, "4");
  }
  EXPECT_TRUE(seen);
  ASSERT_TRUE(ReadDrawingFile(example.c_str(), &d, &s));
  size_t polylines = 0;
  for (uint32_t r : d.ModelSpace()->entities) {
    if (d.records[r].type != kTypePolyline || d.records[r].handle != 0x41A) continue;
    ++polylines;
    PolylineFields p = ViewPolyline(d, r);
    EXPECT_EQ(p.vertices.size(), 4u);
    EXPECT_EQ(d.records[r].children, 5u);
  }
  EXPECT_EQ(polylines, 1u);
}

// Model-space entities of a drawing, each with the points and numbers its kind is drawn from.
struct Fact {
  std::string kind, layer;
  int colour = 0;
  std::vector<double> numbers;
};
std::vector<Fact> Facts(const Drawing& d) {
  std::vector<Fact> out;
  for (uint32_t r : d.ModelSpace()->entities) {
    RecordView v(d, d.records[r]);
    Fact f{std::string(v.Kind()), std::string(v.Layer()), v.Colour(), {}};
    auto add = [&](Point3 p) { f.numbers.insert(f.numbers.end(), {p.x, p.y, p.z}); };
    if (f.kind == "LINE") {
      LineFields l = ViewLine(v);
      add(l.start);
      add(l.end);
    } else if (f.kind == "CIRCLE") {
      CircleFields c = ViewCircle(v);
      add(c.center);
      f.numbers.push_back(c.radius);
    } else if (f.kind == "TEXT") {
      TextFields t = ViewText(v);
      add(t.insert);
      f.numbers.insert(f.numbers.end(), {t.height, t.rotation, t.width_factor});
      f.kind += ":" + t.text;
    } else if (f.kind == "LWPOLYLINE") {
      LwPolylineFields p = ViewLwPolyline(v);
      f.numbers.push_back(p.flags);
      for (const VertexFields& x : p.vertices) add(x.point);
    }
    out.push_back(std::move(f));
  }
  return out;
}

void ExpectSameFacts(const std::vector<Fact>& dwg, const std::vector<Fact>& dxf, double tolerance,
                     const char* what) {
  ASSERT_EQ(dwg.size(), dxf.size()) << what;
  for (size_t i = 0; i < dwg.size(); ++i) {
    EXPECT_EQ(dwg[i].kind, dxf[i].kind) << what << " entity " << i;
    EXPECT_EQ(dwg[i].layer, dxf[i].layer) << what << " entity " << i;
    EXPECT_EQ(dwg[i].colour, dxf[i].colour) << what << " entity " << i;
    ASSERT_EQ(dwg[i].numbers.size(), dxf[i].numbers.size()) << what << " entity " << i;
    for (size_t k = 0; k < dwg[i].numbers.size(); ++k)
      EXPECT_NEAR(dwg[i].numbers[k], dxf[i].numbers[k], tolerance) << what << " entity " << i << " number " << k;
  }
}

TEST(KitDwgReader, DrawingsMatchTheirDxfTwins) {
  // The R14 twin writes six decimals.
  struct Case {
    const char* dwg;
    const char* dxf;
    double tolerance;
  } cases[] = {{"dwg/sample_2000.dwg", "dxf/libredwg_sample_2000.dxf", 1e-9},
               {"dwg/r14_v.dwg", "dxf/libredwg_r13_v.dxf", 5e-7}};
  for (const Case& c : cases) {
    KRT_REQUIRE_TESTDATA(dwg_path, c.dwg);
    KRT_REQUIRE_TESTDATA(dxf_path, c.dxf);
    Drawing dwg, dxf;
    KitStatus s;
    ASSERT_TRUE(ReadDrawingFile(dwg_path.c_str(), &dwg, &s)) << c.dwg << ": " << KitErrorText(s);
    ASSERT_TRUE(ReadDrawingFile(dxf_path.c_str(), &dxf, &s)) << c.dxf << ": " << KitErrorText(s);
    ExpectSameFacts(Facts(dwg), Facts(dxf), c.tolerance, c.dwg);
    // The same layers with the same colours.
    std::map<std::string, int> dwg_layers, dxf_layers;
    for (auto [d, m] : {std::pair{&dwg, &dwg_layers}, std::pair{&dxf, &dxf_layers}})
      for (uint32_t r : d->FindTable("LAYER")->entries) {
        LayerFields l = ViewLayer(RecordView(*d, d->records[r]));
        (*m)[l.name] = l.colour;
      }
    EXPECT_EQ(dwg_layers, dxf_layers) << c.dwg;
    // The same blocks; the second paper space is known by its BLOCK entity's name.
    std::vector<std::string> dwg_blocks, dxf_blocks;
    for (const Block& b : dwg.blocks) dwg_blocks.push_back(b.name);
    for (const Block& b : dxf.blocks) dxf_blocks.push_back(b.name);
    std::sort(dwg_blocks.begin(), dwg_blocks.end());
    std::sort(dxf_blocks.begin(), dxf_blocks.end());
    EXPECT_EQ(dwg_blocks, dxf_blocks) << c.dwg;
  }
  // What the twin of the sample says in words.
  KRT_REQUIRE_TESTDATA(path, "dwg/sample_2000.dwg");
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s));
  std::vector<Fact> f = Facts(d);
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[0].kind, "CIRCLE");
  EXPECT_EQ(f[0].layer, "Tavolo 1");
  EXPECT_NEAR(f[0].numbers[0], 199.6813, 1e-4);
  EXPECT_NEAR(f[0].numbers[1], 24.6958, 1e-4);
  EXPECT_EQ(f[0].numbers[3], 20);
  EXPECT_EQ(f[1].kind, "TEXT:Jen teksto simpla, cxu ne?");
  EXPECT_EQ(f[1].numbers[3], 5);
  EXPECT_EQ(f[2].numbers.size(), 1u + 4 * 3) << "a LWPOLYLINE of 4 vertices";
  EXPECT_EQ(f[3].kind, "LINE");
  EXPECT_EQ(f[3].colour, 3) << "the first line is green";
  EXPECT_EQ(d.version, kVersionR2000);
}

// GDAL's CAD driver: what ogrinfo prints of a file, "" when it is absent.
std::string Ogrinfo(const std::string& path) {
  if (!std::filesystem::exists("/usr/bin/ogrinfo")) return "";
  krt::test::ProgramOutcome out = krt::test::RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", "-q", path});
  return out.exit_code == 0 ? out.out : "";
}
// A "$NAME=value" line of the peer's metadata.
std::string PeerHeader(const std::string& peer, const std::string& name) {
  size_t at = peer.find("  " + name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 3;
  return peer.substr(at, peer.find('\n', at) - at);
}

TEST(KitDwgReader, HeaderValuesAsTheTwinAndThePeerGiveThem) {
  KRT_REQUIRE_TESTDATA(dwg_path, "dwg/sample_2000.dwg");
  KRT_REQUIRE_TESTDATA(dxf_path, "dxf/libredwg_sample_2000.dxf");
  Drawing dwg, dxf;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(dwg_path.c_str(), &dwg, &s));
  ASSERT_TRUE(ReadDrawingFile(dxf_path.c_str(), &dxf, &s));
  for (const char* name : {"$ACADVER", "$DWGCODEPAGE", "$CLAYER"})
    EXPECT_EQ(HeaderText(dwg, name), HeaderText(dxf, name)) << name;
  for (const char* name : {"$LUNITS", "$LUPREC", "$AUNITS", "$AUPREC", "$ANGDIR", "$TILEMODE",
                           "$CECOLOR", "$PDMODE", "$UNITMODE"})
    EXPECT_EQ(HeaderInteger(dwg, name, -99), HeaderInteger(dxf, name, -98)) << name;
  for (const char* name : {"$TEXTSIZE", "$LTSCALE", "$PDSIZE", "$CELTSCALE"})
    EXPECT_EQ(HeaderReal(dwg, name, -99), HeaderReal(dxf, name, -98)) << name;
  // The twin's writer gave its own seed and extents; the values the file holds are the peer's.
  struct Case {
    const char* file;
    const char* code_page;
  } cases[] = {{"dwg/sample_2000.dwg", "ANSI_1252"}, {"dwg/line_r2000.dwg", "ANSI_1251"}};
  for (const Case& c : cases) {
    KRT_REQUIRE_TESTDATA(path, c.file);
    std::string peer = Ogrinfo(path);
    if (peer.empty()) GTEST_SKIP() << "ogrinfo with the CAD driver absent";
    Drawing d;
    ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s));
    KitHandle seed = 0;
    ASSERT_TRUE(ParseHandle(HeaderText(d, "$HANDSEED"), &seed)) << c.file;
    EXPECT_EQ(std::to_string(seed), PeerHeader(peer, "$HANDSEED")) << c.file;
    EXPECT_EQ(d.code_page, c.code_page) << c.file;
    for (const char* name : {"$EXTMIN", "$EXTMAX", "$LIMMAX"}) {
      const HeaderVariable* v = d.FindHeader(name);
      ASSERT_TRUE(v && v->count >= 2) << name;
      double x = 0, y = 0;
      ASSERT_EQ(std::sscanf(PeerHeader(peer, name).c_str(), "[%lf,%lf", &x, &y), 2) << c.file << " " << name;
      EXPECT_NEAR(d.groups[v->first].real, x, 1e-9 * std::max(1.0, std::fabs(x))) << c.file << " " << name;
      EXPECT_NEAR(d.groups[v->first + 1].real, y, 1e-9 * std::max(1.0, std::fabs(y))) << c.file << " " << name;
    }
    // The current layer is stored as a handle: it names the layer of that handle.
    std::string clayer;
    for (uint32_t r : d.FindTable("LAYER")->entries)
      if (std::to_string(d.records[r].handle) == PeerHeader(peer, "$CLAYER"))
        clayer = std::string(RecordView(d, d.records[r]).Text(2));
    EXPECT_EQ(HeaderText(d, "$CLAYER"), clayer) << c.file;
    EXPECT_FALSE(clayer.empty()) << c.file;
  }
}

// GDAL's CAD driver reads these AC1015 files: its feature kinds and coordinates.

TEST(KitDwgReader, AgreesWithGdalsCadDriver) {
  const char* files[] = {"dwg/line_r2000.dwg",       "dwg/point2d_r2000.dwg",
                         "dwg/ellipse_r2000.dwg",    "dwg/triple_circles_r2000.dwg",
                         "dwg/2000_entities-2d.dwg", "dwg/2000_entities-3d.dwg",
                         "dwg/text_mtext_attdef_r2000.dwg", "dwg/example_2000.dwg"};
  for (const char* file : files) {
    KRT_REQUIRE_TESTDATA(path, file);
    std::string peer = Ogrinfo(path);
    if (peer.empty()) GTEST_SKIP() << "ogrinfo with the CAD driver absent";
    // Every kind the peer lists, as often as it lists it, is among ours.
    std::map<std::string, int> theirs, ours;
    std::istringstream lines(peer);
    for (std::string line; std::getline(lines, line);) {
      size_t at = line.find("cadgeom_type (String) = CAD");
      if (at == std::string::npos) continue;
      std::string kind = line.substr(at + 27);
      if (kind == "Unknown") continue;  // what the peer does not read itself
      for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      ++theirs[kind];
    }
    Drawing d;
    KitStatus s;
    ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s)) << file << ": " << KitErrorText(s);
    for (const std::string& k : ModelKinds(d)) ++ours[k];
    ASSERT_FALSE(theirs.empty()) << file;
    for (const auto& [kind, n] : theirs) EXPECT_GE(ours[kind], n) << file << ": " << kind;
  }
  // The single line and point at the peer's coordinates.
  KRT_REQUIRE_TESTDATA(line_path, "dwg/line_r2000.dwg");
  KRT_REQUIRE_TESTDATA(point_path, "dwg/point2d_r2000.dwg");
  Drawing line, point;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(line_path.c_str(), &line, &s));
  ASSERT_TRUE(ReadDrawingFile(point_path.c_str(), &point, &s));
  LineFields l = ViewLine(RecordView(line, line.records[line.ModelSpace()->entities.at(0)]));
  EXPECT_EQ(std::vector<double>({l.start.x, l.start.y, l.end.x, l.end.y}), std::vector<double>({50, 50, 100, 100}));
  Point3 p = RecordView(point, point.records[point.ModelSpace()->entities.at(0)]).Point(10);
  EXPECT_EQ(std::vector<double>({p.x, p.y, p.z}), std::vector<double>({50, 50, 0}));
}

TEST(KitDwgReader, LaterVersionsAreRefusedByName) {
  for (const char* file : {"dwg/2004_Line.dwg", "dwg/AC1018_signature.dwg"}) {
    KRT_REQUIRE_TESTDATA(path, file);
    Drawing d;
    KitStatus s;
    EXPECT_FALSE(ReadDrawingFile(path.c_str(), &d, &s)) << file;
    EXPECT_EQ(s.error, kKitVersionNotSupported) << file;
    EXPECT_EQ(s.name, "AC1018") << file;
    EXPECT_EQ(KitErrorText(s), "Version not supported: AC1018") << file;
    EXPECT_TRUE(d.records.empty()) << file;
  }
}

TEST(KitDwgReader, DamagedCopiesAreRefusedOrReadInPart) {
  KRT_REQUIRE_TESTDATA(path, "dwg/sample_2000.dwg");
  const std::vector<uint8_t> whole = FileBytes(path);
  ASSERT_EQ(whole.size(), 22027u);
  // Cut anywhere before the object map ends: damaged, at a place inside what is left; after
  // it (the file's last bytes are of no section read) the whole drawing. The sanitizers see that
  // nothing past the cut is read.
  for (size_t n = 0; n < whole.size(); n += 271) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
    Drawing d;
    KitStatus s;
    if (ReadDwg(cut.data(), cut.size(), &d, &s)) {
      EXPECT_GT(n, 0x54C9u + 0xAF) << "the map ends there";
      EXPECT_EQ(d.ModelSpace()->entities.size(), 6u) << n;
      continue;
    }
    EXPECT_TRUE(s.error == kKitDamagedAtOffset || s.error == kKitNotADrawing) << n << ": " << s.error;
    EXPECT_LE(s.where, static_cast<int64_t>(n)) << n;
    EXPECT_TRUE(d.records.empty()) << n;
  }
  // A byte flipped anywhere: refused as damaged, or read with the damaged objects named.
  for (size_t at = 0; at < whole.size(); at += 97) {
    std::vector<uint8_t> bad = whole;
    bad[at] ^= 0xA5;
    Drawing d;
    KitStatus s;
    if (!ReadDwg(bad.data(), bad.size(), &d, &s))
      EXPECT_TRUE(s.error == kKitDamagedAtOffset || s.error == kKitVersionNotSupported) << at << ": " << s.error;
  }
  // A flipped bit inside the circle's object: its CRC names it, and it is kept raw with its
  // common data, so it is still listed in its space on its layer.
  std::vector<uint8_t> bad = whole;
  bad[0x4915] ^= 0x10;
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDwg(bad.data(), bad.size(), &d, &s)) << KitErrorText(s);
  EXPECT_EQ(d.damage, std::vector<std::string>({"object 8D: CRC"}));
  ASSERT_EQ(d.ModelSpace()->entities.size(), 6u);
  RecordView circle(d, d.records[d.ModelSpace()->entities[0]]);
  EXPECT_EQ(circle.Kind(), "CIRCLE");
  EXPECT_EQ(circle.Layer(), "Tavolo 1");
  EXPECT_EQ(d.records[d.ModelSpace()->entities[0]].handle, 0x8Du);
  ASSERT_NE(circle.Find(310), nullptr) << "its bytes are kept";
  EXPECT_EQ(circle.Find(40), nullptr) << "nothing is decoded from damaged bytes";
}

}  // namespace
}  // namespace platform::dwgkit
