/*
 * Implements the common part of a control and the loading of modules that supply controls. Calls
 * by name resolve to a dispatch id and then run through the member table, between a before and an
 * after hook. Properties load, save and reset through one exchange routine, and changes are
 * reported to the site. A window finds its control through a window property, which therefore has
 * to be removed before the control dies. Class factories are looked up by class id, either in a
 * table or through a loaded module's entry points.
 */
#include "platform/automation/control.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

namespace {

constexpr char kControlWindowClass[] = "KrtControlWindow";
constexpr char kControlProp[] = "krt.control";

std::string ClassKey(std::string_view class_id) { return LowerCaseName(class_id); }


}  // namespace

// An unknown name returns before Invoke is reached, so whatever Invoke does around a call does not
// happen for it.
InvokeResult Control::InvokeByName(std::string_view name, InvokeFlags flags, std::span<Variant> args) {
  const std::optional<DispId> dispid = members().FindByName(name);
  if (!dispid) {
    InvokeResult result;
    result.hr = DISP_E_UNKNOWNNAME;
    return result;
  }
  return Invoke(*dispid, flags, args);
}

ControlBase::ControlBase(ModuleLock* lock, std::string class_id, const MemberTable* members,
                         EventInterface events)
    : lock_(lock), class_id_(std::move(class_id)), members_(members), connection_(std::move(events)) {
  // Counts this object in the module's lock for its whole life; the destructor takes the count
  // back. A null lock means the control is not counted.
  if (lock_) ++lock_->objects;
}

ControlBase::~ControlBase() {
  if (window_) {
    // The property goes first: DestroyWindow sends messages synchronously, and WindowProcedure
    // must no longer find a control that is being destroyed.
    RemoveProp(window_, kControlProp);
    DestroyWindow(window_);
  }
  if (lock_) --lock_->objects;
}

InvokeResult ControlBase::Invoke(DispId dispid, InvokeFlags flags, std::span<Variant> args) {
  BeforeInvoke();
  InvokeResult result = members_->Invoke(dispid, flags, args);
  // Runs for failed calls too, since the result code is not examined here.
  AfterInvoke(result);
  return result;
}

const std::vector<EnumeratedValue>* ControlBase::PredefinedStrings(DispId dispid) const {
  return members_->Enumeration(dispid);
}

std::optional<Variant> ControlBase::PredefinedValue(DispId dispid, size_t index) const {
  return members_->PredefinedValue(dispid, index);
}

void ControlBase::ExchangeStockProperties(PropertyExchange& exchange) {
  // The last argument is the default, 0x8000000F; its top bit marks a system colour.
  exchange.Colour("BackColor", &back_color_, 0x80000000u | 15);
}

HResult ControlBase::Load(const PropertyBag& bag) {
  PropertyExchange exchange = PropertyExchange::Loading(bag);
  DoPropExchange(exchange);
  // Cleared after the exchange, so a flag raised while the properties are being read does not
  // survive the load.
  modified_ = false;
  return S_OK;
}

HResult ControlBase::Save(PropertyBag& bag) {
  PropertyExchange exchange = PropertyExchange::Saving(bag);
  DoPropExchange(exchange);
  modified_ = false;
  return S_OK;
}

HResult ControlBase::ResetState() {
  // Loading from an empty bag gives every property its default.
  const PropertyBag empty;
  return Load(empty);
}

void ControlBase::SetModifiedFlag(bool modified) {
  modified_ = modified;
  // The site hears only of the flag being set; clearing it is silent.
  if (modified && site_) site_->OnModified(*this);
}

void ControlBase::InvalidateControl() {
  // Window and site are independent: a control without a window still asks its site to repaint.
  if (window_) InvalidateRect(window_, nullptr, true);
  if (site_) site_->InvalidateControl(*this);
}

void ControlBase::set_back_color(uint32_t colour) {
  back_color_ = colour;
  SetModifiedFlag();
  InvalidateControl();
}

LRESULT ControlBase::WindowProcedure(Window window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  // Null until InPlaceActivate has attached the property, so messages sent during window creation
  // get default handling.
  auto* control = static_cast<ControlBase*>(GetProp(window, kControlProp));
  LRESULT result = 0;
  if (control && control->OnWindowMessage(message, wParam, lParam, &result)) return result;
  if (message == WM_DESTROY && control) {
    // Unlinks both directions when the window is destroyed from outside, for example with its
    // parent, so the destructor does not destroy it a second time.
    RemoveProp(window, kControlProp);
    control->window_ = Window();
  }
  return DefWindowProc(window, message, wParam, lParam);
}

bool ControlBase::OnWindowMessage(uint32_t, WPARAM, LPARAM, LRESULT*) { return false; }

HResult ControlBase::InPlaceActivate(Window parent, const Rect& rect) {
  // An active control keeps its window; the new parent and rectangle are ignored.
  if (window_) return S_OK;
  WindowClass existing;
  // The window class is shared by all controls, so only the first activation registers it.
  if (!GetWindowClassInfo(kControlWindowClass, &existing)) {
    WindowClass wc;
    wc.className = kControlWindowClass;
    wc.proc = &ControlBase::WindowProcedure;
    wc.style = CS_DBLCLKS;
    if (RegisterWindowClass(wc) == 0) return E_FAIL;
  }
  window_ = CreateWindowEx(0, kControlWindowClass, "", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent, Menu());
  if (!window_) return E_FAIL;
  SetProp(window_, kControlProp, this);
  return S_OK;
}

bool ControlBase::PreTranslateMessage(const Message&) { return false; }

void ClassFactoryTable::Add(std::string class_id, ClassFactory* factory) {
  // Ids are folded to lower case here and in the lookup, so case does not matter. A second factory
  // for the same id replaces the first, and the table stores just the pointer.
  factories_[ClassKey(class_id)] = factory;
}

HResult ClassFactoryTable::GetClassObject(std::string_view class_id, ClassFactory** out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const auto it = factories_.find(ClassKey(class_id));
  if (it == factories_.end()) return CLASS_E_CLASSNOTAVAILABLE;
  *out = it->second;
  return S_OK;
}

std::unique_ptr<ControlModule> ControlModule::Load(const std::string& path, std::string* error) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error) *error = ::dlerror();
    return nullptr;
  }
  std::unique_ptr<ControlModule> module(new ControlModule());
  // Stored before the entry points are checked, so that the early return below closes the library
  // through the destructor.
  module->handle_ = handle;
  module->get_class_object_ =
      reinterpret_cast<DllGetClassObjectFunction>(::dlsym(handle, "DllGetClassObject"));
  module->can_unload_ = reinterpret_cast<DllCanUnloadNowFunction>(::dlsym(handle, "DllCanUnloadNow"));
  module->register_ = reinterpret_cast<DllRegisterServerFunction>(::dlsym(handle, "DllRegisterServer"));
  module->unregister_ =
      reinterpret_cast<DllUnregisterServerFunction>(::dlsym(handle, "DllUnregisterServer"));
  // All four entry points are required up front, which lets later calls use the pointers without
  // checking them.
  if (!module->get_class_object_ || !module->can_unload_ || !module->register_ || !module->unregister_) {
    if (error) *error = path + " is not a control module";
    return nullptr;
  }
  return module;
}

ControlModule::~ControlModule() {
  if (handle_) ::dlclose(handle_);
}

HResult ControlModule::GetClassObject(std::string_view class_id, ClassFactory** out) const {
  // The entry point takes a C string, and a string_view need not be null-terminated, hence the
  // copy.
  const std::string id(class_id);
  return get_class_object_(id.c_str(), out);
}

}  // namespace platform
