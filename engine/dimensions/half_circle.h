// The half circle the dimension text capsules and the multi-line arc caps draw.
#pragma once

namespace krt {

inline constexpr int kHalfCirclePoints = 31;

// Half a circle about the midpoint of a and b: 31 points 6 degrees apart from the direction a
// to b, at the signed radius (negative: the opposite side), laid out in the view's orientation
// and turned back to design orientation, drawn as one polyline. The number of points.
// The file kind says how the design is drawn; the points are plane ones, drawn by the plane
// polyline in 3D designs as well, as the multi-line's own profiles are.
int DrawHalfCircle(int instance, int file_kind, const double a[2], const double b[2],
                   double radius);

}  // namespace krt
