// The regenerator's geometry: points and transforms, the curves' points, and the sinks the walk
// reports to (the projection onto the output rectangle's pixels, or the extents).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/regen_fill.h"
#include "platform/dwgkit/regenerator.h"
#include "platform/dwgkit/regenerator_viewports.h"

namespace platform::dwgkit::regen {

inline constexpr double kPi = 3.14159265358979323846;
// Pixels stay inside what 16-bit coordinates hold.
inline constexpr double kPixelLimit = 32000;
inline constexpr int kExtentSegments = 72;


struct Vec {
  double x = 0, y = 0, z = 0;
};
inline Vec V(const Point3& p) { return {p.x, p.y, p.z}; }
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Length(Vec a) { return std::sqrt(Dot(a, a)); }
inline Vec Unit(Vec a) {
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




// The end of a counter-clockwise sweep at least just past its start: an end at or before the
// start is moved on by whole turns. Taken in one step, so the angles of a hostile file (1e300,
// where adding a turn changes nothing) end it at once.
double Ahead(double start, double end, double turn);
// A segment count from a count worked out in doubles: a sweep read from a file may be NaN or
// beyond any int, and casting such a value is undefined.
int SegmentCount(double n, int lo, int hi);
// The arbitrary-axis rule: the object coordinate system of an extrusion direction.
Xf Ocs(Vec n);
Vec Extrusion(const RecordView& v);
std::string Upper(std::string_view s);
bool ViewAxes(const KitViewBlock& view, Vec* right, Vec* up);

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
  // Output pixels one pixel of the picture spans (more than 1 for a finer recording).
  virtual double PixelSpan() const { return 1; }
  // The output pixel of a point and the output's pixel rectangle (left, bottom, right, top); false
  // when the output has no pixels.
  virtual bool PixelOf(Vec, double*, double*) const { return false; }
  virtual void PixelArea(double area[4]) const { area[0] = area[1] = area[2] = area[3] = 0; }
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
    // A longer outline goes as the trapezoids that tile it.
    FillLoop loop;
    loop.reserve(px.size());
    for (int i = 0; i < n; ++i) loop.push_back({static_cast<double>(xy[2 * i]), static_cast<double>(xy[2 * i + 1])});
    Trapezoids(FillTrapezoids({loop}, FillRule::kOddParity));
  }
  // Pieces already in pixels.
  void Trapezoids(const std::vector<std::array<FillPoint, 4>>& pieces) {
    if (!cb_.polygon) return;
    for (const auto& piece : pieces) {
      if (!clip_.empty()) {
        std::vector<KitPixel> px;
        for (const FillPoint& p : piece) px.emplace_back(p.x, p.y);
        px = ClipPolygonToOutline(clip_, px);
        if (px.size() < 3 || px.size() > static_cast<size_t>(kKitPolygonPoints)) continue;
        std::vector<int16_t> xy;
        for (const KitPixel& p : px) xy.push_back(Clamp(p.first)), xy.push_back(Clamp(p.second));
        cb_.polygon(cb_.user, 0, static_cast<int>(px.size()) - 1, xy.data());
        continue;
      }
      int16_t xy[8];
      int n = 0;
      for (const FillPoint& p : piece) {
        const int16_t x = Clamp(p.x), y = Clamp(p.y);
        if (n > 0 && xy[2 * n - 2] == x && xy[2 * n - 1] == y) continue;
        xy[2 * n] = x, xy[2 * n + 1] = y;
        ++n;
      }
      if (n > 1 && xy[0] == xy[2 * n - 2] && xy[1] == xy[2 * n - 1]) --n;
      if (n >= 3) cb_.polygon(cb_.user, 0, n - 1, xy);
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
  double PixelSpan() const override { return span_; }
  void SetPixelSpan(double span) { span_ = std::isfinite(span) && span > 1 ? span : 1; }
  bool PixelOf(Vec p, double* x, double* y) const override {
    Project(p, x, y);
    return true;
  }
  void PixelArea(double area[4]) const override {
    area[0] = left_, area[1] = 0, area[2] = left_ + w_, area[3] = h_;
  }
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
  double span_ = 1;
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
               std::vector<Vec>* out);
// The points of a bulged segment from a to b (2D, in the plane's own coordinates), a excluded.
void BulgePoints(const Sink& s, Vec a, Vec b, double bulge, std::vector<Vec>* out);
std::vector<Vec> BulgedPath(const Sink& s, const std::vector<VertexFields>& vs, bool closed, double z);
// A hatch's boundary paths as closed point loops at elevation z: polylines by their bulges,
// edges by their lines, arcs, elliptic arcs and splines, repeated points once.
std::vector<std::vector<Vec>> HatchBoundaryLoops(const Sink& s, const HatchFields& f, double z);
// A point of a NURBS curve by de Boor's algorithm.
Vec DeBoor(int p, const std::vector<double>& u, const std::vector<Vec>& c, const std::vector<double>& w,
           double t);
// A spline's points: by its knots and control points, else the cubic through its fit points
// (their end tangents when given).
std::vector<Vec> SplinePoints(const Sink& s, const SplineFields& f, const Point3* start_tangent = nullptr,
                              const Point3* end_tangent = nullptr);

}  // namespace platform::dwgkit::regen
