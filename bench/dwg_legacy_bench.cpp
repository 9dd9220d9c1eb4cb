// Drawings of the releases before R13: each read from its bytes and its model space drawn once,
// fitted, into a 1600 x 1200 rectangle through callbacks that only count (the open and first
// display a viewer does, without its pixels). The files are those named in KRT_BENCH_DWG
// (colon-separated), e.g. the shared test data's pre-R13 drawings. Counters: the model's memory and
// the process's resident growth over one open and display, each over the file's size, and the
// share of its entities kept raw.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "platform/dwgkit/dwg_reader.h"
#include "platform/dwgkit/regenerator.h"

namespace {

namespace dk = platform::dwgkit;

long g_strokes = 0;
void Count(void*, int, int) { ++g_strokes; }
void Polygon(void*, int, int, const int16_t*) { ++g_strokes; }

const dk::KitCallbacks& Callbacks() {
  static dk::KitCallbacks c = [] {
    dk::KitCallbacks k;
    k.move_to = Count;
    k.line_to = Count;
    k.polygon = Polygon;
    return k;
  }();
  return c;
}

// Opened and drawn once: false when the file does not read or draws nothing.
bool OpenAndDisplay(const std::string& bytes, dk::Drawing* d) {
  dk::KitStatus s;
  if (!dk::ReadDwg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), d, &s)) return false;
  double range[6];
  if (!dk::KitSpaceExtents(*d, dk::kRegenModel, range)) return false;
  dk::KitViewBlock view;
  const double w = std::max(range[3] - range[0], 1e-9), h = std::max(range[4] - range[1], 1e-9);
  view.target[0] = (range[0] + range[3]) / 2;
  view.target[1] = (range[1] + range[4]) / 2;
  view.width = std::max(w, h * 1600.0 / 1200.0);
  view.height = view.width * 1200.0 / 1600.0;
  dk::KitRect rect{0, 0, 1600, 1200};
  dk::RegenRequest request;
  return dk::Regenerate(*d, view, rect, request) == 0;
}

void OpenAndFirstDisplay(benchmark::State& state, const std::string& bytes) {
  dk::RegisterKitCallbacks(&Callbacks());
  for (auto _ : state) {
    dk::Drawing d;
    if (!OpenAndDisplay(bytes, &d)) state.SkipWithError("not read or nothing drawn");
    benchmark::DoNotOptimize(g_strokes);
  }
  // One more, outside the timing, for the figures.
  krt::bench::ResetPeak();
  const long before = krt::bench::ReadStatus("VmRSS:");
  dk::Drawing d;
  OpenAndDisplay(bytes, &d);
  const long peak = krt::bench::ReadStatus("VmHWM:");
  const double size = static_cast<double>(bytes.size());
  size_t entities = 0;
  for (const dk::Block& b : d.blocks) entities += b.entities.size();
  state.counters["entities"] = static_cast<double>(entities);
  state.counters["model_per_file_byte"] = static_cast<double>(d.MemoryBytes()) / size;
  state.counters["rss_growth_per_file_byte"] = before > 0 && peak > 0 ? (peak - before) * 1024.0 / size : -1;
  state.counters["raw_share"] = entities ? static_cast<double>(d.kept_raw.size()) / entities : 0;
  dk::RegisterKitCallbacks(nullptr);
}

std::vector<std::pair<std::string, std::string>> Drawings() {
  std::vector<std::string> paths;
  if (const char* list = std::getenv("KRT_BENCH_DWG")) {
    std::stringstream names(list);
    for (std::string name; std::getline(names, name, ':');) paths.push_back(name);
  } else {
    std::fprintf(stderr, "dwg_legacy_bench: name the drawings in KRT_BENCH_DWG (FILE.dwg:FILE.dwg...)\n");
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& p : paths) {
    std::ifstream in(p, std::ios::binary);
    out.emplace_back(p.substr(p.find_last_of('/') + 1), std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return out;
}

const int kRegistered = [] {
  static const auto drawings = Drawings();
  for (const auto& [name, bytes] : drawings)
    benchmark::RegisterBenchmark(("OpenAndFirstDisplay/" + name).c_str(), OpenAndFirstDisplay, bytes)
        ->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace
