// What the control's input costs on a real design at 1600x1200: a mouse move (design point,
// readout and KrtMouseMove), a resting timer tick (positions compared only), and the tick that
// locates the element under the resting cursor for KrtMouseOver.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "engine/core/engine_state.h"
#include "platform/window/window.h"
#include "tests/support/test_files.h"

namespace {

constexpr int kWidth = 1600, kHeight = 1200;

// A control showing samp7.dgn fitted to its window, with mouse-over on; null when the design is
// absent or does not open.
struct Viewer {
  platform::ModuleLock lock;
  std::unique_ptr<krt::control::KrtcustomCtrl> control;
  platform::Window page;

  bool Open(benchmark::State& state) {
    const std::string path = krt::test::TestDataFile("dgn-v7/samp7.dgn");
    if (path.empty()) {
      state.SkipWithError("shared test data absent");
      return false;
    }
    control = std::make_unique<krt::control::KrtcustomCtrl>(&lock);
    control->ResetState();
    platform::WindowClass page_class;
    if (!platform::GetWindowClassInfo("BenchInputPage", &page_class)) {
      page_class.className = "BenchInputPage";
      page_class.proc = platform::DefWindowProc;
      platform::RegisterWindowClass(page_class);
    }
    page = platform::CreateWindowEx(0, "BenchInputPage", "page", platform::WS_POPUP, 0, 0, kWidth, kHeight,
                                    platform::Window(), platform::Menu());
    platform::ShowWindow(page, platform::SW_SHOW);
    control->InPlaceActivate(page, platform::Rect{0, 0, kWidth, kHeight});
    Put("ScrollBars", platform::Variant::Bool(false));
    Put("DesignFile", platform::Variant::Str(path));
    Put("DesignFileFunction", platform::Variant::I2(1));
    Put("Zoom", platform::Variant::I2(7));
    Put("MouseOverEvent", platform::Variant::I2(1));
    platform::UpdateWindow(control->window());
    if (!control->IsFileOpen(control->instance_index())) {
      state.SkipWithError("the design did not open");
      return false;
    }
    // The cursor rests in the middle of the view.
    platform::Point middle{kWidth / 2, kHeight / 2};
    platform::ClientToScreen(control->window(), &middle);
    platform::InjectMouseMove(middle);
    platform::PumpMessages();
    return true;
  }
  void Put(const char* name, platform::Variant v) {
    std::vector<platform::Variant> args{std::move(v)};
    control->InvokeByName(name, platform::DISPATCH_PROPERTYPUT, args);
  }
  ~Viewer() {
    control.reset();
    if (page) platform::DestroyWindow(page);
    krt::ShutdownEngine();
  }
};

void BM_MouseMove(benchmark::State& state) {
  Viewer v;
  if (!v.Open(state)) return;
  int x = 0;
  for (auto _ : state) {
    x = (x + 7) % kWidth;
    platform::SendMessage(v.control->window(), platform::WM_MOUSEMOVE, 0, platform::MakeLParam(x, kHeight / 2));
  }
}
BENCHMARK(BM_MouseMove)->Unit(benchmark::kMicrosecond);

void BM_RestingTick(benchmark::State& state) {
  Viewer v;
  if (!v.Open(state)) return;
  krt::control::InputState& in = v.control->input();
  for (auto _ : state) {
    in.MouseOverState = 1;  // resting, far from the birth time
    platform::SendMessage(v.control->window(), platform::WM_TIMER, krt::control::kControlTimer, 0);
  }
}
BENCHMARK(BM_RestingTick)->Unit(benchmark::kMicrosecond);

void BM_MouseOverLocateTick(benchmark::State& state) {
  Viewer v;
  if (!v.Open(state)) return;
  krt::control::InputState& in = v.control->input();
  for (auto _ : state) {
    in.TimerCursorX = in.CursorX;
    in.TimerCursorY = in.CursorY;
    in.MouseOverState = 2;  // the next resting tick reaches the birth time and locates
    platform::SendMessage(v.control->window(), platform::WM_TIMER, krt::control::kControlTimer, 0);
  }
}
BENCHMARK(BM_MouseOverLocateTick)->Unit(benchmark::kMicrosecond);

}  // namespace
