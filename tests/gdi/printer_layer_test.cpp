/*
 * Exercises printing from the queue list to the finished PDF against a private CUPS server. A test
 * creates a printer context, runs StartDoc, StartPage, drawing, EndPage and EndDoc on it, then
 * reads the spooled PDF back with pdfinfo and pdftoppm to check page size and ink. A failed
 * submission shows up as a zero from EndDoc with the reason in PrintErrorText. The PDF printer
 * hands its bytes to a writer function that is set apart from the context, so tests that install
 * one clear it again. The print dialog is worked from an observer that runs while RunPrintDialog
 * is showing it.
 */
#include "platform/print/print.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "tests/support/cups_server.h"
#include "tests/support/dialog_input.h"

namespace printer_layer_tests {

using namespace platform;
using krt::test::PrivateCupsServer;
using krt::test::ChooseComboRow;
using krt::test::ClickAt;
using krt::test::ClickMiddle;
using krt::test::ComboRows;

class PrinterLayer : public krt::test::WithCupsServer<::testing::Test> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so the bodies may use
    // server_ without a null check.
    if (!server_) GTEST_SKIP() << "no private cupsd: " << reason_;
  }
  // Pages and size of a PDF as pdfinfo reads it.
  static std::string PdfInfo(const std::string& path) {
    // Error output is merged in, so a failing pdfinfo explains itself in the assertion message.
    // Squeezing repeated spaces turns pdfinfo's padded columns into text such as "Pages: 1" that a
    // plain find can match.
    return PrivateCupsServer::Run("pdfinfo '" + path + "' 2>&1 | tr -s ' '");
  }
  // Dark pixels of the PDF's first page at 30 dpi in grey.
  static size_t Ink(const std::string& path) {
    const std::string pgm = PrivateCupsServer::Run("pdftoppm -r 30 -gray -f 1 -l 1 '" + path + "' 2>/dev/null");
    // P5 header: magic, width, height, maxval, then the bytes.
    size_t pos = 0;
    // The increment still runs after the fourth separator is counted, so pos ends on the first
    // pixel byte.
    for (int fields = 0; fields < 4 && pos < pgm.size(); ++pos)
      if (pgm[pos] == '\n' || pgm[pos] == ' ') ++fields;
    // The min keeps the start inside the string when pdftoppm printed nothing, which gives a count
    // of 0. Without the unsigned cast, light pixels of 128 and up could turn negative and count as
    // dark.
    return static_cast<size_t>(std::count_if(pgm.begin() + static_cast<long>(std::min(pos, pgm.size())), pgm.end(),
                                             [](char c) { return static_cast<unsigned char>(c) < 128; }));
  }
};

TEST_F(PrinterLayer, ListsTheQueuesAndThePdfPrinterWhichIsTheDefaultWithoutACupsDefault) {
  const std::vector<std::string> names = ListPrinters();
  EXPECT_NE(std::find(names.begin(), names.end(), "KrtTest"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "KrtColor"), names.end());
  // Fatal on purpose: back() on an empty vector is undefined.
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), kPdfFilePrinter);
  EXPECT_EQ(DefaultPrinterName(), kPdfFilePrinter);
  EXPECT_EQ(PrinterDeviceEntry("NoSuchQueue"), "");
  EXPECT_FALSE(CreatePrinterDC("NoSuchQueue"));
}

// Pixel sizes are the paper size at 300 dpi: Letter is 8.5 x 11 inches, so 2550 x 3300, and A4 is
// 210 / 25.4 * 300 = 2480 by 3508. Millimetres are rounded, so 215.9 becomes 216. A paper of 0
// leaves the choice to the printer.
TEST_F(PrinterLayer, ContextsAnswerTheDestinationsMediaResolutionAndColours) {
  struct Case {
    const char* printer;
    int orientation, paper;
    int colours, width_px, height_px, width_mm, height_mm;
  } cases[] = {
      {"KrtTest", 1, 0, 2, 2550, 3300, 216, 279},   // Letter from the queue's media, monochrome
      {"KrtTest", 2, 0, 2, 3300, 2550, 279, 216},   // landscape swaps the sides
      {"KrtTest", 1, DMPAPER_A4, 2, 2480, 3508, 210, 297},
      {"KrtColor", 1, 0, 256, 2480, 3508, 210, 297},  // no media: A4
      {"KrtColor", 1, DMPAPER_LEGAL, 256, 2550, 4200, 216, 356},
      {kPdfFilePrinter, 1, DMPAPER_A5, 256, 1748, 2480, 148, 210},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.printer) + " " + std::to_string(c.orientation) + " " + std::to_string(c.paper));
    const DcHandle dc = CreatePrinterDC(c.printer, c.orientation, c.paper);
    ASSERT_TRUE(dc);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), c.colours);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.width_px);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.height_px);
    EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), c.width_mm);
    EXPECT_EQ(GetDeviceCaps(dc, VERTSIZE), c.height_mm);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
    EXPECT_TRUE(DeletePrinterDC(dc));
  }
  // An unknown media name falls back to A4 and reports no failure.
  EXPECT_EQ(MediaForName("no_such_media").name, "iso_a4_210x297mm");
}

TEST_F(PrinterLayer, EachDocumentIsOneJobOfOnePdfPageAtTheMediaSize) {
  // The spool may already hold documents, so the checks below look at the ones added after this
  // count.
  const size_t before = server_->SpooledDocuments().size();
  const DcHandle dc = CreatePrinterDC("KrtTest");
  ASSERT_TRUE(dc);
  // Both documents go through the same context, which shows that it can start a new document after
  // EndDoc.
  for (const char* title : {"KrtPrint", "Second sheet"}) {
    ASSERT_GT(StartDoc(dc, title), 0);
    ASSERT_GT(StartPage(dc), 0);
    const BrushHandle black = CreateSolidBrush(RgbColor(0, 0, 0));
    FillRect(dc, Rect{300, 300, 1200, 1200}, black);
    DeleteObject(black);
    ASSERT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0) << PrintErrorText(dc);
  }
  DeletePrinterDC(dc);
  const std::vector<std::string> docs = server_->SpooledDocuments();
  ASSERT_EQ(docs.size(), before + 2);
  for (size_t i = before; i < docs.size(); ++i) {
    const std::string info = PdfInfo(docs[i]);
    EXPECT_NE(info.find("Pages: 1"), std::string::npos) << info;
    // PDF points are 1/72 inch: 8.5 * 72 = 612 and 11 * 72 = 792.
    EXPECT_NE(info.find("Page size: 612 x 792 pts"), std::string::npos) << info;
    // 3 x 3 inches of ink at 30 dpi: 90 x 90 dark pixels.
    EXPECT_NEAR(static_cast<double>(Ink(docs[i])), 8100.0, 400.0);
  }
  cups_job_t* jobs = nullptr;
  // The 0 asks for the jobs of all users, and the ALL flag includes jobs that have already
  // finished printing. On failure the count is -1, the loop does not run and the title checks
  // fail.
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "KrtTest", 0, CUPS_WHICHJOBS_ALL);
  std::vector<std::string> titles;
  // Titles are copied into strings because cupsFreeJobs releases the job array and its text.
  for (int i = 0; i < count; ++i) titles.push_back(jobs[i].title);
  cupsFreeJobs(count, jobs);
  EXPECT_NE(std::find(titles.begin(), titles.end(), "KrtPrint"), titles.end());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Second sheet"), titles.end());
}

TEST_F(PrinterLayer, ARefusedSubmissionOrAMissingPdfWriterFailsWithTheReason) {
  // Makes the queue refuse new jobs while it stays listed, so a context for it can still be
  // created.
  PrivateCupsServer::Run("/usr/sbin/cupsreject -h " + server_->socket() + " KrtColor 2>&1 | tr -s ' '");
  const DcHandle dc = CreatePrinterDC("KrtColor");
  ASSERT_TRUE(dc);
  ASSERT_GT(StartDoc(dc, "KrtPrint"), 0);
  ASSERT_GT(StartPage(dc), 0);
  // The refusal is not seen until the document is submitted: StartDoc and StartPage succeed, and
  // EndDoc returns 0. The page is still open here, and EndDoc is called without EndPage.
  EXPECT_EQ(EndDoc(dc), 0);
  EXPECT_FALSE(PrintErrorText(dc).empty());
  DeletePrinterDC(dc);
  // Lets the queue accept jobs again, undoing the change made on the server.
  PrivateCupsServer::Run("/usr/sbin/cupsaccept -h " + server_->socket() + " KrtColor 2>&1 | tr -s ' '");

  const DcHandle pdf = CreatePrinterDC(kPdfFilePrinter);
  ASSERT_TRUE(pdf);
  SetPdfFileWriter(nullptr);
  // A missing writer does not stop the document from starting. It counts at EndDoc, which needs
  // somewhere to put the bytes.
  ASSERT_GT(StartDoc(pdf, "KrtPrint"), 0);
  EXPECT_EQ(EndPage(pdf), 0);  // no page started
  ASSERT_GT(StartPage(pdf), 0);
  EXPECT_EQ(EndDoc(pdf), 0);
  EXPECT_EQ(PrintErrorText(pdf), "no file was chosen for the PDF");
  std::string written;
  // The writer receives the whole PDF and returns true for success. It holds a reference to the
  // local string, so it is cleared before the test ends.
  SetPdfFileWriter([&](const std::string& bytes, std::string*) {
    written = bytes;
    return true;
  });
  ASSERT_GT(StartDoc(pdf, "KrtPrint"), 0);
  ASSERT_GT(StartPage(pdf), 0);
  EXPECT_EQ(EndDoc(pdf), 1);
  EXPECT_EQ(written.substr(0, 5), "%PDF-");
  SetPdfFileWriter(nullptr);
  DeletePrinterDC(pdf);
}

// The drawn dialog worked by the pointer, headless: the window layer carries the clicks.
TEST_F(PrinterLayer, ThePrintDialogOffersThePrintersAndThePaperOfTheOneChosen) {
  InitializeWindowing(Backend::kHeadless);
  std::vector<std::string> printers, pdf_paper, queue_paper;
  int first_selection = -1, first_paper = -1, shown = 0;
  // Runs inside RunPrintDialog, so the dialog has to be read, operated and closed from here. An
  // ASSERT in the lambda leaves the lambda, not the test.
  SetDialogShownObserver([&](Window d) {
    ++shown;
    EXPECT_EQ(GetWindowText(d), "Print");
    printers = ComboRows(d, kPrintDialogPrinter);
    first_selection = static_cast<int>(SendDlgItemMessage(d, kPrintDialogPrinter, CB_GETCURSEL, 0, 0));
    pdf_paper = ComboRows(d, kPrintDialogPaper);
    first_paper = static_cast<int>(SendDlgItemMessage(d, kPrintDialogPaper, CB_GETCURSEL, 0, 0));
    EXPECT_EQ(IsDlgButtonChecked(d, kPrintDialogPortrait), BST_CHECKED);
    // Open the printer list and pick the Letter queue from it.
    ASSERT_TRUE(ChooseComboRow(d, kPrintDialogPrinter, "KrtTest"));
    // Read again after the choice, because the paper list is refilled for the newly chosen
    // printer.
    queue_paper = ComboRows(d, kPrintDialogPaper);
    ClickAt(GetDlgItem(d, kPrintDialogLandscape), 4, 4);
    ClickMiddle(GetDlgItem(d, IDOK));
  });
  PrintDialogAnswer answer;
  ASSERT_TRUE(RunPrintDialog(Window(), false, &answer));
  EXPECT_EQ(shown, 1);
  ASSERT_FALSE(printers.empty());
  EXPECT_EQ(printers.back(), kPdfFilePrinter);
  EXPECT_EQ(first_selection, static_cast<int>(printers.size()) - 1) << "it opens on the default printer";
  EXPECT_EQ(pdf_paper, (std::vector<std::string>{"Letter", "Legal", "A3", "A4", "A5"}));
  EXPECT_EQ(first_paper, 3) << "the PDF printer's own A4";
  EXPECT_EQ(queue_paper, std::vector<std::string>{"Letter"});
  EXPECT_EQ(answer.printer, "KrtTest");
  EXPECT_EQ(answer.orientation, DMORIENT_LANDSCAPE);
  // The paper list was never clicked; Letter is the one size the queue offers.
  EXPECT_EQ(answer.paperCode, DMPAPER_LETTER);

  // Escape cancels and leaves the answer alone; the default needs no dialog at all.
  SetDialogShownObserver([&](Window) {
    ++shown;
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
    // Delivers the injected key press and release while the dialog is still up.
    PumpMessages();
  });
  EXPECT_FALSE(RunPrintDialog(Window(), false, &answer));
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(answer.printer, "KrtTest");
  // With true as the second argument the default printer, portrait and its own paper are answered
  // directly, so the shown count stays at 2.
  ASSERT_TRUE(RunPrintDialog(Window(), true, &answer));
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(answer.printer, kPdfFilePrinter);
  EXPECT_EQ(answer.orientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(answer.paperCode, DMPAPER_A4);
  // The observer refers to locals of this test and must not outlive them.
  SetDialogShownObserver(nullptr);
  ShutdownWindowing();
}

}  // namespace printer_layer_tests
