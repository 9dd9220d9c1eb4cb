// One tick of the element animations: 1,000 flashing lines in a 1600 x 1200 view, each tick
// highlighting or drawing every line again.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "engine/elements/current_element.h"
#include "engine/tools/element_animation.h"
#include "platform/window/window.h"
#include "tests/support/design_builder.h"

namespace {

constexpr int kWidth = 1600, kHeight = 1200, kLines = 1000;

// Only Step is timed. The design has to be written before it is opened, and the view needs its
// window and its scale before the first tick draws.
void BM_FlashTickOfAThousandLines(benchmark::State& state) {
  krt::test::DesignBuilder b;
  std::vector<int> lines;
  for (int i = 0; i < kLines; ++i)
    lines.push_back(b.Line2d(i * 1600 / kLines, 0, 1600 - i * 1600 / kLines, 1200));
  b.EndWord();
  const std::string path = b.WriteTo("bench_animation.dgn");
  krt::InitializeEngine();
  const int instance = krt::AllocateInstance();
  krt::OpenInstance(instance, path.c_str(), krt::kKindDgn2d, 0, krt::kFileModeReadOnly, nullptr);
  krt::InstanceRecord* r = krt::GetInstanceRecord(instance);
  r->LevelDisplay.fill(1);
  krt::ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  platform::WindowClass c;
  c.className = "krt-bench-animation";
  c.proc = platform::DefWindowProc;
  platform::RegisterWindowClass(c);
  v->Window = platform::CreateWindowEx(0, c.className, "", platform::WS_POPUP | platform::WS_VISIBLE, 0, 0,
                                       kWidth, kHeight, platform::Window(), platform::Menu());
  // The pixel rectangle and the design window get the same extent and the scale is 1, so a design
  // unit is one pixel and the lines span the full view.
  v->PixelRect[0] = v->PixelRect[1] = 0;
  v->PixelRect[2] = kWidth;
  v->PixelRect[3] = kHeight;
  v->WindowArea[0] = v->WindowArea[1] = 0;
  v->WindowArea[3] = kWidth;
  v->WindowArea[4] = kHeight;
  v->XScale = v->YScale = 1;
  v->PixelWidth = kWidth;
  v->PixelHeight = kHeight;
  krt::FileSettings* s = r->Settings;
  // A list the settings already hold is kept, and one is made only where there is none, since Add
  // is called through the pointer.
  if (!s->Animations) s->Animations = std::make_unique<krt::ElementAnimationList>(instance);
  for (int at : lines)
    s->Animations->Add(krt::animation_kind::kFlash, r->AttachedFiles->File, at, r->AttachedFiles, nullptr);
  for (auto _ : state) s->Animations->Step();
  state.SetItemsProcessed(state.iterations() * kLines);
  // The view is reached through the instance's record, so its window is destroyed before the
  // engine shuts down.
  platform::DestroyWindow(v->Window);
  krt::ShutdownEngine();
}
BENCHMARK(BM_FlashTickOfAThousandLines)->Unit(benchmark::kMillisecond);

}  // namespace
