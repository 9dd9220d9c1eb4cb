// A placement builds one element per data point the user enters, and every redraw strokes every
// curve of a file: these measure the builders and the curve interpolation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/elements/arc_builders.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/line_builders.h"
#include "engine/elements/text_builders.h"
#include "engine/geometry/curve_stroking.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"

namespace {

// A 2D curve element of n vertices on a wave.
std::vector<uint16_t> WaveCurve(int n) {
  // 19 words come before the vertices, the last of them the vertex count, and a vertex takes four
  // words, two for each coordinate. For 24 vertices that makes 115 words.
  std::vector<uint16_t> e(static_cast<size_t>(19 + 4 * n), 0);
  e[0] = 11 << 8 | 1;
  // The length leaves out the first two words: 113 for an element of 115.
  e[1] = static_cast<uint16_t>(e.size() - 2);
  e[18] = static_cast<uint16_t>(n);
  for (int i = 0; i < n; ++i) {
    krt::SetElementLong(e.data(), 19 + 4 * i, i * 1000);
    // The angle is in radians, so a full wave takes about nine vertices.
    krt::SetElementLong(e.data(), 21 + 4 * i, static_cast<int32_t>(700 * std::sin(i * 0.7)));
  }
  return e;
}

void BM_StrokeCurve2d(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<uint16_t> e = WaveCurve(n);
  krt::PointList list(2048);
  for (auto _ : state) {
    // Without the clear, the points of one run would pile up on those of the run before.
    list.Clear();
    krt::StrokeCurve2d(e.data(), &list);
    benchmark::DoNotOptimize(list.data());
  }
  // The two vertices at either end only shape the curve's end slopes, so n - 4 points lie on it
  // with n - 5 spans between them: 19 for 24 vertices, 96 for 101.
  state.SetItemsProcessed(state.iterations() * (n - 5));  // spans
}
BENCHMARK(BM_StrokeCurve2d)->Arg(24)->Arg(101);

// Unlike the stroking above, the builders run between InitializeEngine and ShutdownEngine, both
// outside the timing.
void BM_BuildLineString(benchmark::State& state) {
  krt::InitializeEngine();
  const int n = static_cast<int>(state.range(0));
  std::vector<krt::Point3d> p;
  for (int i = 0; i < n; ++i) p.push_back({i * 10.5, std::sin(i) * 100, 0});
  krt::ElementAttributes a;
  krt::ElementChain chain;
  for (auto _ : state) {
    benchmark::DoNotOptimize(krt::CreateLineStringElements(0, &a, &chain, p.data(), n));
  }
  state.SetItemsProcessed(state.iterations() * n);
  krt::ShutdownEngine();
}
// An element holds at most 101 vertices, so the first size still fits in one line string while
// 1,000 vertices have to be spread over several.
BENCHMARK(BM_BuildLineString)->Arg(101)->Arg(1000);

void BM_BuildArc2d(benchmark::State& state) {
  krt::InitializeEngine();
  krt::ElementAttributes a;
  // Equal axes make this an arc of a circle, not of an ellipse.
  a.PrimaryAxis = a.SecondaryAxis = 250;
  a.SweepAngle = -135;
  a.Rotation = 30;
  krt::ElementChain chain;
  for (auto _ : state) benchmark::DoNotOptimize(krt::BuildArcElement(0, &chain, &a));
  krt::ShutdownEngine();
}
BENCHMARK(BM_BuildArc2d);

void BM_BuildText2d(benchmark::State& state) {
  krt::InitializeEngine();
  krt::ElementAttributes a;
  a.TextWidth = a.TextHeight = 6;
  a.Justification = 7;
  // Allocated once at the full element size, so the loop times the building and not the
  // allocation.
  std::vector<uint16_t> buffer(krt::kElementBufferWords);
  for (auto _ : state)
    benchmark::DoNotOptimize(krt::BuildText2d(0, 100, 200, "A TEXT OF TWENTY BYTES", buffer.data(), a));
  krt::ShutdownEngine();
}
BENCHMARK(BM_BuildText2d);

}  // namespace
