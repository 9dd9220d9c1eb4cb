// The NURBS surface record every B-spline curve and surface is held in, its evaluation (knot
// span, basis values and derivatives, point and tangents), the adaptive subdivision into
// triangles, and the small three-vector routines they share. A curve is a surface of two rows.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

// A pole with its weight multiplied into the coordinates: (x w, y w, z w, w).
struct HomogeneousPoint {
  double x = 0, y = 0, z = 0, w = 0;
};

struct SurfaceSample {
  Point3d point;
  Point3d normal;  // unit length, or all zero
  double normal_length = 0;
  double u = 0, v = 0;
  double s = 0, t = 0;  // u and v in the trimming space [0, 1]
};

struct NurbsSurface {
  int32_t UPoles = 0;  // poles per row
  int32_t VPoles = 0;  // rows
  int32_t UOrder = 0;
  int32_t VOrder = 0;
  double* UKnots = nullptr;  // UPoles + UOrder values
  double* VKnots = nullptr;  // VPoles + VOrder values
  HomogeneousPoint** Rows = nullptr;
  // The subdivision's knowledge: U edge at v start, at v end, V edge at u start, at u end.
  uint8_t Straight[4] = {};
  uint8_t Flat[2] = {};  // flat in V, flat in U
  SurfaceSample Corners[4];
};

// Spare rows and poles per row beyond the counts, zeroed, for wrapping and refinement.
inline constexpr int kNurbsSpare = 4;
// Orders are stored in four bits plus two: at most 17.
inline constexpr int kNurbsMaxOrder = 32;
// What a failed allocation writes to the standard error stream.
inline constexpr char kNurbsOutOfMemory[] = "Ran out of memory\n";

// Takes the given knot vectors or allocates (count + order) doubles for each, and allocates the
// zeroed pole rows with their spares. False after writing kNurbsOutOfMemory, with nothing held.
bool AllocNurbsSurface(NurbsSurface* surface, double* u_knots, double* v_knots);
// Frees the knot vectors and the rows; the pointers read null afterwards.
void FreeNurbsSurface(NurbsSurface* surface);
// A deep copy into dest (whose own storage is not freed). False when memory ran out.
bool CloneNurbsSurface(const NurbsSurface& source, NurbsSurface* dest);

// The clamped uniform vector of n + k values.
void DefaultKnotVector(int order, int pole_count, double* knots);
// The span index i with knots[i] <= u, searched down from m + order; m = pole count - 1.
int FindKnotSpan(double u, const double* knots, int m, int order);
// The order non-zero basis values at u in the span: out[j] belongs to pole span - j. A term
// over a knot interval of zero width is 0.
void BasisFunctions(double u, int span, const double* knots, int order, double* out);
// Their derivatives, scaled by the width of the span.
void BasisDerivatives(double u, int span, const double* knots, int order, double* out);
// The point at (u, v) and, when asked, the two tangents.
void EvaluateNurbsSurface(double u, double v, const NurbsSurface& surface, Point3d* point,
                          Point3d* u_tangent, Point3d* v_tangent);

// The basis of one direction at one parameter, with its derivatives when asked: a grid sampled
// row by row needs each row's and each column's only once.
struct NurbsBasis {
  int first = 0;  // the first pole the values weight
  int order = 0;
  bool derivatives = false;
  double values[kNurbsMaxOrder], slopes[kNurbsMaxOrder];
};
// A basis as evaluation reads it, wherever its values are kept; slopes null: none.
struct NurbsBasisView {
  int first = 0, order = 0;
  const double* values = nullptr;
  const double* slopes = nullptr;
};
inline NurbsBasisView ViewOf(const NurbsBasis& b) {
  return {b.first, b.order, b.values, b.derivatives ? b.slopes : nullptr};
}
// The basis at u over the direction's knots (U when u_direction, else V).
void NurbsBasisAt(double u, const NurbsSurface& surface, bool u_direction, bool derivatives,
                  NurbsBasis* out);
// The point of the two bases and, when asked and the bases carry their slopes, the two
// tangents: EvaluateNurbsSurface at the bases' parameters.
void EvaluateNurbsSurfaceAt(const NurbsBasisView& u, const NurbsBasisView& v,
                            const NurbsSurface& surface, Point3d* point, Point3d* u_tangent,
                            Point3d* v_tangent);

// The fixed projection the subdivision's tolerances are measured under.
void ProjectHomogeneousPoint(const HomogeneousPoint& pole, double out[3]);

// The adaptive subdivision's settings and output. The tolerance is in projected units.
using NurbsTriangleOutput = void (*)(const SurfaceSample& a, const SurfaceSample& b,
                                     const SurfaceSample& c, void* context);
void SetNurbsSubdivisionTolerance(double tolerance);
double NurbsSubdivisionTolerance();
// No output is installed on the display path; a caller that wants the triangles installs one.
void SetNurbsTriangleOutput(NurbsTriangleOutput output, void* context);
// Splits the surface until each patch is flat and hands out two triangles a flat patch. False
// when memory ran out (the triangles handed out so far stand).
bool TessellateNurbsSurface(const NurbsSurface& surface);

// The rational test torus about the z axis: 9 x 9 poles, orders 3 and 3. False when memory ran
// out.
bool MakeTorusSurface(double major_radius, double minor_radius, NurbsSurface* surface);

// Three-vector routines.
double Vec3SquaredLength(const Point3d& a);
double Vec3Length(const Point3d& a);
void Vec3Negate(Point3d* a);
void Vec3Normalize(Point3d* a);
void Vec3ScaleToLength(Point3d* a, double length);
void Vec3Add(const Point3d& a, const Point3d& b, Point3d* out);
void Vec3Sub(const Point3d& a, const Point3d& b, Point3d* out);
void Vec3Mul(const Point3d& a, const Point3d& b, Point3d* out);
double Vec3Dot(const Point3d& a, const Point3d& b);
void Vec3Cross(const Point3d& a, const Point3d& b, Point3d* out);
void Vec3Lerp(const Point3d& a, const Point3d& b, double t, Point3d* out);
void Vec3Combine(const Point3d& a, double s, const Point3d& b, double t, Point3d* out);
double Vec3DistanceBetween(const Point3d& a, const Point3d& b);
// Allocated vectors, freed by the caller with delete; null when memory ran out.
Point3d* Vec3New(double x, double y, double z);
Point3d* Vec3Duplicate(const Point3d& a);

}  // namespace krt
