/*
 * Keeps one table that maps 32-bit cookies to shared callback objects. Registering, revoking and
 * finding each hold the table's mutex just for the table access, so a caller runs a found object
 * after the lock is released and the callback may itself register or revoke.
 */
#include "platform/automation/callbacks.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

struct Registry {
  std::mutex lock;
  std::map<uint32_t, std::shared_ptr<const HostCallback>> objects;
  uint32_t next = 1;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

uint32_t RegisterHostCallback(HostCallback callback) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  // Cookies are not reused while the one before is alive; 0 is never handed out.
  while (r.next == 0 || r.objects.count(r.next)) ++r.next;
  // After cookie 0xFFFFFFFF the counter wraps to 0, which the loop above skips on the next
  // registration.
  const uint32_t cookie = r.next++;
  r.objects[cookie] = std::make_shared<const HostCallback>(std::move(callback));
  return cookie;
}

bool RevokeHostCallback(uint32_t cookie) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.objects.erase(cookie) > 0;
}

std::shared_ptr<const HostCallback> FindHostCallback(uint32_t cookie) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  const auto it = r.objects.find(cookie);
  return it == r.objects.end() ? nullptr : it->second;
}

}  // namespace platform
