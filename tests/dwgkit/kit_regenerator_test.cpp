// The kit's regenerator: what it reports through the callbacks for small drawings written
// here, and that every shared drawing regenerates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dwgkit/drawing_edit.h"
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

// The pixels the recorded polygons cover (centres inside, even-odd), each polygon held to the
// callback's point limit and to one convex piece.
std::vector<int> Covered(const std::vector<Event>& events) {
  std::vector<int> cover(100 * 100);
  for (const Event& e : events) {
    if (e.what != 'p') continue;
    const int n = e.b - e.a + 1;
    EXPECT_LE(n, dk::kKitPolygonPoints);
    int turns = 0;
    for (int i = 0; i < n; ++i) {
      const int j = (i + 1) % n, k = (i + 2) % n;
      const long cross = static_cast<long>(e.points[2 * j] - e.points[2 * i]) * (e.points[2 * k + 1] - e.points[2 * j + 1]) -
                         static_cast<long>(e.points[2 * j + 1] - e.points[2 * i + 1]) * (e.points[2 * k] - e.points[2 * j]);
      turns |= cross > 0 ? 1 : cross < 0 ? 2 : 0;
    }
    EXPECT_NE(turns, 3) << "a piece turns both ways";
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        bool inside = false;
        for (int i = 0, j = n - 1; i < n; j = i++) {
          const double xi = e.points[2 * i], yi = e.points[2 * i + 1], xj = e.points[2 * j], yj = e.points[2 * j + 1];
          if ((yi > y + 0.5) != (yj > y + 0.5) && x + 0.5 < (xj - xi) * (y + 0.5 - yi) / (yj - yi) + xi) inside = !inside;
        }
        cover[static_cast<size_t>(y) * 100 + x] += inside;
      }
  }
  return cover;
}

std::string SolidHatch(int style, const std::vector<std::vector<std::pair<double, double>>>& loops) {
  std::string s = "0\nHATCH\n8\n0\n10\n0\n20\n0\n30\n0\n2\nSOLID\n70\n1\n91\n" + std::to_string(loops.size()) + "\n";
  for (size_t l = 0; l < loops.size(); ++l) {
    s += "92\n" + std::to_string(l == 0 ? 3 : 2) + "\n72\n0\n73\n1\n93\n" + std::to_string(loops[l].size()) + "\n";
    for (auto [x, y] : loops[l]) s += "10\n" + std::to_string(x) + "\n20\n" + std::to_string(y) + "\n";
    s += "97\n0\n";
  }
  return s + "75\n" + std::to_string(style) + "\n76\n1\n98\n0\n";
}

TEST_F(KitRegen, SolidHatchesFillByTheirStyleInHoleFreePieces) {
  auto square = [](double lo, double hi) {
    return std::vector<std::pair<double, double>>{{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
  };
  std::vector<std::pair<double, double>> circle;
  for (int i = 0; i < 150; ++i) {
    const double a = 2 * 3.14159265358979 * i / 150;
    circle.emplace_back(50 + 40 * std::cos(a), 50 + 40 * std::sin(a));
  }
  const auto nested = std::vector{square(5, 95), square(25, 75), square(40, 60)};
  struct Case {
    int style;
    std::vector<std::vector<std::pair<double, double>>> loops;
    // Whether the pixels at x = 15, 30 and 50 (y = 50) are filled.
    bool band, ring, middle;
  };
  const Case cases[] = {
      {0, nested, true, false, true},   // nested loops alternate
      {1, nested, true, false, false},  // the outermost band alone
      {2, nested, true, true, true},    // islands ignored
      {0, {circle}, true, true, true},  // one loop past the point limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    rec_.events.clear();
    dk::Drawing d = Read(Layer("0", 7), "", SolidHatch(c.style, c.loops));
    ASSERT_EQ(dk::Regenerate(d, View(), Rect(), {}), 0);
    const std::vector<int> cover = Covered(rec_.events);
    EXPECT_EQ(cover[50 * 100 + 15] > 0, c.band);
    EXPECT_EQ(cover[50 * 100 + 30] > 0, c.ring);
    EXPECT_EQ(cover[50 * 100 + 50] > 0, c.middle);
    int twice = 0, area = 0;
    for (int v : cover) twice += v > 1, area += v > 0;
    EXPECT_EQ(twice, 0) << "pieces overlap";
    if (c.loops.size() == 1) EXPECT_NEAR(area, 3.14159265 * 40 * 40, 0.02 * 3.14159265 * 40 * 40);
  }
}

// A square 5..95 with a square island 35..65, hatched with the given pattern lines.
std::string PatternHatch(const std::string& lines, int count, int style = 0) {
  auto square = [](int flags, double lo, double hi) {
    std::string s = "92\n" + std::to_string(flags) + "\n72\n0\n73\n1\n93\n4\n";
    for (auto [x, y] : {std::pair{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}})
      s += "10\n" + std::to_string(x) + "\n20\n" + std::to_string(y) + "\n";
    return s + "97\n0\n";
  };
  return "0\nHATCH\n8\n0\n10\n0\n20\n0\n30\n0\n2\nP\n70\n0\n91\n2\n" + square(3, 5, 95) + square(2, 35, 65) +
         "75\n" + std::to_string(style) + "\n76\n1\n52\n0\n41\n1\n77\n0\n78\n" + std::to_string(count) + "\n" +
         lines + "98\n0\n";
}

TEST_F(KitRegen, AWipeoutFillsItsOutlineInTheBackgroundsColourAndShowsItsFrameAsSet) {
  // A rectangle of two clip points in the picture's pixel space (a one-pixel picture 80 units
  // wide and 60 high at (10, 20)): the whole picture.
  const std::string wipeout =
      "0\nWIPEOUT\n8\n0\n62\n3\n10\n10\n20\n20\n11\n80\n21\n0\n12\n0\n22\n60\n13\n1\n23\n1\n"
      "71\n1\n91\n2\n14\n-0.5\n24\n-0.5\n14\n0.5\n24\n0.5\n";
  for (int frames : {-1, 0, 1}) {
    SCOPED_TRACE(frames);
    std::string text = "0\nSECTION\n2\nENTITIES\n" + wipeout + "0\nENDSEC\n";
    if (frames >= 0)
      text += "0\nSECTION\n2\nOBJECTS\n0\nWIPEOUTVARIABLES\n5\n9A\n70\n" + std::to_string(frames) +
              "\n0\nENDSEC\n";
    text += "0\nEOF\n";
    dk::Drawing d;
    dk::KitStatus status;
    ASSERT_TRUE(dk::ReadDxf(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &d, &status));
    rec_.events.clear();
    ASSERT_EQ(dk::Regenerate(d, View(), Rect(), {}), 0);
    int lo_x = 1000, lo_y = 1000, hi_x = -1000, hi_y = -1000, colour = -1, fill_colour = -1, lines = 0;
    for (const Event& e : rec_.events) {
      if (e.what == 'c') colour = e.a;
      if (e.what == 'l') ++lines;
      if (e.what != 'p') continue;
      fill_colour = colour;
      for (size_t i = 0; i + 1 < e.points.size(); i += 2) {
        lo_x = std::min(lo_x, e.points[i]), hi_x = std::max(hi_x, e.points[i]);
        lo_y = std::min(lo_y, e.points[i + 1]), hi_y = std::max(hi_y, e.points[i + 1]);
      }
    }
    EXPECT_EQ(fill_colour, dk::kKitBackgroundColour);
    EXPECT_EQ(lo_x, 10);
    EXPECT_EQ(hi_x, 90);
    EXPECT_EQ(lo_y, 20);
    EXPECT_EQ(hi_y, 80);
    EXPECT_EQ(colour, 3) << "the entity's own colour again after the fill";
    EXPECT_EQ(lines > 0, frames != 0) << "the frame, on unless the drawing turns it off";
  }
}

TEST_F(KitRegen, HatchPatternLinesAreCutByTheBoundaryAndItsIslands) {
  // Horizontal lines 10 apart, solid: y = 40, 50, 60 are split by the island.
  const std::string solid = "53\n0\n43\n0\n44\n0\n45\n0\n46\n10\n79\n0\n";
  dk::Drawing d = Read(Layer("0", 7), "", PatternHatch(solid, 1));
  dk::RegenStats stats;
  ASSERT_EQ(dk::Regenerate(d, View(), Rect(), {}, &stats), 0);
  EXPECT_TRUE(stats.not_drawn.empty());
  std::vector<std::pair<int, int>> expected;
  for (int y = 10; y <= 90; y += 10) {
    if (y >= 40 && y <= 60) expected.insert(expected.end(), {{5, y}, {35, y}, {65, y}, {95, y}});
    else expected.insert(expected.end(), {{5, y}, {95, y}});
  }
  EXPECT_EQ(rec_.Lines(), expected);

  // Style 2 ignores the island: every line crosses whole.
  rec_ = {};
  ASSERT_EQ(dk::Regenerate(Read(Layer("0", 7), "", PatternHatch(solid, 1, 2)), View(), Rect(), {}), 0);
  EXPECT_EQ(rec_.Lines().size(), 18u);

  // Vertical lines (angle 90, the offset across them 10) dashed 20 on, 10 off and a dot, from
  // the base point at y = 0: on x = 20 the pieces 5-20, 30-50 and 60-80 with dots at 20, 50, 80.
  rec_ = {};
  const std::string dashed = "53\n90\n43\n0\n44\n0\n45\n-10\n46\n0\n79\n3\n49\n20\n49\n-10\n49\n0\n";
  ASSERT_EQ(dk::Regenerate(Read(Layer("0", 7), "", PatternHatch(dashed, 1)), View(), Rect(), {}), 0);
  std::vector<std::pair<int, int>> at20;
  const std::vector<std::pair<int, int>> lines = rec_.Lines();
  for (const auto& p : lines)
    if (p.first == 20) at20.push_back(p);
  // The line from 0: dash 0-20 (cut at 5), gap 20-30, dot 30 (one point); dash 30-50, gap, dot
  // 60; 60-80, dot 90; the dash from 90 cut at 95.
  EXPECT_EQ(at20, (std::vector<std::pair<int, int>>{{20, 5}, {20, 20}, {20, 30}, {20, 30}, {20, 50}, {20, 60},
                                                     {20, 60}, {20, 80}, {20, 90}, {20, 90}, {20, 95}}));
}

TEST_F(KitRegen, LinetypesDashLinesAndCurvesByLayerEntityAndBlock) {
  // DASHED: 10 on, 5 off. Layer D draws with it; $LTSCALE and the entity's own scale multiply.
  auto drawing = [&](const std::string& ltscale, const std::string& blocks, const std::string& entities) {
    std::string text = "0\nSECTION\n2\nHEADER\n9\n$LTSCALE\n40\n" + ltscale + "\n0\nENDSEC\n";
    text += "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n0\nLTYPE\n2\nDASHED\n70\n0\n73\n2\n40\n15\n49\n10\n74\n0\n49\n-5\n74\n0\n";
    text += "0\nLTYPE\n2\nCONTINUOUS\n70\n0\n73\n0\n40\n0\n0\nENDTAB\n";
    text += "0\nTABLE\n2\nLAYER\n" + Layer("0", 7) + "0\nLAYER\n2\nD\n70\n0\n62\n7\n6\nDASHED\n0\nENDTAB\n0\nENDSEC\n";
    text += "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
    dk::Drawing d;
    dk::KitStatus status;
    EXPECT_TRUE(dk::ReadDxf(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &d, &status));
    return d;
  };
  using Lines = std::vector<std::pair<int, int>>;
  // By layer, and the pattern running on round the corner of a polyline 0,50 - 20,50 - 20,30.
  const std::string poly = "0\nLWPOLYLINE\n8\nD\n90\n3\n70\n0\n10\n0\n20\n50\n10\n20\n20\n50\n10\n20\n20\n30\n";
  ASSERT_EQ(dk::Regenerate(drawing("1", "", Line(0, 10, 40, 10, "D") + poly), View(), Rect(), {}), 0);
  EXPECT_EQ(rec_.Lines(), (Lines{{0, 10}, {10, 10}, {15, 10}, {25, 10}, {30, 10}, {40, 10},
                                 {0, 50}, {10, 50}, {15, 50}, {20, 50}, {20, 45}, {20, 40}, {20, 30}}));
  // $LTSCALE 2 and the entity's scale 0.5 cancel; CONTINUOUS named on the entity draws whole.
  rec_ = {};
  const std::string scaled = "0\nLINE\n8\nD\n48\n0.5\n10\n0\n20\n10\n11\n40\n21\n10\n";
  const std::string whole = "0\nLINE\n8\nD\n6\nCONTINUOUS\n10\n0\n20\n20\n11\n40\n21\n20\n";
  ASSERT_EQ(dk::Regenerate(drawing("2", "", scaled + whole), View(), Rect(), {}), 0);
  EXPECT_EQ(rec_.Lines(), (Lines{{0, 10}, {10, 10}, {15, 10}, {25, 10}, {30, 10}, {40, 10}, {0, 20}, {40, 20}}));
  // A BYBLOCK line in a block takes the insert's linetype, turned and placed with the block.
  rec_ = {};
  const std::string block = "0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n0\nLINE\n8\n0\n6\nBYBLOCK\n10\n0\n20\n0\n11\n0\n21\n25\n0\nENDBLK\n";
  const std::string insert = "0\nINSERT\n8\n0\n6\nDASHED\n2\nB\n10\n50\n20\n50\n";
  ASSERT_EQ(dk::Regenerate(drawing("1", block, insert), View(), Rect(), {}), 0);
  EXPECT_EQ(rec_.Lines(), (Lines{{50, 50}, {50, 60}, {50, 65}, {50, 75}}));
  // Dashes under two pixels draw the line whole.
  rec_ = {};
  ASSERT_EQ(dk::Regenerate(drawing("0.1", "", Line(0, 10, 40, 10, "D")), View(), Rect(), {}), 0);
  EXPECT_EQ(rec_.Lines(), (Lines{{0, 10}, {40, 10}}));
}

// A complex linetype's shape element has no shape file to draw from: its dashes draw plain.
// (Its texts are drawn with the kit's font: DwgDisplay.)
TEST_F(KitRegen, LinetypeShapesLeaveTheirDashesPlain) {
  const std::string text =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n0\nLTYPE\n2\nPIPE\n70\n0\n73\n2\n40\n30\n"
      "49\n10\n74\n4\n75\n132\n46\n4\n50\n0\n44\n2\n45\n-2\n49\n-20\n74\n0\n0\nENDTAB\n"
      "0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nP\n70\n0\n62\n7\n6\nPIPE\n0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n" + Line(0, 10, 90, 10, "P") + "0\nENDSEC\n0\nEOF\n";
  dk::Drawing d;
  dk::KitStatus status;
  ASSERT_TRUE(dk::ReadDxf(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &d, &status));
  ASSERT_EQ(dk::Regenerate(d, View(), Rect(), {}), 0);
  EXPECT_EQ(rec_.Lines(), (std::vector<std::pair<int, int>>{{0, 10}, {10, 10}, {30, 10}, {40, 10}, {60, 10}, {70, 10}}));
}

TEST_F(KitRegen, WidePolylineSegmentsFillTheirBandsAndThinOnesStayLines) {
  // A constant width of 10 on a lightweight polyline; a 2D polyline whose vertices have no
  // widths tapers by its defaults from 0 to 20; a polyline without widths stays a line.
  const std::string lw = "0\nLWPOLYLINE\n8\n0\n90\n2\n70\n0\n43\n10\n10\n10\n20\n50\n10\n90\n20\n50\n";
  const std::string taper = "0\nPOLYLINE\n8\n0\n66\n1\n10\n0\n20\n0\n30\n0\n70\n0\n40\n0\n41\n20\n"
                            "0\nVERTEX\n8\n0\n10\n10\n20\n20\n0\nVERTEX\n8\n0\n10\n90\n20\n20\n0\nSEQEND\n8\n0\n";
  const std::string thin = "0\nLWPOLYLINE\n8\n0\n90\n2\n70\n0\n10\n10\n20\n80\n10\n90\n20\n80\n";
  dk::Drawing d = Read(Layer("0", 7), "", lw + taper + thin);
  ASSERT_EQ(dk::Regenerate(d, View(), Rect(), {}), 0);
  std::vector<std::vector<int>> polygons;
  for (const Event& e : rec_.events)
    if (e.what == 'p') polygons.push_back(e.points);
  EXPECT_EQ(polygons, (std::vector<std::vector<int>>{{10, 55, 90, 55, 90, 45, 10, 45},
                                                      {10, 20, 90, 30, 90, 10}}));
  EXPECT_EQ(rec_.Lines(), (std::vector<std::pair<int, int>>{{10, 80}, {90, 80}}));
}

// A proxy graphics stream as hex 310 lines: its size and count, then the entries.
class Graphics {
 public:
  Graphics& Entry(uint32_t type, const std::vector<double>& reals, const std::vector<uint32_t>& head = {}) {
    std::string e;
    for (uint32_t v : head) Put32(&e, v);
    for (double r : reals) e.append(reinterpret_cast<const char*>(&r), 8);
    std::string whole;
    Put32(&whole, static_cast<uint32_t>(e.size() + 8));
    Put32(&whole, type);
    entries_ += whole + e;
    ++count_;
    return *this;
  }
  // An entry of the given bytes, for forms that mix counts, points and strings.
  Graphics& Raw(uint32_t type, const std::string& bytes) {
    std::string whole;
    Put32(&whole, static_cast<uint32_t>(bytes.size() + 8));
    Put32(&whole, type);
    entries_ += whole + bytes;
    ++count_;
    return *this;
  }
  // The entity's groups: 92, then the stream in 310 lines of at most 127 bytes.
  std::string Groups(uint32_t claimed_count = 0) const {
    std::string all;
    Put32(&all, static_cast<uint32_t>(entries_.size() + 8));
    Put32(&all, claimed_count ? claimed_count : count_);
    all += entries_;
    std::string out = "92\n" + std::to_string(all.size()) + "\n";
    for (size_t k = 0; k < all.size(); k += 127) {
      out += "310\n";
      char hex[3];
      for (size_t i = k; i < std::min(all.size(), k + 127); ++i) {
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(all[i]));
        out += hex;
      }
      out += "\n";
    }
    return out;
  }

 private:
  static void Put32(std::string* s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
  }
  std::string entries_;
  uint32_t count_ = 0;
};

TEST_F(KitRegen, ProxyGraphicsDrawForAProxyEntity) {
  Graphics g;
  g.Entry(6, {10, 20, 0, 30, 40, 0}, {2})           // a polyline of two points
      .Entry(14, {}, {1})                           // red from here on
      .Entry(99, {1, 2})                            // a kind passed over by its size
      .Entry(7, {60, 10, 0, 90, 10, 0, 90, 30, 0}, {3})  // a filled triangle
      .Entry(2, {50, 70, 0, 10, 0, 0, 1});          // a circle round (50, 70), radius 10
  const std::string proxy = "0\nACAD_PROXY_ENTITY\n8\n0\n90\n499\n91\n500\n" + g.Groups() + "93\n0\n";
  dk::RegenStats stats;
  ASSERT_EQ(dk::Regenerate(Read(Layer("0", 7), "", proxy), View(), Rect(), {}, &stats), 0);
  EXPECT_TRUE(stats.not_drawn.empty());
  const std::vector<std::pair<int, int>> lines = rec_.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::make_pair(10, 20));
  EXPECT_EQ(lines[1], std::make_pair(30, 40));
  int x0 = 100, x1 = 0, y0 = 100, y1 = 0;
  for (size_t i = 2; i < lines.size(); ++i)
    x0 = std::min(x0, lines[i].first), x1 = std::max(x1, lines[i].first), y0 = std::min(y0, lines[i].second),
    y1 = std::max(y1, lines[i].second);
  // The circle's box, its chords within a pixel of it.
  EXPECT_NEAR(x0, 40, 1);
  EXPECT_NEAR(x1, 60, 1);
  EXPECT_NEAR(y0, 60, 1);
  EXPECT_NEAR(y1, 80, 1);
  std::vector<std::vector<int>> polygons;
  std::vector<int> colours;
  for (const Event& e : rec_.events) {
    if (e.what == 'p') polygons.push_back(e.points);
    if (e.what == 'c') colours.push_back(e.a);
  }
  EXPECT_EQ(polygons, (std::vector<std::vector<int>>{{60, 10, 90, 10, 90, 30}}));
  EXPECT_EQ(colours, (std::vector<int>{7, 1, 7}));

  // A count past the entries, and an entry whose size overruns the stream, end it there; a proxy
  // without graphics is named as not drawn.
  rec_ = {};
  Graphics cut;
  cut.Entry(6, {0, 0, 0, 5, 5, 0}, {2}).Entry(6, {1, 1, 0}, {1000});
  const std::string damaged = "0\nACAD_PROXY_ENTITY\n8\n0\n" + cut.Groups(5);
  dk::RegenStats none;
  ASSERT_EQ(dk::Regenerate(Read(Layer("0", 7), "", damaged + "0\nACAD_PROXY_ENTITY\n8\n0\n90\n499\n"), View(),
                           Rect(), {}, &none),
            0);
  EXPECT_EQ(rec_.Lines(), (std::vector<std::pair<int, int>>{{0, 0}, {5, 5}}));
  EXPECT_EQ(none.not_drawn, (std::vector<std::pair<std::string, int>>{{"ACAD_PROXY_ENTITY", 1}}));
}

// Little-endian bytes of an entry: 32-bit numbers, doubles and strings in the order given.
struct Bytes {
  std::string s;
  Bytes& U(uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  Bytes& D(std::initializer_list<double> values) {
    for (double r : values) s.append(reinterpret_cast<const char*>(&r), 8);
    return *this;
  }
};

TEST_F(KitRegen, ProxyGraphicsDrawMeshesShellsAndPushedTransforms) {
  auto run = [&](const Graphics& g) {
    rec_ = {};
    const std::string proxy = "0\nACAD_PROXY_ENTITY\n8\n0\n90\n499\n91\n500\n" + g.Groups() + "93\n0\n";
    dk::RegenStats stats;
    EXPECT_EQ(dk::Regenerate(Read(Layer("0", 7), "", proxy), View(), Rect(), {}, &stats), 0);
    return stats.not_drawn.empty();
  };
  using Pts = std::vector<std::pair<int, int>>;
  auto polygons = [&] {
    std::vector<std::vector<int>> out;
    for (const Event& e : rec_.events)
      if (e.what == 'p') out.push_back(e.points);
    return out;
  };

  // A mesh of two rows of three: each row, then each column.
  Graphics mesh;
  mesh.Raw(8, Bytes().U(2).U(3).D({10, 10, 0, 20, 10, 0, 30, 10, 0, 10, 20, 0, 20, 20, 0, 30, 20, 0}).s);
  EXPECT_TRUE(run(mesh));
  EXPECT_EQ(rec_.Lines(), (Pts{{10, 10}, {20, 10}, {30, 10}, {10, 20}, {20, 20}, {30, 20},
                               {10, 10}, {10, 20}, {20, 10}, {20, 20}, {30, 10}, {30, 20}}));

  // A shell of four points: its first face outlined, one naming a point it does not have passed
  // over, and with fill on its last face filled.
  Graphics shell;
  shell.Raw(9, Bytes().U(4).D({10, 10, 0, 40, 10, 0, 40, 40, 0, 10, 40, 0}).U(8).U(3).U(0).U(1).U(2).U(3).U(0).U(2).U(7).s)
      .Raw(20, Bytes().U(1).s)
      .Raw(9, Bytes().U(3).D({60, 10, 0, 90, 10, 0, 90, 40, 0}).U(4).U(3).U(0).U(1).U(2).s);
  EXPECT_TRUE(run(shell));
  EXPECT_EQ(rec_.Lines(), (Pts{{10, 10}, {40, 10}, {40, 40}, {10, 10}}));
  EXPECT_EQ(polygons(), (std::vector<std::vector<int>>{{60, 10, 90, 10, 90, 40}}));

  // A transform pushed moves what follows it until it is popped.
  Graphics pushed;
  pushed.Raw(29, Bytes().D({1, 0, 0, 50, 0, 1, 0, 5, 0, 0, 1, 0, 0, 0, 0, 1}).s)
      .Entry(6, {0, 0, 0, 10, 0, 0}, {2})
      .Raw(31, "")
      .Entry(6, {0, 0, 0, 10, 0, 0}, {2});
  EXPECT_TRUE(run(pushed));
  EXPECT_EQ(rec_.Lines(), (Pts{{50, 5}, {60, 5}, {0, 0}, {10, 0}}));

  // Counts the entry's bytes cannot hold end the entry before anything is kept: a mesh of
  // 65536 x 65536 points, a shell of 2^32 - 1 points and a face list longer than the entry.
  // Nothing of them draws, and the proxy is named as not drawn.
  Graphics damaged;
  damaged.Raw(8, Bytes().U(65536).U(65536).D({1, 1, 0}).s)
      .Raw(9, Bytes().U(UINT32_MAX).D({1, 1, 0}).s)
      .Raw(9, Bytes().U(3).D({1, 1, 0, 2, 2, 0, 3, 3, 0}).U(1000000).U(3).U(0).U(1).U(2).s);
  EXPECT_FALSE(run(damaged));
  EXPECT_TRUE(rec_.Lines().empty());
  EXPECT_TRUE(polygons().empty());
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
// A view of a drawing's whole model space onto 1000 x 1000 pixels.
dk::KitViewBlock ModelView(const dk::Drawing& d) {
  double range[6] = {0, 0, 0, 1, 1, 0};
  dk::KitSpaceExtents(d, dk::kRegenModel, range);
  dk::KitViewBlock v;
  v.centre[0] = (range[0] + range[3]) / 2, v.centre[1] = (range[1] + range[4]) / 2;
  v.width = v.height = std::max({range[3] - range[0], range[4] - range[1], 1e-6}) * 1.1;
  return v;
}

TEST_F(KitRegen, ARealDrawingsDimensionBlocksStandOnTheirDefinitionPoints) {
  KRT_REQUIRE_TESTDATA(path, "dwg/r11_ACEB10.dwg");
  dk::Drawing d;
  dk::KitStatus status;
  ASSERT_TRUE(dk::ReadDrawingFile(path.c_str(), &d, &status));
  // Some of them lie on layers that are off: every layer on, so each is drawn.
  for (uint32_t layer : d.FindTable("LAYER")->entries) {
    const int colour = static_cast<int>(dk::RecordView(d, d.records[layer]).Integer(62, 7));
    dk::SetRecordInteger(d, layer, 62, std::abs(colour));
  }
  const dk::KitViewBlock view = ModelView(d);
  const dk::KitRect rect{0, 0, 1000, 1000};
  int dimensions = 0;
  for (uint32_t r : d.ModelSpace()->entities) {
    const dk::RecordView v(d, d.records[r]);
    if (v.Kind() != "DIMENSION") continue;
    ++dimensions;
    dk::RegenRequest one;
    one.what = dk::kRegenRecord;
    one.record = r;
    rec_ = {};
    ASSERT_EQ(dk::Regenerate(d, view, rect, one), 0);
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (auto [x, y] : rec_.Lines()) {
      const dk::Point3 p = dk::KitPixelToDrawing(view, rect, x, y);
      lo[0] = std::min(lo[0], p.x), lo[1] = std::min(lo[1], p.y);
      hi[0] = std::max(hi[0], p.x), hi[1] = std::max(hi[1], p.y);
    }
    // Both extension lines start at the definition points: they lie on the drawn extents.
    const double slack = 0.5 + view.width / 1000;
    for (int code : {13, 14}) {
      const dk::Point3 p = v.Point(code);
      EXPECT_TRUE(p.x >= lo[0] - slack && p.x <= hi[0] + slack && p.y >= lo[1] - slack && p.y <= hi[1] + slack)
          << "dimension " << std::hex << d.records[r].handle << std::dec << " point " << code << " (" << p.x
          << ", " << p.y << ") outside " << lo[0] << ".." << hi[0] << ", " << lo[1] << ".." << hi[1];
    }
  }
  EXPECT_EQ(dimensions, 15);
}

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
