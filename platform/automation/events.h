// Outgoing events: the event interface a control declares and the connection point to which
// containers attach their sinks.
//
// Firing is synchronous: Fire returns after every attached sink has run, in the order they were
// attached. Numeric parameters travel by reference to the firing code's own variables, so the
// firing code reads back what a handler wrote; strings travel by value and each sink gets its own
// copy. A handler may call back into the control, fire further events, or attach and detach sinks
// while an event is being delivered; a sink detached during delivery is not called afterwards.
// The connection point itself must outlive every delivery it makes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"

namespace platform {

struct EventInfo {
  DispId dispid = 0;
  std::string name;
  // Declared value types: VT_BSTR goes by value, every other type is fired as VT_BYREF | type.
  std::vector<ParamInfo> params;
};

class EventInterface {
 public:
  // Refuses an empty name, a DISPID or name already declared, or a parameter type other than
  // VT_I2, VT_I4, VT_R4, VT_R8, VT_BOOL, VT_COLOR and VT_BSTR.
  bool Add(EventInfo event);
  const EventInfo* Find(DispId dispid) const;
  const std::vector<EventInfo>& events() const { return events_; }

 private:
  std::vector<EventInfo> events_;
};

using EventHandler = std::function<void(DispId dispid, std::span<Variant> args)>;

class ConnectionPoint {
 public:
  explicit ConnectionPoint(EventInterface events) : events_(std::move(events)) {}

  const EventInterface& events() const { return events_; }

  // A cookie (never 0) that detaches the sink again; 0 for an empty handler.
  uint32_t Advise(EventHandler handler);
  bool Unadvise(uint32_t cookie);
  size_t sink_count() const { return sinks_.size(); }

  // Delivers the event to every sink. DISP_E_MEMBERNOTFOUND for an undeclared event,
  // DISP_E_BADPARAMCOUNT or DISP_E_TYPEMISMATCH (no sink called) when args do not match its
  // parameters: a numeric one must be a reference to that type, a string a VT_BSTR.
  HResult Fire(DispId dispid, std::span<Variant> args);

 private:
  struct Sink {
    uint32_t cookie;
    std::shared_ptr<EventHandler> handler;
  };
  bool IsAttached(uint32_t cookie) const;

  EventInterface events_;
  std::vector<Sink> sinks_;
  uint32_t next_cookie_ = 1;
};

}  // namespace platform
