// Services of the element builders that later work fills in.
#include <cmath>

#include "engine/elements/directions.h"

namespace krt {

// The whole rule already: the arc builders that will own it are not there yet.
double VectorAngleDegrees(double x0, double y0, double x1, double y1) {
  double dx = x1 - x0, dy = y1 - y0;
  if (dx == 0 && dy == 0) return 0;
  double a = std::atan2(dy, dx) * 57.29577951308232;
  if (a < 0) a += 360;
  return a >= 360 ? 0 : a;
}

}  // namespace krt

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/result_codes.h"
#include "engine/elements/current_element.h"

namespace krt {

// No attribute decoding yet: a deleted element or the end word empties the element, any other
// element stays bound with nothing decoded.
int CurrentElement::Decode() {
  if (CheckFor() != 0) return kNoValidCurrentElement;
  const uint16_t* e = ReadElementAtWord(position_, file_);
  if (!e) return kNoValidCurrentElement;
  if (e[0] & 0x8000) {
    position_ = -1;
    return kDeletedElement;
  }
  return kServiceNotBuilt;
}

}  // namespace krt
