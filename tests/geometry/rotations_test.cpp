/*
 * Checks the matrix builders, the angle and scale readers and the small matrix tools against
 * hand-worked values and against each other. Several tests build a matrix, read angles or scales
 * back and compare, so a mismatch between the two directions shows. RotationMatrix holds its nine
 * entries row by row and starts as the identity, which the tests rely on when they set single
 * entries.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/geometry/rotations.h"

namespace krt {
namespace {

void ExpectMatrixNear(const RotationMatrix& a, const RotationMatrix& b, double tol) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "entry " << i;
}

TEST(Rotations, TwoDimensionalBuilderIsExactAtRightAngles) {
  RotationMatrix m;
  BuildRotationScaleMatrix2D(&m, 2, 3, 90);
  // The x scale multiplies the first column and the y scale the second: 2 * sin 90 = 2 at m[3] and
  // -3 * sin 90 = -3 at m[1]. The comparison is exact, so a cosine of about 6e-17 would fail, and
  // m[8] has to be cleared from its starting 1.
  const double expected[9] = {0, -3, 0, 2, 0, 0, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], expected[i]) << i;

  double two[9];
  BuildRotationScaleMatrix2x2(two, 2, 3, 90);
  // The 2x2 form packs its entries into the first four places and must zero the other five, as the
  // array starts uninitialised.
  const double expected2[9] = {0, -3, 2, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(two[i], expected2[i]) << i;
}

TEST(Rotations, AnglesReadBackFromBuiltMatrices) {
  struct Case {
    double ax, ay, az;
    double rx, ry, rz;
  } cases[] = {
      {0, 0, 0, 0, 0, 0},
      {0, 0, 30, 0, 0, 30},
      {0, 0, -30, 0, 0, 330},
      {10, 20, 30, 10, 20, 30},
      {0, 90, 0, 0, 90, 0},
      {45, -60, 170, 45, 300, 170},
  };
  // Angles come back within one positive turn, so -60 is expected as 300. At ay = 90 the x and z
  // turns cannot be told apart, and the case expects 0 for both.
  for (const auto& c : cases) {
    RotationMatrix m;
    BuildRotationScaleMatrix3D(&m, 1, 1, 1, c.ax, c.ay, c.az);
    double ax, ay, az;
    GetRotationAngles(m, &ax, &ay, &az);
    EXPECT_NEAR(ax, c.rx, 1e-9) << c.ax << " " << c.ay << " " << c.az;
    EXPECT_NEAR(ay, c.ry, 1e-9);
    EXPECT_NEAR(az, c.rz, 1e-9);
  }
  RotationMatrix identity;
  double ax, ay, az;
  GetRotationAngles(identity, &ax, &ay, &az);
  EXPECT_EQ(ax, 0);
  EXPECT_EQ(ay, 0);
  EXPECT_EQ(az, 0);
}

TEST(Rotations, BuilderMatchesTheProductOfAxisRotations) {
  RotationMatrix rx, ry, rz, p, built;
  BuildRotationScaleMatrix3D(&rx, 1, 1, 1, 25, 0, 0);
  BuildRotationScaleMatrix3D(&ry, 1, 1, 1, 0, -40, 0);
  BuildRotationScaleMatrix3D(&rz, 1, 1, 1, 0, 0, 75);
  MultiplyMatrix3(rx, ry, &p);
  // p is both operand and result, so the multiply must not overwrite entries it still has to read.
  MultiplyMatrix3(p, rz, &p);
  BuildRotationScaleMatrix3D(&built, 1, 1, 1, 25, -40, 75);
  ExpectMatrixNear(built, p, 1e-12);

  // Scales multiply columns.
  RotationMatrix scaled;
  BuildRotationScaleMatrix3D(&scaled, 2, 3, 4, 25, -40, 75);
  double scales[3];
  GetMatrixAxisScales(scaled, scales);
  EXPECT_NEAR(scales[0], 2, 1e-12);
  EXPECT_NEAR(scales[1], 3, 1e-12);
  EXPECT_NEAR(scales[2], 4, 1e-12);
  // Entries 1, 4 and 7 are the second column, whose length is the y scale.
  scaled.m[1] = scaled.m[4] = scaled.m[7] = 0;
  GetMatrixAxisScales(scaled, scales);
  EXPECT_EQ(scales[1], 0);
}

TEST(Rotations, EulerConversionsRoundTrip) {
  for (int order : {0, 1, 2, 4, 8, 13, 16, 22}) {
    EulerAngleSet set = MakeEulerAngles(0.3, -0.5, 1.1, order);
    Matrix4 h;
    EulerToHomogeneous(set, &h);
    // Different angles can describe one rotation, so they are turned back into a matrix and the
    // matrices are compared. The same order has to be used both ways.
    EulerAngleSet back = MatrixToEulerAngles(h, order);
    Matrix4 again;
    EulerToHomogeneous(back, &again);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(again.m[r][c], h.m[r][c], 1e-12) << order;
    Quaternion q = EulerToQuaternion(set);
    EulerAngleSet from_q = QuaternionToEulerAngles(q.x, q.y, q.z, q.w, order);
    EulerToHomogeneous(from_q, &again);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(again.m[r][c], h.m[r][c], 1e-12) << order;
  }
}

TEST(Rotations, FramesFromPoints) {
  RotationMatrix m;
  ASSERT_EQ(BuildFrameFromPoints({0, 0, 0}, {2, 0, 0}, {5, 3, 0}, &m), 0);
  // Rows: z, y, x of the frame.
  RotationMatrix expected;
  expected.m[0] = 0, expected.m[1] = 0, expected.m[2] = 1;
  expected.m[3] = 0, expected.m[4] = 1, expected.m[5] = 0;
  expected.m[6] = 1, expected.m[7] = 0, expected.m[8] = 0;
  ExpectMatrixNear(m, expected, 1e-12);
  RotationMatrix at;
  // This variant gives the same frame with the first two points exchanged.
  ASSERT_EQ(BuildFrameFromPointsAt({2, 0, 0}, {0, 0, 0}, {5, 3, 0}, &at), 0);
  ExpectMatrixNear(at, m, 1e-12);

  RotationMatrix untouched;
  // The 42 shows that coincident or collinear points leave the output as it was.
  untouched.m[0] = 42;
  EXPECT_EQ(BuildFrameFromPoints({1, 1, 1}, {1, 1, 1}, {5, 3, 0}, &untouched), kDegenerateGeometry);
  EXPECT_EQ(BuildFrameFromPoints({0, 0, 0}, {1, 1, 0}, {3, 3, 0}, &untouched), kDegenerateGeometry);
  EXPECT_EQ(untouched.m[0], 42);
}

TEST(Rotations, MatrixTools) {
  RotationMatrix m;
  EXPECT_EQ(FindIdentityDeviation(m), 0);
  m.m[4] = 1.0000002;
  // The result is the entry's index plus one, which leaves 0 free to mean identity.
  EXPECT_EQ(FindIdentityDeviation(m), 5);

  Transform t;
  InitTransform(&t);
  EXPECT_EQ(t.matrix[3][3], 1);
  EXPECT_EQ(t.scales[2], 1);
  EXPECT_EQ(t.angles[0], 0);

  RotationMatrix r;
  BuildRotationScaleMatrix3D(&r, 1, 1, 1, 0, 0, 90);
  Point3d out;
  MultiplyMatrixVector(r, {1, 0, 0}, &out);
  EXPECT_NEAR(out.y, 1, 1e-12);
  MultiplyTransposedMatrixVector(r, out, &out);
  EXPECT_NEAR(out.x, 1, 1e-12);
  Matrix2x2To3x3(1, 2, 3, 4, &m);
  // The rows give 1 + 2 = 3 and 3 + 4 = 7; the input z of 7 is dropped.
  MultiplyMatrixVector2d(m, {1, 1, 7}, &out);
  EXPECT_EQ(out.x, 3);
  EXPECT_EQ(out.y, 7);
  EXPECT_EQ(out.z, 0);
}

}  // namespace
}  // namespace krt
