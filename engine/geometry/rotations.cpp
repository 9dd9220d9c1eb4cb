/*
 * Builds rotation and scale matrices and frames from points, and converts between Euler angles,
 * quaternions and matrices. Matrices are stored by rows and multiply column vectors. The matrix
 * builders and GetRotationAngles work in degrees, while the Euler and quaternion routines work in
 * radians and share DecodeOrder, so an order code means the same in both directions. Quaternions
 * become angles by way of a 4x4 matrix, and GetRotationAngles takes the same last step after a
 * transposition.
 */
#include "engine/geometry/rotations.h"

#include <cmath>
#include <cstring>

#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/field_codecs.h"

namespace krt {
namespace {

// An absolute limit that clears rounding residue, such as the 6e-17 left by the cosine of 90
// degrees.
constexpr double kTiny = 1e-15;
// About 1.9e-6, sixteen times the single-precision epsilon; below it the outer two Euler angles
// can no longer be told apart.
constexpr double kEulerEpsilon = 16 * 1.1920929e-7;

// An angle of exactly 0 takes cos 1 and sin 0 without evaluating them, so that unrotated
// matrices are exact.
void CosSin(double degrees, double* c, double* s) {
  if (degrees == 0) {
    *c = 1;
    *s = 0;
    return;
  }
  double r = degrees / kDegreesPerRadian;
  *c = std::cos(r);
  *s = std::sin(r);
}

void CleanTiny(double* m, int n) {
  for (int i = 0; i < n; ++i)
    if (std::fabs(m[i]) < kTiny) m[i] = 0;
}

// The axis tables of the order codes.
struct EulerOrder {
  int i, j, k, parity, repetition, frame;
};

// Bit 0 is the frame, bit 1 repetition, bit 2 parity, and bits 3 and 4 the first axis. Code 12 has
// parity 1 and first axis 1, so j = kNext[2] = 0 and k = kNext[1] = 2: the axes run y, x, z.
EulerOrder DecodeOrder(int order) {
  static const int kSafe[4] = {0, 1, 2, 0};
  // The fourth entry is needed when the first axis is 2 and parity is 1, which looks up index 3.
  static const int kNext[4] = {1, 2, 0, 1};
  EulerOrder o;
  o.frame = order & 1;
  o.repetition = (order >> 1) & 1;
  o.parity = (order >> 2) & 1;
  o.i = kSafe[(order >> 3) & 3];
  o.j = kNext[o.i + o.parity];
  o.k = kNext[o.i + 1 - o.parity];
  return o;
}

}  // namespace

void SetIdentityMatrix3(RotationMatrix* m) { *m = RotationMatrix{}; }

void SetIdentityMatrix4(Matrix4* m) {
  *m = Matrix4{};
  for (int i = 0; i < 4; ++i) m->m[i][i] = 1;
}

void InitTransform(Transform* t) {
  *t = Transform{};
  for (int i = 0; i < 4; ++i) t->matrix[i][i] = 1;
  for (double& s : t->scales) s = 1;
}

// Copies the upper-left block alone; the fourth column and the separate scales are not applied.
void GetTransformMatrix3(const Transform& t, RotationMatrix* out) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out->at(r, c) = t.matrix[r][c];
}

void MultiplyMatrix3(const RotationMatrix& a, const RotationMatrix& b, RotationMatrix* out) {
  // Collected in a local so that out may be a or b. On a column vector the product applies b
  // first, then a.
  RotationMatrix p;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      p.at(r, c) = a.at(r, 0) * b.at(0, c) + a.at(r, 1) * b.at(1, c) + a.at(r, 2) * b.at(2, c);
  *out = p;
}

void MultiplyMatrixVector(const RotationMatrix& m, const Point3d& p, Point3d* out) {
  const double* a = m.m;
  *out = {a[0] * p.x + a[1] * p.y + a[2] * p.z, a[3] * p.x + a[4] * p.y + a[5] * p.z,
          a[6] * p.x + a[7] * p.y + a[8] * p.z};
}

// For a pure rotation the transpose is the inverse, so this undoes MultiplyMatrixVector; with
// scale in the matrix it does not.
void MultiplyTransposedMatrixVector(const RotationMatrix& m, const Point3d& p, Point3d* out) {
  const double* a = m.m;
  *out = {a[0] * p.x + a[3] * p.y + a[6] * p.z, a[1] * p.x + a[4] * p.y + a[7] * p.z,
          a[2] * p.x + a[5] * p.y + a[8] * p.z};
}

void MultiplyMatrixVector2d(const RotationMatrix& m, const Point3d& p, Point3d* out) {
  *out = {m.m[0] * p.x + m.m[1] * p.y, m.m[3] * p.x + m.m[4] * p.y, 0};
}

void Matrix2x2To3x3(double a, double b, double c, double d, RotationMatrix* out) {
  *out = RotationMatrix{};
  out->m[0] = a;
  out->m[1] = b;
  out->m[3] = c;
  out->m[4] = d;
}

int FindIdentityDeviation(const RotationMatrix& m) {
  for (int i = 0; i < 9; ++i) {
    // Indices 0, 4 and 8 are the diagonal. The result is one-based so that 0 can mean identity: a
    // deviation in m[5] returns 6.
    double expected = i % 4 == 0 ? 1.0 : 0.0;
    if (std::fabs(m.m[i] - expected) > 1e-7) return i + 1;
  }
  return 0;
}

// The builders multiply each column by one scale, so a column's length gives that scale back
// without its sign: -2 reads as 2.
void GetMatrixAxisScales(const RotationMatrix& m, double out[3]) {
  // Scaled by 100 so that the distance's near-zero rule meets columns of unit size.
  for (int c = 0; c < 3; ++c)
    out[c] = Distance3d({0, 0, 0}, {m.m[c] * 100, m.m[3 + c] * 100, m.m[6 + c] * 100}) / 100;
}

namespace {

// The product Rx * Ry * Rz * scale, so a point is scaled first, then turned about z, y and x. With
// az = 90, sx = 2 and the other angles 0, the unit x vector goes to (0, 2, 0).
void RotationScale(RotationMatrix* out, double sx, double sy, double sz, double ax, double ay,
                   double az) {
  double cx, sxn, cy, syn, cz, szn;
  CosSin(ax, &cx, &sxn);
  CosSin(ay, &cy, &syn);
  CosSin(az, &cz, &szn);
  double* m = out->m;
  m[0] = cy * cz * sx;
  m[1] = -cy * szn * sy;
  m[2] = syn * sz;
  m[3] = (cx * szn + sxn * syn * cz) * sx;
  m[4] = (cx * cz - sxn * syn * szn) * sy;
  m[5] = -sxn * cy * sz;
  m[6] = (sxn * szn - cx * syn * cz) * sx;
  m[7] = (sxn * cz + cx * syn * szn) * sy;
  m[8] = cx * cy * sz;
}

}  // namespace

// Tiny residues stay in this result, whereas BuildRotationScaleMatrix3D clears them.
void ComposeRotationScaleMatrix(RotationMatrix* out, const double scales[3], const double angles[3]) {
  RotationScale(out, scales[0], scales[1], scales[2], angles[0], angles[1], angles[2]);
}

void BuildRotationScaleMatrix3D(RotationMatrix* out, double sx, double sy, double sz, double ax,
                                double ay, double az) {
  RotationScale(out, sx, sy, sz, ax, ay, az);
  CleanTiny(out->m, 9);
}

void BuildRotationScaleMatrix2D(RotationMatrix* out, double sx, double sy, double angle) {
  double c, s;
  CosSin(angle, &c, &s);
  double* m = out->m;
  // The third row and column stay zero, m[8] included, so a point multiplied by this matrix gets z
  // = 0.
  std::memset(m, 0, sizeof out->m);
  m[0] = c * sx;
  m[1] = -s * sy;
  m[3] = s * sx;
  m[4] = c * sy;
  CleanTiny(m, 9);
}

// Packs the 2x2 by rows into slots 0 to 3, not the 0, 1, 3, 4 of a 3x3. All nine doubles are
// written, so out must have room for them.
void BuildRotationScaleMatrix2x2(double out[9], double sx, double sy, double angle) {
  double c, s;
  CosSin(angle, &c, &s);
  std::memset(out, 0, 9 * sizeof(double));
  out[0] = c * sx;
  out[1] = -s * sy;
  out[2] = s * sx;
  out[3] = c * sy;
  CleanTiny(out, 9);
}

// x runs from o to a, z is x cross (b - o), and y is z cross x; they are stored as rows in the
// order z, y, x. With o at zero, a = (1, 0, 0) and b = (0, 1, 0) the rows are (0, 0, 1), (0, 1,
// 0), (1, 0, 0).
int BuildFrameFromPoints(const Point3d& o, const Point3d& a, const Point3d& b, RotationMatrix* out) {
  Point3d x{a.x - o.x, a.y - o.y, a.z - o.z};
  double lx = x.x * x.x + x.y * x.y + x.z * x.z;
  // A squared length, so points closer than about 3.2e-5 are refused. A refusal here or below
  // leaves out untouched.
  if (lx < 1e-9) return kDegenerateGeometry;
  double n = std::sqrt(lx);
  x = {x.x / n, x.y / n, x.z / n};
  Point3d v{b.x - o.x, b.y - o.y, b.z - o.z};
  Point3d z{x.y * v.z - x.z * v.y, x.z * v.x - x.x * v.z, x.x * v.y - x.y * v.x};
  double lz = z.x * z.x + z.y * z.y + z.z * z.z;
  // As x has unit length, this is the squared distance of b from the line through o and a, and it
  // catches collinear points.
  if (lz < 1e-9) return kDegenerateGeometry;
  n = std::sqrt(lz);
  z = {z.x / n, z.y / n, z.z / n};
  Point3d y{z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
  double* m = out->m;
  m[0] = z.x, m[1] = z.y, m[2] = z.z;
  m[3] = y.x, m[4] = y.y, m[5] = y.z;
  m[6] = x.x, m[7] = x.y, m[8] = x.z;
  return 0;
}

// The frame's origin is the second argument here; x still runs from o to a.
int BuildFrameFromPointsAt(const Point3d& a, const Point3d& o, const Point3d& b, RotationMatrix* out) {
  // B - A lies in the same plane as B - O once A - O is taken out: the frame is the same.
  Point3d shifted{o.x + (b.x - a.x), o.y + (b.y - a.y), o.z + (b.z - a.z)};
  return BuildFrameFromPoints(o, a, shifted, out);
}

EulerAngleSet MakeEulerAngles(double x, double y, double z, int order) {
  return {x, y, z, static_cast<double>(order)};
}

Quaternion EulerToQuaternion(const EulerAngleSet& set) {
  EulerOrder o = DecodeOrder(static_cast<int>(set.order));
  double ex = set.x, ey = set.y, ez = set.z;
  // In this frame the first and last angles arrive in reverse, and swapping them lets the same
  // formulas serve both frames.
  if (o.frame) std::swap(ex, ez);
  if (o.parity) ey = -ey;
  // Quaternions carry half angles: order 0 with x = pi/2 and the rest 0 gives about (0.707, 0, 0,
  // 0.707), with w last.
  double ti = ex * 0.5, tj = ey * 0.5, th = ez * 0.5;
  double ci = std::cos(ti), cj = std::cos(tj), ch = std::cos(th);
  double si = std::sin(ti), sj = std::sin(tj), sh = std::sin(th);
  double cc = ci * ch, cs = ci * sh, sc = si * ch, ss = si * sh;
  double a[3], w;
  // Repetition means the third turn uses the first axis again, which needs its own set of
  // products.
  if (o.repetition) {
    a[o.i] = cj * (cs + sc);
    a[o.j] = sj * (cc + ss);
    a[o.k] = sj * (cs - sc);
    w = cj * (cc - ss);
  } else {
    a[o.i] = cj * sc - sj * cs;
    a[o.j] = cj * ss + sj * cc;
    a[o.k] = cj * cs - sj * sc;
    w = cj * cc + sj * ss;
  }
  if (o.parity) a[o.j] = -a[o.j];
  return {a[0], a[1], a[2], w};
}

void EulerToHomogeneous(const EulerAngleSet& set, Matrix4* out) {
  EulerOrder o = DecodeOrder(static_cast<int>(set.order));
  double ex = set.x, ey = set.y, ez = set.z;
  if (o.frame) std::swap(ex, ez);
  // An odd axis order reverses the sense of the turns, so all three angles change sign;
  // MatrixToEulerAngles reverses this at its end.
  if (o.parity) {
    ex = -ex;
    ey = -ey;
    ez = -ez;
  }
  double ti = ex, tj = ey, th = ez;
  double ci = std::cos(ti), cj = std::cos(tj), ch = std::cos(th);
  double si = std::sin(ti), sj = std::sin(tj), sh = std::sin(th);
  double cc = ci * ch, cs = ci * sh, sc = si * ch, ss = si * sh;
  // The branches below write just the 3x3 block, so the fourth row and column come from here.
  SetIdentityMatrix4(out);
  auto& M = out->m;
  int i = o.i, j = o.j, k = o.k;
  if (o.repetition) {
    M[i][i] = cj;      M[i][j] = sj * si;      M[i][k] = sj * ci;
    M[j][i] = sj * sh; M[j][j] = -cj * ss + cc; M[j][k] = -cj * cs - sc;
    M[k][i] = -sj * ch; M[k][j] = cj * sc + cs; M[k][k] = cj * cc - ss;
  } else {
    M[i][i] = cj * ch; M[i][j] = sj * sc - cs; M[i][k] = sj * cc + ss;
    M[j][i] = cj * sh; M[j][j] = sj * ss + cc; M[j][k] = sj * cs - sc;
    M[k][i] = -sj;     M[k][j] = cj * si;      M[k][k] = cj * ci;
  }
}

EulerAngleSet QuaternionToEulerAngles(double x, double y, double z, double w, int order) {
  double nq = x * x + y * y + z * z + w * w;
  // Dividing by the squared length lets a quaternion of other than unit length work: (0, 0, 2, 2)
  // has s = 0.25 and gives a 90 degree turn about z. A zero quaternion gives the identity.
  double s = nq > 0 ? 2.0 / nq : 0.0;
  double xs = x * s, ys = y * s, zs = z * s;
  double wx = w * xs, wy = w * ys, wz = w * zs;
  double xx = x * xs, xy = x * ys, xz = x * zs;
  double yy = y * ys, yz = y * zs, zz = z * zs;
  Matrix4 h;
  SetIdentityMatrix4(&h);
  h.m[0][0] = 1 - (yy + zz); h.m[0][1] = xy - wz;       h.m[0][2] = xz + wy;
  h.m[1][0] = xy + wz;       h.m[1][1] = 1 - (xx + zz); h.m[1][2] = yz - wx;
  h.m[2][0] = xz - wy;       h.m[2][1] = yz + wx;       h.m[2][2] = 1 - (xx + yy);
  return MatrixToEulerAngles(h, order);
}

EulerAngleSet MatrixToEulerAngles(const Matrix4& h, int order) {
  EulerOrder o = DecodeOrder(order);
  const auto& M = h.m;
  int i = o.i, j = o.j, k = o.k;
  EulerAngleSet e;
  if (o.repetition) {
    // This is the size of the middle angle's sine. Near zero the first and third turns share one
    // axis, so the whole turn goes into e.x and e.z is set to 0.
    double sy = std::sqrt(M[i][j] * M[i][j] + M[i][k] * M[i][k]);
    if (sy > kEulerEpsilon) {
      e.x = std::atan2(M[i][j], M[i][k]);
      e.y = std::atan2(sy, M[i][i]);
      e.z = std::atan2(M[j][i], -M[k][i]);
    } else {
      e.x = std::atan2(-M[j][k], M[j][j]);
      e.y = std::atan2(sy, M[i][i]);
      e.z = 0;
    }
  } else {
    // This is the size of the middle angle's cosine. Near zero, at plus or minus 90 degrees, the
    // outer axes line up, and again e.x takes the whole turn.
    double cy = std::sqrt(M[i][i] * M[i][i] + M[j][i] * M[j][i]);
    if (cy > kEulerEpsilon) {
      e.x = std::atan2(M[k][j], M[k][k]);
      e.y = std::atan2(-M[k][i], cy);
      e.z = std::atan2(M[j][i], M[i][i]);
    } else {
      e.x = std::atan2(-M[j][k], M[j][j]);
      e.y = std::atan2(-M[k][i], cy);
      e.z = 0;
    }
  }
  // Undoes the sign change and the swap that EulerToHomogeneous makes on its way in.
  if (o.parity) {
    e.x = -e.x;
    e.y = -e.y;
    e.z = -e.z;
  }
  if (o.frame) std::swap(e.x, e.z);
  e.order = order;
  return e;
}

void RotationToHomogeneous(const RotationMatrix& m, Matrix4* out) {
  *out = Matrix4{};
  // Rows and columns are exchanged on purpose: GetRotationAngles counts on receiving the
  // transpose.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out->m[r][c] = m.at(c, r);
  out->m[3][3] = 1;
}

void GetRotationAngles(const RotationMatrix& m, double* ax, double* ay, double* az) {
  Matrix4 h;
  RotationToHomogeneous(m, &h);
  EulerAngleSet e = MatrixToEulerAngles(h, 0);
  // The transpose turns the opposite way, so the angles come out negated: a matrix built with ax =
  // 30 gives e.x of -30 degrees, and the minus restores 30. Uneven scales in the matrix would
  // distort the result.
  double a[3] = {-e.x * kDegreesPerRadian, -e.y * kDegreesPerRadian, -e.z * kDegreesPerRadian};
  // Brings negative angles into the range up to 360, so a y angle of -90 is returned as 270.
  for (double& v : a)
    if (v < 0) v += 360.0;
  *ax = a[0];
  *ay = a[1];
  *az = a[2];
}

}  // namespace krt
