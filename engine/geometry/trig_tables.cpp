#include "engine/geometry/trig_tables.h"

#include <cmath>

#include "engine/core/engine_state.h"
#include "engine/geometry/field_codecs.h"

namespace krt {
namespace {

size_t TableIndex(double degrees) {
  // Only a finite angle inside the table truncates directly; the rest is folded into one turn
  // first, so no angle can index past either end.
  if (!(degrees >= 0.0 && degrees < static_cast<double>(kTrigTableSize))) {
    degrees = std::isfinite(degrees) ? std::fmod(degrees, 360.0) : 0.0;
    if (degrees < 0.0) degrees += 360.0;
    if (!(degrees < 360.0)) degrees = 0.0;
  }
  return static_cast<size_t>(degrees);
}

}  // namespace

void BuildTrigTables() {
  GeometryState& g = Engine().geometry;
  for (size_t i = 0; i < kTrigTableSize; ++i) {
    int a = static_cast<int>(i);
    while (a >= 360) a -= 360;
    double radians = a / kDegreesPerRadian;
    g.sine_table[i] = std::sin(radians);
    g.cosine_table[i] = std::cos(radians);
  }
}

double TableSine(double degrees) { return Engine().geometry.sine_table[TableIndex(degrees)]; }
double TableCosine(double degrees) { return Engine().geometry.cosine_table[TableIndex(degrees)]; }

void SetStrokeResolution(int resolution) { Engine().geometry.stroke_resolution = resolution; }
int GetStrokeResolution() { return Engine().geometry.stroke_resolution; }

}  // namespace krt
