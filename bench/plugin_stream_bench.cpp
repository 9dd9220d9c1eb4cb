// The browser plug-in's stream road, its embedded print and its window's paint: a design of many
// lines streamed in 4,096-byte blocks until it opens, the open design printed black on an
// 800 x 600 page, and the embed's 800 x 600 window painted with a full redraw.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/stream_sink.h"
#include "engine/core/view_switches.h"
#include "engine/display/view_record.h"
#include "platform/gdi/gdi.h"
#include "platform/plugin_api/plugin_api.h"
#include "platform/window/window.h"
#include "plugin/plugin_calls.h"
#include "tests/support/design_builder.h"

namespace {

namespace p = platform;

std::string Design(int lines) {
  krt::test::DesignBuilder design;
  // View 1 on, all levels, over the whole run of lines.
  design.View(1, 0x80, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}, {lines * 10 + 600, 9000, 0});
  for (int i = 0; i < lines; ++i) design.Line2d(i * 10, (i * 37) % 9000, i * 10 + 500, 9000 - (i * 53) % 9000);
  design.EndWord();
  return design.Bytes();
}

p::NpError NoUrl(p::Npp, const char*, const char*) { return p::NPERR_NO_ERROR; }

struct Plugin {
  p::PluginFunctions functions;
  p::BrowserFunctions browser;
  Plugin() {
    browser.version = 9;
    browser.geturl = NoUrl;
    krt::plugin::GetEntryPoints(&functions);
    krt::plugin::InitializePlugin(&browser);
  }
  ~Plugin() { krt::plugin::ShutdownPlugin(); }
};

void Stream(p::Npp npp, std::string& bytes) {
  p::NpStream stream;
  stream.url = "http://127.0.0.1/bench.dgn";
  stream.end = static_cast<uint32_t>(bytes.size());
  uint16_t type = p::NP_NORMAL;
  krt::plugin::NPP_NewStream(npp, "image/x-dgn", &stream, false, &type);
  for (size_t at = 0; at < bytes.size(); at += 4096) {
    const auto length = static_cast<int32_t>(std::min<size_t>(4096, bytes.size() - at));
    krt::plugin::NPP_Write(npp, &stream, static_cast<int32_t>(at), length, bytes.data() + at);
  }
  krt::plugin::NPP_DestroyStream(npp, &stream, p::NPRES_DONE);
}

void BM_StreamUntilOpen(benchmark::State& state) {
  Plugin plugin;
  std::string bytes = Design(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    p::NppRecord npp;
    krt::plugin::NPP_New("image/x-dgn", &npp, p::NP_EMBED, 0, nullptr, nullptr, nullptr);
    Stream(&npp, bytes);
    krt::plugin::NPP_Destroy(&npp, nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_StreamUntilOpen)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// One embed in an 800 x 600 window of a page, its design streamed until it opened.
struct ShownEmbed {
  Plugin plugin;
  p::Window window;
  p::NppRecord npp;
  explicit ShownEmbed(int lines) {
    std::string bytes = Design(lines);
    p::WindowClass wc;
    wc.className = "PluginBenchPage";
    wc.proc = p::DefWindowProc;
    p::RegisterWindowClass(wc);
    window = p::CreateWindowEx(0, "PluginBenchPage", "", p::WS_POPUP | p::WS_VISIBLE, 0, 0, 800, 600, p::Window(),
                               p::Menu());
    krt::plugin::NPP_New("image/x-dgn", &npp, p::NP_EMBED, 0, nullptr, nullptr, nullptr);
    p::NpWindow place;
    place.window = window.raw();
    place.width = 800;
    place.height = 600;
    krt::plugin::NPP_SetWindow(&npp, &place);
    Stream(&npp, bytes);
  }
  ~ShownEmbed() {
    krt::plugin::NPP_Destroy(&npp, nullptr);
    p::DestroyWindow(window);
    p::UnregisterWindowClass("PluginBenchPage");
  }
  ShownEmbed(const ShownEmbed&) = delete;
  ShownEmbed& operator=(const ShownEmbed&) = delete;
};

void BM_EmbeddedPrint(benchmark::State& state) {
  ShownEmbed embed(static_cast<int>(state.range(0)));
  p::BitmapInfoHeader info;
  info.width = 800;
  info.height = -600;
  info.bitCount = 32;
  void* bits = nullptr;
  const p::BitmapHandle page = p::CreateDIBSection(p::DcHandle(), &info, p::DIB_RGB_COLORS, &bits);
  const p::DcHandle dc = p::CreateDeviceContext(page, p::DisplayCapabilities());
  for (auto _ : state) {
    p::PatBlt(dc, 0, 0, 800, 600, p::WHITENESS);
    p::NpPrint print;
    print.embed_print.window.width = 799;
    print.embed_print.window.height = 599;
    print.embed_print.platform_print = dc.raw();
    krt::plugin::NPP_Print(&embed.npp, &print);
  }
  // What the last print inked, so that a run that draws nothing shows.
  int64_t black = 0;
  const auto* pixels = static_cast<const uint32_t*>(bits);
  for (int i = 0; i < 800 * 600; ++i) black += (pixels[i] & 0xFFFFFF) == 0;
  state.counters["black_pixels"] = static_cast<double>(black);
  p::DeleteDC(dc);
  p::DeleteObject(page);
}
BENCHMARK(BM_EmbeddedPrint)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_WindowPaint(benchmark::State& state) {
  ShownEmbed embed(static_cast<int>(state.range(0)));
  const p::Window window = embed.window;
  const int instance = static_cast<krt::PluginInstance*>(embed.npp.plugin_data)->EngineInstance;
  for (auto _ : state) {
    krt::RequestViewUpdate(instance, krt::kUpdateFullRedraw);
    p::InvalidateRect(window, nullptr, true);
    p::UpdateWindow(window);
  }
  // What the last paint drew off the corner's colour, so that a paint that drew nothing shows.
  int64_t drawn = 0;
  const p::ColorRef corner = p::GetWindowPixel(window, 0, 0);
  for (int y = 0; y < 600; y += 4)
    for (int x = 0; x < 800; x += 4) drawn += p::GetWindowPixel(window, x, y) != corner;
  state.counters["drawn_samples"] = static_cast<double>(drawn);
}
BENCHMARK(BM_WindowPaint)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
