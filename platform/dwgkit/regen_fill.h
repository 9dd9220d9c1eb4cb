// Filled regions cut into pieces the kit's polygon callback takes: closed loops (islands and
// holes among them) become trapezoids, each a hole-free polygon of at most four corners, that
// tile the region the fill rule gives.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace platform::dwgkit {

struct FillPoint {
  double x = 0, y = 0;
};
using FillLoop = std::vector<FillPoint>;

enum class FillRule {
  kOddParity,  // nested loops alternate: a loop inside a hole fills again
  kOutermost,  // only what lies inside exactly one loop
};

// Trapezoids of a region: corners counter-clockwise, bottom left first; two corners of one may
// coincide (a triangle). Loops need not be closed by a repeated point; crossing loops are taken
// by the rule as they stand. `max_edges` bounds the work: a region with more edges gives none.
std::vector<std::array<FillPoint, 4>> FillTrapezoids(const std::vector<FillLoop>& loops, FillRule rule,
                                                     size_t max_edges = 100000);

}  // namespace platform::dwgkit
