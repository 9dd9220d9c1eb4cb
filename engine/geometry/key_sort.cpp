#include "engine/geometry/key_sort.h"

#include <utility>

namespace krt {
namespace {

// Continuing with the smaller part keeps at most log2(count) + 1 ranges waiting, far below this
// for any 32-bit count.
constexpr int kMaxPendingRanges = 100;

struct NoPayload {
  void Save(int) {}
  void Restore(int) {}
  void Copy(int, int) {}
  void Swap(int, int) {}
};

struct PointerPayload {
  void** p;
  void* saved = nullptr;
  void Save(int i) { saved = p[i]; }
  void Restore(int i) { p[i] = saved; }
  void Copy(int to, int from) { p[to] = p[from]; }
  void Swap(int a, int b) { std::swap(p[a], p[b]); }
};

// A quicksort on the first key of each range, filling the hole the pivot leaves; the steps keep
// the order in which equal keys have always come out.
template <typename Payload>
void PivotSort(int32_t* key, Payload payload, int count) {
  if (!key || count < 2) return;
  struct Range {
    int l, r;
  };
  Range stack[kMaxPendingRanges];
  int top = 0;
  stack[top++] = {0, count - 1};
  while (top > 0) {
    auto [l, r] = stack[--top];
    while (l < r) {
      const int32_t pivot = key[l];
      payload.Save(l);
      int i = l, j = r;
      for (;;) {
        while (pivot < key[j]) --j;
        if (j <= i) {
          key[i] = pivot;
          payload.Restore(i);
          break;
        }
        std::swap(key[i], key[j]);
        payload.Swap(i, j);
        ++i;
        while (key[i] < pivot) ++i;
        if (j <= i) {
          key[j] = pivot;
          payload.Restore(j);
          i = j;
          break;
        }
        key[j] = key[i];
        payload.Copy(j, i);
        --j;
      }
      if (i - l < r - i) {
        stack[top++] = {i + 1, r};
        r = i - 1;
      } else {
        stack[top++] = {l, i - 1};
        l = i + 1;
      }
    }
  }
}

}  // namespace

void SortKeysWithPayload(int32_t* keys, void** payloads, int count) {
  if (!payloads) return SortIntArray(keys, count);
  PivotSort(keys, PointerPayload{payloads}, count);
}

void SortIntArray(int32_t* values, int count) { PivotSort(values, NoPayload{}, count); }

}  // namespace krt
