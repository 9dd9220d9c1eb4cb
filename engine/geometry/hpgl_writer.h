// The plot writer: segments in plot units go to an HPGL plot file or to the print preview's line
// collector, as the output mode says; thick and dashed plot lines are made of plain segments.
#pragma once

#include <cstdint>

namespace krt {

// Pixels and plot units are whole numbers truncated toward zero; values past the 32-bit range
// are held at +-2147483647 (so that negating one stays in range) and NaN reads as 0.
inline int32_t TruncateTowardZero(double value) {
  // Inline: every projected and replayed pixel passes here. NaN compares false both ways.
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483647.0) return -2147483647;
  return static_cast<int32_t>(value);
}

// A view's pixel: the whole number at or below the value, held and NaN as above. A point left of
// or above the window must land on the same pixel whether it was projected at the window's scale
// or replayed from a finer recording, which truncation toward zero does not give below zero.
inline int32_t FloorToPixel(double value) {
  const int32_t t = TruncateTowardZero(value);
  return static_cast<double>(t) > value ? t - 1 : t;
}

// The process-wide output mode (kOutputScreen, kOutputPlotFile, kOutputPrint, kOutputHostDc).
int GetOutputMode();
void SetOutputMode(int mode);

// kOutputPlotFile with the file's path, or kOutputPrint for the preview (path unused). The plot
// file is written beside the target under a temporary name and replaces it only when it ends
// whole. 0; kPlotFileNotCreated (nothing changes) or kPlotModeRefused.
int BeginPlotOutput(int mode, const char* path);
// Ends plot or preview output and goes back to the screen. 0, or kPlotFileNotWritten when the
// plot file could not be written whole: the target then stays as it was.
int EndPlotOutput();

// The line style (0 solid, 1..7 dashes) and thickness (plot units) of the next plot lines; the
// element drawing code sets them.
void SetPlotLineStyle(int style);
void SetPlotLineThickness(int thickness);
// The pen number the next plot lines are drawn with; the plot file selects it before the first
// segment that takes it.
void SetPlotPen(int pen);

// One segment, truncated to whole plot units.
void WritePlotSegment(double x1, double y1, double x2, double y2);
// Dashed by the plot line style, or plain when it is solid.
void PlotStyledSegment(double x1, double y1, double x2, double y2);
void PlotDashedSegment(double x1, double y1, double x2, double y2);
// The instance's plot offsets added, then thickness + 1 parallel strokes from -thickness / 2
// up: side by side along x for segments steeper than 45 degrees, else along y.
void PlotThickSegment(int instance, double x1, double y1, double x2, double y2);

}  // namespace krt
