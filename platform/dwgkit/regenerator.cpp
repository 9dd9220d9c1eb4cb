#include "platform/dwgkit/regenerator.h"

#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/kit_host.h"
#include "platform/dwgkit/regenerator_viewports.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cctype>
#include <string_view>
#include <unordered_map>

namespace platform::dwgkit {

namespace {

// The end of a counter-clockwise sweep at least just past its start: an end at or before the
// start is moved on by whole turns. Taken in one step, so the angles of a hostile file (1e300,
// where adding a turn changes nothing) end it at once.
double Ahead(double start, double end, double turn) {
  if (end > start) return end;
  return start + std::fmod(end - start, turn) + turn;
}

const KitCallbacks* g_callbacks = nullptr;

constexpr double kPi = 3.14159265358979323846;
// Pixels stay inside what 16-bit coordinates hold.
constexpr double kPixelLimit = 32000;
constexpr int kExtentSegments = 72;
// Model transforms a graphics stream may push before popping them: deeper nesting is damage.
constexpr size_t kMaxPushedTransforms = 64;

// A segment count from a count worked out in doubles: a sweep read from a file may be NaN or
// beyond any int, and casting such a value is undefined.
int SegmentCount(double n, int lo, int hi) {
  if (!(n >= lo)) return lo;
  if (n >= hi) return hi;
  return static_cast<int>(std::ceil(n));
}

struct Vec {
  double x = 0, y = 0, z = 0;
};
Vec V(const Point3& p) { return {p.x, p.y, p.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(Vec a) { return std::sqrt(Dot(a, a)); }
Vec Unit(Vec a) {
  double l = Length(a);
  return l > 0 ? a * (1 / l) : a;
}

// An affine transform: columns x, y, z axes and the origin.
struct Xf {
  Vec ax{1, 0, 0}, ay{0, 1, 0}, az{0, 0, 1}, o;
  Vec Apply(Vec p) const { return ax * p.x + ay * p.y + az * p.z + o; }
  Vec ApplyDir(Vec p) const { return ax * p.x + ay * p.y + az * p.z; }
  Xf Then(const Xf& inner) const {  // this(inner(p))
    Xf r;
    r.ax = ApplyDir(inner.ax);
    r.ay = ApplyDir(inner.ay);
    r.az = ApplyDir(inner.az);
    r.o = Apply(inner.o);
    return r;
  }
};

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

struct LayerState {
  int colour = 7;
  bool off = false, frozen = false;
  int line_weight = -3;
  std::string linetype = "CONTINUOUS";
};

// A text a complex linetype sets into its pattern at the end of one dash: moved by (dx, dy)
// along and across the path, turned by rotation degrees from the path's direction (or from the
// drawing's x axis when absolute), `scale` high in drawing units before the linetype's scale.
struct DashText {
  std::string text;
  double scale = 1, rotation = 0, dx = 0, dy = 0;
  bool absolute = false;
};

// A linetype's dash list: drawn when positive, a gap when negative, a dot when 0; texts by the
// index of the dash they start with.
struct DashPattern {
  std::vector<double> dashes;
  std::vector<std::pair<size_t, DashText>> texts;
  double period = 0;
};

// Where the walk's geometry goes: the projection onto the rectangle, or the extents.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Polyline(const std::vector<Vec>& points, bool closed) = 0;
  virtual void Fill(const std::vector<Vec>& points) = 0;
  virtual void Header(const KitEntityHeader&) {}
  virtual void Marker(const KitEntityHeader&) {}
  virtual void Colour(int) {}
  // The infinite line through p along d (both ways, or from p only for a ray).
  virtual void Infinite(Vec p, Vec d, bool ray) = 0;
  virtual bool Abort() { return false; }
  // Segments for an arc of radius r (drawing units) over a sweep (radians).
  virtual int Segments(double r, double sweep) const = 0;
  // Output pixels per drawing unit; 0 when the output has no pixels.
  virtual double PixelsPerUnit() const { return 0; }
  // A picture frame from corner a to corner b with the frame's data.
  virtual void Picture(Vec a, Vec b, const std::string& data) = 0;
};

class ExtentsSink : public Sink {
 public:
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  bool any = false;
  void Add(Vec p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
    const double c[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], c[i]);
      hi[i] = std::max(hi[i], c[i]);
    }
    any = true;
  }
  void Polyline(const std::vector<Vec>& points, bool) override {
    for (const Vec& p : points) Add(p);
  }
  void Fill(const std::vector<Vec>& points) override {
    for (const Vec& p : points) Add(p);
  }
  void Infinite(Vec p, Vec, bool) override { Add(p); }
  void Picture(Vec a, Vec b, const std::string&) override {
    Add(a);
    Add(b);
  }
  int Segments(double, double sweep) const override {
    return SegmentCount(std::fabs(sweep) / (2 * kPi) * kExtentSegments, 4, 4096);
  }
};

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

class PixelSink : public Sink {
 public:
  PixelSink(const KitViewBlock& view, const KitRect& rect, const KitCallbacks& cb, double tolerance)
      : cb_(cb), tolerance_(tolerance > 0 ? tolerance : 1.0) {
    ViewAxes(view, &right_, &up_);
    target_ = {view.target[0], view.target[1], view.target[2]};
    w_ = rect.right - rect.left;
    h_ = rect.bottom - rect.top;
    sx_ = w_ / view.width;
    sy_ = h_ / view.height;
    ox_ = rect.left + w_ / 2.0 - view.centre[0] * sx_;
    oy_ = h_ / 2.0 - view.centre[1] * sy_;
    left_ = rect.left;
  }
  void Project(Vec p, double* x, double* y) const {
    Vec d = p - target_;
    *x = Dot(d, right_) * sx_ + ox_;
    *y = Dot(d, up_) * sy_ + oy_;
  }
  void Polyline(const std::vector<Vec>& points, bool closed) override {
    if (points.empty()) return;
    double px = 0, py = 0;
    Project(points[0], &px, &py);
    if (points.size() == 1) {
      Segment(px, py, px, py);
      return;
    }
    double fx = px, fy = py;
    for (size_t i = 1; i < points.size(); ++i) {
      double x = 0, y = 0;
      Project(points[i], &x, &y);
      Segment(px, py, x, y);
      px = x, py = y;
    }
    if (closed && points.size() > 2) Segment(px, py, fx, fy);
  }
  void Fill(const std::vector<Vec>& points) override {
    if (points.size() < 3 || !cb_.polygon) {
      Polyline(points, true);
      return;
    }
    std::vector<KitPixel> px;
    px.reserve(points.size());
    for (const Vec& p : points) {
      double x = 0, y = 0;
      Project(p, &x, &y);
      px.emplace_back(x, y);
    }
    if (!clip_.empty()) px = ClipPolygonToOutline(clip_, px);
    if (px.size() < 3) return;
    std::vector<int16_t> xy;
    xy.reserve(px.size() * 2);
    for (const KitPixel& p : px) {
      xy.push_back(Clamp(p.first));
      xy.push_back(Clamp(p.second));
    }
    const int n = static_cast<int>(px.size());
    if (n <= kKitPolygonPoints) {
      cb_.polygon(cb_.user, 0, n - 1, xy.data());
      return;
    }
    // Longer polygons go in runs that each close on the first point.
    std::vector<int16_t> run;
    for (int start = 1; start < n - 1; start += kKitPolygonPoints - 2) {
      run.assign(xy.begin(), xy.begin() + 2);
      int end = std::min(n - 1, start + kKitPolygonPoints - 2);
      run.insert(run.end(), xy.begin() + 2 * start, xy.begin() + 2 * (end + 1));
      cb_.polygon(cb_.user, 0, static_cast<int>(run.size() / 2) - 1, run.data());
    }
  }
  void Infinite(Vec p, Vec d, bool ray) override {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Project(p, &x0, &y0);
    Project(p + d, &x1, &y1);
    double dx = x1 - x0, dy = y1 - y0, l = std::hypot(dx, dy);
    if (l == 0) return;
    // Far enough to leave any window; the clip brings it back to the pixel range.
    const double far = 4 * kPixelLimit;
    dx = dx / l * far, dy = dy / l * far;
    Segment(ray ? x0 : x0 - dx, ray ? y0 : y0 - dy, x0 + dx, y0 + dy);
  }
  void Header(const KitEntityHeader& h) override {
    if (cb_.entity_colour_weight) cb_.entity_colour_weight(cb_.user, h);
  }
  void Marker(const KitEntityHeader& h) override {
    if (markers_ && cb_.block_marker) cb_.block_marker(cb_.user, h);
  }
  // What a viewport shows: cut by its outline, and its entities under the viewport's marker.
  void ShowThrough(std::vector<KitPixel> outline) {
    clip_ = std::move(outline);
    markers_ = false;
  }
  void Colour(int c) override {
    if (cb_.pen_by_colour) cb_.pen_by_colour(cb_.user, c);
  }
  bool Abort() override { return cb_.abort_poll && cb_.abort_poll(cb_.user) != 0; }
  double PixelsPerUnit() const override { return std::max(std::fabs(sx_), std::fabs(sy_)); }
  // The host makes the picture record of the frame's data and draws it into the frame; a frame
  // without one shows its border.
  void Picture(Vec a, Vec b, const std::string& data) override {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Project(a, &x1, &y1);
    Project(b, &x2, &y2);
    if (cb_.export_ole_frame && cb_.picture && !data.empty()) {
      DataStream record;
      if (cb_.export_ole_frame(cb_.user, reinterpret_cast<const uint8_t*>(data.data()), data.size(), &record)) {
        record.Close();
        KitPicture p;
        p.data = &record;
        p.size = record.Size();
        p.x1 = Clamp(x1), p.y1 = Clamp(y1), p.x2 = Clamp(x2), p.y2 = Clamp(y2);
        cb_.picture(cb_.user, p);
        record.Free();
        have_last_ = false;
        return;
      }
      record.Free();
    }
    Polyline({a, {b.x, a.y, a.z}, b, {a.x, b.y, a.z}}, true);
  }
  int Segments(double r, double sweep) const override {
    const double rp = std::fabs(r) * std::max(std::fabs(sx_), std::fabs(sy_));
    double step = rp > tolerance_ ? 2 * std::acos(1 - tolerance_ / rp) : kPi / 2;
    step = std::max(step, 2 * kPi / 4096);
    return SegmentCount(std::fabs(sweep) / step, 2, 4096);
  }

 private:
  static int16_t Clamp(double v) {
    if (!(v > -kPixelLimit)) return static_cast<int16_t>(-kPixelLimit);
    if (v > kPixelLimit) return static_cast<int16_t>(kPixelLimit);
    return static_cast<int16_t>(std::lround(v));
  }
  void Segment(double x0, double y0, double x1, double y1) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    if (clip_.empty()) return InRange(x0, y0, x1, y1);
    pieces_.clear();
    ClipSegmentToOutline(clip_, {x0, y0}, {x1, y1}, &pieces_);
    for (const auto& p : pieces_) InRange(p[0], p[1], p[2], p[3]);
  }
  // Clips the segment to the pixel range (Liang-Barsky) and reports it.
  void InRange(double x0, double y0, double x1, double y1) {
    double t0 = 0, t1 = 1, dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 + kPixelLimit, kPixelLimit - x0, y0 + kPixelLimit, kPixelLimit - y0};
    for (int i = 0; i < 4; ++i) {
      if (p[i] == 0) {
        if (q[i] < 0) return;
        continue;
      }
      double t = q[i] / p[i];
      if (p[i] < 0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
      if (t0 > t1) return;
    }
    const int ax = Clamp(x0 + t0 * dx), ay = Clamp(y0 + t0 * dy);
    const int bx = Clamp(x0 + t1 * dx), by = Clamp(y0 + t1 * dy);
    if (!have_last_ || ax != last_x_ || ay != last_y_) {
      if (cb_.move_to) cb_.move_to(cb_.user, ax, ay);
    }
    if (cb_.line_to) cb_.line_to(cb_.user, bx, by);
    have_last_ = true;
    last_x_ = bx, last_y_ = by;
  }

  const KitCallbacks& cb_;
  double tolerance_;
  Vec right_, up_, target_;
  double w_ = 0, h_ = 0, sx_ = 1, sy_ = 1, ox_ = 0, oy_ = 0;
  int left_ = 0;
  bool have_last_ = false;
  int last_x_ = 0, last_y_ = 0;
  std::vector<KitPixel> clip_;
  std::vector<std::array<double, 4>> pieces_;
  bool markers_ = true;
};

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

std::vector<Vec> SplinePoints(const Sink& s, const SplineFields& f) {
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
    for (const Point3& q : f.fit_points) pts.push_back(V(q));
    return pts;
  }
  return c;
}


// The kit's stroke font, read from its initialisation data: a resource image whose directory
// names the header (glyph count, units), the character table, the vector offsets and the
// vectors. Every read is bounds-checked; a font that does not read gives no glyphs.
struct Glyph {
  int advance = 0, last = 0;
  std::vector<std::vector<std::pair<int, int>>> strokes;
};
struct StrokeFont {
  int units = 0;
  std::unordered_map<int, Glyph> glyphs;
};

uint32_t Get32(const uint8_t* b, size_t n, size_t at) {
  if (at + 4 > n) return 0;
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
int Get16(const uint8_t* b, size_t n, size_t at) {
  if (at + 2 > n) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(b[at] | b[at + 1] << 8));
}
constexpr uint32_t FontType(const char (&s)[5]) {
  return static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16 |
         static_cast<uint32_t>(s[2]) << 8 | static_cast<uint32_t>(s[3]);
}

StrokeFont ReadStrokeFont(const uint8_t* b, size_t n) {
  StrokeFont f;
  constexpr size_t kBanner = 76, kEntry = 24;
  const uint32_t directory = Get32(b, n, kBanner), types = Get32(b, n, kBanner + 4);
  size_t at[4] = {}, size[4] = {};
  const uint32_t wanted[4] = {FontType("ftHD"), FontType("ftCH"), FontType("ftVO"), FontType("ftVC")};
  for (uint32_t t = 0; t < types && t < 64; ++t) {
    const size_t d = directory + t * kEntry;
    const uint32_t type = Get32(b, n, d + 4), table = Get32(b, n, d + 12);
    for (int k = 0; k < 4; ++k)
      if (type == wanted[k]) {
        at[k] = Get32(b, n, table + 8);
        size[k] = Get32(b, n, table + 12);
      }
  }
  for (int k = 0; k < 4; ++k)
    if (at[k] == 0 || at[k] + size[k] > n) return f;
  const int count = Get16(b, n, at[0] + 32);
  f.units = Get16(b, n, at[0] + 52);
  for (int i = 0; i < count && static_cast<size_t>(i + 1) * 20 <= size[1] && static_cast<size_t>(i + 1) * 8 <= size[2]; ++i) {
    const size_t e = at[1] + static_cast<size_t>(i) * 20;
    Glyph g;
    const int code = static_cast<uint16_t>(Get16(b, n, e));
    g.advance = Get16(b, n, e + 2);
    g.last = Get16(b, n, e + 6);
    const size_t off = Get32(b, n, at[2] + static_cast<size_t>(i) * 8), bytes = Get32(b, n, at[2] + static_cast<size_t>(i) * 8 + 4);
    if (bytes > 0 && off + bytes <= size[3]) {
      size_t p = at[3] + off + 12;
      const size_t end = at[3] + off + bytes;
      while (p + 4 <= end) {
        const int points = Get16(b, n, p + 2);
        p += 4;
        if (points < 0 || p + static_cast<size_t>(points) * 4 > end) break;
        std::vector<std::pair<int, int>> stroke;
        for (int k = 0; k < points; ++k, p += 4) stroke.emplace_back(Get16(b, n, p), Get16(b, n, p + 2));
        g.strokes.push_back(std::move(stroke));
      }
    }
    f.glyphs[code] = std::move(g);
  }
  if (f.units <= 0) f.glyphs.clear();
  return f;
}

// The drawing's special characters: codes of the kit's own, past every byte, since the font's
// upper half holds the engine's stacked fractions rather than a code page's letters.
constexpr int kDegreeSign = 0x100 + 176, kPlusMinusSign = 0x100 + 177, kDiameterSign = 0x100 + 216;

// Glyphs for them, drawn on the font's 96-unit capital height and scaled to its units.
void AddDrawingSigns(StrokeFont* f) {
  if (f->glyphs.empty()) return;
  const double k = f->units / 96.0;
  auto scaled = [k](std::vector<std::pair<double, double>> pts) {
    std::vector<std::pair<int, int>> out;
    for (auto [x, y] : pts) out.emplace_back(static_cast<int>(std::lround(x * k)), static_cast<int>(std::lround(y * k)));
    return out;
  };
  auto ring = [](double cx, double cy, double r) {
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i <= 16; ++i) pts.emplace_back(cx + r * std::cos(i * kPi / 8), cy + r * std::sin(i * kPi / 8));
    return pts;
  };
  auto glyph = [&](int advance, int last, std::vector<std::vector<std::pair<double, double>>> strokes) {
    Glyph g;
    g.advance = static_cast<int>(std::lround(advance * k));
    g.last = static_cast<int>(std::lround(last * k));
    for (auto& st : strokes) g.strokes.push_back(scaled(std::move(st)));
    return g;
  };
  f->glyphs[kDegreeSign] = glyph(48, 30, {ring(15, 81, 15)});
  f->glyphs[kPlusMinusSign] = glyph(72, 54, {{{27, 30}, {27, 84}}, {{0, 57}, {54, 57}}, {{0, 6}, {54, 6}}});
  f->glyphs[kDiameterSign] = glyph(84, 72, {ring(36, 36, 30), {{0, -6}, {72, 78}}});
}

const StrokeFont& KitFont() {
  static const uint8_t* read_from = nullptr;
  static StrokeFont font;
  size_t n = 0;
  const uint8_t* data = KitData(&n);
  if (data != read_from) {
    read_from = data;
    font = data ? ReadStrokeFont(data, n) : StrokeFont{};
    AddDrawingSigns(&font);
  }
  return font;
}

// A text's characters as the font's codes: the drawing's bytes, with its %% control codes.
std::vector<int> TextCodes(std::string_view t) {
  std::vector<int> out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '%' && i + 2 < t.size() && t[i + 1] == '%' && std::isdigit(static_cast<unsigned char>(t[i + 2]))) {
      // "%%nnn": the character of that number, the three signs at 127, 128 and 129 as the
      // drawing fonts keep them there.
      int code = 0;
      size_t n = 0;
      while (n < 3 && i + 2 + n < t.size() && std::isdigit(static_cast<unsigned char>(t[i + 2 + n])))
        code = code * 10 + (t[i + 2 + n++] - '0');
      if (code == 127) out.push_back(kDegreeSign);
      else if (code == 128) out.push_back(kPlusMinusSign);
      else if (code == 129) out.push_back(kDiameterSign);
      else if (code >= 32 && code < 127) out.push_back(code);
      else if (code > 129) out.push_back('?');
      i += 1 + n;
      continue;
    }
    if (t[i] == '%' && i + 2 < t.size() && t[i + 1] == '%') {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i + 2])));
      if (c == 'd') out.push_back(kDegreeSign);
      else if (c == 'p') out.push_back(kPlusMinusSign);
      else if (c == 'c') out.push_back(kDiameterSign);
      else if (c == '%') out.push_back('%');
      else if (c != 'u' && c != 'o') out.push_back(c);
      i += 2;
      continue;
    }
    if (t[i] == '^' && i + 1 < t.size()) {
      // Caret codes: "^ " is the caret itself, "^I" a tab, "^@".."^_" the other control codes,
      // which draw nothing.
      const char c = t[i + 1];
      if (c == ' ') {
        out.push_back('^');
        ++i;
        continue;
      }
      if (c >= '@' && c <= '_') {
        if (c == 'I') out.push_back(' ');
        ++i;
        continue;
      }
    }
    const unsigned char b = static_cast<unsigned char>(t[i]);
    if (b >= 0x80) {
      // A letter of the code page (or one UTF-8 sequence) the font has no glyph for: shown
      // as the missing-glyph mark, never as the fraction that shares its code.
      if (b >= 0xC0)
        while (i + 1 < t.size() && (static_cast<unsigned char>(t[i + 1]) & 0xC0) == 0x80) ++i;
      out.push_back('?');
      continue;
    }
    out.push_back(b);
  }
  return out;
}

// The width of a line of codes in font units.
double CodesWidth(const StrokeFont& f, const std::vector<int>& codes) {
  double w = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    auto it = f.glyphs.find(codes[i]);
    if (it == f.glyphs.end()) it = f.glyphs.find('?');
    if (it == f.glyphs.end()) continue;
    w += i + 1 == codes.size() ? it->second.last : it->second.advance;
  }
  return w;
}

// MTEXT contents as plain lines: paragraph breaks split, formatting codes dropped.
std::vector<std::string> MTextLines(std::string_view t) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '{' || c == '}') continue;
    if (c != '\\' || i + 1 >= t.size()) {
      lines.back() += c;
      continue;
    }
    const char k = t[++i];
    if (k == 'P' || k == 'n') lines.emplace_back();
    else if (k == '\\' || k == '{' || k == '}') lines.back() += k;
    else if (k == '~') lines.back() += ' ';
    else if (k == 'S') {
      // A stack: its two parts side by side, split at its first unescaped '/', '^' or '#';
      // a backslash makes the next character plain, as "\/" and "\;" in a fraction.
      bool split = false;
      for (++i; i < t.size() && t[i] != ';'; ++i) {
        if (t[i] == '\\' && i + 1 < t.size()) {
          const char e = t[++i];
          lines.back() += e == '~' ? ' ' : e;
        } else if (!split && (t[i] == '^' || t[i] == '#' || t[i] == '/')) {
          split = true;
          lines.back() += '/';
          // The tolerance form "^ " leaves a blank after its caret.
          if (t[i] == '^' && i + 1 < t.size() && t[i + 1] == ' ') ++i;
        } else {
          lines.back() += t[i];
        }
      }
    } else if (std::strchr("LlOoKk", k)) {
    } else {
      // \X...; codes with a value.
      while (i < t.size() && t[i] != ';') ++i;
    }
  }
  return lines;
}

struct BlockContext {
  Xf xf;
  int colour = 7;           // BYBLOCK resolves to this
  int line_weight = -3;
  std::string linetype = "CONTINUOUS";  // BYBLOCK resolves to this
  int depth = 0;
  std::vector<uint32_t> open;  // blocks being inserted, outermost first
};

class Walker {
 public:
  Walker(const Drawing& d, Sink& sink, RegenStats* stats, int force_colour, XrefCache* xrefs = nullptr,
         int xref_depth = 0)
      : d_(d), s_(sink), stats_(stats), force_colour_(force_colour), xrefs_(xrefs), xref_depth_(xref_depth) {
    if (const Table* t = d.FindTable("LAYER")) {
      for (uint32_t r : t->entries) {
        if (r >= d.records.size()) continue;
        LayerFields f = ViewLayer(RecordView(d, d.records[r]));
        LayerState st;
        st.off = f.colour < 0;
        st.colour = std::abs(f.colour);
        st.frozen = (f.flags & 1) != 0;
        st.line_weight = static_cast<int>(RecordView(d, d.records[r]).Integer(370, -3));
        if (!f.linetype.empty()) st.linetype = Upper(f.linetype);
        layers_.emplace(Upper(f.name), st);
      }
    }
    if (const Table* t = d.FindTable("LTYPE")) {
      for (uint32_t r : t->entries) {
        if (r >= d.records.size()) continue;
        RecordView lt(d, d.records[r]);
        DashPattern p;
        // A dash's element groups follow its 49: 74 the kind (2 a text, 4 a shape, 1 an absolute
        // rotation), then its scale, rotation, offsets and text. Shapes need their shape file,
        // which is not read: their dashes stay plain.
        DashText text;
        int element = 0;
        auto end_element = [&] {
          if ((element & 2) && !text.text.empty() && !p.dashes.empty())
            p.texts.emplace_back(p.dashes.size() - 1, text);
          text = DashText();
          element = 0;
        };
        lt.ForEachOwn([&](const Group& g) {
          switch (g.code) {
            case 49: end_element(); p.dashes.push_back(g.real); break;
            case 74: element = static_cast<int>(g.integer); text.absolute = (element & 1) != 0; break;
            case 46: if (g.real > 0 && std::isfinite(g.real)) text.scale = g.real; break;
            case 50: if (std::isfinite(g.real)) text.rotation = g.real; break;
            case 44: if (std::isfinite(g.real)) text.dx = g.real; break;
            case 45: if (std::isfinite(g.real)) text.dy = g.real; break;
            case 9: text.text = std::string(d.Bytes(g)); break;
            default: break;
          }
        });
        end_element();
        for (double dash : p.dashes) p.period += std::fabs(dash);
        if (!(p.period > 0) || !std::isfinite(p.period)) continue;  // drawn solid
        linetypes_.emplace(Upper(lt.Text(2)), std::move(p));
      }
    }
    linetype_scale_ = HeaderReal(d, "$LTSCALE", 1);
    if (!(linetype_scale_ > 0) || !std::isfinite(linetype_scale_)) linetype_scale_ = 1;
  }

  bool aborted = false;

  void Space(const Block* b, int paper) {
    if (!b) return;
    BlockContext ctx;
    paper_ = paper;
    for (uint32_t r : b->entities) {
      if (aborted) return;
      Entity(r, ctx);
    }
  }

  // A space's entities through the context of the insertion that shows them.
  void SpaceIn(const Block* b, const BlockContext& ctx, int paper) {
    if (!b) return;
    paper_ = paper;
    for (uint32_t r : b->entities) {
      if (aborted) return;
      Entity(r, ctx);
    }
  }

  // Entities on these layers are not drawn (a viewport's frozen layers).
  void Freeze(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      auto it = layers_.find(Upper(n));
      if (it != layers_.end()) it->second.frozen = true;
    }
  }

  void One(uint32_t r, int paper) {
    BlockContext ctx;
    paper_ = paper;
    Entity(r, ctx);
  }

 private:
  const LayerState* Layer(std::string_view name) {
    auto it = layers_.find(Upper(name));
    return it == layers_.end() ? nullptr : &it->second;
  }

  void NotDrawn(std::string_view kind) {
    if (!stats_) return;
    for (auto& [name, count] : stats_->not_drawn)
      if (name == kind) {
        ++count;
        return;
      }
    stats_->not_drawn.emplace_back(std::string(kind), 1);
  }

  void Entity(uint32_t index, const BlockContext& ctx) {
    if (index >= d_.records.size()) return;
    const Record& r = d_.records[index];
    if (r.flags & kPurged) return;  // erased
    RecordView v(d_, r);
    if (v.Integer(60, 0) == 1) return;  // invisible
    const LayerState* layer = Layer(v.Layer());
    // Entities on layer 0 inside a block take the insert's layer state: the insert's own
    // visibility decided already.
    if (layer && (layer->off || layer->frozen) && !(ctx.depth > 0 && v.Layer() == "0")) return;
    if (++counted_ % kAbortPollEntities == 0 && s_.Abort()) {
      aborted = true;
      if (stats_) stats_->aborted = 1;
      return;
    }
    KitEntityHeader h;
    h.type = r.type;
    h.handle = r.handle;
    h.paper = paper_;
    h.record = &r;
    int c = v.Colour();
    if (c == 256) c = layer ? layer->colour : 7;
    else if (c == 0) c = ctx.colour;
    if (c < 0) return;  // an entity colour below zero: its layer's off state
    if (c > 255) c = 7;
    if (ctx.depth > 0 && v.Layer() == "0" && v.Colour() == 256) c = ctx.colour;
    h.colour = force_colour_ >= 0 ? force_colour_ : c;
    int lw = static_cast<int>(v.Integer(370, -1));
    if (lw == -1) lw = layer ? layer->line_weight : -3;
    else if (lw == -2) lw = ctx.line_weight;
    h.line_weight = lw;
    if (stats_) ++stats_->entities;
    std::string linetype = Upper(v.Text(6, "BYLAYER"));
    if (linetype == "BYLAYER") linetype = layer ? layer->linetype : "CONTINUOUS";
    else if (linetype == "BYBLOCK") linetype = ctx.linetype;
    if (ctx.depth > 0 && v.Layer() == "0" && Upper(v.Text(6, "BYLAYER")) == "BYLAYER") linetype = ctx.linetype;

    const std::string_view kind = v.Kind();
    if (kind == "VIEWPORT") {
      ViewportFields f = ViewViewport(v);
      if (!paper_ || f.id == 1 || f.width <= 0) return;
      h.line_weight = 25;
    }
    s_.Marker(h);
    s_.Header(h);
    s_.Colour(h.colour);
    // Curves and lines take their linetype's dashes; texts, fills and blocks' own entities
    // theirs.
    const bool dashed_kind = kind == "LINE" || kind == "CIRCLE" || kind == "ARC" || kind == "ELLIPSE" ||
                             kind == "LWPOLYLINE" || kind == "POLYLINE" || kind == "SPLINE";
    auto it = dashed_kind ? linetypes_.find(linetype) : linetypes_.end();
    dash_ = it == linetypes_.end() ? nullptr : &it->second;
    const double own = v.Real(48, 1);
    dash_scale_ = linetype_scale_ * (own > 0 && std::isfinite(own) ? own : 1);
    if (kind == "INSERT" || kind == "DIMENSION") {
      BlockContext inner = ctx;
      inner.linetype = linetype;
      Draw(index, v, h, inner, kind);
    } else {
      Draw(index, v, h, ctx, kind);
    }
    dash_ = nullptr;
  }

  void Line(const std::vector<Vec>& pts, const Xf& xf, bool closed = false) {
    if (dash_ && pts.size() > 1) {
      DashedLine(pts, xf, closed);
      return;
    }
    std::vector<Vec> w;
    w.reserve(pts.size());
    for (const Vec& p : pts) w.push_back(xf.Apply(p));
    s_.Polyline(w, closed);
  }
  // The path cut into the linetype's dashes, the pattern running on across its corners. Dashes
  // under two pixels long, or too many of them, give the path's ink unbroken.
  void DashedLine(const std::vector<Vec>& pts, const Xf& xf, bool closed) {
    const DashPattern& p = *dash_;
    dash_ = nullptr;
    std::vector<Vec> path = pts;
    if (closed) path.push_back(pts.front());
    double length = 0;
    for (size_t i = 1; i < path.size(); ++i) length += Length(path[i] - path[i - 1]);
    const double period = p.period * dash_scale_;
    const double pixels = s_.PixelsPerUnit() * std::max(Length(xf.ax), Length(xf.ay));
    constexpr double kMaxDashes = 20000;
    // Extents (no pixels) take the path whole.
    if (!(period > 0) || !std::isfinite(length) || !(pixels > 0) || period * pixels < 2 ||
        length / period * static_cast<double>(p.dashes.size()) > kMaxDashes) {
      Line(pts, xf, closed);
      dash_ = &p;
      return;
    }
    size_t seg = 1;
    double seg_start = 0;  // distance along the path where segment seg begins
    auto at = [&](double t) {
      while (seg + 1 < path.size() && seg_start + Length(path[seg] - path[seg - 1]) < t) {
        seg_start += Length(path[seg] - path[seg - 1]);
        ++seg;
      }
      const double len = Length(path[seg] - path[seg - 1]);
      const double u = len > 0 ? std::clamp((t - seg_start) / len, 0.0, 1.0) : 0;
      return path[seg - 1] + (path[seg] - path[seg - 1]) * u;
    };
    double t = 0;
    for (size_t k = 0; t < length; k = (k + 1) % p.dashes.size()) {
      const double len = std::fabs(p.dashes[k]) * dash_scale_;
      const double end = std::min(t + len, length);
      if (p.dashes[k] == 0) {
        Line({at(t)}, xf);
      } else if (p.dashes[k] > 0) {
        // The dash with the path's corners inside it.
        std::vector<Vec> piece{at(t)};
        double walked = seg_start;
        for (size_t i = seg; i < path.size(); ++i) {
          walked += Length(path[i] - path[i - 1]);
          if (walked >= end) break;
          piece.push_back(path[i]);
        }
        piece.push_back(at(end));
        Line(piece, xf);
      }
      // A text stands at the end of the dash its groups follow (where the next one begins); the
      // walk along the path only goes forward, so it comes after the dash.
      for (const auto& [dash, text] : p.texts) {
        if (dash != k || t + len > length) continue;
        const Vec start = at(t + len), along = Unit(path[seg] - path[seg - 1]);
        DashedText(text, start, along, xf);
      }
      t += len;
    }
    dash_ = &p;
  }

  // A linetype's text at a dash's start on the path, whose direction there is `along`.
  void DashedText(const DashText& text, Vec start, Vec along, const Xf& xf) {
    const StrokeFont& f = KitFont();
    const std::vector<int> codes = TextCodes(text.text);
    if (f.glyphs.empty() || codes.empty() || Length(along) == 0) return;
    const double height = text.scale * dash_scale_, unit = height / f.units;
    const double turn = text.rotation * kPi / 180 + (text.absolute ? 0 : std::atan2(along.y, along.x));
    const Vec across{-along.y, along.x, 0};
    Xf place;
    const double c = std::cos(turn), sn = std::sin(turn);
    place.ax = {c, sn, 0};
    place.ay = {-sn, c, 0};
    place.o = start + along * (text.dx * dash_scale_) + across * (text.dy * dash_scale_);
    StrokeLine(codes, xf.Then(place), unit, unit, 0);
  }

  void Fill(const std::vector<Vec>& pts, const Xf& xf) {
    std::vector<Vec> w;
    w.reserve(pts.size());
    for (const Vec& p : pts) w.push_back(xf.Apply(p));
    // A closed outline's repeated first point is no corner of the polygon.
    if (w.size() > 3 && Length(w.back() - w.front()) == 0) w.pop_back();
    s_.Fill(w);
  }

  void Draw(uint32_t index, const RecordView& v, const KitEntityHeader& h, const BlockContext& ctx,
            std::string_view kind) {
    const Xf& xf = ctx.xf;
    if (kind == "LINE") {
      LineFields f = ViewLine(v);
      Line({V(f.start), V(f.end)}, xf);
    } else if (kind == "POINT") {
      Line({V(v.Point(10))}, xf);
    } else if (kind == "CIRCLE" || kind == "ARC") {
      const Xf o = xf.Then(Ocs(Extrusion(v)));
      ArcFields f;
      if (kind == "CIRCLE") {
        CircleFields c = ViewCircle(v);
        f.center = c.center, f.radius = c.radius, f.start_angle = 0, f.end_angle = 360;
      } else {
        f = ViewArc(v);
        f.end_angle = Ahead(f.start_angle, f.end_angle, 360);
      }
      std::vector<Vec> pts;
      ArcPoints(s_, V(f.center), {1, 0, 0}, {0, 1, 0}, f.radius, f.radius, f.start_angle * kPi / 180,
                f.end_angle * kPi / 180, &pts);
      Line(pts, o, kind == "CIRCLE");
    } else if (kind == "ELLIPSE") {
      EllipseFields f = ViewEllipse(v);
      Vec major = V(f.major_axis);
      Vec minor = Cross(Unit(Extrusion(v)), major) * f.ratio;
      double a1 = f.end;
      a1 = Ahead(f.start, a1, 2 * kPi);
      // The axes carry the lengths: the points are the unit circle's on them.
      std::vector<Vec> pts;
      int n = s_.Segments(Length(major), a1 - f.start);
      for (int i = 0; i <= n; ++i) {
        double a = f.start + (a1 - f.start) * i / n;
        pts.push_back(V(f.center) + major * std::cos(a) + minor * std::sin(a));
      }
      Line(pts, xf);
    } else if (kind == "LWPOLYLINE") {
      LwPolylineFields f = ViewLwPolyline(v);
      const bool closed = (f.flags & 1) != 0;
      std::vector<VertexFields> vs = f.vertices;
      if (f.constant_width > 0)
        for (VertexFields& vx : vs) vx.start_width = vx.end_width = f.constant_width;
      PolylinePath(vs, closed, f.elevation, xf.Then(Ocs(Extrusion(v))));
    } else if (kind == "POLYLINE") {
      DrawPolyline(index, v, xf);
    } else if (kind == "SPLINE") {
      Line(SplinePoints(s_, ViewSpline(v)), xf);
    } else if (kind == "SOLID" || kind == "TRACE" || kind == "3DFACE") {
      Vec p[4] = {V(v.Point(10)), V(v.Point(11)), V(v.Point(12)), V(v.Point(13))};
      if (!v.Find(13)) p[3] = p[2];
      if (kind == "3DFACE") {
        const int hidden = static_cast<int>(v.Integer(70, 0));
        for (int e = 0; e < 4; ++e)
          if (!(hidden & (1 << e))) Line({p[e], p[(e + 1) % 4]}, xf);
        return;
      }
      const Xf o = xf.Then(Ocs(Extrusion(v)));
      std::vector<Vec> q = {p[0], p[1], p[3], p[2]};
      if (Length(p[3] - p[2]) == 0) q.pop_back();
      Fill(q, o);
    } else if (kind == "INSERT") {
      DrawInsert(index, v, h, ctx);
    } else if (kind == "DIMENSION") {
      DimensionFields f = ViewDimension(v);
      BlockContext inner = ctx;
      inner.colour = h.colour;
      inner.line_weight = h.line_weight;
      DrawBlock(f.block, inner);
    } else if (kind == "HATCH") {
      DrawHatch(v, xf.Then(Ocs(Extrusion(v))));
    } else if (kind == "LEADER") {
      std::vector<Vec> pts;
      v.ForEachOwn([&](const Group& g) {
        if (g.code == 10) pts.push_back({g.real, 0, 0});
        else if (!pts.empty() && g.code == 20) pts.back().y = g.real;
        else if (!pts.empty() && g.code == 30) pts.back().z = g.real;
      });
      Line(pts, xf);
    } else if (kind == "MLINE") {
      MLineFields f = ViewMLine(v);
      std::vector<Vec> pts;
      for (const Point3& p : f.vertices) pts.push_back(V(p));
      Line(pts, xf, (f.flags & 2) != 0);
    } else if (kind == "RAY" || kind == "XLINE") {
      Vec p = xf.Apply(V(v.Point(10))), dir = xf.ApplyDir(V(v.Point(11)));
      s_.Infinite(p, dir, kind == "RAY");
    } else if (kind == "VIEWPORT") {
      ViewportFields f = ViewViewport(v);
      const Vec c = V(f.center);
      const double w = f.width / 2, hh = f.height / 2;
      Line({c + Vec{-w, -hh, 0}, c + Vec{w, -hh, 0}, c + Vec{w, hh, 0}, c + Vec{-w, hh, 0}}, xf, true);
    } else if (kind == "TEXT") {
      DrawText(ViewText(v), v, xf, false);
    } else if (kind == "MTEXT") {
      DrawMText(v, xf);
    } else if (kind == "OLE2FRAME") {
      // The frame's corners: upper left and lower right.
      s_.Picture(xf.Apply(V(v.Point(10))), xf.Apply(V(v.Point(11))), BinaryChunks(v));
    } else if (kind == "ATTRIB" || kind == "ATTDEF" || kind == "IMAGE" || kind == "SEQEND" ||
               kind == "VERTEX") {
      // Attribute definitions are templates; pictures are attached rasters; attributes and the
      // polyline's children draw with their owners.
    } else if (!DrawProxyGraphics(v, h, xf)) {
      NotDrawn(kind);
    }
  }

  // The proxy graphics an entity carries (its 160 or 92 byte count, then the 310 chunks, as
  // bytes or as hex text): drawn for a kind the kit has no drawing of. False when it has none
  // or draws nothing of them.
  bool DrawProxyGraphics(const RecordView& v, const KitEntityHeader& h, const Xf& xf) {
    std::string bytes;
    bool collecting = false, done = false;
    int64_t stated = 0;
    v.ForEachOwn([&](const Group& g) {
      if (done) return;
      if (!collecting) {
        collecting = (g.code == 160 || g.code == 92) && g.type == GroupType::kInteger;
        stated = g.integer;
        return;
      }
      if (g.code != 310) {
        done = !bytes.empty();
        collecting = (g.code == 160 || g.code == 92) && g.type == GroupType::kInteger;
        if (collecting) stated = g.integer;
        if (!done) bytes.clear();
        return;
      }
      v.drawing().AppendBinary(g, &bytes);
    });
    // No more than the stated count: what follows is none of the graphics.
    if (stated >= 0 && static_cast<uint64_t>(stated) < bytes.size()) bytes.resize(static_cast<size_t>(stated));
    return DrawGraphicsStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), h, xf);
  }

  // The graphics stream: its size and entry count, then entries of a size (bytes, its own 8
  // included) and a type each, little-endian, points as three doubles. Entries of other types
  // are passed over by their size; one that overruns the stream ends it.
  bool DrawGraphicsStream(const uint8_t* b, size_t n, const KitEntityHeader& h, const Xf& entity_xf) {
    auto u32 = [&](size_t at) { return Get32(b, n, at); };
    if (n < 8) return false;
    const uint32_t count = u32(4);
    bool drew = false, fill = false;
    // The model transforms pushed by the stream, each applied within the ones before it.
    Xf xf = entity_xf;
    std::vector<Xf> pushed;
    size_t p = 8;
    for (uint32_t i = 0; i < count && p + 8 <= n; ++i) {
      const size_t size = u32(p), type = u32(p + 4);
      if (size < 8 || size > n - p) break;
      const size_t d = p + 8, end = p + size;
      bool ok = true;
      auto real = [&](size_t at) {
        double x = 0;
        if (at + 8 > end) ok = false;
        else std::memcpy(&x, b + at, 8);
        if (!std::isfinite(x)) ok = false;
        return x;
      };
      auto point = [&](size_t at) { return Vec{real(at), real(at + 8), real(at + 16)}; };
      std::vector<Vec> pts;
      switch (type) {
        case 2: {  // circle: centre, radius, normal
          const Vec c = point(d), nrm = point(d + 32);
          const double r = real(d + 24);
          if (!ok || !(r > 0)) break;
          const Xf o = Ocs(nrm);
          ArcPoints(s_, c, o.ax, o.ay, r, r, 0, 2 * kPi, &pts);
          Line(pts, xf, true);
          drew = true;
          break;
        }
        case 4: {  // arc: centre, radius, normal, start direction, sweep (radians)
          const Vec c = point(d), nrm = Unit(point(d + 32)), start = Unit(point(d + 56));
          const double r = real(d + 24), sweep = std::clamp(real(d + 80), -2 * kPi, 2 * kPi);
          if (!ok || !(r > 0) || Length(nrm) == 0 || Length(start) == 0) break;
          ArcPoints(s_, c, start, Cross(nrm, start), r, r, 0, sweep, &pts);
          Line(pts, xf);
          drew = true;
          break;
        }
        case 3:    // circle through three points
        case 5: {  // arc through three points
          const Vec a = point(d), m = point(d + 24), e = point(d + 48);
          const Vec ab = m - a, ac = e - a, nrm = Cross(ab, ac);
          const double q = 2 * Dot(nrm, nrm);
          if (!ok) break;
          if (!(q > 0)) {
            Line({a, e}, xf);
            drew = true;
            break;
          }
          const Vec c = a + (Cross(Cross(ab, ac), ab) * Dot(ac, ac) + Cross(ac, Cross(ab, ac)) * Dot(ab, ab)) * (1 / q);
          const Vec u = Unit(a - c), w = Cross(Unit(nrm), u);
          const double r = Length(a - c);
          double sweep = 2 * kPi;
          if (type == 5) {
            sweep = std::atan2(Dot(e - c, w), Dot(e - c, u));
            if (sweep <= 0) sweep += 2 * kPi;
          }
          ArcPoints(s_, c, u, w, r, r, 0, sweep, &pts);
          Line(pts, xf, type == 3);
          drew = true;
          break;
        }
        case 6:    // polyline
        case 7:    // polygon, filled
        case 32: {  // polyline with a normal after its points
          const size_t count_points = u32(d);
          if (d + 4 > end || count_points > (end - d - 4) / 24) break;
          for (size_t k = 0; k < count_points && ok; ++k) pts.push_back(point(d + 4 + 24 * k));
          if (!ok || pts.empty()) break;
          if (type == 7 && pts.size() >= 3) Fill(pts, xf);
          else Line(pts, xf);
          drew = true;
          break;
        }
        case 12:    // xline through two points
        case 13: {  // ray from the first through the second
          const Vec a = point(d), e = point(d + 24);
          if (!ok || Length(e - a) == 0) break;
          s_.Infinite(xf.Apply(a), xf.ApplyDir(e - a), type == 13);
          drew = true;
          break;
        }
        case 14: {  // the colour of what follows; by block or by layer is the entity's own
          const int c = static_cast<int32_t>(u32(d));
          if (force_colour_ < 0) s_.Colour(c > 0 && c < 256 ? c : h.colour);
          break;
        }
        case 22: {  // a colour as its method byte and value: an index (0xC3) or by layer/block
          const uint32_t c = u32(d);
          const int method = static_cast<int>(c >> 24), index = static_cast<int>(c & 0xFF);
          if (force_colour_ >= 0 || d + 4 > end) break;
          if (method == 0xC3 && index > 0 && index < 256) s_.Colour(index);
          else if (method == 0xC0 || method == 0xC1) s_.Colour(h.colour);
          break;
        }
        case 20:  // fill on or off for the shells and meshes that follow
          if (d + 4 <= end) fill = u32(d) != 0;
          break;
        case 8:  // mesh: rows x columns points, row by row
          drew |= GraphicsMesh(b, d, end, xf);
          break;
        case 9:  // shell: points, then faces naming them
          drew |= GraphicsShell(b, d, end, xf, fill);
          break;
        case 10: case 11: case 36: case 38:  // text, its two forms in bytes and in UTF-16
          drew |= GraphicsText(b, d, end, xf, type);
          break;
        case 29: {  // push a model transform: 4 x 4, row by row, translation in the last column
          double m[16];
          for (int k = 0; k < 16; ++k) m[k] = real(d + 8 * static_cast<size_t>(k));
          if (!ok || pushed.size() >= kMaxPushedTransforms) break;
          Xf t;
          t.ax = {m[0], m[4], m[8]};
          t.ay = {m[1], m[5], m[9]};
          t.az = {m[2], m[6], m[10]};
          t.o = {m[3], m[7], m[11]};
          pushed.push_back(xf);
          xf = xf.Then(t);
          break;
        }
        case 30:  // a push whose form is not this reader's: kept so that its pop finds it
          if (pushed.size() < kMaxPushedTransforms) pushed.push_back(xf);
          break;
        case 31:  // pop the last pushed transform
          if (!pushed.empty()) {
            xf = pushed.back();
            pushed.pop_back();
          }
          break;
        default:
          break;
      }
      p += size;
    }
    if (force_colour_ < 0) s_.Colour(h.colour);
    return drew;
  }

  // The graphics stream's mesh entry: rows and columns, then as many points; what follows them
  // (edge and face traits) is not drawn. The count is held against the entry's bytes first.
  bool GraphicsMesh(const uint8_t* b, size_t d, size_t end, const Xf& xf) {
    if (d + 8 > end) return false;
    const uint64_t rows = Get32(b, end, d), columns = Get32(b, end, d + 4);
    if (rows == 0 || columns == 0 || rows * columns > (end - d - 8) / 24) return false;
    std::vector<Vec> grid;
    grid.reserve(static_cast<size_t>(rows * columns));
    for (uint64_t k = 0; k < rows * columns; ++k)
      if (!GraphicsPoint(b, d + 8 + 24 * k, end, &grid)) return false;
    const size_t nc = static_cast<size_t>(columns);
    std::vector<Vec> line;
    for (size_t i = 0; i < rows; ++i) Line(std::vector<Vec>(grid.begin() + i * nc, grid.begin() + (i + 1) * nc), xf);
    for (size_t j = 0; j < nc && rows > 1; ++j) {
      line.clear();
      for (size_t i = 0; i < rows; ++i) line.push_back(grid[i * nc + j]);
      Line(line, xf);
    }
    return true;
  }

  // The shell entry: a point count and the points, a count of the face list's numbers, then per
  // face its vertex count (negative for a hole) and its point numbers. Every count is held against
  // the bytes left before anything is kept; a face naming a point that is not there is passed over.
  bool GraphicsShell(const uint8_t* b, size_t d, size_t end, const Xf& xf, bool fill) {
    if (d + 4 > end) return false;
    const uint32_t points = Get32(b, end, d);
    size_t at = d + 4;
    if (points > (end - at) / 24) return false;
    std::vector<Vec> pts;
    pts.reserve(points);
    for (uint32_t k = 0; k < points; ++k, at += 24)
      if (!GraphicsPoint(b, at, end, &pts)) return false;
    if (at + 4 > end) return false;
    const uint32_t entries = Get32(b, end, at);
    at += 4;
    if (entries > (end - at) / 4) return false;
    const size_t list_end = at + size_t{entries} * 4;
    bool drew = false;
    std::vector<Vec> face;
    while (at + 4 <= list_end) {
      const int32_t stated = static_cast<int32_t>(Get32(b, end, at));
      at += 4;
      const uint32_t n = stated < 0 ? 0u - static_cast<uint32_t>(stated) : static_cast<uint32_t>(stated);
      if (n > (list_end - at) / 4) break;
      face.clear();
      bool whole = true;
      for (uint32_t k = 0; k < n; ++k, at += 4) {
        const uint32_t i = Get32(b, end, at);
        if (i < pts.size()) face.push_back(pts[i]);
        else whole = false;
      }
      if (!whole || face.size() < 2) continue;
      if (fill && stated > 0 && face.size() >= 3) Fill(face, xf);
      else Line(face, xf, face.size() > 2);
      drew = true;
    }
    return drew;
  }

  static bool GraphicsPoint(const uint8_t* b, size_t at, size_t end, std::vector<Vec>* out) {
    if (at + 24 > end) return false;
    double c[3];
    std::memcpy(c, b + at, 24);
    if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) return false;
    out->push_back({c[0], c[1], c[2]});
    return true;
  }

  // A zero-ended string padded to four bytes, in the drawing's code page (or UTF-16 when wide);
  // its letters past the font's range are shown as the font's missing glyph. False when its end is
  // not within the entry.
  static bool GraphicsString(const uint8_t* b, size_t* at, size_t end, bool wide, std::string* out) {
    const size_t unit = wide ? 2 : 1;
    for (size_t i = *at; i + unit <= end; i += unit) {
      const unsigned c = wide ? (b[i] | b[i + 1] << 8) : b[i];
      if (c == 0) {
        *at = std::min(end, (i + unit + 3) & ~size_t{3});
        return true;
      }
      out->push_back(static_cast<char>(wide && c >= 0x80 ? 0x80 : c));
    }
    return false;
  }

  // The text entries. 10 and 36: start point, normal, direction, then height, width factor and
  // oblique angle (radians), then the string. 11 and 38: the three vectors and the string, its
  // length and a raw flag, height, width factor, oblique angle and tracking, then the backwards
  // and upside-down flags among five.
  bool GraphicsText(const uint8_t* b, size_t d, size_t end, const Xf& xf, size_t type) {
    std::vector<Vec> v;
    for (int k = 0; k < 3; ++k)
      if (!GraphicsPoint(b, d + 24 * static_cast<size_t>(k), end, &v)) return false;
    size_t at = d + 72;
    auto real = [&](double* x) {
      if (at + 8 > end) return false;
      std::memcpy(x, b + at, 8);
      at += 8;
      return std::isfinite(*x);
    };
    const bool wide = type == 36 || type == 38, second = type == 11 || type == 38;
    double height = 0, width = 1, oblique = 0, tracking = 0;
    std::string text;
    bool raw = false, backwards = false, upside_down = false;
    if (!second) {
      if (!real(&height) || !real(&width) || !real(&oblique) || !GraphicsString(b, &at, end, wide, &text)) return false;
    } else {
      if (!GraphicsString(b, &at, end, wide, &text) || at + 8 > end) return false;
      const int32_t length = static_cast<int32_t>(Get32(b, end, at));
      raw = Get32(b, end, at + 4) != 0;
      at += 8;
      if (length >= 0 && static_cast<size_t>(length) < text.size()) text.resize(static_cast<size_t>(length));
      if (!real(&height) || !real(&width) || !real(&oblique) || !real(&tracking) || at + 8 > end) return false;
      backwards = Get32(b, end, at) != 0;
      upside_down = Get32(b, end, at + 4) != 0;
    }
    const StrokeFont& f = KitFont();
    if (f.glyphs.empty() || !(height > 0) || text.empty()) return false;
    std::vector<int> codes;
    if (raw) {
      for (char c : text) codes.push_back(static_cast<unsigned char>(c));
    } else {
      codes = TextCodes(text);
    }
    const Vec normal = Length(v[1]) > 0 ? Unit(v[1]) : Vec{0, 0, 1};
    Xf place;
    place.ax = Length(v[2]) > 0 ? Unit(v[2]) : Ocs(normal).ax;
    place.ay = Unit(Cross(normal, place.ax));
    place.az = normal;
    place.o = v[0];
    const double unit = height / f.units;
    const double sx = unit * (width > 0 ? width : 1) * (backwards ? -1 : 1), sy = unit * (upside_down ? -1 : 1);
    StrokeLine(codes, xf.Then(place), sx, sy, std::tan(std::clamp(oblique, -1.4, 1.4)));
    return true;
  }

  // One line of text: the codes from the origin along the axes x (advance) and y (up), in font
  // units scaled by s.
  void StrokeLine(const std::vector<int>& codes, const Xf& place, double sx, double sy, double oblique) {
    const StrokeFont& f = KitFont();
    if (f.glyphs.empty()) return;
    double pen = 0;
    for (int code : codes) {
      auto it = f.glyphs.find(code);
      if (it == f.glyphs.end()) it = f.glyphs.find('?');
      if (it == f.glyphs.end()) continue;
      for (const auto& stroke : it->second.strokes) {
        std::vector<Vec> pts;
        for (auto [x, y] : stroke) pts.push_back({(pen + x + y * oblique) * sx, y * sy, 0});
        Line(pts, place);
      }
      pen += it->second.advance;
    }
  }

  void DrawText(const TextFields& t, const RecordView& v, const Xf& outer, bool attribute) {
    const StrokeFont& f = KitFont();
    if (f.glyphs.empty() || !(t.height > 0)) return;
    if (attribute && (t.flags & 1)) return;  // an invisible attribute
    const std::vector<int> codes = TextCodes(t.text);
    if (codes.empty()) return;
    const double unit = t.height / f.units;
    double sx = unit * (t.width_factor > 0 ? t.width_factor : 1), sy = unit;
    const double width = CodesWidth(f, codes) * sx;
    Vec origin = V(t.insert);
    double rotation = t.rotation * kPi / 180;
    const int h = t.horizontal, vert = t.vertical;
    if (h == 3 || h == 5) {
      // Aligned and fit: between the two points, the first the start.
      const Vec a = V(t.insert), b = V(t.align);
      const double span = std::hypot(b.x - a.x, b.y - a.y);
      if (span > 0 && width > 0) {
        rotation = std::atan2(b.y - a.y, b.x - a.x);
        const double k = span / width;
        sx *= k;
        if (h == 3) sy *= k;
      }
    }
    double dx = 0, dy = 0;
    const double w = (h == 3 || h == 5) ? 0 : width;
    if (h == 1 || h == 4) dx = -w / 2;
    else if (h == 2) dx = -w;
    if (h == 4) dy = -t.height / 2;
    else if (vert == 1) dy = t.height * 36 / 96;  // the descenders' depth
    else if (vert == 2) dy = -t.height / 2;
    else if (vert == 3) dy = -t.height;
    if ((h != 0 && h != 3 && h != 5) || vert != 0) origin = V(t.align);
    if (t.flags & 2) sx = -sx, dx = -dx;  // mirrored in x
    if (t.flags & 4) sy = -sy, dy = -dy;  // upside down
    Xf place;
    const double c = std::cos(rotation), sn = std::sin(rotation);
    place.ax = {c, sn, 0};
    place.ay = {-sn, c, 0};
    place.o = origin + place.ax * dx + place.ay * dy;
    StrokeLine(codes, outer.Then(Ocs(Extrusion(v))).Then(place), sx, sy, std::tan(t.oblique * kPi / 180));
  }

  void DrawMText(const RecordView& v, const Xf& xf) {
    const StrokeFont& f = KitFont();
    MTextFields m = ViewMText(v);
    if (f.glyphs.empty() || !(m.height > 0)) return;
    const std::vector<std::string> lines = MTextLines(m.text);
    const double unit = m.height / f.units, spacing = m.height * 5 / 3;
    double width = 0;
    std::vector<std::vector<int>> codes;
    for (const std::string& line : lines) {
      codes.push_back(TextCodes(line));
      width = std::max(width, CodesWidth(f, codes.back()) * unit);
    }
    Vec xdir = Unit(V(m.direction));
    Xf place;
    const bool has_direction = v.Find(11) && Length(xdir) > 0;
    if (!has_direction) {
      const double r = m.rotation * kPi / 180;
      xdir = {std::cos(r), std::sin(r), 0};
    }
    place.ax = xdir;
    place.ay = Cross(Unit(Extrusion(v)), xdir);
    const Xf base = has_direction ? xf : xf.Then(Ocs(Extrusion(v)));
    const int column = (m.attachment - 1) % 3, row = (m.attachment - 1) / 3;
    const double block = spacing * (static_cast<double>(lines.size()) - 1) + m.height;
    for (size_t i = 0; i < codes.size(); ++i) {
      const double line_width = CodesWidth(f, codes[i]) * unit;
      double dx = column == 1 ? -line_width / 2 : column == 2 ? -line_width : 0;
      double top = row == 0 ? 0 : row == 1 ? block / 2 : block;
      double dy = top - m.height - spacing * static_cast<double>(i);
      place.o = V(m.insert) + place.ax * dx + place.ay * dy;
      StrokeLine(codes[i], base.Then(place), unit, unit, 0);
    }
  }

  void DrawPolyline(uint32_t index, const RecordView& v, const Xf& xf) {
    PolylineFields f = ViewPolyline(d_, index);
    const bool closed = (f.flags & 1) != 0;
    if (f.flags & 64) {
      // A polyface mesh: positions first, then faces naming them (negative: an invisible edge).
      std::vector<Vec> positions;
      std::vector<const VertexFields*> faces;
      for (const VertexFields& vx : f.vertices) {
        if ((vx.flags & 128) && (vx.flags & 64)) positions.push_back(V(vx.point));
        else if (vx.flags & 128) faces.push_back(&vx);
      }
      const Record& r = d_.records[index];
      // Face indexes are in the vertices' own 71..74 groups.
      for (uint32_t k = 1; k <= r.children && index + k < d_.records.size(); ++k) {
        RecordView c(d_, d_.records[index + k]);
        if (c.Kind() != "VERTEX") continue;
        const int flags = static_cast<int>(c.Integer(70));
        if (!((flags & 128) && !(flags & 64))) continue;
        int ids[4] = {static_cast<int>(c.Integer(71)), static_cast<int>(c.Integer(72)),
                      static_cast<int>(c.Integer(73)), static_cast<int>(c.Integer(74))};
        int n = 0;
        while (n < 4 && ids[n] != 0) ++n;
        for (int e = 0; e < n; ++e) {
          int a = ids[e], b = ids[(e + 1) % n];
          if (a < 0) continue;
          const size_t ia = static_cast<size_t>(std::abs(a) - 1), ib = static_cast<size_t>(std::abs(b) - 1);
          if (ia < positions.size() && ib < positions.size()) Line({positions[ia], positions[ib]}, xf);
        }
      }
      return;
    }
    if (f.flags & 16) {
      // A polygon mesh of m x n vertices, closed in m (flag 1) and n (flag 32).
      const int m = static_cast<int>(v.Integer(71)), n = static_cast<int>(v.Integer(72));
      if (m <= 0 || n <= 0 || static_cast<size_t>(m) * static_cast<size_t>(n) > f.vertices.size()) return;
      auto at = [&](int i, int j) { return V(f.vertices[static_cast<size_t>(i * n + j)].point); };
      for (int i = 0; i < m; ++i) {
        std::vector<Vec> row;
        for (int j = 0; j < n; ++j) row.push_back(at(i, j));
        Line(row, xf, (f.flags & 32) != 0);
      }
      for (int j = 0; j < n; ++j) {
        std::vector<Vec> col;
        for (int i = 0; i < m; ++i) col.push_back(at(i, j));
        Line(col, xf, closed);
      }
      return;
    }
    if (f.flags & 8) {
      std::vector<Vec> pts;
      for (const VertexFields& vx : f.vertices) pts.push_back(V(vx.point));
      Line(pts, xf, closed);
      return;
    }
    std::vector<VertexFields> plain;
    for (const VertexFields& vx : f.vertices)
      if (!(vx.flags & 16)) plain.push_back(vx);  // spline frame control points are not drawn
    // A vertex without widths of its own takes the polyline's defaults.
    const double start = v.Real(40), end = v.Real(41);
    for (VertexFields& vx : plain)
      if (vx.start_width == 0 && vx.end_width == 0) vx.start_width = start, vx.end_width = end;
    PolylinePath(plain, closed, f.elevation, xf.Then(Ocs(Extrusion(v))));
  }

  // A 2D polyline: its wide segments filled as bands from their start to their end width, the
  // others as lines.
  void PolylinePath(const std::vector<VertexFields>& vs, bool closed, double z, const Xf& xf) {
    bool wide = false;
    for (const VertexFields& vx : vs) wide |= vx.start_width > 0 || vx.end_width > 0;
    if (!wide || vs.size() < 2) {
      Line(BulgedPath(s_, vs, closed, z), xf);
      return;
    }
    const size_t n = vs.size();
    std::vector<Vec> thin;
    for (size_t i = 0; i + 1 < n + (closed ? 1 : 0); ++i) {
      const VertexFields& a = vs[i];
      const VertexFields& b = vs[(i + 1) % n];
      std::vector<Vec> pts{{a.point.x, a.point.y, z}};
      BulgePoints(s_, pts[0], {b.point.x, b.point.y, z}, a.bulge, &pts);
      const double w0 = std::max(0.0, a.start_width), w1 = std::max(0.0, a.end_width);
      if (!(w0 > 0 || w1 > 0) || !std::isfinite(w0) || !std::isfinite(w1)) {
        if (!thin.empty() && Length(thin.back() - pts.front()) == 0) thin.pop_back();
        thin.insert(thin.end(), pts.begin(), pts.end());
        continue;
      }
      if (thin.size() > 1) Line(thin, xf);
      thin.clear();
      double total = 0;
      for (size_t j = 1; j < pts.size(); ++j) total += Length(pts[j] - pts[j - 1]);
      double walked = 0;
      for (size_t j = 1; j < pts.size(); ++j) {
        const Vec d = pts[j] - pts[j - 1];
        const double len = Length(d);
        if (len == 0) continue;
        const Vec across = Vec{-d.y / len, d.x / len, 0} * 0.5;
        const double ha = total > 0 ? w0 + (w1 - w0) * walked / total : w0;
        walked += len;
        const double hb = total > 0 ? w0 + (w1 - w0) * walked / total : w1;
        Fill({pts[j - 1] + across * ha, pts[j] + across * hb, pts[j] - across * hb, pts[j - 1] - across * ha}, xf);
      }
    }
    if (thin.size() > 1) Line(thin, xf);
  }

  bool DrawBlock(const std::string& name, BlockContext& ctx) {
    const Block* b = d_.FindBlock(name);
    if (!b) return false;
    const uint32_t bi = static_cast<uint32_t>(b - d_.blocks.data());
    if (std::find(ctx.open.begin(), ctx.open.end(), bi) != ctx.open.end()) return false;  // refers to itself
    if (ctx.depth >= kMaxBlockDepth) {
      if (stats_) ++stats_->depth_cut;
      return false;
    }
    if (b->begin < d_.records.size()) {
      BlockFields bf = ViewBlock(RecordView(d_, d_.records[b->begin]));
      if (bf.flags & 4) return DrawXref(*b, bf, ctx);
    }
    KitEntityHeader begin;
    begin.type = kTypeBlock;
    begin.paper = paper_;
    s_.Marker(begin);
    ctx.open.push_back(bi);
    ++ctx.depth;
    for (uint32_t r : b->entities) {
      if (aborted) break;
      Entity(r, ctx);
    }
    --ctx.depth;
    ctx.open.pop_back();
    KitEntityHeader end;
    end.type = kTypeEndBlock;
    end.paper = paper_;
    s_.Marker(end);
    s_.Colour(ctx.colour);
    return true;
  }

  // An external reference: the host's lookup names the file (empty: switched off), the cache
  // reads it once, and its model space is drawn through the insertion like a block's entities.
  bool DrawXref(const Block& b, const BlockFields& bf, BlockContext& ctx) {
    const KitCallbacks* cb = g_callbacks;
    if (!xrefs_ || !cb || !cb->xref_lookup) return false;
    // An overlay shows in the drawing that overlays it, not in drawings that refer to that one.
    if (xref_depth_ > 0 && (bf.flags & 8)) return false;
    if (xref_depth_ >= kMaxXrefDepth) {
      if (stats_) ++stats_->depth_cut;
      return false;
    }
    char path[4096] = {};
    cb->xref_lookup(cb->user, bf.xref_path.c_str(), path, static_cast<int>(sizeof path));
    path[sizeof path - 1] = '\0';
    if (!path[0]) return false;
    const Drawing* x = xrefs_->Get(path);
    if (!x) {
      NotDrawn("XREF " + b.name);
      return false;
    }
    KitEntityHeader begin;
    begin.type = kTypeBlock;
    begin.paper = paper_;
    s_.Marker(begin);
    Walker inner(*x, s_, stats_, force_colour_, xrefs_, xref_depth_ + 1);
    inner.counted_ = counted_;
    BlockContext c = ctx;
    c.open.clear();
    ++c.depth;
    inner.SpaceIn(x->ModelSpace(), c, paper_);
    counted_ = inner.counted_;
    if (inner.aborted) aborted = true;
    KitEntityHeader end;
    end.type = kTypeEndBlock;
    end.paper = paper_;
    s_.Marker(end);
    s_.Colour(ctx.colour);
    if (stats_) ++stats_->xrefs_drawn;
    return true;
  }

  // The bytes of an entity's 310 groups (as bytes, or as the hex text of an ASCII file).
  std::string BinaryChunks(const RecordView& v) {
    std::string bytes;
    v.ForEachOwn([&](const Group& g) {
      if (g.code == 310) v.drawing().AppendBinary(g, &bytes);
    });
    return bytes;
  }

  void DrawInsert(uint32_t index, const RecordView& v, const KitEntityHeader& h, const BlockContext& ctx) {
    InsertFields f = ViewInsert(v);
    const Block* b = d_.FindBlock(f.block);
    if (!b) return;
    Vec base;
    if (b->begin < d_.records.size()) base = V(ViewBlock(RecordView(d_, d_.records[b->begin])).base);
    const Xf ocs = ctx.xf.Then(Ocs(Extrusion(v)));
    const double a = f.rotation * kPi / 180, ca = std::cos(a), sa = std::sin(a);
    const int cols = std::clamp(f.columns, 1, 10000), rows = std::clamp(f.rows, 1, 10000);
    for (int row = 0; row < rows && !aborted; ++row) {
      for (int col = 0; col < cols && !aborted; ++col) {
        // Block point q: rotate(scale(q - base)) + insert + rotate(col, row offset).
        const double ox = col * f.column_spacing, oy = row * f.row_spacing;
        Xf local;
        local.ax = {ca * f.scale_x, sa * f.scale_x, 0};
        local.ay = {-sa * f.scale_y, ca * f.scale_y, 0};
        local.az = {0, 0, f.scale_z};
        Vec offset{ca * ox - sa * oy, sa * ox + ca * oy, 0};
        local.o = V(f.insert) + offset - local.ApplyDir(base);
        BlockContext inner = ctx;
        inner.xf = ocs.Then(local);
        inner.colour = h.colour;
        inner.line_weight = h.line_weight;
        DrawBlock(f.block, inner);
      }
    }
    if (f.has_attributes && !aborted) {
      for (uint32_t k = 1; k <= d_.records[index].children && index + k < d_.records.size(); ++k) {
        const Record& child = d_.records[index + k];
        RecordView a(d_, child);
        if (a.Kind() != "ATTRIB") continue;
        const LayerState* layer = Layer(a.Layer());
        if (layer && (layer->off || layer->frozen)) continue;
        int c = a.Colour();
        if (c == 256) c = layer ? layer->colour : 7;
        else if (c == 0) c = h.colour;
        s_.Colour(force_colour_ >= 0 ? force_colour_ : c);
        DrawText(ViewText(a), a, ctx.xf, true);
      }
      s_.Colour(h.colour);
    }
  }

  void DrawHatch(const RecordView& v, const Xf& xf) {
    HatchFields f = ViewHatch(v);
    const double z = v.Point(10).z;
    std::vector<std::vector<Vec>> loops;
    for (const HatchPath& path : f.paths) {
      if (!path.polyline.empty()) {
        loops.push_back(BulgedPath(s_, path.polyline, true, z));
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
            ArcPoints(s_, c, {1, 0, 0}, {0, 1, 0}, e.radius, e.radius, a0, a1, &piece);
          } else {
            Vec major{e.b.x, e.b.y, 0};
            Vec minor = Cross({0, 0, 1}, major) * e.radius;
            int n = s_.Segments(Length(major), a1 - a0);
            for (int i = 0; i <= n; ++i) {
              double t = a0 + (a1 - a0) * i / n;
              piece.push_back(c + major * std::cos(t) + minor * std::sin(t));
            }
          }
        } else if (e.type == 4) {
          for (const Point3& p : e.control_points) piece.push_back({p.x, p.y, z});
        }
        for (const Vec& p : piece)
          if (pts.empty() || Length(pts.back() - p) > 0) pts.push_back(p);
      }
      if (!pts.empty()) loops.push_back(std::move(pts));
    }
    if (!f.solid) {
      DrawHatchPattern(f, loops, z, xf);
      return;
    }
    for (const std::vector<Vec>& loop : loops)
      if (loop.size() >= 3) Fill(loop, xf);
  }

  // The pattern's line families cut by the boundary loops: a point is inside where a ray from it
  // crosses the loops an odd number of times, so islands stay clear; "ignore islands" (style 2)
  // uses the outermost loop only.
  void DrawHatchPattern(const HatchFields& f, std::vector<std::vector<Vec>> loops, double z,
                        const Xf& xf) {
    if (f.style == 2 && loops.size() > 1) {
      size_t outer = 0;
      for (size_t i = 0; i < f.paths.size() && i < loops.size(); ++i)
        if (f.paths[i].flags & 1) {
          outer = i;
          break;
        }
      loops = {loops[outer]};
    }
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const std::vector<Vec>& loop : loops)
      for (const Vec& p : loop) {
        lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
        lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
      }
    if (!(lo[0] <= hi[0]) || !(lo[1] <= hi[1])) return;
    // Pixels per hatch unit, so that lines and dashes closer than a pixel are not drawn one by
    // one: their ink is the same.
    const double scale = s_.PixelsPerUnit() * std::max(Length(xf.ax), Length(xf.ay));
    constexpr int kMaxLines = 4096, kMaxDashes = 4096;
    // Line-by-edge tests the whole hatch may take: a pattern of many families over a long
    // boundary stops there rather than hold the display.
    int64_t budget = 50'000'000;
    size_t edges = 0;
    for (const std::vector<Vec>& loop : loops) edges += loop.size();
    std::vector<double> cuts;
    for (const HatchPatternLine& pl : f.lines) {
      const double a = pl.angle * kPi / 180;
      const Vec d{std::cos(a), std::sin(a), 0}, n{-d.y, d.x, 0};
      const Vec base{pl.base.x, pl.base.y, 0}, offset{pl.offset.x, pl.offset.y, 0};
      const double spacing = Dot(offset, n), shift = Dot(offset, d);
      if (!std::isfinite(spacing) || !std::isfinite(shift) || std::fabs(spacing) < 1e-12) continue;
      double smin = 1e300, smax = -1e300;
      for (double cx : {lo[0], hi[0]})
        for (double cy : {lo[1], hi[1]}) {
          const double sv = Dot(Vec{cx, cy, 0} - base, n) / spacing;
          smin = std::min(smin, sv), smax = std::max(smax, sv);
        }
      const double first = std::floor(smin), last = std::ceil(smax);
      const double count = last - first + 1;
      if (!std::isfinite(first) || !std::isfinite(last) || !(count < 1e15)) continue;
      // Too many lines to tell apart: every step-th of them still inks the area.
      const double step = count > kMaxLines ? std::ceil(count / kMaxLines) : 1;
      const int64_t lines = static_cast<int64_t>(std::floor((last - first) / step)) + 1;
      double period = 0;
      for (double dash : pl.dashes) period += std::fabs(dash);
      const bool dashed = period > 0 && std::isfinite(period);
      for (int64_t i = 0; i < lines; ++i) {
        budget -= static_cast<int64_t>(edges) + 1;
        if (budget < 0) return;
        if ((i & 255) == 255 && s_.Abort()) {
          aborted = true;
          if (stats_) stats_->aborted = 1;
          return;
        }
        const Vec origin = base + offset * (first + static_cast<double>(i) * step);
        cuts.clear();
        for (const std::vector<Vec>& loop : loops) {
          for (size_t i = 0; i < loop.size(); ++i) {
            const Vec p = loop[i], q = loop[(i + 1) % loop.size()];
            const double sp = Dot(p - origin, n), sq = Dot(q - origin, n);
            // Half-open at each end, so a vertex on the line counts once.
            if ((sp > 0) == (sq > 0)) continue;
            const double t = sp / (sp - sq);
            cuts.push_back(Dot(p + (q - p) * t - origin, d));
          }
        }
        std::sort(cuts.begin(), cuts.end());
        for (size_t i = 0; i + 1 < cuts.size(); i += 2)
          DashSpan(origin, d, cuts[i], cuts[i + 1], pl.dashes, dashed ? period : 0, scale, kMaxDashes,
                   z, xf);
      }
    }
  }

  // The part [t0, t1] of the line origin + t d drawn with the dash list from t = 0 on.
  void DashSpan(Vec origin, Vec d, double t0, double t1, const std::vector<double>& dashes,
                double period, double scale, int max_dashes, double z, const Xf& xf) {
    const Vec lift{0, 0, z};
    if (!(t1 > t0)) return;
    if (period <= 0 || (scale > 0 && period * scale < 2) || (t1 - t0) / period > max_dashes) {
      Line({origin + d * t0 + lift, origin + d * t1 + lift}, xf);
      return;
    }
    double t = std::floor(t0 / period) * period;
    // Far from the origin the steps may round to nothing: the count ends the walk then.
    for (int64_t left = int64_t{max_dashes + 2} * static_cast<int64_t>(dashes.size()); t < t1 && left > 0;) {
      for (double dash : dashes) {
        --left;
        const double len = std::fabs(dash);
        const double a = std::max(t, t0), b = std::min(t + len, t1);
        if (dash >= 0 && a <= b && (dash > 0 ? a < b : t >= t0))
          Line({origin + d * a + lift, origin + d * (dash > 0 ? b : a) + lift}, xf);
        t += len;
        if (t >= t1) break;
      }
    }
  }

  const Drawing& d_;
  Sink& s_;
  RegenStats* stats_;
  int force_colour_;
  XrefCache* xrefs_;
  int xref_depth_;
  int paper_ = 0;
  int counted_ = 0;
  std::unordered_map<std::string, LayerState> layers_;
  std::unordered_map<std::string, DashPattern> linetypes_;
  double linetype_scale_ = 1;
  const DashPattern* dash_ = nullptr;  // the entity in work's dashes; null: drawn solid
  double dash_scale_ = 1;
};

}  // namespace

void RegisterKitCallbacks(const KitCallbacks* callbacks) { g_callbacks = callbacks; }
const KitCallbacks* RegisteredKitCallbacks() { return g_callbacks; }

bool KitDrawingToPixel(const KitViewBlock& view, const KitRect& rect, const Point3& p, double* x, double* y) {
  if (!(view.width > 0) || !(view.height > 0)) return false;
  Vec right, up;
  ViewAxes(view, &right, &up);
  const Vec d = V(p) - Vec{view.target[0], view.target[1], view.target[2]};
  const double w = rect.right - rect.left, h = rect.bottom - rect.top;
  *x = rect.left + w / 2 + (Dot(d, right) - view.centre[0]) * w / view.width;
  *y = h / 2 + (Dot(d, up) - view.centre[1]) * h / view.height;
  return true;
}

Point3 KitPixelToDrawing(const KitViewBlock& view, const KitRect& rect, double x, double y) {
  Vec right, up;
  ViewAxes(view, &right, &up);
  const double w = rect.right - rect.left, h = rect.bottom - rect.top;
  const double u = w > 0 ? (x - rect.left - w / 2) * view.width / w + view.centre[0] : view.centre[0];
  const double t = h > 0 ? (y - h / 2) * view.height / h + view.centre[1] : view.centre[1];
  const Vec p = Vec{view.target[0], view.target[1], view.target[2]} + right * u + up * t;
  return {p.x, p.y, p.z};
}

void KitPanView(KitViewBlock* view, double dx, double dy) {
  view->centre[0] += dx;
  view->centre[1] += dy;
  view->target[3] = 1.0;
}

namespace {

// The model through each viewport of the paper space. What a viewport shows counts as the
// viewport in a locate: the paper layout's own entities are what its picture offers.
void ShowViewports(const Drawing& d, const KitViewBlock& view, const KitRect& rect, const RegenRequest& request,
                   const KitCallbacks& cb, RegenStats* stats) {
  for (PaperViewport& vp : PaperViewports(d, view, rect)) {
    const Record& r = d.records[vp.record];
    if (cb.block_marker) {
      KitEntityHeader h;
      h.type = r.type;
      h.handle = r.handle;
      h.colour = 7;
      h.paper = 1;
      h.record = &r;
      cb.block_marker(cb.user, h);
    }
    PixelSink sink(vp.model_view, rect, cb, request.curve_factor);
    sink.ShowThrough(std::move(vp.outline));
    XrefCache own;
    Walker walker(d, sink, stats, request.force_colour, request.xrefs ? request.xrefs : &own);
    walker.Freeze(vp.frozen);
    walker.Space(d.ModelSpace(), 0);
    if (walker.aborted) return;
  }
}

}  // namespace

int Regenerate(const Drawing& d, const KitViewBlock& view, const KitRect& rect, const RegenRequest& request,
               RegenStats* stats) {
  const KitCallbacks* cb = g_callbacks;
  if (!cb || !(view.width > 0) || !(view.height > 0) || rect.right <= rect.left || rect.bottom <= rect.top)
    return -1;
  PixelSink sink(view, rect, *cb, request.curve_factor);
  XrefCache own;
  Walker walker(d, sink, stats, request.force_colour, request.xrefs ? request.xrefs : &own);
  if (request.what == kRegenRecord) {
    if (request.record < d.records.size())
      walker.One(request.record, (d.records[request.record].flags & kPaperSpace) ? 1 : 0);
  } else if (request.what == kRegenBlock) {
    walker.Space(request.block, 0);
  } else if (request.what == kRegenPaper) {
    walker.Space(d.PaperSpace(), 1);
    if (!walker.aborted) ShowViewports(d, view, rect, request, *cb, stats);
  } else {
    walker.Space(d.ModelSpace(), 0);
  }
  return 0;
}

namespace {

bool ExtentsOf(const Drawing& d, const Block* b, int paper, double range[6], XrefCache* xrefs = nullptr) {
  ExtentsSink sink;
  XrefCache own;
  Walker walker(d, sink, nullptr, -1, xrefs ? xrefs : &own);
  walker.Space(b, paper);
  if (!sink.any) return false;
  for (int i = 0; i < 3; ++i) {
    range[i] = sink.lo[i];
    range[i + 3] = sink.hi[i];
  }
  return true;
}

}  // namespace

bool KitSpaceExtents(const Drawing& d, int space, double range[6], XrefCache* xrefs) {
  const bool paper = space == kRegenPaper;
  return ExtentsOf(d, paper ? d.PaperSpace() : d.ModelSpace(), paper ? 1 : 0, range, xrefs);
}

const Drawing* XrefCache::Get(const std::string& path) {
  auto it = drawings_.find(path);
  if (it != drawings_.end()) return it->second.get();
  ++reads_;
  auto d = std::make_unique<Drawing>();
  KitStatus status;
  if (!ReadDrawingFile(path.c_str(), d.get(), &status)) d.reset();
  return (drawings_[path] = std::move(d)).get();
}

bool KitBlockExtents(const Drawing& d, const Block& block, double range[6]) { return ExtentsOf(d, &block, 0, range); }

double KitTextWidth(std::string_view text, double height, double width_factor) {
  const StrokeFont& f = KitFont();
  if (f.glyphs.empty()) return 0;
  return CodesWidth(f, TextCodes(text)) * height / f.units * (width_factor > 0 ? width_factor : 1);
}

}  // namespace platform::dwgkit
