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
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace print_job_tests {

using krt::test::PrivateCupsServer;

// The sheet grid alone: printable sizes and requests as the job holds them.
TEST(PrintJobGrid, FitPagesCountsSheetsByTheRemainderRule) {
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
  named.SetJobName(std::string(300, 'j'));
  EXPECT_EQ(std::strlen(named.JobName()), 255u);
}

class PrintJob : public krt::test::EngineTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new PrivateCupsServer;
    if (!server_->Start(&reason_)) {
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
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
    view->PixelRect[2] = view->PixelWidth = 800;
    view->PixelRect[3] = view->PixelHeight = 600;
    double range[6] = {1, 1, 1, -1, -1, -1};
    ASSERT_GE(krt::ComputeFileExtents(instance_, 0, range, 0, nullptr), 0);
    krt::FitViewToRange(instance_, range);
    ASSERT_NE(View(), nullptr);
    job_ = record_->Printing.get();
    ASSERT_NE(job_, nullptr);
  }
  void TearDown() override {
    if (!record_) return;
    krt::CloseInstance(instance_);
    krt::test::EngineTest::TearDown();
  }
  krt::ViewRecord* View() { return record_->Views[static_cast<size_t>(record_->CurrentView)].get(); }

  // What a user sees of the view: its state, window and drawing target.
  struct Seen {
    std::array<double, 6> area;
    double x_scale, y_scale;
    int32_t rect[4];
    int32_t width, height;
    uint32_t dc, flags;
    int32_t fence_shown, offscreen, offset_x, offset_y, output_mode;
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
    const std::string pgm = PrivateCupsServer::Run("pdftoppm -r 30 -gray -singlefile '" + pdf + "' 2>/dev/null");
    size_t pos = 0;
    for (int fields = 0; fields < 4 && pos < pgm.size(); ++pos)
      if (pgm[pos] == '\n' || pgm[pos] == ' ') ++fields;
    return static_cast<size_t>(std::count_if(pgm.begin() + static_cast<long>(std::min(pos, pgm.size())), pgm.end(),
                                             [](char c) { return static_cast<unsigned char>(c) < 250; }));
  }

  static PrivateCupsServer* server_;
  static std::string reason_;
  std::string design_;
  int instance_ = 0;
  krt::InstanceRecord* record_ = nullptr;
  krt::PrintJob* job_ = nullptr;
};
PrivateCupsServer* PrintJob::server_ = nullptr;
std::string PrintJob::reason_;

TEST_F(PrintJob, SetPrinterKeepsAQueueRefusesAnUnknownOneAndFallsBackToTheDefault) {
  ASSERT_EQ(job_->SetPrinter("KrtTest"), 0);
  char name[krt::kPrinterNameChars];
  job_->GetPrinterName(name, sizeof name);
  EXPECT_STREQ(name, "KrtTest");
  EXPECT_EQ(job_->colorCount, 2);
  EXPECT_EQ(job_->pageWidth, 2550);
  EXPECT_EQ(job_->pageHeight, 3300);
  EXPECT_DOUBLE_EQ(job_->printableWidth, 216);
  const platform::DcHandle kept = job_->keptDc;

  EXPECT_EQ(job_->SetPrinter("NoSuchQueue"), krt::kNoPrinterContext);
  EXPECT_EQ(job_->keptDc, kept);
  job_->GetPrinterName(name, sizeof name);
  EXPECT_STREQ(name, "");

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
  EXPECT_EQ(p.PictureLeft, (2550 - 1275) / 2 - 10);
  EXPECT_EQ(p.PictureRight - p.PictureLeft, 1275);
  const int picture_h = p.PictureBottom - p.PictureTop;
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
  for (size_t i = before_docs; i < docs.size(); ++i) {
    const std::string info = PrivateCupsServer::Run("pdfinfo '" + docs[i] + "' 2>&1 | tr -s ' '");
    EXPECT_NE(info.find("Pages: 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size: 612 x 792 pts"), std::string::npos) << info;
    if (Ink(docs[i]) > 0) ++inked;
  }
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
  PrivateCupsServer::Run("/usr/sbin/cupsreject -h " + server_->socket() + " KrtColor 2>&1 | tr -s ' '");
  const size_t before_docs = server_->SpooledDocuments().size();
  const Seen before = Look();
  const double width = 500;
  job_->PrintAtSize(&width, nullptr, krt::kRenderPrint);
  PrivateCupsServer::Run("/usr/sbin/cupsaccept -h " + server_->socket() + " KrtColor 2>&1 | tr -s ' '");
  EXPECT_EQ(Look(), before);
  EXPECT_EQ(server_->SpooledDocuments().size(), before_docs);
  const std::vector<std::string> errors = host_.Texts("error");
  ASSERT_EQ(errors.size(), 1u);
  const std::string expected = "Cannot print page 1 of " + std::to_string(job_->pagesAcross * job_->pagesDown) + ": ";
  EXPECT_EQ(errors[0].substr(0, expected.size()), expected);
  EXPECT_GT(errors[0].size(), expected.size());
}

TEST_F(PrintJob, ThePdfPrinterWritesTheChosenFileAndRefusesOutsideContent) {
  ASSERT_EQ(job_->SetPrinter(platform::kPdfFilePrinter), 0);
  const std::string target = krt::test::ScratchDir() + "/sheet.pdf";
  host_.SetPathPolicy([](const std::string&) { return true; });
  host_.QueueSavePath(target);
  const double width = 100;
  job_->PrintAtSize(&width, nullptr, krt::kRenderPrint);
  const std::string info = PrivateCupsServer::Run("pdfinfo '" + target + "' 2>&1 | tr -s ' '");
  EXPECT_NE(info.find("Pages: 1"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size: 595.276 x 841.89 pts"), std::string::npos) << info;
  EXPECT_GT(Ink(target), 0u);

  const std::string refused = krt::test::ScratchDir() + "/refused.pdf";
  host_.QueueSavePath(refused);
  {
    krt::OutsideContentScope outside;
    job_->PrintAtSize(&width, nullptr, krt::kRenderPrint);
  }
  EXPECT_FALSE(std::filesystem::exists(refused));
  const std::vector<std::string> errors = host_.Texts("error");
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(std::find(errors.begin(), errors.end(), "Not allowed from outside content: PDF file"), errors.end());
}

}  // namespace print_job_tests
