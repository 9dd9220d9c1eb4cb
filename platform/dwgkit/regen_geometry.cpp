#include "platform/dwgkit/regen_geometry.h"

#include <cctype>

#include "platform/dwgkit/regen_curves.h"

namespace platform::dwgkit::regen {

// The end of a counter-clockwise sweep at least just past its start: an end at or before the
// start is moved on by whole turns. Taken in one step, so the angles of a hostile file (1e300,
// where adding a turn changes nothing) end it at once.
double Ahead(double start, double end, double turn) {
  if (end > start) return end;
  return start + std::fmod(end - start, turn) + turn;
}

// A segment count from a count worked out in doubles: a sweep read from a file may be NaN or
// beyond any int, and casting such a value is undefined.
int SegmentCount(double n, int lo, int hi) {
  if (!(n >= lo)) return lo;
  if (n >= hi) return hi;
  return static_cast<int>(std::ceil(n));
}

// The arbitrary-axis rule: the object coordinate system of an extrusion direction.
Xf Ocs(Vec n) {
  Xf x;
  n = Unit(n);
  if (Length(n) == 0 || (n.x == 0 && n.y == 0 && n.z == 1)) return x;
  constexpr double kLimit = 1.0 / 64;
  Vec ax = std::fabs(n.x) < kLimit && std::fabs(n.y) < kLimit ? Cross({0, 1, 0}, n) : Cross({0, 0, 1}, n);
  ax = Unit(ax);
  x.ax = ax;
  x.ay = Unit(Cross(n, ax));
  x.az = n;
  return x;
}

Vec Extrusion(const RecordView& v) {
  if (!v.Find(210)) return {0, 0, 1};
  Vec n = V(v.Point(210));
  return Length(n) > 0 ? n : Vec{0, 0, 1};
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

bool ViewAxes(const KitViewBlock& view, Vec* right, Vec* up) {
  Vec dir = Unit({view.direction[0], view.direction[1], view.direction[2]});
  if (Length(dir) == 0) dir = {0, 0, 1};
  Vec u{view.up[0], view.up[1], view.up[2]};
  *right = Unit(Cross(u, dir));
  if (Length(*right) == 0) {
    // An up vector along the direction: the plan view's axes turned onto the direction.
    Xf o = Ocs(dir);
    *right = o.ax;
    *up = o.ay;
    return true;
  }
  *up = Unit(Cross(dir, *right));
  return true;
}

// An arc in a plane: centre, radius, the plane's axes, angles in radians.
void ArcPoints(const Sink& s, Vec c, Vec ax, Vec ay, double rx, double ry, double a0, double a1,
               std::vector<Vec>* out) {
  double sweep = a1 - a0;
  int n = s.Segments(std::max(std::fabs(rx), std::fabs(ry)), sweep);
  for (int i = 0; i <= n; ++i) {
    double a = a0 + sweep * i / n;
    out->push_back(c + ax * (rx * std::cos(a)) + ay * (ry * std::sin(a)));
  }
}

// The points of a bulged segment from a to b (2D, in the plane's own coordinates), a excluded.
void BulgePoints(const Sink& s, Vec a, Vec b, double bulge, std::vector<Vec>* out) {
  if (bulge == 0 || !std::isfinite(bulge)) {
    out->push_back(b);
    return;
  }
  const double chord = std::hypot(b.x - a.x, b.y - a.y);
  if (chord == 0) {
    out->push_back(b);
    return;
  }
  const double theta = 4 * std::atan(bulge);
  const double r = chord / (2 * std::sin(theta / 2));
  // Centre: the chord's middle moved along its normal.
  const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
  const double nx = -(b.y - a.y) / chord, ny = (b.x - a.x) / chord;
  const double d = r * std::cos(theta / 2);
  const Vec c{mx + nx * d, my + ny * d, a.z};
  const double a0 = std::atan2(a.y - c.y, a.x - c.x);
  std::vector<Vec> arc;
  ArcPoints(s, c, {1, 0, 0}, {0, 1, 0}, std::fabs(r), std::fabs(r), a0, a0 + theta, &arc);
  for (size_t i = 1; i < arc.size(); ++i) out->push_back(arc[i]);
  out->back() = b;
}

std::vector<Vec> BulgedPath(const Sink& s, const std::vector<VertexFields>& vs, bool closed, double z) {
  std::vector<Vec> pts;
  if (vs.empty()) return pts;
  pts.push_back({vs[0].point.x, vs[0].point.y, z});
  const size_t n = vs.size();
  for (size_t i = 0; i + 1 < n + (closed ? 1 : 0); ++i) {
    const VertexFields& a = vs[i];
    const VertexFields& b = vs[(i + 1) % n];
    BulgePoints(s, {a.point.x, a.point.y, z}, {b.point.x, b.point.y, z}, a.bulge, &pts);
  }
  return pts;
}

// A point of a NURBS curve by de Boor's algorithm.
Vec DeBoor(int p, const std::vector<double>& u, const std::vector<Vec>& c, const std::vector<double>& w,
           double t) {
  const int n = static_cast<int>(c.size());
  int k = p;
  while (k < n - 1 && t >= u[static_cast<size_t>(k + 1)]) ++k;
  std::vector<Vec> d(static_cast<size_t>(p + 1));
  std::vector<double> dw(static_cast<size_t>(p + 1));
  for (int j = 0; j <= p; ++j) {
    const size_t i = static_cast<size_t>(j + k - p);
    const double wi = w.size() == c.size() ? w[i] : 1.0;
    d[static_cast<size_t>(j)] = c[i] * wi;
    dw[static_cast<size_t>(j)] = wi;
  }
  for (int r = 1; r <= p; ++r) {
    for (int j = p; j >= r; --j) {
      const double lo = u[static_cast<size_t>(j + k - p)], hi = u[static_cast<size_t>(j + 1 + k - r)];
      const double a = hi - lo == 0 ? 0 : (t - lo) / (hi - lo);
      d[static_cast<size_t>(j)] = d[static_cast<size_t>(j - 1)] * (1 - a) + d[static_cast<size_t>(j)] * a;
      dw[static_cast<size_t>(j)] = dw[static_cast<size_t>(j - 1)] * (1 - a) + dw[static_cast<size_t>(j)] * a;
    }
  }
  const double ww = dw[static_cast<size_t>(p)];
  return ww != 0 ? d[static_cast<size_t>(p)] * (1 / ww) : d[static_cast<size_t>(p)];
}

// A spline's points: by its knots and control points, else the cubic through its fit points
// (their end tangents when given).
std::vector<Vec> SplinePoints(const Sink& s, const SplineFields& f, const Point3* start_tangent,
                              const Point3* end_tangent) {
  std::vector<Vec> pts;
  std::vector<Vec> c;
  for (const Point3& p : f.control_points) c.push_back(V(p));
  const int p = f.degree;
  const size_t n = c.size();
  if (p >= 1 && n > static_cast<size_t>(p) && f.knots.size() == n + static_cast<size_t>(p) + 1) {
    const double t0 = f.knots[static_cast<size_t>(p)], t1 = f.knots[n];
    double length = 0;
    for (size_t i = 1; i < n; ++i) length += Length(c[i] - c[i - 1]);
    // At least 8 steps a control point, never past 4,096 in all (a long spline would make the
    // lower bound pass the upper one).
    const int least = n >= 512 ? 4096 : 8 * static_cast<int>(n);
    int steps = std::clamp(s.Segments(length / (2 * kPi), 2 * kPi), least, 4096);
    if (!(t1 > t0)) return pts;
    for (int i = 0; i <= steps; ++i) pts.push_back(DeBoor(p, f.knots, c, f.weights, t0 + (t1 - t0) * i / steps));
    return pts;
  }
  if (!f.fit_points.empty()) {
    double length = 0;
    for (size_t i = 1; i < f.fit_points.size(); ++i) length += Length(V(f.fit_points[i]) - V(f.fit_points[i - 1]));
    const size_t spans = f.fit_points.size();
    const int steps = std::clamp(s.Segments(length / (2 * kPi), 2 * kPi) / static_cast<int>(std::min<size_t>(spans, 4096)), 8, 64);
    for (const Point3& q : FitCurve(f.fit_points, start_tangent, end_tangent, spans > 512 ? 1 : steps)) pts.push_back(V(q));
    return pts;
  }
  return c;
}

std::vector<std::vector<Vec>> HatchBoundaryLoops(const Sink& s, const HatchFields& f, double z) {
  std::vector<std::vector<Vec>> loops;
  for (const HatchPath& path : f.paths) {
    if (!path.polyline.empty()) {
      loops.push_back(BulgedPath(s, path.polyline, true, z));
      continue;
    }
    std::vector<Vec> pts;
    for (const HatchEdge& e : path.edges) {
      std::vector<Vec> piece;
      if (e.type == 1) {
        piece = {{e.a.x, e.a.y, z}, {e.b.x, e.b.y, z}};
      } else if (e.type == 2 || e.type == 3) {
        double a0 = e.start * kPi / 180, a1 = e.end * kPi / 180;
        a1 = Ahead(a0, a1, 2 * kPi);
        if (!e.counter_clockwise) {
          a0 = -e.start * kPi / 180, a1 = -e.end * kPi / 180;
          a1 = -Ahead(-a0, -a1, 2 * kPi);
        }
        Vec c{e.a.x, e.a.y, z};
        if (e.type == 2) {
          ArcPoints(s, c, {1, 0, 0}, {0, 1, 0}, e.radius, e.radius, a0, a1, &piece);
        } else {
          Vec major{e.b.x, e.b.y, 0};
          Vec minor = Cross({0, 0, 1}, major) * e.radius;
          int n = s.Segments(Length(major), a1 - a0);
          for (int i = 0; i <= n; ++i) {
            double t = a0 + (a1 - a0) * i / n;
            piece.push_back(c + major * std::cos(t) + minor * std::sin(t));
          }
        }
      } else if (e.type == 4) {
        SplineFields sf;
        sf.degree = e.degree;
        sf.knots = e.knots;
        sf.weights = e.weights;
        sf.control_points = e.control_points;
        sf.fit_points = e.fit_points;
        for (const Vec& p : SplinePoints(s, sf)) piece.push_back({p.x, p.y, z});
      }
      for (const Vec& p : piece)
        if (pts.empty() || Length(pts.back() - p) > 0) pts.push_back(p);
    }
    if (!pts.empty()) loops.push_back(std::move(pts));
  }
  return loops;
}

}  // namespace platform::dwgkit::regen
