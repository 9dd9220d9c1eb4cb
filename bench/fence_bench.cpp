// What a fence delete costs over a whole real design: every one of samp15.dgn's 5,227 elements
// under a fence round the design with lock Overlap, each tested, deleted and journaled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "engine/core/attached_files.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/design_viewing.h"
#include "engine/tools/fence_services.h"
#include "engine/tools/undo_journal.h"
#include "tests/support/test_files.h"
#include "tests/tools/disk_elements.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;

// A fresh writable copy open in its first view and fitted; 0 when it cannot be had.
int OpenCopy(const std::string& source, std::string* path) {
  const std::string copy = krt::test::WriteScratchFile("bench_fence.dgn", krt::test::ReadWholeFile(source));
  *path = copy;
  std::string why;
  const int instance = krt::AllocateInstance();
  if (!krt::OpenDesignInInstance(instance, copy, krt::kKindDgn2d, -1, krt::kFileModeReadWrite, nullptr, &why))
    return 0;
  krt::FitDesignToWindow(instance, kWidth, kHeight);
  return instance;
}

// A block fence a little larger than the design's range.
void FenceRoundTheDesign(int instance) {
  const krt::InstanceRecord* r = krt::GetInstanceRecord(instance);
  const auto& range = r->DesignRange;
  const double margin = std::max(range[3] - range[0], range[4] - range[1]) / 20 + 1;
  const double x0 = range[0] - margin, y0 = range[1] - margin, x1 = range[3] + margin, y1 = range[4] + margin;
  const krt::Point3d corners[5] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
  krt::PlaceFenceFromPoints(instance, corners, 5);
}

void BM_FenceDeleteOverlapSamp15(benchmark::State& state) {
  const std::string source = krt::test::TestDataFile("dgn-v7/samp15.dgn");
  if (source.empty()) {
    state.SkipWithError("shared test data absent");
    return;
  }
  int deleted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    krt::InitializeEngine();
    krt::AllocateUndoJournal("64");
    std::string copy;
    const int instance = OpenCopy(source, &copy);
    if (!instance) {
      state.SkipWithError("samp15.dgn does not open");
      krt::ShutdownEngine();
      return;
    }
    FenceRoundTheDesign(instance);
    state.ResumeTiming();
    krt::DeleteFenceContents(instance, krt::kFenceOverlap);
    state.PauseTiming();
    krt::ShutdownEngine();
    deleted = 0;
    for (const krt::test::DiskElement& e : krt::test::DiskElementsFrom(copy, 0))
      deleted += e.deleted && !e.component;
    state.ResumeTiming();
  }
  state.counters["deleted"] = deleted;
}
BENCHMARK(BM_FenceDeleteOverlapSamp15)->Unit(benchmark::kMillisecond);

}  // namespace
