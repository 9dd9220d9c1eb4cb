// Cells of a filled outline with a hole (rings) drawn in two passes, fill then outline, at
// 1600 x 1200: straight from the file, recorded into the view's list, and replayed from it.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/view_fit.h"
#include "engine/core/design_preparation.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_services.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "tests/support/design_builder.h"
#include "tests/support/element_fixtures.h"

namespace {

using krt::test::DesignBuilder;
using krt::test::ElementSpec;

constexpr int kSpacing = 1000, kOuter = 800, kHoleInset = 200;
constexpr uint16_t kHole = 0x8000;

// A grid of rings: each a cell of an outer square filled in colour 4 and a hole square.
std::string WriteRings(int cells) {
  DesignBuilder b;
  int per_row = 1;
  while (per_row * per_row < cells) ++per_row;
  for (int i = 0; i < cells; ++i) {
    const int32_t x = (i % per_row) * kSpacing, y = (i / per_row) * kSpacing;
    const ElementSpec outer = krt::test::SquareAt(x, y, kOuter, 1, 4);
    const ElementSpec hole =
        krt::test::SquareAt(x + kHoleInset, y + kHoleInset, kOuter - 2 * kHoleInset, 2, -1, kHole);
    const int32_t words = static_cast<int32_t>(36 + outer.body.size() + outer.linkages.size() + hole.body.size());
    b.Element(krt::test::CellHeader(words, {x, y, 0, x + kOuter, y + kOuter, 0}, false));
    b.Element(outer);
    b.Element(hole);
  }
  b.EndWord();
  return b.WriteTo("rings.dgn");
}

enum class Draw { kDirect, kRecord, kReplay };

void RedrawRings(benchmark::State& state, Draw how) {
  const int cells = static_cast<int>(state.range(0));
  const int width = 1600, height = 1200;
  const std::string path = WriteRings(cells);
  krt::InitializeEngine();
  const int instance = krt::bench::OpenFittedDesign(path, width, height);
  if (!instance) {
    state.SkipWithError("the design did not open");
    krt::ShutdownEngine();
    return;
  }
  krt::InstanceRecord* r = krt::GetInstanceRecord(instance);
  krt::ViewRecord* view = r->Views[r->CurrentView].get();
  view->Flags1 |= krt::view_flag::kAreaFill;
  r->NoDisplayList = how == Draw::kDirect ? 1 : 0;

  platform::BitmapHandle surface = platform::CreateBitmap(width, height, 1, 32);
  platform::DcHandle dc = platform::CreateDeviceContext(surface, {});
  const platform::Rect bounds{0, 0, width, height};
  krt::RequestViewUpdate(instance, krt::kUpdateFullRedraw);
  krt::PaintView(instance, dc, bounds, nullptr);
  for (auto _ : state) {
    // A recording starts from an invalid picture every time; a replay keeps the one it has.
    if (how == Draw::kRecord) view->ClearDisplayList();
    krt::RequestViewUpdate(instance, krt::kUpdateFullRedraw);
    krt::PaintView(instance, dc, bounds, nullptr);
  }
  // The fill must really be there: a share of sampled pixels in the fill colour.
  const auto& fill_entry = r->Settings->ColorTables[krt::kDrawingColors][4];
  const uint32_t fill = platform::RgbColor(fill_entry[0], fill_entry[1], fill_entry[2]);
  int filled = 0, sampled = 0;
  for (int y = 0; y < height; y += 2)
    for (int x = 0; x < width; x += 2, ++sampled)
      if ((platform::GetPixel(dc, x, y) & 0xFFFFFF) == fill) ++filled;
  state.counters["fill_share"] = static_cast<double>(filled) / sampled;
  state.SetItemsProcessed(state.iterations() * cells);
  krt::FreeBackBuffer(instance);
  platform::DeleteDC(dc);
  platform::DeleteObject(surface);
  krt::ShutdownEngine();
}

void BM_FilledRingCellsDirect(benchmark::State& state) { RedrawRings(state, Draw::kDirect); }
void BM_FilledRingCellsRecord(benchmark::State& state) { RedrawRings(state, Draw::kRecord); }
void BM_FilledRingCellsReplay(benchmark::State& state) { RedrawRings(state, Draw::kReplay); }
BENCHMARK(BM_FilledRingCellsDirect)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilledRingCellsRecord)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilledRingCellsReplay)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
