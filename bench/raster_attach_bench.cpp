// What classifying and attaching a raster costs: the probe of a 1024 x 1024 GeoTIFF with and
// without the info record (only the record opens the TIFF reader), and an attach text of a JPEG
// into an open design, placed and listed, then detached through the iterator.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/attachments/file_probe.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_file_iterator.h"
#include "engine/core/design_preparation.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "tests/support/design_builder.h"

namespace {

// The three benches share one fixture, which writes a TIFF and a design to the temporary directory
// and keeps the engine running between them. It is built when a bench first asks for it, before
// that bench's timed loop, and lasts until the program ends. The probes use only the TIFF path;
// the attach bench opens the design in an instance of its own and uses the same TIFF as its
// raster.
std::string ScratchPath(const char* name) {
  // The process id keeps runs at the same time from writing over each other's files.
  return (std::filesystem::temp_directory_path() /
          ("krt-bench-" + std::to_string(getpid()) + "-" + name))
      .string();
}

struct Fixture {
  // Member initialisers run before the constructor body, so both paths are set when the files are
  // written.
  std::string tiff = ScratchPath("probe.tif");
  std::string design = ScratchPath("master.dgn");
  Fixture() {
    TIFF* tif = TIFFOpen(tiff.c_str(), "w");
    const int side = 1024;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // 64 rows to a strip divide the 1024 rows into 16 strips.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    std::vector<uint8_t> row(side, 0x40);
    for (int y = 0; y < side; ++y) TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
    // Closing writes out the pending strip and the directory; until then the file is not a
    // complete TIFF for a probe to read.
    TIFFClose(tif);
    krt::test::DesignBuilder b;
    // The design holds no elements, only its end word, so drawing content adds nothing to the
    // attach figures.
    b.EndWord();
    std::string bytes = b.Bytes();
    std::FILE* f = std::fopen(design.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    krt::InitializeEngine();
  }
  ~Fixture() {
    // The engine stops before the files it may have used are removed.
    krt::ShutdownEngine();
    std::remove(tiff.c_str());
    std::remove(design.c_str());
  }
};

Fixture& Files() {
  // Built on the first call and destroyed at normal program exit, which is when the engine shuts
  // down and the files go.
  static Fixture fixture;
  return fixture;
}

void BM_ProbeWithoutRecord(benchmark::State& state) {
  const std::string& path = Files().tiff;
  for (auto _ : state) benchmark::DoNotOptimize(krt::ProbeFileType(0, path.c_str(), nullptr));
}
BENCHMARK(BM_ProbeWithoutRecord)->Unit(benchmark::kMicrosecond);

void BM_ProbeWithRecord(benchmark::State& state) {
  const std::string& path = Files().tiff;
  // One record serves all passes, so its construction is not timed.
  krt::FileTypeInfo info;
  for (auto _ : state) benchmark::DoNotOptimize(krt::ProbeFileType(0, path.c_str(), &info));
}
BENCHMARK(BM_ProbeWithRecord)->Unit(benchmark::kMicrosecond);

void BM_AttachAndDetach(benchmark::State& state) {
  Fixture& files = Files();
  const int slot = krt::AllocateInstance();
  // The design is prepared only if opening gave back the requested slot; otherwise the second test
  // is skipped.
  if (krt::OpenInstance(slot, files.design.c_str(), krt::kKindDgn2d, 0, krt::kFileModeReadWrite,
                        nullptr) != slot ||
      krt::PrepareActiveDesign(slot) != 0) {
    state.SkipWithError("design did not open");
    return;
  }
  // The text is put together once, outside the loop, so only its parsing can count in the timing.
  const std::string text = "FILE=" + files.tiff + ",XY=100 200,WIDTH=5000";
  for (auto _ : state) {
    // Attach and detach form a pair in each pass; without the detach, attachments would pile up
    // and later passes would measure a different design.
    krt::AttachRasterFromString(slot, text.c_str(), 0, nullptr, 0);
    // The iterator is made anew after each attach, so its construction is part of the measured
    // time.
    krt::RasterFileIterator it(slot);
    it.Detach(0, 0);
  }
  krt::CloseInstance(slot);
}
BENCHMARK(BM_AttachAndDetach)->Unit(benchmark::kMicrosecond);

}  // namespace
