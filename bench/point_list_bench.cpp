// Every stroked point passes through an append, and fences test points against polygons while
// views are drawn: these measure both.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "engine/core/engine_state.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/trig_tables.h"

namespace {

// Three separate loops time list appends, table lookups of sine and cosine, and a point-in-polygon
// test. Each prepares its lists or tables before timing starts. Rates count points, degrees or
// vertices rather than passes, so different sizes can be compared.
void BM_AppendIntoReusedSharedList(benchmark::State& state) {
  krt::CreateSharedPointLists();
  krt::PointList* list = krt::SharedPointList(1);
  const int points = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Without this the list would grow by another full set of points in each pass.
    list->Clear();
    for (int i = 0; i < points; ++i) list->AppendXY(i, -i);
    benchmark::DoNotOptimize(list->data());
  }
  state.SetItemsProcessed(state.iterations() * points);
  krt::FreeSharedPointLists();
}
BENCHMARK(BM_AppendIntoReusedSharedList)->Arg(100)->Arg(10000);

void BM_TableSine(benchmark::State& state) {
  krt::BuildTrigTables();
  for (auto _ : state) {
    double sum = 0;
    // The half-degree offset asks for angles between whole degrees, 0.5 to 359.5.
    for (int a = 0; a < 360; ++a) sum += krt::TableSine(a + 0.5) + krt::TableCosine(a + 0.5);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 360);
}
BENCHMARK(BM_TableSine);

void BM_PointInPolygon(benchmark::State& state) {
  const int vertices = static_cast<int>(state.range(0));
  // One place more than the vertices, as the loop repeats the starting point at angle 2 pi to
  // close the ring.
  krt::PointList polygon(vertices + 1);
  for (int i = 0; i <= vertices; ++i) {
    double a = 2 * std::numbers::pi * i / vertices;
    polygon.AppendXY(1000 * std::cos(a), 1000 * std::sin(a));
  }
  for (auto _ : state) {
    // The point lies about 42 from the centre of a ring of radius 1000, so it is well inside.
    benchmark::DoNotOptimize(krt::PointInPolygon2d(12.5, -40.25, polygon));
  }
  state.SetItemsProcessed(state.iterations() * vertices);
}
BENCHMARK(BM_PointInPolygon)->Arg(100)->Arg(5000);

}  // namespace
