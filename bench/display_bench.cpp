// What a viewer does with a large design: open it and walk every element header (a memory scan,
// not a parse), and open, stroke and redraw a view of mixed elements; plus what an open design
// holds in memory against its file size; and a redraw of shared-cell instances.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/drawn_share.h"
#include "bench/mixed_design.h"
#include "bench/view_fit.h"
#include "bench/process_memory.h"
#include "engine/core/attached_files.h"
#include "engine/core/design_preparation.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/element_display.h"
#include "engine/display/element_renderer.h"
#include "engine/display/view_record.h"
#include "engine/tools/view_operations.h"
#include "engine/elements/element_index.h"
#include "engine/display/paint_view.h"
#include "engine/geometry/field_codecs.h"
#include "tests/support/design_builder.h"
#include "tests/support/test_files.h"

namespace {

using krt::bench::Arc;
using krt::bench::LineString;
using krt::bench::WriteDesign;
using krt::test::DesignBuilder;
using krt::test::ElementSpec;

// 1,000 shared-cell definitions of a line string and, with arcs, an arc each, and that many
// instances of them laid out on a grid, each turned and scaled a little.
std::string WriteSharedCellDesign(int definitions, int instances, bool arcs,
                                  const std::string& name) {
  DesignBuilder b;
  b.WorkingUnits(10, 1000, "m", "dm");
  b.View(1, 0x80, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}, {4000000, 3000000, 0});
  auto named = [](ElementSpec s, int n) {
    s.body.resize(72, 0);
    s.body[82 - 18] = static_cast<uint16_t>('C' | ('0' + n / 100 % 10) << 8);
    s.body[83 - 18] = static_cast<uint16_t>(('0' + n / 10 % 10) | ('0' + n % 10) << 8);
    s.body[84 - 18] = 0;
    return s;
  };
  for (int d = 0; d < definitions; ++d) {
    ElementSpec definition;
    definition.type = 34;
    b.Element(named(definition, d));
    ElementSpec shape = LineString(0, 0);
    shape.complex = true;
    b.Element(shape);
    if (!arcs) continue;
    ElementSpec arc = Arc(1500, 1000, 600 + d % 7 * 50);
    arc.complex = true;
    b.Element(arc);
  }
  for (int i = 0; i < instances; ++i) {
    const int32_t x = (i % 1000) * 4000, y = (i / 1000) * 3000;
    ElementSpec instance;
    instance.type = 35;
    instance.range = {x, y, 0, x + 3000, y + 2000, 0};
    instance = named(instance, i % definitions);
    const double a = (i % 10) * 0.01, scale = 0.9 + (i % 3) * 0.05;
    const double m[4] = {std::cos(a) * scale, -std::sin(a) * scale, std::sin(a) * scale,
                         std::cos(a) * scale};
    for (int k = 0; k < 4; ++k) krt::SetElementDouble(instance.body.data(), 38 - 18 + 4 * k, m[k]);
    instance.body[74 - 18] = static_cast<uint16_t>(x & 0xFFFF);
    instance.body[75 - 18] = static_cast<uint16_t>(x >> 16);
    instance.body[76 - 18] = static_cast<uint16_t>(y & 0xFFFF);
    instance.body[77 - 18] = static_cast<uint16_t>(y >> 16);
    b.Element(instance);
  }
  b.EndWord();
  return krt::test::WriteScratchFile(name, b.Bytes());
}

int Open(const std::string& path) {
  int instance = krt::AllocateInstance();
  if (krt::OpenInstance(instance, path.c_str(), krt::kKindDgn2d, -1, krt::kFileModeReadOnly,
                        nullptr) != instance)
    return 0;
  return instance;
}

// The design opened and its view fitted to its extents in a window of that size; 0 when it did
// not open.
int OpenFitted(const std::string& path, int width, int height) {
  int instance = Open(path);
  if (!instance || krt::PrepareActiveDesign(instance) != 0) return 0;
  krt::bench::FitViewToExtents(instance, width, height);
  return instance;
}

krt::FileBlock* MasterBlock(int instance) {
  krt::InstanceRecord* r = krt::GetInstanceRecord(instance);
  char name[krt::kMaxPath];
  std::snprintf(name, sizeof name, "%s", r->AttachedFiles->Name);
  krt::FileBlock* block = nullptr;
  krt::OpenFileAndGetRecord(instance, name, krt::kFileModeReadOnly, 0, 1, &block);
  return block;
}

long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

void BM_WalkElementHeaders(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0));
  std::string path = WriteDesign(elements, false, "walk.dgn");
  krt::InitializeEngine();
  long before = ResidentBytes();
  int instance = Open(path);
  krt::FileBlock* block = instance ? MasterBlock(instance) : nullptr;
  if (!block) {
    state.SkipWithError("the design did not open");
    krt::ShutdownEngine();
    return;
  }
  int walked = 0;
  for (auto _ : state) {
    int status = 0, position = krt::kFirstElementWord;
    walked = 0;
    for (;;) {
      const uint16_t* e = krt::ReadElementAtWord(position, block, &status);
      if (!e || status == krt::kReadEndWord) break;
      benchmark::DoNotOptimize(e[0]);
      position += e[1] + 2;
      ++walked;
    }
  }
  state.counters["elements"] = walked;
  state.counters["file_MB"] = block->Length / 1e6;
  state.counters["held_per_file_byte"] =
      static_cast<double>(ResidentBytes() - before) / static_cast<double>(block->Length);
  state.SetItemsProcessed(state.iterations() * walked);
  krt::ShutdownEngine();
}
BENCHMARK(BM_WalkElementHeaders)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A redraw of the whole view: drawn from the file (the view keeps no list), replayed from the
// list the first paint recorded, or a pan of 100 pixels (back and forth) that scrolls the back
// buffer and replays the uncovered strip.
// kZoomDirect and kZoomReplay draw the view zoomed by 4 about its middle, the one from the file,
// the other from the list the fitted first paint recorded (its arcs stroked again at the zoom).
// kRecord and kZoomRecord draw afresh through the list (each redraw records anew), the fitted
// view and the one zoomed by 8: the zoomed one strokes and records only what its window shows.
enum class Redraw { kDirect, kReplay, kPan, kZoomDirect, kZoomReplay, kRecord, kZoomRecord };

// Redraws of the design fitted into a 1600 x 1200 view; items are what one redraw draws.
void RedrawFitted(benchmark::State& state, const std::string& path, int items, Redraw how) {
  const int width = 1600, height = 1200;
  krt::InitializeEngine();
  int instance = OpenFitted(path, width, height);
  if (!instance) {
    state.SkipWithError("the design did not open");
    krt::ShutdownEngine();
    return;
  }
  krt::InstanceRecord* r = krt::GetInstanceRecord(instance);
  r->NoDisplayList = how == Redraw::kDirect || how == Redraw::kZoomDirect ? 1 : 0;

  platform::BitmapHandle surface = platform::CreateBitmap(width, height, 1, 32);
  platform::DcHandle dc = platform::CreateDeviceContext(surface, {});
  const platform::Rect bounds{0, 0, width, height};
  krt::RequestViewUpdate(instance, krt::kUpdateFullRedraw);
  krt::PaintView(instance, dc, bounds, nullptr);
  // A quarter of the window's box about the middle of the design's band across the view's foot.
  if (how == Redraw::kZoomDirect || how == Redraw::kZoomReplay || how == Redraw::kZoomRecord)
    krt::ZoomAboutPixel(instance, width / 2, height * 0.95, 8);
  const int request = how == Redraw::kZoomReplay ? krt::kUpdateReplay : krt::kUpdateFullRedraw;
  int step = 100;
  for (auto _ : state) {
    if (how == Redraw::kPan) {
      r->PendingPanX = step;
      step = -step;
      krt::RequestViewUpdate(instance, krt::kUpdateRepaint);
    } else {
      krt::RequestViewUpdate(instance, request);
    }
    krt::PaintView(instance, dc, bounds, nullptr);
  }
  state.counters["drawn_share"] = krt::bench::DrawnShare(dc, width, height, r->BackgroundColor);
  state.SetItemsProcessed(state.iterations() * items);
  krt::FreeBackBuffer(instance);
  platform::DeleteDC(dc);
  platform::DeleteObject(surface);
  krt::ShutdownEngine();
}
void RedrawMixedElements(benchmark::State& state, Redraw how) {
  const int elements = static_cast<int>(state.range(0));
  RedrawFitted(state, WriteDesign(elements, true, "redraw.dgn"), elements, how);
}
void BM_RedrawMixedElements(benchmark::State& state) { RedrawMixedElements(state, Redraw::kDirect); }
void BM_ReplayMixedElements(benchmark::State& state) { RedrawMixedElements(state, Redraw::kReplay); }
void BM_PanReplayMixedElements(benchmark::State& state) { RedrawMixedElements(state, Redraw::kPan); }
BENCHMARK(BM_RedrawMixedElements)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayMixedElements)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanReplayMixedElements)->Arg(100000)->Unit(benchmark::kMillisecond);
void BM_ZoomDirectMixedElements(benchmark::State& state) { RedrawMixedElements(state, Redraw::kZoomDirect); }
void BM_ZoomReplayMixedElements(benchmark::State& state) { RedrawMixedElements(state, Redraw::kZoomReplay); }
BENCHMARK(BM_ZoomDirectMixedElements)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomReplayMixedElements)->Arg(100000)->Unit(benchmark::kMillisecond);
void BM_RecordMixedElements(benchmark::State& state) { RedrawMixedElements(state, Redraw::kRecord); }
void BM_ZoomRecordMixedElements(benchmark::State& state) { RedrawMixedElements(state, Redraw::kZoomRecord); }
BENCHMARK(BM_RecordMixedElements)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomRecordMixedElements)->Arg(100000)->Unit(benchmark::kMillisecond);

// The first paint of a freshly opened design: the element index, the scan, the recording and its
// progressive drawing behind the back buffer. The open itself (mapping the file) is not timed.
void BM_FirstPaintMixedElements(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0));
  const int width = 1600, height = 1200;
  const std::string path = WriteDesign(elements, true, "first_paint.dgn");
  platform::BitmapHandle surface = platform::CreateBitmap(width, height, 1, 32);
  platform::DcHandle dc = platform::CreateDeviceContext(surface, {});
  const platform::Rect bounds{0, 0, width, height};
  int32_t list_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    krt::InitializeEngine();
    const int instance = OpenFitted(path, width, height);
    if (!instance) {
      state.SkipWithError("the design did not open");
      krt::ShutdownEngine();
      break;
    }
    krt::RequestViewUpdate(instance, krt::kUpdateFullRedraw);
    state.ResumeTiming();
    krt::PaintView(instance, dc, bounds, nullptr);
    state.PauseTiming();
    krt::InstanceRecord* r = krt::GetInstanceRecord(instance);
    krt::ViewRecord* view = r->Views[r->CurrentView].get();
    list_bytes = view->Display ? view->Display->Count() * 4 : 0;
    krt::FreeBackBuffer(instance);
    krt::ShutdownEngine();
    state.ResumeTiming();
  }
  state.counters["list_MB"] = list_bytes / 1e6;
  state.SetItemsProcessed(state.iterations() * elements);
  platform::DeleteDC(dc);
  platform::DeleteObject(surface);
}
BENCHMARK(BM_FirstPaintMixedElements)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

// What the first paint of a freshly opened design leaves in memory, apart: the memory copy of the
// file, the element index, the display list and the bitmaps (the back buffer and the window's
// surface); and the process's resident peak over the open and the paint, against the file.
// Second argument 0: the runs recorded plain, not packed, for the comparison.
void BM_FirstPaintMemory(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0));
  krt::DisplayList::SetCompaction(state.range(1) != 0);
  const int width = 1600, height = 1200;
  const std::string path = WriteDesign(elements, true, "first_paint_memory.dgn");
  double copy = 0, index = 0, list = 0, list_used = 0, bitmaps = 0, peak = 0, file = 0;
  for (auto _ : state) {
    krt::InitializeEngine();
    const bool measured = krt::bench::ResetPeak();
    const long before = krt::bench::ReadStatus("VmRSS:");
    const int instance = OpenFitted(path, width, height);
    if (!instance) {
      state.SkipWithError("the design did not open");
      krt::ShutdownEngine();
      break;
    }
    platform::BitmapHandle surface = platform::CreateBitmap(width, height, 1, 32);
    platform::DcHandle dc = platform::CreateDeviceContext(surface, {});
    krt::RequestViewUpdate(instance, krt::kUpdateFullRedraw);
    krt::PaintView(instance, dc, platform::Rect{0, 0, width, height}, nullptr);
    const long after = krt::bench::ReadStatus("VmHWM:");
    krt::InstanceRecord* r = krt::GetInstanceRecord(instance);
    krt::ViewRecord* view = r->Views[r->CurrentView].get();
    krt::FileBlock* block = MasterBlock(instance);
    const krt::ElementIndex* positions = r->AttachedFiles->PositionIndex;
    file = block ? block->Length / 1e6 : 0;
    copy = block ? block->CopyCapacity() / 1e6 : 0;
    index = positions ? positions->Capacity() * sizeof(krt::IndexEntry) / 1e6 : 0;
    list = view->Display ? view->Display->Capacity() * sizeof(int32_t) / 1e6 : 0;
    list_used = view->Display ? view->Display->Count() * sizeof(int32_t) / 1e6 : 0;
    bitmaps = 2.0 * width * height * 4 / 1e6;
    if (measured && before > 0 && after > 0) peak = (after - before) / 1024.0;
    krt::FreeBackBuffer(instance);
    platform::DeleteDC(dc);
    platform::DeleteObject(surface);
    krt::ShutdownEngine();
  }
  state.counters["file_MB"] = file;
  state.counters["copy_MB"] = copy;
  state.counters["index_MB"] = index;
  state.counters["list_MB"] = list;
  // What the items hold, against the reservation above: the compactness of the recording.
  state.counters["list_bytes_per_element"] = list_used * 1e6 / elements;
  state.counters["bitmaps_MB"] = bitmaps;
  state.counters["peak_MB"] = peak;
  state.counters["peak_per_file"] = file > 0 ? (peak - bitmaps) / file : 0;
  krt::DisplayList::SetCompaction(true);
}
BENCHMARK(BM_FirstPaintMemory)->Args({1000000, 1})->Args({1000000, 0})->Iterations(1)->Unit(benchmark::kMillisecond);

// Every instance finds its definition by name and walks its components through the instance
// transform. Second argument 1: each definition also holds an arc, which inside a shared cell is
// always stroked (the small-arc shortcut is off while nested).
void BM_RedrawSharedCells(benchmark::State& state) {
  const int instances = static_cast<int>(state.range(0));
  const bool arcs = state.range(1) != 0;
  RedrawFitted(state, WriteSharedCellDesign(1000, instances, arcs, "shared_cells.dgn"), instances,
               Redraw::kDirect);
}
BENCHMARK(BM_RedrawSharedCells)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

// The design-file scan of a redraw drawing straight into the view, and recording into its
// display list while it draws: what recording costs on top, and what the list holds.
void ScanMixedElements(benchmark::State& state, bool record) {
  const int elements = static_cast<int>(state.range(0));
  const int width = 1600, height = 1200;
  std::string path = WriteDesign(elements, true, record ? "record.dgn" : "direct.dgn");
  krt::InitializeEngine();
  int instance = OpenFitted(path, width, height);
  if (!instance) {
    state.SkipWithError("the design did not open");
    krt::ShutdownEngine();
    return;
  }
  krt::InstanceRecord* r = krt::GetInstanceRecord(instance);
  krt::ViewRecord* view = r->Views[r->CurrentView].get();
  platform::BitmapHandle surface = platform::CreateBitmap(width, height, 1, 32);
  platform::DcHandle dc = platform::CreateDeviceContext(surface, {});
  view->Dc = dc;
  view->FixedContext = 1;
  std::vector<uint8_t> levels(64, 1);
  krt::DisplayList list(instance);
  for (auto _ : state) {
    if (record) {
      list.Clear();
      view->Display = &list;
      view->DisplayListState = 1;
      list.BeginRecording(view, false);
    }
    r->Renderer->ScanDesignFile(0, levels.data(), 0, r->AttachedFiles);
    if (record) {
      list.EndRecording(view);
      view->DisplayListState = 0;
      view->Display = nullptr;
    }
  }
  if (record) state.counters["list_bytes_per_element"] = list.Count() * 4.0 / elements;
  state.SetItemsProcessed(state.iterations() * elements);
  krt::ReleasePenOfView(view);
  view->Dc = {};
  platform::DeleteDC(dc);
  platform::DeleteObject(surface);
  krt::ShutdownEngine();
}
void BM_ScanDirect(benchmark::State& state) { ScanMixedElements(state, false); }
void BM_ScanRecording(benchmark::State& state) { ScanMixedElements(state, true); }
BENCHMARK(BM_ScanDirect)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanRecording)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
