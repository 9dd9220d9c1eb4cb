// What the association-key tree costs: 1,000,000 keys inserted into a fresh tree, the
// bytes each node takes in the array, and the bytes the array holds for each key after growing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "engine/tools/element_keys.h"

namespace {

constexpr int kKeys = 1000000;

std::vector<int32_t> Keys(bool shuffled) {
  std::vector<int32_t> keys(kKeys);
  std::iota(keys.begin(), keys.end(), 1);
  std::mt19937 random(1);
  if (shuffled) std::shuffle(keys.begin(), keys.end(), random);
  return keys;
}

// Range 0: keys in a random order; 1: in rising order, as a design's writer hands them out.
void BM_InsertMillionKeys(benchmark::State& state) {
  const std::vector<int32_t> keys = Keys(state.range(0) == 0);
  int capacity = 0;
  for (auto _ : state) {
    krt::ElementKeyTree tree;
    for (int i = 0; i < kKeys; ++i) tree.Insert(keys[i], i, 0, 0);
    capacity = tree.Capacity();
    benchmark::DoNotOptimize(tree.Find(keys[0]));
  }
  state.counters["bytes_per_node"] = sizeof(krt::ElementKeyNode);
  state.counters["array_bytes_per_key"] =
      static_cast<double>(capacity) * sizeof(krt::ElementKeyNode) / kKeys;
}
BENCHMARK(BM_InsertMillionKeys)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FindMillionKeys(benchmark::State& state) {
  const std::vector<int32_t> keys = Keys(true);
  krt::ElementKeyTree tree;
  for (int i = 0; i < kKeys; ++i) tree.Insert(keys[i], i, 0, 0);
  for (auto _ : state)
    for (int i = 0; i < kKeys; ++i) benchmark::DoNotOptimize(tree.FindIndex(keys[i]));
}
BENCHMARK(BM_FindMillionKeys)->Unit(benchmark::kMillisecond);

}  // namespace
