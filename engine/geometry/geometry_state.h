#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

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
  ~PlotFile();
  int32_t Handle = -1;  // platform OS handle
  std::string Target;
  std::string Temporary;
  std::string Pending;  // text not yet written
  bool Failed = false;  // a write failed: the target is left as it was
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
  int32_t PlotLineThickness = 0;  // in plot units
};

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
};

}  // namespace krt
