// The print preview: the sheets of a print drawn one at a time, the way the printer gets them,
// into a picture control laid over the view window.
#include <algorithm>
#include <cstdio>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/dialogs/print_job.h"
#include "engine/display/view_record.h"
#include "platform/dialogs/dialogs.h"

namespace krt {

namespace p = platform;

namespace {

// Shows the sheets of a print in a modal dialog laid over the current view. RunPreview swaps the
// print size, page size and view targets for the preview's own, shows the dialog and then puts
// them back. The dialog procedure fills the one shared Preview state, fits the picture control to
// the sheet's proportions and takes over its painting. Each sheet then goes through DrawPage,
// which points the job at the picture's device context and has DrawPreviewPage run the print steps
// into it. That state must be set up before the first draw and stay valid until the picture has
// its own window procedure back.
constexpr int kPicture = 350;
constexpr int kNext = 1000;
constexpr int kPrev = 1033;
constexpr int kPaperColor = 1034;
constexpr int kPageLine = 1038;
// The strip under the picture that holds the buttons and the page line.
constexpr int kButtonStrip = 28;
constexpr double kMmPerInch = 25.4;

// What the open preview works with; one preview at a time in the process.
struct Preview {
  int instance = 0;
  PrintJob* job = nullptr;
  int page = 1, first = 1, last = 1;
  // Private copy of the instance's print settings: paging changes CurrentPage here and not in the
  // instance.
  PrintSettings copy;
  p::ColorRef paper = p::RgbColor(255, 255, 255);
  p::Window dialog, picture;
  // The picture control's own procedure, needed to forward messages and to undo the replacement on
  // closing.
  p::WindowProc picture_proc = nullptr;
};

Preview& Current() {
  static Preview preview;
  return preview;
}

ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// Draws one sheet into the picture. The first test also drops calls that arrive when no preview is
// open, since closing resets the state and leaves job null.
void DrawPage(int page) {
  Preview& pv = Current();
  if (!pv.job || !pv.picture) return;
  // Recorded before anything can fail, so the next WM_PAINT draws the page asked for even if no
  // context was available now.
  pv.page = page;
  const p::DcHandle dc = p::GetDC(pv.picture);
  if (!dc) return;
  p::Rect client;
  p::GetClientRect(pv.picture, &client);
  pv.job->currentDc = dc;
  pv.job->pageWidth = client.right;
  pv.job->pageHeight = client.bottom;
  pv.copy.CurrentPage = page;
  char line[64];
  std::snprintf(line, sizeof line, "Page %d of %d", page, pv.last);
  p::SetDlgItemText(pv.dialog, kPageLine, line);
  const p::BrushHandle paper = p::CreateSolidBrush(pv.paper);
  p::FillRect(dc, client, paper);
  p::DeleteObject(paper);
  pv.job->DrawPreviewPage(pv.copy);
  p::ReleaseDC(pv.picture, dc);
  // The picture's context has just been released, so the job must not keep pointing at it.
  pv.job->currentDc = pv.job->keptDc;
}

// The picture control shows the sheet, never its own face.
p::LRESULT PictureProc(p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) {
  Preview& pv = Current();
  if (m == p::WM_PAINT) {
    // The empty BeginPaint and EndPaint pair validates the window, otherwise WM_PAINT would keep
    // coming. DrawPage then takes a context of its own that covers the whole client area, not just
    // the invalid part.
    p::PaintStruct ps;
    p::BeginPaint(w, &ps);
    p::EndPaint(w, ps);
    DrawPage(pv.page);
    return 0;
  }
  // Claims the background as erased; DrawPage fills the sheet itself, so an erase would only
  // flicker.
  if (m == p::WM_ERASEBKGND) return 1;
  return p::CallWindowProc(pv.picture_proc, w, m, wp, lp);
}

// Lays the dialog over the view and gives the picture the largest centred rectangle with the
// page's proportions above the button strip. In portrait, a 2100 by 2970 page in an 800 by 628
// client has hu = 600 and ratio 0.707, so the picture is 424 by 600 at x = 187. A page height of 0
// falls back to a square.
void Place(p::Window dialog, InstanceRecord* r, PrintJob& job) {
  if (ViewRecord* v = CurrentViewOf(r); v && v->Window) {
    p::Rect view;
    p::GetClientRect(v->Window, &view);
    p::Point at{0, 0};
    p::ClientToScreen(v->Window, &at);
    p::MoveWindow(dialog, at.x, at.y, view.right, view.bottom, false);
  }
  p::Rect client;
  p::GetClientRect(dialog, &client);
  const double hu = client.bottom - kButtonStrip, wc = client.right;
  const double ratio = job.pageHeight > 0 ? static_cast<double>(job.pageWidth) / job.pageHeight : 1.0;
  double w = 0, h = 0, x = 0, y = 0;
  if (job.orientation != 2) {
    if (hu < wc) {
      h = hu, w = ratio * hu;
    } else {
      w = wc, h = wc / ratio;
      if (h > hu) h = hu, w = ratio * hu;
    }
    x = wc / 2 - w / 2;
  } else if (hu < wc) {
    w = wc, h = wc / ratio;
    if (h <= hu) {
      y = hu / 2 - h / 2;
    } else {
      h = hu, w = ratio * hu, x = wc / 2 - w / 2;
    }
  } else {
    w = wc, h = wc / ratio, y = hu / 2 - h / 2;
  }
  for (int id : {p::IDCANCEL, kNext, kPrev, kPaperColor, kPageLine}) PlaceDlgItemAtY(dialog, id, static_cast<int>(hu));
  p::MoveWindow(p::GetDlgItem(dialog, kPicture), static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                static_cast<int>(h), true);
}

}  // namespace

p::LRESULT PrintPreviewDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  Preview& pv = Current();
  switch (message) {
    case p::WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
      InstanceRecord* r = request ? GetInstanceRecord(request->Instance) : nullptr;
      // Without a print job the dialog ends at once and the shared state stays untouched.
      if (!r || !r->Printing) {
        p::EndDialog(dialog, p::IDCANCEL);
        return 1;
      }
      pv = Preview{};
      pv.instance = request->Instance;
      pv.job = r->Printing.get();
      pv.dialog = dialog;
      // Must come before pageWidth and pageHeight are overwritten below: Place takes the sheet's
      // proportions from them.
      Place(dialog, r, *pv.job);
      pv.picture = p::GetDlgItem(dialog, kPicture);
      pv.picture_proc = p::SetWindowProc(pv.picture, PictureProc);
      p::Rect client;
      p::GetClientRect(pv.picture, &client);
      pv.job->pageWidth = client.right;
      pv.job->pageHeight = client.bottom;
      // Runs with the picture's size as the page size. The page range is read from the settings
      // afterwards, and the copy is taken last so that it holds the final values.
      pv.job->FitPages(r->Print);
      pv.first = r->Print.FirstPage;
      pv.last = r->Print.LastPage;
      r->Print.CurrentPage = 1;
      pv.copy = r->Print;
      TranslateDialogTexts(dialog);
      SetChildFonts(dialog);
      // Posted rather than drawn here, because the dialog is not yet on the screen during
      // WM_INITDIALOG. The 1 is the page number.
      p::PostMessage(dialog, kMsgDrawPreviewPage, 1, 0);
      return 1;
    }
    case kMsgDrawPreviewPage:
      DrawPage(static_cast<int>(wParam));
      return 1;
    case p::WM_COMMAND:
      switch (p::LowWord(wParam)) {
        case kNext:
          // Paging wraps around: with pages 1 to 3, next on page 3 gives 1 and previous on page 1
          // gives 3.
          DrawPage(pv.page + 1 > pv.last ? pv.first : pv.page + 1);
          return 1;
        case kPrev:
          DrawPage(pv.page - 1 <= 0 ? pv.last : pv.page - 1);
          return 1;
        case kPaperColor: {
          p::ChooseColorRequest choose;
          choose.owner = dialog;
          choose.color = pv.paper;
          choose.custom.fill(p::RgbColor(255, 255, 255));
          if (p::ChooseColor(&choose)) pv.paper = choose.color;
          DrawPage(pv.page);
          return 1;
        }
        case p::IDOK:
        case p::IDCANCEL:
          // The control gets its procedure back before the state is cleared; PictureProc forwards
          // through picture_proc, which is null after the reset.
          if (pv.picture && pv.picture_proc) p::SetWindowProc(pv.picture, pv.picture_proc);
          p::EndDialog(dialog, p::LowWord(wParam));
          pv = Preview{};
          return 1;
      }
      return 0;
  }
  return 0;
}

// Relies on the caller having set currentDc and the page size, as DrawPage does. The settings are
// prepared before the page is rendered, inside one begin and end pair.
void PrintJob::DrawPreviewPage(PrintSettings& copy) {
  BeginPrinting();
  PreparePage(copy);
  RenderPage(copy, kRenderPreview);
  EndPrinting();
}

void PrintJob::RunPreview() {
  InstanceRecord* r = GetInstanceRecord(instance_);
  ViewRecord* v = CurrentViewOf(r);
  if (!v) return;
  PrintSettings& settings = r->Print;
  const UserOptions& options = Engine().dialogs.options;
  settings.PreviewStarted = 1;
  settings.CutLines = options.PrintCutLines ? 1 : 0;
  settings.PageNumbers = options.PrintPageNumbers ? 1 : 0;
  const double kept_w = requestedWidth, kept_h = requestedHeight;
  const int32_t kept_pw = pageWidth, kept_ph = pageHeight;
  const auto kept_range = printRange;
  // The settings hold inches and the job works in millimetres: 8.5 becomes 215.9.
  requestedWidth = settings.Width * kMmPerInch;
  requestedHeight = settings.Height * kMmPerInch;
  // Overwrites job_snapshot_ and clears its taken flag at the end, so a caller that uses the same
  // member must keep its own copy.
  TakeSnapshot(job_snapshot_, 1);
  previewing = 1;
  // The preview draws past the view's back buffer, which is kept for the screen.
  const p::BitmapHandle back = v->BackBuffer;
  const p::DcHandle back_context = v->BackBufferContext, second = v->SecondTarget;
  v->BackBuffer = {};
  v->BackBufferContext = {};
  v->SecondTarget = {};
  DialogRequest request;
  request.Instance = instance_;
  request.Table = &GetInstanceTable();
  request.Parent = v->Window;
  ShowPrintPreviewDlgBox(request);
  printRange = kept_range;
  pageWidth = kept_pw;
  pageHeight = kept_ph;
  requestedWidth = kept_w;
  requestedHeight = kept_h;
  RestoreSnapshot(job_snapshot_, 1);
  job_snapshot_.taken = false;
  // Put back after RestoreSnapshot, so the view ends with the very handles it had before, whatever
  // the restore wrote.
  v->BackBuffer = back;
  v->BackBufferContext = back_context;
  v->SecondTarget = second;
  currentDc = keptDc;
  previewing = 0;
}

}  // namespace krt
