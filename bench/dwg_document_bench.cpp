// A drawing opened and loaded through its document against the kit's bare read of the same
// bytes, and a layer found by name in a drawing of 5,000 layers. The drawing is a generated one
// of 100,000 entities (bench/make_drawing.py writes the same kinds), written to a scratch file
// once, as DXF and, by the kit's writer, as an R2000 DWG. The Locate scan walks both; the DWG
// open reports the resident growth over the file's size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/instance_table.h"
#include "bench/process_memory.h"
#include "engine/formats/dwg_document.h"
#include "platform/dwgkit/dwg_writer.h"
#include "platform/dwgkit/kit_errors.h"
#include "platform/dwgkit/dxf_reader.h"
#include "tests/support/test_files.h"

namespace {

std::string Entities(int count) {
  // The inserts' block, so that the kit's writer can put the drawing out as DWG too.
  std::string out =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nMARK\n"
      "70\n0\n10\n0\n20\n0\n0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n1\n0\nLINE\n8\n0\n10\n-1\n20\n0\n11\n1\n21\n0\n"
      "0\nENDBLK\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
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

// The same drawing as the kit's writer puts it out as an R2000 DWG.
const std::string& DwgDrawingFile() {
  static const std::string path = [] {
    platform::dwgkit::Drawing d;
    platform::dwgkit::KitStatus s;
    std::string out = DrawingFile().substr(0, DrawingFile().size() - 4) + ".dwg";
    if (!platform::dwgkit::ReadDrawingFile(DrawingFile().c_str(), &d, &s) ||
        !platform::dwgkit::WriteDwgFile(out.c_str(), d, DrawingFile().c_str(), &s)) {
      std::fprintf(stderr, "%s\n", platform::dwgkit::KitErrorText(s).c_str());
      out.clear();
    }
    return out;
  }();
  return path;
}

const std::string& FileOf(const benchmark::State& state) {
  return state.range(0) ? DwgDrawingFile() : DrawingFile();
}

// Range 0: the DXF; 1: the DWG.
void BareRead(benchmark::State& state) {
  if (FileOf(state).empty()) state.SkipWithError("the DWG could not be written");
  for (auto _ : state) {
    platform::dwgkit::Drawing d;
    platform::dwgkit::KitStatus s;
    if (!platform::dwgkit::ReadDrawingFile(FileOf(state).c_str(), &d, &s)) state.SkipWithError("not read");
    benchmark::DoNotOptimize(d.records.data());
  }
}
BENCHMARK(BareRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void OpenAndLoad(benchmark::State& state) {
  if (!krt::EngineStateExists()) krt::InitializeEngine();
  krt::AllocateInstance();
  const std::string& path = FileOf(state);
  if (path.empty()) state.SkipWithError("the DWG could not be written");
  for (auto _ : state) {
    krt::DwgDocument d(1, path.c_str(), krt::kDwgMaster, krt::kFileModeReadOnly, nullptr);
    if (d.Prepare() != 0 || d.Load() != 0) state.SkipWithError("not opened");
    benchmark::DoNotOptimize(d.drawing.get());
  }
  // Once more outside the timing: what the open holds against the file's size.
  krt::bench::ResetPeak();
  const long before = krt::bench::ReadStatus("VmRSS:");
  {
    krt::DwgDocument d(1, path.c_str(), krt::kDwgMaster, krt::kFileModeReadOnly, nullptr);
    if (d.Prepare() == 0 && d.Load() == 0) {
      const long peak = krt::bench::ReadStatus("VmHWM:");
      FILE* f = std::fopen(path.c_str(), "rb");
      long size = 0;
      if (f && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
      if (f) std::fclose(f);
      state.counters["file_bytes"] = static_cast<double>(size);
      state.counters["rss_growth_per_file_byte"] =
          before > 0 && peak > 0 && size > 0 ? (peak - before) * 1024.0 / static_cast<double>(size) : -1;
    }
  }
}
BENCHMARK(OpenAndLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
  const std::string& path = FileOf(state);
  if (path.empty()) state.SkipWithError("the DWG could not be written");
  krt::DwgDocument d(1, path.c_str(), krt::kDwgMaster, krt::kFileModeReadOnly, nullptr);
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
BENCHMARK(ScanAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
