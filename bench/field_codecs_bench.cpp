// Decoding the fields of every vertex is on the redraw road: these measure its cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/geometry/field_codecs.h"

namespace {

void BM_GetElementDouble(benchmark::State& state) {
  std::vector<uint16_t> words(4096);
  // A double fills four words, so the buffer holds 1,024 of them, with the values 0, 2, 4 and so
  // on up to 2046.
  for (size_t i = 0; i < words.size(); i += 4) krt::SetElementDouble(words.data(), static_cast<int>(i), i * 0.5);
  for (auto _ : state) {
    double sum = 0;
    for (size_t i = 0; i < words.size(); i += 4) sum += krt::GetElementDouble(words.data(), static_cast<int>(i));
    // Using the sum keeps the compiler from dropping the decoding.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size() / 4));
}
BENCHMARK(BM_GetElementDouble);

void BM_GetElementLong(benchmark::State& state) {
  // Both halves of each long are equal, so it reads as 0x12341234 whichever half comes first.
  std::vector<uint16_t> words(4096, 0x1234);
  for (auto _ : state) {
    // The 2,048 values add up to about 625 thousand million, far beyond 32 bits.
    int64_t sum = 0;
    for (size_t i = 0; i < words.size(); i += 2) sum += krt::GetElementLong(words.data(), static_cast<int>(i));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size() / 2));
}
BENCHMARK(BM_GetElementLong);

}  // namespace
