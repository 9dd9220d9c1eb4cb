#include "platform/dwgkit/regen_curves.h"

#include <cmath>

namespace platform::dwgkit {

namespace {

double Distance(const Point3& a, const Point3& b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The second derivatives of one coordinate's cubic at the knots t (Thomas algorithm over the
// spline's tridiagonal system); a tangent of NaN leaves that end free.
std::vector<double> Moments(const std::vector<double>& t, const std::vector<double>& y, double d0, double dn) {
  const size_t n = t.size() - 1;
  std::vector<double> a(n + 1), b(n + 1), c(n + 1), r(n + 1);
  for (size_t i = 1; i < n; ++i) {
    const double h0 = t[i] - t[i - 1], h1 = t[i + 1] - t[i];
    a[i] = h0, b[i] = 2 * (h0 + h1), c[i] = h1;
    r[i] = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
  }
  const double h0 = t[1] - t[0], hn = t[n] - t[n - 1];
  if (std::isnan(d0)) b[0] = 1, c[0] = 0, r[0] = 0;
  else b[0] = 2 * h0, c[0] = h0, r[0] = 6 * ((y[1] - y[0]) / h0 - d0);
  if (std::isnan(dn)) a[n] = 0, b[n] = 1, r[n] = 0;
  else a[n] = hn, b[n] = 2 * hn, r[n] = 6 * (dn - (y[n] - y[n - 1]) / hn);
  for (size_t i = 1; i <= n; ++i) {
    const double m = a[i] / b[i - 1];
    b[i] -= m * c[i - 1];
    r[i] -= m * r[i - 1];
  }
  std::vector<double> out(n + 1);
  out[n] = r[n] / b[n];
  for (size_t i = n; i-- > 0;) out[i] = (r[i] - c[i] * out[i + 1]) / b[i];
  return out;
}

Point3 Minus(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 Mix(const Point3& a, const Point3& b, double s, double t) {
  return {a.x * s + b.x * t, a.y * s + b.y * t, a.z * s + b.z * t};
}
double CrossLength(const Point3& a, const Point3& b) {
  const double x = a.y * b.z - a.z * b.y, y = a.z * b.x - a.x * b.z, z = a.x * b.y - a.y * b.x;
  return std::sqrt(x * x + y * y + z * z);
}

// The direction at an end of the points from the five around it (the chords, those past the
// end continued in step): the chord on the side where the path turns less weighs more.
Point3 EndDirection(const std::vector<Point3>& p, bool start) {
  const size_t n = p.size();
  // q[i + 1] is the chord before point i+1, continued by differences past either end.
  std::vector<Point3> q(n + 3);
  for (size_t k = 1; k < n; ++k) q[k + 1] = Minus(p[k], p[k - 1]);
  q[1] = Mix(q[2], q[3], 2, -1);
  q[0] = Mix(q[1], q[2], 2, -1);
  q[n + 1] = Mix(q[n], q[n - 1], 2, -1);
  q[n + 2] = Mix(q[n + 1], q[n], 2, -1);
  const size_t k = start ? 1 : n;  // q[k] is the chord before the end point, q[k + 1] after
  const double v1 = CrossLength(q[k - 1], q[k]), v2 = CrossLength(q[k + 1], q[k + 2]);
  const double a = v1 + v2 > 0 ? v1 / (v1 + v2) : 0.5;
  return Mix(q[k], q[k + 1], 1 - a, a);
}

}  // namespace

std::vector<Point3> FitCurve(const std::vector<Point3>& points, const Point3* start_tangent,
                             const Point3* end_tangent, int steps) {
  std::vector<Point3> p;
  for (const Point3& q : points)
    if (Finite(q) && (p.empty() || Distance(p.back(), q) > 0)) p.push_back(q);
  if (p.size() < 2 || (p.size() < 3 && !start_tangent && !end_tangent) || steps < 1) return p;
  // Free ends take the direction the points around them give.
  Point3 start_guess, end_guess;
  if (p.size() >= 3) {
    if (!start_tangent) start_guess = EndDirection(p, true), start_tangent = &start_guess;
    if (!end_tangent) end_guess = EndDirection(p, false), end_tangent = &end_guess;
  }
  std::vector<double> t(p.size());
  for (size_t i = 1; i < p.size(); ++i) t[i] = t[i - 1] + Distance(p[i - 1], p[i]);
  // A tangent is a direction: along a chord-length parameter the curve moves at unit speed.
  auto unit = [](const Point3* d, int axis) {
    if (!d || !Finite(*d)) return std::nan("");
    const double l = std::sqrt(d->x * d->x + d->y * d->y + d->z * d->z);
    if (!(l > 0)) return std::nan("");
    return (axis == 0 ? d->x : axis == 1 ? d->y : d->z) / l;
  };
  std::vector<double> coord[3], moment[3];
  for (int axis = 0; axis < 3; ++axis) {
    for (const Point3& q : p) coord[axis].push_back(axis == 0 ? q.x : axis == 1 ? q.y : q.z);
    moment[axis] = Moments(t, coord[axis], unit(start_tangent, axis), unit(end_tangent, axis));
  }
  std::vector<Point3> out{p[0]};
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    const double h = t[i + 1] - t[i];
    for (int k = 1; k <= steps; ++k) {
      const double u = h * k / steps, w = h - u;  // from the span's start, to its end
      double v[3];
      for (int axis = 0; axis < 3; ++axis) {
        const double m0 = moment[axis][i], m1 = moment[axis][i + 1], y0 = coord[axis][i], y1 = coord[axis][i + 1];
        v[axis] = m0 * w * w * w / (6 * h) + m1 * u * u * u / (6 * h) + (y0 / h - m0 * h / 6) * w + (y1 / h - m1 * h / 6) * u;
      }
      out.push_back({v[0], v[1], v[2]});
    }
  }
  return out;
}

}  // namespace platform::dwgkit
