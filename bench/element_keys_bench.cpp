// What the association-key tree costs: 1,000,000 shuffled keys inserted into a fresh tree, the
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

std::vector<int32_t> ShuffledKeys() {
  std::vector<int32_t> keys(kKeys);
  std::iota(keys.begin(), keys.end(), 1);
  std::mt19937 random(1);
  std::shuffle(keys.begin(), keys.end(), random);
  return keys;
}

void BM_InsertMillionKeys(benchmark::State& state) {
  const std::vector<int32_t> keys = ShuffledKeys();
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
BENCHMARK(BM_InsertMillionKeys)->Unit(benchmark::kMillisecond);

void BM_FindMillionKeys(benchmark::State& state) {
  const std::vector<int32_t> keys = ShuffledKeys();
  krt::ElementKeyTree tree;
  for (int i = 0; i < kKeys; ++i) tree.Insert(keys[i], i, 0, 0);
  for (auto _ : state)
    for (int i = 0; i < kKeys; ++i) benchmark::DoNotOptimize(tree.FindIndex(keys[i]));
}
BENCHMARK(BM_FindMillionKeys)->Unit(benchmark::kMillisecond);

}  // namespace
