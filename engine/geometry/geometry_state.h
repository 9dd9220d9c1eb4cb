#pragma once

namespace krt {

// Process-wide state of the geometry routines.
struct GeometryState {};

}  // namespace krt
