// The kit's regenerator: what it reports through the callbacks for small drawings written
// here, and that every shared drawing regenerates.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/kit_errors.h"
#include "platform/dwgkit/regenerator.h"
#include "tests/support/test_files.h"

namespace dk = platform::dwgkit;

namespace {

struct Event {
  char what;  // 'm' move, 'l' line, 'p' polygon, 'c' colour, 'h' header, 'b' marker
  int a = 0, b = 0;
  std::vector<int> points;
};

struct Recorder {
  std::vector<Event> events;
  int polls = 0, abort_after = -1;
  std::vector<std::pair<int, int>> Lines() const {
    std::vector<std::pair<int, int>> out;
    for (const Event& e : events)
      if (e.what == 'l' || e.what == 'm') out.emplace_back(e.a, e.b);
    return out;
  }
  std::vector<int> Markers() const {
    std::vector<int> out;
    for (const Event& e : events)
      if (e.what == 'b') out.push_back(e.a);
    return out;
  }
};

Recorder* g_rec = nullptr;

dk::KitCallbacks RecordingCallbacks() {
  dk::KitCallbacks c;
  c.move_to = [](void*, int x, int y) { g_rec->events.push_back({'m', x, y, {}}); };
  c.line_to = [](void*, int x, int y) { g_rec->events.push_back({'l', x, y, {}}); };
  c.polygon = [](void*, int first, int last, const int16_t* xy) {
    Event e{'p', first, last, {}};
    for (int i = first; i <= last; ++i) e.points.insert(e.points.end(), {xy[2 * i], xy[2 * i + 1]});
    g_rec->events.push_back(e);
  };
  c.pen_by_colour = [](void*, int colour) { g_rec->events.push_back({'c', colour, 0, {}}); };
  c.entity_colour_weight = [](void*, const dk::KitEntityHeader& h) {
    g_rec->events.push_back({'h', h.colour, h.line_weight, {}});
  };
  c.block_marker = [](void*, const dk::KitEntityHeader& h) { g_rec->events.push_back({'b', h.type, 0, {}}); };
  c.abort_poll = [](void*) { return ++g_rec->polls == g_rec->abort_after ? 99 : 0; };
  return c;
}

class KitRegen : public ::testing::Test {
 protected:
  void SetUp() override {
    g_rec = &rec_;
    callbacks_ = RecordingCallbacks();
    dk::RegisterKitCallbacks(&callbacks_);
  }
  void TearDown() override {
    dk::RegisterKitCallbacks(nullptr);
    g_rec = nullptr;
  }
  // A drawing of the given layers, blocks and entities (each a run of group lines).
  dk::Drawing Read(const std::string& layers, const std::string& blocks, const std::string& entities) {
    std::string text = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n" + layers + "0\nENDTAB\n0\nENDSEC\n";
    text += "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n";
    text += "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
    dk::Drawing d;
    dk::KitStatus status;
    EXPECT_TRUE(dk::ReadDxf(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &d, &status));
    return d;
  }
  // A 100 x 100 view of drawing units 0..100 onto 100 x 100 pixels.
  static dk::KitViewBlock View() {
    dk::KitViewBlock v;
    v.centre[0] = v.centre[1] = 50;
    v.width = v.height = 100;
    return v;
  }
  static dk::KitRect Rect() { return {0, 0, 100, 100}; }
  Recorder rec_;
  dk::KitCallbacks callbacks_;
};

std::string Layer(const std::string& name, int colour, int flags = 0) {
  return "0\nLAYER\n2\n" + name + "\n70\n" + std::to_string(flags) + "\n62\n" + std::to_string(colour) + "\n";
}
std::string Line(double x1, double y1, double x2, double y2, const std::string& layer = "0", int colour = 256) {
  return "0\nLINE\n8\n" + layer + "\n62\n" + std::to_string(colour) + "\n10\n" + std::to_string(x1) + "\n20\n" +
         std::to_string(y1) + "\n11\n" + std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}

TEST_F(KitRegen, LinesMapOntoTheRectangleWithColoursResolvedAndHiddenLayersSkipped) {
  dk::Drawing d = Read(Layer("0", 7) + Layer("RED", 1) + Layer("OFF", -3) + Layer("FROZEN", 4, 1), "",
                       Line(10, 20, 30, 40) + Line(0, 0, 100, 100, "RED") + Line(5, 5, 6, 6, "OFF") +
                           Line(7, 7, 8, 8, "FROZEN") + Line(50, 0, 50, 10, "RED", 5));
  ASSERT_EQ(dk::Regenerate(d, View(), Rect(), {}), 0);
  const std::vector<std::pair<int, int>> expected = {{10, 20}, {30, 40}, {0, 0}, {100, 100}, {50, 0}, {50, 10}};
  EXPECT_EQ(rec_.Lines(), expected);
  std::vector<int> colours;
  for (const Event& e : rec_.events)
    if (e.what == 'c') colours.push_back(e.a);
  EXPECT_EQ(colours, (std::vector<int>{7, 1, 5}));
}

TEST_F(KitRegen, ExtrusionMinusOneMirrorsXAndInsertsPlaceTheirBlocks) {
  // A circle of radius 10 at OCS (-50, 50) with extrusion (0, 0, -1) lies around WCS (50, 50).
  const std::string circle = "0\nCIRCLE\n8\n0\n10\n-50\n20\n50\n40\n10\n210\n0\n220\n0\n230\n-1\n";
  // Block B: a line from its base (1, 1) to (2, 1); inserted at (20, 20), scale 10, turned 90
  // degrees, in two columns 30 apart (the column offset turns with the block).
  const std::string block = "0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n1\n20\n1\n" + Line(1, 1, 2, 1, "0", 0) + "0\nENDBLK\n";
  const std::string insert =
      "0\nINSERT\n8\n0\n62\n3\n2\nB\n10\n20\n20\n20\n41\n10\n42\n10\n50\n90\n70\n2\n44\n30\n";
  dk::Drawing d = Read(Layer("0", 7), block, circle + insert);
  dk::RegenRequest r;
  ASSERT_EQ(dk::Regenerate(d, View(), Rect(), r), 0);
  int min_x = 1000, max_x = -1000;
  for (const Event& e : rec_.events) {
    if (e.what == 'b' && e.a == dk::kTypeInsert) break;
    if (e.what == 'l' || e.what == 'm') min_x = std::min(min_x, e.a), max_x = std::max(max_x, e.a);
  }
  // Chords of at most a pixel's sag: within a pixel of the circle's ends.
  EXPECT_EQ(min_x, 40);
  EXPECT_GE(max_x, 59);
  EXPECT_LE(max_x, 60);
  std::vector<std::pair<int, int>> lines = rec_.Lines();
  std::vector<std::pair<int, int>> tail(lines.end() - 4, lines.end());
  EXPECT_EQ(tail, (std::vector<std::pair<int, int>>{{20, 20}, {20, 30}, {20, 50}, {20, 60}}));
  // BYBLOCK inside takes the insert's colour 3; markers: circle, insert, then each block copy.
  EXPECT_EQ(rec_.Markers(), (std::vector<int>{dk::kTypeCircle, dk::kTypeInsert, dk::kTypeBlock, dk::kTypeLine,
                                              dk::kTypeEndBlock, dk::kTypeBlock, dk::kTypeLine, dk::kTypeEndBlock}));
  int last_header_colour = -1;
  for (const Event& e : rec_.events)
    if (e.what == 'h') last_header_colour = e.a;
  EXPECT_EQ(last_header_colour, 3);
}

TEST_F(KitRegen, LongFilledPolygonsGoInRunsClosingOnTheFirstPoint) {
  // A solid hatch of a 150-point polyline path.
  std::string hatch = "0\nHATCH\n8\n0\n10\n0\n20\n0\n30\n0\n2\nSOLID\n70\n1\n91\n1\n92\n2\n72\n0\n73\n1\n93\n150\n";
  for (int i = 0; i < 150; ++i) {
    const double a = 2 * 3.14159265358979 * i / 150;
    hatch += "10\n" + std::to_string(50 + 40 * std::cos(a)) + "\n20\n" + std::to_string(50 + 40 * std::sin(a)) + "\n";
  }
  hatch += "97\n0\n75\n0\n76\n1\n98\n0\n";
  dk::Drawing d = Read(Layer("0", 7), "", hatch);
  ASSERT_EQ(dk::Regenerate(d, View(), Rect(), {}), 0);
  std::vector<const Event*> polygons;
  for (const Event& e : rec_.events)
    if (e.what == 'p') polygons.push_back(&e);
  ASSERT_EQ(polygons.size(), 2u);
  int total = 0;
  for (const Event* p : polygons) {
    EXPECT_LE(p->b - p->a + 1, dk::kKitPolygonPoints);
    EXPECT_EQ(p->points[0], 90);  // the path's first point (90, 50)
    EXPECT_EQ(p->points[1], 50);
    total += p->b - p->a + 1;
  }
  // Every point once, the first once more per further run, and the run's joint twice.
  EXPECT_EQ(total, 150 + 2);
}

TEST_F(KitRegen, RecursiveBlocksStopAndTheAbortPollEndsTheRun) {
  KRT_REQUIRE_TESTDATA(path, "dxf/gdal_insert-recursive-pair.dxf");
  dk::Drawing d;
  dk::KitStatus status;
  ASSERT_TRUE(dk::ReadDrawingFile(path.c_str(), &d, &status));
  double range[6];
  ASSERT_TRUE(dk::KitSpaceExtents(d, dk::kRegenModel, range));
  dk::KitViewBlock v = View();
  v.centre[0] = (range[0] + range[3]) / 2, v.centre[1] = (range[1] + range[4]) / 2;
  v.width = v.height = std::max(range[3] - range[0], range[4] - range[1]) + 1;
  dk::RegenStats stats;
  ASSERT_EQ(dk::Regenerate(d, v, Rect(), {}, &stats), 0);
  EXPECT_FALSE(rec_.Lines().empty());
  EXPECT_LT(stats.entities, 100000);

  // Many lines, the poll asked every 64 entities: the second poll's 99 ends it there.
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += Line(0, i % 100, 10, i % 100);
  dk::Drawing many = Read(Layer("0", 7), "", lines);
  rec_ = {};
  rec_.abort_after = 2;
  dk::RegenStats cut;
  ASSERT_EQ(dk::Regenerate(many, View(), Rect(), {}, &cut), 0);
  EXPECT_EQ(cut.aborted, 1);
  EXPECT_EQ(cut.entities, 2 * dk::kAbortPollEntities - 1);
}

TEST_F(KitRegen, KindsItCannotDrawAreCountedByName) {
  dk::Drawing d = Read(Layer("0", 7), "", "0\n3DSOLID\n8\n0\n0\n3DSOLID\n8\n0\n0\nREGION\n8\n0\n" + Line(0, 0, 1, 1));
  dk::RegenStats stats;
  ASSERT_EQ(dk::Regenerate(d, View(), Rect(), {}, &stats), 0);
  EXPECT_EQ(stats.not_drawn, (std::vector<std::pair<std::string, int>>{{"3DSOLID", 2}, {"REGION", 1}}));
}

TEST_F(KitRegen, WithoutCallbacksOrAViewNothingIsReported) {
  dk::Drawing d = Read(Layer("0", 7), "", Line(0, 0, 1, 1));
  dk::KitViewBlock flat = View();
  flat.width = 0;
  EXPECT_EQ(dk::Regenerate(d, flat, Rect(), {}), -1);
  dk::RegisterKitCallbacks(nullptr);
  EXPECT_EQ(dk::Regenerate(d, View(), Rect(), {}), -1);
  EXPECT_TRUE(rec_.events.empty());
}

TEST_F(KitRegen, PixelsAndDrawingPointsConvertBothWays) {
  dk::KitViewBlock v = View();
  v.target[0] = 1000;  // the middle is the target moved by the centre
  double x = 0, y = 0;
  ASSERT_TRUE(dk::KitDrawingToPixel(v, Rect(), {1050, 50, 0}, &x, &y));
  EXPECT_DOUBLE_EQ(x, 50);
  EXPECT_DOUBLE_EQ(y, 50);
  dk::Point3 p = dk::KitPixelToDrawing(v, Rect(), 75, 25);
  EXPECT_DOUBLE_EQ(p.x, 1075);
  EXPECT_DOUBLE_EQ(p.y, 25);
}

// Every shared drawing the reader takes regenerates to something where it has entities.
TEST_F(KitRegen, EverySharedDrawingRegenerates) {
  const std::string dir = ::krt::test::TestDataFile("dxf");
  if (dir.empty()) GTEST_SKIP() << "shared test data absent";
  int drawn = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    dk::Drawing d;
    dk::KitStatus status;
    if (!dk::ReadDrawingFile(entry.path().c_str(), &d, &status)) continue;
    double range[6];
    if (!dk::KitSpaceExtents(d, dk::kRegenModel, range)) continue;
    dk::KitViewBlock v;
    v.centre[0] = (range[0] + range[3]) / 2, v.centre[1] = (range[1] + range[4]) / 2;
    v.width = v.height = std::max({range[3] - range[0], range[4] - range[1], 1e-6}) * 1.1;
    rec_ = {};
    ASSERT_EQ(dk::Regenerate(d, v, {0, 0, 400, 400}, {}), 0) << entry.path();
    EXPECT_FALSE(rec_.events.empty()) << entry.path();
    ++drawn;
  }
  EXPECT_GT(drawn, 30);
}

}  // namespace
