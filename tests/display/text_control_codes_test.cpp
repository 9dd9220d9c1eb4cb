// The control codes dimension texts are built on (a plus-minus sign over an underscore, stacked
// tolerances, a diameter sign), drawn and measured alike by the resource-font drawer and the
// .fon drawer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/instance_table.h"
#include "engine/display/display_codes.h"
#include "engine/display/font_table.h"
#include "engine/display/resource_file.h"
#include "engine/display/text_drawing.h"
#include "engine/display/text_metrics.h"
#include "tests/display/render_fixture.h"
#include "tests/support/font_files.h"

namespace krt {
namespace {

constexpr int kFonFont = 5;
constexpr int kRscFont = 7;

// Tolerance mode 1, mode 2 and the diameter prefix, as the dimension code builds them, and the
// plain texts whose right end each must share.
struct CodedText {
  const char* name;
  std::string coded, same_end;
};
const std::vector<CodedText>& CodedTexts() {
  static const std::vector<CodedText> texts = {
      {"plus-minus", "30_\x08+0.5", "30+0.5"},
      {"stacked tolerance", "30\x01\x03+0.5\x02\x04-0.25", "30-0.25"},
      {"diameter", "\x05o\x08/30", "/30"},
  };
  return texts;
}

// One set of glyphs as polylines in a 127-unit cell, for a .fon font and a resource font.
using Polyline = std::vector<std::pair<int16_t, int16_t>>;
const std::vector<std::pair<int, std::vector<Polyline>>>& Glyphs() {
  static const std::vector<std::pair<int, std::vector<Polyline>>> glyphs = {
      {'0', {{{0, 0}, {40, 0}, {40, 80}, {0, 80}, {0, 0}}}},
      {'2', {{{0, 80}, {40, 80}, {40, 40}, {0, 40}, {0, 0}, {40, 0}}}},
      {'3', {{{0, 80}, {40, 80}, {40, 0}, {0, 0}}, {{0, 40}, {40, 40}}}},
      {'5', {{{40, 80}, {0, 80}, {0, 40}, {40, 40}, {40, 0}, {0, 0}}}},
      {'+', {{{20, 20}, {20, 60}}, {{0, 40}, {40, 40}}}},
      {'-', {{{0, 40}, {40, 40}}}},
      {'.', {{{18, 0}, {22, 0}}}},
      {'_', {{{0, -10}, {40, -10}}}},
      {'o', {{{5, 0}, {35, 0}, {35, 30}, {5, 30}, {5, 0}}}},
      {'/', {{{0, 0}, {40, 80}}}},
  };
  return glyphs;
}
constexpr int16_t kAdvance = 60;

test::FonFile FonOfGlyphs() {
  test::FonFile f(3);
  f.DefaultAdvance(kAdvance);
  for (const auto& [code, lines] : Glyphs()) {
    std::vector<int16_t> values;
    for (const Polyline& line : lines) {
      for (const auto& [x, y] : line) values.insert(values.end(), {x, y});
      values.push_back(-9998);
    }
    f.Glyph(code, kAdvance, kAdvance, values);
  }
  return f;
}

test::RscFont RscOfGlyphs() {
  test::RscFont font;
  font.number = kRscFont;
  font.name = "CODES";
  for (const auto& [code, lines] : Glyphs()) {
    test::RscCharacter c;
    c.code = static_cast<uint16_t>(code);
    c.advance = c.last = kAdvance;
    for (const Polyline& line : lines) {
      c.vectors.insert(c.vectors.end(), {1, static_cast<int16_t>(line.size())});
      for (const auto& [x, y] : line) c.vectors.insert(c.vectors.end(), {x, y});
    }
    font.characters.push_back(c);
  }
  return font;
}

struct InkBox {
  int x0 = 1000, y0 = 1000, x1 = -1, y1 = -1;
  bool Empty() const { return x1 < 0; }
};
std::ostream& operator<<(std::ostream& os, const InkBox& b) {
  return os << "(" << b.x0 << "," << b.y0 << ")-(" << b.x1 << "," << b.y1 << ")";
}

class DimensionTextCodes : public test::RenderTest {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<test::FontFolder>("text-codes");
    folder_->Write("font5.fon", FonOfGlyphs().Bytes());
    test::RenderTest::SetUp();
    test::DesignBuilder b;
    b.EndWord();
    Open(b, "codes.dgn");
    const std::string bytes = test::RscImage().Font(RscOfGlyphs()).Bytes();
    ASSERT_EQ(AddResourceFile(std::make_unique<ResourceFile>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                             bytes.size())),
              0);
    record_->TextShift = 64;
    display_.Flags = display_flag::kOwnColor;
    SelectElementPen(record_, &display_, 0, 0);
  }
  void TearDown() override {
    test::RenderTest::TearDown();
    folder_.reset();
  }
  // The ink of the text drawn alone, 20 units high from (4, 45).
  InkBox Draw(int font, const std::string& text) {
    canvas_.Clear();
    TextParams p;
    p.Width = p.Height = 20;
    p.Origin = {4, 45, 0};
    p.Font = font;
    DrawText2D(kInstance, text.data(), static_cast<int>(text.size()), &p, &display_);
    InkBox box;
    for (const auto& [x, y] : canvas_.Inked()) {
      box.x0 = std::min(box.x0, x), box.x1 = std::max(box.x1, x);
      box.y0 = std::min(box.y0, y), box.y1 = std::max(box.y1, y);
    }
    return box;
  }
  int Width(int font, const std::string& text) {
    return ComputeTextWidth(kInstance, font, 1000, text.data(), static_cast<int>(text.size()));
  }

  std::unique_ptr<test::FontFolder> folder_;
  DisplayParams display_;
};

TEST_F(DimensionTextCodes, AResourceFontDrawsThemAsTheFonDrawerDoes) {
  for (const CodedText& t : CodedTexts()) {
    SCOPED_TRACE(t.name);
    const InkBox fon = Draw(kFonFont, t.coded), rsc = Draw(kRscFont, t.coded);
    ASSERT_FALSE(fon.Empty());
    EXPECT_NEAR(rsc.x0, fon.x0, 1) << rsc << " " << fon;
    EXPECT_NEAR(rsc.x1, fon.x1, 1) << rsc << " " << fon;
    EXPECT_NEAR(rsc.y0, fon.y0, 1) << rsc << " " << fon;
    EXPECT_NEAR(rsc.y1, fon.y1, 1) << rsc << " " << fon;
    EXPECT_NEAR(Width(kRscFont, t.coded), Width(kRscFont, t.same_end), 1);
  }
}

// Font 0, the built-in resource font, without glyphs for the codes: the sign drawn over its
// character ends the text where the plain text ends, the stacked values stand above and below.
TEST_F(DimensionTextCodes, TheBuiltInFontExecutesThem) {
  for (const CodedText& t : CodedTexts()) {
    SCOPED_TRACE(t.name);
    const InkBox coded = Draw(0, t.coded), plain = Draw(0, t.same_end);
    ASSERT_FALSE(coded.Empty());
    EXPECT_NEAR(coded.x1, plain.x1, 1) << coded << " " << plain;
    EXPECT_NEAR(Width(0, t.coded), Width(0, t.same_end), 1);
  }
  const InkBox stacked = Draw(0, CodedTexts()[1].coded), line = Draw(0, "30");
  EXPECT_LT(stacked.y0, line.y0 - 3) << "the upper value is raised";
  EXPECT_GT(stacked.y1, line.y1 + 3) << "the lower value is lowered";
  const InkBox diameter = Draw(0, CodedTexts()[2].coded), slash = Draw(0, "/30");
  EXPECT_LE(diameter.y0, slash.y0) << "the raised o is no lower than the slash";
}

}  // namespace
}  // namespace krt
