// A format plug-in for the tests: it serves "*.abc | xyz", reports fixed world extents, paints a
// known rectangle and writes every call into a log the test reads back. It is built in variants
// (see tests/CMakeLists.txt) that leave out one entry point each. It links nothing of the engine.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/attachments/format_plugin_abi.h"

namespace {

std::string& Log() {
  static std::string log;
  return log;
}

void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  Log() += line;
  Log() += '\n';
}

const char* BaseName(const char* path) {
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  return slash ? slash + 1 : (path ? path : "");
}

const double kExtents[6] = {100, 200, 0, 400, 350, 0};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* TestPluginLog() { return Log().c_str(); }
__attribute__((visibility("default"))) void TestPluginClearLog() { Log().clear(); }

#ifndef TEST_PLUGIN_NO_LIST
__attribute__((visibility("default"))) void PlgFileExtensions(char* buffer, int32_t size) {
#ifdef TEST_PLUGIN_UNTERMINATED
  std::memset(buffer, 'a', static_cast<size_t>(size));
#else
  std::snprintf(buffer, static_cast<size_t>(size), "%s", "*.abc | xyz");
#endif
}
#endif

__attribute__((visibility("default"))) void PlgOpenFile(int32_t instance, const char* name) {
  Note("open %d %s", instance, BaseName(name));
}

__attribute__((visibility("default"))) void PlgCloseFile(int32_t instance, const char* name) {
  Note("close %d %s", instance, BaseName(name));
}

__attribute__((visibility("default"))) void PlgGetExtents(int32_t, double* extents) {
  std::memcpy(extents, kExtents, sizeof kExtents);
}

__attribute__((visibility("default"))) void PlgPixelToWorld(int32_t, int32_t, int32_t, double* world, void*) {
  world[0] = world[1] = world[2] = -999;
}

__attribute__((visibility("default"))) void PlgPan(int32_t instance, const double* r) {
  Note("pan %d %g %g %g %g", instance, r[0], r[1], r[3], r[4]);
}

__attribute__((visibility("default"))) void PlgFit(int32_t, double* range) {
  std::memcpy(range, kExtents, sizeof kExtents);
}

#ifndef TEST_PLUGIN_NO_DRAW
// Red inside the rectangle but for a 2-pixel border, clipped to the surface.
__attribute__((visibility("default"))) void PlgDrawFile(KrtPlgSurface* s, const KrtPlgRect* r) {
  Note("draw %d %d %d %d", r->left, r->top, r->right, r->bottom);
  for (int32_t y = r->top + 2; y < r->bottom - 2; ++y) {
    if (y < 0 || y >= s->height) continue;
    for (int32_t x = r->left + 2; x < r->right - 2; ++x)
      if (x >= 0 && x < s->width) s->pixels[static_cast<size_t>(y) * static_cast<size_t>(s->stride / 4) + static_cast<size_t>(x)] = 0x00FF0000u;
  }
}
#endif

}  // extern "C"
