// Binary drawings opened through their document and drawn once at 1600 x 1200, in the process:
// the read, the load, the fit and one regeneration of all of the model space (a window of the
// viewer's starts from the instance's view, which a bare document has not got). The files are those named in KRT_BENCH_DWG (colon-separated), e.g. the shared test
// data's example_r13.dwg, example_r14.dwg and example_2000.dwg. Outside the timing, the resident
// growth of one open over the file's size and the model's own memory over it; the share of objects
// kept raw is bench/dwg_first_display.sh's (kitdump --kinds).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "engine/core/engine_state.h"
#include "engine/formats/dwg_document.h"
#include "platform/dwgkit/regenerator.h"

namespace {

// Opened and loaded as a master drawing of instance 1 with a window of 1600 x 1200; false when not.
bool Open(krt::DwgDocument& d) {
  return d.Prepare() == 0 && d.Load() == 0 && d.SetScreenSize(0, 0, 1600, 1200) == 0;
}

void OpenAndFirstDisplay(benchmark::State& state, const std::string& path) {
  if (!krt::EngineStateExists()) krt::InitializeEngine();
  krt::AllocateInstance();
  double drawn = 0;
  for (auto _ : state) {
    krt::DwgDocument d(1, path.c_str(), krt::kDwgMaster, krt::kFileModeReadOnly, nullptr);
    if (!Open(d) || d.Fit() != 0) {
      state.SkipWithError("not opened");
      break;
    }
    d.RegenerateInto(d.output_rect, platform::dwgkit::kRegenModel, 0);
    drawn = d.last_regen_entities;
  }
  state.counters["entities_drawn"] = drawn;
  // Once more outside the timing: what the open holds against the file's size.
  const double size = static_cast<double>(std::filesystem::file_size(path));
  krt::bench::ResetPeak();
  const long before = krt::bench::ReadStatus("VmRSS:");
  krt::DwgDocument d(1, path.c_str(), krt::kDwgMaster, krt::kFileModeReadOnly, nullptr);
  if (Open(d) && d.Fit() == 0) {
    d.RegenerateInto(d.output_rect, platform::dwgkit::kRegenModel, 0);
    const long peak = krt::bench::ReadStatus("VmHWM:");
    state.counters["rss_growth_per_file_byte"] = before > 0 && peak > 0 ? (peak - before) * 1024.0 / size : -1;
    state.counters["model_per_file_byte"] = static_cast<double>(d.drawing->MemoryBytes()) / size;
  }
}

const int kRegistered = [] {
  std::vector<std::string> paths;
  if (const char* list = std::getenv("KRT_BENCH_DWG")) {
    std::stringstream names(list);
    for (std::string name; std::getline(names, name, ':');)
      if (std::filesystem::exists(name)) paths.push_back(name);
  } else {
    std::fprintf(stderr, "dwg_open_display_bench: name the drawings in KRT_BENCH_DWG (FILE.dwg:FILE.dwg...)\n");
  }
  for (const std::string& path : paths) {
    const std::string file = std::filesystem::path(path).filename().string();
    benchmark::RegisterBenchmark(("OpenAndFirstDisplay/" + file).c_str(), OpenAndFirstDisplay, path)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
