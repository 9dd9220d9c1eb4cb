// What the control suites share: a scratch registry, the loaded module, a recording of message
// boxes, and calls by member name.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/control.h"
#include "platform/registry/registry_store.h"
#include "platform/system/environment.h"
#include "platform/window/window.h"

namespace krt_test {

// Runs each test against the loadable control module with a registry directory, message box
// answers and a window count of its own. SetUp points KRT_CONFIG_HOME at a fresh directory before
// the module loads. Create goes from class id to factory to control and lists the control in
// controls_; TearDown gives the listed ones back before it asks the module whether it can unload.
// Tests reach members by name through InvokeByName, and read what lies under the classes root with
// Value and KeyExists.
inline constexpr char kControlClass[] = "{6D2A0F4E-93B1-4C57-A8E2-1F0B7C5D3A96}";

// Loads libKRTCUSTOM.so with a registry of its own and records every message box.
class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = platform::CreatePrivateDirectory(platform::TempDirectory(), "krt-control-test-");
    ASSERT_FALSE(scratch_.empty());
    ::setenv("KRT_CONFIG_HOME", scratch_.c_str(), 1);
    // Answering IDOK at once keeps a box from waiting for a user. The lambda holds this, so
    // TearDown has to take it out again before the fixture is gone.
    platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return platform::IDOK;
    });
    // Counted before the module loads, so a window made while loading and left behind shows up in
    // TearDown.
    windows_before_ = platform::LiveWindowCount();
    std::string error;
    module_ = platform::ControlModule::Load(KRT_CONTROL_MODULE, &error);
    ASSERT_TRUE(module_) << error;
  }

  void TearDown() override {
    // References go first: a control still alive would keep the module from answering S_OK below.
    for (platform::Control* c : controls_) c->Release();
    controls_.clear();
    // TearDown runs even when an assertion ended SetUp early, so there may be no module to ask.
    if (module_) EXPECT_EQ(module_->CanUnloadNow(), platform::S_OK);
    module_.reset();
    EXPECT_EQ(platform::LiveWindowCount(), windows_before_);
    platform::SetMessageBoxResponder(nullptr);
    ::unsetenv("KRT_CONFIG_HOME");
    platform::RemoveDirectoryTree(scratch_);
  }

  platform::Control* Create() {
    platform::ClassFactory* factory = nullptr;
    EXPECT_EQ(module_->GetClassObject(kControlClass, &factory), platform::S_OK);
    platform::Control* control = nullptr;
    // A failed step is recorded and the result stays null, so callers assert on the pointer before
    // using it.
    if (factory) EXPECT_EQ(factory->CreateInstance(&control), platform::S_OK);
    if (control) controls_.push_back(control);
    return control;
  }

  // A page window to activate controls in; the caller destroys it.
  static platform::Window CreatePage() {
    platform::WindowClass page;
    // The class stays registered after the first call, so later calls find it and skip the
    // registration.
    if (!platform::GetWindowClassInfo("KrtTestPage", &page)) {
      page.className = "KrtTestPage";
      page.proc = platform::DefWindowProc;
      platform::RegisterWindowClass(page);
    }
    return platform::CreateWindowEx(0, "KrtTestPage", "page", platform::WS_OVERLAPPEDWINDOW, 0, 0,
                                    640, 480, platform::Window(), platform::Menu());
  }

  void Release(platform::Control* control) {
    // Taken off the list first, or TearDown would release the same reference a second time.
    std::erase(controls_, control);
    control->Release();
  }

  static platform::InvokeResult Get(platform::Control* c, const std::string& name,
                                    std::vector<platform::Variant> args = {}) {
    // Both flags are passed, so one helper reads properties and calls methods that return a value.
    return c->InvokeByName(name, platform::DISPATCH_PROPERTYGET | platform::DISPATCH_METHOD, args);
  }
  static platform::InvokeResult Put(platform::Control* c, const std::string& name, platform::Variant value) {
    std::vector<platform::Variant> args{std::move(value)};
    return c->InvokeByName(name, platform::DISPATCH_PROPERTYPUT, args);
  }
  static platform::InvokeResult Call(platform::Control* c, const std::string& name,
                                     std::vector<platform::Variant> args = {}) {
    return c->InvokeByName(name, platform::DISPATCH_METHOD, args);
  }

  // A string value of a key under the classes root; nothing when key or value is missing.
  static std::optional<std::string> Value(const std::string& path, const std::string& name) {
    platform::RegistryKeyHandle* key = nullptr;
    if (platform::OpenRegistryKey(platform::RegistryRoot::kClassesRoot, path, &key) != platform::kRegistryOk)
      return std::nullopt;
    uint32_t type = 0;
    std::string data;
    const int32_t rc = platform::QueryRegistryValue(key, name, 4096, &type, &data);
    // Closed before the result is looked at, so a missing value leaves no key open.
    platform::CloseRegistryKey(key);
    if (rc != platform::kRegistryOk) return std::nullopt;
    return data;
  }
  static bool KeyExists(const std::string& path) {
    platform::RegistryKeyHandle* key = nullptr;
    if (platform::OpenRegistryKey(platform::RegistryRoot::kClassesRoot, path, &key) != platform::kRegistryOk)
      return false;
    platform::CloseRegistryKey(key);
    return true;
  }

  std::string scratch_;
  std::unique_ptr<platform::ControlModule> module_;
  // Each entry stands for one reference the fixture still has to release.
  std::vector<platform::Control*> controls_;
  std::vector<platform::MessageBoxRequest> boxes_;
  size_t windows_before_ = 0;
};

}  // namespace krt_test
