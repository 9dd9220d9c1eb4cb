// Callback objects a container hands to the automation layer. A script never passes a function
// address: the container registers an object here and gives the control the 32-bit cookie it
// received, and the control calls the object the cookie names while it is registered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

struct HostCallback {
  std::function<void(double x, double y, double z)> point;  // data points and resets
  std::function<void(int32_t value)> value;                 // located elements: the accept value
};

// A cookie, never 0, that names the object until it is revoked.
uint32_t RegisterHostCallback(HostCallback callback);
// False for a cookie that names no object.
bool RevokeHostCallback(uint32_t cookie);
// The object of a live cookie; null for any other value. The object stays alive while the
// caller holds it, even if it is revoked meanwhile.
std::shared_ptr<const HostCallback> FindHostCallback(uint32_t cookie);

}  // namespace platform
