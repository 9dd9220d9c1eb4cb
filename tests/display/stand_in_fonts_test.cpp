// Font numbers without a font of their own draw in built-in faces of their own, while a font
// file of the number still wins.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/instance_table.h"
#include "engine/display/display_codes.h"
#include "engine/display/font_table.h"
#include "engine/display/text_drawing.h"
#include "engine/display/text_metrics.h"
#include "tests/display/render_fixture.h"
#include "engine/core/file_settings.h"
#include "engine/display/design_viewing.h"
#include "engine/geometry/field_codecs.h"
#include "tests/support/font_files.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

class StandInFonts : public test::RenderTest {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<test::FontFolder>(
        std::string("stand-in-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    test::RenderTest::SetUp();
    test::DesignBuilder b;
    b.EndWord();
    Open(b, "stand_in.dgn");
    display_.Flags = display_flag::kOwnColor;
    SelectElementPen(record_, &display_, 0, 0);
  }
  void TearDown() override {
    test::RenderTest::TearDown();
    folder_.reset();
  }
  // The canvas after the text alone, 24 units high from (4, 40).
  std::vector<test::Pixel> Draw(int font, const std::string& text, double height = 24) {
    canvas_.Clear();
    TextParams p;
    p.Width = p.Height = height;
    p.Origin = {4, 40, 0};
    p.Font = font;
    DrawText2D(kInstance, text.data(), static_cast<int>(text.size()), &p, &display_);
    return canvas_.Inked();
  }
  std::unique_ptr<test::FontFolder> folder_;
  DisplayParams display_;
};

TEST_F(StandInFonts, FontNumbersWithoutAFontDrawInFacesOfTheirOwn) {
  const std::vector<test::Pixel> zero = Draw(0, "Rag");
  ASSERT_FALSE(zero.empty());
  std::vector<std::vector<test::Pixel>> faces;
  for (int font : {1, 2, 3, 23}) {
    SCOPED_TRACE(font);
    faces.push_back(Draw(font, "Rag"));
    EXPECT_FALSE(faces.back().empty());
    EXPECT_NE(faces.back(), zero) << "not font 0";
    // The width measured is the stand-in's, as drawn.
    const int measured = ComputeTextWidth(kInstance, font, 1000, "Rag", 3);
    EXPECT_NE(measured, ComputeTextWidth(kInstance, 0, 1000, "Rag", 3));
  }
  for (size_t i = 0; i < faces.size(); ++i)
    for (size_t k = i + 1; k < faces.size(); ++k) EXPECT_NE(faces[i], faces[k]) << i << " " << k;
}

TEST_F(StandInFonts, AFontFileOfTheNumberStillWins) {
  folder_->Write("font3.fon", test::FonFile(3).Glyph('A', 127, 127, {0, 0, 60, 0, -9998}).Bytes());
  const std::vector<test::Pixel> a = Draw(3, "A");
  ASSERT_FALSE(a.empty());
  for (const auto& [x, y] : a) EXPECT_EQ(y, 60) << "the file's one horizontal stroke, not a face's A";
}

TEST_F(StandInFonts, AStandInsFractionIsStackedFromItsOwnDigits) {
  const std::string half(1, static_cast<char>(129));
  const std::vector<test::Pixel> three = Draw(3, half, 40), zero = Draw(0, half, 40);
  ASSERT_FALSE(three.empty());
  EXPECT_NE(three, zero);
  // Figures above and below a bar: ink in the upper and the lower half of the cell.
  int upper = 0, lower = 0;
  for (const auto& [x, y] : three) (y < 60 - 20 ? upper : lower) += 1;
  EXPECT_GT(upper, 5);
  EXPECT_GT(lower, 5);
}

// A real design's text in its own font number, 3, against its stored range: the stand-in's
// width is the one the file was made with, within what a stand-in can keep.
class StandInRealText : public test::RenderTest {
 protected:
  struct Drawn {
    std::vector<test::Pixel> ink;
    int range_left = 0, range_right = 0;  // the stored range's x, in pixels
  };
  // A copy of the design with only its text left live, the text's font set to `font`.
  Drawn DrawText(const std::vector<uint16_t>& words, int font) {
    std::vector<uint16_t> w = words;
    size_t text = 0;
    for (size_t at = 0; at + 1 < w.size() && w[at] != 0xFFFF; at += w[at + 1] + 2u) {
      const int type = (w[at] >> 8) & 0x7F;
      if (type == 17) text = at;
      // Every other graphic element deleted; the settings and the views stay.
      else if (type != 9 && type != 8 && type != 10) w[at] |= 0x8000;
    }
    EXPECT_NE(text, 0u);
    w[text + 18] = static_cast<uint16_t>((w[text + 18] & 0xFF00) | font);
    const std::string path = test::WriteScratchFile(
        "stand_in_text_" + std::to_string(font) + ".dgn",
        std::string(reinterpret_cast<const char*>(w.data()), 2 * w.size()));
    EXPECT_EQ(AllocateInstance(), kInstance);
    EXPECT_EQ(OpenInstance(kInstance, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), kInstance);
    record_ = GetInstanceRecord(kInstance);
    Drawn d;
    if (!record_) return d;
    record_->CurrentView = 0;
    record_->Settings->ColorTables[kDrawingColors][0] = {0, 0, 0};  // white on white otherwise
    view_ = record_->Views[0].get();
    FitDesignToWindow(kInstance, test::Canvas::kSize, test::Canvas::kSize);
    view_->Dc = canvas_.dc();
    canvas_.Clear();
    EXPECT_EQ(Scan(), kScanDone);
    d.ink = canvas_.Inked();
    // The range's words hold x low and x high with the sign bit flipped.
    auto range_x = [&](size_t word) {
      const uint32_t v = (uint32_t{w[text + word]} << 16 | w[text + word + 1]) ^ 0x80000000u;
      return (static_cast<int32_t>(v) - view_->WindowArea[0]) * view_->XScale;
    };
    d.range_left = static_cast<int>(range_x(2));
    d.range_right = static_cast<int>(range_x(8));
    Close();
    return d;
  }
};

TEST_F(StandInRealText, DemoTextInFontThreeSpansItsStoredRange) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/smalltest.dgn");
  const std::vector<uint16_t> words = test::ReadFileWords(path);
  const Drawn three = DrawText(words, 3), zero = DrawText(words, 0);
  ASSERT_FALSE(three.ink.empty());
  EXPECT_NE(three.ink, zero.ink) << "font 3 has a face of its own";
  int low = test::Canvas::kSize, high = -1;
  for (const auto& [x, y] : three.ink) low = std::min(low, x), high = std::max(high, x);
  const double range = three.range_right - three.range_left;
  ASSERT_GT(range, 50);
  EXPECT_GE((high - low + 1) / range, 0.85);
  EXPECT_LE((high - low + 1) / range, 1.05);
  EXPECT_GE(low, three.range_left - 1) << "the ink starts at the range, not before it";
}

}  // namespace
}  // namespace krt
