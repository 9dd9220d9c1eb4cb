// A drawing opened and loaded through its document against the kit's bare read of the same
// bytes, and a layer found by name in a drawing of 5,000 layers. The drawing is K1's generated
// one of 100,000 entities (bench/make_drawing.py writes the same kinds), written to a scratch
// file once. The Locate scan walks the same drawing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/instance_table.h"
#include "engine/formats/dwg_document.h"
#include "platform/dwgkit/dxf_reader.h"
#include "tests/support/test_files.h"

namespace {

std::string Entities(int count) {
  std::string out = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
  char buf[512];
  for (int i = 0; i < count; ++i) {
    double x = (i % 400) * 10.0, y = (i / 400) * 10.0;
    switch (i % 5) {
      case 0: std::snprintf(buf, sizeof buf, "0\nLINE\n5\n%X\n8\nWalls\n10\n%g\n20\n%g\n11\n%g\n21\n%g\n", i + 0x100, x, y, x + 7.5, y + 3.25); break;
      case 1: std::snprintf(buf, sizeof buf, "0\nARC\n5\n%X\n8\n0\n10\n%g\n20\n%g\n40\n4\n50\n15\n51\n200\n", i + 0x100, x, y); break;
      case 2: std::snprintf(buf, sizeof buf, "0\nLWPOLYLINE\n5\n%X\n8\n0\n90\n4\n70\n1\n10\n%g\n20\n%g\n10\n%g\n20\n%g\n10\n%g\n20\n%g\n10\n%g\n20\n%g\n", i + 0x100, x, y, x + 3, y, x + 3, y + 3, x, y + 3); break;
      case 3: std::snprintf(buf, sizeof buf, "0\nTEXT\n5\n%X\n8\n0\n10\n%g\n20\n%g\n40\n2.5\n1\nText %d\n", i + 0x100, x, y, i); break;
      default: std::snprintf(buf, sizeof buf, "0\nINSERT\n5\n%X\n8\n0\n2\nMARK\n10\n%g\n20\n%g\n50\n30\n", i + 0x100, x, y);
    }
    out += buf;
  }
  return out + "0\nENDSEC\n0\nEOF\n";
}

std::string Layers(int count) {
  std::string out = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n";
  for (int i = 0; i < count; ++i) out += "0\nLAYER\n2\nLayer " + std::to_string(i) + "\n70\n0\n62\n7\n6\nContinuous\n";
  return out + "0\nENDTAB\n0\nENDSEC\n0\nEOF\n";
}

const std::string& DrawingFile() {
  static const std::string path = krt::test::WriteScratchFile("bench.dxf", Entities(100000));
  return path;
}

void BareRead(benchmark::State& state) {
  for (auto _ : state) {
    platform::dwgkit::Drawing d;
    platform::dwgkit::KitStatus s;
    if (!platform::dwgkit::ReadDrawingFile(DrawingFile().c_str(), &d, &s)) state.SkipWithError("not read");
    benchmark::DoNotOptimize(d.records.data());
  }
}
BENCHMARK(BareRead)->Unit(benchmark::kMillisecond);

void OpenAndLoad(benchmark::State& state) {
  if (!krt::EngineStateExists()) krt::InitializeEngine();
  krt::AllocateInstance();
  for (auto _ : state) {
    krt::DwgDocument d(1, DrawingFile().c_str(), krt::kDwgMaster, krt::kFileModeReadOnly, nullptr);
    if (d.Prepare() != 0 || d.Load() != 0) state.SkipWithError("not opened");
    benchmark::DoNotOptimize(d.drawing.get());
  }
}
BENCHMARK(OpenAndLoad)->Unit(benchmark::kMillisecond);

void LayerByName(benchmark::State& state) {
  if (!krt::EngineStateExists()) krt::InitializeEngine();
  krt::AllocateInstance();
  std::string path = krt::test::WriteScratchFile("layers.dxf", Layers(5000));
  krt::DwgDocument d(1, path.c_str(), krt::kDwgMaster, krt::kFileModeReadOnly, nullptr);
  if (d.Prepare() != 0) state.SkipWithError("not opened");
  int i = 0;
  for (auto _ : state) {
    std::string name = "LAYER " + std::to_string(i++ % 5000 * 7919 % 5000);
    if (i == 5000) i = 0;
    benchmark::DoNotOptimize(d.FindLayerByName(name.c_str()));
  }
}
BENCHMARK(LayerByName)->Unit(benchmark::kMicrosecond);

// The Locate scan over the model space's 100,000 entities, each decoded on the way.
void ScanAll(benchmark::State& state) {
  if (!krt::EngineStateExists()) krt::InitializeEngine();
  krt::AllocateInstance();
  krt::DwgDocument d(1, DrawingFile().c_str(), krt::kDwgMaster, krt::kFileModeReadOnly, nullptr);
  if (d.Prepare() != 0 || d.Load() != 0) state.SkipWithError("not opened");
  for (auto _ : state) {
    d.SetSpace(0);
    if (d.InitScan() != 0) state.SkipWithError("no model space");
    int n = 0;
    while (d.ScanNext() == 0) ++n;
    if (n != 100000) state.SkipWithError("not every entity scanned");
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(ScanAll)->Unit(benchmark::kMillisecond);

}  // namespace
