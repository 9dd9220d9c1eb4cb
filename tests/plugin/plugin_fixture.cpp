#include "tests/plugin/plugin_fixture.h"

#include "tests/support/design_builder.h"

namespace krt::test {

namespace p = platform;

namespace {

constexpr char kWindowClass[] = "PluginTestPage";

// Messages from WM_USER up are noted with their lParam, then every message gets the default
// handling.
p::LRESULT PageProc(p::Window w, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  if (message >= p::WM_USER) WindowRequests().emplace_back(message, lParam);
  return p::DefWindowProc(w, message, wParam, lParam);
}

// A null target is stored as "-", so a test can tell it from an empty one. A null URL becomes an
// empty string.
p::NpError GetUrl(p::Npp npp, const char* url, const char* target) {
  BrowserCalls().push_back({npp, url ? url : "", target ? target : "-"});
  return p::NPERR_NO_ERROR;
}

}  // namespace

// A function-local static, because GetUrl is a plain function pointer in the browser's table and
// has no fixture object to write to.
std::vector<BrowserCall>& BrowserCalls() {
  static std::vector<BrowserCall> calls;
  return calls;
}

std::vector<std::pair<uint32_t, p::LPARAM>>& WindowRequests() {
  static std::vector<std::pair<uint32_t, p::LPARAM>> requests;
  return requests;
}

p::BrowserFunctions RecordingBrowser(uint16_t version) {
  p::BrowserFunctions b;
  b.version = version;
  b.geturl = GetUrl;
  return b;
}

void PluginTest::SetUp() {
  os_handles_ = p::OpenOsHandleCount();
  gdi_objects_ = p::LiveGdiObjectCount();
  windows_live_ = p::LiveWindowCount();
  BrowserCalls().clear();
  WindowRequests().clear();
  p::WindowClass wc;
  wc.className = kWindowClass;
  wc.proc = PageProc;
  wc.background = p::COLOR_WINDOW + 1;
  p::RegisterWindowClass(wc);
  browser_ = RecordingBrowser();
  // The function table has to be handed over before the start, since InitializePlugin may still
  // add the notification entry to it.
  ASSERT_EQ(plugin::GetEntryPoints(&functions_), p::NPERR_NO_ERROR);
  ASSERT_EQ(plugin::InitializePlugin(&browser_), p::NPERR_NO_ERROR);
}

void PluginTest::TearDown() {
  // An embed whose plugin_data is already null is skipped. The rest must go before ShutdownPlugin,
  // windows before their class, and the counts are compared last.
  for (auto& npp : npps_)
    if (npp->plugin_data) EXPECT_EQ(plugin::NPP_Destroy(npp.get(), nullptr), p::NPERR_NO_ERROR);
  EXPECT_EQ(plugin::ShutdownPlugin(), p::NPERR_NO_ERROR);
  EXPECT_FALSE(EngineStateExists());
  for (p::Window w : windows_) p::DestroyWindow(w);
  p::UnregisterWindowClass(kWindowClass);
  EXPECT_EQ(p::OpenOsHandleCount(), os_handles_) << "the plug-in left files open";
  EXPECT_EQ(p::LiveGdiObjectCount(), gdi_objects_) << "GDI objects were left behind";
  EXPECT_EQ(p::LiveWindowCount(), windows_live_) << "windows were left behind";
}

p::Npp PluginTest::NewEmbed(const std::vector<std::pair<std::string, std::string>>& attributes, uint16_t mode) {
  // Each record is allocated on its own, so the pointer a test holds stays valid when npps_ grows.
  npps_.push_back(std::make_unique<p::NppRecord>());
  std::vector<std::string> names, values;
  for (const auto& [n, v] : attributes) {
    names.push_back(n);
    values.push_back(v);
  }
  // The pointers are taken only once both string vectors are complete, because growing them would
  // move the strings. They die when this function returns, so the plug-in has to copy any
  // attribute it keeps.
  std::vector<char*> argn, argv;
  for (size_t i = 0; i < names.size(); ++i) {
    argn.push_back(names[i].data());
    argv.push_back(values[i].data());
  }
  EXPECT_EQ(plugin::NPP_New("image/x-dgn", npps_.back().get(), mode, static_cast<int16_t>(names.size()),
                            argn.data(), argv.data(), nullptr),
            p::NPERR_NO_ERROR);
  return npps_.back().get();
}

p::Window PluginTest::NewWindow(int width, int height) {
  windows_.push_back(p::CreateWindowEx(0, kWindowClass, "", p::WS_POPUP | p::WS_VISIBLE, 0, 0, width, height,
                                       p::Window(), p::Menu()));
  return windows_.back();
}

void PluginTest::Show(p::Npp npp, p::Window window) {
  p::NpWindow place;
  place.window = window.raw();
  p::Rect client;
  p::GetClientRect(window, &client);
  // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
  place.width = static_cast<uint32_t>(client.right);
  place.height = static_cast<uint32_t>(client.bottom);
  ASSERT_EQ(plugin::NPP_SetWindow(npp, &place), p::NPERR_NO_ERROR);
}

// block must not be 0, or the loop would never advance. With 10000 bytes and a block of 4096 the
// writes are 4096, 4096 and 1808 bytes; a design opened by the second gives 2, and one opened only
// by NPP_DestroyStream gives 4.
int PluginTest::Stream(p::Npp npp, const std::string& bytes, size_t block, bool announced, const char* url,
                       int reason) {
  p::NpStream stream;
  stream.url = url;
  stream.end = announced ? static_cast<uint32_t>(bytes.size()) : 0;
  uint16_t type = p::NP_NORMAL;
  EXPECT_EQ(plugin::NPP_NewStream(npp, "image/x-dgn", &stream, false, &type), p::NPERR_NO_ERROR);
  int opened_at = 0, n = 0;
  for (size_t at = 0; at < bytes.size(); at += block) {
    const auto length = static_cast<int32_t>(std::min(block, bytes.size() - at));
    EXPECT_EQ(plugin::NPP_WriteReady(npp, &stream), 0x0FFFFFFF);
    // Every write gets its own short-lived buffer, so the plug-in cannot lean on an earlier block
    // staying in memory.
    std::string copy = bytes.substr(at, static_cast<size_t>(length));
    EXPECT_EQ(plugin::NPP_Write(npp, &stream, static_cast<int32_t>(at), length, copy.data()), length);
    ++n;
    if (!opened_at && Embed(npp)->DocumentOpened) opened_at = n;
  }
  if (reason >= 0) {
    EXPECT_EQ(plugin::NPP_DestroyStream(npp, &stream, static_cast<p::NpReason>(reason)), p::NPERR_NO_ERROR);
    if (!opened_at && Embed(npp)->DocumentOpened) opened_at = n + 1;
  }
  // The plug-in reads the browser's record and never writes into it.
  EXPECT_EQ(stream.end, announced ? bytes.size() : 0u);
  EXPECT_EQ(stream.url, url);
  EXPECT_EQ(stream.plugin_data, nullptr);
  return opened_at;
}

std::string SmallDesign() {
  DesignBuilder design;
  for (int i = 0; i < 60; ++i) design.Line2d(i * 100, 0, i * 100 + 50, 5000);
  design.EndWord();
  return design.Bytes();
}

}  // namespace krt::test
