/*
 * Checks how points and clip boundaries of an attached reference file are carried into the master
 * design. Attach fills a ReferenceAttachment from stored origins, a rotation and a scale pointer;
 * BuildReferenceTransform then derives the kinds, matrices and clip points, and the two Apply
 * functions work from those, so the build has to come before a point is mapped. The clip tests
 * share one boundary and vary the file kind, the view rotation and the stored counts. Values
 * planted before a build show which fields it leaves alone.
 */
#include "engine/geometry/reference_transform.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/file_kind.h"

namespace krt {
namespace {

// Design to view: a quarter turn about z.
RotationMatrix QuarterTurn() {
  // A default matrix is the identity, so only the four plane entries change and m[8] stays 1. The
  // result takes (x, y) to (-y, x).
  RotationMatrix r;
  r.m[0] = 0, r.m[1] = -1, r.m[3] = 1, r.m[4] = 0;
  return r;
}

struct Placement {
  std::array<int32_t, 3> reference_origin;
  std::array<int32_t, 3> master_origin;
  std::optional<double> scale;  // none: the reader gave no scale
  RotationMatrix rotation;
};

// Keeps the caller's scale pointer, so that double must outlive the attachment's use. The scale
// inside p is not read here.
ReferenceAttachment Attach(const Placement& p, const double* scale) {
  ReferenceAttachment a;
  for (int i = 0; i < 3; ++i) {
    a.StoredReferenceOrigin[i] = p.reference_origin[i];
    a.StoredMasterOrigin[i] = p.master_origin[i];
  }
  a.Rotation = p.rotation;
  a.ScaleSource = scale;
  return a;
}

void ExpectPoint(const Point3d& got, const Point3d& want) {
  EXPECT_DOUBLE_EQ(got.x, want.x);
  EXPECT_DOUBLE_EQ(got.y, want.y);
  EXPECT_DOUBLE_EQ(got.z, want.z);
}

struct MappingCase {
  const char* what;
  int file_kind;
  Placement placement;
  int kind2d, kind3d;
  Point3d in, out;
};

TEST(ReferenceTransform, MapsReferencePointsIntoTheMaster) {
  RotationMatrix turn;  // a quarter turn about z, reference to master
  turn.m[0] = 0, turn.m[1] = -1, turn.m[3] = 1, turn.m[4] = 0;
  // A point less the reference origin is turned, scaled and added to the master origin. In the
  // last case (11, 20, 31) less (10, 20, 30) is (1, 0, 1), turned to (0, 1, 1), scaled to (0, 3,
  // 3) and moved to (100, 203, 303). The two kinds can differ: with scale 1, no turn and unequal
  // origins, 3D expects 0, while 2D expects 2 for a zero reference origin and 1 otherwise.
  const MappingCase cases[] = {
      {"moved only", kKindDgn3d, {{0, 0, 0}, {1000, 2000, 0}, 1.0, {}}, 2, 0,
       {5, 5, 5}, {1005, 2005, 5}},
      {"scaled about its origin", kKindDgn3d, {{10, 0, 0}, {0, 0, 0}, 2.0, {}}, 0, 0,
       {11, 0, 0}, {2, 0, 0}},
      {"equal origins", kKindDgn3d, {{50, 60, 70}, {50, 60, 70}, 1.0, {}}, 1, 1,
       {7, 8, 9}, {7, 8, 9}},
      {"zero origins", kKindDgn3d, {{0, 0, 0}, {0, 0, 0}, 1.0, {}}, 2, 2, {7, 8, 9}, {7, 8, 9}},
      {"different origins", kKindDgn3d, {{50, 60, 70}, {51, 60, 70}, 1.0, {}}, 1, 0,
       {7, 8, 9}, {8, 8, 9}},
      {"no scale reads as 1", kKindDgn3d, {{0, 0, 0}, {1, 2, 3}, std::nullopt, {}}, 2, 0,
       {0, 0, 0}, {1, 2, 3}},
      {"turned and scaled", kKindV8_3d, {{10, 20, 30}, {100, 200, 300}, 3.0, turn}, 0, 0,
       {11, 20, 31}, {100, 203, 303}},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.what);
    double scale = c.placement.scale.value_or(0);
    ReferenceAttachment a = Attach(c.placement, c.placement.scale ? &scale : nullptr);
    BuildReferenceTransform(c.file_kind, &a, RotationMatrix{});
    EXPECT_EQ(a.Kind2d, c.kind2d);
    EXPECT_EQ(a.Kind3d, c.kind3d);
    EXPECT_EQ(a.Matrix, &a.Rotation);
    Point3d p = c.in;
    ApplyReferenceTransform3d(&a, &p);
    ExpectPoint(p, c.out);
    double x = c.in.x, y = c.in.y;
    ApplyReferenceTransform2d(&a, &x, &y);
    EXPECT_DOUBLE_EQ(x, c.out.x);
    EXPECT_DOUBLE_EQ(y, c.out.y);
  }
}

TEST(ReferenceTransform, PlaneReferenceScalesOnlyThePlaneEntries) {
  double scale = 2;
  RotationMatrix r;
  r.m[8] = 5;
  ReferenceAttachment a = Attach({{0, 0, 0}, {0, 0, 0}, 2.0, r}, &scale);
  // The -1 is planted so that the first build can be seen to skip this entry; the V8 build then
  // replaces it with 5 * 2 = 10.
  a.ScaledMatrix[8] = -1;
  BuildReferenceTransform(kKindDgn2d, &a, RotationMatrix{});
  EXPECT_EQ(a.ScaledMatrix[0], 2);
  EXPECT_EQ(a.ScaledMatrix[4], 2);
  EXPECT_EQ(a.ScaledMatrix[8], -1) << "a plane reference leaves the z entries alone";
  BuildReferenceTransform(kKindV8_2d, &a, RotationMatrix{});
  EXPECT_EQ(a.ScaledMatrix[8], 10);
}

TEST(ReferenceTransform, NoAttachmentLeavesThePointAlone) {
  Point3d p{1, 2, 3};
  ApplyReferenceTransform3d(nullptr, &p);
  ExpectPoint(p, {1, 2, 3});
  double x = 4, y = 5;
  ApplyReferenceTransform2d(nullptr, &x, &y);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 5);
}

// A square clip boundary of side 10 at master origin (1000, 2000), then a break marker and one
// vertex beyond it.
ReferenceAttachment ClippedPlaneReference() {
  // The null pointer, not the 1.0 in the placement, decides the scale, and it reads as 1.
  ReferenceAttachment a = Attach({{0, 0, 0}, {1000, 2000, 0}, 1.0, {}}, nullptr);
  const IntPoint2d vertices[] = {{0, 0},     {10, 0}, {10, 10},
                                 {0, 10},    {kClipBreakMarker, kClipBreakMarker},
                                 {500, 500}};
  for (int i = 0; i < 6; ++i) a.ClipVertices[i] = vertices[i];
  a.ClipVertexCount = 6;
  // The boundary ends before the marker at index 4, while the vertex count takes in the marker and
  // the vertex after it.
  a.ClipBoundaryCount = 4;
  return a;
}

TEST(ReferenceTransform, ViewRotationTurnsThePlaneClipButNotItsMasterPoints) {
  ReferenceAttachment a = ClippedPlaneReference();
  BuildReferenceTransform(kKindDgn2d, &a, QuarterTurn());
  ExpectPoint(a.ClipPoints[0], {1000, 2000, 0});
  ExpectPoint(a.ClipPoints[2], {1010, 2010, 0});
  ExpectPoint(a.ClipPoints[5], {1500, 2500, 0});  // vertices after the break are placed too
  // Turned about the boundary's centre (1005, 2005).
  EXPECT_DOUBLE_EQ(a.RotatedClipPoints[0].x, 1000);
  // Vertex 0 lies (-5, -5) from the centre. The transpose of the view matrix takes (x, y) to (y,
  // -x), which gives (-5, 5) and so (1000, 2010).
  EXPECT_DOUBLE_EQ(a.RotatedClipPoints[0].y, 2010);
  EXPECT_DOUBLE_EQ(a.RotatedClipPoints[1].x, 1000);
  EXPECT_DOUBLE_EQ(a.RotatedClipPoints[1].y, 2000);
  // The range uses the view matrix itself: design y from 2000 to 2010 becomes view x from -2010 to
  // -2000. Counting (1500, 2500) would stretch it to -2500 and 1500.
  const double want[6] = {-2010, 1000, 0, -2000, 1010, 0};
  for (int i = 0; i < 6; ++i)
    EXPECT_DOUBLE_EQ(a.ClipViewRange[i], want[i]) << i << ": the vertex past the break counts not";

  ReferenceAttachment plain = ClippedPlaneReference();
  BuildReferenceTransform(kKindDgn2d, &plain, RotationMatrix{});
  for (int i = 0; i < 4; ++i) {
    ExpectPoint(plain.ClipPoints[i], a.ClipPoints[i]);
    EXPECT_DOUBLE_EQ(plain.RotatedClipPoints[i].x, plain.ClipPoints[i].x);
    EXPECT_DOUBLE_EQ(plain.RotatedClipPoints[i].y, plain.ClipPoints[i].y);
  }
}

TEST(ReferenceTransform, SpaceClipIsTheViewTransposeOfEachVertexAtTheMasterOrigin) {
  ReferenceAttachment a = ClippedPlaneReference();
  a.StoredMasterOrigin[2] = 7;
  BuildReferenceTransform(kKindDgn3d, &a, QuarterTurn());
  ExpectPoint(a.ClipPoints[1], {1010, 2000, 7});
  // The transpose turns vertex (10, 0) to (0, -10) before the master origin is added, so the turn
  // is about that origin and not about the boundary's centre.
  ExpectPoint(a.RotatedClipPoints[1], {1000, 1990, 7});
  ExpectPoint(a.RotatedClipPoints[2], {1010, 1990, 7});
}

TEST(ReferenceTransform, BoundaryStartingWithABreakLeavesTheViewRangeAlone) {
  ReferenceAttachment a = ClippedPlaneReference();
  a.ClipVertices[0] = {kClipBreakMarker, kClipBreakMarker};
  a.ClipBoundaryCount = 0;
  // No vertex precedes the break, so there is nothing to measure and the 42s have to survive.
  for (double& v : a.ClipViewRange) v = 42;
  BuildReferenceTransform(kKindDgn2d, &a, QuarterTurn());
  for (double v : a.ClipViewRange) EXPECT_EQ(v, 42);
}

TEST(ReferenceTransform, StoredCountsBeyondTheVertexArraysAreHeldToThem) {
  ReferenceAttachment a = ClippedPlaneReference();
  a.ClipVertexCount = 30000;
  a.ClipBoundaryCount = 30000;
  BuildReferenceTransform(kKindDgn2d, &a, RotationMatrix{});
  // The last slot was given no vertex, so it comes out as zero plus the master origin, which shows
  // that placing ran to the end of the array.
  ExpectPoint(a.ClipPoints[kMaxClipVertices - 1], {1000, 2000, 0});
  a.ClipVertexCount = -5;
  a.ClipPoints[0] = {};
  BuildReferenceTransform(kKindDgn3d, &a, RotationMatrix{});
  // A negative count places no vertex; placing vertex 0 would have written (1000, 2000, 0) over
  // the cleared point.
  ExpectPoint(a.ClipPoints[0], {0, 0, 0});
}

}  // namespace
}  // namespace krt
