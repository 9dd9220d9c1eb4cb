/*
 * Declares events and delivers each firing to the attached handlers. EventInterface::Add admits
 * only declarations whose arguments Fire can check later. Fire looks the event up, checks every
 * argument before the first handler runs, then calls the sinks one by one. Advise and Unadvise
 * edit the live sink list, which Fire consults again before each call.
 */
#include "platform/automation/events.h"

#include <algorithm>

namespace platform {

namespace {

bool IsEventParamType(VarType t) {
  switch (t) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_BOOL: case VT_COLOR: case VT_BSTR:
      return true;
    default:
      return false;
  }
}

// Nothing is converted here: a VT_I4 parameter needs exactly VT_BYREF | VT_I4, so neither a plain
// VT_I4 nor a reference to VT_I2 passes.
bool ArgumentFits(const ParamInfo& param, const Variant& arg) {
  if (param.type == VT_BSTR) return arg.type() == VT_BSTR;
  if (arg.type() != static_cast<VarType>(VT_BYREF | param.type)) return false;
  Variant target;
  return Dereference(arg, &target);  // a reference to nothing would be written through
}

}  // namespace

bool EventInterface::Add(EventInfo event) {
  if (event.name.empty()) return false;
  const std::string key = LowerCaseName(event.name);
  for (const EventInfo& e : events_) {
    if (e.dispid == event.dispid || LowerCaseName(e.name) == key) return false;
  }
  for (const ParamInfo& p : event.params) {
    if (!IsEventParamType(p.type)) return false;
  }
  events_.push_back(std::move(event));
  return true;
}

const EventInfo* EventInterface::Find(DispId dispid) const {
  for (const EventInfo& e : events_) {
    if (e.dispid == dispid) return &e;
  }
  return nullptr;
}

uint32_t ConnectionPoint::Advise(EventHandler handler) {
  if (!handler) return 0;
  if (next_cookie_ == 0) next_cookie_ = 1;
  while (IsAttached(next_cookie_)) ++next_cookie_;
  const uint32_t cookie = next_cookie_++;
  // Fire's copy of the list shares this pointer, so erasing the sink does not destroy a handler
  // that is running.
  sinks_.push_back(Sink{cookie, std::make_shared<EventHandler>(std::move(handler))});
  return cookie;
}

bool ConnectionPoint::Unadvise(uint32_t cookie) {
  const auto it = std::find_if(sinks_.begin(), sinks_.end(),
                               [cookie](const Sink& s) { return s.cookie == cookie; });
  if (it == sinks_.end()) return false;
  sinks_.erase(it);
  return true;
}

bool ConnectionPoint::IsAttached(uint32_t cookie) const {
  return std::any_of(sinks_.begin(), sinks_.end(), [cookie](const Sink& s) { return s.cookie == cookie; });
}

HResult ConnectionPoint::Fire(DispId dispid, std::span<Variant> args) {
  const EventInfo* event = events_.Find(dispid);
  if (event == nullptr) return DISP_E_MEMBERNOTFOUND;
  if (args.size() != event->params.size()) return DISP_E_BADPARAMCOUNT;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!ArgumentFits(event->params[i], args[i])) return DISP_E_TYPEMISMATCH;
  }
  // The sinks attached now receive the event; the list may change under a handler, and a
  // handler must stay alive while it runs even if it detaches itself.
  const std::vector<Sink> snapshot = sinks_;
  for (const Sink& sink : snapshot) {
    // If handler 1 detaches sink 2, the snapshot still lists 2 and this check skips it. A sink
    // attached meanwhile is not in the snapshot and waits for the next event.
    if (!IsAttached(sink.cookie)) continue;
    // A sink may replace elements of its own vector unseen by others, but references still lead to
    // the firing code's variables, so a later sink reads what an earlier one wrote.
    std::vector<Variant> own(args.begin(), args.end());
    (*sink.handler)(dispid, own);
  }
  return S_OK;
}

}  // namespace platform
