// The print preview answered through the window layer as a user would: its page line, the wrap
// of Next and Prev, the paper colour, and the sheet it shows against the sheet the printer gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/print_job.h"
#include "engine/display/display_services.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "platform/dialogs/dialogs.h"
#include "platform/print/print.h"
#include "platform/window/window.h"
#include "tests/support/cups_server.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace print_preview_tests {

namespace p = platform;

// Presses and releases button 1 at the middle of the control. The point is converted to screen
// coordinates because the input is injected there, and messages are pumped after each half so that
// the press is handled before the release.
void Click(p::Window control) {
  p::Rect r;
  p::GetClientRect(control, &r);
  p::Point at{r.right / 2, r.bottom / 2};
  p::ClientToScreen(control, &at);
  p::InjectMouseButton(1, true, at);
  p::PumpMessages();
  p::InjectMouseButton(1, false, at);
  p::PumpMessages();
}

// The picture control as the dialog shows it: its pixels, row by row.
struct Picture {
  int width = 0, height = 0;
  std::vector<p::ColorRef> pixels;
  // Rows lie one after another, so in a picture 200 wide (3, 2) is element 403. The point must lie
  // inside the picture.
  p::ColorRef At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Captures the whole dialog, then copies out the rectangle of control 350. The control's corner
// goes through the screen into the dialog's client coordinates, and `client` adds the client
// area's offset inside the captured bitmap: with client (4, 24) and corner (0, 14) the first pixel
// read is (4, 38).
Picture Shot(p::Window dialog) {
  Picture out;
  p::Point client;
  const p::BitmapHandle shot = p::CaptureDialogPicture(dialog, &client);
  const p::Window picture = p::GetDlgItem(dialog, 350);
  p::Rect r;
  p::GetClientRect(picture, &r);
  p::Point at{0, 0};
  p::ClientToScreen(picture, &at);
  p::ScreenToClient(dialog, &at);
  const p::DcHandle dc = p::CreateCompatibleDC(p::DcHandle());
  const p::BitmapHandle old = p::SelectObject(dc, shot);
  out.width = r.right;
  out.height = r.bottom;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) out.pixels.push_back(p::GetPixel(dc, client.x + at.x + x, client.y + at.y + y));
  // The old bitmap goes back first: a bitmap still selected into a device context must not be
  // deleted.
  p::SelectObject(dc, old);
  p::DeleteDC(dc);
  p::DeleteObject(shot);
  return out;
}

// Ink is whatever is not paper; the printed page's thin lines come out light once scaled down.
bool Dark(p::ColorRef c) { return c != p::RgbColor(255, 255, 255); }

class PrintPreview : public krt::test::EngineTest {
 protected:
  // Skips before the base set-up runs, which leaves record_ null; TearDown takes that as the sign
  // that nothing has to be undone.
  void SetUp() override {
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
    job_ = record_->Printing.get();
    ASSERT_EQ(job_->SetPrinter(p::kPdfFilePrinter), 0);
    // 500 mm by 400 mm on A4: three sheets across, two down.
    record_->Print.Width = 500 / 25.4;
    record_->Print.Height = 400 / 25.4;
    // The print size is in inches and the printable area in millimetres: 500 / 210 = 2.38 rounds
    // up to 3 and 400 / 297 = 1.35 up to 2, the 6 pages the page line counts. Set after
    // SetPrinter, so these values are the ones that stand.
    job_->printableWidth = 210;
    job_->printableHeight = 297;
  }
  void TearDown() override {
    if (!record_) return;
    p::SetDialogShownObserver(nullptr);
    p::SetChooseColorResponder(nullptr);
    krt::CloseInstance(instance_);
    krt::test::EngineTest::TearDown();
  }
  std::string design_;
  int instance_ = 0;
  krt::InstanceRecord* record_ = nullptr;
  krt::PrintJob* job_ = nullptr;
};

TEST_F(PrintPreview, ThePageLineCountsTheGridAndNextAndPrevWrapAround) {
  // Static so that the observer, which captures nothing, can reach it.
  static std::vector<std::string> lines;
  lines.clear();
  p::SetDialogShownObserver([](p::Window d) {
    p::PumpMessages();
    auto line = [d] { return p::GetDlgItemText(d, 1038); };
    lines.push_back(line());
    Click(p::GetDlgItem(d, 1033));  // Prev on page 1: the last page
    lines.push_back(line());
    Click(p::GetDlgItem(d, 1000));  // Next on the last page: page 1
    lines.push_back(line());
    Click(p::GetDlgItem(d, 1000));
    lines.push_back(line());
    Click(p::GetDlgItem(d, p::IDCANCEL));
  });
  // A copy, so that whatever the preview does to the live view cannot change what it is compared
  // with.
  const krt::ViewState before = record_->Views[static_cast<size_t>(record_->CurrentView)]->State();
  job_->RunPreview();
  EXPECT_EQ(lines, (std::vector<std::string>{"Page 1 of 6", "Page 6 of 6", "Page 1 of 6", "Page 2 of 6"}));
  const krt::ViewState& after = record_->Views[static_cast<size_t>(record_->CurrentView)]->State();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(job_->previewing, 0);
}

TEST_F(PrintPreview, PaperColorFillsThePictureAndTheSheetMatchesThePrintedOne) {
  static Picture white, yellow;
  // Plays the user in the colour dialog: picks yellow and answers with OK.
  p::SetChooseColorResponder([](p::ChooseColorRequest* request) {
    request->color = p::RgbColor(255, 255, 0);
    return true;
  });
  p::SetDialogShownObserver([](p::Window d) {
    p::PumpMessages();
    white = Shot(d);
    Click(p::GetDlgItem(d, 1034));
    yellow = Shot(d);
    Click(p::GetDlgItem(d, p::IDCANCEL));
  });
  job_->RunPreview();
  ASSERT_GT(white.width, 0);
  EXPECT_EQ(white.At(0, 0), p::RgbColor(255, 255, 255));
  EXPECT_EQ(yellow.At(0, 0), p::RgbColor(255, 255, 0));

  // Page 1 as the printer gets it, at the preview's size.
  const std::string pdf = krt::test::ScratchDir() + "/preview-page.pdf";
  host_.SetPathPolicy([](const std::string&) { return true; });
  // One answer for each of the six sheets; page 1 alone is given a path, so the file holds just
  // the sheet to compare.
  for (int i = 0; i < 6; ++i) host_.QueueSavePath(i == 0 ? std::optional<std::string>(pdf) : std::nullopt);
  const double width = 500;
  job_->PrintAtSize(&width, nullptr, krt::kRenderPrint);
  const std::string pgm = krt::test::PrivateCupsServer::Run(
      "pdftoppm -gray -singlefile -scale-to-x " + std::to_string(white.width) + " -scale-to-y " +
      std::to_string(white.height) + " '" + pdf + "' 2>/dev/null");
  // Skips the PGM header, four fields each ended by one blank or line feed. After "P5\n210
  // 297\n255\n" pos is 15, the first grey byte.
  size_t pos = 0;
  for (int fields = 0; fields < 4 && pos < pgm.size(); ++pos)
    if (pgm[pos] == '\n' || pgm[pos] == ' ') ++fields;
  ASSERT_EQ(pgm.size() - pos, static_cast<size_t>(white.width * white.height)) << "pdftoppm gave no page";
  // Ink within a pixel of ink on the other side counts as shared: the two rasterizers round
  // the thin lines apart.
  auto near = [&](auto dark, int x, int y) {
    // Looks at the point and its neighbours, leaving out those off the picture; at (0, 0) four
    // points remain.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx >= 0 && ny >= 0 && nx < white.width && ny < white.height && dark(nx, ny)) return true;
      }
    return false;
  };
  auto preview_dark = [&](int x, int y) { return Dark(white.At(x, y)); };
  auto printed_dark = [&](int x, int y) {
    // The cast matters where char is signed: white paper, 255, would read as -1 and count as ink.
    return static_cast<unsigned char>(pgm[pos + static_cast<size_t>(y * white.width + x)]) < 250;
  };
  // `either` counts the pixels inked on at least one side, `both` those of them with ink near by
  // on the other. A line at x = 10 in the preview and x = 11 in print scores in full, where an
  // exact comparison would score nothing.
  size_t both = 0, either = 0;
  for (int y = 0; y < white.height; ++y)
    for (int x = 0; x < white.width; ++x) {
      const bool a = preview_dark(x, y), b = printed_dark(x, y);
      if (!a && !b) continue;
      ++either;
      if ((a && near(printed_dark, x, y)) || (b && near(preview_dark, x, y))) ++both;
    }
  // Two blank pages would otherwise divide zero by zero.
  ASSERT_GT(either, 0u);
  EXPECT_GE(static_cast<double>(both) / either, 0.8) << both << " of " << either;
}

// Landscape sheets over view windows of three shapes: the picture fills the width and is centred
// down when it fits, else it takes the usable height and is centred across.
TEST_F(PrintPreview, ALandscapeSheetIsPlacedByTheShapeOfTheViewWindow) {
  p::WindowClass c;
  c.className = "krt.previewview";
  c.proc = p::DefWindowProc;
  p::RegisterWindowClass(c);
  job_->SetOrientation(2);
  ASSERT_EQ(job_->orientation, 2);
  const double r = static_cast<double>(job_->pageWidth) / job_->pageHeight;
  ASSERT_GT(r, 1.0);
  krt::ViewRecord* v = record_->Views[static_cast<size_t>(record_->CurrentView)].get();
  // Each case puts its own window into the view and destroys it afterwards, so the first handle is
  // put back at the end.
  const p::Window kept = v->Window;
  struct Case {
    int width, height;
  } cases[] = {{800, 600}, {400, 600}, {1600, 400}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + " x " + std::to_string(k.height));
    const p::Window view = p::CreateWindowEx(0, "krt.previewview", "view", p::WS_OVERLAPPED, 0, 0, k.width, k.height,
                                             p::Window(), p::Menu());
    v->Window = view;
    static p::Rect dialog_window, dialog_client, picture;
    p::SetDialogShownObserver([](p::Window d) {
      p::GetWindowRect(d, &dialog_window);
      p::GetClientRect(d, &dialog_client);
      const p::Window control = p::GetDlgItem(d, 350);
      p::GetWindowRect(control, &picture);
      p::Point corner{picture.left, picture.top};
      p::ScreenToClient(d, &corner);
      // The braces are evaluated in full before the assignment, so width and height still come
      // from the screen rectangle.
      picture = {corner.x, corner.y, corner.x + (picture.right - picture.left), corner.y + (picture.bottom - picture.top)};
      Click(p::GetDlgItem(d, p::IDCANCEL));
    });
    job_->RunPreview();
    p::Rect view_client;
    p::GetClientRect(view, &view_client);
    p::Point origin{0, 0};
    p::ClientToScreen(view, &origin);
    EXPECT_EQ(dialog_window, (p::Rect{origin.x, origin.y, origin.x + view_client.right, origin.y + view_client.bottom}))
        << "the dialog lies over the view's client area";
    // Works the expected place out apart from the dialog's code. With r = 1.5 a client of 400 x
    // 600 has 572 usable: the picture is 400 x 266.7 at y = 152.7. A client of 1600 x 400 has 372:
    // 1066.7 is too high, so it becomes 558 x 372 at x = 521. The checks cut the fractions off.
    const double hu = dialog_client.bottom - 28, wc = dialog_client.right;
    double w = wc, h = wc / r, x = 0, y = hu / 2 - h / 2;
    if (hu < wc && h > hu) h = hu, w = r * hu, x = wc / 2 - w / 2, y = 0;
    EXPECT_EQ(picture.left, static_cast<int>(x));
    EXPECT_EQ(picture.top, static_cast<int>(y));
    EXPECT_EQ(picture.right - picture.left, static_cast<int>(w));
    EXPECT_EQ(picture.bottom - picture.top, static_cast<int>(h));
    p::DestroyWindow(view);
  }
  v->Window = kept;
}

}  // namespace print_preview_tests
