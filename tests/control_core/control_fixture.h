// What the engine-linked control suites share: a scratch registry, a page window with the
// control active in it, the events it fires, and calls by member name.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "engine/core/engine_state.h"
#include "platform/automation/control.h"
#include "platform/system/environment.h"
#include "platform/window/window.h"
#include "tests/support/design_builder.h"
#include "tests/support/test_files.h"

namespace krt::control {

// One fired event: its DISPID, its first numeric argument and its first text, as fired.
struct FiredEvent {
  platform::DispId dispid = 0;
  std::optional<int32_t> number;
  std::string text;
};

// A site that answers downloads from a table and records navigations.
class RecordingSite : public platform::ControlSite {
 public:
  bool AmbientUserMode() override { return user_mode; }
  bool AmbientTrustedContent() override { return trusted; }
  bool HasBrowser() override { return browser; }
  void Navigate(std::string_view url, std::string_view frame) override {
    navigations.emplace_back(std::string(url) + " | " + std::string(frame));
  }
  std::optional<std::string> DownloadToCacheFile(std::string_view url) override {
    downloads.emplace_back(url);
    return cached;
  }
  std::vector<std::string> GrantedRoots() override { return roots; }

  bool user_mode = true;
  // The container vouches for its script, as krtview does; suites of outside content turn it off.
  bool trusted = true;
  bool browser = false;
  std::optional<std::string> cached;
  std::vector<std::string> navigations, downloads, roots;
};

class ControlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = platform::CreatePrivateDirectory(platform::TempDirectory(), "krt-control-suite-");
    ASSERT_FALSE(scratch_.empty());
    ::setenv("KRT_CONFIG_HOME", scratch_.c_str(), 1);
    platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return platform::IDOK;
    });
    windows_before_ = platform::LiveWindowCount();
  }

  void TearDown() override {
    controls_.clear();
    for (platform::Window page : pages_)
      if (platform::IsWindow(page)) platform::DestroyWindow(page);
    ShutdownEngine();
    EXPECT_EQ(platform::LiveWindowCount(), windows_before_);
    platform::SetMessageBoxResponder(nullptr);
    ::unsetenv("KRT_CONFIG_HOME");
    platform::RemoveDirectoryTree(scratch_);
  }

  // A control active in a page of its own, width x height pixels, recording its events.
  KrtcustomCtrl* Embed(int width = 200, int height = 100, bool scroll_bars = false) {
    auto control = std::make_unique<KrtcustomCtrl>(&lock_);
    control->SetClientSite(&site_);
    control->ResetState();
    std::vector<FiredEvent>* into = &events_[control.get()];
    control->connection().Advise([into](platform::DispId dispid, std::span<platform::Variant> args) {
      FiredEvent e{dispid, std::nullopt, ""};
      for (const platform::Variant& a : args) {
        if (!e.number && a.ref_i2()) e.number = *a.ref_i2();
        if (!e.number && a.ref_i4()) e.number = *a.ref_i4();
        if (e.text.empty() && a.str()) e.text = a.str()->ToUtf8();
      }
      into->push_back(e);
    });
    platform::Window page = Page();
    EXPECT_EQ(control->InPlaceActivate(page, platform::Rect{0, 0, width, height}), platform::S_OK);
    KrtcustomCtrl* c = control.get();
    controls_.push_back(std::move(control));
    Put(c, "ScrollBars", platform::Variant::Bool(scroll_bars));
    return c;
  }

  static platform::Window Page() {
    platform::WindowClass page;
    if (!platform::GetWindowClassInfo("KrtSuitePage", &page)) {
      page.className = "KrtSuitePage";
      page.proc = platform::DefWindowProc;
      platform::RegisterWindowClass(page);
    }
    platform::Window w = platform::CreateWindowEx(0, "KrtSuitePage", "page", platform::WS_OVERLAPPEDWINDOW, 0,
                                                  0, 640, 480, platform::Window(), platform::Menu());
    platform::ShowWindow(w, platform::SW_SHOW);
    pages_.push_back(w);
    return w;
  }

  std::vector<FiredEvent>& EventsOf(KrtcustomCtrl* c) { return events_[c]; }
  std::vector<FiredEvent> EventsOf(KrtcustomCtrl* c, platform::DispId id) {
    std::vector<FiredEvent> out;
    for (const FiredEvent& e : events_[c])
      if (e.dispid == id) out.push_back(e);
    return out;
  }

  static platform::InvokeResult Get(KrtcustomCtrl* c, const std::string& name,
                                    std::vector<platform::Variant> args = {}) {
    return c->InvokeByName(name, platform::DISPATCH_PROPERTYGET | platform::DISPATCH_METHOD, args);
  }
  static platform::InvokeResult Put(KrtcustomCtrl* c, const std::string& name, platform::Variant value) {
    std::vector<platform::Variant> args{std::move(value)};
    return c->InvokeByName(name, platform::DISPATCH_PROPERTYPUT, args);
  }
  static bool IsOpen(KrtcustomCtrl* c) { return Get(c, "IsFileOpen").value.i4().value_or(0) == 1; }
  // DesignFile, then the verb.
  static void Open(KrtcustomCtrl* c, const std::string& path, int16_t verb = kVerbOpen) {
    Put(c, "DesignFile", platform::Variant::Str(path));
    Put(c, "DesignFileFunction", platform::Variant::I2(verb));
  }
  // Paints what is invalid now and hands back the control window's pixel.
  static platform::ColorRef Pixel(KrtcustomCtrl* c, int x, int y) {
    platform::UpdateWindow(c->window());
    return platform::GetWindowPixel(c->window(), x, y);
  }
  // Paints what is invalid now and hands back the control window's pixels, row by row.
  static std::vector<platform::ColorRef> Pixels(KrtcustomCtrl* c, int width, int height) {
    platform::UpdateWindow(c->window());
    std::vector<platform::ColorRef> out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out.push_back(platform::GetWindowPixel(c->window(), x, y));
    return out;
  }
  // One line of a design written into the scratch folder.
  static std::string LineDesign(const std::string& name) {
    test::DesignBuilder b;
    b.Line2d(0, 0, 10000, 5000);
    b.EndWord();
    return b.WriteTo(name);
  }

  platform::ModuleLock lock_;
  RecordingSite site_;
  std::string scratch_;
  std::vector<std::string> boxes_;
  std::vector<std::unique_ptr<KrtcustomCtrl>> controls_;
  std::map<KrtcustomCtrl*, std::vector<FiredEvent>> events_;
  static inline std::vector<platform::Window> pages_;
  size_t windows_before_ = 0;
};

// A growable array of the values, with the four further places the point conversion asks to
// reach past the last point.
inline platform::Variant Values(const std::vector<double>& values) {
  platform::Variant v = platform::Variant::Array(
      *platform::SafeArray::Create1D(platform::VT_R8, 0, static_cast<uint32_t>(values.size() + 4), 0));
  for (size_t i = 0; i < values.size(); ++i) v.array()->PutR8(i, values[i]);
  return v;
}

}  // namespace krt::control
