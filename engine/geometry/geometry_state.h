#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/geometry/point_list.h"
#include "engine/geometry/trig_tables.h"

namespace krt {

inline constexpr size_t kElementTypeTableSize = 256;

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
};

}  // namespace krt
