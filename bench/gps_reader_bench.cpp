// What the GPS reader costs: the sentence reader over a receiver's usual output, and one
// sentence from the far side of a pseudo-terminal to KrtNMEASentence fired on the UI thread.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/gps_reader.h"
#include "control/krtcustom_ctrl.h"
#include "engine/core/engine_state.h"
#include "engine/core/text_util.h"
#include "platform/window/window.h"

namespace {

// One second of a receiver at 4800 baud: fix, satellites and course, with the noise of a line
// that came up mid-sentence.
const std::string kBurst =
    "0.9,545.4,M\r\n"
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
    "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n"
    "$GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75\r\n"
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"
    "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48\r\n";

void BM_SentenceReader(benchmark::State& state) {
  krt::control::NmeaSentenceReader reader;
  size_t sentences = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(kBurst.data());
  const krt::control::NmeaSentenceReader::Sink count = [&sentences](const std::string&) { ++sentences; };
  for (auto _ : state) reader.Put(bytes, kBurst.size(), count);
  benchmark::DoNotOptimize(sentences);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBurst.size()));
}
BENCHMARK(BM_SentenceReader);

// A control listening on COM3, a pseudo-terminal whose far side the bench writes.
struct Listener {
  platform::ModuleLock lock;
  std::unique_ptr<krt::control::KrtcustomCtrl> control;
  platform::Window page;
  int master = -1;
  size_t fired = 0;

  bool Start(benchmark::State& state) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      state.SkipWithError("no pseudo-terminal");
      return false;
    }
    control = std::make_unique<krt::control::KrtcustomCtrl>(&lock);
    control->ResetState();
    platform::WindowClass page_class;
    if (!platform::GetWindowClassInfo("BenchGpsPage", &page_class)) {
      page_class.className = "BenchGpsPage";
      page_class.proc = platform::DefWindowProc;
      platform::RegisterWindowClass(page_class);
    }
    page = platform::CreateWindowEx(0, "BenchGpsPage", "page", platform::WS_POPUP, 0, 0, 200, 100,
                                    platform::Window(), platform::Menu());
    control->InPlaceActivate(page, platform::Rect{0, 0, 200, 100});
    control->connection().Advise([this](platform::DispId id, std::span<platform::Variant>) {
      if (id == krt::control::kKrtNMEASentence) ++fired;
    });
    krt::AddNameValuePair(&krt::Engine().dialogs.options.NameList, "COM3", ::ptsname(master), false);
    std::vector<platform::Variant> args{platform::Variant::I4(3)};
    if (control->InvokeByName("GPSStartListen", platform::DISPATCH_METHOD, args).value.i4() != 0) {
      state.SkipWithError("the reader did not start");
      return false;
    }
    // Bytes written before the reader made the port raw would be cooked.
    termios t{};
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::tcgetattr(master, &t) == 0 && (t.c_lflag & ICANON) && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  ~Listener() {
    control.reset();
    if (page) platform::DestroyWindow(page);
    if (master >= 0) ::close(master);
    krt::ShutdownEngine();
  }
};

void BM_SentenceToEvent(benchmark::State& state) {
  Listener l;
  if (!l.Start(state)) return;
  const std::string sentence = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
  for (auto _ : state) {
    const size_t before = l.fired;
    if (::write(l.master, sentence.data(), sentence.size()) != static_cast<ssize_t>(sentence.size())) {
      state.SkipWithError("write failed");
      break;
    }
    platform::WaitServingSentMessages([&l, before] { return l.fired != before; });
  }
}
BENCHMARK(BM_SentenceToEvent)->Unit(benchmark::kMicrosecond);

}  // namespace
