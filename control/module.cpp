// The module object of libKRTCUSTOM.so: its class factory, the four exported entry points, and
// the engine's shut-down when the module is unloaded.
#include <new>

#include "control/identifiers.h"
#include "control/krtcustom_ctrl.h"
#include "control/property_pages.h"
#include "control/registration.h"
#include "engine/core/engine_state.h"
#include "platform/system/environment.h"

namespace krt::control {

namespace {

class ControlFactory : public platform::ClassFactory {
 public:
  explicit ControlFactory(platform::ModuleLock* lock) : lock_(lock) {}
  platform::HResult CreateInstance(platform::Control** out) override {
    if (out == nullptr) return platform::E_POINTER;
    *out = new (std::nothrow) KrtcustomCtrl(lock_);
    return *out ? platform::S_OK : platform::E_OUTOFMEMORY;
  }

 private:
  platform::ModuleLock* lock_;
};

// Constructed when the library is loaded, destroyed when it is unloaded.
struct Module {
  Module()
      : factory(&lock),
        general_page(PropertyPageFactory::Page::kGeneral, &lock),
        view_page(PropertyPageFactory::Page::kView, &lock) {
    // The engine's state holder is made now, so that it is destroyed after this object: the
    // engine's shut-down below then runs on a state that still exists and frees what it holds.
    EngineStateExists();
    factories.Add(kControlClassId, &factory);
    factories.Add(kPropertyPageClassId, &general_page);
    factories.Add(kViewPageClassId, &view_page);
  }
  ~Module() { ShutdownEngine(); }

  platform::ModuleLock lock;
  ControlFactory factory;
  PropertyPageFactory general_page;
  PropertyPageFactory view_page;
  platform::ClassFactoryTable factories;
};

Module module_object;

std::string ThisModulePath() { return platform::ModulePathOf(reinterpret_cast<const void*>(&ThisModulePath)); }

}  // namespace

}  // namespace krt::control

extern "C" {

platform::HResult DllGetClassObject(const char* class_id, platform::ClassFactory** out) {
  if (class_id == nullptr) return platform::E_POINTER;
  return krt::control::module_object.factories.GetClassObject(class_id, out);
}

platform::HResult DllCanUnloadNow() {
  return krt::control::module_object.lock.objects.load() == 0 ? platform::S_OK : platform::S_FALSE;
}

platform::HResult DllRegisterServer() {
  return krt::control::RegisterServer(krt::control::ThisModulePath());
}

platform::HResult DllUnregisterServer() {
  return krt::control::UnregisterServer(krt::control::ThisModulePath());
}

}  // extern "C"
