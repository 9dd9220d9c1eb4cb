// A recording sink: while it lives, every primitive the engine draws is logged (kind, point
// count, first and last pixel, colour, width) and then passed on to the sink that would have
// drawn it, so that the pixels come out as before.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

namespace krt::test {

struct TracedPrimitive {
  char kind;  // 'F' fill, 'O' outline of a fill, 'P' polyline, 'S' segment, 'I' picture
  int points;
  int32_t first_x, first_y, last_x, last_y;
  uint32_t colour;  // the instance's current colour as the primitive is drawn
  int width;        // the pen width in pixels
  bool operator==(const TracedPrimitive&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TracedPrimitive& p);

class PrimitiveTrace {
 public:
  PrimitiveTrace();
  ~PrimitiveTrace();
  PrimitiveTrace(const PrimitiveTrace&) = delete;
  PrimitiveTrace& operator=(const PrimitiveTrace&) = delete;

  const std::vector<TracedPrimitive>& Log() const;
  void Clear();
};

}  // namespace krt::test
