// LZSS over 16 MB of the shared design files (DGN, V8 and DWG drawings, repeated to fill), one
// core: buffer compression and buffer expansion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/lzss.h"
#include "tests/support/test_files.h"

namespace {

// The two benches share one input, assembled on first use and kept for the rest of the run. Each
// bench fetches it and leaves with an error if it is empty, before the codec or the timed loop is
// reached. The expansion bench also packs the input once through Compressed() ahead of its loop,
// so that cost stays out of its figures. It then compares its last output with the input, which
// makes it a round-trip check as well.
constexpr size_t kBenchBytes = 16u << 20;

const std::vector<uint8_t>& DesignBytes() {
  static const std::vector<uint8_t> bytes = [] {
    // The initialiser runs on the first call only; later calls return the same vector, so the
    // references the benches hold stay valid.
    std::vector<uint8_t> all;
    const std::string root = krt::test::TestDataDir();
    if (root.empty()) return all;
    std::vector<std::string> files;
    for (const char* folder : {"dgn-v7", "dgn-v8", "dwg"}) {
      // With an error code the iterator does not throw for a folder that is absent; it equals the
      // end at once and the folder adds no files.
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(root + "/" + folder, error))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
    // Directory order is unspecified. Sorting gives the same bytes for the same files, so the
    // ratio can be compared between runs.
    std::sort(files.begin(), files.end());
    std::vector<uint8_t> one;
    for (const std::string& f : files) {
      const std::string b = krt::test::ReadWholeFile(f);
      one.insert(one.end(), b.begin(), b.end());
    }
    // Without this return the loop below would append nothing and never end.
    if (one.empty()) return all;
    while (all.size() < kBenchBytes) all.insert(all.end(), one.begin(), one.end());
    // The last copy usually runs past the target; the cut brings the size to exactly 16,777,216
    // bytes, even in the middle of a file.
    all.resize(kBenchBytes);
    return all;
  }();
  return bytes;
}

std::vector<uint8_t> Compressed() {
  const auto& input = DesignBytes();
  // Room for one extra bit per input byte and 16 bytes more: 16,777,216 bytes of input give a
  // buffer of 18,874,384.
  std::vector<uint8_t> out(input.size() * 9 / 8 + 16);
  krt::LzssCodec codec;
  int status = 0;
  out.resize(static_cast<size_t>(codec.CompressBuffer(input.data(), static_cast<int32_t>(input.size()), out.data(),
                                                      static_cast<int32_t>(out.size()), &status)));
  return out;
}

void BM_LzssCompress(benchmark::State& state) {
  const auto& input = DesignBytes();
  if (input.empty()) {
    state.SkipWithError("shared test data absent");
    return;
  }
  std::vector<uint8_t> out(input.size() * 9 / 8 + 16);
  krt::LzssCodec codec;
  int32_t length = 0;
  for (auto _ : state) {
    int status = 0;
    length = codec.CompressBuffer(input.data(), static_cast<int32_t>(input.size()), out.data(),
                                  static_cast<int32_t>(out.size()), &status);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
  // Taken from the last pass: packed size over input size, so smaller is better.
  state.counters["ratio"] = static_cast<double>(length) / static_cast<double>(input.size());
}
BENCHMARK(BM_LzssCompress)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LzssExpand(benchmark::State& state) {
  const auto& input = DesignBytes();
  if (input.empty()) {
    state.SkipWithError("shared test data absent");
    return;
  }
  const std::vector<uint8_t> packed = Compressed();
  std::vector<uint8_t> out(input.size());
  krt::LzssCodec codec;
  for (auto _ : state) {
    int status = 0;
    benchmark::DoNotOptimize(codec.ExpandBuffer(packed.data(), static_cast<int32_t>(packed.size()),
                                                static_cast<int32_t>(packed.size()), out.data(),
                                                static_cast<int32_t>(out.size()), &status));
  }
  // Speed counts in bytes given back, as a receiver sees it.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
  if (out != input) state.SkipWithError("the expansion differs from the input");
}
BENCHMARK(BM_LzssExpand)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
