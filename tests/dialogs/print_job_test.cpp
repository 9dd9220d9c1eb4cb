/*
 * Checks how a print is split over sheets, placed on the page, spooled and drawn, and that the
 * view comes back unchanged afterwards. The grid arithmetic is tested on a bare job with no
 * printer. The fixture tests open a real design, pick a printer with SetPrinter, call PrintAtSize
 * for a layout or a print, then read the outcome from the job, the instance's print settings, the
 * recorded host calls and the PDFs of a private CUPS server. SetPrinter comes first because page
 * and printable sizes come from the printer. Tests that change the dialog observer, a queue's
 * state or the page-number option put it back.
 */
#include "engine/dialogs/print_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_services.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/fence_services.h"
#include "platform/print/print.h"
#include "tests/support/cups_server.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace print_job_tests {

using krt::test::PrivateCupsServer;

// The sheet grid alone: printable sizes and requests as the job holds them.
TEST(PrintJobGrid, FitPagesCountsSheetsByTheRemainderRule) {
  // The allowed excess is not the same everywhere: 200.005 still fits one sheet of 200 and 200.02
  // needs two, yet 400.0002 already needs a third. A printable size of 0, as in the last case,
  // must give one sheet and not a division by zero.
  struct Case {
    double requested, printable;
    int sheets;
  } cases[] = {
      {200.0, 200.0, 1},   {200.005, 200.0, 1}, {200.02, 200.0, 2}, {400.0, 200.0, 2},
      {400.0002, 200.0, 3}, {500.0, 215.9, 3},  {100.0, 216.0, 1},  {50.0, 0.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    krt::PrintJob job(0);
    krt::PrintSettings settings;
    // Starts at a wrong first page on purpose, so the check for 1 below proves that FitPages
    // resets it. The height, 10 on a sheet of 100, keeps the grid one row deep, so LastPage equals
    // the sheets across.
    settings.FirstPage = 4;
    job.requestedWidth = c.requested;
    job.printableWidth = c.printable;
    job.requestedHeight = 10;
    job.printableHeight = 100;
    EXPECT_EQ(job.FitPages(settings), 1);
    EXPECT_EQ(job.pagesAcross, c.sheets);
    EXPECT_EQ(job.pagesDown, 1);
    EXPECT_EQ(settings.FirstPage, 1);
    EXPECT_EQ(settings.LastPage, c.sheets);
  }
  krt::PrintJob named(0);
  EXPECT_STREQ(named.JobName(), "KrtPrint");
  // A name of 300 characters is cut to 255.
  named.SetJobName(std::string(300, 'j'));
  EXPECT_EQ(std::strlen(named.JobName()), 255u);
}

// Runs on a real design file and a private print server, and skips when either is absent. The
// instance record owns the job and the view; the fixture only borrows pointers to them.
class PrintJob : public krt::test::WithCupsServer<krt::test::EngineTest> {
 protected:
  void SetUp() override {
    // Both skips return before record_ is set. TearDown still runs after a skip and uses that null
    // pointer to tell that there is nothing to close.
    if (!server_) GTEST_SKIP() << "no private cupsd: " << reason_;
    design_ = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
    if (design_.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
    krt::test::EngineTest::SetUp();
    instance_ = krt::AllocateInstance();
    ASSERT_EQ(krt::OpenInstance(instance_, design_.c_str(), krt::kKindDgn2d, 0, krt::kFileModeReadOnly, nullptr),
              instance_);
    ASSERT_EQ(krt::PrepareActiveDesign(instance_), 0);
    record_ = krt::GetInstanceRecord(instance_);
    krt::OpenView(instance_, record_->CurrentView, 0, 0);
    // An 800 x 600 window fitted to the design, as a container shows it.
    krt::ViewRecord* view = record_->Views[static_cast<size_t>(record_->CurrentView)].get();
    ASSERT_NE(view, nullptr);
    // The pixel rectangle and the separate width and height describe the same window, so they are
    // set together. Later tests compute the aspect from the rectangle and fence positions from
    // PixelHeight.
    view->PixelRect[2] = view->PixelWidth = 800;
    view->PixelRect[3] = view->PixelHeight = 600;
    double range[6] = {1, 1, 1, -1, -1, -1};
    // The range goes in inverted, 1 above -1, and must hold the design's extents before
    // FitViewToRange uses it.
    ASSERT_GE(krt::ComputeFileExtents(instance_, 0, range, 0, nullptr), 0);
    krt::FitViewToRange(instance_, range);
    ASSERT_NE(View(), nullptr);
    job_ = record_->Printing.get();
    ASSERT_NE(job_, nullptr);
  }
  void TearDown() override {
    if (!record_) return;
    // The instance is closed while the engine is still up; the base class takes the engine down
    // afterwards. After this, job_ and record_ must not be used.
    krt::CloseInstance(instance_);
    krt::test::EngineTest::TearDown();
  }
  // Looked up on each call, so it follows CurrentView and holds no stale pointer.
  krt::ViewRecord* View() { return record_->Views[static_cast<size_t>(record_->CurrentView)].get(); }

  // What a user sees of the view: its state, window and drawing target.
  struct Seen {
    std::array<double, 6> area;
    double x_scale, y_scale;
    int32_t rect[4];
    int32_t width, height;
    uint32_t dc, flags;
    int32_t fence_shown, offscreen, offset_x, offset_y, output_mode;
    // Compares member by member, with rect element by element and the doubles exactly, so a view
    // that is recomputed instead of restored can fail on its last bit. A new member must also be
    // filled in Look, which starts from uninitialised values.
    bool operator==(const Seen&) const = default;
  };
  Seen Look() {
    krt::ViewRecord* v = View();
    Seen s;
    std::copy(v->WindowArea, v->WindowArea + 6, s.area.begin());
    s.x_scale = v->XScale;
    s.y_scale = v->YScale;
    std::copy(v->PixelRect, v->PixelRect + 4, s.rect);
    s.width = v->PixelWidth;
    s.height = v->PixelHeight;
    s.dc = v->Dc.raw();
    s.flags = v->Flags1;
    s.fence_shown = record_->FenceShown;
    s.offscreen = record_->OffScreen;
    s.offset_x = record_->PlotOffsetX;
    s.offset_y = record_->PlotOffsetY;
    s.output_mode = krt::GetOutputMode();
    return s;
  }
  // Pixels of the first page at 30 dpi in grey that are not paper: the thin lines of the design
  // come out light once scaled down.
  static size_t Ink(const std::string& pdf) {
    // Without an output name pdftoppm writes the image to standard output, which Run hands back as
    // a string.
    const std::string pgm = PrivateCupsServer::Run("pdftoppm -r 30 -gray -singlefile '" + pdf + "' 2>/dev/null");
    size_t pos = 0;
    // Skips the PGM header: magic, width, height and maximum, each ended by one blank or newline.
    // A letter page at 30 dpi starts with "P5\n255 330\n255\n", so pos stops at 15, the first
    // pixel byte.
    for (int fields = 0; fields < 4 && pos < pgm.size(); ++pos)
      if (pgm[pos] == '\n' || pgm[pos] == ' ') ++fields;
    // Clamping pos makes empty output from a failed conversion count as no ink. The cast matters
    // because plain char may be signed, and white, 255, would then read as -1 and count as ink.
    return static_cast<size_t>(std::count_if(pgm.begin() + static_cast<long>(std::min(pos, pgm.size())), pgm.end(),
                                             [](char c) { return static_cast<unsigned char>(c) < 250; }));
  }

  std::string design_;
  int instance_ = 0;
  krt::InstanceRecord* record_ = nullptr;
  krt::PrintJob* job_ = nullptr;
};

TEST_F(PrintJob, SetPrinterKeepsAQueueRefusesAnUnknownOneAndFallsBackToTheDefault) {
  ASSERT_EQ(job_->SetPrinter("KrtTest"), 0);
  char name[krt::kPrinterNameChars];
  job_->GetPrinterName(name, sizeof name);
  EXPECT_STREQ(name, "KrtTest");
  EXPECT_EQ(job_->colorCount, 2);
  // Letter paper at 300 dpi: 8.5 x 300 = 2550 and 11 x 300 = 3300 pixels. The width in millimetres
  // is 215.9, held as the whole number 216.
  EXPECT_EQ(job_->pageWidth, 2550);
  EXPECT_EQ(job_->pageHeight, 3300);
  EXPECT_DOUBLE_EQ(job_->printableWidth, 216);
  const platform::DcHandle kept = job_->keptDc;

  // A failed choice still changes something: the kept context stays, but the current one and the
  // printer name are emptied.
  EXPECT_EQ(job_->SetPrinter("NoSuchQueue"), krt::kNoPrinterContext);
  EXPECT_EQ(job_->keptDc, kept);
  EXPECT_FALSE(job_->currentDc) << "no context for a printer without a name";
  job_->GetPrinterName(name, sizeof name);
  EXPECT_STREQ(name, "");

  // A null name asks for the default printer, which in this set-up is the PDF printer.
  EXPECT_EQ(job_->SetPrinter(nullptr), 0);
  job_->GetPrinterName(name, sizeof name);
  EXPECT_STREQ(name, platform::kPdfFilePrinter);
  EXPECT_EQ(job_->colorCount, 256);
  EXPECT_DOUBLE_EQ(job_->printableWidth, 210);  // the PDF printer's A4
  int w = 0, h = 0;
  job_->GetMaxSize(&w, &h);
  EXPECT_EQ(w, 210);
  EXPECT_EQ(h, 297);
}

TEST_F(PrintJob, ALayoutQueryLeavesTheViewAsItWasAndKeepsTheGridAndPicture) {
  ASSERT_EQ(job_->SetPrinter("KrtTest"), 0);
  const Seen before = Look();
  const double width = 500;
  // A null height lets the job derive it from the width and return it. 500 over a printable width
  // of 216 is 2.3 sheets, hence three across.
  const double height = job_->PrintAtSize(&width, nullptr, krt::kRenderLayout);
  EXPECT_EQ(Look(), before);
  EXPECT_EQ(krt::IsFenceActive(instance_), 0);
  EXPECT_EQ(job_->pagesAcross, 3);
  // The height follows the window's proportions.
  krt::ViewRecord* v = View();
  const double aspect = static_cast<double>(v->PixelRect[3] - v->PixelRect[1]) / (v->PixelRect[2] - v->PixelRect[0]);
  EXPECT_NEAR(height, 500 * aspect, 1e-6);
  EXPECT_EQ(record_->Print.LastPage, job_->pagesAcross * job_->pagesDown);
  // Wider than the sheet: the picture starts at the left edge.
  EXPECT_EQ(record_->Print.PictureLeft, 0);
  EXPECT_EQ(record_->Print.PictureRight, 2550);
}

TEST_F(PrintJob, APictureSmallerThanTheSheetSitsTenPixelsUpAndLeftOfTheCentre) {
  ASSERT_EQ(job_->SetPrinter("KrtTest"), 0);
  const double width = 108;  // half the printable width
  job_->PrintAtSize(&width, nullptr, krt::kRenderLayout);
  const krt::PrintSettings& p = record_->Print;
  EXPECT_EQ(job_->pagesAcross, 1);
  // 108 of 216 mm is half of 2550 pixels, so the picture is 1275 wide. The integer half of the
  // remaining 1275 is 637, less 10 gives a left edge of 627 and a right edge of 1902.
  EXPECT_EQ(p.PictureLeft, (2550 - 1275) / 2 - 10);
  EXPECT_EQ(p.PictureRight - p.PictureLeft, 1275);
  const int picture_h = p.PictureBottom - p.PictureTop;
  // The height comes from the view's proportions and is rounded to pixels, so the top may differ
  // by one.
  EXPECT_NEAR(p.PictureTop, (3300 - picture_h) / 2.0 - 10, 1.0);
}

TEST_F(PrintJob, APrintSpoolsOneOnePageLetterDocumentPerSheetAndPutsTheViewBack) {
  ASSERT_EQ(job_->SetPrinter("KrtTest"), 0);
  const size_t before_docs = server_->SpooledDocuments().size();
  const Seen before = Look();
  const double width = 500;
  job_->PrintAtSize(&width, nullptr, krt::kRenderPrint);
  EXPECT_EQ(Look(), before);
  const int sheets = job_->pagesAcross * job_->pagesDown;
  EXPECT_EQ(job_->pagesAcross, 3);
  const std::vector<std::string> docs = server_->SpooledDocuments();
  ASSERT_EQ(docs.size(), before_docs + static_cast<size_t>(sheets));
  size_t inked = 0;
  // The server may hold documents from earlier prints; only those past before_docs belong to this
  // one.
  for (size_t i = before_docs; i < docs.size(); ++i) {
    // pdfinfo pads its columns with blanks; tr squeezes them to one so the searches below can
    // match. Letter is 8.5 x 72 = 612 by 11 x 72 = 792 points.
    const std::string info = PrivateCupsServer::Run("pdfinfo '" + docs[i] + "' 2>&1 | tr -s ' '");
    EXPECT_NE(info.find("Pages: 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size: 612 x 792 pts"), std::string::npos) << info;
    if (Ink(docs[i]) > 0) ++inked;
  }
  // Parts of the grid may be blank paper, so just one sheet with ink is required.
  EXPECT_GE(inked, 1u);
  // The host hears of every sheet with its picture rectangle.
  int post_prints = 0;
  for (const auto& call : host_.calls())
    if (call.op == "postprint") ++post_prints;
  EXPECT_EQ(post_prints, sheets);
  EXPECT_TRUE(host_.Texts("error").empty());
}

TEST_F(PrintJob, ASheetTheSpoolerRefusesStopsThePrintWithItsReason) {
  ASSERT_EQ(job_->SetPrinter("KrtColor"), 0);
  // cupsreject makes the queue refuse new jobs. It is opened again right after the print, before
  // any check can end the test early, because later tests may use the same queue.
  PrivateCupsServer::Run("/usr/sbin/cupsreject -h " + server_->socket() + " KrtColor 2>&1 | tr -s ' '");
  const size_t before_docs = server_->SpooledDocuments().size();
  const Seen before = Look();
  const double width = 500;
  job_->PrintAtSize(&width, nullptr, krt::kRenderPrint);
  PrivateCupsServer::Run("/usr/sbin/cupsaccept -h " + server_->socket() + " KrtColor 2>&1 | tr -s ' '");
  EXPECT_EQ(Look(), before);
  EXPECT_EQ(server_->SpooledDocuments().size(), before_docs);
  const std::vector<std::string> errors = host_.Texts("error");
  // A picture 500 wide needs several sheets, so a single error shows that the job stopped at the
  // first refusal instead of trying the rest.
  ASSERT_EQ(errors.size(), 1u);
  const std::string expected = "Cannot print page 1 of " + std::to_string(job_->pagesAcross * job_->pagesDown) + ": ";
  EXPECT_EQ(errors[0].substr(0, expected.size()), expected);
  // Longer than the prefix means that a reason follows; its wording belongs to the spooler and is
  // not checked.
  EXPECT_GT(errors[0].size(), expected.size());
}

TEST_F(PrintJob, ThePdfPrinterWritesTheChosenFileAndRefusesOutsideContent) {
  ASSERT_EQ(job_->SetPrinter(platform::kPdfFilePrinter), 0);
  const std::string target = krt::test::ScratchDir() + "/sheet.pdf";
  // Accepts any path, so the refusal further down cannot come from the path policy.
  host_.SetPathPolicy([](const std::string&) { return true; });
  host_.QueueSavePath(target);
  const double width = 100;
  job_->PrintAtSize(&width, nullptr, krt::kRenderPrint);
  const std::string info = PrivateCupsServer::Run("pdfinfo '" + target + "' 2>&1 | tr -s ' '");
  EXPECT_NE(info.find("Pages: 1"), std::string::npos) << info;
  // A4 in points: 210 / 25.4 x 72 = 595.276 and 297 / 25.4 x 72 = 841.89.
  EXPECT_NE(info.find("Page size: 595.276 x 841.89 pts"), std::string::npos) << info;
  EXPECT_GT(Ink(target), 0u);

  const std::string refused = krt::test::ScratchDir() + "/refused.pdf";
  host_.QueueSavePath(refused);
  {
    // Marks the work as coming from outside content until the block ends, so only this print is
    // refused. A save path is already queued, so the missing file is not for want of an answer.
    krt::OutsideContentScope outside;
    job_->PrintAtSize(&width, nullptr, krt::kRenderPrint);
  }
  EXPECT_FALSE(std::filesystem::exists(refused));
  const std::vector<std::string> errors = host_.Texts("error");
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(std::find(errors.begin(), errors.end(), "Not allowed from outside content: PDF file"), errors.end());
}

// The user's answer in the drawn "Print" dialog: another queue and landscape.
void ChooseColourQueueInLandscape(platform::Window d) {
  ASSERT_TRUE(krt::test::ChooseComboRow(d, platform::kPrintDialogPrinter, "KrtColor"));
  krt::test::ClickAt(platform::GetDlgItem(d, platform::kPrintDialogLandscape), 4, 4);
  // OK comes last, since it ends the dialog with the choices made so far.
  krt::test::ClickMiddle(platform::GetDlgItem(d, platform::IDOK));
}

TEST_F(PrintJob, ThePrinterDialogsTakeTheUsersPrinterWithItsNameAndSheet) {
  ASSERT_EQ(job_->SetPrinter("KrtTest"), 0);
  char name[krt::kPrinterNameChars];
  platform::PrinterSetup setup;
  // Cancelled, nothing changes.
  const platform::DcHandle kept = job_->keptDc;
  // The observer is set before the dialog opens, because the call below does not return until the
  // dialog is answered.
  platform::SetDialogShownObserver([](platform::Window d) { krt::test::ClickMiddle(platform::GetDlgItem(d, platform::IDCANCEL)); });
  // Cancel returns 0 just as OK does, so the kept context and the orientation have to show that
  // nothing changed.
  EXPECT_EQ(job_->ShowPrinterDialog(), 0);
  EXPECT_EQ(job_->keptDc, kept);
  EXPECT_EQ(job_->orientation, 1);

  platform::SetDialogShownObserver(ChooseColourQueueInLandscape);
  EXPECT_EQ(job_->ShowPrinterDialog(), 0);
  job_->GetPrinterName(name, sizeof name);
  EXPECT_STREQ(name, "KrtColor") << "the name of the queue printed on";
  EXPECT_DOUBLE_EQ(job_->printableWidth, 297) << "the chosen sheet is known at once";
  EXPECT_DOUBLE_EQ(job_->printableHeight, 210);
  // The long side of A4 at 300 dpi: 297 / 25.4 x 300 = 3507.9, rounded to 3508.
  EXPECT_EQ(job_->pageWidth, 3508);
  EXPECT_EQ(job_->orientation, 2);
  EXPECT_EQ(job_->paperSize, platform::DMPAPER_A4) << "the colour queue's own A4";
  EXPECT_EQ(job_->currentDc, job_->keptDc);
  ASSERT_TRUE(platform::GetPrinterSetup(job_->keptDc, &setup));
  EXPECT_EQ(setup.name, "KrtColor");
  EXPECT_EQ(setup.orientation, 2);

  // Goes back to the first queue, so that the name found afterwards can only come from PrintSetup.
  // The observer set above answers this dialog too.
  ASSERT_EQ(job_->SetPrinter("KrtTest"), 0);
  job_->PrintSetup();
  job_->GetPrinterName(name, sizeof name);
  EXPECT_STREQ(name, "KrtColor") << "the set-up takes the name";
  ASSERT_TRUE(platform::GetPrinterSetup(job_->keptDc, &setup));
  EXPECT_EQ(setup.name, "KrtColor");
  // The observer outlives the test body, so it is removed before another test opens a dialog.
  platform::SetDialogShownObserver(nullptr);
  EXPECT_TRUE(host_.Texts("error").empty());
}

// The top rows of a spooled sheet at the printer's 300 dpi: true where the page carries ink.
std::vector<std::vector<bool>> TopBand(const std::string& pdf, int width, int rows) {
  // The crop makes the image exactly width by rows pixels, which the index y * width + x below
  // relies on.
  const std::string pgm = PrivateCupsServer::Run("pdftoppm -r 300 -gray -singlefile -x 0 -y 0 -W " + std::to_string(width) +
                                                 " -H " + std::to_string(rows) + " '" + pdf + "' 2>/dev/null");
  size_t pos = 0;
  for (int fields = 0; fields < 4 && pos < pgm.size(); ++pos)
    if (pgm[pos] == '\n' || pgm[pos] == ' ') ++fields;
  std::vector<std::vector<bool>> band(static_cast<size_t>(rows), std::vector<bool>(static_cast<size_t>(width)));
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t at = pos + static_cast<size_t>(y * width + x);
      // Pixels missing from a short or empty image read as paper, so a failed conversion gives a
      // band without ink.
      band[static_cast<size_t>(y)][static_cast<size_t>(x)] = at < pgm.size() && static_cast<unsigned char>(pgm[at]) < 128;
    }
  return band;
}

TEST_F(PrintJob, SheetFourOfThreeByTwoCarriesRowTwoColOneEndingAtThePicturesRight) {
  ASSERT_EQ(job_->SetPrinter("KrtTest"), 0);
  const double width = 500;
  const int band_rows = 60;
  auto sheet_four = [&](bool numbers) {
    krt::Engine().dialogs.options.PrintPageNumbers = numbers;
    const size_t before = server_->SpooledDocuments().size();
    job_->PrintAtSize(&width, nullptr, krt::kRenderPrint);
    const std::vector<std::string> docs = server_->SpooledDocuments();
    // Three across by two down. Sheets are spooled row by row, so the fourth, at before + 3, is
    // the first of row two.
    EXPECT_EQ(docs.size(), before + 6);
    return docs.size() >= before + 4 ? TopBand(docs[before + 3], 2550, band_rows) : std::vector<std::vector<bool>>{};
  };
  const auto plain = sheet_four(false);
  const auto numbered = sheet_four(true);
  krt::Engine().dialogs.options.PrintPageNumbers = false;
  ASSERT_EQ(job_->pagesAcross, 3);
  ASSERT_EQ(job_->pagesDown, 2);
  ASSERT_EQ(record_->Print.PictureRight, 2550);
  ASSERT_EQ(numbered.size(), static_cast<size_t>(band_rows));
  ASSERT_EQ(plain.size(), static_cast<size_t>(band_rows));
  // The label is what the numbered sheet has and the plain one lacks.
  int low_x = 2550, high_x = -1, high_y = -1;
  for (int y = 0; y < band_rows; ++y)
    for (int x = 0; x < 2550; ++x)
      if (numbered[static_cast<size_t>(y)][static_cast<size_t>(x)] && !plain[static_cast<size_t>(y)][static_cast<size_t>(x)]) {
        // Grows the bounds of the label from the pixels that differ. high_x stays -1 when nothing
        // differs, which the assertion below catches.
        low_x = std::min(low_x, x);
        high_x = std::max(high_x, x);
        high_y = std::max(high_y, y);
      }
  ASSERT_GE(high_x, 0) << "the numbered sheet carries a label";
  // Its width is that of "Row 2 Col 1" in the label font at 300 dpi, its end the picture's right.
  const platform::DcHandle dc = platform::CreatePrinterDC("KrtTest");
  // The font is selected before measuring, because the extent is that of the context's current
  // font.
  platform::SelectObject(dc, platform::FontHandle::From(platform::GetStockObject(platform::ANSI_VAR_FONT)));
  platform::Size text;
  platform::GetTextExtentPoint(dc, "Row 2 Col 1", &text);
  platform::DeletePrinterDC(dc);
  EXPECT_GE(high_x, 2550 - 4);
  // Both ends are inclusive, hence the + 1. The few pixels of slack allow for blank space at the
  // sides of the glyphs.
  EXPECT_NEAR(high_x + 1 - low_x, text.cx, 4);
  EXPECT_LT(high_y, text.cy + 2) << "at the top of the sheet";
}

TEST_F(PrintJob, WithAFenceThePrintRangeIsTheBoxOfItsVerticesAndTheFenceStays) {
  ASSERT_EQ(job_->SetPrinter("KrtTest"), 0);
  // A fence over pixels (200, 200)-(600, 400) of the 800 x 600 window: twice as wide as high.
  krt::ViewRecord* v = View();
  auto design = [&](double px, double py) {
    // Pixel y grows downwards and design y upwards, so y is measured from the bottom of the
    // window: pixel row 400 of 600 lies 200 pixels above it.
    return krt::Point3d{v->WindowArea[0] + px / v->XScale, v->WindowArea[1] + (v->PixelHeight - py) / v->YScale, 0};
  };
  // Every vertex counts, whichever edge comes first.
  const krt::Point3d horizontal_first[] = {design(200, 400), design(600, 400), design(600, 200), design(200, 200)};
  // The same rectangle walked the other way round, so a box taken from just the first edge would
  // fail for one of the two orders.
  const krt::Point3d vertical_first[] = {design(200, 400), design(200, 200), design(600, 200), design(600, 400)};
  for (const krt::Point3d* corners : {horizontal_first, vertical_first}) {
    ASSERT_EQ(krt::PlaceFenceFromPoints(instance_, corners, 4), 0);
    ASSERT_EQ(krt::IsFenceActive(instance_), 1);
    double box_before[6], box_after[6];
    krt::GetFenceBox(instance_, box_before);
    const Seen before = Look();
    const double width = 100;
    const double height = job_->PrintAtSize(&width, nullptr, krt::kRenderLayout);
    // 400 x 200 pixels at a width of 100 gives a height of 50; the 800 x 600 window would give 75.
    EXPECT_NEAR(height, 50, 0.5) << "the fence's proportions, not the window's";
    EXPECT_EQ(Look(), before);
    EXPECT_EQ(krt::IsFenceActive(instance_), 1);
    krt::GetFenceBox(instance_, box_after);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(box_after[i], box_before[i]) << i;
    // A real print of it puts the same fence back.
    const size_t docs = server_->SpooledDocuments().size();
    job_->PrintAtSize(&width, nullptr, krt::kRenderPrint);
    // A width of 100 and a height of about 50 fit on one sheet, so exactly one document is added.
    EXPECT_EQ(server_->SpooledDocuments().size(), docs + 1);
    EXPECT_EQ(krt::IsFenceActive(instance_), 1);
    krt::GetFenceBox(instance_, box_after);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(box_after[i], box_before[i]) << i;
  }
}

}  // namespace print_job_tests
