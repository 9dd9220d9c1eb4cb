// What a print or a plot ends in, as the user asked it: one PDF file of every sheet, the page of
// the printer chosen in the "Print" dialog, failures reported as failures, a cap on the sheets
// spooled at once, and an unknown printer that leaves the default one to print on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/hosts/krtview_printing.h"

namespace {

using krt::test::KrtviewPrinting;
using krt::test::PostPrint;
using krt::test::PrivateCupsServer;

class PrintOutcomes : public KrtviewPrinting {};

TEST_F(PrintOutcomes, ThePdfFilePrinterWritesOneFileWithAPageASheet) {
  const std::string design = Copy("dgn-v7/samp15.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/samp15.dgn";
  // Two by two sheets of A4, the lower two a sliver of the window's empty bottom: their cut lines
  // are what they carry.
  const std::string script =
      "PrintSetDefaultPrinter \"PDF file\"\nPrintCutLines = 1\nPrintWidth = 400\nPrintView\nPrintGetXPages\n"
      "PrintGetYPages\n";
  const size_t spooled = server_->SpooledDocuments().size();
  Outcome o = Krtview(design, script, "--save-as t.pdf");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(HasLine(o.out, "PrintGetXPages -> 2")) << o.out;
  EXPECT_TRUE(HasLine(o.out, "PrintGetYPages -> 2")) << o.out;
  const std::string pdf = (folder_ / "t.pdf").string();
  const std::string info = PdfInfo(pdf);
  EXPECT_NE(info.find("Pages: 4"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size: 595.276 x 841.89 pts"), std::string::npos) << info;
  for (int page = 1; page <= 4; ++page)
    EXPECT_GT(Raster(pdf, 100, page).CountBelow(215), page <= 2 ? 5000u : 0u) << "page " << page;
  // The save dialog was asked once, before the first sheet.
  size_t asked = 0;
  for (size_t at = o.err.find("save dialog"); at != std::string::npos; at = o.err.find("save dialog", at + 1)) ++asked;
  EXPECT_EQ(asked, 1u) << o.err;
  EXPECT_EQ(PostPrints(o.out).size(), 4u);
  EXPECT_EQ(o.out.find("event KrtError"), std::string::npos) << o.out;

  // Cancelled, the save dialog leaves nothing written and nothing printed.
  std::filesystem::remove(pdf);
  o = Krtview(design, script);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(PostPrints(o.out).empty()) << o.out;
  EXPECT_FALSE(std::filesystem::exists(pdf));
  for (const auto& entry : std::filesystem::directory_iterator(folder_))
    EXPECT_NE(entry.path().extension(), ".pdf") << entry.path();
  EXPECT_EQ(server_->SpooledDocuments().size(), spooled);
}

TEST_F(PrintOutcomes, TheQueuePaperAndOrientationChosenInThePrintDialogAreThePagePrinted) {
  const std::string design = Copy("dgn-v7/smalltest.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
  const size_t before = server_->SpooledDocuments().size();
  const size_t jobs = JobQueues().size();
  // The dialog lists KrtColor, KrtTest and "PDF file"; KrtColor offers its A4.
  const Outcome o = Krtview(design,
                            "PrintSetDefaultPrinter \"KrtTest\"\nPrintShowPrinter\nPrintGetMaxSizeInMillimeters\n"
                            "PrintWidth\nPrintHeight\nPrintWidth = 0\nPrintHeight = 0\nPrintView\nPrintViewLandScape\n",
                            "", "dialog \"Print\"\nselect 1139 0\nselect 1137 0\nclick 1057\nclick 1\n");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(HasLine(o.out, "PrintWidth -> 297")) << o.out;
  EXPECT_TRUE(HasLine(o.out, "PrintHeight -> 210")) << o.out;
  // The view, taller than the sheet, takes two sheets down at the sheet's whole width; the
  // landscape print after it as many again.
  const std::vector<PostPrint> pictures = PostPrints(o.out);
  ASSERT_FALSE(pictures.empty()) << o.out;
  EXPECT_EQ(pictures[0].left, 0);
  EXPECT_EQ(pictures[0].right - pictures[0].left, 3508) << "the whole width of A4 landscape at 300 dpi";
  const auto sheets = SpooledSince(before);
  ASSERT_EQ(sheets.size(), pictures.size());
  for (const std::string& sheet : sheets) {
    const std::string info = PdfInfo(sheet);
    EXPECT_NE(info.find("Page size: 841.89 x 595.276 pts"), std::string::npos) << info;
  }
  const std::vector<std::string> queues = JobQueues();
  ASSERT_EQ(queues.size(), jobs + sheets.size());
  for (size_t i = jobs; i < queues.size(); ++i)
    EXPECT_EQ(queues[i], "KrtColor") << "job " << i << ": a new orientation keeps the chosen printer";
}

TEST_F(PrintOutcomes, APlotOrPrintThatMakesNothingSaysSoAndReturnsAFailure) {
  const std::string design = Copy("dgn-v7/samp15.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/samp15.dgn";
  const size_t before = server_->SpooledDocuments().size();
  // A fence along one line encloses nothing.
  const Outcome o = Krtview(design,
                            "PrintSetDefaultPrinter \"KrtColor\"\nHpglCreatePlotFile \"nodir/x.000\"\n"
                            "FenceByUors [-1950412548,-2000417899,-1950412548,-2000151799,0,0,0] 2\n"
                            "HpglCreatePlotFile \"line.000\"\nPrintView\n");
  ASSERT_EQ(o.status, 0) << o.err;
  const size_t no_folder = o.out.find("event KrtError 333 \"Cannot write nodir/x.000\"\nHpglCreatePlotFile -> -1\n");
  EXPECT_NE(no_folder, std::string::npos) << o.out;
  EXPECT_NE(o.out.find("event KrtError 333 \"Nothing to plot\"\nHpglCreatePlotFile -> -1\n"), std::string::npos) << o.out;
  EXPECT_FALSE(std::filesystem::exists(folder_ / "line.000"));
  EXPECT_TRUE(HasLine(o.out, "event KrtError 333 \"Nothing to print\"")) << o.out;
  EXPECT_TRUE(PostPrints(o.out).empty());
  EXPECT_EQ(server_->SpooledDocuments().size(), before);

  // A name typed in the plot dialog goes only where the access policy allows.
  const std::filesystem::path outside = folder_.parent_path() / (folder_.filename().string() + " outside");
  std::filesystem::create_directories(outside);
  const std::string refused = (outside / "x.000").string();
  const Outcome typed = Krtview(design, "KrtDialogs = 8\n", "",
                                "dialog \"HPGL PLOTTING PARAMETERS\"\ntype 900 \"" + refused + "\"\nclick 10234\n");
  const bool written = std::filesystem::exists(refused);
  std::filesystem::remove_all(outside);
  ASSERT_EQ(typed.status, 0) << typed.err;
  EXPECT_TRUE(HasLine(typed.out, "event KrtError 333 \"Access denied: " + refused + "\"")) << typed.out;
  EXPECT_FALSE(written);
}

TEST_F(PrintOutcomes, AThousandSheetsAreTheMostPrintedAtOnceWhileTheLayoutStillAnswers) {
  const std::string design = Copy("dgn-v7/smalltest.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
  const size_t before = server_->SpooledDocuments().size();
  const Outcome o = Krtview(design,
                            "PrintSetDefaultPrinter \"KrtTest\"\nPrintWidth = 32767\nPrintView\nPrintGetXPages\n"
                            "PrintGetYPages\nPrintGetInfoByWidth 1000000\nPrintGetXPages\nPrintGetYPages\n");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(HasLine(o.out,
                      "event KrtError 333 \"This print needs 13528 sheets (152 across, 89 down); at most 1000 are "
                      "printed at once\""))
      << o.out;
  EXPECT_TRUE(PostPrints(o.out).empty());
  EXPECT_EQ(server_->SpooledDocuments().size(), before);
  const size_t first = o.out.find("PrintGetXPages -> 152\nPrintGetYPages -> 89\n");
  EXPECT_NE(first, std::string::npos) << o.out;
  EXPECT_NE(o.out.find("PrintGetXPages -> 4630\nPrintGetYPages -> 2689\n", first), std::string::npos) << o.out;
}

TEST_F(PrintOutcomes, AnUnknownPrinterIsRefusedAndTheNextPrintGoesToTheDefaultOne) {
  const std::string design = Copy("dgn-v7/smalltest.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
  PrivateCupsServer::Run("/usr/sbin/lpadmin -h '" + server_->socket() + "' -d KrtColor 2>&1");
  const size_t jobs = JobQueues().size();
  const Outcome o =
      Krtview(design, "PrintSetDefaultPrinter \"KrtTest\"\nPrintSetDefaultPrinter \"NoSuchQueue\"\nPrintView\n");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(HasLine(o.out, "PrintSetDefaultPrinter -> -129")) << o.out;
  const std::vector<std::string> queues = JobQueues();
  ASSERT_EQ(queues.size(), jobs + 1);
  EXPECT_EQ(queues.back(), "KrtColor") << "not the queue chosen before the refused name";
}

}  // namespace
