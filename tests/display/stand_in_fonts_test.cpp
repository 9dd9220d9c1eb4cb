// Font numbers without a font of their own draw in built-in faces of their own, while a font
// file of the number still wins.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/instance_table.h"
#include "engine/display/display_codes.h"
#include "engine/display/font_table.h"
#include "engine/display/text_drawing.h"
#include "engine/display/text_metrics.h"
#include "tests/display/render_fixture.h"
#include "tests/support/font_files.h"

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

}  // namespace
}  // namespace krt
