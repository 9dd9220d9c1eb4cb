// Compiled shape files: the reader of their forms and its refusals, the strokes their bytes
// draw, and SHAPE entities and texts in a shape font drawn by the regenerator through the
// host's font lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <tuple>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/kit_errors.h"
#include "platform/dwgkit/regenerator.h"
#include "platform/dwgkit/shape_font.h"
#include "platform/gdi/glyph_outlines.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace dk = platform::dwgkit;

namespace {

using Strokes = std::vector<std::vector<std::pair<double, double>>>;

void Word(std::string& s, uint16_t w) {
  s.push_back(static_cast<char>(w & 0xFF));
  s.push_back(static_cast<char>(w >> 8));
}

// A shape file of the definitions (number, name, bytes) behind the signature text.
std::string ShapeFileBytes(const std::vector<std::tuple<uint16_t, std::string, std::string>>& defs,
                           const std::string& signature = "AutoCAD-86 shapes 1.0") {
  std::string out = signature + "\r\n\x1A";
  Word(out, std::get<0>(defs.front()));
  Word(out, std::get<0>(defs.back()));
  Word(out, static_cast<uint16_t>(defs.size()));
  for (const auto& [number, name, bytes] : defs) {
    Word(out, number);
    Word(out, static_cast<uint16_t>(name.size() + 1 + bytes.size()));
  }
  for (const auto& [number, name, bytes] : defs) out += name + '\0' + bytes;
  return out;
}

// A square of 4 units; a half circle of radius 2 (octants 0..3, counter-clockwise) then the
// square as a subshape; and a font of above 8 with A (up 8, right 4, down 8, then a gap of 2)
// and B (right 4, then a gap of 2).
const std::string kSquare("\x40\x44\x48\x4C\x00", 5);
const std::string kShapes = ShapeFileBytes({{1, "SQUARE", kSquare}, {2, "ARCSUB", std::string("\x0A\x02\x04\x07\x01\x00", 6)}});
const std::string kFont = ShapeFileBytes({{0, "TESTFONT", std::string("\x08\x02\x00\x00", 4)},
                                          {65, "", std::string("\x84\x40\x8C\x02\x20\x00", 6)},
                                          {66, "", std::string("\x40\x02\x20\x00", 4)}});

// A big font of one code, 0x8140 behind the lead bytes 0x81..0x9F: the square.
std::string BigFontBytes() {
  std::string big = "AutoCAD-86 bigfont 1.0\r\n\x1A";
  Word(big, 0);
  Word(big, 1);
  Word(big, 1);
  Word(big, 0x81);
  Word(big, 0x9F);
  const size_t data = big.size() + 8;
  Word(big, 0x8140);
  Word(big, 1 + static_cast<uint16_t>(kSquare.size()));
  Word(big, static_cast<uint16_t>(data));
  Word(big, 0);
  return big + std::string(1, '\0') + kSquare;
}

bool Read(const std::string& bytes, dk::ShapeFile* f) {
  return dk::ReadShapeFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), f);
}

Strokes Rounded(const Strokes& s) {
  Strokes out;
  for (const auto& line : s) {
    out.emplace_back();
    for (auto [x, y] : line) out.back().emplace_back(std::round(x * 1000) / 1000, std::round(y * 1000) / 1000);
  }
  return out;
}

TEST(KitShapeFonts, TheReaderTakesEachFormAndRefusesADamagedFileWhole) {
  dk::ShapeFile f;
  ASSERT_TRUE(Read(kShapes, &f));
  EXPECT_EQ(f.kind, dk::ShapeFile::kShapes);
  EXPECT_EQ(f.Find("square"), 1u);
  EXPECT_EQ(f.Find("ArcSub"), 2u);
  EXPECT_EQ(f.Find("missing"), 0u);
  // Any text before the form's words; shapes 1.1 reads as 1.0.
  ASSERT_TRUE(Read(ShapeFileBytes({{1, "S", kSquare}}, "made here: shapes 1.1"), &f));
  EXPECT_EQ(f.shapes.size(), 1u);
  ASSERT_TRUE(Read(kFont, &f));
  EXPECT_EQ(f.above, 8);
  EXPECT_EQ(f.below, 2);

  // A unicode font: a count taking in the font data, the font data, then 16-bit numbers.
  std::string uni = "AutoCAD-86 unifont 1.0\r\n\x1A";
  Word(uni, 2);
  Word(uni, 0);
  Word(uni, 9);
  uni += std::string("UNI\0\x0A\x02\x00\x00\x00", 9);
  Word(uni, 0x3B1);
  Word(uni, 1 + static_cast<uint16_t>(kSquare.size()));
  uni += std::string(1, '\0') + kSquare;
  ASSERT_TRUE(Read(uni, &f));
  EXPECT_EQ(f.kind, dk::ShapeFile::kUnifont);
  EXPECT_EQ(f.above, 10);
  EXPECT_EQ(f.shapes.count(0x3B1), 1u);

  // A big font: its escape range, then an index of code, length and offset.
  const std::string big = BigFontBytes();
  ASSERT_TRUE(Read(big, &f));
  EXPECT_EQ(f.kind, dk::ShapeFile::kBigfont);
  EXPECT_TRUE(f.IsLeadByte(0x81));
  EXPECT_FALSE(f.IsLeadByte(0x41));
  EXPECT_EQ(f.shapes.count(0x8140), 1u);

  // Cut anywhere past the signature, each form is refused; so is an unknown form.
  for (const std::string* whole : std::initializer_list<const std::string*>{&kShapes, &kFont, &uni, &big})
    for (size_t n = 0; n < whole->size(); ++n)
      if (Read(whole->substr(0, n), &f)) {
        ADD_FAILURE() << "a file cut at " << n << " of " << whole->size() << " read";
        break;
      }
  EXPECT_FALSE(Read("AutoCAD-86 pictures 1.0\r\n\x1A", &f));
}

TEST(KitShapeFonts, ShapeBytesDrawTheirStrokes) {
  dk::ShapeFile f;
  ASSERT_TRUE(Read(kShapes, &f));
  const Strokes square = {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}};
  EXPECT_EQ(Rounded(dk::StrokeShape(f, 1).lines), square);
  // The half circle round (-2, 0) from (0, 0) to (-4, 0), then the square from there.
  const dk::ShapeStrokes arc = dk::StrokeShape(f, 2);
  ASSERT_FALSE(arc.lines.empty());
  size_t on_arc = 0;
  for (const auto& [x, y] : arc.lines[0]) {
    EXPECT_NEAR(std::hypot(x + 2, y), 2, 1e-9);
    EXPECT_GE(y, -1e-9);
    ++on_arc;
    if (std::hypot(x + 4, y) < 1e-9) break;  // the square follows on the same stroke
  }
  EXPECT_GT(on_arc, 8u);
  EXPECT_LT(on_arc, arc.lines[0].size());
  EXPECT_NEAR(arc.advance_x, -4, 1e-9);
  EXPECT_NEAR(arc.advance_y, 0, 1e-9);
  ASSERT_TRUE(Read(kFont, &f));
  const dk::ShapeStrokes a = dk::StrokeShape(f, 'A');
  EXPECT_EQ(Rounded(a.lines), (Strokes{{{0, 0}, {0, 8}, {4, 8}, {4, 0}}}));
  EXPECT_EQ(a.advance_x, 6);
}

// The regenerator's lines as pixels, the font lookup's questions and the answer it gives.
struct Host {
  std::vector<std::pair<int, int>> points;  // every pixel the lines pass
  std::vector<std::string> asked;
  std::string folder;
  int last_x = 0, last_y = 0;
};
Host* g_host = nullptr;

void Plot(int x0, int y0, int x1, int y1) {
  const int n = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1});
  for (int i = 0; i <= n; ++i) g_host->points.emplace_back(x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n);
}

class KitShapeFontsDrawn : public ::testing::Test {
 protected:
  void SetUp() override {
    g_host = &host_;
    host_.folder = krt::test::ScratchDir() + "/shape fonts";
    std::filesystem::create_directories(host_.folder);
    krt::test::WriteScratchFile("shape fonts/shapes.shx", kShapes);
    krt::test::WriteScratchFile("shape fonts/testfont.shx", kFont);
    krt::test::WriteScratchFile("shape fonts/big.shx", BigFontBytes());
    cb_.move_to = [](void*, int x, int y) { g_host->last_x = x, g_host->last_y = y; };
    cb_.line_to = [](void*, int x, int y) {
      Plot(g_host->last_x, g_host->last_y, x, y);
      g_host->last_x = x, g_host->last_y = y;
    };
    cb_.font_lookup = [](void*, const char* stored, char* out, int size) {
      g_host->asked.push_back(stored);
      const std::string path = g_host->folder + "/" + stored;
      std::snprintf(out, static_cast<size_t>(size), "%s", std::filesystem::exists(path) ? path.c_str() : "");
    };
    dk::RegisterKitCallbacks(&cb_);
  }
  void TearDown() override {
    dk::RegisterKitCallbacks(nullptr);
    g_host = nullptr;
  }
  // The drawing of the entities with the styles: SHAPES a shape file, TEXTS the test font.
  dk::Drawing Drawing(const std::string& entities, const std::string& text_font = "testfont.shx",
                      const std::string& tables = "") {
    const std::string text =
        "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n"
        "0\nSTYLE\n5\n5A\n2\nSHAPES\n70\n1\n40\n0\n41\n1\n3\nshapes.shx\n4\n\n"
        "0\nSTYLE\n2\nTEXTS\n70\n0\n40\n0\n41\n1\n3\n" + text_font + "\n4\n\n"
        "0\nSTYLE\n2\nBIG\n70\n0\n40\n0\n41\n1\n3\ntestfont.shx\n4\nbig.shx\n"
        "0\nSTYLE\n2\nFACE\n70\n0\n40\n0\n41\n1\n3\nface.ttf\n4\n\n"
        "0\nENDTAB\n" + tables + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
    dk::Drawing d;
    dk::KitStatus status;
    EXPECT_TRUE(dk::ReadDxf(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &d, &status));
    return d;
  }
  // Drawing units 0..100 on 100 x 100 pixels.
  dk::RegenStats Draw(const dk::Drawing& d) {
    dk::KitViewBlock v;
    v.centre[0] = v.centre[1] = 50;
    v.width = v.height = 100;
    dk::RegenStats stats;
    EXPECT_EQ(dk::Regenerate(d, v, {0, 0, 100, 100}, {}, &stats), 0);
    return stats;
  }
  // At least 95 % of each side's pixels lie within 2 px of the other's.
  static void ExpectSameInk(const std::vector<std::pair<int, int>>& got, const std::vector<std::pair<int, int>>& want) {
    auto near_share = [](const std::vector<std::pair<int, int>>& a, const std::vector<std::pair<int, int>>& b) {
      if (a.empty()) return 0.0;
      int near = 0;
      for (auto [x, y] : a)
        for (auto [u, w] : b)
          if (std::abs(x - u) <= 2 && std::abs(y - w) <= 2) {
            ++near;
            break;
          }
      return static_cast<double>(near) / a.size();
    };
    EXPECT_GE(near_share(got, want), 0.95);
    EXPECT_GE(near_share(want, got), 0.95);
  }
  Host host_;
  dk::KitCallbacks cb_;
};

// Pixels of the strokes placed at (x, y), scaled and turned (degrees).
std::vector<std::pair<int, int>> Expected(const Strokes& strokes, double x, double y, double sx, double sy, double turn) {
  std::vector<std::pair<int, int>> out;
  Host h;
  Host* keep = g_host;
  g_host = &h;
  const double c = std::cos(turn * M_PI / 180), s = std::sin(turn * M_PI / 180);
  for (const auto& line : strokes)
    for (size_t i = 1; i < line.size(); ++i) {
      auto px = [&](std::pair<double, double> p) {
        const double u = p.first * sx, v = p.second * sy;
        return std::pair<int, int>(static_cast<int>(std::lround(x + u * c - v * s)), static_cast<int>(std::lround(y + u * s + v * c)));
      };
      const auto a = px(line[i - 1]), b = px(line[i]);
      Plot(a.first, a.second, b.first, b.second);
    }
  g_host = keep;
  return h.points;
}

TEST_F(KitShapeFontsDrawn, ShapesAndTextsDrawTheStrokesOfTheirFiles) {
  dk::ShapeFile shapes, font;
  ASSERT_TRUE(Read(kShapes, &shapes));
  ASSERT_TRUE(Read(kFont, &font));
  struct Case {
    const char* name;
    std::string entity;
    std::vector<std::pair<int, int>> want;
  };
  // Strokes of one shape after another, each moved on by the advance of those before.
  auto after = [](Strokes line, const dk::ShapeStrokes& next, double at) {
    for (auto stroke : next.lines) {
      for (auto& p : stroke) p.first += at;
      line.push_back(stroke);
    }
    return line;
  };
  const Strokes ab = after(dk::StrokeShape(font, 'A').lines, dk::StrokeShape(font, 'B'), 6);
  dk::ShapeFile big;
  ASSERT_TRUE(Read(BigFontBytes(), &big));
  const Strokes a_square = after(dk::StrokeShape(font, 'A').lines, dk::StrokeShape(big, 0x8140), 6);
  const Case cases[] = {
      {"square by name, size 5, turned 30", "0\nSHAPE\n8\n0\n2\nSQUARE\n10\n20\n20\n20\n40\n5\n50\n30\n",
       Expected(dk::StrokeShape(shapes, 1).lines, 20, 20, 5, 5, 30)},
      {"arc and subshape by number, width 2", "0\nSHAPE\n8\n0\n2\n#2\n7\nSHAPES\n10\n60\n20\n50\n40\n4\n41\n2\n",
       Expected(dk::StrokeShape(shapes, 2).lines, 60, 50, 8, 4, 0)},
      {"text of height 16 in the font of above 8", "0\nTEXT\n8\n0\n7\nTEXTS\n10\n10\n20\n60\n40\n16\n1\nAB\n",
       Expected(ab, 10, 60, 2, 2, 0)},
      {"a big font's two-byte code at the font's height", "0\nTEXT\n8\n0\n7\nBIG\n10\n10\n20\n60\n40\n16\n1\nA\x81\x40\n",
       Expected(a_square, 10, 60, 2, 2, 0)},
      {"an MTEXT switched to the font by \\F", "0\nMTEXT\n8\n0\n10\n10\n20\n80\n40\n16\n1\n{\\Ftestfont.shx;AB}\n",
       Expected(ab, 10, 64, 2, 2, 0)},
      {"an MTEXT switched to the font by \\f|flags", "0\nMTEXT\n8\n0\n10\n10\n20\n80\n40\n16\n1\n\\ftestfont.shx|b0|i0;AB\n",
       Expected(ab, 10, 64, 2, 2, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.points.clear();
    const dk::RegenStats stats = Draw(Drawing(c.entity));
    EXPECT_TRUE(stats.not_drawn.empty());
    ExpectSameInk(host_.points, c.want);
  }
}

TEST_F(KitShapeFontsDrawn, AStyleNamingATrueTypeFileDrawsWithThatFace) {
  // A serif face's file beside the drawing under the name the style gives.
  const krt::test::ProgramOutcome match = krt::test::RunProgram("/usr/bin/fc-match", {"-f", "%{file}", "DejaVu Serif"});
  if (match.exit_code != 0 || !std::filesystem::exists(match.out)) GTEST_SKIP() << "fontconfig has no serif face";
  std::filesystem::copy_file(match.out, host_.folder + "/face.ttf", std::filesystem::copy_options::overwrite_existing);
  platform::gdi::OutlineFace* face = platform::gdi::OutlineFaceOfFile(host_.folder + "/face.ttf");
  ASSERT_NE(face, nullptr);
  // "Hg" at height 16 from (10, 40): the face's outlines at its cap height 16.
  Strokes want;
  double pen = 0;
  for (char c : std::string("Hg")) {
    const platform::gdi::LetterOutline* o = platform::gdi::OutlineOf(face, static_cast<uint8_t>(c));
    ASSERT_NE(o, nullptr);
    for (auto contour : o->contours) {
      for (auto& p : contour) p.first += pen;
      want.push_back(contour);
    }
    pen += o->advance;
  }
  const dk::RegenStats stats = Draw(Drawing("0\nTEXT\n8\n0\n7\nFACE\n10\n10\n20\n40\n40\n16\n1\nHg\n"));
  EXPECT_TRUE(stats.not_drawn.empty());
  EXPECT_NE(std::find(host_.asked.begin(), host_.asked.end(), "face.ttf"), host_.asked.end());
  ExpectSameInk(host_.points, Expected(want, 10, 40, 16, 16, 0));
  // Not found, it is named and the stroke font draws.
  std::filesystem::remove(host_.folder + "/face.ttf");
  host_.points.clear();
  const dk::RegenStats missing = Draw(Drawing("0\nTEXT\n8\n0\n7\nFACE\n10\n10\n20\n40\n40\n16\n1\nHg\n"));
  ASSERT_EQ(missing.not_drawn.size(), 1u);
  EXPECT_EQ(missing.not_drawn[0].first, "font face.ttf not found");
  EXPECT_FALSE(host_.points.empty());
}

TEST_F(KitShapeFontsDrawn, LinetypeShapesStandAtTheirDashesEnds) {
  // Dashes of 10 with gaps of 20 along y = 50 from x = 0 to 90; after each dash the square of
  // the style's file at scale 4, turned with the path.
  const std::string tables =
      "0\nTABLE\n2\nLTYPE\n0\nLTYPE\n2\nBOXES\n70\n0\n73\n2\n40\n30\n"
      "49\n10\n74\n4\n75\n1\n340\n5A\n46\n4\n50\n0\n44\n0\n45\n0\n49\n-20\n74\n0\n0\nENDTAB\n";
  dk::ShapeFile shapes;
  ASSERT_TRUE(Read(kShapes, &shapes));
  std::vector<std::pair<int, int>> want = Expected({{{0, 0}, {10, 0}}, {{30, 0}, {40, 0}}, {{60, 0}, {70, 0}}}, 0, 50, 1, 1, 0);
  for (double x : {10, 40, 70}) {
    const auto square = Expected(dk::StrokeShape(shapes, 1).lines, x, 50, 4, 4, 0);
    want.insert(want.end(), square.begin(), square.end());
  }
  Draw(Drawing("0\nLINE\n8\n0\n6\nBOXES\n10\n0\n20\n50\n11\n90\n21\n50\n", "testfont.shx", tables));
  ExpectSameInk(host_.points, want);
}

TEST_F(KitShapeFontsDrawn, TheLookupIsAskedOnceAFileAndAMissingOneIsNamed) {
  const dk::Drawing d = Drawing("0\nSHAPE\n8\n0\n2\nSQUARE\n10\n20\n20\n20\n40\n5\n"
                                "0\nTEXT\n8\n0\n7\nTEXTS\n10\n10\n20\n60\n40\n16\n1\nAB\n"
                                "0\nTEXT\n8\n0\n7\nTEXTS\n10\n10\n20\n80\n40\n16\n1\nBA\n",
                                "romans");
  const dk::RegenStats stats = Draw(d);
  // Each name asked once; the text font's missing file named once, its texts in the stroke font.
  std::vector<std::string> asked = host_.asked;
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"romans.shx", "shapes.shx"}));
  ASSERT_EQ(stats.not_drawn.size(), 1u);
  EXPECT_EQ(stats.not_drawn[0].first, "font romans.shx not found");
  EXPECT_FALSE(host_.points.empty());
  // A shape whose file is missing is named, not drawn.
  host_.folder += "/none";
  host_.points.clear();
  const dk::RegenStats missing = Draw(Drawing("0\nSHAPE\n8\n0\n2\nSQUARE\n10\n20\n20\n20\n40\n5\n"));
  EXPECT_TRUE(host_.points.empty());
  std::vector<std::string> said;
  for (const auto& [what, count] : missing.not_drawn) said.push_back(what);
  EXPECT_EQ(said, (std::vector<std::string>{"font shapes.shx not found", "SHAPE"}));
}

}  // namespace
