// The kit's reader into its model (DXF, and binary drawings through the same entry), one core,
// from bytes in memory: the drawings named in
// KRT_BENCH_DXF (colon-separated; bench/dxf_read_peers.sh passes its generated pair), else a
// drawing of 100,000 entities written here. The counter model_per_file_byte is the model's
// memory over the file's size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dwgkit/dxf_reader.h"

namespace {

using platform::dwgkit::Drawing;
using platform::dwgkit::KitStatus;

// Builds a DXF text with 100,000 entities on a grid of 400 columns and 250 rows, 10 units apart.
// Handles start at 100 hex and rise by one, so no two entities share one; the last is 1879F.
std::string Generated() {
  std::string out = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  0\nENDSEC\n"
                    "  0\nSECTION\n  2\nENTITIES\n";
  char buf[512];
  for (int i = 0; i < 100000; ++i) {
    // The row comes from an integer division: entity 401 lands at x = 10, y = 10.
    double x = (i % 400) * 10.0, y = (i / 400) * 10.0;
    // The five kinds take turns, 20,000 of each. As 400 is a multiple of 5, a grid column holds a
    // single kind.
    switch (i % 5) {
      case 0:
        // %g keeps six significant digits, which is just enough here: the largest y written is
        // 2490 + 3.25 = 2493.25.
        std::snprintf(buf, sizeof buf, "  0\nLINE\n  5\n%X\n  8\nWalls\n 10\n%g\n 20\n%g\n 30\n0\n 11\n%g\n 21\n%g\n 31\n0\n", i + 0x100, x, y, x + 7.5, y + 3.25);
        break;
      case 1:
        std::snprintf(buf, sizeof buf, "  0\nARC\n  5\n%X\n  8\n0\n 10\n%g\n 20\n%g\n 30\n0\n 40\n4\n 50\n15\n 51\n200\n", i + 0x100, x, y);
        break;
      case 2:
        std::snprintf(buf, sizeof buf, "  0\nLWPOLYLINE\n  5\n%X\n  8\n0\n 90\n4\n 70\n1\n 10\n%g\n 20\n%g\n 10\n%g\n 20\n%g\n 10\n%g\n 20\n%g\n 10\n%g\n 20\n%g\n", i + 0x100, x, y, x + 3, y, x + 3, y + 3, x, y + 3);
        break;
      case 3:
        std::snprintf(buf, sizeof buf, "  0\nTEXT\n  5\n%X\n  8\n0\n 10\n%g\n 20\n%g\n 30\n0\n 40\n2.5\n  1\nText %d\n", i + 0x100, x, y, i);
        break;
      default:
        std::snprintf(buf, sizeof buf, "  0\nINSERT\n  5\n%X\n  8\n0\n  2\nMARK\n 10\n%g\n 20\n%g\n 30\n0\n 50\n30\n", i + 0x100, x, y);
    }
    out += buf;
  }
  return out + "  0\nENDSEC\n  0\nEOF\n";
}

// Gives pairs of a short name and the whole file's bytes, so no disk access falls into the timing.
// The built drawing stands in only when the variable is unset; set but empty, it gives no drawings
// and so no benchmarks.
std::vector<std::pair<std::string, std::string>> Drawings() {
  std::vector<std::pair<std::string, std::string>> out;
  if (const char* list = std::getenv("KRT_BENCH_DXF")) {
    std::stringstream names(list);
    for (std::string name; std::getline(names, name, ':');) {
      std::ifstream in(name, std::ios::binary);
      // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole name is
      // kept.
      out.emplace_back(name.substr(name.find_last_of('/') + 1),
                       std::string(std::istreambuf_iterator<char>(in), {}));
    }
  } else {
    out.emplace_back("generated.dxf", Generated());
  }
  return out;
}

void ReadIntoModel(benchmark::State& state, const std::string& bytes) {
  // One model and one status serve all the iterations, so the counters after the loop describe
  // what the last read left in the model.
  Drawing d;
  KitStatus s;
  for (auto _ : state) {
    bool ok = platform::dwgkit::ReadDxf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &d, &s);
    if (!ok) state.SkipWithError("not read");
    benchmark::DoNotOptimize(d.records.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["entities"] = static_cast<double>(d.ModelSpace() ? d.ModelSpace()->entities.size() : 0);
  state.counters["model_per_file_byte"] = static_cast<double>(d.MemoryBytes()) / static_cast<double>(bytes.size());
}

// The lambda runs while the namespace's constants are initialised, which puts the benchmarks in
// the library's list before they are run; the 0 it returns has no other use.
const int kRegistered = [] {
  static const auto drawings = Drawings();
  for (const auto& [name, bytes] : drawings)
    benchmark::RegisterBenchmark(("ReadDxf/" + name).c_str(), ReadIntoModel, bytes)
        ->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace
