// Matrix tools of the element builders, transforms and views: identities, products, rotations
// from three angles with scales, frames from points, and angles read back from a matrix.
// Angles are degrees at every interface.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_codes.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct Matrix4 {
  double m[4][4] = {};
};

struct Transform {
  double matrix[4][4] = {};  // rows 0-2, columns 0-2 the 3 x 3 part; row 3 the offset
  double fixed_point[3] = {};
  double angles[3] = {};     // about x, y and z
  double scales[3] = {};
  int32_t frame_mode = 0;
  double frame[9] = {};
};

// Angles in radians and the order code of the axis-order tables.
struct EulerAngleSet {
  double x = 0, y = 0, z = 0;
  double order = 0;
};

struct Quaternion {
  double x = 0, y = 0, z = 0, w = 1;
};

void SetIdentityMatrix3(RotationMatrix* m);
void SetIdentityMatrix4(Matrix4* m);
void InitTransform(Transform* t);
void GetTransformMatrix3(const Transform& t, RotationMatrix* out);
void MultiplyMatrix3(const RotationMatrix& a, const RotationMatrix& b, RotationMatrix* out);
void MultiplyMatrixVector(const RotationMatrix& m, const Point3d& p, Point3d* out);
void MultiplyTransposedMatrixVector(const RotationMatrix& m, const Point3d& p, Point3d* out);
void MultiplyMatrixVector2d(const RotationMatrix& m, const Point3d& p, Point3d* out);
void Matrix2x2To3x3(double a, double b, double c, double d, RotationMatrix* out);
// 0 for the identity within 1e-7, else the 1-based storage index of the first entry off it.
int FindIdentityDeviation(const RotationMatrix& m);
void GetMatrixAxisScales(const RotationMatrix& m, double out[3]);

void ComposeRotationScaleMatrix(RotationMatrix* out, const double scales[3], const double angles[3]);
void BuildRotationScaleMatrix3D(RotationMatrix* out, double sx, double sy, double sz, double ax,
                                double ay, double az);
void BuildRotationScaleMatrix2D(RotationMatrix* out, double sx, double sy, double angle);
void BuildRotationScaleMatrix2x2(double out[9], double sx, double sy, double angle);

// 0, or kDegenerateGeometry when A meets O or B lies on the line O-A (out is then untouched).
int BuildFrameFromPoints(const Point3d& o, const Point3d& a, const Point3d& b, RotationMatrix* out);
int BuildFrameFromPointsAt(const Point3d& a, const Point3d& o, const Point3d& b, RotationMatrix* out);

EulerAngleSet MakeEulerAngles(double x, double y, double z, int order);
Quaternion EulerToQuaternion(const EulerAngleSet& set);
void EulerToHomogeneous(const EulerAngleSet& set, Matrix4* out);
EulerAngleSet QuaternionToEulerAngles(double x, double y, double z, double w, int order);
EulerAngleSet MatrixToEulerAngles(const Matrix4& h, int order);
void RotationToHomogeneous(const RotationMatrix& m, Matrix4* out);
void GetRotationAngles(const RotationMatrix& m, double* ax, double* ay, double* az);

}  // namespace krt
