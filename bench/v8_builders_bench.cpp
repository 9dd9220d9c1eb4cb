// Elements placed in a V8 design: 10,000 plane line strings of 101 vertices built into a list of
// element chains, as a placement of long point lists makes them. After the first pass each chain
// keeps its buffer, so a pass allocates nothing.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/v8_file.h"

namespace {

void BM_V8BuildLineStrings(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  krt::V8File v8("unopened.dgn", krt::kV8ModePreview);
  std::vector<krt::Point3d> points(101);
  for (size_t i = 0; i < points.size(); ++i) points[i] = {i * 100.0, (i % 7) * 250.0, 0};
  std::vector<krt::ElementChain> chains(static_cast<size_t>(records));
  krt::ElementAttributes a;
  a.Colour = 3;
  int failed = 0;
  for (auto _ : state) {
    for (krt::ElementChain& chain : chains) failed += v8.MakeLineString2d(points.data(), 101, a, &chain) != 0;
    benchmark::ClobberMemory();
  }
  state.counters["failed"] = failed;
  state.counters["records"] = records;
}
BENCHMARK(BM_V8BuildLineStrings)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
