// Letters beyond ASCII: a text's bytes read in the drawing's code page or as UTF-8, with its
// "\U+", "\M+" and "%%" codes, and the letters no drawing font has drawn from the fallback face
// rather than as the missing-glyph mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/kit_errors.h"
#include "platform/dwgkit/regen_text.h"
#include "platform/dwgkit/regenerator.h"
#include "platform/dwgkit/shape_font.h"
#include "platform/gdi/glyph_outlines.h"
#include "tests/support/child_process.h"

namespace dk = platform::dwgkit;
namespace kt = platform::dwgkit::kittext;

namespace {

// The code a test expects for a letter: ASCII stands for itself, anything higher is moved up by
// kUnicodeBase. So U(0x41) is 0x41, while U(0x3B1) is kUnicodeBase + 0x3B1.
int U(int cp) { return cp < 0x80 ? cp : kt::kUnicodeBase + cp; }

TEST(KitTextFallback, TextsReadInTheirPageOrAsUtf8WithTheirCodes) {
  // A big font of the one code 0x8140 behind the lead bytes 0x81..0x9F.
  dk::ShapeFile big;
  big.kind = dk::ShapeFile::kBigfont;
  big.ranges = {{0x81, 0x9F}};
  // The length 2 is given because the shape's closing zero byte would otherwise end the literal
  // early and be lost.
  big.shapes[0x8140] = {"", std::string("\x40\x00", 2)};
  struct Case {
    const char* name;
    std::string text;
    kt::TextDecoding how;
    std::vector<int> want;
  };
  // with_big holds the address of big, so big has to stay alive until the last case has run.
  const kt::TextDecoding western, utf8{"", true, nullptr}, cyrillic{"ANSI_1251", false, nullptr},
      japanese{"ANSI_932", false, nullptr}, with_big{"ANSI_932", false, &big};
  // In the last case both 0x81 and 0x82 are lead bytes of the big font, but it has a shape only
  // for 0x8140; 0x82A0 therefore goes on to the drawing's page and gives U+3042. The Japanese
  // literal is split before its A because A is a hexadecimal digit and would be taken into the
  // escape \xA0.
  const Case cases[] = {
      {"\\U+ codes in any page", "AB\\U+03B1\\u+03b2", western, {'A', 'B', U(0x3B1), U(0x3B2)}},
      {"\\U+ of ASCII is the letter", "\\U+0041x", western, {'A', 'x'}},
      {"\\U+ cut short stays text", "\\U+03", western, {'\\', 'U', '+', '0', '3'}},
      {"Western page, the table's upper rows", "\xC4\x80\xFC", western, {U(0xC4), U(0x20AC), U(0xFC)}},
      {"a page through the converter", "\xD0\xF3\xF1 A", cyrillic, {U(0x420), U(0x443), U(0x441), ' ', 'A'}},
      {"UTF-8 from AC1021 on", "\xD0\x96\xCE\xB1!", utf8, {U(0x416), U(0x3B1), '!'}},
      {"broken UTF-8 reads as the Western page", "\xC4x", utf8, {U(0xC4), 'x'}},
      {"a double-byte page takes lead and trail", "\x82\xA0" "A\x93\xFA", japanese, {U(0x3042), 'A', U(0x65E5)}},
      {"\\M+ codes by their page number", "\\M+182A0\\M+5B0A1", western, {U(0x3042), U(0x554A)}},
      {"%% codes: signs, ASCII, a page byte, a number", "%%d%%065%%196%%945", western,
       {kt::kDegreeSign, 'A', U(0xC4), U(0x3B1)}},
      {"a big font's two-byte code", "\x81\x40\\M+18140\x82\xA0", with_big,
       {kt::kBigFontBase + 0x8140, kt::kBigFontBase + 0x8140, U(0x3042)}},
  };
  for (const Case& c : cases) EXPECT_EQ(kt::TextCodes(c.text, c.how), c.want) << c.name;
}

TEST(KitTextFallback, TheFallbackFaceHasTheLettersAtItsCapHeight) {
  platform::gdi::OutlineFace* face = platform::gdi::FallbackOutlineFace();
  if (!face) GTEST_SKIP() << "fontconfig matches no sans face";
  const platform::gdi::LetterOutline* h = platform::gdi::OutlineOf(face, 'H');
  ASSERT_NE(h, nullptr);
  // The seeds lie far outside an outline's range, so the first point replaces both; an H without
  // points would leave them standing and fail the checks below.
  double top = -1e9, bottom = 1e9;
  for (const auto& c : h->contours)
    for (auto [x, y] : c) top = std::max(top, y), bottom = std::min(bottom, y);
  // Outlines are measured in cap heights: H runs from 0 at the baseline to 1, and a caller
  // multiplies by the text height.
  EXPECT_NEAR(top, 1, 0.02);
  EXPECT_NEAR(bottom, 0, 0.02);
  EXPECT_GT(h->advance, 0.5);
  for (uint32_t cp : {0x416u, 0x3B1u, 0xC4u}) {
    const platform::gdi::LetterOutline* o = platform::gdi::OutlineOf(face, cp);
    ASSERT_NE(o, nullptr) << cp;
    EXPECT_FALSE(o->contours.empty()) << cp;
  }
  EXPECT_EQ(platform::gdi::OutlineOf(face, 0x10FFFD), nullptr);  // a private letter no face has
  EXPECT_EQ(platform::gdi::FallbackOutline(0x10FFFD), nullptr);
  // A letter the sans face lacks (a script A) comes from a face that has it, where fontconfig
  // lists one.
  const krt::test::ProgramOutcome having = krt::test::RunProgram("/usr/bin/fc-list", {":charset=1d49c", "family"});
  // The search in other faces is checked only when the sans face lacks the letter and fc-list
  // names a family that has it; otherwise this part passes without a check.
  if (!platform::gdi::OutlineOf(face, 0x1D49C) && having.exit_code == 0 && !having.out.empty()) {
    const platform::gdi::LetterOutline* script_a = platform::gdi::FallbackOutline(0x1D49C);
    ASSERT_NE(script_a, nullptr);
    EXPECT_FALSE(script_a->contours.empty());
  }
  // Compares the pointers, not the contours: the lookups in between must neither move nor rebuild
  // the outline that h points to.
  EXPECT_EQ(platform::gdi::OutlineOf(face, 'H'), h) << "kept, not made again";
}

// The pixels a drawing's lines pass, drawing units 0..100 on 200 x 200 pixels.
std::set<std::pair<int, int>>* g_ink = nullptr;
// The pen position, shared by the two callbacks below, which capture nothing and so can reach it
// only as globals.
int g_x = 0, g_y = 0;

std::set<std::pair<int, int>> Picture(const std::string& dxf) {
  dk::Drawing d;
  dk::KitStatus status;
  EXPECT_TRUE(dk::ReadDxf(reinterpret_cast<const uint8_t*>(dxf.data()), dxf.size(), &d, &status));
  std::set<std::pair<int, int>> ink;
  g_ink = &ink;
  dk::KitCallbacks cb;
  cb.move_to = [](void*, int x, int y) { g_x = x, g_y = y; };
  cb.line_to = [](void*, int x, int y) {
    // Steps along the longer axis so that the line has no gaps: (0,0) to (4,2) gives n = 4 and the
    // pixels (0,0), (1,0), (2,1), (3,1), (4,2). The 1 keeps a line of no length from dividing by
    // zero and still marks its pixel.
    const int n = std::max({std::abs(x - g_x), std::abs(y - g_y), 1});
    for (int i = 0; i <= n; ++i) g_ink->emplace(g_x + (x - g_x) * i / n, g_y + (y - g_y) * i / n);
    g_x = x, g_y = y;
  };
  dk::RegisterKitCallbacks(&cb);
  dk::KitViewBlock v;
  v.centre[0] = v.centre[1] = 50;
  v.width = v.height = 100;
  EXPECT_EQ(dk::Regenerate(d, v, {0, 0, 200, 200}, {}), 0);
  // cb and ink are locals, so the registration and the global pointer are both cleared before they
  // go out of scope.
  dk::RegisterKitCallbacks(nullptr);
  g_ink = nullptr;
  return ink;
}

// The IoU of two inks, each grown by r pixels.
double Iou(const std::set<std::pair<int, int>>& a, const std::set<std::pair<int, int>>& b, int r) {
  // Growing lets strokes that differ by a pixel still overlap. With r = 1, single pixels at (0,0)
  // and (1,0) become 3 x 3 blocks sharing 6 of 12 pixels, an IoU of 0.5 instead of 0.
  auto grow = [r](const std::set<std::pair<int, int>>& s) {
    std::set<std::pair<int, int>> out;
    for (auto [x, y] : s)
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) out.emplace(x + dx, y + dy);
    return out;
  };
  const auto ga = grow(a), gb = grow(b);
  size_t both = 0;
  for (const auto& p : ga) both += gb.count(p);
  const size_t either = ga.size() + gb.size() - both;
  // Two empty pictures score 0, so a pair that drew nothing cannot pass as equal.
  return either ? static_cast<double>(both) / either : 0;
}

// The page is written whatever the version, yet the cases below pair AC1032 with UTF-8 bytes and
// the older versions with page bytes or codes.
std::string Dxf(const std::string& version, const std::string& entities, const std::string& page = "ANSI_1252") {
  return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n" + version + "\n9\n$DWGCODEPAGE\n3\n" + page +
         "\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}
std::string Text(const std::string& text) { return "0\nTEXT\n8\n0\n10\n10\n20\n50\n40\n8\n1\n" + text + "\n"; }
std::string MText(const std::string& text) { return "0\nMTEXT\n8\n0\n10\n10\n20\n60\n40\n8\n1\n" + text + "\n"; }

TEST(KitTextFallback, EveryWayOfWritingALetterDrawsTheSame) {
  struct Case {
    const char* name;
    std::string a, b;
  };
  const Case cases[] = {
      {"R12 \\U+ codes and R2018 UTF-8", Dxf("AC1009", Text("ABC\\U+03B1\\U+03B2\\U+03B3")),
       Dxf("AC1032", Text("ABC\xCE\xB1\xCE\xB2\xCE\xB3"))},
      {"MTEXT \\U+ codes and UTF-8", Dxf("AC1009", MText("Alpha \\U+03B1 beta")),
       Dxf("AC1032", MText("Alpha \xCE\xB1 beta"))},
      {"a page's bytes and UTF-8", Dxf("AC1015", Text("\xD0\xF3\xF1"), "ANSI_1251"),
       Dxf("AC1032", Text("\xD0\xA0\xD1\x83\xD1\x81"))},
      {"\\M+ codes and UTF-8", Dxf("AC1009", Text("\\M+5A6C1\\M+5A7A8")), Dxf("AC1032", Text("\xCE\xB1\xD0\x96"))},
  };
  // Comparing pixels covers the whole way from the file's bytes to the strokes, where the first
  // test stops at the codes.
  for (const Case& c : cases) {
    const auto a = Picture(c.a), b = Picture(c.b);
    EXPECT_FALSE(a.empty()) << c.name;
    EXPECT_GE(Iou(a, b, 1), 0.95) << c.name;
  }
  // The fallback's letters, not the missing-glyph mark nor the code's own characters.
  const auto alpha = Picture(Dxf("AC1032", Text("\xCE\xB1\xCE\xB1\xCE\xB1")));
  EXPECT_LT(Iou(alpha, Picture(Dxf("AC1032", Text("???"))), 1), 0.5);
  // Without its backslash U+03B1 is plain text, the picture a code left undecoded would give.
  EXPECT_LT(Iou(alpha, Picture(Dxf("AC1032", Text("U+03B1"))), 1), 0.5);
}

TEST(KitTextFallback, AFallbackLetterStandsOnTheBaselineAtTheCapHeight) {
  // "HЖ" at height 8 from (10, 50): the H of the stroke font, the Ж of the face, both from the
  // baseline (pixel row 100) to the cap height (row 116) and no further.
  const auto ink = Picture(Dxf("AC1032", Text("H\xD0\x96")));
  ASSERT_FALSE(ink.empty());
  int low = 1 << 20, high = -(1 << 20), right = 0;
  for (auto [x, y] : ink) low = std::min(low, y), high = std::max(high, y), right = std::max(right, x);
  // The view puts 100 units on 200 pixels, so the baseline at y = 50 is row 100 and the cap
  // height, 8 units up, is row 116.
  EXPECT_NEAR(low, 100, 1);
  EXPECT_NEAR(high, 116, 1);
  // The text starts at x = 10, pixel 20, and a cap height is 16 pixels; ink must reach past pixel
  // 52, further than an H alone would.
  EXPECT_GT(right, 20 + 2 * 16) << "the second letter stands after the first";
}

}  // namespace
