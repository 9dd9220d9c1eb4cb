/*
 * Turns a multiline record and its style into coloured runs of points. One pass over the record
 * gathers the vertices with their parameters and another over the style gathers colours and flags;
 * each element is then followed from vertex to vertex, and the joints and caps come last. Without
 * a style the elements get colour 256 and there are no joints or caps.
 */
#include "platform/dwgkit/regen_mline.h"

#include <cmath>

namespace platform::dwgkit {

namespace {

// Elements and break parameters past these are damage.
constexpr size_t kMaxElements = 16, kMaxParameters = 256, kMaxVertices = 100000;

// An element's first parameter is its distance from the vertex along miter; the later ones are
// distances along direction.
struct Vertex {
  Point3 at, direction, miter;
  std::vector<std::vector<double>> elements;  // each element's parameters
};

Point3 Along(const Point3& p, const Point3& d, double t) { return {p.x + d.x * t, p.y + d.y * t, p.z + d.z * t}; }

}  // namespace

std::vector<MLinePiece> MLinePieces(const RecordView& mline, const RecordView* style) {
  std::vector<Vertex> vs;
  bool in_vertices = false;
  mline.ForEachOwn([&](const Group& g) {
    const double r = g.type == GroupType::kReal ? g.real : 0;
    if (g.code == 11) {
      if (vs.size() >= kMaxVertices) return;
      // Code 11 opens a vertex, and the groups after it fill that one; groups before the first are
      // skipped.
      in_vertices = true;
      vs.emplace_back();
      vs.back().at.x = r;
      return;
    }
    if (!in_vertices || vs.empty()) return;
    Vertex& v = vs.back();
    Point3* p = nullptr;
    switch (g.code) {
      case 21: case 31: p = &v.at; break;
      case 12: v.direction.x = r; return;
      case 22: case 32: p = &v.direction; break;
      case 13: v.miter.x = r; return;
      case 23: case 33: p = &v.miter; break;
      case 74:
        if (v.elements.size() < kMaxElements) v.elements.emplace_back();
        return;
      case 41:
        if (!v.elements.empty() && v.elements.back().size() < kMaxParameters) v.elements.back().push_back(r);
        return;
      default: return;
    }
    // The tens digit picks the coordinate: 21, 22 and 23 are y, 31, 32 and 33 are z.
    if (g.code / 10 == 2) p->y = r;
    else p->z = r;
  });
  // The style's element colours in order, and its caps and miter flags.
  std::vector<int> colours;
  int flags = 0;
  if (style) {
    flags = static_cast<int>(style->Integer(70));
    bool elements = false;
    style->ForEachOwn([&](const Group& g) {
      // An element keeps 256 unless a 62 follows its 49.
      if (g.code == 49) elements = true, colours.push_back(256);
      else if (elements && g.code == 62 && !colours.empty() && g.type == GroupType::kInteger)
        colours.back() = static_cast<int>(g.integer);
    });
  }
  const bool closed = (mline.Integer(71) & 2) != 0;
  std::vector<MLinePiece> out;
  if (vs.size() < 2) return out;
  size_t elements = vs[0].elements.size();
  // The smallest count keeps every elements[e] below in range.
  for (const Vertex& v : vs) elements = std::min(elements, v.elements.size());
  auto start_of = [&](const Vertex& v, size_t e) {
    return v.elements[e].empty() ? v.at : Along(v.at, v.miter, v.elements[e][0]);
  };
  // Four vertices make three segments, or four when closed, the last wrapping to the first vertex.
  const size_t segments = vs.size() - (closed ? 0 : 1);
  for (size_t e = 0; e < elements; ++e) {
    const int colour = e < colours.size() ? colours[e] : 256;
    MLinePiece run;
    run.colour = colour;
    for (size_t s = 0; s < segments; ++s) {
      const Vertex& a = vs[s];
      const Vertex& b = vs[(s + 1) % vs.size()];
      const Point3 p = start_of(a, e), q = start_of(b, e);
      const std::vector<double>& params = a.elements[e];
      if (params.size() < 3) {
        // Unbroken: the element runs on through the vertex.
        if (run.points.empty()) run.points.push_back(p);
        run.points.push_back(q);
        continue;
      }
      // Broken: pieces from each odd parameter to the next, along the segment from its start.
      if (run.points.size() > 1) out.push_back(run);
      run.points.clear();
      const double length = std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) + (q.z - p.z) * (q.z - p.z));
      // With parameters 0.5, 0, 3, 5, 10 and length 8 the pieces run 0 to 3 and 5 to 8.
      for (size_t k = 1; k + 1 < params.size(); k += 2) {
        const double t0 = std::max(0.0, params[k]), t1 = std::min(length, params[k + 1]);
        if (!(t1 > t0)) continue;
        out.push_back({{Along(p, a.direction, t0), Along(p, a.direction, t1)}, colour});
      }
    }
    if (run.points.size() > 1) out.push_back(run);
  }
  if (elements >= 2) {
    // Outermost elements: the first and last the style lists.
    auto across = [&](const Vertex& v) {
      MLinePiece m;
      m.points = {start_of(v, 0), start_of(v, elements - 1)};
      return m;
    };
    // Joints cross every vertex of a closed line, but only the inner ones of an open line, whose
    // ends have their own cap flags.
    if (flags & 2)
      for (size_t i = closed ? 0 : 1; i + (closed ? 0 : 1) < vs.size(); ++i) out.push_back(across(vs[i]));
    if (!closed && (flags & 16)) out.push_back(across(vs.front()));
    if (!closed && (flags & 256)) out.push_back(across(vs.back()));
  }
  return out;
}

}  // namespace platform::dwgkit
