// What a container pays for a placement member's road into a writable design: the gate, the
// builder, the append with its undo record and the end word moved behind it, for one line and
// for the longest point list a member takes (8,000 points: 80 line strings).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/tools/place_line.h"
#include "engine/tools/placement_services.h"
#include "engine/tools/undo_journal.h"
#include "tests/support/design_builder.h"

namespace {

struct WritableDesign {
  WritableDesign() {
    krt::test::DesignBuilder b;
    b.Line2d(0, 0, 1000, 1000);
    b.EndWord();
    const std::string path = b.WriteTo("bench_placement.dgn");
    krt::InitializeEngine();
    krt::AllocateUndoJournal("64");
    krt::AllocateInstance();
    krt::OpenInstance(1, path.c_str(), krt::kKindDgn2d, 0, krt::kFileModeReadWrite, nullptr);
  }
  ~WritableDesign() { krt::ShutdownEngine(); }
};

void BM_PlaceLineByPoints(benchmark::State& state) {
  WritableDesign d;
  if (krt::PlaceLineByPoints(1, {0, 0, 0}, {0, 500, 0}) != 0) state.SkipWithError("the design takes no line");
  int32_t x = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(krt::PlaceLineByPoints(1, {double(x), 0, 0}, {double(x), 500, 0}));
    ++x;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlaceLineByPoints)->Iterations(20000);

void BM_PlaceLinestringOf8000Points(benchmark::State& state) {
  WritableDesign d;
  std::vector<krt::Point3d> points;
  for (int i = 0; i < 8000; ++i) points.push_back({i * 10.0, std::sin(i * 0.1) * 1000, 0});
  if (krt::PlaceLinestringByPoints(1, 2, points.data()) != 0) state.SkipWithError("the design takes no line string");
  for (auto _ : state)
    benchmark::DoNotOptimize(krt::PlaceLinestringByPoints(1, static_cast<int>(points.size()), points.data()));
  state.SetItemsProcessed(state.iterations() * 8000);
}
BENCHMARK(BM_PlaceLinestringOf8000Points)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
