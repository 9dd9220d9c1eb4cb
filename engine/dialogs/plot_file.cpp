#include "engine/dialogs/plot_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/core/element_search.h"
#include "engine/core/engine_host.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/print_job.h"
#include "engine/display/redraw.h"
#include "engine/display/view_record.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/fence_services.h"

namespace krt {
namespace {

constexpr int kPlotDoneString = 90;
constexpr double kMmPerInch = 25.4;
constexpr int kPlotStateSlot = 1;

std::string TrimBlanks(const char* text) {
  std::string s = text ? text : "";
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

void CopyName(char* to, size_t size, const std::string& from) {
  const size_t n = std::min(from.size(), size - 1);
  std::memcpy(to, from.data(), n);
  to[n] = 0;
}

// What a plot changes of its instance and puts back however it ends: the view in its save slot
// and the print settings, except that the plot name stays editable.
class PlotRestore {
 public:
  PlotRestore(InstanceRecord* r, ViewRecord* v) : r_(r), v_(v), settings_(r->Print) {
    v_->SaveState(kPlotStateSlot);
  }
  ~PlotRestore() {
    r_->Print = settings_;
    v_->RestoreState(kPlotStateSlot);
  }
  PlotRestore(const PlotRestore&) = delete;
  PlotRestore& operator=(const PlotRestore&) = delete;

 private:
  InstanceRecord* r_;
  ViewRecord* v_;
  PrintSettings settings_;
};

}  // namespace

std::string DefaultPlotFileName(const std::string& design) {
  const size_t slash = design.find_last_of('/');
  const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  std::string name = design.substr(name_at);
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  // The folder keeps its case: lowered, it would name another folder.
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return design.substr(0, name_at) + name + ".000";
}

int CreatePlotFile(int instance, platform::Window owner, double width_mm, double height_mm,
                   const char* file_name) {
  if (instance == kDefaultInstance) return -1;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return -1;
  ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  if (!v) return -1;
  PrintSettings& settings = r->Print;
  settings.DialogResult = 0;
  settings.PlotNameEditable = 1;
  PlotRestore restore(r, v);

  double range[6];
  if (IsFenceActive(instance)) {
    // The range of every vertex: the box of the first two holds only one edge of a shape fence.
    Point3d low, high;
    ComputeFenceRange(instance, &low, &high);
    range[0] = low.x, range[1] = low.y, range[2] = low.z;
    range[3] = high.x, range[4] = high.y, range[5] = high.z;
  } else {
    std::copy(std::begin(v->WindowArea), std::end(v->WindowArea), range);
  }
  std::copy(range, range + 6, settings.Range.begin());
  const double range_width = range[3] - range[0];
  settings.PageWidth = settings.PageHeight = kPlotPageMm;

  CopyName(settings.PlotFileName, sizeof settings.PlotFileName, DefaultPlotFileName(r->MasterFileName));
  if (const std::string given = TrimBlanks(file_name); !given.empty())
    CopyName(settings.PlotFileName, sizeof settings.PlotFileName, given);

  if (width_mm != 0 && height_mm != 0) {
    settings.Metric = 1;
    settings.Width = width_mm / 10;
    settings.Height = height_mm / 10;
  } else {
    settings.Width = settings.Height = 0;
    const std::string proposed = settings.PlotFileName;
    ShowPlotDlgBox(DialogRequest{instance, &GetInstanceTable(), owner});
    // A dialog that gave no width was cancelled (its procedure may not be there to ask).
    if (settings.Width <= 0) settings.DialogResult = 1;
    // A name typed away to nothing would name no file: the proposed one stands.
    if (TrimBlanks(settings.PlotFileName).empty()) CopyName(settings.PlotFileName, sizeof settings.PlotFileName, proposed);
  }
  if (settings.DialogResult == 1) return 1;

  const double plot_mm = settings.Metric ? settings.Width * 10 : settings.Width * kMmPerInch;
  const int pixels = TruncateTowardZero(std::fabs(range_width) * v->XScale);
  if (pixels == 0 || !(plot_mm > 0)) {
    HostShowError(instance, "Nothing to plot");
    return 2;
  }
  const double s = plot_mm / (pixels / kPlotUnitsPerMm);
  const std::string path = settings.PlotFileName;
  // The name may have been typed in the dialog: it goes only where the policy allows.
  if (!PathAllowed(instance, path)) return 4;
  if (BeginPlotOutput(kOutputPlotFile, path.c_str()) != 0) {
    HostShowError(instance, "Cannot write " + path);
    return 3;
  }
  // One view pixel is one plotter unit now. The window grows with the scale: the display
  // engine clips every segment to it, so a window of width 0 would plot nothing.
  ScaleViewForOutput(*v, s);
  HostShowMessage(instance, "Please Wait, creating plotfile " + path);
  UpdateView(instance, nullptr);
  if (EndPlotOutput() != 0) {
    HostShowError(instance, "Cannot write " + path);
    return 3;
  }
  HostShowMessage(instance, LoadResourceString(kPlotDoneString));
  return 0;
}

}  // namespace krt
