/*
 * Works out where a picture lies from its stored corner, pixel vectors and size. The whole
 * rectangle comes first; a clip boundary in pixels, when one applies, is mapped through the same
 * vectors and becomes the outline instead. A separate scan of the drawing's records tells whether
 * wipeout frames show.
 */
#include "platform/dwgkit/regen_pictures.h"

#include <cmath>

namespace platform::dwgkit {

namespace {

Point3 Plus(Point3 a, Point3 b, double s) { return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s}; }

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

PicturePlacement ViewPicturePlacement(const RecordView& v, bool wipeout) {
  PicturePlacement p;
  const Point3 u = v.Point(11), up = v.Point(12);
  const double w = v.Real(13), h = v.Real(23);
  // The upper bound keeps the rounded size within an int; the sides below use the stored value.
  p.pixels_across = std::isfinite(w) && w > 0 && w < 1e9 ? static_cast<int>(std::lround(w)) : 0;
  p.pixels_up = std::isfinite(h) && h > 0 && h < 1e9 ? static_cast<int>(std::lround(h)) : 0;
  p.corner = v.Point(10);
  p.across = Plus({}, u, w);
  p.up = Plus({}, up, h);
  // Pixel space: (-0.5, -0.5) is the upper left corner of the picture, y runs down.
  auto at = [&](double px, double py) { return Plus(Plus(p.corner, u, px + 0.5), up, h - 0.5 - py); };
  std::vector<Point3> clip;
  if (wipeout || v.Integer(280, 0) == 1) {
    v.ForEachOwn([&](const Group& g) {
      if (clip.size() > static_cast<size_t>(kMaxClipVertices)) return;
      // Code 14 opens a vertex and the 24 after it fills in its y, so the order of the groups
      // matters.
      if (g.code == 14) clip.push_back({g.type == GroupType::kReal ? g.real : 0, 0, 0});
      else if (g.code == 24 && !clip.empty() && g.type == GroupType::kReal) clip.back().y = g.real;
    });
    // A boundary over the limit is dropped whole, which leaves the rectangle.
    if (clip.size() > static_cast<size_t>(kMaxClipVertices)) clip.clear();
  }
  if (clip.size() == 2) {
    const Point3 a = clip[0], b = clip[1];
    // (0,0) and (4,3) become (0,0), (4,0), (4,3), (0,3).
    clip = {a, {b.x, a.y, 0}, b, {a.x, b.y, 0}};
  }
  if (clip.size() >= 3) {
    // At a height of 100, pixel y -0.5 lands 100 along `up` and 99.5 lands at 0.
    for (const Point3& c : clip) p.outline.push_back(at(c.x, c.y));
    p.clipped = true;
  } else {
    p.outline = {p.corner, Plus(p.corner, p.across, 1), Plus(Plus(p.corner, p.across, 1), p.up, 1),
                 Plus(p.corner, p.up, 1)};
  }
  for (const Point3& q : p.outline)
    if (!Finite(q)) p.outline.clear();
  return p;
}

bool WipeoutFramesShown(const Drawing& d) {
  for (const Record& r : d.records)
    if (d.KindName(r) == "WIPEOUTVARIABLES") return RecordView(d, r).Integer(70, 1) != 0;
  return true;
}

}  // namespace platform::dwgkit
