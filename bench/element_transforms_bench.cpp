// Every move, copy, rotate and scale of an element goes through the per-element transforms and
// the chain operations: these measure a move of a large 2D chain and the transform of mixed
// elements (lines, line strings, arcs and texts).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/engine_state.h"
#include "engine/elements/arc_builders.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/cell_builders.h"
#include "engine/elements/chain_transforms.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/elements/element_transforms.h"
#include "engine/elements/line_builders.h"
#include "engine/elements/text_builders.h"

namespace {

// A cell header of a 2D file followed by n component lines.
void CellOfLines(int n, krt::ElementChain* chain) {
  krt::ElementAttributes a;
  a.XScale = a.YScale = a.ZScale = 1;
  krt::ElementChain* head = krt::builder::StartChain(chain, 2);
  krt::BuildCellHeaderFromV8(0, a, krt::LinkElement(head));
  krt::Engine().elements.PendingComplexBit = krt::kComplexBit;
  for (int i = 0; i < n; ++i) {
    krt::ElementChain* link = krt::builder::NextLink(chain);
    krt::BuildLine2d(0, {i * 10.0, 0, 0}, {i * 10.0 + 5, 50, 0}, krt::BufferWords(link), a);
    uint16_t* h = krt::LinkElement(head);
    h[18] = static_cast<uint16_t>(h[18] + 20);
  }
  krt::Engine().elements.PendingComplexBit = 0;
}

void BM_MoveChain2d(benchmark::State& state) {
  krt::InitializeEngine();
  const int n = static_cast<int>(state.range(0));
  krt::ElementChain chain;
  CellOfLines(n, &chain);
  double x = 0;
  for (auto _ : state) {
    krt::SetSavedPoint(0, {x, 0, 0});
    x += 1;
    benchmark::DoNotOptimize(krt::MoveElementChain(0, &chain, {x, 0, 0}, krt::kMoveFollow));
  }
  state.SetItemsProcessed(state.iterations() * (n + 1));
  krt::ShutdownEngine();
}
BENCHMARK(BM_MoveChain2d)->Arg(1000);

// Mixed elements as a file holds them, one buffer each.
std::vector<std::vector<uint16_t>> MixedElements(int n) {
  std::vector<std::vector<uint16_t>> out;
  krt::ElementAttributes a;
  a.TextWidth = a.TextHeight = 6;
  a.PrimaryAxis = 120;
  a.SecondaryAxis = 80;
  a.SweepAngle = 200;
  a.Rotation = 15;
  const krt::Point3d square[5] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}, {0, 0, 0}};
  for (int i = 0; i < n; ++i) {
    std::vector<uint16_t> b(krt::kElementBufferWords);
    switch (i % 4) {
      case 0: krt::BuildLine2d(0, {0, 0, 0}, {i * 1.0, 77, 0}, b.data(), a); break;
      case 1: krt::BuildVertexElement2d(0, 4 << 8, square, 5, b.data(), a); break;
      case 2: {
        krt::ElementChain c;
        krt::BuildArcElement(0, &c, &a);
        std::copy_n(krt::BufferWords(&c), b.size(), b.begin());
        break;
      }
      case 3: krt::BuildText2d(0, 100, 200, "A TEXT", b.data(), a); break;
    }
    out.push_back(std::move(b));
  }
  return out;
}

void BM_TransformElements2d(benchmark::State& state) {
  krt::InitializeEngine();
  const int type = static_cast<int>(state.range(0));
  std::vector<std::vector<uint16_t>> elements = MixedElements(100000);
  krt::Transform t;
  krt::BuildScaleRotateTransform(1, 1, 1, 30, &t);
  t.matrix[3][0] = 10;
  size_t done = 0;
  for (auto _ : state) {
    for (size_t i = static_cast<size_t>(type); i < elements.size(); i += 4) {
      krt::TransformElementWithRange2d(0, elements[i].data(), t);
      ++done;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(done));
  krt::ShutdownEngine();
}
// 0 lines, 1 line strings of 5 vertices, 2 arcs, 3 texts: a quarter of 100,000 elements each.
BENCHMARK(BM_TransformElements2d)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
