// The print job: the printer of an instance, the sheet grid of a print, one sheet drawn through the
// display engine at printer resolution, and the save and restore around it that leaves the screen
// as it was.
#include "engine/dialogs/print_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/attachments/output_file.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_access_policy.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/view_switches.h"
#include "engine/core/element_search.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/dialogs/view_bitmap.h"
#include "engine/display/display_state.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_record.h"
#include "engine/geometry/geometry_state.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/fence_services.h"
#include "platform/print/print.h"
#include "platform/window/window.h"

namespace krt {
namespace {

constexpr double kMmPerInch = 25.4;
// A request wider than the sheet by no more than this still fits on one sheet across.
constexpr double kFitTolerance = 0.01;
// The remainder below which a request fills its last sheet exactly.
constexpr double kRemainderTolerance = 0.0001;
// The picture sits this many device pixels up and left of the sheet's centre.
constexpr int kCentreShift = 10;
// A grid side beyond this is not counted further.
constexpr double kMostSheetsAcross = 1 << 30;
constexpr char kNothingToPrintText[] = "Nothing to print";
// A print of more sheets than this spools none of them.
constexpr int64_t kMostSheetsPrinted = 1000;

ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// The printer dialogs are owned by the window of the current view.
platform::Window DialogOwner(InstanceRecord* r) {
  const ViewRecord* v = CurrentViewOf(r);
  return v ? v->Window : platform::Window();
}

void CopyText(char* to, size_t size, const char* from, size_t limit) {
  const size_t n = std::min({std::strlen(from), limit, size - 1});
  std::memcpy(to, from, n);
  to[n] = 0;
}

int Truncate(double value) { return static_cast<int>(value); }

// The one file a print to the "PDF file" printer becomes, asked for before its first sheet;
// outside content may not write one at all. False when there is none: cancelled or refused.
bool ChoosePdfFile(int instance, std::string* path) {
  if (!ContentIsTrusted()) {
    RefuseOutsideContent(instance, "PDF file");
    return false;
  }
  SaveFileRequest request;
  request.instance = instance;
  request.filter = "PDF files (*.pdf)|*.pdf|";
  request.file_name = std::string(kDefaultJobName) + ".pdf";
  const std::optional<std::string> chosen = HostChooseSaveFile(request);
  if (!chosen || chosen->empty()) return false;
  if (!PathAllowed(instance, *chosen)) return false;
  *path = *chosen;
  return true;
}

// The finished document goes where the user said, through a temporary renamed over the target.
bool WritePdfFile(const std::string& path, const std::string& pdf, std::string* reason) {
  OutputFile out;
  if (!out.Begin(path.c_str(), "printing to") || !out.Write(pdf.data(), static_cast<int64_t>(pdf.size())) ||
      !out.Commit()) {
    *reason = "cannot write " + path;
    return false;
  }
  return true;
}

bool IsPdfFilePrinter(platform::DcHandle dc) {
  platform::PrinterSetup setup;
  return platform::GetPrinterSetup(dc, &setup) && setup.name == platform::kPdfFilePrinter;
}

}  // namespace

PrintJob::PrintJob(int instance) : instance_(instance) {
  CopyText(documentName, sizeof documentName, kDefaultJobName, kJobNameChars);
}

PrintJob::~PrintJob() { ReleaseDcs(); }

void PrintJob::ReleaseDcs() {
  if (currentDc && currentDc != keptDc && platform::IsPrinterDC(currentDc))
    platform::DeletePrinterDC(currentDc);
  if (keptDc && platform::IsPrinterDC(keptDc)) platform::DeletePrinterDC(keptDc);
  currentDc = keptDc = {};
}

void PrintJob::SetJobName(const std::string& name) {
  CopyText(documentName, sizeof documentName, name.c_str(), kJobNameChars);
}

int PrintJob::GetPrinterName(char* buffer, size_t size) const {
  if (buffer && size) CopyText(buffer, size, printerName, kPrinterNameChars);
  return 0;
}

void PrintJob::GetMaxSize(int* width_mm, int* height_mm) {
  if (!currentDc) SetPrinter(nullptr);
  if (width_mm) *width_mm = Truncate(printableWidth);
  if (height_mm) *height_mm = Truncate(printableHeight);
}

platform::DcHandle PrintJob::CreatePrinterDC(char* name, size_t size) {
  // The "devices" entry names a driver and a port; without both there is no such printer.
  const std::string entry = platform::PrinterDeviceEntry(name);
  const size_t comma = entry.find(',');
  if (entry.empty() || comma == std::string::npos || comma + 1 >= entry.size()) {
    CopyText(name, size, "no printer", size);
    return {};
  }
  return platform::CreatePrinterDC(name, orientation, paperSize);
}

int PrintJob::SetPrinter(const char* name) {
  printerName[0] = 0;
  if (name) {
    char work[kPrinterNameKept + 1];
    CopyText(work, sizeof work, name, kPrinterNameKept);
    const platform::DcHandle dc = CreatePrinterDC(work, sizeof work);
    if (!dc) {
      // No current context: the next print takes the default printer and names it, so that
      // the name read and the queue printed on agree.
      if (currentDc && currentDc != keptDc && platform::IsPrinterDC(currentDc))
        platform::DeletePrinterDC(currentDc);
      currentDc = {};
      return kNoPrinterContext;
    }
    if (currentDc && currentDc != keptDc && platform::IsPrinterDC(currentDc))
      platform::DeletePrinterDC(currentDc);
    if (keptDc && platform::IsPrinterDC(keptDc)) platform::DeletePrinterDC(keptDc);
    currentDc = keptDc = dc;
    CopyText(printerName, sizeof printerName, name, kPrinterNameKept);
  } else {
    currentDc = {};
  }
  RefreshPrinter();
  return 0;
}

void PrintJob::RefreshPrinter() {
  printableWidth = printableHeight = 1.0;
  if (!currentDc) {
    platform::PrintDialogAnswer answer;
    platform::DcHandle dc;
    if (platform::RunPrintDialog(DialogOwner(GetInstanceRecord(instance_)), true, &answer))
      dc = platform::CreatePrinterDC(answer.printer, orientation, paperSize);
    if (!dc) {
      HostMessageBox(0, "No Printer", "You have no default printer", platform::MB_OK);
      return;
    }
    if (keptDc && platform::IsPrinterDC(keptDc)) platform::DeletePrinterDC(keptDc);
    currentDc = keptDc = dc;
    platform::PrinterSetup setup;
    platform::GetPrinterSetup(dc, &setup);
    orientation = setup.orientation;
    CopyText(printerName, sizeof printerName, setup.name.c_str(), kPrinterNameKept);
  }
  colorCount = platform::GetDeviceCaps(currentDc, platform::NUMCOLORS);
  pageWidth = platform::GetDeviceCaps(currentDc, platform::HORZRES);
  pageHeight = platform::GetDeviceCaps(currentDc, platform::VERTRES);
  printableWidth = platform::GetDeviceCaps(currentDc, platform::HORZSIZE);
  printableHeight = platform::GetDeviceCaps(currentDc, platform::VERTSIZE);
  referenceWidth = platform::GetDeviceCaps(currentDc, platform::HORZSIZE);
  referenceHeight = platform::GetDeviceCaps(currentDc, platform::VERTSIZE);
}

void PrintJob::SetDC(platform::DcHandle dc) {
  currentDc = keptDc = dc;
  RefreshPrinter();
}

namespace {

// A new orientation or paper: our printers' device mode is the context itself, so the kept
// context is made anew with it; the printable sizes then go into the print settings.
void ApplyDeviceSetting(PrintJob& job, int instance) {
  if (job.printerName[0]) {
    if (platform::DcHandle dc = platform::CreatePrinterDC(job.printerName, job.orientation, job.paperSize)) {
      const bool current_was_kept = job.currentDc == job.keptDc;
      if (job.keptDc && platform::IsPrinterDC(job.keptDc)) platform::DeletePrinterDC(job.keptDc);
      job.keptDc = dc;
      if (current_was_kept) job.currentDc = dc;
    }
  }
  const platform::DcHandle remembered = job.currentDc;
  job.currentDc = job.keptDc;
  job.RefreshPrinter();
  if (InstanceRecord* r = GetInstanceRecord(instance)) {
    r->Print.Orientation = job.orientation;
    r->Print.PaperSize = job.paperSize;
    r->Print.PageWidth = job.printableWidth;
    r->Print.PageHeight = job.printableHeight;
  }
  job.currentDc = remembered ? remembered : job.keptDc;
}

}  // namespace

void PrintJob::SetOrientation(int value) {
  orientation = value == platform::DMORIENT_LANDSCAPE ? value : platform::DMORIENT_PORTRAIT;
  ApplyDeviceSetting(*this, instance_);
}

int PrintJob::SetPaperSize(int value) {
  paperSize = value;
  ApplyDeviceSetting(*this, instance_);
  return 0;
}

int PrintJob::FitPages(PrintSettings& settings) {
  auto sheets = [](double requested, double printable) {
    if (printable <= 0) return 1;
    if (requested - printable <= kFitTolerance) return 1;
    const double whole = std::floor(requested / printable);
    // A request no grid of ints can hold is kept at the largest; no print takes it anyway.
    if (!(whole < kMostSheetsAcross)) return static_cast<int>(kMostSheetsAcross);
    int n = static_cast<int>(whole);
    if (std::fabs(requested - printable * n) > kRemainderTolerance) ++n;
    return std::max(n, 1);
  };
  pagesAcross = sheets(requestedWidth, printableWidth);
  pagesDown = sheets(requestedHeight, printableHeight);
  totalPages = static_cast<int32_t>(std::min<int64_t>(int64_t{pagesAcross} * pagesDown, std::numeric_limits<int32_t>::max()));
  settings.FirstPage = 1;
  settings.LastPage = totalPages;
  return 1;
}

void PrintJob::MeasurePrintRange(const platform::Rect* rectangle) {
  InstanceRecord* r = GetInstanceRecord(instance_);
  ViewRecord* v = CurrentViewOf(r);
  if (!v) return;
  const double client_w = v->PixelRect[2] - v->PixelRect[0];
  const double client_h = v->PixelRect[3] - v->PixelRect[1];
  double low_x = 0, low_y = 0, high_x = client_w, high_y = client_h;
  if (double box[4]; FencePixelBox(instance_, *v, box)) {
    low_x = box[0];
    low_y = box[1];
    high_x = box[2];
    high_y = box[3];
  }
  if (rectangle) {
    // A rectangle of the print range, from its low corner.
    const double base_x = printRange[0], base_y = printRange[1];
    low_x = base_x + rectangle->left;
    low_y = base_y + rectangle->top;
    high_x = base_x + rectangle->right;
    high_y = base_y + rectangle->bottom;
  }
  printRange = {low_x, low_y, 0, high_x, high_y, 0};
  const double w = high_x - low_x, h = high_y - low_y;
  rangeWidth = w;
  rangeAspect = h != 0 ? w / h : 1.0;
  if (v->XScale != 0 && v->YScale != 0) r->Print.Range = {0, 0, 0, w / v->XScale, h / v->YScale, 0};
}

void PrintJob::TakeSnapshot(PrintSnapshot& s, int slot) {
  InstanceRecord* r = GetInstanceRecord(instance_);
  ViewRecord* v = CurrentViewOf(r);
  if (!r || !v) return;
  v->SaveState(slot);
  s.taken = true;
  s.FenceRange = r->FenceRange;
  s.FenceShown = r->FenceShown;
  s.ClipToFence = r->ClipToFence;
  s.OffScreen = r->OffScreen;
  s.GreyPrint = r->GreyPrint;
  s.NoDisplayList = r->NoDisplayList;
  s.PlotOffsetX = r->PlotOffsetX;
  s.PlotOffsetY = r->PlotOffsetY;
  s.PrintScale = r->PrintScale;
  s.ViewDc = v->Dc;
  s.SecondTarget = v->SecondTarget;
  s.FixedContext = v->FixedContext;
  s.ViewFlags1 = v->Flags1;
}

void PrintJob::RestoreSnapshot(const PrintSnapshot& s, int slot) {
  InstanceRecord* r = GetInstanceRecord(instance_);
  ViewRecord* v = CurrentViewOf(r);
  if (!r || !v || !s.taken) return;
  v->RestoreState(slot);
  r->FenceRange = s.FenceRange;
  r->FenceShown = s.FenceShown;
  r->ClipToFence = s.ClipToFence;
  r->OffScreen = s.OffScreen;
  r->GreyPrint = s.GreyPrint;
  r->NoDisplayList = s.NoDisplayList;
  r->PlotOffsetX = s.PlotOffsetX;
  r->PlotOffsetY = s.PlotOffsetY;
  r->PrintScale = s.PrintScale;
  v->Dc = s.ViewDc;
  v->SecondTarget = s.SecondTarget;
  v->FixedContext = s.FixedContext;
  v->Flags1 = s.ViewFlags1;
}

void PrintJob::BeginPrinting() {
  DisplayState& display = Engine().display;
  SetOutputMode(kOutputPrint);
  saved_draw_ = display.DoubleBufferDraw;
  saved_keep_ = display.DoubleBufferKeep;
  display.DoubleBufferDraw = display.DoubleBufferKeep = 0;
  rangeAspect = rangeWidth = 1.0;
  MeasurePrintRange(nullptr);
  TakeSnapshot(page_snapshot_, 2);
  auto tiles = [](double extent, double requested, double printable, int pages, double* tile,
                  double* last, double* fraction) {
    *tile = extent / std::max(pages, 1);
    *last = *tile;
    *fraction = 1.0;
    const double b = printable > 0 ? requested / printable : 1.0;
    if (b > 1) {
      const double c = extent / b;
      *last = extent - (pages - 1) * c;
      *tile = c;
      *fraction = c != 0 ? *last / c : 1.0;
    }
  };
  tiles(printRange[3] - printRange[0], requestedWidth, printableWidth, pagesAcross, &tileWidth,
        &lastTileWidth, &lastTileFractionX);
  tiles(printRange[4] - printRange[1], requestedHeight, printableHeight, pagesDown, &tileHeight,
        &lastTileHeight, &lastTileFractionY);
}

void PrintJob::EndPrinting() {
  DisplayState& display = Engine().display;
  SetOutputMode(kOutputScreen);
  display.DoubleBufferDraw = saved_draw_;
  display.DoubleBufferKeep = saved_keep_;
  RestoreSnapshot(job_snapshot_, 1);
  if (previewing) return;
  FreeBackBuffer(instance_);
  RequestViewUpdate(instance_, kUpdateFullRedraw);
}

void PrintJob::PreparePage(PrintSettings&) {
  previous_map_mode_ = platform::GetMapMode(currentDc);
  platform::SetMapMode(currentDc, platform::MM_TEXT);
  InstanceRecord* r = GetInstanceRecord(instance_);
  if (ViewRecord* v = CurrentViewOf(r)) v->SecondTarget = {};
}

int PrintJob::RenderPage(PrintSettings& settings, int type) {
  InstanceRecord* r = GetInstanceRecord(instance_);
  const int across = std::max(pagesAcross, 1), down = std::max(pagesDown, 1);
  const int row = (settings.CurrentPage - 1) / across;
  const int column = (settings.CurrentPage - 1) % across;
  const int pw = pageWidth, ph = pageHeight;
  RestoreSnapshot(page_snapshot_, 2);
  ViewRecord* v = CurrentViewOf(r);
  if (!r || !v) return 0;
  settings.Greyscale = colorCount == 2 ? 1 : 0;

  const platform::Rect tile{Truncate(column * tileWidth), Truncate(row * tileHeight),
                            Truncate(column * tileWidth + tileWidth), Truncate(row * tileHeight + tileHeight)};
  const std::array<double, 6> whole = printRange;
  MeasurePrintRange(&tile);

  const double w = std::min(requestedWidth, printableWidth);
  const double g = referenceWidth > 0 ? w / referenceWidth : 1.0;
  const double picture_w = g * pw;
  const double picture_h = rangeAspect != 0 ? picture_w / rangeAspect : 0;
  const double s = rangeWidth != 0 ? pw / rangeWidth * g : 1.0;
  const double mx = std::max(0.0, (pw - picture_w) / 2 - kCentreShift);
  const double my = std::max(0.0, (ph - picture_h) / 2 - kCentreShift);
  settings.PictureLeft = Truncate(mx);
  settings.PictureTop = Truncate(my);
  settings.PictureRight = Truncate(Truncate(picture_w) + mx);
  settings.PictureBottom = Truncate(Truncate(picture_h) + my);
  const double tile_x = printRange[0], tile_y = printRange[1];
  printRange = whole;
  if (type == kRenderLayout) return settings.PictureBottom;

  // The view at printer resolution, its tile's corner on the picture's corner.
  ScaleViewForOutput(*v, s);
  settings.Scale = s;
  r->PrintScale = s;
  r->PlotOffsetX = Truncate(mx - tile_x * s);
  r->PlotOffsetY = Truncate(my - tile_y * s);
  r->GreyPrint = settings.Greyscale;
  r->NoDisplayList = 1;
  r->OffScreen = 1;
  v->Flags1 &= ~view_flag::kGrid;
  v->Dc = currentDc;
  v->FixedContext = 1;
  v->SecondTarget = {};
  RequestViewUpdate(instance_, kUpdateFullRedraw);

  double a = mx, b = my, c = mx + picture_w, d = my + picture_h;
  // The last tile holds only its share of the range: the rest of the sheet stays empty.
  if (column == across - 1 && across > 1) c = a + (c - a) * lastTileFractionX;
  if (row == down - 1 && down > 1) d = b + (d - b) * lastTileFractionY;
  int left = std::max(0, Truncate(a)), top = std::max(0, Truncate(b));
  int right = std::min(pw, Truncate(c)), bottom = std::min(ph, Truncate(d));
  const platform::RegionHandle clip = platform::CreateRectRgn(left, top, right, bottom);
  r->OuterClipRegion = clip;
  platform::SelectClipRgn(currentDc, clip);
  const platform::Rect bounds{0, 0, pw, ph};
  // The screen's display list holds the screen's scale and colours: the sheet is drawn anew.
  const int32_t list_mode = v->DisplayListMode;
  v->DisplayListMode = display_list_mode::kNone;
  SetOutputMode(kOutputHostDc);
  PaintView(instance_, currentDc, bounds, &bounds);
  SetOutputMode(kOutputPrint);
  v->DisplayListMode = list_mode;
  platform::SelectClipRgn(currentDc, platform::RegionHandle());
  r->OuterClipRegion = {};
  platform::DeleteObject(clip);

  const platform::PenHandle dotted = platform::CreatePen(platform::PS_DOT, 0, platform::RgbColor(0, 0, 0));
  const platform::PenHandle old_pen = platform::SelectObject(currentDc, dotted);
  // The gaps of the dots stay paper: an opaque background left by the drawing would fill them.
  platform::SetBkColor(currentDc, platform::RgbColor(255, 255, 255));
  platform::SetBkMode(currentDc, platform::TRANSPARENT);
  if (settings.CutLines) {
    right = std::min(pw - 1, right);
    bottom = std::min(ph - 1, bottom);
    const platform::Point outline[5] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
    platform::Polyline(currentDc, outline, 5);
  }
  char row_text[64];
  std::snprintf(row_text, sizeof row_text, "Row %d Col %d", row + 1, column + 1);
  const platform::FontHandle font =
      platform::FontHandle::From(platform::GetStockObject(platform::ANSI_VAR_FONT));
  const platform::FontHandle old_font = platform::SelectObject(currentDc, font);
  platform::SetTextColor(currentDc, platform::RgbColor(0, 0, 0));
  if (settings.Label[0]) platform::TextOut(currentDc, 0, 0, settings.Label);
  if (settings.PageNumbers) {
    platform::Size extent;
    platform::GetTextExtentPoint(currentDc, row_text, &extent);
    platform::TextOut(currentDc, settings.PictureRight - extent.cx, 0, row_text);
  }
  platform::SelectObject(currentDc, old_font);
  platform::SelectObject(currentDc, old_pen);
  platform::DeleteObject(dotted);
  HostPostPrint(instance_, currentDc.raw(), settings.PictureTop, settings.PictureLeft,
                settings.PictureBottom, settings.PictureRight);
  return 0;
}

bool FencePixelBox(int instance, const ViewRecord&, double out[4]) {
  if (!IsFenceActive(instance)) return false;
  // Every vertex counts: the box of the first two holds only one edge of a shape fence.
  std::vector<Point3d> vertices(static_cast<size_t>(kSharedPointListPoints));
  int count = 0;
  GetFencePoints(instance, vertices.data(), kSharedPointListPoints, &count);
  if (count == 0) {
    // A fence without an element to stroke has only its range.
    double box[6];
    GetFenceBox(instance, box);
    vertices[0] = {box[0], box[1], box[2]};
    vertices[1] = {box[3], box[4], box[5]};
    count = 2;
  }
  double range[6];
  if (GetProjectedRange(instance, vertices.data(), count, range) != 0) range[0] = range[1] = range[3] = range[4] = 0;
  out[0] = range[0];
  out[1] = range[1];
  out[2] = range[3];
  out[3] = range[4];
  return true;
}

void ScaleViewForOutput(ViewRecord& v, double s) {
  v.XScale *= s;
  v.YScale *= s;
  v.PixelWidth = Truncate(v.PixelWidth * s);
  v.PixelHeight = Truncate(v.PixelHeight * s);
  v.PixelRect[2] = v.PixelRect[0] + Truncate((v.PixelRect[2] - v.PixelRect[0]) * s);
  v.PixelRect[3] = v.PixelRect[1] + Truncate((v.PixelRect[3] - v.PixelRect[1]) * s);
}

namespace {

// Pages across times pages down, counted without overflow.
int64_t SheetCount(const PrintJob& job) { return int64_t{job.pagesAcross} * int64_t{job.pagesDown}; }

// The sheets of the page range, between BeginPrinting and EndPrinting; 0, or -1 once the user
// was told why nothing or not all was printed.
int PrintSheets(PrintJob& job, PrintSettings& settings) {
  const int instance = job.Instance();
  const platform::DcHandle dc = job.currentDc;
  const std::array<double, 6>& range = job.printRange;
  if (!(range[3] - range[0] > 0) || !(range[4] - range[1] > 0)) {
    HostShowError(instance, kNothingToPrintText);
    return -1;
  }
  if (const int64_t sheets = SheetCount(job); sheets > kMostSheetsPrinted) {
    HostShowError(instance, "This print needs " + std::to_string(sheets) + " sheets (" + std::to_string(job.pagesAcross) +
                                 " across, " + std::to_string(job.pagesDown) + " down); at most " +
                                 std::to_string(kMostSheetsPrinted) + " are printed at once");
    return -1;
  }
  // A queue gets a spooler document a sheet; the "PDF file" printer makes one file of the whole
  // print, a page a sheet, asked for once before the first.
  const bool one_document = IsPdfFilePrinter(dc);
  std::string pdf_path;
  if (one_document) {
    if (!ChoosePdfFile(instance, &pdf_path)) return -1;
    platform::SetPdfFileWriter([pdf_path](const std::string& pdf, std::string* reason) {
      return WritePdfFile(pdf_path, pdf, reason);
    });
  }
  const int last = settings.LastPage;
  int result = 0;
  auto fail = [&](int page) {
    const std::string reason = platform::PrintErrorText(dc);
    platform::AbortDoc(dc);
    HostShowError(instance, "Cannot print page " + std::to_string(page) + " of " + std::to_string(last) + ": " +
                                 reason);
    result = -1;
  };
  if (one_document && platform::StartDoc(dc, job.documentName) <= 0) fail(settings.FirstPage);
  for (int page = settings.FirstPage; result == 0 && page <= last; ++page) {
    settings.CurrentPage = page;
    // A sheet the spooler refuses stops the print.
    if ((!one_document && platform::StartDoc(dc, job.documentName) <= 0) || platform::StartPage(dc) <= 0) {
      fail(page);
      break;
    }
    job.PreparePage(settings);
    job.RenderPage(settings, kRenderPrint);
    if (platform::EndPage(dc) <= 0 || (!one_document && platform::EndDoc(dc) <= 0)) fail(page);
  }
  if (result == 0 && one_document && platform::EndDoc(dc) <= 0) fail(last);
  platform::SetPdfFileWriter(nullptr);
  return result;
}

}  // namespace

int PrintJob::Print() {
  InstanceRecord* r = GetInstanceRecord(instance_);
  if (!r) return 0;
  PrintSettings& settings = r->Print;
  // Outside PrintAtSize nothing else puts the view back.
  const bool own_snapshot = !job_snapshot_.taken;
  if (own_snapshot) TakeSnapshot(job_snapshot_, 1);
  FitPages(settings);
  BeginPrinting();
  const int result = PrintSheets(*this, settings);
  EndPrinting();
  if (own_snapshot) job_snapshot_.taken = false;
  return result;
}

double PrintJob::PrintAtSize(const double* width_mm, const double* height_mm, int mode) {
  InstanceRecord* r = GetInstanceRecord(instance_);
  if (!CurrentViewOf(r)) return 0;
  PrintSettings& settings = r->Print;
  const UserOptions& options = Engine().dialogs.options;
  settings.CutLines = options.PrintCutLines ? 1 : 0;
  settings.PageNumbers = options.PrintPageNumbers ? 1 : 0;
  if (!keptDc) currentDc = {};
  TakeSnapshot(job_snapshot_, 1);
  settings.FenceActive = IsFenceActive(instance_);
  r->OffScreen = 1;
  RefreshPrinter();
  if (!currentDc) {
    RestoreSnapshot(job_snapshot_, 1);
    job_snapshot_.taken = false;
    return 0;
  }
  MeasurePrintRange(nullptr);
  const double view_aspect = rangeAspect;
  settings.Orientation = orientation;
  settings.PageWidth = printableWidth;
  settings.PageHeight = printableHeight;
  settings.Metric = 0;
  const double range_w = std::fabs(settings.Range[3] - settings.Range[0]);
  const double ratio = range_w != 0 ? std::fabs(settings.Range[4] - settings.Range[1]) / range_w : 1.0;
  if (view_aspect >= printableWidth / printableHeight) {
    settings.Width = printableWidth / kMmPerInch;
    settings.Height = printableHeight / kMmPerInch;
  } else {
    settings.Height = printableHeight / kMmPerInch;
    settings.Width = view_aspect * settings.Height;
  }
  if (width_mm) {
    settings.Width = *width_mm / kMmPerInch;
    settings.Height = settings.Width * ratio;
  }
  if (height_mm) {
    settings.Height = *height_mm / kMmPerInch;
    settings.Width = ratio != 0 ? settings.Height / ratio : settings.Height;
  }
  requestedWidth = settings.Width * kMmPerInch;
  requestedHeight = settings.Height * kMmPerInch;
  FitPages(settings);
  PrintSettings kept = settings;
  currentDc = keptDc;
  if (mode == kRenderPrint) {
    Print();
    kept = settings;
  } else {
    BeginPrinting();
    settings.CurrentPage = 1;
    RenderPage(settings, mode);
    kept = settings;
    EndPrinting();
  }
  previewing = 0;
  job_snapshot_.taken = false;
  r->Print = kept;
  if (height_mm) return settings.Width * kMmPerInch;
  if (width_mm) return settings.Height * kMmPerInch;
  return 0;
}

// Cancelled, the "Print" dialog changes nothing. On OK the job prints on the printer chosen,
// with its orientation, paper and name, and knows its sheet at once.
namespace {
bool TakePrintDialogAnswer(PrintJob& job) {
  platform::PrintDialogAnswer answer;
  if (!platform::RunPrintDialog(DialogOwner(GetInstanceRecord(job.Instance())), false, &answer)) return false;
  const platform::DcHandle dc = platform::CreatePrinterDC(answer.printer, answer.orientation, answer.paperCode);
  if (!dc) return false;
  job.orientation = answer.orientation;
  job.paperSize = answer.paperCode;
  if (job.currentDc && job.currentDc != job.keptDc && platform::IsPrinterDC(job.currentDc))
    platform::DeletePrinterDC(job.currentDc);
  if (job.keptDc && platform::IsPrinterDC(job.keptDc)) platform::DeletePrinterDC(job.keptDc);
  job.currentDc = job.keptDc = dc;
  // Later changes of orientation or paper make the context anew from this name.
  CopyText(job.printerName, sizeof job.printerName, answer.printer.c_str(), kPrinterNameKept);
  job.RefreshPrinter();
  return true;
}
}  // namespace

void PrintJob::PrintSetup() { TakePrintDialogAnswer(*this); }

int PrintJob::ShowPrinterDialog() {
  TakePrintDialogAnswer(*this);
  return 0;
}

}  // namespace krt
