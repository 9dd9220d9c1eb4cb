/*
 * Turns segments in plot units into HPGL text for a file or into batched lines for the preview.
 * BeginPlotOutput selects the mode and clears what was remembered of earlier output, the segment
 * calls follow, and EndPlotOutput finishes the file and returns to the screen. PlotThickSegment
 * splits into PlotStyledSegment strokes, which reach WritePlotSegment directly or through
 * PlotDashedSegment. All of them share the one LineOutputState of the process, including the last
 * end point and the selected pen.
 */
#include "engine/geometry/hpgl_writer.h"

#include <cmath>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_format.h"
#include "engine/dialogs/segment_batch.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/geometry/trig_tables.h"

namespace krt {
namespace {

// The SP1 in this text must agree with the PlotFilePen value set in BeginPlotOutput.
constexpr char kPlotHeader[] = "\033.(;\033.@1024;1:;IN;SC;SP1;PA-16255,-16255";
// Starts with a new instruction, which ends any coordinate list that WritePlotSegment left open.
constexpr char kPlotTrailer[] = "SPPU0,0;\033.)";
constexpr int kPlotStrokeResolution = 4;
constexpr size_t kPlotWriteChunk = 64 * 1024;

// Lengths are in plot units before PlotScale. count is even, so each dash at k has its gap at k +
// 1.
struct DashPattern {
  int count;
  double lengths[6];  // dash, gap, dash, gap, ...
};
constexpr DashPattern kDashPatterns[7] = {
    {2, {10, 40}},
    {2, {60, 40}},
    {2, {160, 40}},
    {4, {100, 40, 20, 40}},
    {2, {40, 60}},
    {6, {70, 30, 20, 30, 20, 30}},
    {4, {100, 30, 40, 30}},
};

LineOutputState& Output() { return Engine().geometry.line_output; }

void WritePending(PlotFile& file) {
  if (file.Pending.empty()) return;
  // After a failed write the rest is dropped: the target stays as it was.
  if (!file.Output.failed()) file.Output.Write(file.Pending.data(), static_cast<int64_t>(file.Pending.size()));
  file.Pending.clear();
}

// Text is gathered until a chunk is full; FinishPlotFile writes what remains.
void AppendPlotText(PlotFile& file, const std::string& text) {
  file.Pending += text;
  if (file.Pending.size() >= kPlotWriteChunk) WritePending(file);
}

// The temporary beside the target that the finished plot replaces it with; outside content
// writes none, and is told so as a plot.
std::unique_ptr<PlotFile> CreatePlotFile(const char* path) {
  if (!path || !*path) return nullptr;
  auto file = std::make_unique<PlotFile>();
  if (!file->Output.Begin(path, "plotting to")) return nullptr;
  return file;
}

// Writes the rest and puts the plot in the target's place when all of it landed.
bool FinishPlotFile(PlotFile& file) {
  // Must come before Commit, or the tail of the plot would be absent from the file.
  WritePending(file);
  return file.Output.Commit();
}

bool SamePoint(const IntPoint2d& a, int32_t x, int32_t y) { return a.x == x && a.y == y; }

}  // namespace

int GetOutputMode() { return Output().OutputMode; }
void SetOutputMode(int mode) { Output().OutputMode = mode; }
void SetPlotLineStyle(int style) { Output().PlotLineStyle = style; }
void SetPlotLineThickness(int thickness) { Output().PlotLineThickness = thickness < 0 ? 0 : thickness; }
void SetPlotPen(int pen) { Output().PlotPen = pen; }

int BeginPlotOutput(int mode, const char* path) {
  LineOutputState& out = Output();
  if (mode != kOutputPlotFile && mode != kOutputPrint) return kPlotModeRefused;
  // An earlier plot still open is dropped here without being committed.
  out.Plot.reset();
  if (mode == kOutputPlotFile) {
    out.PlotScale = 1.0;
    out.Plot = CreatePlotFile(path);
    if (!out.Plot) return kPlotFileNotCreated;
    AppendPlotText(*out.Plot, kPlotHeader);
    out.PlotFilePen = 1;
  } else {
    // A dash of 60 becomes 12 units in the preview.
    out.PlotScale = 0.2;
  }
  out.OutputMode = mode;
  // A new plot continues nothing: its first segment must start with a pen-up move.
  out.HaveLastEnd = false;
  out.HaveLastPreviewStart = false;
  SetStrokeResolution(kPlotStrokeResolution);
  return 0;
}

int EndPlotOutput() {
  LineOutputState& out = Output();
  SetStrokeResolution(kPlotStrokeResolution);
  int result = 0;
  if (out.OutputMode != kOutputScreen && out.Plot) {
    AppendPlotText(*out.Plot, kPlotTrailer);
    if (!FinishPlotFile(*out.Plot)) result = kPlotFileNotWritten;
  }
  // The collector draws a run only when the next one starts; the preview's last run ends here.
  if (out.OutputMode & kOutputOffsetBit) FlushSegmentBatch();
  // The mode is reset last because the steps above still choose by it.
  out.Plot.reset();
  out.OutputMode = kOutputScreen;
  return result;
}

void WritePlotSegment(double fx1, double fy1, double fx2, double fy2) {
  LineOutputState& out = Output();
  const int32_t x1 = TruncateTowardZero(fx1), y1 = TruncateTowardZero(fy1);
  const int32_t x2 = TruncateTowardZero(fx2), y2 = TruncateTowardZero(fy2);
  if (out.OutputMode == kOutputPlotFile) {
    if (!out.Plot) return;
    if (out.PlotPen != out.PlotFilePen) {
      // A new pen lifts the old one: the segment starts with a pen-up move.
      AppendPlotText(*out.Plot, FormatString("SP%d;", out.PlotPen));
      out.PlotFilePen = out.PlotPen;
      out.HaveLastEnd = false;
    }
    // A segment starting where the last one ended extends the open pen-down list. (0,0)-(10,0) and
    // then (10,0)-(10,5) write PU0,0PD10,0,10,-5; y is negated in the file.
    if (out.HaveLastEnd && SamePoint(out.LastEnd, x1, -y1)) {
      AppendPlotText(*out.Plot, FormatString(",%d,%d", x2, -y2));
    } else {
      AppendPlotText(*out.Plot, FormatString("PU%d,%dPD%d,%d", x1, -y1, x2, -y2));
    }
    out.LastEnd = {x2, -y2};
    out.HaveLastEnd = true;
    return;
  }
  if (!(out.OutputMode & kOutputOffsetBit)) return;
  // The preview drops segments that shrink to one point, and below also an exact repeat of the
  // previous segment.
  if (x1 == x2 && y1 == y2) return;
  if (out.HaveLastPreviewStart && SamePoint(out.LastPreviewStart, x1, y1) && out.HaveLastEnd &&
      SamePoint(out.LastEnd, x2, y2)) {
    return;
  }
  out.LastPreviewStart = {x1, y1};
  out.LastEnd = {x2, y2};
  out.HaveLastPreviewStart = out.HaveLastEnd = true;
  DrawSegmentBatched(x1, y1, x2, y2);
}

void PlotStyledSegment(double x1, double y1, double x2, double y2) {
  if (Output().PlotLineStyle != 0) {
    PlotDashedSegment(x1, y1, x2, y2);
  } else {
    WritePlotSegment(x1, y1, x2, y2);
  }
}

void PlotDashedSegment(double x1, double y1, double x2, double y2) {
  const LineOutputState& out = Output();
  const double dx = x2 - x1, dy = y2 - y1;
  if (dx == 0 && dy == 0) return;
  if (out.PlotLineStyle < 1 || out.PlotLineStyle > 7) return;
  const double length = std::sqrt(dx * dx + dy * dy);
  // With an infinite length or a scale of 0, covered would never reach length and the loop would
  // not end.
  if (!std::isfinite(length) || !(out.PlotScale > 0)) return;
  const double ux = dx / length, uy = dy / length;
  const DashPattern& pattern = kDashPatterns[out.PlotLineStyle - 1];
  double covered = 0, px = x1, py = y1;
  // k steps over dash and gap pairs. Style 1 at scale 1 on a length of 105 draws 0-10, 50-60 and
  // 100-105, the last dash being cut at the end. Every call starts the pattern afresh.
  for (int k = 0; covered < length; k = (k + 2) % pattern.count) {
    double dash = pattern.lengths[k] * out.PlotScale;
    if (covered + dash > length) dash = length - covered;
    WritePlotSegment(px, py, px + ux * dash, py + uy * dash);
    const double step = dash + pattern.lengths[k + 1] * out.PlotScale;
    px += ux * step;
    py += uy * step;
    covered += step;
  }
}

void PlotThickSegment(int instance, double x1, double y1, double x2, double y2) {
  // For an unknown instance the segment is still drawn, just without offsets.
  if (const InstanceRecord* r = GetInstanceRecord(instance)) {
    x1 += r->PlotOffsetX, x2 += r->PlotOffsetX;
    y1 += r->PlotOffsetY, y2 += r->PlotOffsetY;
  }
  const bool steep = std::fabs(x2 - x1) < std::fabs(y2 - y1);
  const int h = Output().PlotLineThickness;
  // Thickness 3 gives first = -2 and strokes at -2, -1, 0 and 1; thickness 0 gives the single
  // stroke at 0.
  const int first = static_cast<int>(std::floor(-h / 2.0));
  for (int i = first; i <= first + h; ++i) {
    if (steep) {
      PlotStyledSegment(x1 + i, y1, x2 + i, y2);
    } else {
      PlotStyledSegment(x1, y1 + i, x2, y2 + i);
    }
  }
}

}  // namespace krt
