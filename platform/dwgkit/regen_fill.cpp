/*
 * Cuts a region into horizontal slabs at every height where an edge starts or ends, and fills the
 * gaps between neighbouring edges in each slab. FillTrapezoids turns the loops into upward edges
 * and walks the slabs from bottom to top, keeping the list of edges that span the current one.
 * Sweep orders those edges, applies the fill rule and holds each piece open while the next slab
 * continues it between the same two edges. Pieces come out as trapezoids once nothing continues
 * them, the last ones in Finish.
 */
#include "platform/dwgkit/regen_fill.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace platform::dwgkit {

namespace {

struct Edge {
  double x0, y0, x1, y1;  // y0 < y1
  size_t loop;
  // The edge's x at a height. Level edges are never stored, so the divisor is not zero. From (0,0)
  // to (4,2), height 1 gives 2.
  double At(double y) const { return x0 + (x1 - x0) * (y - y0) / (y1 - y0); }
};

// Edge-in-slab visits the whole region may take; a hostile boundary stops there.
constexpr long long kBudget = 20'000'000;
// Slabs are split where two of their edges cross, at most this deep.
constexpr int kMaxSplits = 12;

// Keeps a reference to the edges, which must outlive it and stay unchanged. Slabs must come in
// rising order, each after CloseBelow with its lower height, and Finish comes last.
class Sweep {
 public:
  Sweep(const std::vector<Edge>& edges, size_t loops, FillRule rule)
      : edges_(edges), parity_(loops), rule_(rule) {}

  void Slab(const std::vector<size_t>& active, double y0, double y1, int depth) {
    // Each visit costs its edges plus one, so four edges cost 5. Once the budget is below zero,
    // further slabs add nothing, while the pieces already found are kept.
    if (!(y1 > y0) || (budget_ -= static_cast<long long>(active.size()) + 1) < 0) return;
    const double ym = (y0 + y1) / 2;
    order_.assign(active.begin(), active.end());
    // Edges are compared at mid-height because those that share a corner have the same x at the
    // slab's border.
    std::sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return edges_[a].At(ym) < edges_[b].At(ym); });
    // Two edges swapping places inside the slab cross there: the slab is cut at the crossing.
    if (depth < kMaxSplits) {
      for (size_t i = 0; i + 1 < order_.size(); ++i) {
        const Edge& a = edges_[order_[i]];
        const Edge& b = edges_[order_[i + 1]];
        const double db = a.At(y0) - b.At(y0), dt = a.At(y1) - b.At(y1);
        if ((db > 0 && dt < 0) || (db < 0 && dt > 0)) {
          // Where the distance between the two edges passes zero. With db = -2 and dt = 2 over
          // heights 0 to 1 it is 0 + 1 * -2 / -4 = 0.5.
          const double y = y0 + (y1 - y0) * db / (db - dt);
          // Rounding can put the crossing on a border; cutting there would leave one half empty
          // and the other unchanged.
          if (y > y0 && y < y1) {
            const std::vector<size_t> keep = active;
            Slab(keep, y0, y, depth + 1);
            Slab(keep, y, y1, depth + 1);
            // The two calls have overwritten order_, so this level cannot go on with it.
            return;
          }
        }
      }
    }
    std::fill(parity_.begin(), parity_.end(), 0);
    int inside_loops = 0;
    for (size_t i = 0; i + 1 < order_.size(); ++i) {
      const size_t loop = edges_[order_[i]].loop;
      parity_[loop] ^= 1;
      inside_loops += parity_[loop] ? 1 : -1;
      // For three nested loops the gaps from left to right lie inside 1, 2, 3, 2 and 1 loops. Odd
      // parity fills the first, third and fifth, kOutermost only the first and fifth.
      const bool fill = rule_ == FillRule::kOddParity ? (i % 2 == 0) : inside_loops == 1;
      if (fill) Piece(order_[i], order_[i + 1], y0, y1);
    }
  }

  // Pieces between the same two edges in slabs one on another are one trapezoid.
  void Piece(size_t left, size_t right, double y0, double y1) {
    auto [it, fresh] = open_.try_emplace({left, right}, std::pair{y0, y1});
    if (!fresh) {
      // Exact comparison works because one slab's top and the next one's bottom are the same
      // stored number.
      if (it->second.second == y0) {
        it->second.second = y1;
        return;
      }
      // The same two edges bound a piece again after a gap, so the earlier one is finished and a
      // new span begins.
      Emit(left, right, it->second.first, it->second.second);
      it->second = {y0, y1};
    }
  }

  // Pieces that no slab from `y` on continues.
  void CloseBelow(double y) {
    for (auto it = open_.begin(); it != open_.end();) {
      // A piece that ends exactly at y stays open, since the slab starting there may continue it.
      if (it->second.second < y) {
        Emit(it->first.first, it->first.second, it->second.first, it->second.second);
        it = open_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::vector<std::array<FillPoint, 4>> Finish() {
    CloseBelow(1e308);
    // Takes what CloseBelow left: spans whose top is not below 1e308.
    for (auto& [key, span] : open_) Emit(key.first, key.second, span.first, span.second);
    open_.clear();
    return std::move(out_);
  }

 private:
  void Emit(size_t left, size_t right, double y0, double y1) {
    const Edge& l = edges_[left];
    const Edge& r = edges_[right];
    // Where the two edges meet at a slab's border, two of the corners coincide and the piece is a
    // triangle.
    out_.push_back({FillPoint{l.At(y0), y0}, FillPoint{r.At(y0), y0}, FillPoint{r.At(y1), y1},
                    FillPoint{l.At(y1), y1}});
  }

  const std::vector<Edge>& edges_;
  std::vector<int> parity_;
  FillRule rule_;
  std::vector<size_t> order_;
  // Open pieces by left and right edge, each with its bottom and top height.
  std::map<std::pair<size_t, size_t>, std::pair<double, double>> open_;
  std::vector<std::array<FillPoint, 4>> out_;
  // Shared by all slabs of the region and their splits, not renewed for each.
  long long budget_ = kBudget;
};

}  // namespace

std::vector<std::array<FillPoint, 4>> FillTrapezoids(const std::vector<FillLoop>& loops, FillRule rule,
                                                     size_t max_edges) {
  std::vector<Edge> edges;
  for (size_t l = 0; l < loops.size(); ++l) {
    const FillLoop& loop = loops[l];
    if (loop.size() < 3) continue;
    for (size_t i = 0; i < loop.size(); ++i) {
      // The last point joins back to the first. If the loop already repeats its first point, that
      // joining edge is level and is dropped below.
      const FillPoint a = loop[i], b = loop[(i + 1) % loop.size()];
      // A single infinite or NaN coordinate in a loop of three or more points gives up the whole
      // region.
      if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return {};
      if (a.y == b.y) continue;  // a level edge bounds no slab
      if (a.y < b.y) edges.push_back({a.x, a.y, b.x, b.y, l});
      else edges.push_back({b.x, b.y, a.x, a.y, l});
      if (edges.size() > max_edges) return {};
    }
  }
  if (edges.empty()) return {};
  std::vector<double> ys;
  ys.reserve(edges.size() * 2);
  for (const Edge& e : edges) ys.push_back(e.y0), ys.push_back(e.y1);
  std::sort(ys.begin(), ys.end());
  // With each height kept once, no edge begins or ends inside a slab. A square from 0 to 4 around
  // a triangle from 1 to 3 gives three slabs: 0 to 1, 1 to 3 and 3 to 4.
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<size_t> by_start(edges.size());
  for (size_t i = 0; i < by_start.size(); ++i) by_start[i] = i;
  // In order of their lower ends, so that `next` passes each edge once as the slabs rise.
  std::sort(by_start.begin(), by_start.end(), [&](size_t a, size_t b) { return edges[a].y0 < edges[b].y0; });
  Sweep sweep(edges, loops.size(), rule);
  std::vector<size_t> active;
  size_t next = 0;
  for (size_t s = 0; s + 1 < ys.size(); ++s) {
    const double y0 = ys[s], y1 = ys[s + 1];
    // An edge that ends at this slab's bottom leaves before those starting there enter, so every
    // active edge spans the full slab.
    active.erase(std::remove_if(active.begin(), active.end(), [&](size_t e) { return edges[e].y1 <= y0; }),
                 active.end());
    while (next < by_start.size() && edges[by_start[next]].y0 <= y0) active.push_back(by_start[next++]);
    sweep.CloseBelow(y0);
    sweep.Slab(active, y0, y1, 0);
  }
  return sweep.Finish();
}

}  // namespace platform::dwgkit
