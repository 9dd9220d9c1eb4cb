// The DIB toolkit's costs: reading a large BMP in pieces, stretching it whole or by its visible
// part only into a window, and decoding a PCX of the same size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/attachments/dib_toolkit.h"
#include "engine/attachments/pcx_reader.h"
#include "engine/core/engine_state.h"
#include "platform/gdi/gdi.h"
#include "platform/system/files.h"
#include "tests/support/test_files.h"

namespace {

constexpr int kSide = 2048;
constexpr int kWindow = 512;

// A kSide x kSide 8-bit BMP of a grey ramp.
const std::string& LargeBmp() {
  static const std::string path = [] {
    std::string s(14 + 40 + 1024 + size_t{kSide} * kSide, '\0');
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); };
    s[0] = 'B', s[1] = 'M';
    put32(2, static_cast<uint32_t>(s.size()));
    put32(10, 14 + 40 + 1024);
    put32(14, 40), put32(18, kSide), put32(22, kSide);
    s[26] = 1, s[28] = 8;
    for (int i = 0; i < 256; ++i) s[54 + 4 * i] = s[55 + 4 * i] = s[56 + 4 * i] = static_cast<char>(i);
    for (size_t i = 0; i < size_t{kSide} * kSide; ++i) s[1078 + i] = static_cast<char>(i * 7);
    return krt::test::WriteScratchFile("bench.bmp", s);
  }();
  return path;
}

// The same size as a PCX of short runs.
const std::string& LargePcx() {
  static const std::string path = [] {
    std::string s(128, '\0');
    s[0] = 10, s[1] = 5, s[2] = 1, s[3] = 8;
    s[8] = static_cast<char>((kSide - 1) & 0xFF), s[9] = static_cast<char>((kSide - 1) >> 8);
    s[10] = s[8], s[11] = s[9];
    s[65] = 1, s[66] = static_cast<char>(kSide & 0xFF), s[67] = static_cast<char>(kSide >> 8);
    for (size_t i = 0; i < size_t{kSide} * kSide / 4; ++i) s += "\xC4\x11";
    return krt::test::WriteScratchFile("bench.pcx", s);
  }();
  return path;
}

struct Engine {
  Engine() { krt::InitializeEngine(); }
  ~Engine() { krt::ShutdownEngine(); }
};

void BM_ReadDibFile(benchmark::State& state) {
  Engine engine;
  for (auto _ : state) benchmark::DoNotOptimize(krt::ReadDibFile(LargeBmp().c_str()).size());
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_ReadDibFile)->Unit(benchmark::kMillisecond);

// Arg 1: the window's quarter of the image stretched 4x (the visible part); arg 0: the whole
// image stretched to 4x its size and cut by the window.
void BM_StretchDibIntoWindow(benchmark::State& state) {
  Engine engine;
  krt::PackedDib dib = krt::ReadDibFile(LargeBmp().c_str());
  platform::BitmapHandle bitmap = platform::CreateBitmap(kWindow, kWindow, 1, 32);
  platform::DcHandle dc = platform::CreateCompatibleDC({});
  platform::BitmapHandle old = platform::SelectObject(dc, bitmap);
  platform::SetStretchBltMode(dc, platform::COLORONCOLOR);
  const bool visible_part = state.range(0) == 1;
  for (auto _ : state) {
    if (visible_part)
      krt::StretchDibToDc(dc, 0, 0, kWindow, kWindow, dib, kSide / 2, kSide / 2, kWindow / 4, kWindow / 4,
                          platform::SRCCOPY);
    else
      krt::StretchDibToDc(dc, -4 * kSide / 2, -4 * kSide / 2, 4 * kSide, 4 * kSide, dib, 0, 0, kSide, kSide,
                          platform::SRCCOPY);
  }
  platform::SelectObject(dc, old);
  platform::DeleteDC(dc);
  platform::DeleteObject(bitmap);
}
BENCHMARK(BM_StretchDibIntoWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DecodePcx(benchmark::State& state) {
  Engine engine;
  for (auto _ : state) {
    krt::FileHandle f = krt::OpenFileForRead(LargePcx().c_str());
    krt::ResetPcxDecoder();
    krt::PcxInput in(f);
    krt::PcxHeader h;
    krt::ReadPcxHeader(&h, in, nullptr, nullptr);
    benchmark::DoNotOptimize(krt::DecodePcxImage(0, in, h, nullptr, false).size());
    krt::CloseFileHandle(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_DecodePcx)->Unit(benchmark::kMillisecond);

}  // namespace
