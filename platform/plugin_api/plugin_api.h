// The browser plug-in interface, our own declarations: the records a browser and a plug-in pass
// each other (the embed, a stream, a window, a print request, saved data), the two tables of
// functions (the plug-in's, which the browser calls; the browser's, which the plug-in calls) and
// the three entry points a plug-in library exports. Numbers keep the values browsers and
// plug-ins agree on; windows and print contexts are this layer's own handles (raw values of
// platform::Window and platform::DcHandle), so that a plug-in and its browser in one process
// speak of the same objects.
#pragma once

#include <cstdint>

namespace platform {

// Results of every plug-in and browser function.
using NpError = int16_t;
inline constexpr NpError NPERR_NO_ERROR = 0;
inline constexpr NpError NPERR_GENERIC_ERROR = 1;
inline constexpr NpError NPERR_INVALID_INSTANCE_ERROR = 2;
inline constexpr NpError NPERR_INVALID_FUNCTABLE_ERROR = 3;
inline constexpr NpError NPERR_OUT_OF_MEMORY_ERROR = 5;
inline constexpr NpError NPERR_INCOMPATIBLE_VERSION_ERROR = 8;

// Why a stream ended.
using NpReason = int16_t;
inline constexpr NpReason NPRES_DONE = 0;
inline constexpr NpReason NPRES_NETWORK_ERR = 1;
inline constexpr NpReason NPRES_USER_BREAK = 2;

// How a page shows the plug-in.
inline constexpr uint16_t NP_EMBED = 1;
inline constexpr uint16_t NP_FULL = 2;

// How a stream is delivered.
inline constexpr uint16_t NP_NORMAL = 1;

// Version words: the major version in the high byte, the minor in the low byte.
inline constexpr uint16_t kPluginTableVersion = 9;
constexpr uint8_t NpMajorVersion(uint16_t version) { return static_cast<uint8_t>(version >> 8); }
constexpr uint8_t NpMinorVersion(uint16_t version) { return static_cast<uint8_t>(version); }

// One embed: the plug-in keeps its own object in plugin_data, the browser its in browser_data.
struct NppRecord {
  void* plugin_data = nullptr;
  void* browser_data = nullptr;
};
using Npp = NppRecord*;

// A stream the browser delivers. end is the announced length in bytes, 0 when the server did not
// say; the plug-in reads the record and never writes into it.
struct NpStream {
  void* plugin_data = nullptr;
  void* browser_data = nullptr;
  const char* url = nullptr;
  uint32_t end = 0;
  uint32_t last_modified = 0;
  void* notify_data = nullptr;
};

struct NpRect {
  uint16_t top = 0, left = 0, bottom = 0, right = 0;
};

// The window the browser gives an embed, with its place on the page.
struct NpWindow {
  uint32_t window = 0;  // a platform::Window
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
  NpRect clip;
  int32_t type = 1;
};

// A print request: full-page printing asks whether the plug-in prints the page itself; embedded
// printing hands it a print context (a platform::DcHandle) and the embed's place on the page.
struct NpFullPrint {
  bool plugin_printed = true;
  bool print_one = false;
  uint32_t platform_print = 0;
};
struct NpEmbedPrint {
  NpWindow window;
  uint32_t platform_print = 0;
};
struct NpPrint {
  uint16_t mode = NP_EMBED;
  NpFullPrint full_print;
  NpEmbedPrint embed_print;
};

struct NpSavedData {
  int32_t len = 0;
  void* buf = nullptr;
};

// The plug-in's functions, filled by NP_GetEntryPoints.
struct PluginFunctions {
  uint16_t size = sizeof(PluginFunctions);
  uint16_t version = 0;
  NpError (*newp)(const char* mime_type, Npp instance, uint16_t mode, int16_t argc, char* argn[],
                  char* argv[], NpSavedData* saved) = nullptr;
  NpError (*destroy)(Npp instance, NpSavedData** saved) = nullptr;
  NpError (*setwindow)(Npp instance, NpWindow* window) = nullptr;
  NpError (*newstream)(Npp instance, const char* type, NpStream* stream, bool seekable,
                       uint16_t* stream_type) = nullptr;
  NpError (*destroystream)(Npp instance, NpStream* stream, NpReason reason) = nullptr;
  void (*asfile)(Npp instance, NpStream* stream, const char* file_name) = nullptr;
  int32_t (*writeready)(Npp instance, NpStream* stream) = nullptr;
  int32_t (*write)(Npp instance, NpStream* stream, int32_t offset, int32_t length, void* buffer) = nullptr;
  void (*print)(Npp instance, NpPrint* print) = nullptr;
  int16_t (*event)(Npp instance, void* event) = nullptr;
  void (*urlnotify)(Npp instance, const char* url, NpReason reason, void* notify_data) = nullptr;
  void* java_class = nullptr;
};

// The browser's functions, handed to NP_Initialize.
struct BrowserFunctions {
  uint16_t size = sizeof(BrowserFunctions);
  uint16_t version = 0;
  NpError (*geturl)(Npp instance, const char* url, const char* target) = nullptr;
  NpError (*posturl)(Npp instance, const char* url, const char* target, uint32_t length,
                     const char* buffer, bool is_file) = nullptr;
  NpError (*requestread)(NpStream* stream, void* ranges) = nullptr;
  NpError (*newstream)(Npp instance, const char* type, const char* target, NpStream** stream) = nullptr;
  int32_t (*write)(Npp instance, NpStream* stream, int32_t length, void* buffer) = nullptr;
  NpError (*destroystream)(Npp instance, NpStream* stream, NpReason reason) = nullptr;
  void (*status)(Npp instance, const char* message) = nullptr;
  const char* (*uagent)(Npp instance) = nullptr;
  void* (*memalloc)(uint32_t size) = nullptr;
  void (*memfree)(void* pointer) = nullptr;
  uint32_t (*memflush)(uint32_t size) = nullptr;
  void (*reloadplugins)(bool reload_pages) = nullptr;
  NpError (*geturlnotify)(Npp instance, const char* url, const char* target, void* notify_data) = nullptr;
};

// The three exports of a plug-in library, by these names.
using NpGetEntryPointsFunction = NpError (*)(PluginFunctions* functions);
using NpInitializeFunction = NpError (*)(BrowserFunctions* functions);
using NpShutdownFunction = NpError (*)();
inline constexpr char kNpGetEntryPoints[] = "NP_GetEntryPoints";
inline constexpr char kNpInitialize[] = "NP_Initialize";
inline constexpr char kNpShutdown[] = "NP_Shutdown";

}  // namespace platform
