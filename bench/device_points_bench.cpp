// Every primitive of every view passes through the device points: a circle's points projected,
// thinned to one a pixel and flushed as one polyline onto a bitmap, at a large and a small scale.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/device_points.h"
#include "engine/display/element_display.h"
#include "engine/geometry/line_output.h"
#include "platform/gdi/gdi.h"

namespace {

constexpr int kSize = 512;

void BM_CircleThroughDevicePoints(benchmark::State& state) {
  krt::InitializeEngine();
  krt::InstanceRecord* r = krt::GetInstanceRecord(krt::kDefaultInstance);
  r->CurrentView = 0;
  r->ActiveKind = krt::kKindDgn2d;
  krt::ViewRecord* v = r->Views[0].get();
  platform::DcHandle dc = platform::CreateCompatibleDC({});
  platform::BitmapHandle bitmap = platform::CreateBitmap(kSize, kSize, 1, 32);
  platform::BitmapHandle old = platform::SelectObject(dc, bitmap);
  v->Dc = dc;
  v->PixelWidth = v->PixelHeight = kSize;
  v->WindowArea[3] = v->WindowArea[4] = 1000;
  // range(0) pixels per thousand design units: 512 draws a large circle, 5 a dot.
  v->XScale = v->YScale = static_cast<double>(state.range(0)) / 1000.0;
  const int points = 2000;
  for (auto _ : state) {
    for (int i = 0; i <= points; ++i) {
      const double a = 2 * std::numbers::pi * i / points;
      krt::GetCurrentSegment().Start = {500 + 400 * std::cos(a), 500 + 400 * std::sin(a), 0};
      krt::AddDevicePoint2D(r);
    }
    krt::FlushDevicePoints(krt::kDefaultInstance, 0, 0, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * (points + 1));
  v->Dc = {};
  platform::SelectObject(dc, old);
  platform::DeleteObject(bitmap);
  platform::DeleteDC(dc);
  krt::ShutdownEngine();
}
BENCHMARK(BM_CircleThroughDevicePoints)->Arg(512)->Arg(5);

}  // namespace
