// The control framework: what a container and a control module agree on.
//
// A control module is a shared library with four entry points (DllGetClassObject,
// DllCanUnloadNow, DllRegisterServer, DllUnregisterServer). The container loads it, asks it for
// the class factory of a class id, creates controls through the factory and drives each one by
// member name or DISPID through its member table; it receives events through the control's
// connection point and gives the control a site for what only a container knows (user mode,
// repaint, the modified notice, a hosting browser, downloads). A control ends with Release; the
// module may be unloaded once DllCanUnloadNow says so.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/events.h"
#include "platform/automation/property_bag.h"
#include "platform/automation/variant.h"
#include "platform/window/window.h"

namespace platform {

class Control;
class PropertyPage;

// What the container offers the control it embeds. Every operation has a body that does
// nothing, so a container implements only what it has.
class ControlSite {
 public:
  virtual ~ControlSite() = default;
  // Ambient UserMode: false while a designer edits the page.
  virtual bool AmbientUserMode() { return true; }
  // The container vouches for the calls it makes (its own script or command line): they may
  // write, delete and run what the user may. Calls from any other container are outside content.
  virtual bool AmbientTrustedContent() { return false; }
  // The control's picture is out of date.
  virtual void InvalidateControl(Control& control) { (void)control; }
  // The control's persisted properties changed; the container should save them.
  virtual void OnModified(Control& control) { (void)control; }
  // The hosting browser, when the container is one.
  virtual bool HasBrowser() { return false; }
  virtual void Navigate(std::string_view url, std::string_view target_frame) {
    (void)url;
    (void)target_frame;
  }
  virtual std::string LocationUrl() { return ""; }
  // The rectangle of the view's frame (x0, y0, x1, y1) that fitting everything shows in place of
  // the whole design; none by default.
  virtual std::optional<std::array<double, 4>> AmbientFitArea() { return std::nullopt; }
  // Copies url into a local cache file and names it; nothing when the download fails or the
  // container has no download service.
  virtual std::optional<std::string> DownloadToCacheFile(std::string_view url) {
    (void)url;
    return std::nullopt;
  }
  // Directories whose files the container lets the control's scripts name; none by default.
  virtual std::vector<std::string> GrantedRoots() { return {}; }
};

class Control {
 public:
  virtual ~Control() = default;

  // Type information: every member with its DISPID, parameters and help, and the events.
  virtual const MemberTable& members() const = 0;
  virtual ConnectionPoint& connection() = 0;
  virtual std::string class_id() const = 0;

  virtual InvokeResult Invoke(DispId dispid, InvokeFlags flags, std::span<Variant> args) = 0;
  InvokeResult InvokeByName(std::string_view name, InvokeFlags flags, std::span<Variant> args);

  // Enumerated values a property browser offers, and the value the string at index stores;
  // nothing for a property without them.
  virtual const std::vector<EnumeratedValue>* PredefinedStrings(DispId dispid) const = 0;
  virtual std::optional<Variant> PredefinedValue(DispId dispid, size_t index) const = 0;

  virtual void SetClientSite(ControlSite* site) = 0;
  // Persisted properties: loaded from a bag, saved into one, or reset to their defaults.
  virtual HResult Load(const PropertyBag& bag) = 0;
  virtual HResult Save(PropertyBag& bag) = 0;
  virtual HResult ResetState() = 0;
  virtual bool IsModified() const = 0;

  // Creates the control window as a child of parent, covering rect.
  virtual HResult InPlaceActivate(Window parent, const Rect& rect) = 0;
  virtual Window window() const = 0;
  // True when the control consumed the message before the container's own handling.
  virtual bool PreTranslateMessage(const Message& message) = 0;

  // The class ids of the property pages that edit the control, in the order a container shows
  // them; none by default.
  virtual std::vector<std::string> GetPropPageIDs() const { return {}; }

  // The container lets go of the control; the object is gone afterwards.
  virtual void Release() = 0;
};

// Counts the live objects of one module, for DllCanUnloadNow.
struct ModuleLock {
  std::atomic<int> objects{0};
};

// The framework's half of a control: members and events as data, the stock properties, the
// modified flag, the property exchange run for load, save and reset, and the control window.
// A control class supplies the member table, the event interface and its own exchange.
class ControlBase : public Control {
 public:
  ControlBase(ModuleLock* lock, std::string class_id, const MemberTable* members,
              EventInterface events);
  ~ControlBase() override;

  const MemberTable& members() const override { return *members_; }
  ConnectionPoint& connection() override { return connection_; }
  std::string class_id() const override { return class_id_; }
  InvokeResult Invoke(DispId dispid, InvokeFlags flags, std::span<Variant> args) override;
  const std::vector<EnumeratedValue>* PredefinedStrings(DispId dispid) const override;
  std::optional<Variant> PredefinedValue(DispId dispid, size_t index) const override;

  void SetClientSite(ControlSite* site) override { site_ = site; }
  ControlSite* site() const { return site_; }
  HResult Load(const PropertyBag& bag) override;
  HResult Save(PropertyBag& bag) override;
  HResult ResetState() override;
  bool IsModified() const override { return modified_; }
  void SetModifiedFlag(bool modified = true);
  void InvalidateControl();

  HResult InPlaceActivate(Window parent, const Rect& rect) override;
  Window window() const override { return window_; }
  bool PreTranslateMessage(const Message& message) override;
  void Release() override { delete this; }

  // Stock properties, exchanged before the control's own.
  uint32_t back_color() const { return back_color_; }
  void set_back_color(uint32_t colour);

 protected:
  // The control's properties; the exchange loads, saves or resets. The control calls
  // ExchangeStockProperties where its property set puts the stock ones.
  virtual void DoPropExchange(PropertyExchange& exchange) = 0;
  void ExchangeStockProperties(PropertyExchange& exchange);
  // Runs around every member: the control binds its state first and may turn what happened
  // inside into the call's result.
  virtual void BeforeInvoke() {}
  virtual void AfterInvoke(InvokeResult& result) { (void)result; }
  // The control window's messages; the default handling unless the control takes them.
  virtual bool OnWindowMessage(uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT* result);

 private:
  static LRESULT WindowProcedure(Window window, uint32_t message, WPARAM wParam, LPARAM lParam);

  ModuleLock* lock_;
  std::string class_id_;
  const MemberTable* members_;
  ConnectionPoint connection_;
  ControlSite* site_ = nullptr;
  bool modified_ = false;
  Window window_;
  uint32_t back_color_ = 0x80000000u | 15;  // the system button-face colour
};

// Creates the objects of one class.
class ClassFactory {
 public:
  virtual ~ClassFactory() = default;
  // S_OK with a new object in *out, or the failure and nothing.
  virtual HResult CreateInstance(Control** out) = 0;
  // The same for a property page class; E_NOINTERFACE from a factory of anything else.
  virtual HResult CreatePage(PropertyPage** out) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
};

// The class factories of one module, by class id (compared without regard to case).
class ClassFactoryTable {
 public:
  void Add(std::string class_id, ClassFactory* factory);
  // CLASS_E_CLASSNOTAVAILABLE for a class the module does not serve.
  HResult GetClassObject(std::string_view class_id, ClassFactory** out) const;

 private:
  std::map<std::string, ClassFactory*> factories_;
};

// The module's entry points as a container calls them.
extern "C" {
using DllGetClassObjectFunction = HResult (*)(const char* class_id, ClassFactory** out);
using DllCanUnloadNowFunction = HResult (*)();
using DllRegisterServerFunction = HResult (*)();
using DllUnregisterServerFunction = HResult (*)();
}

// A control module loaded into the process; unloaded when this goes.
class ControlModule {
 public:
  // Nothing (with the reason in *error) when the file cannot be loaded or lacks an entry point.
  static std::unique_ptr<ControlModule> Load(const std::string& path, std::string* error);
  ~ControlModule();
  ControlModule(const ControlModule&) = delete;
  ControlModule& operator=(const ControlModule&) = delete;

  HResult GetClassObject(std::string_view class_id, ClassFactory** out) const;
  // S_OK when no object of the module is alive.
  HResult CanUnloadNow() const { return can_unload_(); }
  HResult RegisterServer() const { return register_(); }
  HResult UnregisterServer() const { return unregister_(); }

 private:
  ControlModule() = default;
  void* handle_ = nullptr;
  DllGetClassObjectFunction get_class_object_ = nullptr;
  DllCanUnloadNowFunction can_unload_ = nullptr;
  DllRegisterServerFunction register_ = nullptr;
  DllUnregisterServerFunction unregister_ = nullptr;
};

}  // namespace platform
