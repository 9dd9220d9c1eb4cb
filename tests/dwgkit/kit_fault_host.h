// A kit host whose file calls fail where a test says, so the writers' tests can see the target
// survive each failure.
#pragma once

#include <cstddef>

#include "platform/dwgkit/kit_host.h"

namespace platform::dwgkit {

struct FaultHost {
  enum Fault { kNone, kOpen, kWrite, kClose, kRename } fault = kNone;
  static FaultHost& Current() {
    static FaultHost f;
    return f;
  }
  static KitHost Make() {
    KitHost h = StandaloneKitHost();
    static KitHost base = StandaloneKitHost();
    h.io_open = [](const char* p, const char* m) -> KitFile {
      return Current().fault == kOpen ? 0 : base.io_open(p, m);
    };
    h.io_write = [](const void* b, size_t n, size_t c, KitFile f) -> size_t {
      return Current().fault == kWrite ? 0 : base.io_write(b, n, c, f);
    };
    h.io_close = [](KitFile f) {
      const int rc = base.io_close(f);
      return Current().fault == kClose ? -1 : rc;
    };
    h.io_rename = [](const char* a, const char* b) { return Current().fault == kRename ? -1 : base.io_rename(a, b); };
    return h;
  }
};

}  // namespace platform::dwgkit
