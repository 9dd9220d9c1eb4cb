/*
 * Turns the viewports of a drawing's paper space into model views with pixel outlines, and clips
 * segments and polygons to such an outline. PaperViewports reads each viewport's stored view,
 * places a model view over the whole output rectangle so that the right model point falls on the
 * viewport's middle, and projects the viewport's edge or clip boundary into pixels. The two clip
 * functions share no state with it: they take an outline in pixels and geometry in the same
 * pixels. They answer differently for a concave outline, which segments follow exactly while
 * polygons are cut to its bounding rectangle.
 */
#include "platform/dwgkit/regenerator_viewports.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace platform::dwgkit {

namespace {

constexpr double kPi = 3.14159265358979323846;
// An outline drawn by a curve (a circle or bulge) gets this many corners per full turn.
constexpr int kOutlineTurnCorners = 96;

struct V3 {
  double x = 0, y = 0, z = 0;
};
// Right-handed, so the order of arguments matters: up crossed with the view direction gives the
// right axis, and (0,1,0) with (0,0,1) gives (1,0,0).
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Norm(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
V3 Scaled(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
V3 Sum(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

bool Finite(double v) { return std::isfinite(v); }

// Records by handle, made once for all the viewports of a regeneration.
class HandleIndex {
 public:
  // Keeps a reference and record positions, so the drawing must outlive the index and its records
  // must not change while it is used.
  explicit HandleIndex(const Drawing& d) : d_(d) {}
  // The record of a handle; -1 when none has it.
  int64_t Find(KitHandle h) {
    if (h == 0) return -1;
    // The table is filled at the first lookup of a nonzero handle, so a drawing whose viewports
    // refer to nothing never pays for the scan. Purged records stay out, and of two records with
    // one handle emplace keeps the earlier.
    if (!built_) {
      built_ = true;
      for (size_t i = 0; i < d_.records.size(); ++i)
        if (!(d_.records[i].flags & kPurged)) index_.emplace(d_.records[i].handle, static_cast<int64_t>(i));
    }
    auto it = index_.find(h);
    return it == index_.end() ? -1 : it->second;
  }

 private:
  const Drawing& d_;
  bool built_ = false;
  std::unordered_map<KitHandle, int64_t> index_;
};

// The view's parameters a viewport stores: own groups from R13 on, the extended data of its
// "ACAD" application ("MVIEW") in R12 drawings.
struct ViewParameters {
  V3 target, direction{0, 0, 1};
  // A view_height left at 0 means no usable view was found, and PaperViewports then skips the
  // viewport.
  double twist = 0, view_height = 0, centre_x = 0, centre_y = 0;
  // Layer names, not handles, so that both storage forms give the caller the same thing.
  std::vector<std::string> frozen;
};

void ReadLegacyViewData(const Drawing& d, const Record& r, ViewParameters* p) {
  for (const ExtendedData& x : ViewExtendedData(d, r)) {
    if (x.application != "ACAD") continue;
    // After "MVIEW" and its version: target, direction (1010), twist, height, centre x and y
    // (1040); frozen layers are the 1003 names.
    int points = 0, reals = 0;
    bool mview = false;
    for (uint32_t i = 0; i < x.count; ++i) {
      const uint32_t at = x.first + i;
      if (at >= d.groups.size()) break;
      const Group& g = d.groups[at];
      if (g.code == 1000 && d.Bytes(g) == "MVIEW") mview = true;
      if (!mview) continue;
      if (g.code == 1003) p->frozen.emplace_back(d.Bytes(g));
      // The first point is the target, the second the direction, later ones are ignored. A point
      // takes its y and z from the two groups after it; one of another code counts as 0.
      if (g.code == 1010 && points < 2 && at + 2 < d.groups.size()) {
        V3 v{g.real, d.groups[at + 1].code == 1020 ? d.groups[at + 1].real : 0,
             d.groups[at + 2].code == 1030 ? d.groups[at + 2].real : 0};
        (points == 0 ? p->target : p->direction) = v;
        ++points;
      }
      if (g.code == 1040 && reals < 4) {
        double* slot[4] = {&p->twist, &p->view_height, &p->centre_x, &p->centre_y};
        *slot[reals++] = g.real;
      }
    }
  }
}

ViewParameters ReadViewParameters(const Drawing& d, const Record& r, HandleIndex& handles) {
  RecordView v(d, r);
  ViewParameters p;
  // The presence of group 45, the view height, decides between the two storage forms; they are
  // never mixed.
  if (v.Find(45)) {
    const Point3 t = v.Point(17), dir = v.Point(16);
    p.target = {t.x, t.y, t.z};
    p.direction = {dir.x, dir.y, dir.z};
    p.twist = v.Real(51);
    p.view_height = v.Real(45);
    p.centre_x = v.Real(12);
    p.centre_y = v.Real(22);
    // Frozen layers: the 331 handles, and 341 ones where a writer used that code.
    v.ForEachOwn([&](const Group& g) {
      if (g.code != 331 && g.code != 341) return;
      KitHandle h = 0;
      if (!ParseHandle(d.Bytes(g), &h)) return;
      // A handle that finds no record is dropped, and the viewport is still shown with its other
      // frozen layers.
      const int64_t layer = handles.Find(h);
      if (layer >= 0) p.frozen.push_back(ViewLayer(RecordView(d, d.records[static_cast<size_t>(layer)])).name);
    });
  } else {
    ReadLegacyViewData(d, r, &p);
  }
  // PaperViewports divides by this length, so a direction of zero, infinite or NaN length becomes
  // the plan direction here.
  if (Norm(p.direction) == 0 || !Finite(Norm(p.direction))) p.direction = {0, 0, 1};
  return p;
}

// Appends the corners after the start angle up to and including the end; the start itself is the
// caller's to add. A negative sweep runs clockwise. A half turn gives 48 corners, and even the
// smallest arc gets 2.
void ArcCorners(double cx, double cy, double r, double a0, double sweep, std::vector<Point3>* out) {
  const int n = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / (2 * kPi) * kOutlineTurnCorners)));
  for (int i = 1; i <= n; ++i) {
    const double a = a0 + sweep * i / n;
    out->push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
  }
}

// A clip boundary's outline in paper units: closed polylines (their bulges as arcs) and circles;
// empty for another kind, which leaves the rectangle.
std::vector<Point3> BoundaryOutline(const Drawing& d, uint32_t index) {
  std::vector<Point3> out;
  const RecordView v(d, d.records[index]);
  std::vector<VertexFields> vs;
  if (v.Kind() == "LWPOLYLINE") vs = ViewLwPolyline(v).vertices;
  else if (v.Kind() == "POLYLINE") vs = ViewPolyline(d, index).vertices;
  else if (v.Kind() == "CIRCLE") {
    const CircleFields c = ViewCircle(v);
    if (!(c.radius > 0) || !Finite(c.radius)) return out;
    // ArcCorners leaves out its starting point, so the corner at angle 0 is added first.
    out.push_back({c.center.x + c.radius, c.center.y, 0});
    ArcCorners(c.center.x, c.center.y, c.radius, 0, 2 * kPi, &out);
    return out;
  }
  if (vs.size() < 3 || vs.size() > kMaxOutlineCorners) return out;
  for (size_t i = 0; i < vs.size(); ++i) {
    const VertexFields& a = vs[i];
    // The index wraps round, so the last vertex is joined to the first whether or not the polyline
    // is marked closed.
    const VertexFields& b = vs[(i + 1) % vs.size()];
    out.push_back(a.point);
    const double chord = std::hypot(b.point.x - a.point.x, b.point.y - a.point.y);
    if (a.bulge == 0 || !Finite(a.bulge) || chord == 0) continue;
    // A bulge is the tangent of a quarter of the arc's angle. With bulge 1 from (0,0) to (2,0),
    // theta is pi, r is 1 and k is 0, so the centre is (1,0) and the arc passes below through
    // (1,-1).
    const double theta = 4 * std::atan(a.bulge);
    const double r = chord / (2 * std::sin(theta / 2));
    const double mx = (a.point.x + b.point.x) / 2, my = (a.point.y + b.point.y) / 2;
    const double nx = -(b.point.y - a.point.y) / chord, ny = (b.point.x - a.point.x) / chord;
    // The signed distance from the chord's middle to the centre, along the normal left of travel.
    // A negative bulge makes r and so k negative, which moves the centre to the other side; only
    // the radius given to ArcCorners is made positive.
    const double k = r * std::cos(theta / 2);
    const double cx = mx + nx * k, cy = my + ny * k;
    ArcCorners(cx, cy, std::fabs(r), std::atan2(a.point.y - cy, a.point.x - cx), theta, &out);
    out.pop_back();  // b itself comes as the next vertex
  }
  // Arcs add corners, so the limit is checked again on the result. Past it the outline is emptied,
  // not cut short, and the viewport's rectangle takes over.
  if (out.size() > kMaxOutlineCorners) out.clear();
  return out;
}

// Compares the turn at each corner. Straight corners and repeated points give zero and are passed
// over; an outline with no turn at all is not convex.
bool Convex(const std::vector<KitPixel>& p) {
  int sign = 0;
  const size_t n = p.size();
  for (size_t i = 0; i < n; ++i) {
    const KitPixel& a = p[i];
    const KitPixel& b = p[(i + 1) % n];
    const KitPixel& c = p[(i + 2) % n];
    const double z = (b.first - a.first) * (c.second - b.second) - (b.second - a.second) * (c.first - b.first);
    if (z == 0) continue;
    const int s = z > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return sign != 0;
}

// Even-odd test: counts the edges crossed by a ray going right from the point. In a square from 0
// to 10, the point (5,5) crosses only the edge at x = 10, so it is inside.
bool Inside(const std::vector<KitPixel>& poly, double x, double y) {
  bool in = false;
  const size_t n = poly.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = poly[i].first, yi = poly[i].second, xj = poly[j].first, yj = poly[j].second;
    // Treating one end as above only when strictly greater counts a corner shared by two edges
    // correctly, and keeps horizontal edges out of the division by yj - yi.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// Needs at least one point; the corners come out counter-clockwise with y upwards.
std::vector<KitPixel> BoundingRectangle(const std::vector<KitPixel>& p) {
  double lx = p[0].first, hx = lx, ly = p[0].second, hy = ly;
  for (const KitPixel& q : p) {
    lx = std::min(lx, q.first), hx = std::max(hx, q.first);
    ly = std::min(ly, q.second), hy = std::max(hy, q.second);
  }
  return {{lx, ly}, {hx, ly}, {hx, hy}, {lx, hy}};
}

}  // namespace

std::vector<PaperViewport> PaperViewports(const Drawing& d, const KitViewBlock& paper_view, const KitRect& rect) {
  std::vector<PaperViewport> out;
  const Block* paper = d.PaperSpace();
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!paper || !(paper_view.width > 0) || !(paper_view.height > 0)) return out;
  const double w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (!(w > 0) || !(h > 0)) return out;
  HandleIndex handles(d);
  // Output pixels per paper unit.
  const double px = w / paper_view.width, py = h / paper_view.height;
  for (uint32_t index : paper->entities) {
    // The limit counts viewports accepted so far; those skipped below do not use it up.
    if (out.size() >= kMaxShownViewports) break;
    if (index >= d.records.size()) continue;
    const Record& r = d.records[index];
    if (r.flags & kPurged) continue;
    const RecordView v(d, r);
    if (v.Kind() != "VIEWPORT" || v.Integer(60, 0) == 1) continue;
    const ViewportFields f = ViewViewport(v);
    const int64_t flags = v.Integer(90, 0);
    if (f.id <= 1 || f.status <= 0 || (flags & 0x20000) != 0) continue;
    if (!(f.width > 0) || !(f.height > 0) || !Finite(f.width) || !Finite(f.height)) continue;
    const ViewParameters vp = ReadViewParameters(d, r, handles);
    if (!(vp.view_height > 0) || !Finite(vp.view_height) || !Finite(vp.twist)) continue;
    // Paper units per model unit: a viewport 100 high showing 200 model units has scale 0.5.
    const double scale = f.height / vp.view_height;

    PaperViewport shown;
    shown.record = index;
    shown.frozen = vp.frozen;
    KitViewBlock& m = shown.model_view;
    const V3 dir = Scaled(vp.direction, 1 / Norm(vp.direction));
    m.direction[0] = dir.x, m.direction[1] = dir.y, m.direction[2] = dir.z;
    m.target[0] = vp.target.x, m.target[1] = vp.target.y, m.target[2] = vp.target.z;
    // The untwisted up: the drawing's y for a plan view, its z seen from elsewhere; a twist
    // turns the picture counter-clockwise.
    const bool plan = std::fabs(dir.z) > 1 - 1e-9;
    const V3 up0 = plan ? V3{0, 1, 0} : V3{0, 0, 1};
    // With up parallel to the direction this product would be zero and the division below would
    // fail, which is why a plan view takes y instead of z.
    V3 right0 = Cross(up0, dir);
    right0 = Scaled(right0, 1 / Norm(right0));
    const V3 up_plane = Cross(dir, right0);
    const double t = vp.twist * kPi / 180;
    // In a plan view a twist of 90 makes up (1,0,0), so the model's x axis points up the picture.
    const V3 up = Sum(Scaled(up_plane, std::cos(t)), Scaled(right0, std::sin(t)));
    m.up[0] = up.x, m.up[1] = up.y, m.up[2] = up.z;
    // Where the viewport's middle falls, and a view whose middle lies there at its scale.
    double cx = 0, cy = 0;
    if (!KitDrawingToPixel(paper_view, rect, f.center, &cx, &cy)) continue;
    // The view spans the whole rectangle, not just the viewport, so model and paper share one
    // pixel space. At scale 0.5 a paper view 400 wide becomes a model view 800 wide.
    m.width = paper_view.width / scale;
    m.height = paper_view.height / scale;
    // Shifts the view's middle so that the stored centre lands on the viewport's middle. With 2
    // pixels per paper unit and scale 0.5, a viewport 200 pixels right of the rectangle's middle
    // moves the view 200 model units left.
    m.centre[0] = vp.centre_x - (cx - rect.left - w / 2) / (scale * px);
    m.centre[1] = vp.centre_y - (cy - h / 2) / (scale * py);
    if (!Finite(m.width) || !Finite(m.height) || !Finite(m.centre[0]) || !Finite(m.centre[1])) continue;

    std::vector<Point3> outline;
    KitHandle boundary = 0;
    // A missing, unreadable or unsuitable boundary leaves the outline empty, which selects the
    // viewport's own rectangle below.
    if ((flags & 0x10000) != 0 && ParseHandle(v.Text(340), &boundary)) {
      const int64_t b = handles.Find(boundary);
      if (b >= 0) outline = BoundaryOutline(d, static_cast<uint32_t>(b));
    }
    if (outline.empty()) {
      const double hw = f.width / 2, hh = f.height / 2;
      const Point3 c = f.center;
      outline = {{c.x - hw, c.y - hh, 0}, {c.x + hw, c.y - hh, 0}, {c.x + hw, c.y + hh, 0}, {c.x - hw, c.y + hh, 0}};
    }
    for (const Point3& q : outline) {
      double x = 0, y = 0;
      KitDrawingToPixel(paper_view, rect, q, &x, &y);
      shown.outline.emplace_back(x, y);
    }
    out.push_back(std::move(shown));
  }
  return out;
}

// Appends to pieces the parts of a-b inside the outline, concave ones included. Across a square
// from 0 to 10, the segment (-5,5) to (15,5) is cut at t = 0.25 and 0.75 and gives one piece from
// (0,5) to (10,5).
void ClipSegmentToOutline(const std::vector<KitPixel>& outline, KitPixel a, KitPixel b,
                          std::vector<std::array<double, 4>>* pieces) {
  const size_t n = outline.size();
  if (n < 3) return;
  const double dx = b.first - a.first, dy = b.second - a.second;
  // Where the segment crosses the outline's edges, then each span between crossings is in or
  // out as its middle is.
  std::vector<double> ts{0.0, 1.0};
  for (size_t i = 0; i < n; ++i) {
    const KitPixel& p = outline[i];
    const KitPixel& q = outline[(i + 1) % n];
    const double ex = q.first - p.first, ey = q.second - p.second;
    const double den = dx * ey - dy * ex;
    // A parallel edge has no single crossing; if the segment runs along it, the neighbouring edges
    // supply the cuts.
    if (den == 0) continue;
    const double t = ((p.first - a.first) * ey - (p.second - a.second) * ex) / den;
    const double u = ((p.first - a.first) * dy - (p.second - a.second) * dx) / den;
    if (t > 0 && t < 1 && u >= 0 && u <= 1) ts.push_back(t);
  }
  // The spans are taken between neighbours, so the crossings must be in order; a crossing at a
  // shared corner can be found twice.
  std::sort(ts.begin(), ts.end());
  ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
  double open = -1;  // the start of the inside run being gathered
  for (size_t i = 0; i + 1 < ts.size(); ++i) {
    const double t0 = ts[i], t1 = ts[i + 1], tm = (t0 + t1) / 2;
    const bool in = Inside(outline, a.first + dx * tm, a.second + dy * tm);
    if (in && open < 0) open = t0;
    if (!in && open >= 0) {
      pieces->push_back({a.first + dx * open, a.second + dy * open, a.first + dx * t0, a.second + dy * t0});
      open = -1;
    }
  }
  if (open >= 0) pieces->push_back({a.first + dx * open, a.second + dy * open, b.first, b.second});
  // A point (a zero-length segment) inside stays a point.
  if (dx == 0 && dy == 0 && pieces->empty() && Inside(outline, a.first, a.second))
    pieces->push_back({a.first, a.second, a.first, a.second});
}

// Cuts the polygon by one clip edge after another, each pass working on the last one's result.
// This needs a convex clip, hence the bounding rectangle for other outlines. Fewer than three
// corners left gives an empty result.
std::vector<KitPixel> ClipPolygonToOutline(const std::vector<KitPixel>& outline, const std::vector<KitPixel>& polygon) {
  if (outline.size() < 3 || polygon.size() < 3) return {};
  std::vector<KitPixel> clip = Convex(outline) ? outline : BoundingRectangle(outline);
  // Sutherland-Hodgman wants the clip counter-clockwise.
  double area = 0;
  for (size_t i = 0; i < clip.size(); ++i) {
    const KitPixel& p = clip[i];
    const KitPixel& q = clip[(i + 1) % clip.size()];
    area += p.first * q.second - q.first * p.second;
  }
  // The side test keeps what lies left of each edge; with a clockwise clip it would keep the
  // outside.
  if (area < 0) std::reverse(clip.begin(), clip.end());
  std::vector<KitPixel> out = polygon;
  for (size_t i = 0; i < clip.size() && !out.empty(); ++i) {
    const KitPixel& p = clip[i];
    const KitPixel& q = clip[(i + 1) % clip.size()];
    auto side = [&](const KitPixel& s) {
      return (q.first - p.first) * (s.second - p.second) - (q.second - p.second) * (s.first - p.first);
    };
    std::vector<KitPixel> in;
    in.swap(out);
    for (size_t j = 0; j < in.size(); ++j) {
      const KitPixel& s = in[j];
      const KitPixel& e = in[(j + 1) % in.size()];
      const double ss = side(s), se = side(e);
      if (ss >= 0) out.push_back(s);
      if ((ss >= 0) != (se >= 0)) {
        // The two sides differ in sign here, so the divisor is not zero. For the edge (0,0) to
        // (10,0), points (5,-5) and (5,5) give -50 and 50, so k is 0.5 and the cut is at (5,0).
        const double k = ss / (ss - se);
        out.emplace_back(s.first + (e.first - s.first) * k, s.second + (e.second - s.second) * k);
      }
    }
  }
  return out.size() >= 3 ? out : std::vector<KitPixel>{};
}

}  // namespace platform::dwgkit
