#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/attachments/output_file.h"
#include "engine/geometry/geometry_types.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/trig_tables.h"

namespace krt {

inline constexpr size_t kElementTypeTableSize = 256;

// Where drawing goes: the one process-wide output mode.
inline constexpr int kOutputScreen = 0;
inline constexpr int kOutputPlotFile = 1;
inline constexpr int kOutputPrint = 2;   // printing and print preview
inline constexpr int kOutputHostDc = 6;  // a device context the host handed in
// Modes with this bit add the instance's plot offsets to every pixel.
inline constexpr int kOutputOffsetBit = 2;

// The two design points the line output draws next.
struct CurrentSegment {
  Point3d Start;
  Point3d End;
};

// The HPGL file being written: a temporary beside the target, renamed over it at the end.
struct PlotFile {
  PlotFile() = default;
  PlotFile(const PlotFile&) = delete;
  PlotFile& operator=(const PlotFile&) = delete;
  // A plot never ended leaves no temporary behind.
  ~PlotFile() = default;
  OutputFile Output;    // the temporary that becomes the target when whole
  std::string Pending;  // text not yet written
};

struct LineOutputState {
  CurrentSegment Segment;
  int32_t Pixels[4] = {};  // x1, y1, x2, y2 of the last segment mapped to pixels
  int32_t OutputMode = kOutputScreen;
  double PlotScale = 1.0;  // multiplies the dash lengths
  std::unique_ptr<PlotFile> Plot;
  // The end of the last segment written to the plot file (as x, -y) or sent to the preview,
  // and the start of the last previewed one; none at the start of each plot.
  bool HaveLastEnd = false;
  IntPoint2d LastEnd;
  bool HaveLastPreviewStart = false;
  IntPoint2d LastPreviewStart;
  int32_t PlotLineStyle = 0;      // 0 solid, 1..7 dash patterns
  // The pen the next plotted segments take, and the one the plot file has selected (the header
  // selects pen 1).
  int32_t PlotPen = 1;
  int32_t PlotFilePen = 1;
  int32_t PlotLineThickness = 0;  // in plot units
};

// The curve that the general B-spline strokers evaluate: knots x_1 .. x_KnotCount (1-based in
// the formulas, held from index 0), one weight a pole, order -1 while unset.
inline constexpr int kBsplineStateValues = 199;
inline constexpr uint32_t kBsplineRationalFlag = 0x40;
struct BsplineCurveState {
  std::array<double, kBsplineStateValues> Knots{};
  std::array<double, kBsplineStateValues> Weights{};
  int32_t Order = -1;
  uint32_t Flags = 0;
  double Start = 0, End = 0;
  int32_t KnotCount = 0;  // knots in use; the pole count is KnotCount - Order
};

class BsplineRenderer;
// Frees a renderer where its type is known, so that records can own one through a forward
// declaration.
struct BsplineRendererDeleter {
  void operator()(BsplineRenderer* renderer) const;
};
using BsplineRendererPtr = std::unique_ptr<BsplineRenderer, BsplineRendererDeleter>;

// Process-wide state of the geometry routines.
struct GeometryState {
  std::array<std::unique_ptr<PointList>, kSharedPointListCount> shared_lists;
  std::array<double, kTrigTableSize> sine_table{};
  std::array<double, kTrigTableSize> cosine_table{};
  int stroke_resolution = kDefaultStrokeResolution;
  // Entry t: the engine handles element type t; entry 128 + t: type t heads a complex element.
  std::array<uint32_t, kElementTypeTableSize> element_types{};
  // Counts down to an injected growth failure; 0 when none is armed.
  int growth_failure_countdown = 0;
  LineOutputState line_output;
  BsplineCurveState bspline_curve;
  // The renderer the current element's queries load a curve or surface into (draw flag clear).
  BsplineRendererPtr element_bspline;
};

}  // namespace krt
