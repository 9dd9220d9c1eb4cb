// A plug-in for the browser stand-in's own tests: it tells on stdout what the browser hands it,
// and when it gets its window asks for one URL without a target and one with.
#include <cstdio>

#include "platform/plugin_api/plugin_api.h"

namespace {

namespace p = platform;

// NP_Initialize sets this and SetWindow uses it without a check, so the browser must initialize
// the plug-in before giving it a window. Only the pointer is kept, so the browser's table has to
// outlive its use.
p::BrowserFunctions* browser = nullptr;

p::NpError New(const char* type, p::Npp, uint16_t mode, int16_t argc, char* argn[], char* argv[], p::NpSavedData*) {
  std::printf("plugin new %s %d", type, mode);
  for (int i = 0; i < argc; ++i) std::printf(" %s=%s", argn[i], argv[i]);
  std::printf("\n");
  return p::NPERR_NO_ERROR;
}
p::NpError Destroy(p::Npp, p::NpSavedData**) {
  std::printf("plugin destroy\n");
  return p::NPERR_NO_ERROR;
}
// Both requests go out on every call. The one with a null target comes back to the plug-in through
// NewStream, Write and DestroyStream; the one for "_blank" is the browser's to show.
p::NpError SetWindow(p::Npp npp, p::NpWindow* window) {
  std::printf("plugin window %ux%u\n", window->width, window->height);
  browser->geturl(npp, "answer.txt?refattach", nullptr);
  browser->geturl(npp, "http://example.test/page.html", "_blank");
  return p::NPERR_NO_ERROR;
}
p::NpError NewStream(p::Npp, const char*, p::NpStream* stream, bool, uint16_t*) {
  std::printf("plugin stream %s %u\n", stream->url, stream->end);
  return p::NPERR_NO_ERROR;
}
// Accepting three bytes at a time splits even short answers: seven bytes should arrive at offsets
// 0, 3 and 6 with lengths 3, 3 and 1.
int32_t WriteReady(p::Npp, p::NpStream*) { return 3; }
int32_t Write(p::Npp, p::NpStream*, int32_t offset, int32_t length, void*) {
  std::printf("plugin write %d %d\n", offset, length);
  // Returning the full length reports every byte as consumed.
  return length;
}
p::NpError DestroyStream(p::Npp, p::NpStream* stream, p::NpReason reason) {
  std::printf("plugin end %s %d\n", stream->url, reason);
  return p::NPERR_NO_ERROR;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) p::NpError NP_GetEntryPoints(p::PluginFunctions* f) {
  f->newp = New;
  f->destroy = Destroy;
  f->setwindow = SetWindow;
  f->newstream = NewStream;
  f->writeready = WriteReady;
  f->write = Write;
  f->destroystream = DestroyStream;
  return p::NPERR_NO_ERROR;
}
__attribute__((visibility("default"))) p::NpError NP_Initialize(p::BrowserFunctions* b) {
  browser = b;
  std::printf("plugin initialize %d\n", b->version);
  return p::NPERR_NO_ERROR;
}
__attribute__((visibility("default"))) p::NpError NP_Shutdown() {
  std::printf("plugin shutdown\n");
  // Piped stdout is block-buffered, so the lines are pushed out here, at the last call.
  std::fflush(stdout);
  return p::NPERR_NO_ERROR;
}

}  // extern "C"
