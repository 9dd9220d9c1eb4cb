// Stand-in for a browser: loads a plug-in library, gives one embed a window, streams a design
// file or a server package into it in blocks, answers its URL requests, and writes the window's
// pixels or an embedded print to PNG files. Every browser function the plug-in calls is printed,
// one per line.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/net/http.h"
#include "platform/plugin_api/plugin_api.h"
#include "platform/system/modules.h"
#include "platform/window/window.h"

namespace {

namespace p = platform;

constexpr const char* kUsage =
    "usage: krtbrowser --plugin LIB [--block N] [--size WxH] [--attr NAME=VALUE]...\n"
    "                  [--png OUT] [--print OUT] SOURCE\n";
constexpr char kAgent[] = "krtbrowser";
constexpr char kMimeType[] = "image/x-dgn";
constexpr char kWindowClass[] = "KrtBrowserEmbed";
// The message the page window receives when a design has opened; PageWindowProc turns it into a
// line of output.
constexpr uint32_t kDesignOpened = p::WM_USER + 0x04;
// The browser's table: major version 0, minor version 9 (finished URL requests are told).
constexpr uint16_t kBrowserVersion = 9;
// Requests the page answers before it stops: a plug-in asking again and again ends here.
constexpr int kMaxAnsweredRequests = 16;

// names and values run in parallel: entry i of one belongs to entry i of the other, and main hands
// both to the plug-in as the embed's attributes.
struct Options {
  std::string plugin, source, png, print;
  // The most bytes given to the plug-in in one write; the plug-in's writeready can lower it for a
  // single call.
  int block = 4096;
  int width = 800, height = 600;
  std::vector<std::string> names, values;
};

// The stream being delivered, for the window's report of the open.
struct Delivery {
  // block is the number of the write under way, counted from 1; blocks is how many full-sized
  // writes the body needs. Deliver sets both and PageWindowProc reads them.
  int block = 0, blocks = 0;
} delivery;

struct Request {
  std::string url;
};
// Filled by GetUrl and GetUrlNotify while the plug-in runs, and emptied in order of arrival by
// main once the source has been delivered.
std::deque<Request> pending_requests;
std::string source_url;

void Say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  // Flushed line by line, so that the calls printed before a crash in the plug-in are not lost
  // with the buffer.
  std::fflush(stdout);
}

// A null or empty text prints as "-", which keeps the number of fields in an output line constant.
const char* OrDash(const char* text) { return text && *text ? text : "-"; }

// The 2 goes through Parse to main as the exit code, which tells a bad command line from a failed
// run, which ends with 1.
int Usage(const char* why) {
  std::fprintf(stderr, "krtbrowser: %s\n%s", why, kUsage);
  return 2;
}

bool ParseInt(const std::string& text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // *end rejects trailing characters, so "12x" fails, and the empty text needs its own test
  // because strtol stops at its terminator. On failure *out keeps its old value.
  if (text.empty() || *end || v <= 0 || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

// Returns 0 when the options are complete, otherwise the exit code from Usage after the reason has
// been printed. Options may come in any order around the one SOURCE.
int Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool takes_value = a == "--plugin" || a == "--block" || a == "--size" || a == "--attr" ||
                             a == "--png" || a == "--print";
    // Checked once here, so each branch below can read argv[++i] without a test of its own.
    if (takes_value && i + 1 >= argc) return Usage((a + " needs a value").c_str());
    if (a == "--plugin") {
      o->plugin = argv[++i];
    } else if (a == "--block") {
      if (!ParseInt(argv[++i], &o->block)) return Usage("--block needs a positive number");
    } else if (a == "--size") {
      const std::string v = argv[++i];
      const size_t x = v.find('x');
      // Splits at the first x: "1024x768" gives 1024 and 768, while "10x20x30" fails because
      // "20x30" is no number. Neither side may exceed 8192.
      if (x == std::string::npos || !ParseInt(v.substr(0, x), &o->width) || !ParseInt(v.substr(x + 1), &o->height) ||
          o->width > 8192 || o->height > 8192)
        return Usage("--size needs WIDTHxHEIGHT");
    } else if (a == "--attr") {
      const std::string v = argv[++i];
      const size_t eq = v.find('=');
      // Splits at the first equals sign, so "a=b=c" is the name a with the value "b=c". An empty
      // value is accepted, an empty name is not.
      if (eq == std::string::npos || eq == 0) return Usage("--attr needs NAME=VALUE");
      o->names.push_back(v.substr(0, eq));
      o->values.push_back(v.substr(eq + 1));
    } else if (a == "--png") {
      o->png = argv[++i];
    } else if (a == "--print") {
      o->print = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      return Usage(("unknown option " + a).c_str());
    } else if (o->source.empty()) {
      o->source = a;
    } else {
      return Usage("more than one SOURCE");
    }
  }
  if (o->plugin.empty()) return Usage("--plugin LIB is required");
  if (o->source.empty()) return Usage("SOURCE is required");
  return 0;
}

// The body of a source: an http:// URL through the network layer, anything else a file.
struct Body {
  bool ok = false;
  bool announced = false;
  int64_t length = 0;  // the length announced, which a body cut short does not reach
  std::vector<uint8_t> bytes;
  std::string error;
};

// Never throws away what arrived: with ok false, bytes can still hold the first part of the body,
// and Deliver passes that part on.
Body Fetch(const std::string& source) {
  Body body;
  if (p::IsHttpUrl(source)) {
    p::HttpReply reply = p::HttpGet(source, kAgent);
    body.bytes = std::move(reply.body);
    // A negative announced means the reply gave no length; Deliver then tells the plug-in an end
    // of 0.
    body.announced = reply.announced >= 0;
    body.length = reply.announced;
    // Both are needed: a reply with status 200 can still break off, and a complete reply can be an
    // error page.
    body.ok = reply.complete && reply.status == 200;
    if (!body.ok) body.error = reply.error.empty() ? "status " + std::to_string(reply.status) : reply.error;
    return body;
  }
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    body.error = "cannot read " + source;
    return body;
  }
  body.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  body.ok = true;
  // A file's length is known exactly, so its stream carries the true size just as an HTTP reply
  // with a length does.
  body.announced = true;
  body.length = static_cast<int64_t>(body.bytes.size());
  return body;
}

// A URL the plug-in asked for, made whole against the page's source: an absolute http URL stays,
// anything else is taken relative to the source's folder (a file source answers from its folder,
// with any query left off).
std::string Resolve(const std::string& url) {
  if (p::IsHttpUrl(url)) return url;
  // The folder is the text up to and including the last slash. For a source at /a/b.dgn, "c.dgn"
  // becomes /a/c.dgn; on an http source "/c.dgn" goes to the root of the host instead.
  const size_t slash = source_url.rfind('/');
  const std::string base = slash == std::string::npos ? "" : source_url.substr(0, slash + 1);
  std::string whole = url.rfind('/', 0) == 0 && p::IsHttpUrl(source_url)
                          ? source_url.substr(0, source_url.find('/', source_url.find("//") + 2)) + url
                          : base + url;
  // Without a question mark find gives npos, and substr then keeps the whole text.
  if (!p::IsHttpUrl(whole)) whole = whole.substr(0, whole.find('?'));
  return whole;
}

// ---- The browser's functions ---------------------------------------------------------------

p::NpError GetUrl(p::Npp, const char* url, const char* target) {
  Say(std::string("geturl ") + OrDash(url) + " " + OrDash(target));
  if (!url || !*url) return p::NPERR_GENERIC_ERROR;
  // Only queued: delivering here would call back into the plug-in from inside its own call. The
  // text is copied, so the plug-in may release its string. A request with a target is printed and
  // accepted, but no stream follows.
  if (!target || !*target) pending_requests.push_back({url});
  return p::NPERR_NO_ERROR;
}
p::NpError GetUrlNotify(p::Npp npp, const char* url, const char* target, void*) {
  Say(std::string("geturlnotify ") + OrDash(url) + " " + OrDash(target));
  if (!url || !*url) return p::NPERR_GENERIC_ERROR;
  if (!target || !*target) pending_requests.push_back({url});
  (void)npp;
  return p::NPERR_NO_ERROR;
}
// Refused after printing; only the length of the posted data is shown, its content is not read.
p::NpError PostUrl(p::Npp, const char* url, const char* target, uint32_t length, const char*, bool) {
  Say(std::string("posturl ") + OrDash(url) + " " + OrDash(target) + " " + std::to_string(length));
  return p::NPERR_GENERIC_ERROR;
}
p::NpError RequestRead(p::NpStream*, void*) {
  Say("requestread");
  return p::NPERR_GENERIC_ERROR;
}
p::NpError NewStream(p::Npp, const char* type, const char* target, p::NpStream**) {
  Say(std::string("newstream ") + OrDash(type) + " " + OrDash(target));
  return p::NPERR_GENERIC_ERROR;
}
int32_t WriteToBrowser(p::Npp, p::NpStream*, int32_t length, void*) {
  Say("write " + std::to_string(length));
  // A negative count reports failure to the plug-in, in keeping with NewStream, which never hands
  // out a stream to write to.
  return -1;
}
p::NpError DestroyBrowserStream(p::Npp, p::NpStream*, p::NpReason reason) {
  Say("destroystream " + std::to_string(reason));
  return p::NPERR_GENERIC_ERROR;
}
void Status(p::Npp, const char* message) { Say(std::string("status ") + OrDash(message)); }
const char* UserAgent(p::Npp) {
  Say("uagent");
  return kAgent;
}
void* MemAlloc(uint32_t size) {
  Say("memalloc " + std::to_string(size));
  // Paired with MemFree: a block from here must come back through memfree, since both use the C
  // heap.
  return std::malloc(size);
}
void MemFree(void* pointer) {
  Say("memfree");
  std::free(pointer);
}
uint32_t MemFlush(uint32_t size) {
  Say("memflush " + std::to_string(size));
  // Zero bytes released: the page holds no cache that it could give up.
  return 0;
}
void ReloadPlugins(bool) { Say("reloadplugins"); }

// Fills the table main passes to the plug-in's initialize.
p::BrowserFunctions BrowserTable() {
  p::BrowserFunctions b;
  b.version = kBrowserVersion;
  b.geturl = GetUrl;
  b.posturl = PostUrl;
  b.requestread = RequestRead;
  b.newstream = NewStream;
  b.write = WriteToBrowser;
  b.destroystream = DestroyBrowserStream;
  b.status = Status;
  b.uagent = UserAgent;
  b.memalloc = MemAlloc;
  b.memfree = MemFree;
  b.memflush = MemFlush;
  b.reloadplugins = ReloadPlugins;
  b.geturlnotify = GetUrlNotify;
  return b;
}

// The page's own window: it hears when the plug-in's design opened.
p::LRESULT PageWindowProc(p::Window window, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  // Runs inside PumpMessages or directly under a plug-in call, so the numbers printed are those of
  // the write just made or under way. The message then goes on to the default handling.
  if (message == kDesignOpened)
    Say("design opened at block " + std::to_string(delivery.block) + " of " + std::to_string(delivery.blocks));
  return p::DefWindowProc(window, message, wParam, lParam);
}

// One stream to the embed, in blocks of the given size; a body that did not fully arrive ends
// with a network error.
void Deliver(const p::PluginFunctions& plugin, p::Npp npp, const std::string& url, const Body& body, int block) {
  p::NpStream stream;
  stream.url = url.c_str();
  // The length the server announced, not what arrived: a body that falls short must not look whole.
  stream.end = body.announced && body.length > 0 && body.length <= 0xFFFFFFFF ? static_cast<uint32_t>(body.length) : 0;
  uint16_t type = p::NP_NORMAL;
  // When the plug-in refuses the stream, nothing is written and destroystream is not called, as no
  // stream was opened. The type it asks for is not read: delivery is by writes in any case.
  if (!plugin.newstream || plugin.newstream(npp, kMimeType, &stream, false, &type) != p::NPERR_NO_ERROR) return;
  const size_t size = body.bytes.size();
  // Rounds up: 10000 bytes in blocks of 4096 make 3. A plug-in that takes less per call needs more
  // writes than this.
  delivery.blocks = static_cast<int>((size + static_cast<size_t>(block) - 1) / static_cast<size_t>(block));
  delivery.block = 0;
  size_t at = 0;
  while (at < size && plugin.write) {
    // A plug-in without writeready gets full blocks. Room of zero or less ends the delivery at
    // once; there is no waiting and trying again.
    int32_t room = plugin.writeready ? plugin.writeready(npp, &stream) : block;
    if (room <= 0) break;
    const auto length = static_cast<int32_t>(std::min<size_t>({size - at, static_cast<size_t>(block),
                                                                static_cast<size_t>(room)}));
    // Counted before the write, so a report sent from inside plugin.write already names this
    // block.
    ++delivery.block;
    // The plug-in gets a buffer of its own that it may change, while body stays as fetched.
    std::vector<uint8_t> copy(body.bytes.begin() + static_cast<long>(at),
                              body.bytes.begin() + static_cast<long>(at) + length);
    const int32_t taken = plugin.write(npp, &stream, static_cast<int32_t>(at), length, copy.data());
    // Handles messages after each block, so an open reported by a posted message is printed before
    // the next block raises the count.
    p::PumpMessages();
    if (taken <= 0) break;
    // Advances by what was taken, not by what was offered: if 1000 of 4096 bytes at offset 0 are
    // taken, the next write starts at 1000.
    at += static_cast<size_t>(taken);
  }
  if (plugin.destroystream)
    plugin.destroystream(npp, &stream, body.ok && at == size ? p::NPRES_DONE : p::NPRES_NETWORK_ERR);
  p::PumpMessages();
}

// The embedded print: the plug-in draws into a context over a white page of the window's size,
// at the page's top-left corner, its frame one pixel inside the page's right and bottom edges.
bool PrintTo(const p::PluginFunctions& plugin, p::Npp npp, p::Window window, const Options& o) {
  p::BitmapInfoHeader info;
  info.width = o.width;
  // A negative height makes the bitmap top-down, with its first row at the top of the page.
  info.height = -o.height;
  info.planes = 1;
  info.bitCount = 32;
  void* bits = nullptr;
  const p::BitmapHandle page = p::CreateDIBSection(p::DcHandle(), &info, p::DIB_RGB_COLORS, &bits);
  if (!page) return false;
  p::DeviceCapabilities caps = p::DisplayCapabilities();
  // The context presents itself as a raster printer of the page's size, so a plug-in that asks for
  // its capabilities sees a print device and not the screen.
  caps.technology = p::DT_RASPRINTER;
  caps.widthPixels = o.width;
  caps.heightPixels = o.height;
  const p::DcHandle dc = p::CreateDeviceContext(page, caps);
  p::PatBlt(dc, 0, 0, o.width, o.height, p::WHITENESS);
  p::NpPrint print;
  print.mode = p::NP_EMBED;
  print.embed_print.window.window = window.raw();
  print.embed_print.window.width = static_cast<uint32_t>(o.width - 1);
  print.embed_print.window.height = static_cast<uint32_t>(o.height - 1);
  print.embed_print.platform_print = dc.raw();
  if (plugin.print) plugin.print(npp, &print);
  // The context goes first, so the bitmap is no longer selected for drawing when it is written and
  // deleted.
  p::DeleteDC(dc);
  const bool written = p::WritePngFile(page, o.print);
  p::DeleteObject(page);
  return written;
}

std::string AbsolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  // Also follows symbolic links, so relative requests are answered from the real file's folder. A
  // path that cannot be resolved is returned unchanged, and the later load or read reports the
  // error.
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

// The order follows the plug-in's life: load, entry points, initialize, new embed, window,
// streams, pictures, destroy, shutdown. Returns 2 for a bad command line, 1 for a failure reported
// in rc or an early return, else 0.
int main(int argc, char** argv) {
  Options o;
  if (const int rc = Parse(argc, argv, &o)) return rc;

  p::LoadedModule module;
  std::string error;
  if (!module.Load(AbsolutePath(o.plugin), &error)) {
    std::fprintf(stderr, "krtbrowser: cannot load %s: %s\n", o.plugin.c_str(), error.c_str());
    return 1;
  }
  auto get_entry_points = reinterpret_cast<p::NpGetEntryPointsFunction>(module.Symbol(p::kNpGetEntryPoints));
  auto initialize = reinterpret_cast<p::NpInitializeFunction>(module.Symbol(p::kNpInitialize));
  auto shutdown = reinterpret_cast<p::NpShutdownFunction>(module.Symbol(p::kNpShutdown));
  if (!get_entry_points || !initialize || !shutdown) {
    std::fprintf(stderr, "krtbrowser: %s is no plug-in\n", o.plugin.c_str());
    return 1;
  }
  p::PluginFunctions plugin;
  // Lives until main returns, so the plug-in may keep the pointer it gets in initialize up to its
  // shutdown.
  p::BrowserFunctions browser = BrowserTable();
  // The plug-in's own table is filled first; if that fails, initialize is not called.
  if (get_entry_points(&plugin) != p::NPERR_NO_ERROR || initialize(&browser) != p::NPERR_NO_ERROR) {
    std::fprintf(stderr, "krtbrowser: the plug-in refused to start\n");
    return 1;
  }

  p::WindowClass wc;
  wc.className = kWindowClass;
  wc.proc = PageWindowProc;
  wc.background = p::COLOR_WINDOW + 1;
  p::RegisterWindowClass(wc);
  // A popup without border or caption, so the client area the plug-in draws in is exactly the size
  // asked for.
  const p::Window window = p::CreateWindowEx(0, kWindowClass, "krtbrowser", p::WS_POPUP | p::WS_VISIBLE, 0, 0,
                                             o.width, o.height, p::Window(), p::Menu());

  // An absolute path after the prefix gives Resolve a folder to work from; the seven characters of
  // the prefix are cut off again before a request is read from disk.
  source_url = p::IsHttpUrl(o.source) ? o.source : "file://" + AbsolutePath(o.source);
  std::vector<std::string> names = o.names, values = o.values;
  // src comes first, with the source as typed, followed by the attributes of --attr in their
  // order.
  names.insert(names.begin(), "src");
  values.insert(values.begin(), o.source);
  std::vector<char*> argn, argv_values;
  for (size_t i = 0; i < names.size(); ++i) {
    // These pointers lead into the strings of names and values, so neither vector may change from
    // here until newp has returned.
    argn.push_back(names[i].data());
    argv_values.push_back(values[i].data());
  }
  p::NppRecord npp;
  int rc = 0;
  const p::NpError made = plugin.newp ? plugin.newp(kMimeType, &npp, p::NP_EMBED, static_cast<int16_t>(names.size()),
                                                    argn.data(), argv_values.data(), nullptr)
                                      : p::NPERR_GENERIC_ERROR;
  if (made != p::NPERR_NO_ERROR) {
    std::fprintf(stderr, "krtbrowser: the plug-in refused the embed (%d)\n", made);
    rc = 1;
  } else {
    p::NpWindow place;
    place.window = window.raw();
    place.width = static_cast<uint32_t>(o.width);
    place.height = static_cast<uint32_t>(o.height);
    // The window is given before any data, so the plug-in has a place to draw when the first block
    // arrives.
    if (plugin.setwindow) plugin.setwindow(&npp, &place);
    p::PumpMessages();

    const Body body = Fetch(p::IsHttpUrl(o.source) ? o.source : o.source);
    // Only a failure that brought no bytes ends without a stream. A body cut short is reported and
    // still delivered, and Deliver closes it as a network error.
    if (!body.ok && body.bytes.empty()) {
      std::fprintf(stderr, "krtbrowser: %s\n", body.error.c_str());
      rc = 1;
    } else {
      if (!body.ok) std::fprintf(stderr, "krtbrowser: %s\n", body.error.c_str());
      Deliver(plugin, &npp, source_url, body, o.block);
    }
    // Requests made while one is being answered join the queue and count towards the same limit;
    // what is left after it is dropped. A failed fetch still opens and closes a stream, so the
    // plug-in hears of the failure.
    for (int answered = 0; !pending_requests.empty() && answered < kMaxAnsweredRequests; ++answered) {
      const std::string url = Resolve(pending_requests.front().url);
      pending_requests.pop_front();
      const std::string local = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
      Deliver(plugin, &npp, url, Fetch(local), o.block);
    }
    // Handles outstanding messages, paints among them, before the window's pixels are saved.
    p::PumpMessages();
    if (!o.png.empty() && !p::WritePngFile(p::GetWindowSurface(window), o.png)) {
      std::fprintf(stderr, "krtbrowser: cannot write %s\n", o.png.c_str());
      rc = 1;
    }
    if (!o.print.empty() && !PrintTo(plugin, &npp, window, o)) {
      std::fprintf(stderr, "krtbrowser: cannot write %s\n", o.print.c_str());
      rc = 1;
    }
    if (plugin.destroy) plugin.destroy(&npp, nullptr);
  }
  // Reached whether or not the embed was made, and after destroy when it was. The window goes only
  // afterwards, so its handle stays valid throughout the plug-in's shutdown.
  shutdown();
  p::DestroyWindow(window);
  p::UnregisterWindowClass(kWindowClass);
  return rc;
}
