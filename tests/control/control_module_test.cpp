/*
 * Tests the control's module as a server: what it writes to and removes from the registry, which
 * class it hands out, and when it can be unloaded. The registry tests call the module's entry
 * points and read the keys back through the fixture. The lifetime tests create and release
 * controls, then ask the module whether it is still needed. The last one really unloads the
 * library, so it must give up its controls before it drops module_.
 */
#include <dlfcn.h>

#include <filesystem>

#include "platform/gdi/gdi.h"
#include "tests/control/control_support.h"

namespace krt_test {
namespace {

using platform::S_OK;

constexpr char kMime[] = "MIME\\DataBase\\Content Type\\application/x-morvaneworks";
// Root of the class's own registry entries. The tests append subkeys to it.
const std::string kClassKey = std::string("CLSID\\") + kControlClass;

using ControlModule = ControlTest;

TEST_F(ControlModule, RegistrationWritesTheMimeTypeExtensionsClassAndCategories) {
  ASSERT_EQ(module_->RegisterServer(), S_OK);

  EXPECT_EQ(Value(kMime, "Extension"), ".dgn");
  EXPECT_EQ(Value(kMime, "CLSID"), kControlClass);
  EXPECT_EQ(Value(".dgn", "Content Type"), "application/x-morvaneworks");
  EXPECT_EQ(Value(".dwg", "Content Type"), "application/x-morvaneworks");
  EXPECT_TRUE(KeyExists(kClassKey + "\\EnableFullPage\\.dgn"));
  EXPECT_TRUE(KeyExists(kClassKey + "\\EnableFullPage\\.dwg"));
  // Only the two drawing extensions above are claimed; this one must stay untouched.
  EXPECT_FALSE(KeyExists(".dxf"));

  // The registered path is compared as text, so the build's path is first resolved to its
  // canonical form, without links or relative parts.
  const std::string module_path = std::filesystem::canonical(KRT_CONTROL_MODULE).string();
  EXPECT_EQ(Value(kClassKey + "\\InprocServer32", ""), module_path);
  EXPECT_EQ(Value(kClassKey + "\\ProgID", ""), "KRTCUSTOM.KrtcustomCtrl.1");
  EXPECT_EQ(Value("KRTCUSTOM.KrtcustomCtrl.1\\CLSID", ""), kControlClass);
  EXPECT_EQ(Value(kClassKey, ""), "Krtcustom Control");

  const struct {
    const char* category;
    const char* description;
  } categories[] = {
      {"{7DD95802-9882-11CF-9FA9-00AA006C42C4}", "Controls safely initializable from persistent data!"},
      {"{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "Controls safely scriptable!"},
  };
  // Each category is written in two places: its description under the shared category list, and a
  // marker key under the class that says the control implements it.
  for (const auto& c : categories) {
    EXPECT_EQ(Value(std::string("Component Categories\\") + c.category, "409"), c.description);
    EXPECT_TRUE(KeyExists(kClassKey + "\\Implemented Categories\\" + c.category));
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ControlModule, UnregisteringRemovesTheMimeKeyAndKeepsTheExtensionKeys) {
  ASSERT_EQ(module_->RegisterServer(), S_OK);
  ASSERT_EQ(module_->UnregisterServer(), S_OK);

  EXPECT_FALSE(KeyExists(kMime));
  EXPECT_EQ(Value(".dgn", "Content Type"), "application/x-morvaneworks");
  EXPECT_EQ(Value(".dwg", "Content Type"), "application/x-morvaneworks");
  // These keys lie below the class key, so unregistering can't simply delete the whole class tree.
  // It takes out InprocServer32 and the ProgID but leaves this branch.
  EXPECT_TRUE(KeyExists(kClassKey + "\\EnableFullPage\\.dgn"));
  EXPECT_TRUE(KeyExists(kClassKey + "\\EnableFullPage\\.dwg"));
  EXPECT_FALSE(KeyExists(kClassKey + "\\InprocServer32"));
  EXPECT_FALSE(KeyExists("KRTCUSTOM.KrtcustomCtrl.1"));
}

TEST_F(ControlModule, ServesOnlyItsOwnClass) {
  // The pointer starts with a junk value that is never dereferenced. That way the null check below
  // proves that a refused request clears the output, which a null start could not show.
  platform::ClassFactory* factory = reinterpret_cast<platform::ClassFactory*>(1);
  EXPECT_EQ(module_->GetClassObject("{00000000-0000-0000-0000-000000000000}", &factory),
            platform::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory, nullptr);
  // Class ids compare without regard to case.
  EXPECT_EQ(module_->GetClassObject("{6d2a0f4e-93b1-4c57-a8e2-1f0b7c5d3a96}", &factory), S_OK);
  EXPECT_NE(factory, nullptr);
}

TEST_F(ControlModule, TheModuleUnloadsOnlyWhenEveryControlIsReleased) {
  platform::Control* first = Create();
  platform::Control* second = Create();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->class_id(), kControlClass);
  // S_FALSE is a success code like S_OK, so the answer has to be compared with the exact value and
  // not merely tested for failure.
  EXPECT_EQ(module_->CanUnloadNow(), platform::S_FALSE);
  Release(first);
  // One control is still alive, so releasing the other must not free the module yet.
  EXPECT_EQ(module_->CanUnloadNow(), platform::S_FALSE);
  Release(second);
  EXPECT_EQ(module_->CanUnloadNow(), S_OK);
}

TEST_F(ControlModule, ReleasingActivatedControlsAndUnloadingLeavesNoHandles) {
  // Counted before the page exists and compared after it is destroyed, so objects left behind by
  // the page, the controls or the module would all raise the final number.
  const size_t gdi_before = platform::LiveGdiObjectCount();
  const platform::Window parent = CreatePage();
  ASSERT_TRUE(parent);
  for (int i = 0; i < 2; ++i) {
    platform::Control* c = Create();
    ASSERT_TRUE(c);
    ASSERT_EQ(c->InPlaceActivate(parent, platform::Rect{0, 0, 320, 240}), S_OK);
    EXPECT_TRUE(platform::IsWindow(c->window()));
    EXPECT_EQ(c->ResetState(), S_OK);
  }
  // The loop runs over a copy of the list, so it stays valid even if Release takes the control out
  // of controls_.
  for (platform::Control* c : std::vector<platform::Control*>(controls_)) Release(c);
  EXPECT_EQ(module_->CanUnloadNow(), S_OK);
  // This has to follow the releases, because the code that destroys a control lives in the module.
  module_.reset();
  // Unloaded for real, so the module's end (the engine's shut-down) has run.
  void* still_loaded = ::dlopen(KRT_CONTROL_MODULE, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(still_loaded, nullptr);
  // RTLD_NOLOAD loads nothing, but a handle it returns still counts as a reference and has to be
  // given back.
  if (still_loaded) ::dlclose(still_loaded);
  platform::DestroyWindow(parent);
  EXPECT_EQ(platform::LiveGdiObjectCount(), gdi_before);
}

}  // namespace
}  // namespace krt_test
