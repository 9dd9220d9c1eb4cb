// The kit's DWG writer: every AC1015 file of the shared data written unchanged reads back to the
// same model and the same features in GDAL's CAD driver; entities added, changed and erased go
// out encoded from their records; what it cannot write is refused whole; a failed write leaves
// the target as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dwg_reader.h"
#include "platform/dwgkit/dwg_writer.h"
#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/kit_dump.h"
#include "platform/dwgkit/kit_host.h"
#include "tests/dwgkit/dwg_writer_checks.h"
#include "tests/dwgkit/dxf_peers.h"
#include "tests/dwgkit/kit_fault_host.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace platform::dwgkit {
namespace {

using namespace writer_checks;

namespace fs = std::filesystem;

// What ogrinfo prints of a file's features, "" when it is absent or reads nothing.
std::string OgrFeatures(const std::string& path) {
  // An empty result stands for three cases: no ogrinfo on this machine, a nonzero exit, and output
  // without a feature. Callers take an empty reading of the original as no peer to compare with
  // and go on. An empty reading of the written file against a full one of the original still fails
  // their comparison.
  if (!peers::HaveOgrinfo()) return "";
  krt::test::ProgramOutcome out = krt::test::RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", "-q", path});
  if (out.exit_code != 0) return "";
  // From the first feature on: the layer's metadata names the file's handle seed.
  size_t at = out.out.find("OGRFeature");
  // The seed in the metadata moves when entities are added, so two files with equal features would
  // differ in the text above this point.
  return at == std::string::npos ? "" : out.out.substr(at);
}

// GDAL's CAD driver gives a feature per model-space entity but inserts, 2D polylines and
// hatches, one per entity of a block an insert names, and stops at the first entity of a kind
// it does not decode (a trace, region, viewport or dimension: in the original AC1015 files too).
// The features it gives at least; exact when nothing it skips or stops at is there.
long GdalFeaturesAtLeast(const Drawing& d, bool* exact) {
  // Both sets must follow what GDAL's driver really does. A kind put in kRead by mistake raises
  // the count above what GDAL gives and fails the tests, while one left out of both sets ends the
  // count early and makes them weaker.
  static const std::set<std::string> kRead = {"POINT", "LINE", "CIRCLE", "ARC", "TEXT", "MTEXT", "LWPOLYLINE",
                                              "ELLIPSE", "SPLINE", "RAY", "XLINE", "3DFACE", "ATTDEF", "SOLID"};
  static const std::set<std::string> kPassed = {"INSERT", "POLYLINE", "HATCH"};
  long before_stop = 0;
  *exact = true;
  std::istringstream lines(DumpDrawing(d));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("entity\t", 0) != 0) continue;
    // The kind is the third column, between the second and third tab. In "entity, space, LINE, 8D,
    // 0" the inner find gives the first tab, the outer one the second, and the 1 added steps onto
    // the L of LINE.
    const size_t kind_at = line.find('\t', line.find('\t') + 1) + 1;
    const std::string kind = line.substr(kind_at, line.find('\t', kind_at) - kind_at);
    if (kRead.count(kind)) {
      ++before_stop;
    } else {
      *exact = false;
      // A passed kind clears exact but the count goes on, since GDAL still reads what comes after
      // it. Any other kind ends the count. LINE, INSERT, CIRCLE, DIMENSION, LINE gives 2 with
      // exact false: the line and circle count, the insert is passed over, and nothing after the
      // dimension can be relied on.
      if (!kPassed.count(kind)) break;
    }
  }
  return before_stop;
}

// Picks files by the version mark in their first six bytes, not by file name. The iterator throws
// on a folder that does not exist, so the tests that call this first skip when there is no shared
// data.
std::vector<fs::path> Ac1015Files() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(krt::test::TestDataDir() + "/dwg"))
    if (FileBytes(entry.path()).compare(0, 6, "AC1015") == 0) out.push_back(entry.path());
  // A directory is listed in no fixed order. Sorting makes the files run in the same order on each
  // machine, so failures are easy to compare.
  std::sort(out.begin(), out.end());
  return out;
}

// The bit stream carries no marks of what comes next, so the reads below must follow the writes
// exactly in order and kind. One code added on one side alone shifts every value after it. The
// values are picked so that each code is tried in its short forms as well as its full one.
TEST(KitDwgWriter, BitCodesReadBackAsWritten) {
  DwgBitWriter w;
  w.B(true);
  w.BB(2);
  // The four shorts take the four forms of the code: 0 and 256 have two-bit codes of their own,
  // 200 fits the unsigned byte form, and -3 fits neither and needs all sixteen bits.
  w.BS(0);
  w.BS(256);
  w.BS(200);
  w.BS(-3);
  w.BL(0);
  w.BL(255);
  w.BL(-70000);
  w.BD(0);
  w.BD(1);
  // Negative zero equals zero in a plain comparison, so a writer that tests the value with ==
  // would pick the short code for 0.0 and lose the sign. It has to go out as a full double.
  w.BD(-0.0);
  w.BD(2.5);
  w.DD(10.0, 10.0);
  // Three distances from the default of 10.0. The equal value needs no bytes of its own. 10.000001
  // differs from 10.0 only in the low four bytes of the double, so a short patch can carry it.
  // -7.25 differs in the sign and exponent, which sit in the top bytes, and needs the whole
  // double.
  w.DD(10.000001, 10.0);
  w.DD(-7.25, 10.0);
  w.UMC(0);
  // Seven bits go in each byte, so 300, which is 2 * 128 + 44, takes two bytes and tries the
  // continuation bit.
  w.UMC(300);
  w.MC(-1);
  // The last byte of a signed modular char keeps one bit for the sign and so has six for the
  // value. 64 is the first positive number that does not fit there. Written in one byte, its only
  // set bit would be taken for the sign.
  w.MC(64);
  w.MC(-200000);
  // 0x7FFF is the largest size that fits the fifteen value bits of one word. 0x12345 is past it
  // and needs a second word.
  w.MS(0x7FFF);
  w.MS(0x12345);
  // A null reference still carries its code. The reader must give back 5 with the value 0, so that
  // the kind of reference is known even where it points to nothing.
  w.H(5, 0);
  w.H(4, 0x1A2B3C);
  w.TV("abc");
  w.BT(0);
  w.BT(1.5);
  w.BE({0, 0, 1});
  w.BE({0, 1, 0});
  const std::string& bytes = w.bytes();
  DwgBits b(U8(bytes), bytes.size(), w.position());
  EXPECT_TRUE(b.B());
  EXPECT_EQ(b.BB(), 2);
  EXPECT_EQ(b.BS(), 0);
  EXPECT_EQ(b.BS(), 256);
  EXPECT_EQ(b.BS(), 200);
  EXPECT_EQ(b.BS(), -3);
  EXPECT_EQ(b.BL(), 0);
  EXPECT_EQ(b.BL(), 255);
  EXPECT_EQ(b.BL(), -70000);
  EXPECT_EQ(b.BD(), 0.0);
  EXPECT_EQ(b.BD(), 1.0);
  const double negative_zero = b.BD();
  // The equality alone would also accept a positive zero, so the sign bit is looked at by itself.
  EXPECT_TRUE(negative_zero == 0 && std::signbit(negative_zero));
  EXPECT_EQ(b.BD(), 2.5);
  EXPECT_EQ(b.DD(10.0), 10.0);
  EXPECT_EQ(b.DD(10.0), 10.000001);
  EXPECT_EQ(b.DD(10.0), -7.25);
  EXPECT_EQ(b.UMC(), 0u);
  EXPECT_EQ(b.UMC(), 300u);
  EXPECT_EQ(b.MC(), -1);
  EXPECT_EQ(b.MC(), 64);
  EXPECT_EQ(b.MC(), -200000);
  EXPECT_EQ(b.MS(), 0x7FFFu);
  EXPECT_EQ(b.MS(), 0x12345u);
  DwgRef null = b.H();
  EXPECT_EQ(null.code, 5);
  EXPECT_EQ(null.value, 0u);
  DwgRef h = b.H();
  EXPECT_EQ(h.code, 4);
  EXPECT_EQ(h.value, 0x1A2B3Cu);
  EXPECT_EQ(b.TV(), "abc");
  EXPECT_EQ(b.BT(true), 0.0);
  EXPECT_EQ(b.BT(true), 1.5);
  DwgPoint e = b.BE(true);
  EXPECT_EQ(e.z, 1.0);
  e = b.BE(true);
  EXPECT_EQ(e.y, 1.0);
  EXPECT_EQ(e.z, 0.0);
  EXPECT_TRUE(b.ok());
  // Ending on the same bit shows that no code took more or fewer bits than were written. A wrong
  // length in the last value would not be seen by the values alone.
  EXPECT_EQ(b.position(), w.position());

  // Copied bits land whole at any offset.
  DwgBitWriter c;
  c.Bits(5, 3);
  // The copy starts at bit 1 of the source, past the B(true), and lands after the three bits
  // already in c. Source and target are then two bits apart within their bytes, so a copy of whole
  // bytes would fail. The reads go on with the BB(2) that was written second.
  c.Copy(U8(bytes), 1, w.position());
  DwgBits back(U8(c.bytes()), c.bytes().size());
  EXPECT_EQ(back.Bits(3), 5u);
  EXPECT_EQ(back.BB(), 2);
  EXPECT_EQ(back.BS(), 0);
  EXPECT_EQ(back.BS(), 256);
}

TEST(KitDwgWriter, RealFilesWrittenUnchangedReadBackEqualAndAsGdalReadsThem) {
  if (krt::test::TestDataDir().empty()) GTEST_SKIP() << "shared test data absent";
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "dwg_writer_real";
  // Clears what an earlier run that stopped halfway may have left, since the folder is removed
  // only at the end of the test.
  fs::remove_all(folder);
  fs::create_directories(folder);
  int files = 0, peer_compared = 0;
  for (const fs::path& path : Ac1015Files()) {
    const std::string name = path.filename().string();
    const std::string base = FileBytes(path);
    Drawing d;
    KitStatus s;
    ASSERT_TRUE(ReadDwg(U8(base), base.size(), &d, &s)) << name;
    std::string bytes;
    ASSERT_TRUE(WriteDwg(d, U8(base), base.size(), &bytes, &s)) << name << ": " << KitErrorText(s);
    Drawing back;
    ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &back, &s)) << name << ": " << KitErrorText(s);
    // Damage and kept_raw are compared with those of the first reading instead of being expected
    // empty, because a real file may already bring some. The write must neither add to them nor
    // hide them.
    EXPECT_EQ(back.damage, d.damage) << name;
    EXPECT_EQ(back.kept_raw, d.kept_raw) << name;
    EXPECT_EQ(ModelGroups(back), ModelGroups(d)) << name;
    EXPECT_EQ(DumpKinds(back), DumpKinds(d)) << name;
    // A map of more than one section counts each from zero: no object is lost to a wrong place.
    EXPECT_EQ(DumpKinds(d).find("UNKNOWN"), std::string::npos) << name;
    // Written again, the bytes are the same: nothing drifts from one save to the next.
    std::string again;
    // The second save takes the first one's output both as its model and as its base, as happens
    // when a user saves twice. Any value rounded, padded or moved on each save would show here as
    // a difference in bytes.
    ASSERT_TRUE(WriteDwg(back, U8(bytes), bytes.size(), &again, &s)) << name;
    EXPECT_EQ(again, bytes) << name;
    ++files;
    const std::string ours = (folder / name).string();
    // The name is relative to the scratch folder and must stay in step with folder above, because
    // ours is built from folder and is the path handed to ogrinfo.
    krt::test::WriteScratchFile("dwg_writer_real/" + name, bytes);
    const std::string theirs = OgrFeatures(path.string());
    if (theirs.empty()) continue;
    ++peer_compared;
    EXPECT_EQ(OgrFeatures(ours), theirs) << name;
  }
  // Without a floor the loop would pass on an empty folder. The peer has one of its own, since
  // files GDAL reads nothing from are left out of that comparison.
  EXPECT_GE(files, 9);
  if (peers::HaveOgrinfo()) {
    EXPECT_GE(peer_compared, 9);
  }
  fs::remove_all(folder);
}

TEST(KitDwgWriter, AddedChangedAndErasedEntitiesGoOutFromTheirRecords) {
  KRT_REQUIRE_TESTDATA(path, "dwg/sample_2000.dwg");
  const std::string base = FileBytes(path);
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDwg(U8(base), base.size(), &d, &s));
  // The seed is the first handle not yet in use, kept as hexadecimal text, hence the base 16. New
  // entities must get handles from here on.
  const KitHandle seed = static_cast<KitHandle>(std::stoull(HeaderText(d, "$HANDSEED"), nullptr, 16));
  const Block& model = *d.ModelSpace();
  ASSERT_EQ(model.entities.size(), 6u);
  // The circle 8D gets a new radius and colour in place; the line 91 is erased.
  const uint32_t circle = model.entities[0];
  ASSERT_EQ(d.KindName(d.records[circle]), "CIRCLE");
  SetRecordReal(d, circle, 40, 12.75);
  SetRecordInteger(d, circle, 62, 5);
  const uint32_t erased = model.entities[4];
  ASSERT_EQ(d.records[erased].handle, 0x91u);
  // Erasing sets a flag and leaves the record in the model's entity list, so indexes into the
  // records stay valid. The writer has to leave flagged records out. The reading below finds no
  // 0x91.
  d.records[erased].flags |= kPurged;

  // AddEntity gives an index into d.records, and only the handle is kept from it. Handles are what
  // lasts through the file: the records of the drawing read back are numbered anew, so ByHandle is
  // used to find each entity again.
  const KitHandle line = d.records[AddEntity(d, "LINE", kTypeLine, [](RecordBuilder& b) {
    b.Text(8, "Tavolo 1").Integer(62, 3).Integer(370, 50).Text(100, "AcDbLine");
    b.Real(10, 0).Real(20, 0).Real(30, 0).Real(11, 100).Real(21, 50).Real(31, 0);
  })].handle;
  // The arc runs from 350 to 20 degrees, across zero, so an encoder that sorts the angles or
  // brings them into one turn the wrong way would give back the other part of the circle.
  const KitHandle arc = d.records[AddEntity(d, "ARC", kTypeArc, [](RecordBuilder& b) {
    b.Text(8, "0").Text(6, "Continuous").Real(10, 5).Real(20, 6).Real(30, 1.5).Real(40, 2.5).Real(39, 0.5);
    b.Real(50, 350).Real(51, 20);
  })].handle;
  // With 72 at 1 the text is centred and is placed by its second point, 11 and 21, so that point
  // must go out beside the insertion point. Rotation and width factor differ from their defaults,
  // because a default can be left out of the encoding and would then prove nothing.
  const KitHandle text = d.records[AddEntity(d, "TEXT", kTypeText, [](RecordBuilder& b) {
    b.Text(8, "Tavolo 1").Real(10, 1).Real(20, 2).Real(30, 0).Real(40, 2).Text(1, "Saved as DWG");
    b.Real(50, 30).Real(41, 1.5).Integer(72, 1).Real(11, 3).Real(21, 4).Real(31, 0);
  })].handle;
  // A lightweight polyline has no fixed type number. It is one of the classes a drawing lists for
  // itself, so its number is asked of the drawing, while a line or an arc has a constant.
  const KitHandle polyline = d.records[AddEntity(d, "LWPOLYLINE", d.TypeCode("LWPOLYLINE"), [](RecordBuilder& b) {
    b.Text(8, "0").Integer(90, 3).Integer(70, 1).Real(43, 0);
    // Each group 10 opens a vertex, and the 42, 40 and 41 that follow belong to it. This gives
    // (0,0) with bulge 0.5, (10,0) plain, and (10,10) with widths 1 and 2. Bulges and widths that
    // only some vertices have must still come back on the right ones.
    b.Real(10, 0).Real(20, 0).Real(42, 0.5).Real(10, 10).Real(20, 0).Real(10, 10).Real(20, 10).Real(40, 1).Real(41, 2);
  })].handle;
  const KitHandle point = d.records[AddEntity(d, "POINT", d.TypeCode("POINT"), [](RecordBuilder& b) {
    b.Text(8, "0").Real(10, -1).Real(20, -2).Real(30, -3);
  })].handle;
  const KitHandle insert = d.records[AddEntity(d, "INSERT", kTypeInsert, [](RecordBuilder& b) {
    b.Text(8, "0").Text(2, "*Paper_Space0").Real(10, 7).Real(20, 8).Real(30, 0).Real(41, 2).Real(42, 2).Real(43, 2).Real(50, 90);
  })].handle;
  EXPECT_GE(line, seed);

  std::string bytes;
  ASSERT_TRUE(WriteDwg(d, U8(base), base.size(), &bytes, &s)) << KitErrorText(s);
  Drawing back;
  ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &back, &s)) << KitErrorText(s);
  EXPECT_TRUE(back.damage.empty());
  EXPECT_EQ(ByHandle(back, 0x91), nullptr);
  // Six entities, less the erased line, plus the six added.
  ASSERT_EQ(back.ModelSpace()->entities.size(), 11u);
  // The insert was added last and so has the highest handle. If another entity is added after it
  // in this test, the expected seed must follow that one.
  EXPECT_EQ(static_cast<KitHandle>(std::stoull(HeaderText(back, "$HANDSEED"), nullptr, 16)), insert + 1);

  const Record* c = ByHandle(back, 0x8D);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ViewCircle(RecordView(back, *c)).radius, 12.75);
  EXPECT_EQ(RecordView(back, *c).Colour(), 5);
  EXPECT_EQ(RecordView(back, *c).Layer(), "Tavolo 1");

  const Record* l = ByHandle(back, line);
  ASSERT_NE(l, nullptr);
  RecordView lv(back, *l);
  EXPECT_EQ(lv.Kind(), "LINE");
  EXPECT_EQ(lv.Layer(), "Tavolo 1");
  EXPECT_EQ(lv.Colour(), 3);
  EXPECT_EQ(lv.Integer(370), 50);
  EXPECT_EQ(ViewLine(lv).end.x, 100);
  EXPECT_EQ(ViewLine(lv).end.y, 50);

  RecordView av(back, *ByHandle(back, arc));
  ArcFields af = ViewArc(av);
  EXPECT_EQ(af.center.z, 1.5);
  EXPECT_EQ(af.radius, 2.5);
  // The record has degrees and the file radians, so the angle goes through two conversions and may
  // differ in its last digits. Lengths such as the radius are stored as they are and are compared
  // exactly.
  EXPECT_NEAR(af.start_angle, 350, 1e-9);
  EXPECT_NEAR(af.end_angle, 20, 1e-9);
  EXPECT_EQ(av.Real(39), 0.5);
  EXPECT_EQ(av.Text(6), "Continuous");

  TextFields tf = ViewText(RecordView(back, *ByHandle(back, text)));
  EXPECT_EQ(tf.text, "Saved as DWG");
  EXPECT_EQ(tf.height, 2);
  EXPECT_NEAR(tf.rotation, 30, 1e-9);
  EXPECT_EQ(tf.width_factor, 1.5);
  EXPECT_EQ(tf.horizontal, 1);
  EXPECT_EQ(tf.align.x, 3);
  EXPECT_EQ(tf.align.y, 4);

  LwPolylineFields pf = ViewLwPolyline(RecordView(back, *ByHandle(back, polyline)));
  ASSERT_EQ(pf.vertices.size(), 3u);
  EXPECT_EQ(pf.flags & 1, 1);
  EXPECT_EQ(pf.vertices[0].bulge, 0.5);
  EXPECT_EQ(pf.vertices[2].point.y, 10);
  EXPECT_EQ(pf.vertices[2].start_width, 1);
  EXPECT_EQ(pf.vertices[2].end_width, 2);

  RecordView ptv(back, *ByHandle(back, point));
  EXPECT_EQ(ptv.Point(10).z, -3);

  InsertFields in = ViewInsert(RecordView(back, *ByHandle(back, insert)));
  EXPECT_EQ(in.block, "*Paper_Space0");
  EXPECT_EQ(in.scale_x, 2);
  EXPECT_EQ(in.scale_z, 2);
  EXPECT_NEAR(in.rotation, 90, 1e-9);

  // What was not touched is what the file had, bit for bit.
  const Record* kept = ByHandle(back, 0x8E);
  Drawing original;
  ASSERT_TRUE(ReadDwg(U8(base), base.size(), &original, &s));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(ViewText(RecordView(back, *kept)).text, ViewText(RecordView(original, *ByHandle(original, 0x8E))).text);

  // GDAL reads the entities we encoded beside those we kept.
  const std::string ours = krt::test::WriteScratchFile("dwg_writer_added.dwg", bytes);
  const std::string features = OgrFeatures(ours);
  if (!features.empty()) {
    // One erased, six added, of which the insert of an empty block draws nothing.
    EXPECT_EQ(peers::OgrFeatureCount(ours), peers::OgrFeatureCount(path) - 1 + 5) << features;
    // The coordinates are found in GDAL's own text for the geometry, so the encoding is checked by
    // a reader that shares no code with the kit. A mistake made alike in the kit's writer and
    // reader would pass all the checks above.
    EXPECT_NE(features.find("LINESTRING Z (0 0 0,100 50 0)"), std::string::npos) << features;
    EXPECT_NE(features.find("POINT Z (-1 -2 -3)"), std::string::npos) << features;
    EXPECT_NE(features.find("thickness (Real) = 0.5"), std::string::npos) << features;
    EXPECT_NE(features.find("Saved as DWG"), std::string::npos) << features;
  }
  fs::remove(ours);
}

// Every header variable but those named, as its groups' codes and values.
std::vector<std::string> HeaderLines(const Drawing& d, const std::set<std::string>& but) {
  std::vector<std::string> out;
  for (const HeaderVariable& v : d.header) {
    if (but.count(v.name)) continue;
    std::string line = v.name;
    for (uint32_t i = 0; i < v.count; ++i) {
      const Group& g = d.groups[v.first + i];
      // to_string gives a real six decimals, so reals are compared to that depth here. Values that
      // must match exactly are checked by themselves in the test.
      line += " " + std::to_string(g.code) + "=" +
              (g.type == GroupType::kReal ? std::to_string(g.real)
               : g.type == GroupType::kInteger ? std::to_string(g.integer)
                                               : std::string(d.Bytes(g)));
    }
    out.push_back(line);
  }
  return out;
}

// Changes the variable's groups in place, so the header's indexes into d.groups stay valid. It
// returns void because ASSERT_NE needs that. A missing variable ends only this helper and marks
// the test as failed, and the caller goes on.
void SetHeaderPoint(Drawing& d, const char* name, double x, double y, double z) {
  const HeaderVariable* v = d.FindHeader(name);
  ASSERT_NE(v, nullptr) << name;
  for (uint32_t i = 0; i < v->count; ++i) {
    Group& g = d.groups[v->first + i];
    if (g.code == 10) g.real = x;
    if (g.code == 20) g.real = y;
    if (g.code == 30) g.real = z;
  }
}

// The auxiliary header's count of the handle seed, where an R2000 file keeps it.
uint32_t AuxiliarySeed(const std::string& bytes) {
  const uint8_t* p = U8(bytes);
  // Little-endian count of the section locators, which start at 0x19 with nine bytes each: a
  // number, a four-byte position and a four-byte size. Locator 5 in the table would thus start at
  // 25 + 45 = 70. The top byte is cast first because shifting it as an int could run into the sign
  // bit.
  const uint32_t count = p[0x15] | p[0x16] << 8 | p[0x17] << 16 | static_cast<uint32_t>(p[0x18]) << 24;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = p + 0x19 + i * 9;
    const uint32_t seeker = r[1] | r[2] << 8 | r[3] << 16 | static_cast<uint32_t>(r[4]) << 24;
    // The seed is the four bytes from 79 on within the section, so the section must have 83 bytes
    // inside the file before they are read. Without such a section the function gives 0, which
    // fails the comparison with a real seed.
    if (r[0] == 5 && seeker + 83 <= bytes.size()) {
      const uint8_t* a = p + seeker + 79;
      return a[0] | a[1] << 8 | a[2] << 16 | static_cast<uint32_t>(a[3]) << 24;
    }
  }
  return 0;
}

TEST(KitDwgWriter, OnItsBaseTheExtentsAndTheAuxiliarySeedAreTheModels) {
  if (krt::test::TestDataDir().empty()) GTEST_SKIP() << "shared test data absent";
  int files = 0;
  for (const fs::path& path : Ac1015Files()) {
    const std::string name = path.filename().string();
    const std::string base = FileBytes(path);
    Drawing d;
    KitStatus s;
    ASSERT_TRUE(ReadDwg(U8(base), base.size(), &d, &s)) << name;
    const KitHandle seed = static_cast<KitHandle>(std::stoull(HeaderText(d, "$HANDSEED"), nullptr, 16));
    // Checks the fixed offset in AuxiliarySeed against the untouched file first. If this fails,
    // the file keeps its seed elsewhere, and the later check on the written file would say nothing
    // about the writer.
    ASSERT_EQ(AuxiliarySeed(base), seed) << name;
    // A line far out, and the extents the model now gives.
    const KitHandle line = d.records[AddEntity(d, "LINE", kTypeLine, [](RecordBuilder& b) {
      b.Text(8, "0").Real(10, -5000).Real(20, -6000).Real(30, -7).Real(11, 9000).Real(21, 8000).Real(31, 7);
    })].handle;
    SetHeaderPoint(d, "$EXTMIN", -5000, -6000, -7);
    // The height is 7.25 while the line reaches only 7. Reading 7.25 back shows that the writer
    // takes the extents from the header as the model has it and does not work them out again from
    // the entities.
    SetHeaderPoint(d, "$EXTMAX", 9000, 8000, 7.25);
    std::string bytes;
    ASSERT_TRUE(WriteDwg(d, U8(base), base.size(), &bytes, &s)) << name << ": " << KitErrorText(s);
    Drawing back;
    ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &back, &s)) << name << ": " << KitErrorText(s);
    EXPECT_TRUE(back.damage.empty()) << name;
    // Every other header value is the base's, the extents and seed the model's.
    EXPECT_EQ(HeaderLines(back, {"$EXTMIN", "$EXTMAX", "$HANDSEED"}), HeaderLines(d, {"$EXTMIN", "$EXTMAX", "$HANDSEED"})) << name;
    auto values = [&](const char* variable) {
      std::vector<double> out;
      if (const HeaderVariable* v = back.FindHeader(variable))
        for (uint32_t i = 0; i < v->count; ++i) out.push_back(back.groups[v->first + i].real);
      return out;
    };
    EXPECT_EQ(values("$EXTMIN"), (std::vector<double>{-5000, -6000, -7})) << name;
    EXPECT_EQ(values("$EXTMAX"), (std::vector<double>{9000, 8000, 7.25})) << name;
    const KitHandle seed_back = static_cast<KitHandle>(std::stoull(HeaderText(back, "$HANDSEED"), nullptr, 16));
    // The seed may only grow. It moves past the new line when that line got a handle at or beyond
    // it, and otherwise stays as it was.
    EXPECT_EQ(seed_back, std::max(seed, line + 1)) << name;
    EXPECT_EQ(AuxiliarySeed(bytes), seed_back) << name;
    // Written again on the new file, unchanged, the bytes are the same.
    std::string again;
    ASSERT_TRUE(WriteDwg(back, U8(bytes), bytes.size(), &again, &s)) << name;
    EXPECT_EQ(again, bytes) << name;
    if (peers::HaveOgrinfo()) {
      const std::string ours = krt::test::WriteScratchFile("dwg_writer_extents.dwg", bytes);
      // One more feature, the line, unless GDAL stops before the end at a kind it cannot read.
      bool exact = false;
      // Only exact is of use here. The count is taken from GDAL itself on both files, and exact
      // says whether GDAL could get as far as the line, which stands last.
      GdalFeaturesAtLeast(d, &exact);
      const long theirs = peers::OgrFeatureCount(path.string()), now = peers::OgrFeatureCount(ours);
      // The new line adds one feature. The count may stay the same only when the drawing has a
      // kind GDAL skips or stops at, because the line may then lie behind the stop.
      EXPECT_TRUE(now == theirs + 1 || (!exact && now == theirs)) << name << ": " << now << " after " << theirs;
      fs::remove(ours);
    }
    ++files;
  }
  EXPECT_GE(files, 9);
}

TEST(KitDwgWriter, WhatItCannotWriteIsRefusedWhole) {
  KRT_REQUIRE_TESTDATA(mtext_path, "dwg/text_mtext_attdef_r2000.dwg");
  KRT_REQUIRE_TESTDATA(shapes, "dxf/libredwg_r11_entities-2d.dxf");
  KRT_REQUIRE_TESTDATA(mleader, "dxf/gdal_leader-mleader.dxf");
  KitStatus s;
  std::string bytes = "left";
  // A shape the file names without its number (the format stores only the number), and a kind
  // later than R2000.
  for (const auto& [path, text] : {std::pair{shapes, "Cannot write as DWG: SHAPE named DIODE 2F"},
                                   std::pair{mleader, "Cannot write as DWG: MULTILEADER 797"}}) {
    Drawing d;
    ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s));
    // Filled before each call so that an empty string afterwards proves the writer cleared it. A
    // caller who misses the false result then has no old or half-written bytes to save.
    bytes = "left";
    EXPECT_FALSE(WriteDwg(d, nullptr, 0, &bytes, &s));
    EXPECT_EQ(s.error, kKitCannotEncode);
    EXPECT_EQ(KitErrorText(s), text);
    EXPECT_TRUE(bytes.empty());
  }
  // A hatch whose counts stand for more than it holds (a spline edge of two billion knots).
  {
    Drawing h;
    MakeSeedDrawing(&h, kVersionR2000);
    RecordBuilder b(h, "HATCH");
    b.Text(8, "0").Real(10, 0).Real(20, 0).Real(30, 0).Text(2, "SOLID").Integer(70, 1).Integer(71, 0).Integer(91, 1);
    // 92 at 1 is a path of edges, 93 says one edge, and 72 at 4 makes it a spline. 95 then claims
    // two billion knots where no knot follows. The count has to be checked against the groups that
    // are there before it is used as a size, or the test would run out of memory instead of being
    // refused.
    b.Integer(92, 1).Integer(93, 1).Integer(72, 4).Integer(94, 3).Integer(73, 0).Integer(74, 0).Integer(95, 2000000000);
    const uint32_t r = b.Finish();
    h.records[r].type = static_cast<int16_t>(h.TypeCode("HATCH"));
    const_cast<Block*>(h.ModelSpace())->entities.push_back(r);
    bytes = "left";
    EXPECT_FALSE(WriteDwg(h, nullptr, 0, &bytes, &s));
    // Only the start of the message is compared, since the handle at its end depends on how many
    // objects the seed drawing makes.
    EXPECT_EQ(KitErrorText(s).rfind("Cannot write as DWG: HATCH whose paths do not read ", 0), 0u) << KitErrorText(s);
    EXPECT_TRUE(bytes.empty());
  }
  // A base cut short is damage, refused before anything is written.
  const std::string whole = FileBytes(mtext_path);
  Drawing d;
  ASSERT_TRUE(ReadDwg(U8(whole), whole.size(), &d, &s));
  // The model is whole each time and only the base is short. The cuts fall inside the header's
  // start, in the middle of the file and near its end, so that each part the writer takes from the
  // base is found missing in turn.
  for (size_t cut : {size_t{0x30}, size_t{19100}, whole.size() - 900}) {
    EXPECT_FALSE(WriteDwg(d, U8(whole), cut, &bytes, &s)) << cut;
    EXPECT_TRUE(bytes.empty());
  }
}

// The entity lines of kitdump's model: space, kind, handle, layer of each.
std::vector<std::string> EntityLines(const Drawing& d) {
  std::vector<std::string> out;
  std::istringstream lines(DumpDrawing(d));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("entity\t", 0) == 0) out.push_back(line);
  return out;
}

std::vector<std::string> LayerLines(const Drawing& d) {
  std::vector<std::string> out;
  std::istringstream lines(DumpDrawing(d));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("layer\t", 0) == 0) out.push_back(line);
  return out;
}

TEST(KitDwgWriter, DxfDrawingsGoOutFromTheirModelAsTheirDwgTwinReads) {
  KRT_REQUIRE_TESTDATA(dxf, "dxf/libredwg_sample_2000.dxf");
  KRT_REQUIRE_TESTDATA(twin, "dwg/sample_2000.dwg");
  Drawing d, original_twin;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(dxf.c_str(), &d, &s));
  ASSERT_TRUE(ReadDrawingFile(twin.c_str(), &original_twin, &s));
  const std::string base = FileBytes(dxf);
  std::string bytes;
  // The base here is the DXF text, which has no DWG parts to keep, so the whole file has to come
  // from the model. This is the call a program makes when it saves a drawing it opened from DXF.
  ASSERT_TRUE(WriteDwg(d, U8(base), base.size(), &bytes, &s)) << KitErrorText(s);
  EXPECT_EQ(bytes.compare(0, 6, "AC1015"), 0);
  Drawing back;
  ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &back, &s)) << KitErrorText(s);
  EXPECT_TRUE(back.damage.empty());
  EXPECT_EQ(EntityLines(back), EntityLines(d));
  EXPECT_EQ(LayerLines(back), LayerLines(d));
  // Entity by entity the same fields as the DXF gave.
  for (size_t i = 0; i < d.ModelSpace()->entities.size(); ++i) {
    // The two drawings are paired by position, because the writer must keep the drawing order.
    // That order decides which entity lies on top of another.
    RecordView want(d, d.records[d.ModelSpace()->entities[i]]);
    RecordView got(back, back.records[back.ModelSpace()->entities[i]]);
    EXPECT_EQ(got.Colour(), want.Colour());
    if (want.Kind() == "LINE") {
      EXPECT_EQ(ViewLine(got).start.x, ViewLine(want).start.x);
      EXPECT_EQ(ViewLine(got).end.y, ViewLine(want).end.y);
    } else if (want.Kind() == "CIRCLE") {
      EXPECT_EQ(ViewCircle(got).radius, ViewCircle(want).radius);
    } else if (want.Kind() == "TEXT") {
      EXPECT_EQ(ViewText(got).text, ViewText(want).text);
      EXPECT_EQ(ViewText(got).height, ViewText(want).height);
    } else if (want.Kind() == "LWPOLYLINE") {
      ASSERT_EQ(ViewLwPolyline(got).vertices.size(), ViewLwPolyline(want).vertices.size());
      EXPECT_EQ(ViewLwPolyline(got).vertices[2].point.y, ViewLwPolyline(want).vertices[2].point.y);
    }
  }
  // GDAL reads it as it reads the DWG the DXF was made from.
  const std::string ours = krt::test::WriteScratchFile("dwg_writer_from_dxf.dwg", bytes);
  const std::string theirs = OgrFeatures(twin);
  if (!theirs.empty()) EXPECT_EQ(OgrFeatures(ours), theirs);
  fs::remove(ours);

  // The kit's seed: an empty drawing both read.
  Drawing seed;
  MakeSeedDrawing(&seed, kVersionR2000);
  ASSERT_TRUE(WriteDwg(seed, nullptr, 0, &bytes, &s)) << KitErrorText(s);
  Drawing empty;
  ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &empty, &s)) << KitErrorText(s);
  ASSERT_NE(empty.ModelSpace(), nullptr);
  EXPECT_TRUE(empty.ModelSpace()->entities.empty());
  // The seed must bring layer 0 in colour 7, as its first layer. Entities are put on it by
  // default, so a drawing without it has nowhere to place them.
  EXPECT_EQ(LayerLines(empty)[0], "layer\t0\t7");
  const std::string seeded = krt::test::WriteScratchFile("dwg_writer_seed.dwg", bytes);
  if (peers::HaveOgrinfo()) {
    // An empty drawing prints no feature, which OgrFeatures cannot tell from a failed reading. The
    // exit code is therefore the thing to look at here.
    EXPECT_EQ(krt::test::RunProgram("/usr/bin/ogrinfo", {"-ro", "-so", seeded}).exit_code, 0);
  }
  fs::remove(seeded);
}

// Entity lines without their handles: a file that repeats a handle gets new ones for the repeats.
std::vector<std::string> Unhandled(std::vector<std::string> lines) {
  for (std::string& l : lines) {
    // kind, handle and layer are the positions of the tabs before those columns. Erasing from one
    // tab up to the next takes out the handle with its own tab, so "LINE, 8D, 0" becomes "LINE,
    // 0". A line with fewer columns has no last tab and is left as it is.
    const size_t kind = l.find('\t', l.find('\t') + 1);
    const size_t handle = l.find('\t', kind + 1), layer = l.find('\t', handle + 1);
    if (layer != std::string::npos) l.erase(handle, layer - handle);
  }
  return lines;
}

TEST(KitDwgWriter, EachEncodedKindReadsBackWithItsFields) {
  Drawing d;
  MakeSeedDrawing(&d, kVersionR2000);
  // Builds a record in the DXF manner and does by hand what a reader would do: sets the type
  // number and lists the record in model space. The writer goes by both, so a record left out of
  // the list would not be written as an entity.
  auto add = [&](std::string_view kind, auto fill) {
    RecordBuilder b(d, kind);
    b.Text(8, "0");
    fill(b);
    const uint32_t r = b.Finish();
    d.records[r].type = static_cast<int16_t>(d.TypeCode(kind));
    // ModelSpace gives a const block, but d itself is not const, so the cast is allowed and
    // changes the drawing's own list.
    const_cast<Block*>(d.ModelSpace())->entities.push_back(r);
    return d.records[r].handle;
  };
  const KitHandle ellipse = add("ELLIPSE", [](RecordBuilder& b) {
    b.Real(10, 1).Real(20, 2).Real(30, 0).Real(11, 4).Real(21, 0).Real(31, 0).Real(40, 0.5).Real(41, 0.25).Real(42, 3);
  });
  // Long text comes in pieces: 3 holds the earlier ones and 1 the last. DWG keeps a single string,
  // so the writer must join them in that order.
  const KitHandle mtext = add("MTEXT", [](RecordBuilder& b) {
    b.Real(10, 5).Real(20, 6).Real(30, 0).Real(40, 2.5).Real(41, 30).Integer(71, 5).Text(3, "First half, ").Text(1, "second half");
  });
  const KitHandle solid = add("SOLID", [](RecordBuilder& b) {
    b.Real(10, 0).Real(20, 0).Real(30, 0).Real(11, 1).Real(21, 0).Real(31, 0).Real(12, 0).Real(22, 1).Real(32, 0);
  });
  const KitHandle face = add("3DFACE", [](RecordBuilder& b) {
    b.Real(10, 0).Real(20, 0).Real(30, 1).Real(11, 1).Real(21, 0).Real(31, 2).Real(12, 1).Real(22, 1).Real(32, 3)
        .Real(13, 0).Real(23, 1).Real(33, 4).Integer(70, 5);
  });
  const KitHandle xline = add("XLINE", [](RecordBuilder& b) {
    b.Real(10, 1).Real(20, 1).Real(30, 0).Real(11, 0.6).Real(21, 0.8).Real(31, 0);
  });
  // A 3D polyline: its vertices and SEQEND follow it as its children.
  const KitHandle polyline = add("POLYLINE", [](RecordBuilder& b) {
    // 70 at 9 is 1 for closed and 8 for a 3D polyline. 66 says that vertices follow.
    b.Integer(66, 1).Real(10, 0).Real(20, 0).Real(30, 0).Integer(70, 9);
  });
  const uint32_t owner = d.ModelSpace()->entities.back();
  for (double x : {0.0, 5.0, 5.0}) {
    RecordBuilder v(d, "VERTEX");
    v.Text(8, "0").Real(10, x).Real(20, x == 0 ? 0 : 5).Real(30, x).Integer(70, 32);
    // Vertices are not listed in the block. They belong to the polyline by standing right after it
    // in the records, so no other record may be built between the polyline and its SEQEND.
    d.records[v.Finish()].type = kTypeVertex;
  }
  d.records[RecordBuilder(d, "SEQEND").Text(8, "0").Finish()].type = kTypeSeqend;
  // Three vertices and the SEQEND. The count must cover the SEQEND too. With 3 it would be left
  // outside the polyline it ends.
  d.records[owner].children = 4;
  std::string bytes;
  KitStatus s;
  ASSERT_TRUE(WriteDwg(d, nullptr, 0, &bytes, &s)) << KitErrorText(s);
  Drawing back;
  ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &back, &s)) << KitErrorText(s);
  EXPECT_TRUE(back.damage.empty());
  const uint32_t pl = FindRecordByHandle(back, polyline);
  ASSERT_NE(pl, UINT32_MAX);
  EXPECT_EQ(back.records[pl].children, 4u);
  EXPECT_EQ(RecordView(back, back.records[pl]).Integer(70) & 9, 9);
  // Children are found by position: pl + 1 to pl + 3 are the vertices and pl + 4 the SEQEND. The
  // second vertex was built with x = 5 and takes its height from x.
  EXPECT_EQ(RecordView(back, back.records[pl + 2]).Point(10).z, 5);
  EXPECT_EQ(back.KindName(back.records[pl + 4]), "SEQEND");
  EllipseFields e = ViewEllipse(RecordView(back, *ByHandle(back, ellipse)));
  EXPECT_EQ(e.center.y, 2);
  EXPECT_EQ(e.major_axis.x, 4);
  EXPECT_EQ(e.ratio, 0.5);
  EXPECT_EQ(e.start, 0.25);
  EXPECT_EQ(e.end, 3);
  MTextFields m = ViewMText(RecordView(back, *ByHandle(back, mtext)));
  EXPECT_EQ(m.text, "First half, second half");
  EXPECT_EQ(m.height, 2.5);
  EXPECT_EQ(m.width, 30);
  EXPECT_EQ(m.attachment, 5);
  RecordView sv(back, *ByHandle(back, solid));
  EXPECT_EQ(sv.Point(11).x, 1);
  EXPECT_EQ(sv.Point(13).y, 1);  // the third corner repeated
  RecordView fv(back, *ByHandle(back, face));
  EXPECT_EQ(fv.Point(13).z, 4);
  EXPECT_EQ(fv.Point(12).x, 1);
  EXPECT_EQ(fv.Integer(70), 5);
  RecordView xv(back, *ByHandle(back, xline));
  EXPECT_EQ(xv.Point(11).y, 0.8);
  if (peers::HaveOgrinfo()) {
    const std::string ours = krt::test::WriteScratchFile("dwg_writer_kinds.dwg", bytes);
    const std::string features = OgrFeatures(ours);
    EXPECT_NE(features.find("CADEllipse"), std::string::npos) << features;
    EXPECT_NE(features.find("First half, second half"), std::string::npos) << features;
    EXPECT_NE(features.find("LINESTRING Z (0 0 0,5 5 5,5 5 5)"), std::string::npos) << features;
    fs::remove(ours);
  }
}

TEST(KitDwgWriter, EveryDxfFileIsWrittenOrRefusedByTheKindItHolds) {
  if (krt::test::TestDataDir().empty()) GTEST_SKIP() << "shared test data absent";
  int written = 0, refused = 0;
  for (const auto& entry : fs::directory_iterator(krt::test::TestDataDir() + "/dxf")) {
    const std::string name = entry.path().filename().string();
    Drawing d;
    KitStatus s;
    // A file that does not read at all says nothing about the writer and is passed over. The
    // floors at the end keep this from hiding a reader that has stopped working.
    if (!ReadDrawingFile(entry.path().c_str(), &d, &s)) continue;
    std::string bytes;
    if (!WriteDwg(d, nullptr, 0, &bytes, &s)) {
      ++refused;
      // A refusal is fine only for a kind the format cannot hold. Any other error here means the
      // writer failed on a drawing it should know how to write.
      EXPECT_EQ(s.error, kKitCannotEncode) << name;
      EXPECT_TRUE(bytes.empty()) << name;
      continue;
    }
    ++written;
    Drawing back;
    ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &back, &s)) << name << ": " << KitErrorText(s);
    EXPECT_TRUE(back.damage.empty()) << name;
    // AC1015 has no helix: it comes back as the spline that draws it.
    std::vector<std::string> expected = Unhandled(EntityLines(d));
    // Only the kind's column is changed, with its tabs, so a layer whose name contains HELIX is
    // not touched. The seven characters are the five letters and the two tabs.
    for (std::string& line : expected)
      if (const size_t at = line.find("\tHELIX\t"); at != std::string::npos) line.replace(at, 7, "\tSPLINE\t");
    EXPECT_EQ(Unhandled(EntityLines(back)), expected) << name;
    if (!peers::HaveOgrinfo()) continue;
    const std::string ours = krt::test::WriteScratchFile("dwg_writer_each.dwg", bytes);
    bool exact = false;
    const long before_stop = GdalFeaturesAtLeast(d, &exact);
    const std::string features = OgrFeatures(ours);
    long counted = 0;
    // The bracket after the name keeps the count to the line that opens each feature.
    for (size_t at = features.find("OGRFeature("); at != std::string::npos; at = features.find("OGRFeature(", at + 1)) ++counted;
    if (exact) {
      EXPECT_EQ(counted, before_stop) << name;
    } else {
      EXPECT_GE(counted, before_stop) << name;
    }
    fs::remove(ours);
  }
  EXPECT_GE(written, 35);
  EXPECT_GE(refused, 4);
}

TEST(KitDwgWriter, FailedWriteLeavesTheTargetWhole) {
  KRT_REQUIRE_TESTDATA(path, "dwg/sample_2000.dwg");
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "dwg_writer_faults";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string target = (folder / "drawing.dwg").string();
  Drawing d;
  KitStatus s;
  ASSERT_TRUE(ReadDrawingFile(path.c_str(), &d, &s));
  // The kit gets a pointer to the host, so the host must outlive every call made through it. Being
  // static, it also survives an early return from a failed ASSERT.
  static KitHost host = FaultHost::Make();
  InstallKitHost(&host);
  // One fault for each step of a save. Whichever step fails, the old content must still be there,
  // which means that the new bytes go to another file first and take the target's name only when
  // complete.
  for (auto fault : {FaultHost::kOpen, FaultHost::kWrite, FaultHost::kClose, FaultHost::kRename}) {
    krt::test::WriteScratchFile("dwg_writer_faults/drawing.dwg", "what was there");
    FaultHost::Current().fault = fault;
    EXPECT_FALSE(WriteDwgFile(target.c_str(), d, path.c_str(), &s)) << fault;
    EXPECT_EQ(s.error, kKitWriteFailed);
    EXPECT_EQ(krt::test::ReadWholeFile(target), "what was there") << fault;
    // A single entry in the folder means that the file written beside the target was removed after
    // the failure and does not pile up with each failed save.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << fault;
  }
  FaultHost::Current().fault = FaultHost::kNone;
  // A base that is gone is refused before the target is touched.
  EXPECT_FALSE(WriteDwgFile(target.c_str(), d, (folder / "missing.dwg").c_str(), &s));
  EXPECT_EQ(s.error, kKitFileNotFound);
  EXPECT_EQ(krt::test::ReadWholeFile(target), "what was there");
  // The target itself may be the base: the save over the file it was read from.
  fs::copy_file(path, target, fs::copy_options::overwrite_existing);
  // With the target as its own base, the old bytes must be read in full before the new file takes
  // their place. Otherwise the parts kept from the base would be read from a file already
  // replaced.
  EXPECT_TRUE(WriteDwgFile(target.c_str(), d, target.c_str(), &s)) << KitErrorText(s);
  // The fault host is taken out before the result is read and before other tests run, so that none
  // of them works through it.
  InstallKitHost(nullptr);
  Drawing back;
  ASSERT_TRUE(ReadDrawingFile(target.c_str(), &back, &s));
  EXPECT_EQ(ModelGroups(back), ModelGroups(d));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace platform::dwgkit

namespace platform::dwgkit {
namespace {

using namespace writer_checks;

// The binary drawings of R13 to R2000 written from their model alone (the road of a drawing of
// another version) read back entity for entity with every field their reading gave.
TEST(KitDwgWriter, BinaryDrawingsWrittenFromTheirModelReadBackFieldForField) {
  if (krt::test::TestDataDir().empty()) GTEST_SKIP() << "shared test data absent";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(krt::test::TestDataDir() + "/dwg")) {
    const std::string bytes_in = FileBytes(entry.path());
    if (bytes_in.compare(0, 6, "AC1015") != 0 && bytes_in.compare(0, 6, "AC1014") != 0 &&
        bytes_in.compare(0, 6, "AC1012") != 0)
      continue;
    const std::string name = entry.path().filename().string();
    Drawing d;
    KitStatus s;
    ASSERT_TRUE(ReadDwg(U8(bytes_in), bytes_in.size(), &d, &s)) << name;
    std::string bytes;
    // No base is given, so nothing can be copied over from the file. Every field that comes back
    // was both read into the model and encoded from it, which makes this stricter than a save on
    // the base.
    ASSERT_TRUE(WriteDwg(d, nullptr, 0, &bytes, &s)) << name << ": " << KitErrorText(s);
    Drawing back;
    ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &back, &s)) << name << ": " << KitErrorText(s);
    EXPECT_TRUE(back.damage.empty()) << name << ": " << back.damage.front();
    // The objects too, each of its kind with its fields, owners and entries.
    auto objects = [](const Drawing& x) {
      std::vector<std::vector<std::string>> out;
      for (const Section& sec : x.sections)
        if (sec.name == "OBJECTS")
          for (uint32_t rec : sec.records) {
            // The filter works on both drawings alike, so lists with and without these records can
            // be compared by position.
            const Record& r = x.records[rec];
            // Viewport entity headers go out as an empty control, as a drawing without any.
            if (x.KindName(r).rfind("VP_ENT_HDR", 0) == 0) continue;
            std::vector<std::string> groups = EntityGroups(x, r);
            char owner[40];
            std::snprintf(owner, sizeof owner, "%llX ", static_cast<unsigned long long>(r.handle));
            // Handle and kind go in front of the groups, so that an object which changed its
            // handle or kind fails as well, and the message begins by naming it.
            groups.insert(groups.begin(), owner + std::string(x.KindName(r)));
            out.push_back(std::move(groups));
          }
      return out;
    };
    // Entities' extension dictionaries by handle, as the file gave them.
    auto dictionaries = [](const Drawing& x) {
      std::vector<std::string> out;
      for (const Block& b : x.blocks)
        for (uint32_t e : b.entities)
          for (uint32_t i = 1; i + 1 < x.records[e].count; ++i)
            if (x.Bytes(x.GroupOf(x.records[e], i)) == "{ACAD_XDICTIONARY")
              out.push_back(std::string(x.Bytes(x.GroupOf(x.records[e], i + 1))));
      return out;
    };
    EXPECT_EQ(dictionaries(back), dictionaries(d)) << name;
    if (d.version == kVersionR2000) {
      const auto want_objects = objects(d), got_objects = objects(back);
      EXPECT_EQ(got_objects.size(), want_objects.size()) << name;
      // The sizes are compared with EXPECT, which does not stop the test, so the loop has to end
      // with the shorter list.
      for (size_t i = 0; i < want_objects.size() && i < got_objects.size(); ++i)
        EXPECT_EQ(got_objects[i], want_objects[i]) << name << " object " << i;
    }
    const auto want = AllEntities(d), got = AllEntities(back);
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); ++i) {
      if (got[i] == want[i]) continue;
      // The fields R2000 adds to an R13 or R14 entity come back with their defaults: the
      // entity's own are all there, in order.
      if (d.version < kVersionR2000) {
        // Walks through got once and moves k on only when the next wanted group turns up. Wanted
        // A, B against A, X, B moves k to 1, leaves it there at X, then to 2, which is the full
        // length, so it passes. B, A, X stops at 1 and fails.
        size_t k = 0;
        for (const std::string& x : got[i])
          if (k < want[i].size() && x == want[i][k]) ++k;
        if (k == want[i].size()) continue;
      }
      // Finds the first group that differs, so that the failure names one place and not two whole
      // entities. Either list may end first, hence the checks of k before a group is printed.
      size_t k = 0;
      while (k < got[i].size() && k < want[i].size() && got[i][k] == want[i][k]) ++k;
      ADD_FAILURE() << name << " entity " << i << " " << want[i][0] << " group " << k << ": got "
                    << (k < got[i].size() ? got[i][k].substr(0, 60) : "none") << ", want "
                    << (k < want[i].size() ? want[i][k].substr(0, 60) : "none");
    }
    // GDAL reads the AC1015 ones as it reads their originals.
    if (d.version == kVersionR2000 && peers::HaveOgrinfo()) {
      const std::string ours = krt::test::WriteScratchFile("dwg_writer_model_road.dwg", bytes);
      EXPECT_EQ(OgrFeatures(ours), OgrFeatures(entry.path().string())) << name;
      fs::remove(ours);
    }
    ++files;
  }
  EXPECT_GE(files, 10);
}

}  // namespace
}  // namespace platform::dwgkit

namespace platform::dwgkit {
namespace {

using namespace writer_checks;

// The drawings of the releases before R13, written as AC1015: every entity of every block comes
// back of its kind, on its layer, at its points; GDAL opens each.
TEST(KitDwgWriter, PreR13DrawingsGoOutAsAc1015WithTheirEntities) {
  if (krt::test::TestDataDir().empty()) GTEST_SKIP() << "shared test data absent";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(krt::test::TestDataDir() + "/dwg")) {
    const std::string name = entry.path().filename().string();
    Drawing d;
    KitStatus s;
    // The version is looked at only after the file has been read, and releases after R12 are left
    // to the other tests. Files that do not read are not counted, so a reader that fails on one
    // shows in the final count.
    if (!ReadDrawingFile(entry.path().c_str(), &d, &s) || d.version > kVersionR12) continue;
    ++files;
    std::string bytes;
    ASSERT_TRUE(WriteDwg(d, nullptr, 0, &bytes, &s)) << name << ": " << KitErrorText(s);
    Drawing back;
    ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &back, &s)) << name << ": " << KitErrorText(s);
    EXPECT_TRUE(back.damage.empty()) << name;
    // The first releases' arrays come back as a multiple insert of a block of their entities,
    // and a shape file's LOAD as the text style that names the file.
    std::vector<std::string> want;
    // Set by a LOAD as well as a REPEAT. Both change what stands in the blocks, so the comparison
    // by position further down is left out for such a drawing and the array is checked by itself.
    bool arrays = false;
    for (const std::string& line : Unhandled(EntityLines(d))) {
      if (line.find("\tLOAD\t") != std::string::npos) {
        arrays = true;
      } else if (line.find("\tREPEAT\t") != std::string::npos) {
        arrays = true;
        // The REPEAT line becomes the expected INSERT line with the same space and layer. The 8
        // skips the kind's six letters and its two tabs.
        want.push_back(line.substr(0, line.find("\tREPEAT\t")) + "\tINSERT\t" +
                       line.substr(line.find("\tREPEAT\t") + 8));
        // The empty string marks an open array. While it is last in the list, the lines that
        // follow are left out, since those entities move into the repeated block. ENDREP takes the
        // mark away. LINE, REPEAT, POINT, ENDREP, CIRCLE is thus expected back as LINE, INSERT,
        // CIRCLE.
        want.push_back("");
      } else if (!want.empty() && want.back().empty()) {
        if (line.find("\tENDREP\t") != std::string::npos) want.pop_back();
      } else {
        want.push_back(line);
      }
    }
    EXPECT_EQ(Unhandled(EntityLines(back)), want) << name;
    EXPECT_EQ(LayerLines(back), LayerLines(d)) << name;
    if (arrays) {
      // The index 6 and the values below belong to the one array in the shared data, three columns
      // by two rows at a spacing of 1. A new drawing with a LOAD or REPEAT would come through here
      // too and need values of its own.
      const RecordView array(back, back.records[back.ModelSpace()->entities[6]]);
      ASSERT_EQ(array.Kind(), "INSERT") << name;
      EXPECT_EQ(array.Integer(70), 3);
      EXPECT_EQ(array.Integer(71), 2);
      EXPECT_EQ(array.Real(44), 1);
      EXPECT_EQ(array.Real(45), 1);
      const Block* repeated = back.FindBlock(ViewInsert(array).block);
      ASSERT_NE(repeated, nullptr) << name;
      ASSERT_EQ(repeated->entities.size(), 1u) << name;
      const RecordView point(back, back.records[repeated->entities[0]]);
      EXPECT_EQ(point.Kind(), "POINT");
      EXPECT_EQ(point.Point(10).x, 1);
      EXPECT_EQ(point.Point(10).y, 7);
    }
    for (size_t b = 0; b < d.blocks.size() && !arrays; ++b) {
      const Block* got = back.FindBlock(d.blocks[b].name);
      ASSERT_NE(got, nullptr) << name << " " << d.blocks[b].name;
      // Must stop the test, because the loop below takes the same index in both lists.
      ASSERT_EQ(got->entities.size(), d.blocks[b].entities.size()) << name << " " << d.blocks[b].name;
      for (size_t i = 0; i < got->entities.size(); ++i) {
        RecordView want(d, d.records[d.blocks[b].entities[i]]), have(back, back.records[got->entities[i]]);
        EXPECT_EQ(have.Point(10).x, want.Point(10).x) << name << " " << want.Kind();
        EXPECT_EQ(have.Point(10).y, want.Point(10).y) << name << " " << want.Kind();
        EXPECT_EQ(have.Colour(), want.Colour()) << name << " " << want.Kind();
      }
    }
    if (peers::HaveOgrinfo()) {
      const std::string ours = krt::test::WriteScratchFile("dwg_writer_legacy.dwg", bytes);
      EXPECT_EQ(krt::test::RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", "-q", ours}).exit_code, 0) << name;
      bool exact = false;
      const long at_least = GdalFeaturesAtLeast(d, &exact);
      const std::string features = OgrFeatures(ours);
      long counted = 0;
      for (size_t at = features.find("OGRFeature("); at != std::string::npos; at = features.find("OGRFeature(", at + 1)) ++counted;
      EXPECT_GE(counted, at_least) << name;
      fs::remove(ours);
    }
  }
  // An exact count, unlike the floors of the other tests: a drawing from before R13 that is added
  // to the folder or taken away changes this number.
  EXPECT_EQ(files, 10);
}

}  // namespace
}  // namespace platform::dwgkit

namespace platform::dwgkit {
namespace {

using namespace writer_checks;

// The kinds that have more than a handful of fields, built as a DXF file gives them: each reads
// back with its typed view's fields, and the drawing read back writes and reads again to the
// same groups.
TEST(KitDwgWriter, EveryOtherKindReadsBackWithItsFields) {
  Drawing d;
  MakeSeedDrawing(&d, kVersionR2000);
  {
    // A block with an attribute definition, for the inserts.
    RecordBuilder begin(d, "BLOCK");
    // 70 at 2 says that the block has attribute definitions. A block is made of three parts here,
    // a BLOCK record, its entities and an ENDBLK record, and the begin and end are kept apart from
    // the entity list.
    begin.Text(8, "0").Text(2, "TAG").Integer(70, 2).Real(10, 0).Real(20, 0).Real(30, 0);
    Block block;
    block.name = "TAG";
    block.begin = begin.Finish();
    d.records[block.begin].type = kTypeBlock;
    RecordBuilder def(d, "ATTDEF");
    def.Text(8, "0").Real(10, 1).Real(20, 2).Real(30, 0).Real(40, 2.5).Text(1, "default").Text(3, "Which?").Text(2, "T1").Integer(70, 8);
    block.entities.push_back(def.Finish());
    d.records[block.entities.back()].type = kTypeAttdef;
    block.end = RecordBuilder(d, "ENDBLK").Text(8, "0").Finish();
    d.records[block.end].type = kTypeEndBlock;
    d.blocks.push_back(block);
  }
  auto add = [&](std::string_view kind, auto fill) {
    RecordBuilder b(d, kind);
    b.Text(8, "0");
    fill(b);
    const uint32_t r = b.Finish();
    d.records[r].type = static_cast<int16_t>(d.TypeCode(kind));
    const_cast<Block*>(d.ModelSpace())->entities.push_back(r);
    return d.records[r].handle;
  };
  // Unlike add, this does not list the record in model space. It belongs to the entity built just
  // before it, whose children count is set after the last child.
  auto child = [&](std::string_view kind, int type, auto fill) {
    RecordBuilder b(d, kind);
    b.Text(8, "0");
    fill(b);
    d.records[b.Finish()].type = static_cast<int16_t>(type);
  };
  const KitHandle spline = add("SPLINE", [](RecordBuilder& b) {
    // 70 at 12 is 4 for rational and 8 for planar. The counts have to agree: three control points
    // of degree 2 need 3 + 2 + 1 = 6 knots, and a rational spline needs one weight for each point.
    b.Integer(70, 12).Integer(71, 2).Integer(72, 6).Integer(73, 3).Real(42, 1e-9).Real(43, 1e-9);
    for (double k : {0.0, 0.0, 0.0, 1.0, 1.0, 1.0}) b.Real(40, k);
    for (double w : {1.0, 0.5, 1.0}) b.Real(41, w);
    b.Real(10, 0).Real(20, 0).Real(30, 0).Real(10, 5).Real(20, 5).Real(30, 0).Real(10, 10).Real(20, 0).Real(30, 0);
  });
  const KitHandle fitted = add("SPLINE", [](RecordBuilder& b) {
    // The other form of a spline: fit points with a tangent at either end, and no knots or control
    // points. The writer has to choose this form by what the record holds, since the file stores
    // one or the other.
    b.Integer(70, 8).Integer(71, 3).Integer(74, 3).Real(44, 0.01);
    b.Real(12, 1).Real(22, 0).Real(32, 0).Real(13, 0).Real(23, 1).Real(33, 0);
    b.Real(11, 0).Real(21, 0).Real(31, 0).Real(11, 3).Real(21, 4).Real(31, 0).Real(11, 6).Real(21, 0).Real(31, 0);
  });
  const KitHandle dimension = add("DIMENSION", [](RecordBuilder& b) {
    // The low three bits of 70 give the sort of dimension, here 0 for a linear one. The 32 is a
    // separate flag, so the check below masks it off. In the text, <> stands for the measured
    // length and must be kept as it is, not filled in.
    b.Real(10, 10).Real(20, 5).Real(30, 0).Real(11, 5).Real(21, 6).Real(31, 0).Integer(70, 32).Text(1, "<> mm")
        .Real(13, 0).Real(23, 0).Real(33, 0).Real(14, 10).Real(24, 0).Real(34, 0).Real(50, 0);
  });
  const KitHandle radial = add("DIMENSION", [](RecordBuilder& b) {
    b.Real(10, 0).Real(20, 0).Real(30, 0).Real(11, 2).Real(21, 2).Real(31, 0).Integer(70, 4).Real(15, 3).Real(25, 4)
        .Real(35, 0).Real(40, 1.5);
  });
  const KitHandle ordinate = add("DIMENSION", [](RecordBuilder& b) {
    // 6 is an ordinate dimension and 64 says that it measures along x. The file keeps the two
    // apart, so both must be put together again on reading. The mask 0x47 below takes just those
    // bits.
    b.Real(10, 0).Real(20, 0).Real(30, 0).Real(11, 2).Real(21, 8).Real(31, 0).Integer(70, 6 | 64).Real(13, 2)
        .Real(23, 3).Real(33, 0).Real(14, 2).Real(24, 8).Real(34, 0);
  });
  const KitHandle insert = add("INSERT", [](RecordBuilder& b) {
    b.Integer(66, 1).Text(2, "TAG").Real(10, 20).Real(20, 20).Real(30, 0).Real(41, 2).Real(42, 2).Real(43, 2);
  });
  // Taken at once, while the insert is still the last entity of model space. Its children count is
  // set through this index.
  const uint32_t insert_record = d.ModelSpace()->entities.back();
  child("ATTRIB", kTypeAttrib, [](RecordBuilder& b) {
    // The attribute carries its final place and size, not the block's: 20 + 2 * 1 = 22, 20 + 2 * 2
    // = 24 and 2.5 * 2 = 5. The writer must store these as given and not scale them once more.
    b.Real(10, 22).Real(20, 24).Real(30, 0).Real(40, 5).Text(1, "kitchen").Text(2, "T1").Integer(70, 0);
  });
  child("SEQEND", kTypeSeqend, [](RecordBuilder&) {});
  d.records[insert_record].children = 2;
  const KitHandle array = add("INSERT", [](RecordBuilder& b) {
    b.Text(2, "TAG").Real(10, 0).Real(20, 40).Real(30, 0).Integer(70, 3).Integer(71, 2).Real(44, 10).Real(45, 5);
  });
  const KitHandle hatch = add("HATCH", [](RecordBuilder& b) {
    b.Real(10, 0).Real(20, 0).Real(30, 0).Text(2, "ANSI31").Integer(70, 0).Integer(71, 0).Integer(91, 2);
    // A polyline path with a bulge, then an edge path of a line, an arc, an ellipse and a spline.
    b.Integer(92, 3).Integer(72, 1).Integer(73, 1).Integer(93, 3).Real(10, 0).Real(20, 0).Real(42, 0.5)
        .Real(10, 4).Real(20, 0).Real(42, 0).Real(10, 4).Real(20, 4).Real(42, 0).Integer(97, 0);
    // From here 92 has no polyline bit, so the same codes change meaning: 72 was the bulge flag
    // above and is now the type of each edge. A hatch can be read only in order, group by group,
    // never by looking up a code.
    b.Integer(92, 1).Integer(93, 4);
    // The four edges make one closed loop. The line goes from (10,0) to (14,0), the arc about
    // (14,2) on to (14,4), the half ellipse about (12,4) to (10,4), and the spline back to (10,0).
    b.Integer(72, 1).Real(10, 10).Real(20, 0).Real(11, 14).Real(21, 0);
    b.Integer(72, 2).Real(10, 14).Real(20, 2).Real(40, 2).Real(50, 270).Real(51, 90).Integer(73, 1);
    b.Integer(72, 3).Real(10, 12).Real(20, 4).Real(11, 2).Real(21, 0).Real(40, 0.5).Real(50, 0).Real(51, 180).Integer(73, 1);
    // Degree 2 with three control points again gives six knots. The counts 95 and 96 come before
    // the values they count and tell the reader where this edge ends.
    b.Integer(72, 4).Integer(94, 2).Integer(73, 0).Integer(74, 0).Integer(95, 6).Integer(96, 3);
    for (double k : {0.0, 0.0, 0.0, 1.0, 1.0, 1.0}) b.Real(40, k);
    b.Real(10, 10).Real(20, 4).Real(10, 9).Real(20, 2).Real(10, 10).Real(20, 0);
    // 97 closes the path with no source objects. After it come the settings of the whole pattern,
    // and 78 tells how many pattern lines follow.
    b.Integer(97, 0).Integer(75, 1).Integer(76, 1).Real(52, 45).Real(41, 2).Integer(77, 0).Integer(78, 1);
    // A pattern line has its own angle, base point and offset, then 79 with the number of dashes.
    // The 3 is drawn and the -1 is a gap, so the sign must survive.
    b.Real(53, 45).Real(43, 0).Real(44, 0).Real(45, -2.25).Real(46, 2.25).Integer(79, 2).Real(49, 3).Real(49, -1);
    b.Integer(98, 1).Real(10, 1).Real(20, 1);
  });
  const KitHandle leader = add("LEADER", [](RecordBuilder& b) {
    b.Text(3, "STANDARD").Integer(71, 1).Integer(72, 0).Integer(73, 3).Integer(74, 0).Real(40, 2).Real(41, 8)
        .Integer(76, 3).Real(10, 0).Real(20, 0).Real(30, 0).Real(10, 5).Real(20, 5).Real(30, 0).Real(10, 8).Real(20, 5).Real(30, 0);
  });
  const KitHandle tolerance = add("TOLERANCE", [](RecordBuilder& b) {
    b.Text(3, "STANDARD").Real(10, 3).Real(20, 3).Real(30, 0).Text(1, "{\\Fgdt;j}%%v0.1").Real(11, 1).Real(21, 0).Real(31, 0);
  });
  const KitHandle mline = add("MLINE", [](RecordBuilder& b) {
    // 72 gives the number of vertices and 73 the number of lines in the style. Each vertex repeats
    // its parameters once for each of those lines, so the loops below must run twice each to agree
    // with the two counts.
    b.Text(2, "STANDARD").Real(40, 1).Integer(70, 0).Integer(71, 1).Integer(72, 2).Integer(73, 2).Real(10, 0).Real(20, 0).Real(30, 0);
    for (double x : {0.0, 10.0}) {
      b.Real(11, x).Real(21, 0).Real(31, 0).Real(12, 1).Real(22, 0).Real(32, 0).Real(13, 0).Real(23, 1).Real(33, 0);
      for (int line = 0; line < 2; ++line)
        b.Integer(74, 2).Real(41, line ? -0.5 : 0.5).Real(41, 0).Integer(75, 0);
    }
  });
  const KitHandle shape = add("SHAPE", [](RecordBuilder& b) {
    // The shape is named by its number, 131, because the format has room only for a number. A
    // shape known only by name is refused, as another test here checks.
    b.Real(10, 6).Real(20, 6).Real(30, 0).Real(40, 1).Text(2, "131").Real(50, 30);
  });
  const KitHandle viewport = add("VIEWPORT", [](RecordBuilder& b) {
    b.Real(10, 5).Real(20, 4).Real(30, 0).Real(40, 10).Real(41, 8).Integer(68, 1).Integer(69, 2).Integer(90, 32864);
  });
  const KitHandle pface = add("POLYLINE", [](RecordBuilder& b) {
    b.Integer(66, 1).Real(10, 0).Real(20, 0).Real(30, 0).Integer(70, 64).Integer(71, 3).Integer(72, 1);
  });
  const uint32_t pface_record = d.ModelSpace()->entities.back();
  for (double x : {0.0, 4.0, 4.0})
    child("VERTEX", kTypeVertex, [x](RecordBuilder& b) {
      // 192 is 128 for a polyface vertex and 64 for one that has a position. A vertex with 128
      // alone is a face.
      b.Real(10, x).Real(20, x == 0 ? 0 : x == 4 ? 1 : 4).Real(30, 1).Integer(70, 192);
    });
  child("VERTEX", kTypeVertex, [](RecordBuilder& b) {
    // A face holds no position. 71 to 73 are the numbers of its corners among the vertices above,
    // counted from 1, so all position vertices must come before the faces.
    b.Real(10, 0).Real(20, 0).Real(30, 0).Integer(70, 128).Integer(71, 1).Integer(72, 2).Integer(73, 3);
  });
  child("SEQEND", kTypeSeqend, [](RecordBuilder&) {});
  // Three corners, one face and the SEQEND.
  d.records[pface_record].children = 5;
  const KitHandle mesh = add("POLYLINE", [](RecordBuilder& b) {
    b.Integer(66, 1).Real(10, 0).Real(20, 0).Real(30, 0).Integer(70, 16).Integer(71, 2).Integer(72, 2);
  });
  const uint32_t mesh_record = d.ModelSpace()->entities.back();
  for (int k = 0; k < 4; ++k)
    child("VERTEX", kTypeVertex, [k](RecordBuilder& b) {
      // Whole-number division and remainder lay out the two by two grid row by row: (0,0), (0,1),
      // (1,0), (1,1). The height is k itself, so a vertex that changes place shows in its z.
      b.Real(10, k / 2).Real(20, k % 2).Real(30, k).Integer(70, 64);
    });
  child("SEQEND", kTypeSeqend, [](RecordBuilder&) {});
  d.records[mesh_record].children = 5;

  std::string bytes;
  KitStatus s;
  ASSERT_TRUE(WriteDwg(d, nullptr, 0, &bytes, &s)) << KitErrorText(s);
  Drawing back;
  ASSERT_TRUE(ReadDwg(U8(bytes), bytes.size(), &back, &s)) << KitErrorText(s);
  ASSERT_TRUE(back.damage.empty()) << back.damage.front();
  ASSERT_TRUE(back.kept_raw.empty()) << back.kept_raw.front();
  auto view = [&](KitHandle h) { return RecordView(back, *ByHandle(back, h)); };

  SplineFields sp = ViewSpline(view(spline));
  EXPECT_EQ(sp.degree, 2);
  EXPECT_EQ(sp.flags & 4, 4);
  EXPECT_EQ(sp.knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(sp.weights, (std::vector<double>{1, 0.5, 1}));
  ASSERT_EQ(sp.control_points.size(), 3u);
  EXPECT_EQ(sp.control_points[1].y, 5);
  SplineFields fit = ViewSpline(view(fitted));
  ASSERT_EQ(fit.fit_points.size(), 3u);
  EXPECT_EQ(fit.fit_points[1].y, 4);
  EXPECT_EQ(view(fitted).Point(13).y, 1);

  DimensionFields dim = ViewDimension(view(dimension));
  EXPECT_EQ(dim.type & 7, 0);
  EXPECT_EQ(dim.text, "<> mm");
  EXPECT_EQ(dim.definition.x, 10);
  EXPECT_EQ(dim.text_middle.y, 6);
  EXPECT_EQ(view(dimension).Point(14).x, 10);
  EXPECT_EQ(view(radial).Integer(70) & 7, 4);
  EXPECT_EQ(view(radial).Point(15).y, 4);
  EXPECT_EQ(view(radial).Real(40), 1.5);
  EXPECT_EQ(view(ordinate).Integer(70) & 0x47, 6 | 64);
  EXPECT_EQ(view(ordinate).Point(14).y, 8);

  InsertFields in = ViewInsert(view(insert));
  EXPECT_EQ(in.block, "TAG");
  EXPECT_TRUE(in.has_attributes);
  EXPECT_EQ(in.scale_y, 2);
  const uint32_t in_record = FindRecordByHandle(back, insert);
  std::vector<TextFields> attributes = ViewAttributes(back, in_record);
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_EQ(attributes[0].text, "kitchen");
  EXPECT_EQ(attributes[0].tag, "T1");
  EXPECT_EQ(attributes[0].height, 5);
  EXPECT_EQ(back.KindName(back.records[in_record + 2]), "SEQEND");
  InsertFields grid = ViewInsert(view(array));
  EXPECT_EQ(grid.columns, 3);
  EXPECT_EQ(grid.rows, 2);
  EXPECT_EQ(grid.column_spacing, 10);
  EXPECT_EQ(grid.row_spacing, 5);
  const Block* tag = back.FindBlock("TAG");
  ASSERT_NE(tag, nullptr);
  ASSERT_EQ(tag->entities.size(), 1u);
  TextFields def = ViewText(RecordView(back, back.records[tag->entities[0]]));
  EXPECT_EQ(def.prompt, "Which?");
  EXPECT_EQ(def.tag, "T1");
  EXPECT_EQ(def.flags, 8);

  HatchFields h = ViewHatch(view(hatch));
  EXPECT_EQ(h.pattern, "ANSI31");
  ASSERT_EQ(h.paths.size(), 2u);
  ASSERT_EQ(h.paths[0].polyline.size(), 3u);
  EXPECT_EQ(h.paths[0].polyline[0].bulge, 0.5);
  ASSERT_EQ(h.paths[1].edges.size(), 4u);
  EXPECT_EQ(h.paths[1].edges[1].radius, 2);
  EXPECT_EQ(h.paths[1].edges[2].type, 3);
  EXPECT_EQ(h.paths[1].edges[3].control_points.size(), 3u);
  ASSERT_EQ(h.lines.size(), 1u);
  EXPECT_EQ(h.lines[0].dashes, (std::vector<double>{3, -1}));
  // Point 10 stands many times in a hatch, for the elevation, the path points and the seeds. The
  // first one is the elevation and must be written ahead of the paths.
  EXPECT_EQ(view(hatch).Point(10).x, 0);

  RecordView lv = view(leader);
  EXPECT_EQ(lv.Integer(76), 3);
  EXPECT_EQ(lv.Real(41), 8);
  RecordView tv = view(tolerance);
  EXPECT_EQ(tv.Text(1), "{\\Fgdt;j}%%v0.1");
  EXPECT_EQ(tv.Point(10).x, 3);
  MLineFields ml = ViewMLine(view(mline));
  ASSERT_EQ(ml.vertices.size(), 2u);
  EXPECT_EQ(ml.vertices[1].x, 10);
  EXPECT_EQ(view(mline).Integer(73), 2);
  RecordView shv = view(shape);
  EXPECT_EQ(shv.Text(2), "131");
  // Degrees become radians and back, so the result is allowed to differ in its last bits.
  EXPECT_DOUBLE_EQ(shv.Real(50), 30);
  RecordView vp = view(viewport);
  EXPECT_EQ(vp.Real(40), 10);
  EXPECT_EQ(vp.Integer(90), 32864);
  const uint32_t pf = FindRecordByHandle(back, pface);
  ASSERT_EQ(back.records[pf].children, 5u);
  EXPECT_EQ(RecordView(back, back.records[pf + 2]).Point(10).x, 4);
  EXPECT_EQ(RecordView(back, back.records[pf + 4]).Integer(73), 3);
  EXPECT_EQ(RecordView(back, back.records[pf + 4]).Integer(70), 128);
  const uint32_t me = FindRecordByHandle(back, mesh);
  ASSERT_EQ(back.records[me].children, 5u);
  EXPECT_EQ(RecordView(back, back.records[me]).Integer(70) & 16, 16);
  // The fourth vertex, built with k = 3. Finding its height here shows that the children kept
  // their order and that none was lost before it.
  EXPECT_EQ(RecordView(back, back.records[me + 4]).Point(10).z, 3);

  // What was read back writes to the same groups again.
  std::string again;
  ASSERT_TRUE(WriteDwg(back, nullptr, 0, &again, &s)) << KitErrorText(s);
  Drawing twice;
  ASSERT_TRUE(ReadDwg(U8(again), again.size(), &twice, &s)) << KitErrorText(s);
  // Compared with the first reading and not with d, because d has only the groups set above, while
  // a reading also fills in the fields the file stores for each entity.
  EXPECT_EQ(AllEntities(twice), AllEntities(back));

  if (peers::HaveOgrinfo()) {
    const std::string ours = krt::test::WriteScratchFile("dwg_writer_other_kinds.dwg", bytes);
    const std::string features = OgrFeatures(ours);
    EXPECT_NE(features.find("CADSpline"), std::string::npos) << features;
    fs::remove(ours);
  }
}

}  // namespace
}  // namespace platform::dwgkit

namespace platform::dwgkit {
namespace {

using namespace writer_checks;

// On its base, a drawing whose every entity changed (each block's, children included) goes out
// with every one encoded from its record, kinds kept whole too, and reads back field for field.
TEST(KitDwgWriter, EveryEntityChangedOnItsBaseReadsBackFieldForField) {
  for (const char* file : {"dwg/example_2000.dwg", "dwg/2000_entities-3d.dwg", "dwg/text_mtext_attdef_r2000.dwg"}) {
    KRT_REQUIRE_TESTDATA(path, file);
    const std::string base = FileBytes(path);
    std::set<std::string> kinds;
    // An empty result means that the helper could not write the changed drawing, so the test stops
    // here and hands nothing to GDAL.
    const std::string bytes = RecolourEveryEntity(base, file, &kinds);
    ASSERT_FALSE(bytes.empty()) << file;
    if (peers::HaveOgrinfo()) {
      // GDAL gives as many features, each in the new colour.
      const std::string ours = krt::test::WriteScratchFile("dwg_writer_all_changed.dwg", bytes);
      const std::string features = OgrFeatures(ours), theirs = OgrFeatures(path);
      auto count = [](const std::string& text, const std::string& what) {
        long n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
      };
      EXPECT_EQ(count(features, "OGRFeature("), count(theirs, "OGRFeature(")) << file;
      // The two counts are taken from the same output, so an entity that kept its old colour makes
      // them differ. The line above compares with the original and finds entities that were lost.
      EXPECT_EQ(count(features, "color (String) = #00FF00"), count(features, "OGRFeature(")) << file << features;
      fs::remove(ours);
    }
  }
}

}  // namespace
}  // namespace platform::dwgkit
