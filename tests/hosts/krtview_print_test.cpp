// Printed sheets as they come out of a private cupsd: what the screen shows in white is on the
// paper, the page image keeps its one-pixel lines black, and cut lines are dotted on every sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hosts/krtview_printing.h"
#include "tests/support/png_reader.h"

namespace {

using krt::test::GreyPage;
using krt::test::KrtviewPrinting;
using krt::test::PostPrint;
using krt::test::PrivateCupsServer;

class PrintOnPaper : public KrtviewPrinting {
 protected:
  // The sheets one run of the script spooled.
  std::vector<std::string> Print(const std::string& design, const std::string& script, Outcome* outcome = nullptr) {
    const size_t before = server_->SpooledDocuments().size();
    const Outcome o = Krtview(design, script);
    EXPECT_EQ(o.status, 0) << o.err;
    if (outcome) *outcome = o;
    return SpooledSince(before);
  }
  // Dark pixels of a sheet as poppler draws it at 100 dpi.
  static size_t Ink(const std::string& pdf) { return Raster(pdf, 100).CountBelow(215); }
};

TEST_F(PrintOnPaper, WhiteElementsPrintBlackByDefaultAndWhiteOnlyWhenTheUserSaysSo) {
  // Title blocks, legends and grid crosses drawn in white, and a white circle and text.
  for (const char* file : {"dgn-v7/samp7.dgn", "dgn-v7/smalltest.dgn", "dwg/sample_2000.dwg"}) {
    SCOPED_TRACE(file);
    const std::string design = Copy(file);
    if (design.empty()) GTEST_SKIP() << "shared test data absent: " << file;
    const std::string start = "PrintSetDefaultPrinter \"KrtTest\"\n";
    Outcome o;
    const auto by_default = Print(design, start + "PrintWhiteAsBlack\nPrintView\n", &o);
    EXPECT_TRUE(HasLine(o.out, "PrintWhiteAsBlack -> True")) << o.out;
    const auto asked = Print(design, start + "PrintWhiteAsBlack = 1\nPrintView\n");
    const auto refused = Print(design, start + "PrintWhiteAsBlack = 0\nPrintWhiteAsBlack\nPrintView\n", &o);
    EXPECT_TRUE(HasLine(o.out, "PrintWhiteAsBlack -> False")) << o.out;
    ASSERT_EQ(by_default.size(), 1u);
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(refused.size(), 1u);
    const double ink = static_cast<double>(Ink(by_default[0])), asked_ink = static_cast<double>(Ink(asked[0]));
    RecordProperty(std::string("ink ") + file, std::to_string(ink));
    ASSERT_GT(asked_ink, 0);
    EXPECT_NEAR(ink, asked_ink, asked_ink * 0.01) << "the default prints white as black";
    EXPECT_LT(static_cast<double>(Ink(refused[0])), ink * 0.99) << "switched off, white stays white";
  }
}

TEST_F(PrintOnPaper, ThePageImageIsDrawnUnsmoothedSoThinLinesStayBlack) {
  const std::string design = Copy("dgn-v7/smalltest.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
  // Letter at 300 dpi is a whole number of poppler's pixels: each is one of the page image's.
  const auto sheets = Print(design, "PrintSetDefaultPrinter \"KrtTest\"\nPrintAlwaysBlack = 1\nPrintView\n");
  ASSERT_EQ(sheets.size(), 1u);
  const std::string images = PrivateCupsServer::Run("pdfimages -list '" + sheets[0] + "' 2>&1 | tail -n +3 | tr -s ' '");
  ASSERT_FALSE(images.empty());
  EXPECT_EQ(images.find(" yes "), std::string::npos) << images;
  EXPECT_NE(images.find(" no "), std::string::npos) << images;
  // pdftoppm smooths every image scaled by less than four; poppler's cairo renderer keeps to
  // the filter the page asks for, as other viewers do.
  const std::string png = (folder_ / "sheet.png").string();
  PrivateCupsServer::Run("pdftocairo -r 300 -gray -singlefile -png '" + sheets[0] + "' '" +
                         png.substr(0, png.size() - 4) + "' 2>/dev/null");
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(krt::test::ReadPng(png, &width, &height, &rgb));
  size_t marked = 0, black = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    marked += rgb[i] < 255;
    black += rgb[i] < 30;
  }
  ASSERT_GT(marked, 0u);
  RecordProperty("black share", std::to_string(static_cast<double>(black) / static_cast<double>(marked)));
  EXPECT_GE(static_cast<double>(black), 0.98 * static_cast<double>(marked));
}

// The share of inked pixels along a row or a column of the sheet, from its first inked pixel to
// its last: the length of the cut line on it.
double InkedShare(const GreyPage& page, bool row, int at) {
  const int length = row ? page.width : page.height;
  int first = -1, last = -1, inked = 0;
  for (int i = 0; i < length; ++i)
    if ((row ? page.at(i, at) : page.at(at, i)) < 128) {
      if (first < 0) first = i;
      last = i;
      ++inked;
    }
  return first < 0 ? 0 : static_cast<double>(inked) / (last - first + 1);
}

TEST_F(PrintOnPaper, CutLinesAreDottedOnEverySheet) {
  const std::string design = Copy("dgn-v7/samp15.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/samp15.dgn";
  Outcome o;
  const auto sheets = Print(design,
                            "PrintSetDefaultPrinter \"KrtColor\"\nPrintCutLines = 1\nPrintWidth = 400\nPrintView\n"
                            "PrintGetXPages\nPrintGetYPages\n",
                            &o);
  ASSERT_TRUE(HasLine(o.out, "PrintGetXPages -> 2")) << o.out;
  ASSERT_TRUE(HasLine(o.out, "PrintGetYPages -> 2")) << o.out;
  ASSERT_EQ(sheets.size(), 4u);
  const std::vector<PostPrint> pictures = PostPrints(o.out);
  ASSERT_EQ(pictures.size(), 4u) << o.out;
  for (size_t i = 0; i < sheets.size(); ++i) {
    SCOPED_TRACE("sheet " + std::to_string(i + 1));
    const GreyPage page = Raster(sheets[i], 300);
    ASSERT_GT(page.width, 0);
    // The outline starts at the picture's corner.
    const PostPrint& p = pictures[i];
    const double best_row = InkedShare(page, true, std::max(0, p.top));
    const double best_column = InkedShare(page, false, std::max(0, p.left));
    EXPECT_GE(best_row, 0.3);
    EXPECT_LE(best_row, 0.7);
    EXPECT_GE(best_column, 0.3);
    EXPECT_LE(best_column, 0.7);
  }
}

// Sheets wider than the paper: three sheets across, each spooled as a one-page Letter PDF.
TEST_F(PrintOnPaper, AWidePrintSpoolsOneLetterDocumentPerSheet) {
  const std::string design = Copy("dgn-v7/smalltest.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
  Outcome o;
  const auto sheets = Print(design,
                            "PrintSetDefaultPrinter \"KrtTest\"\nPrintWidth = 500\nPrintView\nPrintGetXPages\n"
                            "PrintGetYPages\n",
                            &o);
  EXPECT_TRUE(HasLine(o.out, "PrintSetDefaultPrinter -> 0")) << o.out;
  EXPECT_TRUE(HasLine(o.out, "PrintGetXPages -> 3")) << o.out;
  const size_t y_at = o.out.find("PrintGetYPages -> ");
  ASSERT_NE(y_at, std::string::npos) << o.out;
  const int down = std::atoi(o.out.c_str() + y_at + 18);
  ASSERT_GE(down, 1);
  ASSERT_EQ(sheets.size(), static_cast<size_t>(3 * down));
  size_t inked = 0;
  for (const std::string& sheet : sheets) {
    const std::string info = PdfInfo(sheet);
    EXPECT_NE(info.find("Pages: 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size: 612 x 792 pts"), std::string::npos) << info;
    if (Ink(sheet) > 0) ++inked;
  }
  EXPECT_GE(inked, 1u);
}

}  // namespace
