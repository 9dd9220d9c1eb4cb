// The print job of an instance, its print settings, and the dialog module's version.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/gdi/gdi.h"

namespace krt {

inline constexpr int kExpectedDialogModuleVersion = 4986;

// PrintJob::SetPrinter: no context can be made for the name.
inline constexpr int kNoPrinterContext = -129;

// RenderPage types.
inline constexpr int kRenderPrint = 0;
inline constexpr int kRenderPreview = 1;
inline constexpr int kRenderLayout = 2;

inline constexpr size_t kPrinterNameChars = 300;
inline constexpr size_t kPrinterNameKept = 280;
inline constexpr size_t kJobNameChars = 255;
inline constexpr char kDefaultJobName[] = "KrtPrint";

// The print and plot settings of an instance.
struct PrintSettings {
  platform::FontHandle LabelFont;
  double Width = 0, Height = 0;           // inches on the print path
  double PageWidth = 0, PageHeight = 0;   // printable area, mm
  double Scale = 0;
  char PlotFileName[260] = {};
  std::array<double, 6> Range{};
  int32_t DialogResult = 0;
  int32_t Metric = 0;
  int32_t PictureRight = 0, PictureBottom = 0, PictureLeft = 0, PictureTop = 0;
  int32_t PlotNameEditable = 0;
  char Label[256] = {};
  int32_t Greyscale = 0;
  int32_t Orientation = 1;
  int32_t CutLines = 0;
  int32_t PageNumbers = 0;
  int32_t FenceActive = 0;
  int32_t CurrentPage = 1;
  int32_t FirstPage = 1, LastPage = 1;
  int32_t PaperSize = 0;
  int32_t PreviewStarted = 0;
};

// What a print changes of its instance and puts back: the view (in its save slot), the fence, the
// output switches and the borrowed drawing target.
struct PrintSnapshot {
  bool taken = false;
  std::array<double, 6> FenceRange{};
  int32_t FenceShown = 0, ClipToFence = 0, OffScreen = 0, GreyPrint = 0, NoDisplayList = 0;
  int32_t PlotOffsetX = 0, PlotOffsetY = 0;
  double PrintScale = 0;
  platform::DcHandle ViewDc, SecondTarget;
  int32_t FixedContext = 0;
  uint32_t ViewFlags1 = 0;
};

class PrintJob {
 public:
  explicit PrintJob(int instance);
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;
  ~PrintJob();
  int Instance() const { return instance_; }

  void SetJobName(const std::string& name);
  const char* JobName() const { return documentName; }
  int GetPrinterName(char* buffer, size_t size) const;
  void GetMaxSize(int* width_mm, int* height_mm);
  int SetPrinter(const char* name);
  platform::DcHandle CreatePrinterDC(char* name, size_t size);
  void RefreshPrinter();
  void SetDC(platform::DcHandle dc);
  void SetOrientation(int orientation);
  int SetPaperSize(int paper_size);
  void PrintSetup();
  int ShowPrinterDialog();
  int FitPages(PrintSettings& settings);
  void BeginPrinting();
  void EndPrinting();
  double PrintAtSize(const double* width_mm, const double* height_mm, int mode);
  int RenderPage(PrintSettings& settings, int type);
  void PreparePage(PrintSettings& settings);
  int Print();
  // The preview dialog over the view window, modal; everything it changed is put back.
  void RunPreview();
  // The preview's sheet drawn into the surface it gave as the current context.
  void DrawPreviewPage(PrintSettings& copy);
  // The print command: the "Print Size" dialog, then a preview, a new printer or the print, as
  // often as the user asks; the instance and its print settings are as they were afterwards.
  void RunPrintDialog();

  // Fields, in the record's order.
  int32_t orientation = 1;
  int32_t paperSize = 0;
  platform::DcHandle currentDc;
  platform::DcHandle keptDc;
  int32_t colorCount = 0;
  int32_t pageWidth = 0, pageHeight = 0;
  double printableWidth = 0, printableHeight = 0;
  double referenceWidth = 0, referenceHeight = 0;
  int32_t pagesAcross = 0, pagesDown = 0;
  int32_t previewing = 0;
  double requestedWidth = 0, requestedHeight = 0;
  int32_t totalPages = 0;
  std::array<double, 6> printRange{};
  double rangeAspect = 1, rangeWidth = 1;
  double tileWidth = 0, tileHeight = 0;
  double lastTileWidth = 0, lastTileHeight = 0;
  double lastTileFractionX = 1, lastTileFractionY = 1;
  char printerName[kPrinterNameChars] = {};
  char documentName[kJobNameChars + 1] = {};

 private:
  // The print range in view pixels: the fence's box when a fence is active, else the window,
  // or the given rectangle of it.
  void MeasurePrintRange(const platform::Rect* rectangle);
  void TakeSnapshot(PrintSnapshot& snapshot, int slot);
  void RestoreSnapshot(const PrintSnapshot& snapshot, int slot);
  void ReleaseDcs();

  int instance_;
  PrintSnapshot job_snapshot_, page_snapshot_;
  int32_t saved_draw_ = 0, saved_keep_ = 0;
  int32_t previous_map_mode_ = 0;
};

struct ViewRecord;
// A view drawn at s times its scale for a printer or a plotter: the scales, and the window in
// step with them, so that the drawing still fills the window it clips to.
void ScaleViewForOutput(ViewRecord& view, double s);
// The active fence's box in the view's pixels: low x, low y, high x, high y. False without a
// fence.
bool FencePixelBox(int instance, const ViewRecord& view, double box[4]);

int GetDialogVersion();
// The name the engine's start-up reads the dialog version by.
inline int GetDialogModuleVersion() { return GetDialogVersion(); }

}  // namespace krt
