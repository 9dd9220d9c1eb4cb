// What the raster functions cost on a large page: a 3200 x 2400 bilevel page of text-like strokes
// in CCITT Group 4, converted to the bilevel raster in memory against libtiff's own strip decode;
// and a 4000 x 3000 baseline JPEG decoded to palette indices with two-pass quantisation
// (no limit) and with one pass under a 16 MB limit, and at full size against the half-size decode
// a 1600 x 1200 view takes, with the decoder's peak memory.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "bench/bilevel_page.h"
#include "engine/attachments/jpeg_exports.h"
#include "engine/attachments/tiff_exports.h"

namespace {

using bench_page::kPageHeight;
using bench_page::kPageWidth;
constexpr int kPhotoWidth = 4000;
constexpr int kPhotoHeight = 3000;

// Fixture files of this run, removed when the program ends.
struct ScratchFiles {
  std::vector<std::string> paths;
  ~ScratchFiles() {
    for (const std::string& p : paths) std::remove(p.c_str());
  }
};

std::string ScratchPath(const char* name) {
  static ScratchFiles files;
  files.paths.push_back((std::filesystem::temp_directory_path() /
                         ("krt-bench-" + std::to_string(getpid()) + "-" + name))
                            .string());
  return files.paths.back();
}

const std::string& G4Page() {
  static std::string path = [] {
    std::string p = ScratchPath("page.tif");
    TIFF* tif = TIFFOpen(p.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kPageWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kPageHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kPageHeight);
    std::vector<std::vector<uint8_t>> rows = bench_page::PageRows();
    for (int y = 0; y < kPageHeight; ++y)
      TIFFWriteScanline(tif, rows[static_cast<size_t>(y)].data(), static_cast<uint32_t>(y), 0);
    TIFFClose(tif);
    return p;
  }();
  return path;
}

void BM_DecompressToBufferEx(benchmark::State& state) {
  TiffHandle* h = Newtiff(G4Page().c_str());
  std::vector<uint8_t> block(1024 + static_cast<size_t>((kPageWidth + 7) / 8) * kPageHeight);
  for (auto _ : state) {
    DecompressToBufferEx(h, block.data(), nullptr);
    benchmark::DoNotOptimize(block.data());
  }
  Deletetiff(h);
}
BENCHMARK(BM_DecompressToBufferEx)->Unit(benchmark::kMillisecond);

void BM_LibtiffReadEncodedStrip(benchmark::State& state) {
  TIFF* tif = TIFFOpen(G4Page().c_str(), "r");
  std::vector<uint8_t> block(static_cast<size_t>(TIFFStripSize(tif)));
  for (auto _ : state) {
    TIFFReadEncodedStrip(tif, 0, block.data(), -1);
    benchmark::DoNotOptimize(block.data());
  }
  TIFFClose(tif);
}
BENCHMARK(BM_LibtiffReadEncodedStrip)->Unit(benchmark::kMillisecond);

const std::string& Photo() {
  static std::string path = [] {
    std::vector<uint8_t> pixels(static_cast<size_t>(kPhotoWidth) * kPhotoHeight * 3);
    for (int y = 0; y < kPhotoHeight; ++y)
      for (int x = 0; x < kPhotoWidth; ++x) {
        uint8_t* p = &pixels[(static_cast<size_t>(y) * kPhotoWidth + x) * 3];
        p[0] = static_cast<uint8_t>(x * 255 / kPhotoWidth);
        p[1] = static_cast<uint8_t>(y * 255 / kPhotoHeight);
        p[2] = static_cast<uint8_t>(((x / 50) ^ (y / 50)) * 40);
      }
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    std::string p = ScratchPath("photo.jpg");
    FILE* f = std::fopen(p.c_str(), "wb");
    jpeg_stdio_dest(&c, f);
    c.image_width = kPhotoWidth;
    c.image_height = kPhotoHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = &pixels[static_cast<size_t>(c.next_scanline) * kPhotoWidth * 3];
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return p;
  }();
  return path;
}

using krt::bench::ReadStatus;
using krt::bench::ResetPeak;

// A reduction of 2, 4 or 8 decodes through the display's reduced decode at that scale.
void DecodePhoto(benchmark::State& state, int64_t limit, int reduction = 1) {
  SetMemoryLimit(limit);
  DjpegHandle* h = NewDjpeg(0, Photo().c_str());
  std::vector<uint8_t> block(static_cast<size_t>(krt::ReducedJpegSide(kPhotoWidth, reduction)) *
                                 static_cast<size_t>(krt::ReducedJpegSide(kPhotoHeight, reduction)),
                             1);
  double peak_mb = 0;
  for (auto _ : state) {
    bool measured = ResetPeak();
    long before = ReadStatus("VmRSS:");
    if (reduction > 1)
      krt::DecompressReduced(h, reduction, block.data());
    else
      Decompress(h, block.data());
    long after = ReadStatus("VmHWM:");
    if (measured && before > 0 && after > 0) peak_mb = std::max(peak_mb, (after - before) / 1024.0);
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["peak_MB"] = peak_mb;
  DeleteDjpeg(h);
  SetMemoryLimit(kDefaultJpegMemoryLimit);
}

void BM_JpegDecompressTwoPass(benchmark::State& state) { DecodePhoto(state, 0); }
BENCHMARK(BM_JpegDecompressTwoPass)->Unit(benchmark::kMillisecond);

void BM_JpegDecompressOnePassUnder16MB(benchmark::State& state) { DecodePhoto(state, 16000000); }
BENCHMARK(BM_JpegDecompressOnePassUnder16MB)->Unit(benchmark::kMillisecond);

// What a 1600 x 1200 view of the photo decodes: libjpeg's scale 1/2, with the default limit,
// against BM_JpegDecompressDefaultLimit at full size.
void BM_JpegDecompressDefaultLimit(benchmark::State& state) { DecodePhoto(state, kDefaultJpegMemoryLimit); }
BENCHMARK(BM_JpegDecompressDefaultLimit)->Unit(benchmark::kMillisecond);

void BM_JpegDecompressHalfForTheView(benchmark::State& state) { DecodePhoto(state, kDefaultJpegMemoryLimit, 2); }
BENCHMARK(BM_JpegDecompressHalfForTheView)->Unit(benchmark::kMillisecond);

}  // namespace
