// Drawing services of the element renderer that later work fills in.
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/display/device_points.h"
#include "engine/display/element_renderer.h"
#include "engine/display/text_drawing.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/line_output.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/trig_tables.h"

namespace krt {

// No vector or TrueType fonts yet: the characters are not drawn.
int DrawText2D(int, const TextParams&, const char*, int, DisplayParams*) { return kServiceNotBuilt; }

// No vector or TrueType fonts yet: the characters are not drawn.
int DrawText3D(int, const TextParams&, const RotationMatrix&, const char*, int, DisplayParams*) {
  return kServiceNotBuilt;
}

}  // namespace krt
