// The B-spline element reader and display: a header (curve 27, surface 24) and the components
// after it (poles 21, boundaries 25, knots 26, weights 28) collected into one NURBS record, then
// drawn (curves as 80 chords, surfaces as a trimmed wire mesh or, under the secondary output,
// as facets) or kept for queries.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/geometry/hatch.h"
#include "engine/geometry/nurbs_surface.h"

namespace krt {

class PointList;

// Results of the loading calls beyond 0.
inline constexpr int kBsplineNoRecord = -5;     // a component with no record being built
inline constexpr int kBsplineBadBoundary = -1;  // a boundary number outside 1 to 19

inline constexpr int kBsplineKnotLimit = 1024;  // knot values a direction may hold
inline constexpr int kBsplineBoundarySlots = 20;
inline constexpr int kBsplineCurveChords = 80;
// The normal-length value that marks a mesh sample outside the trimmed region.
inline constexpr double kBsplineOutsideMark = 214748634812321.0;
// The most samples a surface's grid takes; a denser grid is thinned to fit.
inline constexpr int64_t kBsplineMaxGridSamples = int64_t{1} << 17;

// A sample of the wire mesh: its point and its outside mark (0 when visible).
struct BsplineMeshSample {
  Point3d point;
  double mark = 0;
};

class BsplineRenderer {
 public:
  explicit BsplineRenderer(int instance);
  ~BsplineRenderer();
  BsplineRenderer(const BsplineRenderer&) = delete;
  BsplineRenderer& operator=(const BsplineRenderer&) = delete;

  // The instance that draws (the display's renderer serves every instance of one file), and
  // the kind of the file its elements come from (2D pole elements hold two longs a pole).
  void Rebind(int instance);
  void SetFileKind(int file_kind) { file_kind_ = file_kind; }
  int Instance() const { return instance_; }

  // The element drawing's entry: any component of types 21 and 24 to 28 in file order, a
  // header starting a record drawn with the draw flag. The loading call's result.
  int LoadComponent(ElementView element, int draw);

  void Clear();
  int LoadCurveHeader(ElementView header, int kind, int draw);
  int BeginCurve(int kind, int draw, int poles, int knots, int order_minus_2, int closed,
                 int rational);
  int LoadSurfaceHeader(ElementView header, double largest_extent);
  int BeginSurface(double largest_extent, int draw, int u_poles, int v_poles, int u_knots,
                   int v_knots, int closed_u, int closed_v, int u_order_minus_2,
                   int v_order_minus_2, int u_rules, int v_rules, int rational, int boundaries);
  int LoadPoles(ElementView pole_element);
  int SetCurvePoles(const Point3d* poles, int count);
  int SetCurvePoles2d(const double* xy, int count);
  int SetSurfacePoleRow(const Point3d* poles, int count);
  int LoadKnots(ElementView knot_element);
  int SetKnots(const double* values, int count);
  int LoadWeights(ElementView weight_element);
  int SetWeights(const double* values, int count);
  int SetSurfaceWeightRow(const double* values, int count);
  int AddBoundary(ElementView boundary_element);
  int AddBoundaryPoints(int number, int count, const double* uv);

  int Finish();
  int FinishSurface();
  // Samples the curve: 80 chords drawn without a list, else 81 points appended.
  void StrokeCurve(const NurbsSurface& record, PointList* list);
  // The kept curve into the list; the number of points appended, kBsplineNoRecord without one.
  int StrokeCurveToList(PointList* list);
  void DrawSurfaceMesh(const NurbsSurface& record);
  void OutputSurfaceFacets(const NurbsSurface& record);
  // The kept record's point at (u, v), or at (s, t) of the trimming space; kBsplineNoRecord
  // without one.
  int EvaluateSurfacePoint(double u, double v, Point3d* point) const;
  int EvaluateNormalizedPoint(double s, double t, Point3d* point) const;
  void NormalizeParameters(double u, double v, double* s, double* t) const;
  // u start, u end, v start, v end.
  void GetParameterRange(double range[4]) const;

  // Each boundary on the surface, boundary n in colour n and weight 3.
  void DrawBoundaries();
  // A facet's edges whose both samples lie inside the u and v ranges.
  void DrawFacetInRange(const SurfaceSample& a, const SurfaceSample& b, const SurfaceSample& c);

  const NurbsSurface* Held() const { return held_ ? &record_ : nullptr; }
  const double* GetUKnots() const { return held_ ? record_.UKnots : nullptr; }
  const double* GetVKnots() const { return held_ ? record_.VKnots : nullptr; }
  // Row r's poles (x, y, z) into out (room for max); the number written.
  int GetPoleRow(int row, Point3d* out, int max) const;
  int GetStoredUPoles() const { return stored_u_; }
  int GetStoredVPoles() const { return stored_v_; }
  int IsSurface() const { return surface_; }
  int BoundaryCount() const { return boundary_count_; }
  // The grid of the last mesh drawn, row after row, and how many meshes were drawn so far.
  const std::vector<BsplineMeshSample>& LastMesh(int* rows, int* cols) const {
    *rows = mesh_rows_, *cols = mesh_cols_;
    return grid_;
  }
  int MeshesDrawn() const { return meshes_drawn_; }

 private:
  struct Boundary {
    std::vector<PlanePoint2d> points;
    int keeps_inside = 0;
  };
  bool Building() const { return held_ && !complete_; }
  void Release();
  bool Allocate();
  void StoreRow(HomogeneousPoint* row, const Point3d* poles, int count, double z_add);
  void ApplyRowWeights(HomogeneousPoint* row, const double* values, int count, bool curve);
  int Complete();
  bool Visible(double s, double t) const;
  // The mesh's intervals in u and v.
  // The intervals in u and v; a facet grid of several boundaries is sampled twice as densely.
  void GridIntervals(int* mu, int* mv, bool facets) const;
  void OutputSegment(const BsplineMeshSample& a, const BsplineMeshSample& b);
  void OutputFacet(const Point3d& a, const Point3d& b, const Point3d& c);
  void TrimFacet(const SurfaceSample* a, const SurfaceSample* b, const SurfaceSample* c);
  bool FindBoundaryCrossing(const SurfaceSample& inside, const SurfaceSample& outside,
                            Point3d* crossing) const;
  std::vector<double> ReadLongValues(ElementView e, int first_word, int wanted) const;

  int secondary_mode_ = 0;
  int instance_ = 0;
  int draw_ = 0;
  int file_kind_ = 2;
  NurbsSurface record_;
  bool held_ = false;      // the record holds storage
  bool complete_ = false;  // every needed component arrived
  Boundary boundaries_[kBsplineBoundarySlots];
  int rows_received_ = 0;
  int poles_per_row_ = 0;
  int boundary_count_ = 0;
  int boundary_in_use_ = 0;
  int surface_ = 0;
  int closed_u_ = 0, closed_v_ = 0;
  int rational_ = 0;
  int order_u_ = 0, order_v_ = 0;
  int stored_u_ = 0, stored_v_ = 0;
  int stored_u_knots_ = 0, stored_v_knots_ = 0;
  int wrap_v_ = 0, wrap_u_ = 0;
  int rules_u_ = 0, rules_v_ = 0;
  double u_start_ = 0, u_end_ = 1, v_start_ = 0, v_end_ = 1;
  double u_scale_ = 1, v_scale_ = 1;
  int mesh_rows_ = 0, mesh_cols_ = 0, meshes_drawn_ = 0;
  std::vector<BsplineMeshSample> grid_;  // kept between surfaces: the mesh allocates once it is large
};

}  // namespace krt
